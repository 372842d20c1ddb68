/*
 * Checks the Records functions that compare, convert and look up loosely typed QVariant values.
 * Two tests run tables of rows, one through the comparison and one through the number, integer and
 * truth readers, so a new case is one more row. The other two tests pin what the kind checks and
 * accessors answer for a value of the wrong kind, and how a slash-separated path walks through
 * nested maps. The tests share no state beyond the two integer limits, so they can run in any
 * order.
 */
#include "platform/foundation/Records.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <QVariantHash>

#include <limits>

namespace {

constexpr qlonglong kMax = std::numeric_limits<qlonglong>::max();
constexpr qlonglong kMin = std::numeric_limits<qlonglong>::min();

// One comparison: two values and whether they count as equal. The name is there to tell rows apart
// in a failure message.
struct EqualCase {
    const char* name;
    QVariant a;
    QVariant b;
    bool equal;
};

TEST(RecordsTest, EqualComparesAsPropertyListObjectsDo) {
    // Holds an int where the matching row holds a qlonglong, so that row covers both a different
    // container type and a different number type.
    QVariantHash hash;
    hash["k"] = 1;
    const QDateTime instant(QDate(2020, 1, 1), QTime(10, 0), Qt::UTC);
    // Numbers must compare by exact value. Converted to double, 9007199254740993 rounds to
    // 9007199254740992 and would wrongly match its neighbour; compared as raw bits, the smallest
    // int64 would match 2^63. In the rows for 2^63 the cast to unsigned comes before the + 1,
    // because adding to the signed maximum would overflow.
    const EqualCase cases[] = {
        {"int and qlonglong", 1, qlonglong(1), true},
        {"int and double", 1, 1.0, true},
        {"bool and int", true, 1, true},
        {"false and zero real", false, 0.0, true},
        {"float and double", 0.5f, 0.5, true},
        {"fraction and integer", 1.5, 1, false},
        {"uint max and -1", std::numeric_limits<quint32>::max(), -1, false},
        {"uint64 max and -1", std::numeric_limits<qulonglong>::max(), qlonglong(-1), false},
        {"int64 min and uint64 2^63", kMin, qulonglong(kMax) + 1, false},
        {"2^53+1 and its nearest double", qlonglong(9007199254740993), 9007199254740992.0, false},
        {"2^63 as real and as unsigned", 9223372036854775808.0, qulonglong(kMax) + 1, true},
        {"2^64 as real and uint64 max", 18446744073709551616.0, std::numeric_limits<qulonglong>::max(),
         false},
        {"NaN and NaN", qQNaN(), qQNaN(), false},
        {"number and its text", 1, QStringLiteral("1"), false},
        {"texts by case", QStringLiteral("a"), QStringLiteral("A"), false},
        {"same texts", QStringLiteral("ä"), QString::fromUtf8("ä"), true},
        {"text and data", QStringLiteral("ab"), QByteArray("ab"), false},
        {"data bytewise", QByteArray("a\0b", 3), QByteArray("a\0b", 3), true},
        {"data differing after NUL", QByteArray("a\0b", 3), QByteArray("a\0c", 3), false},
        {"dates by instant", instant, instant.toOffsetFromUtc(3600), true},
        {"dates a millisecond apart", instant, instant.addMSecs(1), false},
        {"QDate and midnight UTC", QDate(2020, 1, 1), QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC),
         true},
        {"map and hash", QVariantMap{{"k", qlonglong(1)}}, hash, true},
        {"maps with other keys", QVariantMap{{"k", 1}}, QVariantMap{{"j", 1}}, false},
        {"maps with extra key", QVariantMap{{"k", 1}}, QVariantMap{{"k", 1}, {"j", 1}}, false},
        {"string list and list", QStringList{"a", "b"}, QVariantList{"a", "b"}, true},
        {"lists in other order", QVariantList{1, 2}, QVariantList{2, 1}, false},
        {"nested by value", QVariantList{QVariantMap{{"x", QVariantList{1, true}}}},
         QVariantList{QVariantMap{{"x", QVariantList{1.0, qlonglong(1)}}}}, true},
        {"nested differing deep down", QVariantMap{{"x", QVariantList{1, QVariantMap{{"y", "a"}}}}},
         QVariantMap{{"x", QVariantList{1, QVariantMap{{"y", "b"}}}}}, false},
        {"empty map and empty list", QVariantMap(), QVariantList(), false},
        {"invalid and invalid", QVariant(), QVariant(), true},
        {"invalid and zero", QVariant(), 0, false},
        {"invalid and empty text", QVariant(), QString(), false},
        {"urls of one type", QUrl("http://a/"), QUrl("http://a/"), true},
        {"url and its text", QUrl("http://a/"), QStringLiteral("http://a/"), false},
    };
    // Each pair runs both ways round, since an implementation that branches on the type of its
    // first argument could answer differently when swapped.
    for (const EqualCase& c : cases) {
        EXPECT_EQ(Records::equal(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(Records::equal(c.b, c.a), c.equal) << c.name << " (swapped)";
    }
}

// One input with the answer expected from each of the three readers. They are listed separately
// because none follows from another: "0.0001" is 0 as an integer yet true, and "YES" is 0 as a
// number yet true.
struct LenientCase {
    QVariant value;
    double real;
    qlonglong integer;
    bool flag;
};

TEST(RecordsTest, NumbersAndTextsReadLeniently) {
    // Texts are read as far as they form a number: "  -3.9 km" gives -3.9, cut towards zero to -3.
    // Integers beyond the range stop at its ends, so "1e30" gives kMax. The row 9007199254740993
    // expects the exact integer, which a detour through double would lose.
    const LenientCase cases[] = {
        {QStringLiteral("2.60abc"), 2.6, 2, true},
        {QStringLiteral("x"), 0, 0, false},
        {QStringLiteral(""), 0, 0, false},
        {QStringLiteral("  -3.9 km"), -3.9, -3, true},
        {QStringLiteral("+7"), 7, 7, true},
        {QStringLiteral(".5"), 0.5, 0, true},
        {QStringLiteral("5."), 5, 5, true},
        {QStringLiteral("-"), 0, 0, false},
        {QStringLiteral("."), 0, 0, false},
        {QStringLiteral("1e3"), 1000, 1000, true},
        {QStringLiteral("2.5e-1x"), 0.25, 0, true},
        {QStringLiteral("4e"), 4, 4, true},
        {QStringLiteral("0x10"), 0, 0, false},
        {QStringLiteral("inf"), 0, 0, false},
        {QStringLiteral("0"), 0, 0, false},
        {QStringLiteral("0.0001"), 0.0001, 0, true},
        {QStringLiteral("9007199254740993"), 9007199254740993.0, 9007199254740993LL, true},
        {QStringLiteral("99999999999999999999"), 1e20, kMax, true},
        {QStringLiteral("-99999999999999999999"), -1e20, kMin, true},
        {QStringLiteral("1e30"), 1e30, kMax, true},
        {QStringLiteral("YES"), 0, 0, true},
        {QStringLiteral("true"), 0, 0, true},
        {QStringLiteral(" t "), 0, 0, true},
        {QStringLiteral("Y"), 0, 0, true},
        {QStringLiteral("no"), 0, 0, false},
        {QStringLiteral("false"), 0, 0, false},
        {true, 1, 1, true},
        {false, 0, 0, false},
        {int(-4), -4, -4, true},
        {2.9, 2.9, 2, true},
        {-2.9, -2.9, -2, true},
        {1e30, 1e30, kMax, true},
        {-1e30, -1e30, kMin, true},
        {std::numeric_limits<qulonglong>::max(), 18446744073709551615.0, kMax, true},
        {QByteArray("5"), 0, 0, false},
        {QVariantList{1}, 0, 0, false},
        {QVariant(), 0, 0, false},
    };
    for (const LenientCase& c : cases) {
        // An invalid QVariant may have no type name, and building a std::string from a null
        // pointer is undefined, hence the substitute below. The type is part of the label because
        // lists and invalid values have no useful text.
        const char* type = c.value.typeName();
        const std::string name = c.value.toString().toStdString() + " (" + (type ? type : "invalid") + ")";
        EXPECT_DOUBLE_EQ(Records::doubleValue(c.value), c.real) << name;
        EXPECT_EQ(Records::integerValue(c.value), c.integer) << name;
        EXPECT_EQ(Records::boolValue(c.value), c.flag) << name;
    }
    // NaN stands apart from the table because EXPECT_DOUBLE_EQ never accepts NaN as equal, even to
    // itself. A plain C++ cast of NaN to an integer is undefined, so the result 0 has to be chosen
    // explicitly.
    EXPECT_EQ(Records::integerValue(qQNaN()), 0);
}

TEST(RecordsTest, KindsAndTheirAccessors) {
    QVariantHash hash;
    hash["a"] = 1;
    EXPECT_TRUE(Records::isMap(hash));
    EXPECT_EQ(Records::map(hash), (QVariantMap{{"a", 1}}));
    // Asking for the wrong kind gives an empty result, not a conversion: the number 5 below yields
    // no text, although QVariant::toString would give "5".
    EXPECT_TRUE(Records::map(QVariantList{1}).isEmpty());
    EXPECT_TRUE(Records::isList(QStringList{"a"}));
    EXPECT_EQ(Records::list(QStringList{"a"}), QVariantList{"a"});
    EXPECT_TRUE(Records::list(QVariantMap{{"a", 1}}).isEmpty());
    EXPECT_EQ(Records::text(QStringLiteral("t")), "t");
    EXPECT_TRUE(Records::text(QByteArray("t")).isEmpty());
    EXPECT_TRUE(Records::text(QUrl("http://a/")).isEmpty());
    EXPECT_TRUE(Records::text(5).isEmpty());
    EXPECT_TRUE(Records::isNumber(true));
    EXPECT_TRUE(Records::isNumber(1.5f));
    EXPECT_FALSE(Records::isNumber(QStringLiteral("1")));
    EXPECT_FALSE(Records::isText(QByteArray("1")));
}

TEST(RecordsTest, ValueAtPathFollowsNestedMaps) {
    // A hash inside a map, so the lookup has to step through both container types on its way to
    // "snooze".
    QVariantHash inner;
    inner["snooze"] = 9;
    const QVariantMap root{
        {"Alarm",
         QVariantMap{{"Dictionary", inner}, {"Name", "wake"}, {"List", QVariantList{QVariantMap()}}}},
        {"", QVariantMap{{"", "empty keys"}}},
    };
    EXPECT_EQ(Records::valueAtPath(root, "Alarm/Dictionary/snooze"), QVariant(9));
    EXPECT_EQ(Records::valueAtPath(root, "Alarm/Name"), QVariant("wake"));
    EXPECT_TRUE(Records::isMap(Records::valueAtPath(root, "Alarm/Dictionary")));
    // The path "/" splits into two empty keys, which lead through the "" entry to the "" inside
    // it. The empty path in the loop below finds nothing, although the root does have an entry
    // under "".
    EXPECT_EQ(Records::valueAtPath(root, "/"), QVariant("empty keys"));
    // A path also ends without a result when it tries to go on below a text, or to use a number as
    // an index into a list.
    for (const char* absent :
         {"Alarm/Dictionary/missing", "Alarm/Name/more", "Alarm/List/0", "Nothing", ""}) {
        EXPECT_FALSE(Records::valueAtPath(root, absent).isValid()) << absent;
    }
}

}  // namespace

/*
 * Checks that property lists survive being written and read in both XML and binary form, and that
 * bad values, bytes and files are refused with a message. Most tests send values through roundTrip
 * and compare them with Records::equal, adding type checks where equal values could hide a changed
 * type. The parameterised tests run once per format, while the plain ones cover what belongs to
 * one format or loop over both. Binary lists that the writer would refuse are put together byte by
 * byte with binaryList and its object helpers. A committed fixture ties the reader to bytes
 * written earlier, and its expected contents must change together with the file.
 */
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Records.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantHash>

#include <cmath>
#include <limits>

using Format = PropertyList::Format;

namespace {

// Parses a test date with its milliseconds. A mistyped literal fails the test here, instead of
// comparing one invalid date with another later on.
QDateTime utc(const char* iso) {
    QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(date.isValid()) << iso;
    return date.toUTC();
}

const char* formatName(Format format) {
    return format == Format::Xml ? "XML" : "binary";
}

// Writes and reads back one value, reporting the library's message if either step fails. The
// checks do not abort, so on failure the caller gets an invalid value and goes on. Callers testing
// a single value wrap it in a list and take value(0), which is likewise invalid if the list comes
// back empty.
QVariant roundTrip(const QVariant& value, Format format) {
    QString error;
    const QByteArray data = PropertyList::toData(value, format, &error);
    EXPECT_FALSE(data.isEmpty()) << formatName(format) << ": " << error.toStdString();
    const QVariant back = PropertyList::fromData(data, &error);
    EXPECT_TRUE(back.isValid()) << formatName(format) << ": " << error.toStdString();
    return back;
}

// One of everything a property list holds, with the awkward cases of each.
QVariantMap everyType() {
    // The text holds markup and "]]>", which XML has to escape, and characters outside ASCII,
    // which binary lists store differently. The data is given its length of 10 because it begins
    // with a zero byte, where a plain C string would end. A UID is held as a map with the single
    // key CF$UID. The integers include both ends of the signed range and the first value above it,
    // 2^63.
    return {
        {QStringLiteral("text"), QStringLiteral("Grüße, 東京, 🎵 <&> \"quoted\" ]]> \t tab")},
        {QStringLiteral("emptyText"), QString()},
        {QStringLiteral("spaces"), QStringLiteral("  around  ")},
        {QStringLiteral("schlüssel 🔑 <key>"), QStringLiteral("unicode key")},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("zero"), qlonglong(0)},
        {QStringLiteral("small"), qlonglong(42)},
        {QStringLiteral("int64Max"), std::numeric_limits<qlonglong>::max()},
        {QStringLiteral("uint64Max"), std::numeric_limits<qulonglong>::max()},
        {QStringLiteral("aboveInt64"), qulonglong(std::numeric_limits<qlonglong>::max()) + 1},
        {QStringLiteral("minusOne"), qlonglong(-1)},
        {QStringLiteral("int64Min"), std::numeric_limits<qlonglong>::min()},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("negativeReal"), -2.5},
        {QStringLiteral("hugeReal"), 1e300},
        {QStringLiteral("tinyReal"), 5e-324},
        {QStringLiteral("date"), utc("2024-02-29T13:05:09.250Z")},
        {QStringLiteral("dateBeforeEpoch"), utc("1999-12-31T23:59:59.999Z")},
        {QStringLiteral("data"), QByteArray("\x00\x01\xfe\xff bytes", 10)},
        {QStringLiteral("emptyData"), QByteArray()},
        {QStringLiteral("emptyList"), QVariantList()},
        {QStringLiteral("emptyMap"), QVariantMap()},
        {QStringLiteral("uid"), QVariantMap{{QStringLiteral("CF$UID"), qulonglong(7)}}},
        {QStringLiteral("nested"),
         QVariantList{QVariantMap{{QStringLiteral("list"), QVariantList{qlonglong(1), QStringLiteral("two"),
                                                                        QVariantList{QVariantMap()}}}},
                      QVariantList{QVariantList{QVariantList{true}}}}},
    };
}

// Adds nothing to the gtest base; it exists so that each TEST_P below runs once for XML and once
// for binary.
class PropertyListFormatTest : public ::testing::TestWithParam<Format> {};

INSTANTIATE_TEST_SUITE_P(BothFormats, PropertyListFormatTest, ::testing::Values(Format::Xml, Format::Binary),
                         [](const auto& info) {
                             // Names the runs Xml and Binary instead of 0 and 1, so a failure
                             // shows its format. gtest allows no spaces or punctuation in these
                             // names.
                             return std::string(info.param == Format::Xml ? "Xml" : "Binary");
                         });

TEST_P(PropertyListFormatTest, EveryTypeRoundTripsWithItsReadType) {
    const QVariantMap original = everyType();
    const QVariantMap back = roundTrip(original, GetParam()).toMap();

    // A QVariantMap is ordered by key, so equal key lists mean that no entry was lost, added or
    // renamed. It must hold before the loop, where a missing key would be added to back as an
    // invalid value.
    ASSERT_EQ(back.keys(), original.keys());
    for (auto it = original.constBegin(); it != original.constEnd(); ++it) {
        const QVariant& value = back[it.key()];
        EXPECT_TRUE(Records::equal(value, it.value())) << it.key().toStdString();
        // Everything but the containers and the unsigned integers comes back with the very type written.
        if (it.value().typeId() != QMetaType::ULongLong && !Records::isMap(it.value())) {
            EXPECT_EQ(value.typeId(), it.value().typeId()) << it.key().toStdString();
        }
    }
    EXPECT_EQ(back["text"].toString(), original["text"].toString());
    // Values above the signed 64-bit maximum have to come back unsigned; read as signed, the
    // largest one would be -1.
    EXPECT_EQ(back["uint64Max"].typeId(), QMetaType::ULongLong);
    EXPECT_EQ(back["uint64Max"].toULongLong(), std::numeric_limits<qulonglong>::max());
    EXPECT_EQ(back["aboveInt64"].typeId(), QMetaType::ULongLong);
    EXPECT_EQ(back["minusOne"].toLongLong(), -1);
    EXPECT_EQ(back["date"].toDateTime().timeSpec(), Qt::UTC);
    EXPECT_EQ(back["date"].toDateTime(), utc("2024-02-29T13:05:09.250Z"));
    EXPECT_EQ(back["uid"].toMap().value("CF$UID").toULongLong(), 7u);
}

TEST_P(PropertyListFormatTest, NegativeIntegersKeepTheirSign) {
    // These lie at or beside the limits of one, two, four and eight bytes, where too narrow a
    // width or a lost sign shows up. For example, -1 kept in a single unsigned byte would read
    // back as 255.
    const QList<qlonglong> values = {-1,
                                     -2,
                                     -127,
                                     -128,
                                     -255,
                                     -256,
                                     -65536,
                                     -2147483648,
                                     -4294967296,
                                     -4294967297,
                                     std::numeric_limits<qlonglong>::min() + 1,
                                     std::numeric_limits<qlonglong>::min()};
    for (qlonglong value : values) {
        const QVariant back = roundTrip(QVariantList{value}, GetParam()).toList().value(0);
        // The type is checked as well, since a negative number read as unsigned would turn into a
        // huge positive one.
        EXPECT_EQ(back.typeId(), QMetaType::LongLong) << value;
        EXPECT_EQ(back.toLongLong(), value);
    }
}

TEST_P(PropertyListFormatTest, DatesKeepTheirMilliseconds) {
    // Around the epoch the fraction's sign matters: 2000-12-31T23:59:59.750Z is 0.25 s before it.
    const char* dates[] = {"2001-01-01T00:00:00.001Z", "2000-12-31T23:59:59.750Z", "2000-12-31T23:59:59.001Z",
                           "1969-07-20T20:17:40.500Z", "1900-01-01T00:00:00.000Z", "2100-06-15T08:30:00.125Z",
                           "0001-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z"};
    for (const char* iso : dates) {
        // Binary lists hold a date as a double of seconds from 2001-01-01. In the year 9999 that
        // is about 2.5e11, where neighbouring doubles lie about 0.00003 s apart, so .999 is not
        // held exactly and must be rounded to the millisecond, not cut.
        const QVariant back = roundTrip(QVariantList{utc(iso)}, GetParam()).toList().value(0);
        EXPECT_EQ(back.toDateTime(), utc(iso))
            << iso << " read " << back.toDateTime().toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST_P(PropertyListFormatTest, NonFiniteRealsRoundTrip) {
    const QVariantList back = roundTrip(QVariantList{qInf(), -qInf(), qQNaN()}, GetParam()).toList();
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].toDouble(), qInf());
    EXPECT_EQ(back[1].toDouble(), -qInf());
    // NaN is not equal even to itself, so an equality check would fail on a correct result.
    EXPECT_TRUE(std::isnan(back[2].toDouble()));
}

TEST_P(PropertyListFormatTest, UnsupportedValueFailsNamingItsKeyPath) {
    QVariantMap view;
    // QPoint has no property list kind. It is placed in the fourth element of Views, so the
    // message has to count list positions from 0: "Views/3/Title".
    view["Title"] = QPoint(1, 2);
    const QVariantMap root{{"Views", QVariantList{QVariantMap(), QVariantMap(), QVariantMap(), view}}};

    struct Case {
        QVariant value;
        const char* path;
    };
    // Besides foreign types, this covers a null value, an invalid date, a year with five digits
    // and text with a NUL. The UTF-16 literals are given their lengths, 10 and 7, because reading
    // up to the terminator would stop at the NUL inside. For a key with a NUL just the part before
    // it is looked for.
    const Case cases[] = {
        {root, "Views/3/Title"},
        {QVariantMap{{"a", QVariantMap{{"b", QVariant()}}}}, "a/b"},
        {QVariantMap{{"name", QString::fromUtf16(u"nul\0inside", 10)}}, "name"},
        {QVariantMap{{QString::fromUtf16(u"key\0nul", 7), 1}}, "key"},
        {QVariantList{1, QDateTime()}, "1"},
        {QVariantList{QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)}, "0"},
        {QVariant(), "top-level"},
        {QVariant::fromValue(QPoint()), "top-level"},
    };
    for (const Case& c : cases) {
        QString error;
        // An empty result is the sign of failure, and one bad value deep inside refuses the whole
        // list; nothing is written without it.
        EXPECT_TRUE(PropertyList::toData(c.value, GetParam(), &error).isEmpty()) << c.path;
        EXPECT_TRUE(error.contains(QLatin1String(c.path))) << error.toStdString();
    }
}

TEST(PropertyListTest, WritesTheOtherAcceptedTypesAsTheirPropertyListKind) {
    QVariantHash hash;
    hash["b"] = 2;
    hash["a"] = 1;
    struct Case {
        QVariant written;
        QVariant read;
    };
    // Each pair is what goes in and what has to come out. 4000000000 is beyond a signed 32-bit
    // integer but fits the signed 64-bit type that is read. A date without a time becomes midnight
    // UTC, a URL its escaped text, and noon at an offset of two hours becomes 10:00 UTC.
    const Case cases[] = {
        {int(-7), qlonglong(-7)},
        {uint(4000000000u), qlonglong(4000000000)},
        {1.5f, 1.5},
        {QStringList{"x", "ÿ"}, QVariantList{"x", "ÿ"}},
        {hash, QVariantMap{{"a", qlonglong(1)}, {"b", qlonglong(2)}}},
        {QDate(2020, 3, 4), utc("2020-03-04T00:00:00Z")},
        {QUrl("http://example.org/a b?q=ä"), QStringLiteral("http://example.org/a%20b?q=%C3%A4")},
        {QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 2 * 3600),
         utc("2020-01-01T10:00:00Z")},
    };
    for (Format format : {Format::Xml, Format::Binary}) {
        for (const Case& c : cases) {
            const QVariant back = roundTrip(QVariantList{c.written}, format).toList().value(0);
            // The type is compared as well as the value, because callers see the read type and not
            // the one that was written.
            EXPECT_EQ(back.typeId(), c.read.typeId()) << c.written.typeName();
            EXPECT_TRUE(Records::equal(back, c.read)) << c.written.typeName();
        }
    }
}

TEST(PropertyListTest, XmlTextReadsAsOtherReadersExpect) {
    // No format is passed, so this also relies on XML being the default.
    const QByteArray xml =
        PropertyList::toData(QVariantList{qlonglong(-5), std::numeric_limits<qulonglong>::max(),
                                          utc("2000-12-31T23:59:59.750Z"), utc("2010-05-06T07:08:09Z")});
    EXPECT_TRUE(xml.contains("<integer>-5</integer>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<integer>18446744073709551615</integer>"));
    // Trailing zeros of the fraction are dropped, so 750 ms is written as .75, and a date on a
    // whole second has no fraction at all.
    EXPECT_TRUE(xml.contains("<date>2000-12-31T23:59:59.75Z</date>"));
    EXPECT_TRUE(xml.contains("<date>2010-05-06T07:08:09Z</date>"));
}

TEST(PropertyListTest, XmlDateFractionsAreTakenFromDateElementsOnly) {
    // Other writers give microseconds; commented-out dates, CDATA and strings must not shift the count.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- <date>2001-01-01T00:00:00.900Z</date> -->
<array>
	<string><![CDATA[<date>2001-01-01T00:00:00.800Z</date>]]></string>
	<string>&lt;date&gt;2001-01-01T00:00:00.700Z&lt;/date&gt;</string>
	<date>2020-05-05T10:00:00.123456Z</date>
	<date>2020-05-05T10:00:01Z</date>
	<date>2020-05-05T10:00:02.5Z</date>
</array>
</plist>
)";
    QString error;
    const QVariantList list = PropertyList::fromData(xml, &error).toList();
    // Two strings and three dates. If the comment, the CDATA section or the escaped text were
    // counted as dates, the fractions would move along and the checks below would find .900, .800
    // or .700 in the wrong place.
    ASSERT_EQ(list.size(), 5) << error.toStdString();
    EXPECT_EQ(list[0].toString(), "<date>2001-01-01T00:00:00.800Z</date>");
    // Digits past the millisecond are cut: .123456 becomes .123.
    EXPECT_EQ(list[2].toDateTime(), utc("2020-05-05T10:00:00.123Z"));
    // The date without a fraction stands between two that have one, so a fraction handed to the
    // wrong neighbour would show here.
    EXPECT_EQ(list[3].toDateTime(), utc("2020-05-05T10:00:01Z"));
    EXPECT_EQ(list[4].toDateTime(), utc("2020-05-05T10:00:02.500Z"));
}

TEST(PropertyListTest, GarbageIsRefusedWithAMessage) {
    // The inputs fail at different depths: nothing at all, no known format, XML that breaks off,
    // XML without a list, an unknown element. The third has its length given because it starts
    // with a zero byte. The last begins like a binary list and is longer than the 32-byte trailer,
    // so the signature and the length alone cannot refuse it.
    const QByteArray inputs[] = {
        QByteArray(),
        "hello",
        QByteArray("\x00\xff\x10\x80garbage", 11),
        "<plist><array><integer>1</integer>",
        "<plist><dict><key>a</key><string>b",
        "<?xml version=\"1.0\"?>",
        "<plist><unknown/></plist>",
        "bplist00 this is not a binary property list at all, just text long enough",
    };
    for (const QByteArray& input : inputs) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(input, &error).isValid()) << input.toStdString();
        EXPECT_FALSE(error.isEmpty()) << input.toStdString();
    }
}

TEST(PropertyListTest, TruncatedBinaryIsRefusedAtEveryLength) {
    const QByteArray data = PropertyList::toData(everyType(), Format::Binary);
    ASSERT_FALSE(data.isEmpty());
    // Stops one byte short of the full size. The trailer is the last 32 bytes of a binary list, so
    // any cut makes other bytes stand in its place; the reader has to notice that the numbers
    // found there do not fit.
    for (qsizetype length = 0; length < data.size(); ++length) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(data.left(length), &error).isValid()) << length;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PropertyListTest, TruncatedXmlNeverReadsAsSomethingElse) {
    const QByteArray data = PropertyList::toData(everyType(), Format::Xml);
    ASSERT_FALSE(data.isEmpty());
    for (qsizetype length = 0; length < data.size(); ++length) {
        // Either outcome is accepted, refusal or the complete contents. What must not happen is a
        // valid value with entries missing or text cut short.
        const QVariant value = PropertyList::fromData(data.left(length));
        // The reader forgives a missing "</plist>", when everything else is there.
        EXPECT_TRUE(!value.isValid() || Records::equal(value, everyType()))
            << data.left(length).toStdString();
    }
}

TEST(PropertyListTest, FilesRoundTripAndFailuresAreReported) {
    QTemporaryDir home;
    const QString path = home.filePath("list.plist");
    QString error;
    ASSERT_TRUE(PropertyList::writeFile(path, everyType(), Format::Binary, &error)) << error.toStdString();
    EXPECT_TRUE(Records::equal(PropertyList::readFile(path, &error), everyType()));

    EXPECT_FALSE(PropertyList::readFile(home.filePath("missing.plist"), &error).isValid());
    EXPECT_FALSE(error.isEmpty());
    // Cleared so that the message left by the failed read cannot satisfy the check after the
    // failed write.
    error.clear();
    // The folder does not exist and writeFile is expected not to create it, but to return false
    // with a message.
    EXPECT_FALSE(PropertyList::writeFile(home.filePath("no/such/folder/list.plist"), 1, Format::Xml, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A binary property list of the given encoded objects, object 0 on top, with one-byte offsets and
// object references.
QByteArray binaryList(const QList<QByteArray>& objects) {
    QByteArray bytes("bplist00");
    QByteArray offsets;
    for (const QByteArray& object : objects) {
        // The offset is taken before the object is appended, so it points at the object's first
        // byte. It is kept in one byte, so all objects together with the 8-byte signature must
        // stay below 256 bytes.
        offsets.append(char(bytes.size()));
        bytes.append(object);
    }
    // The offset table follows the last object. For the first case of the NUL test the objects
    // take 3, 7 and 2 bytes, so they start at 8, 11 and 18 and the table at 20.
    const qsizetype table = bytes.size();
    bytes.append(offsets);
    // Bytes 6 and 7 give the width of offsets and of references. Three big-endian 64-bit numbers
    // follow: object count, top object and table position. Their lowest bytes are 15, 23 and 31;
    // byte 23 stays 0, which puts object 0 on top.
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = char(objects.size());
    trailer[31] = char(table);
    return bytes + trailer;
}

// A string object in UTF-16 (big-endian), as binary lists hold any text that is not ASCII.
QByteArray utf16Object(const QString& text) {
    // The high half of the marker is the kind, the low half the length in UTF-16 units, so "Köln"
    // gives 0x64. A length of 15 or more does not fit, as 15 there means that a separate integer
    // holds it; pass at most 14 units.
    QByteArray object(1, char(0x60 | text.size()));
    for (QChar c : text) {
        object.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    }
    return object;
}

// The same layout as utf16Object with one byte per character, and the same limit of 14: "v"
// becomes 0x51 followed by the letter.
QByteArray asciiObject(const QByteArray& text) {
    return QByteArray(1, char(0x50 | text.size())) + text;
}

// A dictionary of one entry: key and value are objects 1 and 2 (or the given references).
QByteArray dictObject(char key, char value) {
    // References are one byte wide, matching the trailer written by binaryList, and the key's
    // reference comes before the value's.
    return QByteArray("\xd1") + key + value;
}

TEST(PropertyListTest, AKeyWithANulCharacterRefusesTheList) {
    const QString nulKey = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // The order of the cases matters, since the code below picks out the first and the last by
    // index. In the nested one, object 2 is an array whose single element is object 3, the inner
    // dictionary with the bad key.
    const struct {
        const char* what;
        QList<QByteArray> objects;
    } cases[] = {
        {"at the top", {dictObject(1, 2), utf16Object(nulKey), asciiObject("v")}},
        {"alone", {dictObject(1, 2), utf16Object(QString(QChar(0))), asciiObject("v")}},
        {"at the end",
         {dictObject(1, 2), utf16Object(QStringLiteral("\u00e9") + QChar(0)), asciiObject("v")}},
        // {"Outer": [{"a\0b": "v"}]}
        {"nested",
         {dictObject(1, 2), asciiObject("Outer"), QByteArray("\xa1\x03", 2), dictObject(4, 5),
          utf16Object(nulKey), asciiObject("v")}},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(binaryList(c.objects), &error).isValid()) << c.what;
        // Checking the wording makes sure that the key is the reason for refusal, and not a
        // mistake in the bytes built by hand.
        EXPECT_TRUE(error.contains("a key with a NUL character")) << c.what << ": " << error.toStdString();
    }
    QString error;
    PropertyList::fromData(binaryList(cases[3].objects), &error);
    // The path leads to the dictionary holding the key, through "Outer" and position 0 of its
    // list; the bad key itself is not part of the prefix.
    EXPECT_TRUE(error.startsWith("Outer/0: ")) << error.toStdString();

    // The committed fixture is the first case, as a file.
    const QString fixture = testsupport::sourcePath("tests/fixtures/plist/nul-in-key.bplist");
    QFile file(fixture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the bytes, so a change to the first case or to the helpers also calls for a new
    // fixture file.
    EXPECT_EQ(file.readAll(), binaryList(cases[0].objects));
    EXPECT_FALSE(PropertyList::readFile(fixture).isValid());
}

TEST(PropertyListTest, KeysReadWithTheirWholeText) {
    // UTF-16 keys in a binary list, beside ASCII ones; and the same keys through both writers.
    // Past 14 characters a key's length is written as an integer of its own.
    const QString keys[] = {QStringLiteral("K\u00f6ln"),
                            QStringLiteral("\U0001F3B5 Musik"),
                            QString(),
                            QStringLiteral("plain"),
                            QStringLiteral("Sendeplan f\u00fcr K\u00f6ln und Umgebung"),
                            QString(300, QLatin1Char('k'))};
    QString error;
    // Built by hand, as utf16Object is limited to 14 units. The longer keys therefore go through
    // the library's own writers below.
    const QVariantMap read =
        PropertyList::fromData(binaryList({dictObject(1, 2), utf16Object(keys[0]), asciiObject("v")}), &error)
            .toMap();
    EXPECT_EQ(read, (QVariantMap{{keys[0], QStringLiteral("v")}})) << error.toStdString();
    QVariantMap map;
    for (const QString& key : keys) {
        // The length serves as the value, so a key that is cut short or exchanged with another no
        // longer matches its number: the empty key has 0, the long one 300.
        map.insert(key, key.size());
    }
    for (Format format : {Format::Xml, Format::Binary}) {
        EXPECT_TRUE(Records::equal(roundTrip(map, format), map)) << formatName(format);
    }
}

// The committed fixture, as the code wrote it; a later build must still read it the same.
QVariantMap fixtureContents() {
    // These values have to match the bytes in the fixture file. After changing them, the file must
    // be made again with the disabled test below, or the reading test fails.
    return {
        {"Title", QStringLiteral("Sendeplan für Köln 🎵")},
        {"Channels", QVariantList{QVariantMap{{"id", qlonglong(3)}, {"bitrate", 128.5}, {"live", true}},
                                  QVariantMap{{"id", qlonglong(-12)}, {"bitrate", 64.0}, {"live", false}}}},
        {"Serial", std::numeric_limits<qulonglong>::max() - 1},
        {"Minimum", std::numeric_limits<qlonglong>::min()},
        {"Updated", utc("2023-11-05T06:07:08.375Z")},
        {"BeforeEpoch", utc("2000-12-31T23:59:59.750Z")},
        {"Logo", QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {"Archive", QVariantMap{{"CF$UID", qulonglong(12)}}},
        {"Empty", QVariantMap{{"list", QVariantList()}, {"map", QVariantMap()}, {"text", QString()}}},
    };
}

// Shared by the test that writes the fixture and the one that reads it, so both use the same file.
const char* kFixture = "tests/fixtures/plist/sample.bplist";

// The DISABLED_ prefix keeps it out of ordinary runs. Were it to run each time, the fixture would
// be replaced by the current writer's output and would no longer show that older bytes can still
// be read.
TEST(PropertyListTest, DISABLED_WriteBinaryFixture) {
    // Run with --gtest_also_run_disabled_tests --gtest_filter=*WriteBinaryFixture to remake the fixture.
    QString error;
    ASSERT_TRUE(
        PropertyList::writeFile(testsupport::sourcePath(kFixture), fixtureContents(), Format::Binary, &error))
        << error.toStdString();
}

TEST(PropertyListTest, CommittedBinaryFixtureReads) {
    const QString path = testsupport::sourcePath(kFixture);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Makes sure the file is binary; with an XML file in its place the comparison below could pass
    // without touching the binary reader.
    ASSERT_TRUE(file.read(8) == "bplist00");

    QString error;
    const QVariant value = PropertyList::readFile(path, &error);
    ASSERT_TRUE(value.isValid()) << error.toStdString();
    EXPECT_TRUE(Records::equal(value, fixtureContents()));
    const QVariantMap map = value.toMap();
    // The delicate values are checked again with plain comparisons, so that this test does not
    // rest on Records::equal alone.
    EXPECT_EQ(map["Serial"].toULongLong(), std::numeric_limits<qulonglong>::max() - 1);
    EXPECT_EQ(map["Minimum"].toLongLong(), std::numeric_limits<qlonglong>::min());
    EXPECT_EQ(map["BeforeEpoch"].toDateTime(), utc("2000-12-31T23:59:59.750Z"));
    EXPECT_EQ(map["Title"].toString(), QStringLiteral("Sendeplan für Köln 🎵"));
}

}  // namespace

/*
 * Compares QVariant trees by value and turns single values into numbers, texts, booleans and
 * containers. Each operation first sorts its input by type id; the comparison then recurses
 * through maps and lists, while the conversions of text share one scanner for a leading number.
 * Input that does not fit is not reported: it gives zero, false, an empty result or an invalid
 * QVariant, which a caller cannot tell from a real value of that kind. No state is kept between
 * calls.
 */
#include "Records.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantHash>

#include <cmath>
#include <limits>

namespace {

// Bool and the character types count as integers, so true compares equal to 1 and to 1.0.
bool isIntegral(int type) {
    switch (type) {
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

// Bool and Char are not listed and take the signed path, where a qlonglong holds all their values.
bool isUnsigned(int type) {
    return type == QMetaType::UChar || type == QMetaType::UShort || type == QMetaType::UInt ||
           type == QMetaType::ULong || type == QMetaType::ULongLong;
}

bool isReal(int type) {
    return type == QMetaType::Double || type == QMetaType::Float;
}

bool isDate(int type) {
    return type == QMetaType::QDateTime || type == QMetaType::QDate;
}

// An integer of any C++ type as sign and magnitude, so that every signed and unsigned value compares
// exactly. Zero is never negative.
struct Integer {
    bool negative = false;
    quint64 magnitude = 0;
    bool operator==(const Integer&) const = default;
};

Integer integerOf(const QVariant& v) {
    if (isUnsigned(v.typeId())) {
        return {false, v.toULongLong()};
    }
    const qlonglong value = v.toLongLong();
    // The negation is done in unsigned arithmetic because the lowest qlonglong has no positive
    // counterpart: -2^63 gives magnitude 2^63, and -5 becomes 2^64-5, which taken from 0 leaves 5.
    return value < 0 ? Integer{true, 0 - quint64(value)} : Integer{false, quint64(value)};
}

// Equal when the real holds exactly the integer's value.
bool realEqualsInteger(double real, const Integer& integer) {
    // The bound is 2^64, the first real that no quint64 can hold; it must be tested before the
    // cast below, which is undefined beyond the range.
    if (!std::isfinite(real) || real != std::trunc(real) || std::fabs(real) >= 18446744073709551616.0) {
        return false;
    }
    // -0.0 is not below 0, so it yields a non-negative zero and matches the integer 0.
    const Integer asInteger{real < 0, quint64(std::fabs(real))};
    return asInteger == integer;
}

bool numbersEqual(const QVariant& a, const QVariant& b) {
    const bool realA = isReal(a.typeId());
    const bool realB = isReal(b.typeId());
    if (realA && realB) {
        return a.toDouble() == b.toDouble();
    }
    // A mixed pair is not compared as doubles, since that would round the integer:
    // 9007199254740993 would then equal 9007199254740992.0.
    if (realA) {
        return realEqualsInteger(a.toDouble(), integerOf(b));
    }
    if (realB) {
        return realEqualsInteger(b.toDouble(), integerOf(a));
    }
    return integerOf(a) == integerOf(b);
}

// A QDate stands for midnight UTC, as it does when PropertyList writes one, so it can equal a
// QDateTime.
QDateTime instantOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QDate) {
        const QDate date = v.toDate();
        return date.isValid() ? QDateTime(date, QTime(0, 0), Qt::UTC) : QDateTime();
    }
    return v.toDateTime();
}

// The leading decimal number of a text after white space: sign, digits, fraction and exponent, as
// strtod would take it (no hexadecimal, no infinities). Empty when there is none.
QStringView leadingNumber(QStringView text, bool* integral) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace()) {
        ++i;
    }
    const qsizetype start = i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        ++i;
    }
    auto isDigit = [&](qsizetype at) { return at < n && text[at] >= u'0' && text[at] <= u'9'; };
    qsizetype digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    *integral = true;
    // A point needs a digit on at least one side: "5." and ".5" are taken whole, while a lone "."
    // leaves the digit count at 0 and gives an empty result.
    if (i < n && text[i] == u'.') {
        qsizetype afterPoint = i + 1;
        qsizetype fractionDigits = 0;
        while (isDigit(afterPoint)) {
            ++afterPoint;
            ++fractionDigits;
        }
        if (digits + fractionDigits > 0) {
            i = afterPoint;
            digits += fractionDigits;
            *integral = false;
        }
    }
    if (digits == 0) {
        return {};
    }
    // The exponent is taken only when a digit follows, so "12e+" yields "12" and "3e2x" yields
    // "3e2".
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype exponent = i + 1;
        if (exponent < n && (text[exponent] == u'+' || text[exponent] == u'-')) {
            ++exponent;
        }
        if (isDigit(exponent)) {
            while (isDigit(exponent)) {
                ++exponent;
            }
            i = exponent;
            *integral = false;
        }
    }
    // The result is a view into the caller's text, which must outlive it; the callers therefore
    // keep the QString in a local.
    return text.sliced(start, i - start);
}

// Drops the fraction toward zero (-2.9 gives -2) and holds infinities and other values out of
// range to the nearest end, because casting those directly is undefined.
qlonglong clampToLongLong(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63: every double below it in magnitude truncates into range.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) {
        return std::numeric_limits<qlonglong>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<qlonglong>::min();
    }
    return qlonglong(value);
}

}  // namespace

bool Records::equal(const QVariant& a, const QVariant& b) {
    if (!a.isValid() || !b.isValid()) {
        return !a.isValid() && !b.isValid();
    }
    // From here on, each kind is entered when either side has it and then required of both, so the
    // number 1 never equals the text "1".
    if (isNumber(a) || isNumber(b)) {
        return isNumber(a) && isNumber(b) && numbersEqual(a, b);
    }
    // A QVariantHash and a QVariantMap with equal entries are equal, as both are read as maps.
    if (isMap(a) || isMap(b)) {
        if (!isMap(a) || !isMap(b)) {
            return false;
        }
        const QVariantMap left = map(a);
        const QVariantMap right = map(b);
        if (left.size() != right.size()) {
            return false;
        }
        for (auto it = left.constBegin(); it != left.constEnd(); ++it) {
            // With equal sizes and unique keys, finding every left key on the right is enough.
            // Looking up by iterator keeps a missing key apart from one holding an invalid value.
            const auto other = right.constFind(it.key());
            if (other == right.constEnd() || !equal(it.value(), other.value())) {
                return false;
            }
        }
        return true;
    }
    if (isList(a) || isList(b)) {
        if (!isList(a) || !isList(b)) {
            return false;
        }
        const QVariantList left = list(a);
        const QVariantList right = list(b);
        if (left.size() != right.size()) {
            return false;
        }
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!equal(left.at(i), right.at(i))) {
                return false;
            }
        }
        return true;
    }
    if (isDate(a.typeId()) || isDate(b.typeId())) {
        return isDate(a.typeId()) && isDate(b.typeId()) && instantOf(a) == instantOf(b);
    }
    // Texts and the remaining types must share a type id, so a QString never equals a QByteArray
    // with the same characters.
    return a.typeId() == b.typeId() && a == b;
}

bool Records::isNumber(const QVariant& v) {
    return isIntegral(v.typeId()) || isReal(v.typeId());
}

bool Records::isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

bool Records::isMap(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}

bool Records::isList(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

QVariantMap Records::map(const QVariant& v) {
    return isMap(v) ? v.toMap() : QVariantMap();
}

QVariantList Records::list(const QVariant& v) {
    return isList(v) ? v.toList() : QVariantList();
}

// Numbers are not spelled out: 5 gives an empty text, not "5".
QString Records::text(const QVariant& v) {
    return isText(v) ? v.toString() : QString();
}

double Records::doubleValue(const QVariant& v) {
    if (isNumber(v)) {
        return v.toDouble();
    }
    if (isText(v)) {
        const QString text = v.toString();
        bool integral = true;
        // Trailing characters are ignored, so "12.5 kg" gives 12.5; the integral flag is not
        // needed here.
        const QStringView number = leadingNumber(text, &integral);
        return number.isEmpty() ? 0.0 : number.toDouble();
    }
    return 0.0;
}

qlonglong Records::integerValue(const QVariant& v) {
    const int type = v.typeId();
    if (isIntegral(type)) {
        if (isUnsigned(type)) {
            const qulonglong value = v.toULongLong();
            const auto max = qulonglong(std::numeric_limits<qlonglong>::max());
            return value > max ? std::numeric_limits<qlonglong>::max() : qlonglong(value);
        }
        return v.toLongLong();
    }
    if (isReal(type)) {
        return clampToLongLong(v.toDouble());
    }
    if (isText(v)) {
        const QString text = v.toString();
        bool integral = true;
        const QStringView number = leadingNumber(text, &integral);
        if (number.isEmpty()) {
            return 0;
        }
        // Whole numbers are parsed as integers to keep digits a double would round away; "12.9"
        // and "1e3" go through the double below and give 12 and 1000.
        if (integral) {
            bool ok = false;
            const qlonglong value = number.toLongLong(&ok);
            if (ok) {
                return value;
            }
            // Too many digits: held to the range, as the sign says.
            return number.startsWith(u'-') ? std::numeric_limits<qlonglong>::min()
                                           : std::numeric_limits<qlonglong>::max();
        }
        return clampToLongLong(number.toDouble());
    }
    return 0;
}

bool Records::boolValue(const QVariant& v) {
    const int type = v.typeId();
    if (isIntegral(type)) {
        return integerOf(v).magnitude != 0;
    }
    if (isReal(type)) {
        // NaN differs from 0.0 and so counts as true, although integerValue gives 0 for it.
        return v.toDouble() != 0.0;
    }
    if (isText(v)) {
        const QString word = v.toString().trimmed();
        // The whole trimmed word must match, in either case. Other texts count by their leading
        // number: "0.5" is true, "no" and "yes please" are false.
        for (const char* yes : {"yes", "true", "y", "t"}) {
            if (word.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return doubleValue(v) != 0.0;
    }
    return false;
}

QVariant Records::valueAtPath(const QVariantMap& root, const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    // Empty parts are kept as keys, so "a//b" looks for "" inside "a", and a key containing a
    // slash cannot be reached.
    const QStringList keys = path.split(QLatin1Char('/'));
    QVariantMap level = root;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto it = level.constFind(keys.at(i));
        if (it == level.constEnd()) {
            return {};
        }
        if (i == keys.size() - 1) {
            return it.value();
        }
        // Only maps are descended into; a list in mid-path ends the search, even if the next key
        // is a number.
        if (!isMap(it.value())) {
            return {};
        }
        // The nested map is obtained by value before the assignment replaces the level that the
        // iterator points into.
        level = map(it.value());
    }
    return {};
}

/*
 * Turns versions into numbers part by part: compare splits both texts at the dots and reads the
 * parts through partValue, and decimal does the same with the first two parts of one text.
 */
#include "VersionNumber.h"

#include <QStringList>

namespace {

qulonglong partValue(const QString& part) {
    qulonglong v = 0;
    for (const QChar c : part) {
        // isDigit also accepts digits of other scripts, which the subtraction below could not
        // convert.
        if (!c.isDigit() || c.unicode() > '9') {
            break;
        }
        // Stops long before 64 bits overflow; further digits are dropped, so parts that long may
        // compare equal.
        if (v > 1'000'000'000'000ULL) {
            break;
        }
        v = v * 10 + qulonglong(c.unicode() - '0');
    }
    return v;
}

}  // namespace

QString VersionNumber::text(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString().trimmed();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            return QString::number(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            // Fifteen digits hide binary rounding, so 2.6 stays 2.6.
            return QString::number(value.toDouble(), 'g', 15);
        default:
            return QStringLiteral("0");
    }
}

int VersionNumber::compare(const QString& a, const QString& b) {
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    const int n = int(qMax(pa.size(), pb.size()));
    for (int i = 0; i < n; ++i) {
        // The longer version sets the count, so 4.2 is read as 4.2.0 against 4.2.0 and the result
        // is 0.
        const qulonglong va = i < pa.size() ? partValue(pa[i].trimmed()) : 0;
        const qulonglong vb = i < pb.size() ? partValue(pb[i].trimmed()) : 0;
        if (va != vb) {
            return va < vb ? -1 : 1;
        }
    }
    return 0;
}

double VersionNumber::decimal(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    const QString head = QString::number(partValue(parts.value(0).trimmed()));
    if (parts.size() < 2) {
        return head.toDouble();
    }
    const QString minor = QString::number(partValue(parts.value(1).trimmed()));
    // 4.10 becomes 4.1 here, so this order differs from compare's.
    return (head + QLatin1Char('.') + minor).toDouble();
}

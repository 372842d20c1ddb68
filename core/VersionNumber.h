// Versions ("Application Version", the system version) compared part by part as whole numbers, so
// "2.10" is above "2.9" and "4.2.1" above "4.2". Missing parts count as 0; a part's leading digits
// are its number (none: 0).
#pragma once

#include <QString>
#include <QVariant>

class VersionNumber {
public:
    // Texts as they are; numbers by their shortest decimal text (2.6 reads "2.6"); anything else "0".
    static QString text(const QVariant& value);
    // -1, 0 or 1.
    static int compare(const QString& a, const QString& b);
    static int compare(const QVariant& a, const QVariant& b) { return compare(text(a), text(b)); }
    // The version read as a decimal number of its first two parts ("4.2.1" gives 4.2).
    static double decimal(const QString& version);
};

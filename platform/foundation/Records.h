// Helpers on records: QVariantMap / QVariantList trees with text keys, as read from property lists.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class Records {
public:
    // Deep equality as the platform's property-list objects compare: numbers (and booleans) by numeric
    // value whatever their C++ type, strings exactly, data bytewise, dates by instant, containers element
    // by element (maps by key set and values). Invalid equals only invalid. Other values compare equal
    // only when they are of the same type and QVariant finds them equal.
    static bool equal(const QVariant& a, const QVariant& b);

    static bool isNumber(const QVariant& v);  // integer, real or boolean types (not texts)
    static bool isText(const QVariant& v);    // QString only
    static bool isMap(const QVariant& v);     // QVariantMap or QVariantHash
    static bool isList(const QVariant& v);    // QVariantList or QStringList

    static QVariantMap map(const QVariant& v);    // the map, or empty when v is not a map
    static QVariantList list(const QVariant& v);  // the list, or empty
    static QString text(const QVariant& v);       // the text, or empty when v is not text

    // A number read leniently, as the platform's doubleValue/intValue do: numbers as they are, texts by
    // their leading decimal number after any white space ("2.60abc" -> 2.6, " -1e2" -> -100, "x" -> 0),
    // anything else 0.
    static double doubleValue(const QVariant& v);
    // The same, truncated toward zero and held to the range of qlonglong.
    static qlonglong integerValue(const QVariant& v);
    // Numbers when non-zero; texts "YES", "true", "y" or "t" (any case, white space around ignored) or
    // a leading non-zero number.
    static bool boolValue(const QVariant& v);

    // Follows a key path through nested maps ("Alarm/Dictionary/snooze", '/' between keys); invalid when
    // a key is absent, a step is not a map, or the path is empty.
    static QVariant valueAtPath(const QVariantMap& root, const QString& path);
};

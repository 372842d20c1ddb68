// Property lists, XML and binary, read into and written from QVariant trees (through libplist).
//
// Types: dict <-> QVariantMap, array <-> QVariantList, string <-> QString, boolean <-> bool,
// integer <-> qlonglong (values above INT64_MAX as qulonglong), real <-> double, date <-> QDateTime
// (UTC, to the millisecond QDateTime holds), data <-> QByteArray, uid -> QVariantMap {"CF$UID": qulonglong}.
// Writing also takes int, uint, float, QStringList, QVariantHash (keys sorted), QDate (midnight UTC) and
// QUrl (its encoded text); a map whose only key is "CF$UID" holding a non-negative integer is written as
// a uid. Dates run from year 1 to 9999; texts and keys may not hold NUL characters.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Reads an XML or binary property list (told apart by content). Invalid QVariant on failure, with a
    // message in error.
    static QVariant fromData(const QByteArray& data, QString* error = nullptr);
    // Writes a value; an empty QByteArray (and a message naming the key path, "Views/3/Title") when the
    // value holds something a property list cannot.
    static QByteArray toData(const QVariant& value, Format format = Format::Xml, QString* error = nullptr);

    static QVariant readFile(const QString& path, QString* error = nullptr);
    // Atomic (QSaveFile): a failure or a crash mid-write leaves the previous file as it was.
    static bool writeFile(const QString& path, const QVariant& value, Format format = Format::Xml,
                          QString* error = nullptr);
};

// Writes one JSON line per posted notification (time, name, object) and per message of Qt's logging,
// so that scripts and tests can watch the application run.
#pragma once

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <QVariant>

class EventWriter {
public:
    // "-" writes to standard output. False when the file cannot be opened.
    bool open(const QString& path, QString* error = nullptr);
    // Starts watching the default notification centre and Qt's logging.
    void install();
    void uninstall();

    void write(const QString& type, QJsonObject fields);

    // A notification object as JSON: values as they are, images by their size, objects by their class.
    static QJsonValue toJson(const QVariant& value);

    static EventWriter* installed();
    // A line of the type with the fields on the installed writer; nothing when none is installed.
    static void record(const QString& type, QJsonObject fields);

private:
    QMutex _mutex;
    QFile _file;
};

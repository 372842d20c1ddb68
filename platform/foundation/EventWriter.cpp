/*
 * Turns notifications, Qt log messages and explicitly recorded events into JSON objects and writes
 * them, one per line, to a file or standard output. install() makes a writer the process-wide one
 * and hooks it into the default notification centre and Qt's message handler; both hooks and
 * record() end in write(), which stamps time and type. Lines written while the file is not open
 * are dropped, so open() comes first. uninstall() must come before the writer is destroyed,
 * because the hooks keep a raw pointer to it.
 */
#include "EventWriter.h"

#include "Clock.h"
#include "NotificationCenter.h"

#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>

#include <cstdio>

namespace {

EventWriter* current = nullptr;
// The handler found by install(). Messages are passed on to it, and uninstall() puts it back.
QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (EventWriter* w = current) {
        // Ordered by the numeric values of QtMsgType, where info comes last: QtFatalMsg is 3 and
        // QtInfoMsg is 4. A value outside 0 to 4 is shown as "debug".
        static const char* names[] = {"debug", "warning", "critical", "fatal", "info"};
        const int index = int(type) >= 0 && int(type) <= 4 ? int(type) : 0;
        w->write(QStringLiteral("message"),
                 QJsonObject{{QStringLiteral("level"), QLatin1String(names[index])},
                             {QStringLiteral("text"), message}});
    }
    // The earlier handler still gets the message, so the writer adds a copy instead of diverting
    // the log.
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

}  // namespace

bool EventWriter::open(const QString& path, QString* error) {
    QMutexLocker lock(&_mutex);
    bool ok;
    if (path == QLatin1String("-")) {
        ok = _file.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    } else {
        _file.setFileName(path);
        // Truncating starts each run with an empty file. Without a buffer, a script following the
        // file sees each line as soon as it is written.
        ok = _file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }
    if (!ok && error) {
        *error = _file.errorString();
    }
    return ok;
}

void EventWriter::install() {
    current = this;
    // The tap runs before the observers, so a notification's line precedes the lines its handlers
    // cause on the same thread.
    NotificationCenter::defaultCenter().setTap([this](const QString& name, const QVariant& object) {
        write(QStringLiteral("notification"),
              QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("object"), toJson(object)}});
    });
    previousHandler = qInstallMessageHandler(messageHandler);
}

void EventWriter::uninstall() {
    // Only the installed writer may undo the hooks; a second call, or one on another instance,
    // changes nothing.
    if (current != this) {
        return;
    }
    NotificationCenter::defaultCenter().setTap({});
    // Reinstalled before the pointer is cleared: passing null would select Qt's default handler
    // instead of the one found at install().
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    current = nullptr;
}

EventWriter* EventWriter::installed() {
    return current;
}

void EventWriter::record(const QString& type, QJsonObject fields) {
    if (EventWriter* w = current) {
        w->write(type, std::move(fields));
    }
}

void EventWriter::write(const QString& type, QJsonObject fields) {
    // "time" and "type" replace fields of the same names given by the caller.
    fields.insert(QStringLiteral("time"), Clock::now().toString(Qt::ISODateWithMs));
    fields.insert(QStringLiteral("type"), type);
    // Compact JSON has no line breaks of its own and escapes those inside texts, so one record
    // stays one line.
    QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    line += '\n';
    // The line is built outside the lock and written by one call under it, so lines of different
    // threads do not mix, though they may land slightly out of time order.
    QMutexLocker lock(&_mutex);
    if (_file.isOpen()) {
        _file.write(line);
    }
}

QJsonValue EventWriter::toJson(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QJsonValue::Null;
    }
    switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            QJsonObject o;
            const QVariantMap m = value.toMap();
            for (auto it = m.begin(); it != m.end(); ++it) {
                // Maps and lists convert their elements by recursion, so nested values follow the
                // same rules as the outermost one.
                o.insert(it.key(), toJson(it.value()));
            }
            return o;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            QJsonArray a;
            for (const QVariant& v : value.toList()) {
                a.append(toJson(v));
            }
            return a;
        }
        case QMetaType::QString:
            return value.toString();
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            // Integers go out as doubles, which are exact up to 2^53: 9007199254740993 becomes
            // 9007199254740992.
            return double(value.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        case QMetaType::QByteArray:
            return QJsonObject{{QStringLiteral("bytes"), double(value.toByteArray().size())}};
        case QMetaType::QDateTime:
            return value.toDateTime().toString(Qt::ISODateWithMs);
        case QMetaType::QImage: {
            const QImage image = value.value<QImage>();
            // Pixel width, pixel height and device pixel ratio: a 640x960 image at ratio 2 gives
            // [640,960,2].
            return QJsonObject{{QStringLiteral("image"),
                                QJsonArray{image.width(), image.height(), image.devicePixelRatio()}}};
        }
        default:
            break;
    }
    // Each QObject subclass has its own pointer metatype, so the flag is tested rather than a type
    // id. The name written is the object's run-time class.
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        const QObject* object = value.value<QObject*>();
        return object ? QJsonValue(QJsonObject{{QStringLiteral("object"), QLatin1String(object->metaObject()->className())}})
                      : QJsonValue(QJsonValue::Null);
    }
    if (value.canConvert<QString>()) {
        return value.toString();
    }
    return QJsonObject{{QStringLiteral("type"), QLatin1String(value.typeName())}};
}

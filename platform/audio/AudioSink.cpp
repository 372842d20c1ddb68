/*
 * Chooses, makes and keeps the sink that the process shares. Selecting only checks and stores a
 * text description; the sink is made from it on the first acquire and kept until a different
 * description is selected or, for a device sink, the application ends. Description and sink sit in
 * one registry behind a mutex. Callers share ownership, so a replaced sink lives on while someone
 * still holds it.
 */
#include "AudioSink.h"

#include "DeviceSink.h"
#include "NullSink.h"
#include "WavSink.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

const QString WavPrefix = QStringLiteral("wav:");

struct SinkRegistry {
    std::mutex mutex;
    QString description = QStringLiteral("auto");
    std::shared_ptr<AudioSink> sink;
};

SinkRegistry& registry() {
    static SinkRegistry r;
    return r;
}

// The device's thread must wind down while the application object still exists, not in static
// destruction: the registry lets go of a device sink when the application ends.
void releaseDeviceSink() {
    SinkRegistry& r = registry();
    std::shared_ptr<AudioSink> released;
    {
        std::lock_guard lock(r.mutex);
        // With no sink made yet the cast gives null and nothing happens; sinks of other kinds stay
        // in place.
        if (dynamic_cast<DeviceSink*>(r.sink.get())) {
            // Moved out so that the registry's reference is dropped after the lock is released, as
            // the destructor waits for the device thread.
            released = std::move(r.sink);
        }
    }
}

bool checkDescription(const QString& description, QString* error) {
    if (description == QLatin1String("auto") || description == QLatin1String("null") ||
        description == QLatin1String("pulse")) {
        return true;
    }
    if (description.startsWith(WavPrefix)) {
        const QString path = description.mid(WavPrefix.size());
        const QFileInfo info(path);
        if (path.isEmpty() || path.contains(QChar(0))) {
            if (error) {
                *error = QStringLiteral("the WAV sink needs a file name: wav:FILE");
            }
            return false;
        }
        // A bare name resolves against the working directory: "wav:out.wav" gives the path
        // "out.wav" and passes while that directory exists.
        if (info.isDir() || !info.absoluteDir().exists()) {
            if (error) {
                *error = QStringLiteral("the WAV sink's file must lie in an existing folder: %1").arg(path);
            }
            return false;
        }
        return true;
    }
    if (error) {
        *error = QStringLiteral("unknown audio sink \"%1\" (auto, pulse, null or wav:FILE)").arg(description);
    }
    return false;
}

std::shared_ptr<AudioSink> makeDeviceSink(QString* error) {
    std::shared_ptr<AudioSink> sink = DeviceSink::open(error);
    if (sink) {
        static std::once_flag once;
        std::call_once(once, []() { qAddPostRoutine(releaseDeviceSink); });
    }
    return sink;
}

std::shared_ptr<AudioSink> makeSink(const QString& description, QString* error) {
    if (description == QLatin1String("null")) {
        return std::make_shared<NullSink>();
    }
    if (description == QLatin1String("pulse")) {
        return makeDeviceSink(error);
    }
    if (description.startsWith(WavPrefix)) {
        return WavSink::open(description.mid(WavPrefix.size()), error);
    }
    // auto: the device when the machine has one and it opens, else paced silence.
    if (DeviceSink::available()) {
        // This failure goes to the log and not to the caller's error, because the null sink below
        // still makes the call succeed.
        QString message;
        if (std::shared_ptr<AudioSink> device = makeDeviceSink(&message)) {
            return device;
        }
        qWarning().noquote() << "Audio sink: the device did not open, using the null sink:" << message;
    }
    return std::make_shared<NullSink>();
}

}  // namespace

bool AudioSink::select(const QString& description, QString* error) {
    if (!checkDescription(description, error)) {
        return false;
    }
    SinkRegistry& r = registry();
    std::shared_ptr<AudioSink> replaced;  // let go of outside the lock
    std::lock_guard lock(r.mutex);
    // Selecting the current description again keeps the sink already made.
    if (description != r.description) {
        r.description = description;
        replaced = std::move(r.sink);
    }
    return true;
}

QString AudioSink::selected() {
    SinkRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.description;
}

std::shared_ptr<AudioSink> AudioSink::acquire(QString* error) {
    SinkRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // Made under the lock, so simultaneous first callers get the same sink; a failure leaves it
    // null and the next call tries again.
    if (!r.sink) {
        r.sink = makeSink(r.description, error);
    }
    return r.sink;
}

/*
 * Plays audio through the default output device by way of a ring buffer shared between two
 * threads. The writer applies the system volume and copies its samples into the ring, waiting
 * while it is full; the device pulls them out through a QIODevice, with silence filling any gap.
 * The Qt audio objects are created, started and destroyed on the sink's own thread, reached by
 * blocking calls to a context object living there. A mutex guards the ring, and each read signals
 * the writer that space may be free.
 */
#include "DeviceSink.h"

#include "SystemVolume.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QDebug>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

namespace {

// The device pulls from here; reads never come up short, so the device never starves into idling.
class PulledFeed : public QIODevice {
public:
    PulledFeed(std::function<qint64(char*, qint64)> reader, QObject* parent)
        : QIODevice(parent), _reader(std::move(reader)) {}

    bool isSequential() const override { return true; }
    // Claims at least 65,536 bytes whatever the ring holds, since the reader pads with silence.
    qint64 bytesAvailable() const override { return (1 << 16) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxBytes) override { return _reader(data, maxBytes); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::function<qint64(char*, qint64)> _reader;
};

}  // namespace

bool DeviceSink::available() {
    return !QMediaDevices::audioOutputs().isEmpty();
}

DeviceSink::DeviceSink() : _ring(RingBytes) {
    _thread.setObjectName(QStringLiteral("AudioDevice"));
}

std::unique_ptr<DeviceSink> DeviceSink::open(QString* error) {
    if (!QCoreApplication::instance()) {
        if (error) {
            *error = QStringLiteral("the audio device needs an application object");
        }
        return nullptr;
    }
    std::unique_ptr<DeviceSink> sink(new DeviceSink());
    sink->_context = new QObject();
    sink->_context->moveToThread(&sink->_thread);
    // The context lives on the device thread, so it is deleted there as that thread finishes, not
    // by the destructor.
    QObject::connect(&sink->_thread, &QThread::finished, sink->_context, &QObject::deleteLater);
    sink->_thread.start();
    bool started = false;
    QString message;
    // Blocking keeps the captured locals alive while startDevice runs, and means its result is
    // ready for the check below.
    QMetaObject::invokeMethod(
        sink->_context, [&]() { started = sink->startDevice(&message); }, Qt::BlockingQueuedConnection);
    if (!started) {
        if (error) {
            *error = message;
        }
        return nullptr;  // the destructor winds the thread down
    }
    return sink;
}

bool DeviceSink::startDevice(QString* error) {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        *error = QStringLiteral("there is no audio output device");
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(SampleRate);
    format.setChannelCount(Channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        *error = QStringLiteral("the audio device %1 does not take 44.1 kHz 16-bit stereo")
                     .arg(device.description());
        return false;
    }
    _device = new QAudioSink(device, format, _context);
    _device->setBufferSize(int(RingBytes));
    _feed = new PulledFeed([this](char* data, qint64 maxBytes) { return read(data, maxBytes); }, _context);
    _feed->open(QIODevice::ReadOnly);
    _device->start(_feed);
    if (_device->error() != QAudio::NoError) {
        *error = QStringLiteral("the audio device %1 did not start (error %2)")
                     .arg(device.description())
                     .arg(int(_device->error()));
        return false;
    }
    return true;
}

DeviceSink::~DeviceSink() {
    if (_thread.isRunning()) {
        // The audio objects belong to the device thread, so they are torn down there while its
        // event loop still runs. The device stops before the feed it pulls from is deleted, and
        // quitting comes last, because a blocking call needs a running loop.
        QMetaObject::invokeMethod(
            _context,
            [this]() {
                if (_device) {
                    _device->stop();
                }
                delete _device;
                _device = nullptr;
                delete _feed;
                _feed = nullptr;
            },
            Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
}

qint64 DeviceSink::read(char* data, qint64 maxBytes) {
    // Rounds down to whole frames of 4 bytes, so that left and right never swap: a request for
    // 4,099 bytes yields 4,096, and a negative one yields 0.
    const size_t wanted = size_t(std::max<qint64>(maxBytes, 0)) / (Channels * 2) * (Channels * 2);
    size_t copied = 0;
    {
        std::lock_guard lock(_mutex);
        while (copied < wanted && _ringUsed > 0) {
            // Each run stops at the ring's physical end, so wrapped data takes two passes: in a
            // ring of 100 bytes with start 90 and 30 used, 10 bytes are copied, then 20 from the
            // beginning.
            const size_t run = std::min({wanted - copied, _ringUsed, _ring.size() - _ringStart});
            std::memcpy(data + copied, _ring.data() + _ringStart, run);
            copied += run;
            _ringStart = (_ringStart + run) % _ring.size();
            _ringUsed -= run;
        }
    }
    _space.notify_all();
    // Whatever the ring could not supply becomes silence, and the full amount is reported even
    // when the ring was empty.
    std::memset(data + copied, 0, wanted - copied);
    return qint64(wanted);
}

void DeviceSink::write(const int16_t* samples, size_t frames) {
    std::vector<int16_t> scratch;
    const char* bytes =
        reinterpret_cast<const char*>(SystemVolume::apply(samples, frames * Channels, scratch));
    // Counted in bytes, 2 for each sample. The call returns once the last of them is in the ring,
    // which may be before they are heard.
    size_t left = frames * Channels * 2;
    std::unique_lock lock(_mutex);
    auto lastProgress = std::chrono::steady_clock::now();
    while (left > 0) {
        const size_t free = _ring.size() - _ringUsed;
        if (free == 0) {
            // Waiting releases the mutex so that read() can drain the ring. The timeout lets the
            // stall check run even when the device has stopped reading and no signal comes.
            _space.wait_for(lock, std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() - lastProgress >
                std::chrono::milliseconds(StallMilliseconds)) {
                if (!_stallReported) {
                    qWarning() << "Audio device: output stalled, audio is dropped until it takes data again";
                    _stallReported = true;
                }
                // Drops the rest of this write so that the calling thread is not held forever; the
                // next write starts its own stall time.
                return;
            }
            continue;
        }
        // The first free byte lies just past the used ones, wrapped: start 90 with 30 used in a
        // ring of 100 gives 20.
        const size_t end = (_ringStart + _ringUsed) % _ring.size();
        const size_t run = std::min({left, free, _ring.size() - end});
        std::memcpy(_ring.data() + end, bytes, run);
        _ringUsed += run;
        bytes += run;
        left -= run;
        lastProgress = std::chrono::steady_clock::now();
        // Progress ends the stall, so a later one is logged again.
        _stallReported = false;
    }
}

// A sink on the default audio output device through Qt Multimedia. The device's QAudioSink lives on
// a thread of its own with an event loop and pulls from a short ring buffer (silence when the ring
// runs dry); write() blocks while the ring is full, so the device sets the pace.
#pragma once

#include "AudioSink.h"

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class QAudioSink;
class QIODevice;

class DeviceSink : public AudioSink {
public:
    // Null (and a message) when there is no output device or it does not take the sink's format.
    static std::unique_ptr<DeviceSink> open(QString* error = nullptr);
    ~DeviceSink() override;

    void write(const int16_t* samples, size_t frames) override;

    // Whether the machine has an audio output device at all.
    static bool available();

private:
    DeviceSink();
    bool startDevice(QString* error);          // on the device thread
    qint64 read(char* data, qint64 maxBytes);  // on the device thread, for the pulled feed

    static constexpr size_t RingBytes = SampleRate * Channels * 2 / 10;  // 0.1 s
    static constexpr int StallMilliseconds = 1000;

    std::mutex _mutex;
    std::condition_variable _space;
    std::vector<char> _ring;
    size_t _ringStart = 0;
    size_t _ringUsed = 0;
    bool _stallReported = false;

    QThread _thread;
    QObject* _context = nullptr;  // lives on _thread; parent of the two below
    QAudioSink* _device = nullptr;
    QIODevice* _feed = nullptr;
};

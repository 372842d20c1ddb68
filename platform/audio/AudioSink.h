// Where the audio queues' decoded sound goes: interleaved signed 16-bit stereo at 44,100 Hz. One sink
// serves the whole process; it is described by text ("auto", "null", "pulse", "wav:FILE"), made on
// first use and kept, so a queue that follows another one writes to the same device or file.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

class AudioSink {
public:
    static constexpr int SampleRate = 44100;
    static constexpr int Channels = 2;

    virtual ~AudioSink() = default;

    // Writes `frames` frames (Channels samples each) and returns once the sink has paced past them:
    // the device has taken them, or application time has covered them.
    virtual void write(const int16_t* samples, size_t frames) = 0;
    // Makes what was written so far durable (for a file: data and header on disk).
    virtual void flush() {}
    // Cuts short the pacing of the write in progress (or of the next write, when none is), so that a
    // writer told to stop or pause need not wait out a whole write.
    virtual void interrupt() {}

    // Chooses the process-wide sink; false (and a message) for a description of no known sink.
    static bool select(const QString& description, QString* error = nullptr);
    static QString selected();
    // The process-wide sink, made on first use; null (and a message) when it cannot be opened.
    static std::shared_ptr<AudioSink> acquire(QString* error = nullptr);
};

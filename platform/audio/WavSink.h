// A sink that writes a canonical PCM WAV file (44-byte header), paced by the application clock like
// the null sink. The file is made when the sink is opened and stays open while the sink lives; what
// follows is appended. The header's sizes are brought up to date on every flush and after each second
// of audio, so a process that ends abruptly still leaves a readable file.
#pragma once

#include "AudioSink.h"
#include "ClockPacer.h"

#include <QFile>

#include <memory>
#include <mutex>
#include <vector>

class WavSink : public AudioSink {
public:
    // Null (and a message) when the file cannot be made.
    static std::unique_ptr<WavSink> open(const QString& path, QString* error = nullptr);
    ~WavSink() override;

    void write(const int16_t* samples, size_t frames) override;
    void flush() override;
    void interrupt() override;

    const ClockPacer& pacer() const { return _pacer; }

private:
    explicit WavSink(const QString& path) : _file(path) {}
    void writeHeaderLocked();

    static constexpr qint64 HeaderBytes = 44;
    static constexpr qint64 BytesPerFrame = Channels * 2;
    // The largest data chunk whose sizes still fit the header's 32-bit fields, in whole frames.
    static constexpr qint64 MaxDataBytes = (0xFFFFFFFFLL - 36) / BytesPerFrame * BytesPerFrame;

    std::mutex _mutex;
    QFile _file;
    qint64 _dataBytes = 0;
    qint64 _bytesSinceHeader = 0;
    bool _failed = false;
    std::vector<int16_t> _scratch;  // samples at the system volume
    ClockPacer _pacer{SampleRate};
};

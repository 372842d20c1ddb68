// The audio output queue: buffers of compressed packets are enqueued, decoded on the queue's own
// thread (libavcodec: MP3, AAC LC, HE-AAC v1 and v2; libswresample to the sink's format), scaled by
// the volume parameter as it stands when a buffer begins to play, metered, and written to the
// process-wide sink. When a buffer has been played the output callback gets it back, on the queue's
// thread, to be refilled. The running-state listener hears when the queue starts and stops running.
//
// Sinks (AudioQueue::setSink, chosen once at start): "pulse" the audio device through Qt Multimedia,
// "null" nothing but paced by the application clock (tests may run it faster than real time),
// "wav:FILE" a WAV file paced the same way, "auto" the device when there is one, else null.
#pragma once

#include "AudioFormat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AudioQueueBuffer {
    void* audioData = nullptr;
    uint32_t audioDataBytesCapacity = 0;
    uint32_t audioDataByteSize = 0;
    // The owner's mark for this buffer, read when it comes back played.
    intptr_t userData = 0;
};

struct AudioLevel {
    float averagePower = 0;  // linear, 0..1
    float peakPower = 0;     // linear, 0..1
};

class AudioQueue {
public:
    using OutputCallback = std::function<void(AudioQueue& queue, AudioQueueBuffer* buffer)>;
    using RunningListener = std::function<void(AudioQueue& queue, bool running)>;

    // Status codes (0 is success).
    enum Status : int {
        NoError = 0,
        InvalidBuffer = -66687,
        Disposed = -66686,
        BufferTooSmall = -66683,
        CannotStart = -66681,
        InvalidFormat = -66680
    };

    // A queue for the stream format; nullptr (and a message) when the format cannot be decoded.
    static std::unique_ptr<AudioQueue> newOutput(const StreamFormat& format, OutputCallback callback,
                                                 QString* error = nullptr);
    // Stops at once and disposes: no callback of any kind runs once this returns.
    ~AudioQueue();

    void setRunningListener(RunningListener listener);
    void removeRunningListener();

    // The queue owns its buffers; they live until the queue goes.
    AudioQueueBuffer* allocateBuffer(uint32_t capacity);
    // The buffer's bytes hold `count` packets as described.
    int enqueueBuffer(AudioQueueBuffer* buffer, const PacketDescription* descriptions, uint32_t count);
    void setMagicCookie(const QByteArray& cookie);

    int start();
    int pause();
    // Immediate: drops what is enqueued; otherwise plays it out first.
    int stop(bool immediate);
    bool isRunning() const;

    void setVolume(float volume);  // 0..1; takes effect at the next buffer boundary
    float volume() const;

    void setLevelMeteringEnabled(bool enabled);
    // One entry per output channel, of the audio played last; empty while metering is off.
    std::vector<AudioLevel> currentLevels() const;

    // The process-wide sink. False (and a message) for a description that is not one of the above.
    static bool setSink(const QString& description, QString* error = nullptr);
    static QString sink();

private:
    AudioQueue();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

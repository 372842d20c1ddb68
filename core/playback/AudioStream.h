// The stream player: runs a source on a thread of its own, parses its bytes into packets, gathers
// them into chunks, and plays the chunks through an audio output queue with four rotating buffers
// once enough are waiting. A stream title travels with the chunk being filled when it arrived and is
// announced ("StreamTitle") when that chunk has been heard.
#pragma once

#include "core/playback/AudioDataSource.h"
#include "core/playback/QueuePacket.h"
#include "platform/audio/AudioFileStream.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/RunLoop.h"

#include <QObject>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class AudioStream : public QObject, public AudioDataSourceDelegate {
    Q_OBJECT
public:
    static constexpr int kBufferCount = 4;
    static constexpr int kOverflowChunks = 150;
    static constexpr int kBaseStartChunks = 12;
    static constexpr int kMaxAudioBufferSetting = 100;
    // A parser fed this many bytes without finding a frame (ID3 tags aside) counts as a failed stream.
    static constexpr qint64 kNoAudioLimit = 64 * 1024;
    // Reconnects after a failure wait this long at first, twice as long after each further failure
    // without audio in between, and never longer than the maximum.
    static constexpr double kFirstReconnectDelay = 1.0;
    static constexpr double kMaxReconnectDelay = 30.0;

    explicit AudioStream(QObject* parent = nullptr);
    ~AudioStream() override;

    void setSource(std::shared_ptr<AudioDataSource> source);
    std::shared_ptr<AudioDataSource> source() const;

    void play();
    void stop();
    bool isPlaying() const;
    // A restart has stopped the stream and its new play is still to come on the main thread; stop()
    // cancels it.
    bool restartPending() const { return _restartPending.load(); }
    // What the next failure of the source waits before it connects again.
    double reconnectDelay() const;

    void setVolume(float volume);
    float volume() const { return _volume.load(); }
    void slideVolumeTo(float volume);
    // The first channel's average power minus its peak power, from the queue's level meter.
    float currentDB() const;
    void setDisableTitleReporting(bool disable) { _disableTitleReporting = disable; }
    bool disableTitleReporting() const { return _disableTitleReporting; }

    int startBuffers() const { return _startBuffers; }
    // Chunks waiting to be played (for tests and the stream chart).
    int queuedChunks() const;

    // AudioDataSourceDelegate, called by the source on the stream thread.
    void bufferInfo(const QVariantMap& info) override;
    void fillBuffer(const QByteArray& bytes) override;
    void title(const QString& title) override;
    void dataSourceError() override;
    int bufferedChunks() const override { return queuedChunks(); }
    int chunkLimit() const override { return (_startBuffers + kOverflowChunks) / 2; }

private:
    void propertyChanged(AudioFileStream& stream, AudioFileStream::Property property);
    void packets(const char* data, size_t byteCount, const PacketDescription* descriptions, size_t count);
    void closeChunk();
    void launch();
    void enqueueBuffer(AudioQueue& queue, AudioQueueBuffer* buffer);
    void bufferDone(AudioQueue& queue, AudioQueueBuffer* buffer);
    void runningChanged(bool running);
    void restart();
    void reconnect(int generation);
    void failNoAudio(int generation);
    void slideStep();
    void postBufferSize(size_t chunks);

    // Buffer marks: 0 none (full volume), 1..1000 a volume factor in thousandths, below 0 a title.
    intptr_t markForTitle(const QString& title);

    mutable std::recursive_mutex _lock;
    std::shared_ptr<AudioDataSource> _source;
    std::unique_ptr<AudioQueue> audioQueue;
    std::unique_ptr<AudioFileStream> audioFileStream;
    std::deque<QueuePacket> _queue;
    QByteArray _restData;
    QByteArray _restPackets;
    std::optional<QString> _title;
    std::array<AudioQueueBuffer*, kBufferCount> _buffers{};
    bool _buffersEnqueued = false;
    int _startBuffers = kBaseStartChunks;
    bool _started = false;
    std::atomic<bool> _playing{false};
    bool _underflow = false;
    int _audioType = 0;
    std::atomic<float> _volume{1.0f};
    float _innerVolume = 0;
    float _targetVolume = 0;
    Timer* _slideTimer = nullptr;
    std::atomic<bool> _disableTitleReporting{false};
    std::unique_ptr<RunLoopThread> _thread;
    int _playGeneration = 0;  // grows at every play and stop: delayed work of an older play is dropped
    double _reconnectDelay = kFirstReconnectDelay;
    bool _reconnectPending = false;
    qint64 _bytesWithoutAudio = 0;  // fed to the newest parser since its last packet, tags aside
    bool _packetsFound = false;     // set by the packets callback
    bool _noAudio = false;          // the stream failed for want of audio: its bytes are not parsed
    std::atomic<bool> _restartPending{false};

    std::map<intptr_t, QString> _markTitles;
    intptr_t _nextTitleMark = -1;
};

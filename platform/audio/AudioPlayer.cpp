/*
 * Plays one sound item by moving it across three threads. A loading thread reads or fetches the
 * bytes, parses them and groups the packets into chunks, which it puts into a feed guarded by a
 * lock; it reports format, arrival, end and failure as calls posted to the player. The player
 * builds the queue once the format is known and pumps chunks into idle buffers, while the queue's
 * own thread counts each played buffer and refills it from the same feed. The player's flags
 * belong to its own thread, so the other two reach them only through posted calls. On destruction
 * the feed closes first, then the queue goes, then the loader.
 */
#include "AudioPlayer.h"

#include "AudioFileStream.h"
#include "AudioQueue.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// Packets per queue buffer: about a tenth of a second of sound, so the position moves in small steps.
constexpr double ChunkSeconds = 0.1;
// Buffers of one queue: what the queue holds ahead of the sink.
constexpr int BufferCount = 16;
// Capacity of each queue buffer and also the upper limit of a chunk, so that any chunk fits any
// buffer. With 16 buffers a queue reserves 1 MiB.
constexpr uint32_t BufferBytes = 64 * 1024;
// Bytes of an answer without a single packet before it counts as no audio.
constexpr qint64 NoAudioLimit = 512 * 1024;
// Seconds an address may go without sending anything.
constexpr double IdleTimeout = 30;
// A file is parsed in slices of this many bytes, so that going away need not wait for a whole parse.
constexpr qsizetype ParseSlice = 64 * 1024;

// One queue buffer's worth of whole packets. The offsets in `packets` count from the start of
// `data`, and `frames` is what the chunk adds to the played position.
struct Chunk {
    QByteArray data;
    std::vector<PacketDescription> packets;
    quint64 frames = 0;
};

bool isHttp(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Only a starting guess: the parser follows the stream if its frames turn out to be of the other
// kind. Anything not recognised, a name without an extension included, counts as MP3.
uint32_t typeHint(const QString& name, const QString& mimeType = QString()) {
    if (mimeType == QLatin1String("audio/aac") || mimeType == QLatin1String("audio/aacp") ||
        name.endsWith(QLatin1String(".aac"), Qt::CaseInsensitive) ||
        name.endsWith(QLatin1String(".adts"), Qt::CaseInsensitive)) {
        return AudioCodes::FileADTS;
    }
    return AudioCodes::FileMP3;
}

}  // namespace

// What the player, its loading thread and its queue's thread share: packets waiting for a buffer,
// buffers waiting for packets, and the frames played so far.
struct AudioPlayer::Feed {
    // Guards the chunks, the idle buffers and `closed`. `playedFrames` is atomic instead, so the
    // position can be read without waiting for a refill.
    std::mutex mutex;
    std::deque<Chunk> chunks;
    std::vector<AudioQueueBuffer*> idle;
    bool closed = false;  // the player is going: nothing more is enqueued
    std::atomic<quint64> playedFrames{0};

    // Fills the buffer with the next chunk and enqueues it, or keeps it for later. Under the lock, so
    // the player's pump and the queue's callback take chunks in order.
    void refill(AudioQueue& queue, AudioQueueBuffer* buffer) {
        std::lock_guard lock(mutex);
        if (!closed) {
            fillLocked(queue, buffer);
        }
    }

    void pump(AudioQueue& queue) {
        std::lock_guard lock(mutex);
        // Each pass takes one chunk off, whether or not the queue accepts the buffer, so the loop
        // ends.
        while (!closed && !idle.empty() && !chunks.empty()) {
            AudioQueueBuffer* buffer = idle.back();
            idle.pop_back();
            fillLocked(queue, buffer);
        }
    }

    bool hasChunks() {
        std::lock_guard lock(mutex);
        return !chunks.empty();
    }

private:
    void fillLocked(AudioQueue& queue, AudioQueueBuffer* buffer) {
        // Nothing to play yet: the buffer waits here until the next pump finds a chunk for it.
        if (chunks.empty()) {
            idle.push_back(buffer);
            return;
        }
        Chunk chunk = std::move(chunks.front());
        chunks.pop_front();
        // Fits because packets() never lets a chunk grow beyond BufferBytes, the capacity every
        // buffer is allocated with.
        std::memcpy(buffer->audioData, chunk.data.constData(), size_t(chunk.data.size()));
        buffer->audioDataByteSize = uint32_t(chunk.data.size());
        // The frame count travels with the buffer and comes back in the queue's callback, which
        // adds it to `playedFrames` once the buffer has been played.
        buffer->userData = intptr_t(chunk.frames);
        if (queue.enqueueBuffer(buffer, chunk.packets.data(), uint32_t(chunk.packets.size())) !=
            AudioQueue::NoError) {
            idle.push_back(buffer);
        }
    }
};

// Reads or fetches the item and parses it, on the player's thread; tells the player on the main
// thread. Made, used and cleared on that thread only (the flag excepted).
struct AudioPlayer::Loader {
    AudioPlayer* player = nullptr;  // told through queued calls only; the player joins this thread
    std::shared_ptr<Feed> feed;
    std::atomic<bool> cancelled{false};
    std::unique_ptr<AudioFileStream> parser;
    std::unique_ptr<URLConnection> connection;
    StreamFormat streamFormat;
    bool formatKnown = false;
    Chunk building;
    quint64 frames = 0;
    qint64 bytesWithoutAudio = 0;
    // Set by the first end or failure; later ones are then ignored, and so is data that still
    // arrives.
    bool over = false;

    void tell(std::function<void(AudioPlayer&)> call) {
        AudioPlayer* target = player;
        RunLoop::performOn(target, [target, call = std::move(call)]() { call(*target); });
    }

    void open(uint32_t hint) {
        parser = std::make_unique<AudioFileStream>(
            hint,
            [this](AudioFileStream& stream, AudioFileStream::Property property) {
                // The other properties are reported before this one, so the format list and the
                // cookie can be read together here.
                if (property == AudioFileStream::Property::ReadyToProducePackets) {
                    propertiesKnown(stream);
                }
            },
            [this](const char* data, size_t bytes, const PacketDescription* descriptions, size_t count) {
                packets(data, bytes, descriptions, count);
            });
    }

    void propertiesKnown(AudioFileStream& stream) {
        if (formatKnown) {
            return;
        }
        const std::vector<FormatListItem> list = stream.formatList();
        streamFormat = list.empty() ? stream.dataFormat() : list.front().format;
        formatKnown = true;
        const QByteArray cookie = stream.magicCookie();
        const StreamFormat known = streamFormat;
        tell([known, cookie](AudioPlayer& p) { p.formatKnown(known, cookie); });
    }

    void packets(const char* data, size_t bytes, const PacketDescription* descriptions, size_t count) {
        if (!formatKnown || streamFormat.sampleRate <= 0) {
            return;
        }
        // At 44100 Hz the target is 4410 frames. MP3 packets of 1152 frames reach it with the
        // fourth (3456, then 4608), so such a chunk lasts about 0.104 s.
        const quint64 target = std::max<quint64>(1, quint64(streamFormat.sampleRate * ChunkSeconds));
        for (size_t i = 0; i < count; ++i) {
            PacketDescription d = descriptions[i];
            // A packet that lies outside the given bytes, or could not fit an empty buffer, is
            // left out and its frames are not counted.
            if (d.startOffset < 0 || size_t(d.startOffset) + d.dataByteSize > bytes ||
                d.dataByteSize > BufferBytes) {
                continue;
            }
            if (building.data.size() + qsizetype(d.dataByteSize) > qsizetype(BufferBytes)) {
                closeChunk();
            }
            const char* packet = data + d.startOffset;
            // Rebased from the parser's bytes to the chunk's: a packet at offset 5000 that joins a
            // chunk already holding 1000 bytes gets offset 1000.
            d.startOffset = building.data.size();
            building.data.append(packet, qsizetype(d.dataByteSize));
            building.packets.push_back(d);
            const quint64 packetFrames =
                d.variableFramesInPacket ? d.variableFramesInPacket : streamFormat.framesPerPacket;
            building.frames += packetFrames;
            frames += packetFrames;
            if (building.frames >= target) {
                closeChunk();
            }
        }
    }

    // Hands the chunk being built to the feed.
    bool closeChunk() {
        if (building.packets.empty()) {
            return false;
        }
        {
            std::lock_guard lock(feed->mutex);
            feed->chunks.push_back(std::move(building));
        }
        // Moving from the chunk leaves its frame count as it was, so a fresh one is needed or the
        // next chunk would close too early.
        building = Chunk();
        return true;
    }

    // Parses a piece; whether any packet was found in it.
    bool parse(const char* data, qsizetype size) {
        // The parser calls packets() from inside parseBytes(), so a changed frame count afterwards
        // means this piece yielded packets.
        const quint64 before = frames;
        const size_t tagsBefore = parser->tagBytesSkipped();
        parser->parseBytes(data, size_t(size));
        if (frames != before) {
            bytesWithoutAudio = 0;
            return true;
        }
        // Tag bytes do not count towards the limit, so a large ID3v2 tag is not taken for an item
        // without audio. A 64 KB piece with 60 KB of tag adds 4 KB.
        bytesWithoutAudio += std::max<qint64>(0, size - qint64(parser->tagBytesSkipped() - tagsBefore));
        return false;
    }

    void end(bool lengthKnown) {
        if (over) {
            return;
        }
        over = true;
        // The last chunk is usually below the target size and would otherwise never reach the
        // feed. This also has to precede the end report, which makes the player pump.
        if (closeChunk()) {
            tell([](AudioPlayer& p) { p.packetsArrived(); });
        }
        const quint64 total = frames;
        tell([total, lengthKnown](AudioPlayer& p) { p.inputEnded(total, lengthKnown); });
    }

    void failure(const QString& message) {
        if (over) {
            return;
        }
        over = true;
        if (connection) {
            connection->cancel();  // the object itself goes later, not from inside its own callback
        }
        // Hands over the unfinished chunk too, so that an item cut short can play everything
        // counted in `received`.
        closeChunk();
        const quint64 received = frames;
        tell([message, received](AudioPlayer& p) { p.inputFailed(message, received); });
    }

    void readFile(const QString& path) {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            failure(format(QStringLiteral("cannot read the file %@"), {path}));
            return;
        }
        const QByteArray bytes = file.readAll();
        open(typeHint(path));
        for (qsizetype at = 0; at < bytes.size(); at += ParseSlice) {
            // The player is being destroyed, so nothing is reported.
            if (cancelled) {
                return;
            }
            parse(bytes.constData() + at, std::min(ParseSlice, bytes.size() - at));
        }
        // Covers an empty file as well, for which the loop above never runs.
        if (!formatKnown) {
            failure(format(QStringLiteral("no audio in the file %@"), {path}));
            return;
        }
        // A file is ready once it is parsed whole; its chunks go to the player with the end.
        end(true);
    }

    void fetch(const QUrl& url) {
        HttpRequest request;
        request.url = url;
        request.timeout = IdleTimeout;
        URLConnection::Callbacks callbacks;
        callbacks.response = [this](const URLResponse& response) {
            if (response.status < 200 || response.status >= 300) {
                failure(format(QStringLiteral("the server answered %d"), {response.status}));
                return;
            }
            // A parser already at work is kept if another response comes, along with its partial
            // frame.
            if (!parser) {
                open(typeHint(response.url.path(), response.mimeType));
            }
        };
        callbacks.data = [this](const QByteArray& piece) {
            if (over || !parser) {
                return;
            }
            if (parse(piece.constData(), piece.size())) {
                bool full = false;
                {
                    std::lock_guard lock(feed->mutex);
                    // The piece may have yielded packets that do not yet fill a chunk; the player
                    // is told only when there is something to pump.
                    full = !feed->chunks.empty();
                }
                if (full) {
                    tell([](AudioPlayer& p) { p.packetsArrived(); });
                }
            } else if (bytesWithoutAudio >= NoAudioLimit) {
                // The count restarts with every piece that yields a packet, so this also catches a
                // stream that turns to something else midway.
                failure(format(QStringLiteral("no audio in %d bytes"), {bytesWithoutAudio}));
            }
        };
        callbacks.finished = [this]() {
            if (over) {
                return;
            }
            if (!formatKnown) {
                failure(QStringLiteral("no audio in the answer"));
                return;
            }
            end(true);
        };
        callbacks.failed = [this](const QString& error) { failure(error); };
        // Stored before it starts, so that a failure reported from a callback finds the connection
        // to cancel.
        connection = std::make_unique<URLConnection>(request, std::move(callbacks));
        connection->start();
    }
};

AudioPlayer::AudioPlayer(const QUrl& url, QObject* parent)
    : MediaPlayer(parent), _url(url), _feed(std::make_shared<Feed>()) {
    _fromFile = url.isLocalFile() && !url.toLocalFile().isEmpty();
    if (!_fromFile && !isHttp(url)) {
        const QString message = format(QStringLiteral("cannot play the address %@"), {url.toString()});
        // Posted rather than called, so that whoever makes the player can connect to it before the
        // failure is reported. No thread exists in this case, and stopLoading() allows for that.
        RunLoop::performOn(this, [this, message]() { fail(message); });
        return;
    }
    _loader = std::make_shared<Loader>();
    _loader->player = this;
    _loader->feed = _feed;
    _thread = std::make_unique<RunLoopThread>(QStringLiteral("AudioPlayer"));
    _thread->start();
    // The posted call holds its own reference, because stopLoading() empties `_loader` while a
    // file may still be being read.
    std::shared_ptr<Loader> loader = _loader;
    if (_fromFile) {
        const QString path = url.toLocalFile();
        _thread->perform([loader, path]() { loader->readFile(path); });
    } else {
        _thread->perform([loader, url]() { loader->fetch(url); });
    }
}

AudioPlayer::~AudioPlayer() {
    {
        // The lock must be released before the queue is destroyed: its destructor joins the
        // queue's thread, which may be waiting for this lock in refill().
        std::lock_guard lock(_feed->mutex);
        _feed->closed = true;
    }
    _queue.reset();  // stops at once; no callback of the queue's runs after this
    stopLoading();
}

void AudioPlayer::stopLoading() {
    if (!_thread) {
        return;
    }
    std::shared_ptr<Loader> loader = std::move(_loader);
    // Set before the call below is posted, because a file read in progress occupies the thread
    // until it sees the flag at its next slice.
    loader->cancelled = true;
    // The connection and parser go on the thread they were made on.
    _thread->perform(
        [loader]() {
            loader->over = true;
            loader->connection.reset();
            loader->parser.reset();
        },
        true);
    _thread->stop();
    _thread.reset();
}

void AudioPlayer::play() {
    if (_failed || _ended) {
        return;
    }
    // Before the item is ready the wish is only remembered; becomeReady() acts on it.
    _wantPlay = true;
    if (_ready) {
        startQueue();
    }
}

void AudioPlayer::pause() {
    _wantPlay = false;
    if (_queue && _ready) {
        _queue->pause();
    }
}

bool AudioPlayer::isPlaying() const {
    return _wantPlay && !_failed && !_ended;
}

double AudioPlayer::position() const {
    if (_sampleRate <= 0) {
        return 0;
    }
    // Moves by whole buffers as they are handed back: ten chunks of 4608 frames at 44100 Hz give
    // 46080 / 44100, about 1.04 s.
    return double(_feed->playedFrames.load()) / _sampleRate;
}

void AudioPlayer::formatKnown(const StreamFormat& streamFormat, const QByteArray& cookie) {
    if (_failed || _queue) {
        return;
    }
    if (streamFormat.sampleRate <= 0) {
        fail(QStringLiteral("the sound has no sample rate"));
        return;
    }
    // The callback runs on the queue's thread, so it captures the feed and not the player.
    std::shared_ptr<Feed> feed = _feed;
    QString error;
    _queue = AudioQueue::newOutput(
        streamFormat,
        [feed](AudioQueue& queue, AudioQueueBuffer* buffer) {
            // Counted before the refill, which overwrites `userData` with the next chunk's frames.
            feed->playedFrames += quint64(buffer->userData);
            feed->refill(queue, buffer);
        },
        &error);
    if (!_queue) {
        fail(format(QStringLiteral("cannot decode the sound: %@"), {error}));
        return;
    }
    _sampleRate = streamFormat.sampleRate;
    if (!cookie.isEmpty()) {
        // Given before any buffer is enqueued, so the decoder has it before the first packet.
        _queue->setMagicCookie(cookie);
    }
    _queue->setRunningListener([this](AudioQueue&, bool running) {
        if (!running) {
            // The listener is called on the queue's thread; the player's state may only be touched
            // on its own.
            RunLoop::performOn(this, [this]() { queueStopped(); });
        }
    });
    {
        // The feed's lock is taken before the queue's, here as in fillLocked(). The queue lets go
        // of its own lock before calling back, so the two cannot block each other. A buffer that
        // could not be allocated merely leaves fewer in circulation.
        std::lock_guard lock(_feed->mutex);
        for (int i = 0; i < BufferCount; ++i) {
            if (AudioQueueBuffer* buffer = _queue->allocateBuffer(BufferBytes)) {
                _feed->idle.push_back(buffer);
            }
        }
    }
}

void AudioPlayer::packetsArrived() {
    if (_failed || !_queue) {
        return;
    }
    // A queue that ran dry keeps running on silence, so enqueuing is enough to continue and no
    // restart is needed.
    _feed->pump(*_queue);
    // A file waits for inputEnded(), so that its duration is known by the time it is ready.
    if (!_fromFile && !_ready) {
        becomeReady();
    }
}

void AudioPlayer::inputEnded(quint64 frames, bool lengthKnown) {
    if (_failed) {
        return;
    }
    if (!_queue || frames == 0) {
        fail(QStringLiteral("no audio in the item"));
        return;
    }
    // Must be set before startQueue() can run below, which uses it to decide whether the queue
    // should play out and stop.
    _inputDone = true;
    _totalFrames = frames;
    if (lengthKnown) {
        // For example, 1000 MP3 packets of 1152 frames at 44100 Hz last 1152000 / 44100, about
        // 26.1 s.
        _duration = double(frames) / _sampleRate;
    }
    _feed->pump(*_queue);
    if (!_ready) {
        becomeReady();
    } else if (_wantPlay) {
        // The queue may be running already; starting it again is harmless to what is enqueued and
        // gets it to stop after the last buffer.
        startQueue();
    }
}

void AudioPlayer::inputFailed(const QString& message, quint64 received) {
    if (_failed) {
        return;
    }
    if (!_ready || !_queue) {
        fail(message);
        return;
    }
    // Cut short after it began: what has arrived plays to its end; the length stays unknown.
    qWarning().noquote() << "Audio player:" << _url.toString() << "was cut short:" << message;
    inputEnded(received, false);
}

void AudioPlayer::becomeReady() {
    _ready = true;
    if (_wantPlay) {
        startQueue();
    }
}

void AudioPlayer::startQueue() {
    if (!_queue || _failed || _ended) {
        return;
    }
    _feed->pump(*_queue);
    const int status = _queue->start();
    if (status != AudioQueue::NoError) {
        fail(format(QStringLiteral("cannot start the sound (%d)"), {status}));
        return;
    }
    // start() clears an earlier request to play out, so it is repeated after every start, a resume
    // from pause included. Played buffers are still refilled meanwhile and the queue stops only
    // when none is pending, so an item longer than 16 buffers plays through.
    if (_inputDone) {
        // Plays out what is enqueued, then stops: the end.
        _queue->stop(false);
    }
}

void AudioPlayer::queueStopped() {
    // The queue also reports a stop after a failure; only one that follows the whole input, while
    // playing is wanted, can be the end.
    if (_failed || _ended || !_inputDone || !_wantPlay) {
        return;
    }
    if (_feed->hasChunks()) {
        startQueue();  // not all was enqueued yet: go on
        return;
    }
    _ended = true;
    _wantPlay = false;
    reportEnd();
}

void AudioPlayer::fail(const QString& message) {
    if (_failed || _ended) {
        return;
    }
    // Set before the queue is stopped, so that the stop it reports is not taken for the end by
    // queueStopped().
    _failed = true;
    _error = message;
    _wantPlay = false;
    if (_queue) {
        _queue->stop(true);
    }
    reportFailure();
}

/*
 * Plays a radio stream by passing bytes through three stages: the source's thread parses them into
 * packets, packets are gathered into chunks, and the output queue's callbacks copy the chunks into
 * its buffers. One recursive lock guards the chunk queue, the parser and the reconnect state that
 * these threads share. Play and stop each advance a generation number, which lets delayed work
 * recognise that its play is over. A failed source is reconnected with growing waits while held
 * chunks play on; an overfull queue leads to a full restart. Progress goes out as notifications
 * and radio calls on the main thread.
 */
#include "AudioStream.h"

#include "core/Globals.h"
#include "core/diagnostics/StreamLogView.h"
#include "core/playback/Radio.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

void postOnMain(const QString& name, const QVariant& object) {
    RunLoop::performOnMain([name, object]() { NotificationCenter::defaultCenter().post(name, object); });
}

// Globals and the radio are looked up when the call runs on the main thread, not when it is asked
// for, so a radio that is gone by then is simply not told.
void tellRadio(std::function<void(Radio&)> call) {
    RunLoop::performOnMain([call = std::move(call)]() {
        if (Globals* g = Globals::shared(); g && g->radio()) {
            call(*g->radio());
        }
    });
}

// Starts or stops the stream chart's sampling, on the main thread (not waiting).
void tellStreamChart(bool start) {
    RunLoop::performOnMain([start]() {
        Globals* g = Globals::shared();
        auto* chart = g ? qobject_cast<StreamLogView*>(g->streamLogView()) : nullptr;
        if (!chart) {
            return;
        }
        if (start) {
            chart->start();
        } else {
            chart->stop();
        }
    });
}

QString fourCC(uint32_t code) {
    QString s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xff);
        s += QChar::fromLatin1(c >= 32 && c < 127 ? c : '?');
    }
    return s;
}

}  // namespace

AudioStream::AudioStream(QObject* parent) : QObject(parent) {
    const QVariantMap settings = Globals::shared() ? Globals::shared()->settings() : QVariantMap();
    const qlonglong setting = Records::integerValue(settings.value(QStringLiteral("Audio Buffer")));
    // The setting adds to the 12 base chunks: 5 gives 17, and 500 is clamped to 100 and gives 112.
    // The clamp keeps the start level under both chunkLimit() (131 for 112) and the overflow mark
    // of 150; otherwise a source that holds back would never deliver enough to start.
    _startBuffers = int(std::clamp<qlonglong>(setting, 0, kMaxAudioBufferSetting)) + kBaseStartChunks;
    _slideTimer = new Timer(this);
}

AudioStream::~AudioStream() {
    // The stream thread and the queue's callbacks hold a plain pointer to this object, so they
    // have to be shut down before the members go.
    stop();
}

void AudioStream::setSource(std::shared_ptr<AudioDataSource> source) {
    std::lock_guard lock(_lock);
    // Nothing is started here; the next play() or reconnect() takes whichever source is stored at
    // that time.
    _source = std::move(source);
}

std::shared_ptr<AudioDataSource> AudioStream::source() const {
    std::lock_guard lock(_lock);
    return _source;
}

bool AudioStream::isPlaying() const {
    return _playing.load();
}

double AudioStream::reconnectDelay() const {
    std::lock_guard lock(_lock);
    return _reconnectDelay;
}

int AudioStream::queuedChunks() const {
    std::lock_guard lock(_lock);
    return int(_queue.size());
}

void AudioStream::play() {
    tellRadio([](Radio& radio) { radio.setCurrentBufferSize(0); });
    // Cleared before the check below, so a direct play() also uses up a pending restart and the
    // stream is not played a second time.
    _restartPending = false;
    if (_playing) {
        return;
    }
    stop();
    std::shared_ptr<AudioDataSource> source;
    {
        std::lock_guard lock(_lock);
        _playing = true;
        _started = false;
        _buffers.fill(nullptr);
        _buffersEnqueued = false;
        _restData.clear();
        _restPackets.clear();
        _queue.clear();
        _underflow = false;
        ++_playGeneration;
        _reconnectDelay = kFirstReconnectDelay;
        _reconnectPending = false;
        _bytesWithoutAudio = 0;
        _noAudio = false;
        source = _source;
        tellStreamChart(true);
        _thread = std::make_unique<RunLoopThread>(QStringLiteral("stream"));
        _thread->start();
        // QThread accepts a priority only for a running thread, so this has to follow start().
        _thread->thread()->setPriority(QThread::LowestPriority);
    }
    // The source delivers on the event loop of the thread that starts it, hence the hop to the
    // stream thread. The captured shared pointer keeps the source alive until then, even if
    // setSource() replaces it.
    _thread->perform([this, source]() {
        if (source) {
            source->setDelegate(this);
            source->start();
        }
        // "RadioPlaying" carries 1 once the source has been asked to start, 2 when the output
        // queue runs, and 0 or false when it has stopped.
        postOnMain(QStringLiteral("RadioPlaying"), 1);
    });
}

void AudioStream::stop() {
    // Everything with a thread or callbacks is moved into these locals under the lock and taken
    // down after it is released. The members are then already empty for any callback that gets the
    // lock in between.
    std::unique_ptr<AudioQueue> queue;
    std::unique_ptr<AudioFileStream> parser;
    std::unique_ptr<RunLoopThread> thread;
    std::shared_ptr<AudioDataSource> source;
    _restartPending = false;  // a restart on its way plays nothing
    {
        std::lock_guard lock(_lock);
        // A second stop() ends here and posts nothing. The restart flag is cleared before this
        // check because, between restart() and its play, the stream already counts as not playing.
        if (!_playing) {
            return;
        }
        _playing = false;
        ++_playGeneration;  // a reconnect waiting on the stream thread is dropped with it
        _reconnectPending = false;
        source = _source;
        if (source) {
            source->setDelegate(nullptr);
        }
        queue = std::move(audioQueue);
        if (queue) {
            // Without this, the queue stopping during the teardown could reach runningChanged(),
            // which would start a volume slide and post a state of its own.
            queue->removeRunningListener();
        }
        parser = std::move(audioFileStream);
        if (parser) {
            parser->close();
        }
        thread = std::move(_thread);
        _started = false;
        _buffers.fill(nullptr);
        _buffersEnqueued = false;
        _queue.clear();
        _restData.clear();
        _restPackets.clear();
        _audioType = 0;
        _title.reset();
        _underflow = false;
        _markTitles.clear();
    }
    // Outside the lock: the source's thread and the queue's thread may be waiting for it.
    if (thread && source) {
        // Runs on the source's own thread and waits for it, so the source is fully stopped before
        // that thread is ended below.
        thread->perform([source]() { source->stop(); }, true);
    }
    queue.reset();
    if (thread) {
        thread->stop();
    }
    _slideTimer->stop();
    postOnMain(QStringLiteral("RadioBufferSize"), 0.0f);
    postOnMain(QStringLiteral("RadioPlaying"), false);
}

void AudioStream::setVolume(float volume) {
    // The value is kept even when there is no queue yet; propertyChanged() applies it when it sets
    // one up.
    _volume = std::clamp(volume, 0.0f, 1.0f);
    std::lock_guard lock(_lock);
    if (audioQueue) {
        audioQueue->setVolume(_volume);
    }
}

void AudioStream::slideVolumeTo(float volume) {
    // The slide runs on the main thread's timers whatever thread asks for it.
    RunLoop::performOnMain([this, self = QPointer<AudioStream>(this), volume]() {
        if (!self) {
            return;
        }
        _innerVolume = _volume;
        _targetVolume = std::clamp(volume, 0.0f, 1.0f);
        slideStep();
    });
}

// Moves the volume by at most 0.2 and calls itself again after 0.1 s. From 0 to 0.5 it sets 0.2,
// 0.4 and 0.5. The min and max make the last step land exactly on the target, which the comparison
// of floats below needs in order to end the slide.
void AudioStream::slideStep() {
    const float step = 0.2f;
    if (_innerVolume < _targetVolume) {
        _innerVolume = std::min(_innerVolume + step, _targetVolume);
    } else {
        _innerVolume = std::max(_innerVolume - step, _targetVolume);
    }
    setVolume(_innerVolume);
    if (_innerVolume != _targetVolume) {
        _slideTimer->start(0.1, false, [this]() { slideStep(); });
    }
}

float AudioStream::currentDB() const {
    std::lock_guard lock(_lock);
    // 0 is returned without a queue or without levels, so it does not by itself mean a measured
    // value. An average of -20 with a peak of -8 gives -12.
    if (!audioQueue) {
        return 0;
    }
    const std::vector<AudioLevel> levels = audioQueue->currentLevels();
    if (levels.empty()) {
        return 0;
    }
    return levels[0].averagePower - levels[0].peakPower;
}

// ---- the source's calls, on the stream thread ----

void AudioStream::bufferInfo(const QVariantMap& info) {
    const QString mime = Records::text(info.value(QStringLiteral("mime")));
    std::lock_guard lock(_lock);
    if (!_playing) {
        return;
    }
    // The comparison is exact. Any other type leaves _audioType as it was: 0 in a fresh play,
    // which picks the MP3 parser below, or the type of the former response after a reconnect,
    // since stop() is what resets it.
    if (mime == QLatin1String("audio/mpeg")) {
        _audioType = 1;
    } else if (mime == QLatin1String("audio/aac") || mime == QLatin1String("audio/aacp")) {
        _audioType = 2;
    }
    Globals::logShared(format(QStringLiteral("mime type:%@"), {mime}));
    _bytesWithoutAudio = 0;
    // Every response opens a parser of its own; only the newest is fed.
    audioFileStream = std::make_unique<AudioFileStream>(
        _audioType == 2 ? AudioCodes::FileADTS : AudioCodes::FileMP3,
        [this](AudioFileStream& stream, AudioFileStream::Property property) { propertyChanged(stream, property); },
        [this](const char* data, size_t bytes, const PacketDescription* descriptions, size_t count) {
            packets(data, bytes, descriptions, count);
        });
}

void AudioStream::fillBuffer(const QByteArray& bytes) {
    std::lock_guard lock(_lock);
    // After a no-audio failure the bytes still arriving are dropped until reconnect() clears the
    // flag, so one failure is reported once.
    if (!_playing || _noAudio) {
        return;
    }
    qint64 inTags = 0;
    if (audioFileStream) {
        AudioFileStream& parser = *audioFileStream;
        // The parser keeps a running total, so the difference across the call is what this
        // delivery spent in tags. If 3000 of 4096 bytes were inside a tag, 1096 count as bytes
        // without audio.
        const size_t tagsBefore = parser.tagBytesSkipped();
        // parseBytes() calls packets() before it returns, and packets() sets this flag again when
        // it is given at least one packet.
        _packetsFound = false;
        parser.parseBytes(bytes);
        if (_packetsFound) {
            _bytesWithoutAudio = 0;
            return;
        }
        // A stream may begin with a large tag (a picture, say): bytes inside tags are no sign of a fault.
        inTags = qint64(parser.tagBytesSkipped() - tagsBefore);
    }
    // Bytes without a parser (no content type was ever named) are no audio either.
    _bytesWithoutAudio += std::max<qint64>(0, bytes.size() - inTags);
    // The limit is 65536 bytes, so deliveries of 4096 bytes without a packet or a tag fail on the
    // sixteenth. The thread is needed because its context carries the report.
    if (_bytesWithoutAudio >= kNoAudioLimit && _thread) {
        _noAudio = true;
        Globals::logShared(
            format(QStringLiteral("no audio in %d bytes of the stream"), {_bytesWithoutAudio}));
        // Reported once the source's delivery has returned, so the source is not stopped under its feet.
        const int generation = _playGeneration;
        RunLoop::performOn(_thread->context(), [this, generation]() {
            {
                // The lock is held for the comparison alone. It is recursive, so keeping it across
                // dataSourceError() would mean that the source is stopped with the lock still
                // held.
                std::lock_guard lock(_lock);
                if (generation != _playGeneration) {
                    return;
                }
            }
            dataSourceError();
        });
    }
}

void AudioStream::title(const QString& title) {
    std::lock_guard lock(_lock);
    // Waits here until closeChunk() attaches it to a chunk. A second title arriving before that
    // replaces the first.
    _title = title;
}

void AudioStream::dataSourceError() {
    std::shared_ptr<AudioDataSource> source;
    QObject* context = nullptr;
    double delay = 0;
    int generation = 0;
    {
        std::lock_guard lock(_lock);
        if (!_playing || !_thread) {
            return;
        }
        context = _thread->context();
        generation = _playGeneration;
        // A call from another thread posts itself to the stream thread and returns. The generation
        // is checked again there, as a stop or a new play may have come in between.
        if (QThread::currentThread() != context->thread()) {
            // The source is stopped and started on its own thread.
            RunLoop::performOn(context, [this, generation]() {
                {
                    std::lock_guard lock(_lock);
                    if (generation != _playGeneration) {
                        return;
                    }
                }
                dataSourceError();
            });
            return;
        }
        if (_reconnectPending) {
            return;  // already waiting to connect again
        }
        _reconnectPending = true;
        source = _source;
        // The wait is read before it is doubled, so failures in a row wait 1, 2, 4, 8, 16, 30 and
        // then 30 seconds. packets() sets it back to 1 when audio arrives.
        delay = _reconnectDelay;
        _reconnectDelay = std::min(kMaxReconnectDelay, _reconnectDelay * 2);
    }
    // The queue plays on from the chunks it holds while the source waits.
    if (source) {
        source->stop();
    }
    Globals::logShared(format(QStringLiteral("reconnecting in %@ s"), {delay}));
    // The delayed call is not kept for cancelling; the generation passed along is what makes
    // reconnect() ignore it after a stop.
    DelayedCall::after(context, delay, [this, generation]() { reconnect(generation); });
}

void AudioStream::reconnect(int generation) {
    std::shared_ptr<AudioDataSource> source;
    {
        std::lock_guard lock(_lock);
        if (!_playing || generation != _playGeneration) {
            return;
        }
        // Cleared before the source starts, so that a failure of the new connection can schedule
        // the next wait. The delay itself stays as it is, because connecting alone does not prove
        // that there is audio.
        _reconnectPending = false;
        _noAudio = false;
        _bytesWithoutAudio = 0;
        source = _source;
    }
    if (source) {
        source->setDelegate(this);
        source->start();
    }
}

// ---- parsing, under the lock on the stream thread ----

void AudioStream::propertyChanged(AudioFileStream& stream, AudioFileStream::Property property) {
    if (property != AudioFileStream::Property::ReadyToProducePackets) {
        return;
    }
    // The stream's own format is used unless the parser offers a list. With a list of HE-AAC v2,
    // HE-AAC and AAC in that order, system version 3 takes the last (AAC), 4 takes HE-AAC, and 5
    // or later takes the first.
    StreamFormat chosen = stream.dataFormat();
    const std::vector<FormatListItem> list = stream.formatList();
    if (!list.empty()) {
        const double version = Globals::systemVersion();
        if (version < 4) {
            chosen = list.back().format;
        } else if (version < 5) {
            auto he = std::find_if(list.begin(), list.end(), [](const FormatListItem& item) {
                return item.format.formatID == AudioCodes::FormatHEAAC;
            });
            chosen = he != list.end() ? he->format : list.back().format;
        } else {
            chosen = list.front().format;
        }
    }
    Globals::logShared(format(QStringLiteral("playing as: %@"), {fourCC(chosen.formatID)}));
    // After a reconnect the queue of this play still exists and is kept, so the chunks it holds
    // play on while the new parser delivers more.
    if (!audioQueue) {
        QString error;
        audioQueue = AudioQueue::newOutput(
            chosen, [this](AudioQueue& queue, AudioQueueBuffer* buffer) { bufferDone(queue, buffer); }, &error);
        // Without a queue, launch() returns at once and the stream does not start; the next parser
        // that becomes ready tries again to make one.
        if (!audioQueue) {
            Globals::logShared(format(QStringLiteral("audio queue not made: %@"), {error}));
            return;
        }
        audioQueue->setRunningListener([this](AudioQueue&, bool running) { runningChanged(running); });
    }
    const QByteArray cookie = stream.magicCookie();
    if (!cookie.isEmpty()) {
        audioQueue->setMagicCookie(cookie);
    }
    audioQueue->setVolume(_volume);
    audioQueue->setLevelMeteringEnabled(true);
}

void AudioStream::closeChunk() {
    // No empty chunk enters the queue, and a waiting title stays in _title until there is audio
    // for it to travel with.
    if (_restData.isEmpty()) {
        return;
    }
    _queue.emplace_back(_restData, _restPackets, _title);
    _title.reset();
    _restData.clear();
    _restPackets.clear();
}

void AudioStream::packets(const char* data, size_t byteCount, const PacketDescription* descriptions,
                          size_t count) {
    if (count > 0) {
        // Audio again: the next failure reconnects after the shortest wait.
        _packetsFound = true;
        _reconnectDelay = kFirstReconnectDelay;
    }
    qint64 buffered = 0;
    for (size_t i = 0; i < count; ++i) {
        const PacketDescription& d = descriptions[i];
        // The negative offset is ruled out first, because the cast to size_t would turn it into a
        // huge number. A packet reaching past the data is skipped and the rest are still taken.
        if (d.startOffset < 0 || size_t(d.startOffset) + d.dataByteSize > byteCount) {
            continue;
        }
        if (d.dataByteSize > uint32_t(QueuePacket::kMaxBytes)) {
            // Cannot fit a queue buffer; dropped before it could take a chunk with it, and never
            // counted as buffered (it will never be consumed).
            Globals::logShared(format(QStringLiteral("packet of %d bytes dropped"), {qulonglong(d.dataByteSize)}));
            continue;
        }
        buffered += d.dataByteSize;
        // Packets are never split: one that would push the chunk over the limit closes it and
        // begins the next. The last, partly filled chunk therefore stays out of _queue until a
        // later packet does not fit.
        if (_restData.size() + qsizetype(d.dataByteSize) > QueuePacket::kMaxBytes) {
            closeChunk();
        }
        PacketDescription inChunk = d;
        // Offsets must count from the start of the chunk, not of the parser's data: with 800 bytes
        // already gathered, a packet that stood at 3000 is recorded at 800.
        inChunk.startOffset = _restData.size();
        _restData.append(data + d.startOffset, qsizetype(d.dataByteSize));
        _restPackets.append(reinterpret_cast<const char*>(&inChunk), sizeof inChunk);
    }
    if (buffered > 0) {
        tellRadio([buffered](Radio& radio) { radio.bufferedBytes(buffered); });
    }
    // While the queue fails to start, _started stays false and the next call of packets() tries
    // again.
    if (!_started && int(_queue.size()) >= _startBuffers) {
        launch();
    }
    if (int(_queue.size()) >= kOverflowChunks) {
        Globals::logShared(QStringLiteral("buffer overflowing!"));
        // Stopping ends and waits for the very thread this runs on, so the restart is handed to
        // the main thread. Several may be posted before the first one runs; restart() ignores a
        // call that finds the stream stopped.
        QPointer<AudioStream> self(this);
        RunLoop::performOnMain([self]() {
            if (self) self->restart();
        });
    }
}

void AudioStream::launch() {
    if (!audioQueue) {
        return;
    }
    // The buffers are filled once per play, so a retry after a failed start repeats start() alone.
    // At least 12 chunks are waiting here, so filling four buffers does not touch the last chunk.
    if (!_buffersEnqueued) {
        for (AudioQueueBuffer*& buffer : _buffers) {
            buffer = audioQueue->allocateBuffer(QueuePacket::kMaxBytes);
            if (buffer) {
                enqueueBuffer(*audioQueue, buffer);
            }
        }
        _buffersEnqueued = true;
    }
    const int status = audioQueue->start();
    if (status == AudioQueue::NoError) {
        _started = true;
    } else {
        Globals::logShared(format(QStringLiteral("Audiostream start failed, ignoring and retrying (%ld)"), {status}));
    }
}

intptr_t AudioStream::markForTitle(const QString& title) {
    // A buffer's userData holds just a number, so the title is kept in a map under -1, -2 and so
    // on. The counter is not reset by stop(), so a mark from an earlier play cannot match a later
    // title.
    const intptr_t mark = _nextTitleMark--;
    _markTitles[mark] = title;
    return mark;
}

void AudioStream::enqueueBuffer(AudioQueue& queue, AudioQueueBuffer* buffer) {
    std::lock_guard lock(_lock);
    if (_queue.empty()) {
        if (_playing) {
            Globals::logShared(QStringLiteral("buffer empty!"));
            QPointer<AudioStream> self(this);
            RunLoop::performOnMain([self]() {
                if (self) self->restart();
            });
        }
        return;
    }
    const QueuePacket chunk = _queue.front();
    intptr_t mark = 0;
    // The last chunk is copied but left in the queue, so the output always has something to play.
    // With two chunks, the first call removes one; the next call plays the remaining one as filler
    // and posts the underflow once. When another chunk arrives, the kept one is removed and the
    // end of the underflow is posted.
    if (_queue.size() == 1) {
        if (!_underflow) {
            _underflow = true;
            NotificationCenter::defaultCenter().post(QStringLiteral("AudioStreamUnderflow"));
        }
        mark = 1;  // the filler: played again at a thousandth of the volume
    } else {
        _queue.pop_front();
        if (_underflow) {
            _underflow = false;
            NotificationCenter::defaultCenter().post(QStringLiteral("AudioStreamUnderflowEnd"));
        }
        if (chunk.title()) {
            mark = markForTitle(*chunk.title());
        }
    }
    // Checked before the copy, which would otherwise write past the end of the buffer.
    if (!buffer || !buffer->audioData || buffer->audioDataBytesCapacity < uint32_t(chunk.data().size())) {
        return;
    }
    std::memcpy(buffer->audioData, chunk.data().constData(), size_t(chunk.data().size()));
    buffer->audioDataByteSize = uint32_t(chunk.data().size());
    buffer->userData = mark;
    const qint64 consumed = chunk.data().size();
    tellRadio([consumed](Radio& radio) { radio.consumedBytes(consumed); });
    const int status = queue.enqueueBuffer(buffer, chunk.packetDescriptions(), uint32_t(chunk.numDescriptions()));
    if (status != AudioQueue::NoError) {
        qWarning("AudioQueueEnqueueBuffer error %d", status);
    }
    postBufferSize(_queue.size());
}

void AudioStream::postBufferSize(size_t chunks) {
    // One chunk counts as a sixth, so 12 waiting chunks are posted as 2.0.
    postOnMain(QStringLiteral("RadioBufferSize"), float(double(chunks) * 4096.0 / 24576.0));
}

// ---- the queue's calls, on its thread ----

void AudioStream::bufferDone(AudioQueue& queue, AudioQueueBuffer* buffer) {
    // Once stopped, returned buffers are not refilled, and the queue can be taken down without new
    // data going in.
    if (!_playing) {
        return;
    }
    // Read before enqueueBuffer() reuses the buffer and overwrites its mark.
    intptr_t mark = buffer->userData;
    {
        std::lock_guard lock(_lock);
        if (mark < 0) {
            auto it = _markTitles.find(mark);
            if (it != _markTitles.end()) {
                const QString heard = it->second;
                // Removed as soon as it has been heard, so a title is announced at most once.
                // Whether reporting is disabled is looked up on the main thread just before
                // posting.
                _markTitles.erase(it);
                QPointer<AudioStream> self(this);
                RunLoop::performOnMain([self, heard]() {
                    if (self && !self->_disableTitleReporting) {
                        NotificationCenter::defaultCenter().post(QStringLiteral("StreamTitle"), heard);
                    }
                });
            }
            mark = 1000;
        }
    }
    // Mark 0 and a title (turned into 1000 above) give the full volume; the filler's mark 1 gives
    // 0.001 of it.
    const float factor = mark == 0 ? 1.0f : float(mark) / 1000.0f;
    queue.setVolume(_volume * factor);
    enqueueBuffer(queue, buffer);
}

void AudioStream::runningChanged(bool running) {
    if (running) {
        Globals::logShared(QStringLiteral("Audiostream started playing"));
        // The volume is remembered and set to 0 so that the slide begins from silence. For a
        // former volume of 1.0 it climbs in steps of 0.2.
        const float former = _volume;
        _volume = 0;
        slideVolumeTo(former);
        tellStreamChart(true);
        postOnMain(QStringLiteral("RadioPlaying"), 2);
    } else {
        Globals::logShared(QStringLiteral("Audiostream stopped playing"));
        slideVolumeTo(0);
        tellStreamChart(false);
        postOnMain(QStringLiteral("RadioPlaying"), 0);
    }
}

void AudioStream::restart() {
    if (!_playing) {
        return;  // stopped (or restarted already) since the restart was asked for
    }
    Globals::logShared(QStringLiteral("Audiostream restart"));
    stop();
    // Set after stop(), which clears this flag. The play comes in a later turn of the main thread,
    // and a stop() or play() called before then clears the flag and so cancels it.
    _restartPending = true;
    QPointer<AudioStream> self(this);
    RunLoop::performOnMain([self]() {
        if (self && self->_restartPending) self->play();
    });
}

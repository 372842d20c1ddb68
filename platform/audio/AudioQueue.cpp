#include "AudioQueue.h"

#include "AudioDecoder.h"
#include "AudioSink.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace {

// Frames handed to the sink per write. A paced sink sleeps once per write, so this sets how often the
// queue's thread wakes while playing: about 22 times a second. The last write of a buffer takes what
// is left of it, up to twice as much, so that a buffer's tail costs no wake-up of its own. Stop, pause
// and disposal cut the write in progress short (AudioSink::interrupt).
constexpr size_t BlockFrames = 2048;

struct OwnedBuffer {
    AudioQueueBuffer buffer;
    std::unique_ptr<uint8_t[]> storage;
    bool enqueued = false;
};

struct Entry {
    OwnedBuffer* owned = nullptr;
    std::vector<PacketDescription> packets;
};

// Sums for the level meters over one buffer's samples.
class LevelSums {
public:
    void clear() {
        _frames = 0;
        std::fill(std::begin(_squares), std::end(_squares), 0.0);
        std::fill(std::begin(_peaks), std::end(_peaks), 0);
    }
    void add(const int16_t* samples, size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            for (int c = 0; c < AudioSink::Channels; ++c) {
                const int s = samples[i * AudioSink::Channels + c];
                _squares[c] += double(s) * s;
                _peaks[c] = std::max(_peaks[c], std::abs(s));
            }
        }
        _frames += frames;
    }
    std::vector<AudioLevel> levels() const {
        std::vector<AudioLevel> result(AudioSink::Channels);
        for (int c = 0; c < AudioSink::Channels; ++c) {
            if (_frames > 0) {
                result[c].averagePower =
                    std::min(1.0f, float(std::sqrt(_squares[c] / double(_frames)) / 32768.0));
            }
            result[c].peakPower = std::min(1.0f, float(_peaks[c] / 32768.0));
        }
        return result;
    }

private:
    size_t _frames = 0;
    double _squares[AudioSink::Channels] = {};
    int _peaks[AudioSink::Channels] = {};
};

// What the queue and its thread share, under `mutex`. The thread holds it too, so a queue
// destroyed from its own callback leaves it alive until the thread is out of the callback.
struct QueueState {
    std::mutex mutex;
    std::condition_variable wake;
    AudioQueue* owner = nullptr;  // null once disposed
    bool disposed = false;
    AudioQueue::OutputCallback callback;  // set once, before the thread starts
    AudioQueue::RunningListener listener;
    std::vector<std::unique_ptr<OwnedBuffer>> buffers;
    std::deque<Entry> pending;
    OwnedBuffer* playing = nullptr;
    QByteArray cookie;
    uint64_t cookieVersion = 0;
    bool wanted = false;  // started and not stopped
    bool paused = false;
    bool draining = false;   // stopping once what is enqueued has played
    uint64_t stopCount = 0;  // immediate stops so far
    std::shared_ptr<AudioSink> sink;
    float volume = 1;
    bool metering = false;
    std::vector<AudioLevel> levels;
    bool running = false;  // as last told to the listener
};

// The queue's thread: takes buffers in order, decodes their packets, applies the buffer's gain,
// meters, writes to the sink in chunks and hands played buffers back.
class Player {
public:
    Player(std::shared_ptr<QueueState> state, std::unique_ptr<AudioDecoder> decoder)
        : _s(std::move(state)),
          _decoder(std::move(decoder)),
          _silence(BlockFrames * AudioSink::Channels, 0) {}

    void run();

private:
    using Lock = std::unique_lock<std::mutex>;

    void dropAll();
    void reportRunning(Lock& lock, bool running);
    void writeChunk(Lock& lock);
    void writeSilence(Lock& lock);
    bool reportStart(Lock& lock);
    void decodeNextPacket(Lock& lock);
    void finishBuffer(Lock& lock);
    void finishDraining(Lock& lock);
    void takeAppended(size_t from);
    size_t unwrittenFrames() const { return (_out.size() - _written) / AudioSink::Channels; }

    std::shared_ptr<QueueState> _s;
    std::unique_ptr<AudioDecoder> _decoder;
    uint64_t _stopCount = 0;
    uint64_t _cookieVersion = 0;
    std::optional<Entry> _current;
    size_t _nextPacket = 0;
    float _gain = 1;
    bool _metering = false;
    LevelSums _sums;
    std::vector<int16_t> _out;  // decoded, not yet written
    size_t _written = 0;        // samples of _out already written
    bool _tailTaken = false;
    bool _reported = false;
    bool _decodeErrorLogged = false;
    std::shared_ptr<AudioSink> _usedSink;
    std::vector<int16_t> _silence;
};

void Player::run() {
    Lock lock(_s->mutex);
    for (;;) {
        if (_s->disposed) {
            break;
        }
        if (_s->stopCount != _stopCount) {
            _stopCount = _s->stopCount;
            dropAll();
            reportRunning(lock, false);
            continue;
        }
        if (!_s->wanted || _s->paused || !_s->sink) {
            _s->wake.wait(lock);
            continue;
        }
        const bool decoding = _current && _nextPacket < _current->packets.size();
        if (unwrittenFrames() >= BlockFrames || (!decoding && _written < _out.size())) {
            writeChunk(lock);
        } else if (decoding) {
            decodeNextPacket(lock);
        } else if (_current) {
            finishBuffer(lock);
        } else if (!_s->pending.empty()) {
            _current = std::move(_s->pending.front());
            _s->pending.pop_front();
            _s->playing = _current->owned;
            _nextPacket = 0;
            _gain = _s->volume;
            _metering = _s->metering;
            _sums.clear();
            _tailTaken = false;
        } else if (_s->draining) {
            finishDraining(lock);
        } else {
            writeSilence(lock);
        }
    }
    std::shared_ptr<AudioSink> sink = _usedSink;
    lock.unlock();
    if (sink) {
        sink->flush();
    }
}

void Player::dropAll() {
    _current.reset();
    _s->playing = nullptr;
    _out.clear();
    _written = 0;
    _decoder->reset();
}

// Tells the listener about a change of the running state; the lock is let go of during the call.
void Player::reportRunning(Lock& lock, bool running) {
    if (_reported == running) {
        return;
    }
    _reported = running;
    _s->running = running;
    if (!running && _usedSink) {
        std::shared_ptr<AudioSink> sink = _usedSink;
        lock.unlock();
        sink->flush();
        lock.lock();
        if (_s->disposed) {
            return;
        }
    }
    AudioQueue::RunningListener listener = _s->listener;
    AudioQueue* owner = _s->owner;
    if (listener && owner) {
        lock.unlock();
        listener(*owner, running);
        lock.lock();
    }
}

// Writes a block of what is decoded; at the end of a buffer (nothing left to decode) the rest when it
// is less than two blocks.
void Player::writeChunk(Lock& lock) {
    if (!reportStart(lock)) {
        return;
    }
    const size_t unwritten = unwrittenFrames();
    const bool decoding = _current && _nextPacket < _current->packets.size();
    const size_t frames = decoding || unwritten >= 2 * BlockFrames ? BlockFrames : unwritten;
    std::shared_ptr<AudioSink> sink = _s->sink;
    _usedSink = sink;
    const int16_t* samples = _out.data() + _written;
    lock.unlock();
    sink->write(samples, frames);
    lock.lock();
    if (_s->stopCount != _stopCount || _s->disposed) {
        return;  // dropped meanwhile
    }
    _written += frames * AudioSink::Channels;
    // What is left (less than a packet's worth while decoding) moves to the front.
    _out.erase(_out.begin(), _out.begin() + std::ptrdiff_t(_written));
    _written = 0;
}

void Player::writeSilence(Lock& lock) {
    if (!reportStart(lock)) {
        return;
    }
    std::shared_ptr<AudioSink> sink = _s->sink;
    _usedSink = sink;
    lock.unlock();
    sink->write(_silence.data(), BlockFrames);
    lock.lock();
    if (_s->metering) {
        _s->levels.assign(AudioSink::Channels, AudioLevel{});
    }
}

// The queue runs from its first write on: the listener hears of it as that write begins, not a paced
// write later. False when the queue was stopped, paused or disposed meanwhile.
bool Player::reportStart(Lock& lock) {
    if (_reported) {
        return true;
    }
    const uint64_t stopCount = _stopCount;
    reportRunning(lock, true);
    return !_s->disposed && _s->stopCount == stopCount && _s->wanted && !_s->paused && _s->sink;
}

void Player::decodeNextPacket(Lock& lock) {
    const PacketDescription packet = _current->packets[_nextPacket++];
    const uint8_t* data = _current->owned->storage.get() + packet.startOffset;
    std::optional<QByteArray> cookie;
    if (_s->cookieVersion != _cookieVersion) {
        _cookieVersion = _s->cookieVersion;
        cookie = _s->cookie;
    }
    const size_t from = _out.size();
    lock.unlock();
    if (cookie) {
        _decoder->setMagicCookie(*cookie);
    }
    QString error;
    const bool decoded = _decoder->decode(data, packet.dataByteSize, _out, &error);
    if (!decoded && !_decodeErrorLogged) {
        qWarning().noquote() << "Audio queue: skipping a packet that does not decode (" + error +
                                    "); later ones are skipped without notice";
        _decodeErrorLogged = true;
    }
    takeAppended(from);
    lock.lock();
}

// Applies the buffer's gain to, and meters, the samples decoded from `from` on.
void Player::takeAppended(size_t from) {
    if (_gain != 1) {
        for (size_t i = from; i < _out.size(); ++i) {
            _out[i] = int16_t(std::lrint(_out[i] * _gain));
        }
    }
    if (_metering) {
        _sums.add(_out.data() + from, (_out.size() - from) / AudioSink::Channels);
    }
}

void Player::finishBuffer(Lock& lock) {
    OwnedBuffer* owned = _current->owned;
    _current.reset();
    _s->playing = nullptr;
    owned->enqueued = false;
    if (_metering && _s->metering) {
        _s->levels = _sums.levels();
    }
    AudioQueue* owner = _s->owner;
    if (_s->callback && owner) {
        lock.unlock();
        _s->callback(*owner, &owned->buffer);
        lock.lock();
    }
}

void Player::finishDraining(Lock& lock) {
    if (!_tailTaken) {
        // What the converter still holds belongs to the last buffer.
        _tailTaken = true;
        const size_t from = _out.size();
        _decoder->drain(_out);
        takeAppended(from);
        return;
    }
    _s->wanted = false;
    _s->draining = false;
    _tailTaken = false;
    _decoder->reset();
    reportRunning(lock, false);
}

void runQueueThread(std::shared_ptr<QueueState> state, std::unique_ptr<AudioDecoder> decoder) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "AudioQueue");
#endif
    Player(std::move(state), std::move(decoder)).run();
}

}  // namespace

struct AudioQueue::Impl {
    std::shared_ptr<QueueState> state = std::make_shared<QueueState>();
    std::thread thread;
};

AudioQueue::AudioQueue() : _impl(std::make_unique<Impl>()) {}

std::unique_ptr<AudioQueue> AudioQueue::newOutput(const StreamFormat& format, OutputCallback callback,
                                                  QString* error) {
    QString message;
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::create(format, &message);
    if (!decoder) {
        qWarning().noquote() << "Audio queue:" << message;
        if (error) {
            *error = message;
        }
        return nullptr;
    }
    std::unique_ptr<AudioQueue> queue(new AudioQueue());
    QueueState& state = *queue->_impl->state;
    state.owner = queue.get();
    state.callback = std::move(callback);
    try {
        queue->_impl->thread = std::thread(runQueueThread, queue->_impl->state, std::move(decoder));
    } catch (const std::system_error& e) {
        message =
            QStringLiteral("the queue's thread did not start: %1").arg(QString::fromLocal8Bit(e.what()));
        qWarning().noquote() << "Audio queue:" << message;
        if (error) {
            *error = message;
        }
        state.owner = nullptr;
        return nullptr;
    }
    return queue;
}

AudioQueue::~AudioQueue() {
    QueueState& state = *_impl->state;
    std::shared_ptr<AudioSink> sink;
    {
        std::lock_guard lock(state.mutex);
        state.disposed = true;
        state.owner = nullptr;
        state.pending.clear();
        if (state.wanted && !state.paused) {
            sink = state.sink;  // may be writing
        }
    }
    state.wake.notify_all();
    if (sink) {
        sink->interrupt();
    }
    if (_impl->thread.joinable()) {
        if (_impl->thread.get_id() == std::this_thread::get_id()) {
            // Destroyed from its own callback or listener: the thread ends once that returns, and
            // keeps what it shares with the queue alive till then.
            _impl->thread.detach();
        } else {
            _impl->thread.join();
        }
    }
}

void AudioQueue::setRunningListener(RunningListener listener) {
    std::lock_guard lock(_impl->state->mutex);
    _impl->state->listener = std::move(listener);
}

void AudioQueue::removeRunningListener() {
    setRunningListener(nullptr);
}

AudioQueueBuffer* AudioQueue::allocateBuffer(uint32_t capacity) {
    if (capacity == 0) {
        qWarning() << "Audio queue: a buffer needs room for at least one byte";
        return nullptr;
    }
    auto owned = std::make_unique<OwnedBuffer>();
    owned->storage.reset(new (std::nothrow) uint8_t[capacity]);
    if (!owned->storage) {
        qWarning() << "Audio queue: no memory for a buffer of" << capacity << "bytes";
        return nullptr;
    }
    owned->buffer.audioData = owned->storage.get();
    owned->buffer.audioDataBytesCapacity = capacity;
    AudioQueueBuffer* buffer = &owned->buffer;
    std::lock_guard lock(_impl->state->mutex);
    _impl->state->buffers.push_back(std::move(owned));
    return buffer;
}

int AudioQueue::enqueueBuffer(AudioQueueBuffer* buffer, const PacketDescription* descriptions,
                              uint32_t count) {
    if (!buffer || buffer->audioDataByteSize > buffer->audioDataBytesCapacity) {
        return InvalidBuffer;
    }
    Entry entry;
    if (count == 0 || !descriptions) {
        // No descriptions: the bytes are one run of whole packets, handed to the decoder as one.
        if (buffer->audioDataByteSize > 0) {
            entry.packets.push_back(PacketDescription{0, 0, buffer->audioDataByteSize});
        }
    } else {
        entry.packets.assign(descriptions, descriptions + count);
        for (const PacketDescription& d : entry.packets) {
            if (d.startOffset < 0 || uint64_t(d.startOffset) + d.dataByteSize > buffer->audioDataByteSize) {
                return InvalidBuffer;
            }
        }
    }
    // A reference of its own: a callback may destroy the queue as soon as the lock is let go of.
    const std::shared_ptr<QueueState> shared = _impl->state;
    QueueState& state = *shared;
    {
        std::lock_guard lock(state.mutex);
        if (state.disposed) {
            return Disposed;
        }
        auto found =
            std::find_if(state.buffers.begin(), state.buffers.end(),
                         [buffer](const std::unique_ptr<OwnedBuffer>& b) { return &b->buffer == buffer; });
        if (found == state.buffers.end() || (*found)->enqueued) {
            return InvalidBuffer;
        }
        (*found)->enqueued = true;
        entry.owned = found->get();
        state.pending.push_back(std::move(entry));
    }
    state.wake.notify_all();
    return NoError;
}

void AudioQueue::setMagicCookie(const QByteArray& cookie) {
    std::lock_guard lock(_impl->state->mutex);
    _impl->state->cookie = cookie;
    ++_impl->state->cookieVersion;
}

int AudioQueue::start() {
    const std::shared_ptr<QueueState> shared = _impl->state;  // see enqueueBuffer()
    QueueState& state = *shared;
    std::shared_ptr<AudioSink> sink;
    {
        std::lock_guard lock(state.mutex);
        if (state.disposed) {
            return Disposed;
        }
        sink = state.wanted ? state.sink : nullptr;
    }
    if (!sink) {
        // The sink is chosen when the queue starts; the process-wide one, made on first use.
        QString message;
        sink = AudioSink::acquire(&message);
        if (!sink) {
            // Every restart of a stream tries again; the reason is said once.
            static std::atomic<bool> said{false};
            if (!said.exchange(true)) {
                qWarning().noquote() << "Audio queue: cannot start:" << message;
            }
            return CannotStart;
        }
    }
    {
        std::lock_guard lock(state.mutex);
        if (state.disposed) {
            return Disposed;
        }
        state.sink = std::move(sink);
        state.wanted = true;
        state.paused = false;
        state.draining = false;
    }
    state.wake.notify_all();
    return NoError;
}

int AudioQueue::pause() {
    std::shared_ptr<AudioSink> sink;
    {
        std::lock_guard lock(_impl->state->mutex);
        if (_impl->state->disposed) {
            return Disposed;
        }
        if (_impl->state->wanted && !_impl->state->paused) {
            sink = _impl->state->sink;  // may be writing
        }
        _impl->state->paused = true;
    }
    if (sink) {
        sink->interrupt();
    }
    return NoError;
}

int AudioQueue::stop(bool immediate) {
    const std::shared_ptr<QueueState> shared = _impl->state;  // see enqueueBuffer()
    QueueState& state = *shared;
    std::shared_ptr<AudioSink> sink;
    {
        std::lock_guard lock(state.mutex);
        if (state.disposed) {
            return Disposed;
        }
        if (immediate) {
            if (state.wanted && !state.paused) {
                sink = state.sink;  // may be writing
            }
            for (Entry& e : state.pending) {
                e.owned->enqueued = false;
            }
            state.pending.clear();
            if (state.playing) {
                state.playing->enqueued = false;
                state.playing = nullptr;
            }
            state.wanted = false;
            state.paused = false;
            state.draining = false;
            ++state.stopCount;
        } else if (state.wanted) {
            state.draining = true;
            state.paused = false;
        }
    }
    state.wake.notify_all();
    if (sink) {
        sink->interrupt();
    }
    return NoError;
}

bool AudioQueue::isRunning() const {
    std::lock_guard lock(_impl->state->mutex);
    return _impl->state->running;
}

void AudioQueue::setVolume(float volume) {
    if (std::isnan(volume)) {
        return;
    }
    std::lock_guard lock(_impl->state->mutex);
    _impl->state->volume = std::clamp(volume, 0.0f, 1.0f);
}

float AudioQueue::volume() const {
    std::lock_guard lock(_impl->state->mutex);
    return _impl->state->volume;
}

void AudioQueue::setLevelMeteringEnabled(bool enabled) {
    std::lock_guard lock(_impl->state->mutex);
    if (enabled != _impl->state->metering) {
        _impl->state->metering = enabled;
        _impl->state->levels.assign(enabled ? AudioSink::Channels : 0, AudioLevel{});
    }
}

std::vector<AudioLevel> AudioQueue::currentLevels() const {
    std::lock_guard lock(_impl->state->mutex);
    return _impl->state->metering ? _impl->state->levels : std::vector<AudioLevel>();
}

bool AudioQueue::setSink(const QString& description, QString* error) {
    QString message;
    if (!AudioSink::select(description, &message)) {
        if (error) {
            *error = message;
        }
        return false;
    }
    return true;
}

QString AudioQueue::sink() {
    return AudioSink::selected();
}

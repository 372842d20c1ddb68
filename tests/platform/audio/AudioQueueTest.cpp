// The audio output queue with real compressed audio: a sine tone is encoded here (libmp3lame for MP3, the
// native AAC encoder for AAC LC), its packets are played through a queue to a WAV file at a fast
// application clock, and the file is read back and measured.
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSink.h"
#include "platform/audio/NullSink.h"
#include "platform/audio/WavSink.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

// The rate readWav demands of the header, and the one that turns sink frames into seconds and
// hertz whatever rate the tone was encoded at: 66150 frames in the file are 1.5 s even when the
// input was 48 kHz.
constexpr int SinkRate = 44100;

// What a queue needs to play one tone: its format, the decoder's setup bytes and the packets in
// playing order. The cookie stays empty for MP3, and openSession then sets none. A tone without
// packets means the encoding did not happen.
struct EncodedTone {
    StreamFormat format;
    QByteArray cookie;
    std::vector<QByteArray> packets;
};

// Encodes `seconds` of a sine tone with the named libavcodec encoder; nullopt when the encoder is not
// there at all.
std::optional<EncodedTone> encodeTone(const char* encoderName, int sampleRate, int channels, double frequency,
                                      double seconds, double amplitude = 0.5) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) {
        return std::nullopt;
    }
    EncodedTone tone;
    // The free function wants the address of a pointer, so the deleter passes that of its own
    // parameter. Context, frame and packet are all held this way, so the early returns below
    // release them too.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    context->sample_rate = sampleRate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // The native AAC encoder needs a generous rate to keep a pure tone free of glitches.
    context->bit_rate = (codec->id == AV_CODEC_ID_AAC ? 128000 : 64000) * channels;
    // Asks the encoder to put the stream's setup data in extradata, which becomes the cookie
    // below. It has to be set before avcodec_open2.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        // An encoder that exists but does not open is a test failure, unlike a missing one, which
        // gives nullopt. ADD_FAILURE is used because the ASSERT macros cannot return a value from
        // this function.
        ADD_FAILURE() << encoderName << " did not open at " << sampleRate << " Hz, " << channels
                      << " channels";
        return tone;
    }
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(),
                                                          [](AVPacket* p) { av_packet_free(&p); });
    // The encoder settles frame_size when it opens, so the frame can be sized only now. For 44.1
    // kHz MP3 it is 1152 samples.
    frame->nb_samples = context->frame_size;
    frame->format = context->sample_fmt;
    frame->sample_rate = sampleRate;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        ADD_FAILURE() << "no frame buffer";
        return tone;
    }
    // Takes every packet the encoder has ready; a nonzero result means it wants more input or,
    // after the flush, that it is done. The bytes are copied into the QByteArray before the packet
    // is unreferenced, since its memory goes with it.
    auto collect = [&]() {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            tone.packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
            av_packet_unref(packet.get());
        }
    };
    const int64_t total = int64_t(seconds * sampleRate);
    // Whole frames only, so the last one runs past the requested length: 1.5 s at 44.1 kHz is
    // 66150 samples, which takes 58 frames of 1152, or 66816 samples.
    for (int64_t at = 0; at < total; at += context->frame_size) {
        // The encoder may still hold a reference to the samples sent last time; this gives the
        // frame a buffer of its own before they are overwritten.
        av_frame_make_writable(frame.get());
        for (int c = 0; c < channels; ++c) {
            float* samples = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < context->frame_size; ++i) {
                // The phase comes from the sample's place in the whole tone, at + i, not in the
                // frame. Starting each frame at zero would put a jump at every frame border and
                // spoil the frequency and level measurements.
                samples[i] = float(amplitude *
                                   std::sin(2 * std::numbers::pi * frequency * double(at + i) / sampleRate));
            }
        }
        frame->pts = at;
        avcodec_send_frame(context.get(), frame.get());
        collect();
    }
    // A null frame tells the encoder that the input is over, so that it gives out the packets it
    // held back. Without this and the second collect the end of the tone would be missing.
    avcodec_send_frame(context.get(), nullptr);
    collect();

    const bool aac = codec->id == AV_CODEC_ID_AAC;
    tone.format.sampleRate = sampleRate;
    tone.format.formatID = aac ? AudioCodes::FormatAAC : AudioCodes::FormatMP3;
    tone.format.formatFlags = aac ? 2 : 0;
    tone.format.framesPerPacket = uint32_t(context->frame_size);
    tone.format.channelsPerFrame = uint32_t(channels);
    if (aac) {
        tone.cookie = QByteArray(reinterpret_cast<const char*>(context->extradata), context->extradata_size);
    }
    return tone;
}

// Hands out the packets in order, a number of them per buffer, marking each filled buffer with a
// running serial number (1, 2, ...).
class Feeder {
public:
    Feeder(std::vector<QByteArray> packets, size_t packetsPerBuffer)
        : _packets(std::move(packets)), _perBuffer(packetsPerBuffer) {}

    // Fills the buffer with the next packets and enqueues it; false when no packets are left.
    bool feed(AudioQueue& queue, AudioQueueBuffer* buffer) {
        std::vector<PacketDescription> descriptions;
        uint32_t used = 0;
        auto* bytes = static_cast<char*>(buffer->audioData);
        // A buffer is full at the packet count or at its byte capacity, whichever comes first. A
        // single packet larger than an empty buffer would look like the end of the packets, so
        // buffers have to be allocated larger than any packet.
        while (_next < _packets.size() && descriptions.size() < _perBuffer &&
               used + _packets[_next].size() <= buffer->audioDataBytesCapacity) {
            const QByteArray& packet = _packets[_next++];
            std::memcpy(bytes + used, packet.constData(), size_t(packet.size()));
            // Packets lie back to back, each described by its start and size: two of 417 bytes
            // give starts 0 and 417, and audioDataByteSize becomes 834.
            descriptions.push_back(PacketDescription{used, 0, uint32_t(packet.size())});
            used += uint32_t(packet.size());
        }
        // Nothing was copied: the buffer is not enqueued and uses up no serial number, so the
        // serials count enqueued fillings without gaps.
        if (descriptions.empty()) {
            return false;
        }
        buffer->audioDataByteSize = used;
        // Set before the buffer is enqueued, because the output callback reads it to log what was
        // played. The number belongs to the filling, not to the buffer: the same buffer comes back
        // with a higher one after a refill.
        buffer->userData = ++_serial;
        EXPECT_EQ(queue.enqueueBuffer(buffer, descriptions.data(), uint32_t(descriptions.size())),
                  AudioQueue::NoError);
        return true;
    }

    // Also the serial of the last filling, so a run that lost nothing has logged "played 1" up to
    // this number. No lock guards it; tests read it once the queue has stopped.
    intptr_t buffersFed() const { return _serial; }

private:
    std::vector<QByteArray> _packets;
    size_t _perBuffer;
    size_t _next = 0;
    intptr_t _serial = 0;
};

using Log = std::vector<std::string>;

// One queue playing a tone, and what it reported: "running", "played N", "stopped", in order.
struct Session {
    explicit Session(Feeder f) : feeder(std::move(f)) {}

    Feeder feeder;
    // Refill played buffers from the feeder; when it runs dry, stop once what is enqueued has played.
    bool refill = true;
    // Runs inside the output callback, after the buffer is logged and before any refill.
    std::function<void(AudioQueue&, AudioQueueBuffer*)> onPlayed;
    std::unique_ptr<AudioQueue> queue;
    // In order of allocation, so buffers[3] is the one first filled as number 4 when the session
    // is primed. They come from the queue and are not freed here; they are of no use once the
    // queue is reset.
    std::vector<AudioQueueBuffer*> buffers;

    // Guards the log, the played serials and the listener flag, which the queue's callbacks write
    // while the test thread polls. It is mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> log;
    std::vector<intptr_t> played;
    // Starts true and can only be cleared, by a running report that arrives on the main thread. It
    // would also stay true if no report came at all, so it means something only next to a check of
    // the log.
    bool listenerOffMainThread = true;

    // Hands out a copy made under the lock, so a test can search or compare it while callbacks go
    // on appending.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex);
        return log;
    }
    size_t playedCount() const {
        std::lock_guard lock(mutex);
        return played.size();
    }
    // Looks through the whole log, so it stays true once a queue has stopped, even after a
    // restart. A test that starts the queue again has to wait on playedCount instead.
    bool stopped() const {
        const std::vector<std::string> seen = events();
        return std::find(seen.begin(), seen.end(), "stopped") != seen.end();
    }
};

// A queue for the tone with `bufferCount` buffers, each filled with up to `packetsPerBuffer` packets
// and enqueued before the queue starts (fewer buffers when the packets run out).
std::unique_ptr<Session> openSession(const EncodedTone& tone, size_t packetsPerBuffer, int bufferCount,
                                     bool prime = true) {
    // The callbacks keep the raw pointer s. The session lives on the heap, so s stays good when
    // the unique_ptr is returned to the test, but the session must outlast the callbacks.
    auto session = std::make_unique<Session>(Feeder(tone.packets, packetsPerBuffer));
    Session* s = session.get();
    QString error;
    session->queue = AudioQueue::newOutput(
        tone.format,
        [s](AudioQueue& queue, AudioQueueBuffer* buffer) {
            {
                // The inner block ends the lock before onPlayed runs. That hook may sleep or
                // destroy the queue, and the test thread must be able to read the log meanwhile;
                // std::mutex is not recursive either, so a hook that read the log would hang under
                // it.
                std::lock_guard lock(s->mutex);
                s->played.push_back(buffer->userData);
                s->log.push_back("played " + std::to_string(buffer->userData));
            }
            // Read first: onPlayed may destroy the queue, and the test then lets go of the session.
            const bool refill = s->refill;
            if (s->onPlayed) {
                s->onPlayed(queue, buffer);
            }
            // With the copied flag false, neither s nor the queue is touched after onPlayed, which
            // lets a hook destroy the queue. Once the feeder is dry, each buffer still out comes
            // back and asks for the stop again: with three buffers that is three calls of
            // stop(false), and the log must still show a single "stopped".
            if (refill && !s->feeder.feed(queue, buffer)) {
                queue.stop(false);
            }
        },
        &error);
    EXPECT_TRUE(session->queue) << error.toStdString();
    if (!session->queue) {
        return session;
    }
    // Set before any test can call start, so the first "running" is not missed. The thread check
    // records whether the report came from somewhere other than the application's main thread.
    session->queue->setRunningListener([s](AudioQueue&, bool running) {
        std::lock_guard lock(s->mutex);
        s->log.push_back(running ? "running" : "stopped");
        if (QThread::currentThread() == qApp->thread()) {
            s->listenerOffMainThread = false;
        }
    });
    // Given before any packet is enqueued, as the AAC packets do not carry the setup data the
    // decoder needs.
    if (!tone.cookie.isEmpty()) {
        session->queue->setMagicCookie(tone.cookie);
    }
    for (int i = 0; i < bufferCount; ++i) {
        // Far more room than the packets take: an MP3 frame at 128 kbit/s and 44.1 kHz is about
        // 418 bytes, so ten need some 4 KB. The packet count therefore ends each fill, and the
        // tests that compute a buffer's length rely on that.
        AudioQueueBuffer* buffer = session->queue->allocateBuffer(32 * 1024);
        session->buffers.push_back(buffer);
        if (prime) {
            // A false result is ignored: when the packets run out, the remaining buffers are
            // simply allocated and left empty.
            session->feeder.feed(*session->queue, buffer);
        }
    }
    return session;
}

// A WAV file as read back. The default state, not canonical and without samples, is also what a
// missing or too short file gives.
struct Wav {
    bool canonical = false;  // RIFF/WAVE, PCM, 16-bit stereo at 44.1 kHz, data right after a 44-byte header
    quint32 riffSize = 0;
    quint32 dataSize = 0;
    qint64 fileSize = 0;
    std::vector<int16_t> samples;  // interleaved, as far as the header counts them

    size_t frames() const { return samples.size() / 2; }
};

// Reads the whole file at once, and also serves while the sink is still writing to it. The samples
// are taken from byte 44 on whether or not the header passes, so callers check canonical first.
Wav readWav(const QString& path) {
    Wav wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return wav;
    }
    const QByteArray bytes = file.readAll();
    wav.fileSize = bytes.size();
    if (bytes.size() < 44) {
        return wav;
    }
    const char* h = bytes.constData();
    auto u16 = [h](int at) { return qFromLittleEndian<quint16>(h + at); };
    auto u32 = [h](int at) { return qFromLittleEndian<quint32>(h + at); };
    wav.riffSize = u32(4);
    wav.dataSize = u32(40);
    // The format fields in order: 16 bytes of format data, PCM (1), two channels, the rate, 176400
    // bytes per second, 4 bytes per frame, 16 bits per sample. The RIFF size leaves out its own
    // first 8 bytes, hence 36 + dataSize for a 44-byte header.
    wav.canonical = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 &&
                    u32(16) == 16 && u16(20) == 1 && u16(22) == 2 && u32(24) == SinkRate &&
                    u32(28) == SinkRate * 4 && u16(32) == 4 && u16(34) == 16 &&
                    std::memcmp(h + 36, "data", 4) == 0 && wav.riffSize == 36 + wav.dataSize;
    // The smaller of what the header counts and what the file holds. Bytes the header does not
    // count yet are left out, and a count that is too high cannot lead past the end of the bytes
    // read.
    const qint64 available = std::min<qint64>(wav.dataSize, bytes.size() - 44);
    wav.samples.resize(size_t(available / 2));
    for (size_t i = 0; i < wav.samples.size(); ++i) {
        wav.samples[i] = qFromLittleEndian<qint16>(h + 44 + 2 * i);
    }
    return wav;
}

// The frequency of the tone in a stretch of one channel, from its rising crossings (with hysteresis, so
// coding noise near zero does not count); 0 when there is no tone.
double toneFrequency(const Wav& wav, int channel, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, wav.frames());
    int peak = 0;
    for (size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::abs(int(wav.samples[2 * i + channel])));
    }
    // Three tenths of the peak: a tone at half scale peaks near 16384 and gives about 4915. A peak
    // of 3 or less rounds down to 0 and counts as silence, as does an empty stretch.
    const int threshold = peak * 3 / 10;
    if (threshold == 0) {
        return 0;
    }
    bool high = false;
    int64_t first = -1;
    int64_t last = -1;
    int64_t rises = 0;
    for (size_t i = from; i < to; ++i) {
        const int v = wav.samples[2 * i + channel];
        // A rise counts only after the signal has been below -threshold since the last one, so
        // wobbles around zero or near the threshold add none. Silence before or after the tone
        // does not matter, since only the span from first to last rise is used.
        if (!high && v > threshold) {
            high = true;
            if (first < 0) {
                first = int64_t(i);
            }
            last = int64_t(i);
            ++rises;
        } else if (high && v < -threshold) {
            high = false;
        }
    }
    // Between n rises lie n - 1 periods: 441 rises with 44100 samples from the first to the last
    // give 440 Hz. A single rise spans no time, so it gives 0.
    return rises > 1 ? double(rises - 1) * SinkRate / double(last - first) : 0;
}

// The level of one channel as a fraction of full scale: a sine of amplitude 0.5 gives 0.5 /
// sqrt(2), about 0.354. The end is clamped to the file, and an empty range gives 0 instead of a
// division by zero.
double rms(const Wav& wav, int channel, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, wav.frames());
    for (size_t i = from; i < to; ++i) {
        sum += double(wav.samples[2 * i + channel]) * wav.samples[2 * i + channel];
    }
    return to > from ? std::sqrt(sum / double(to - from)) / 32768.0 : 0;
}

// Gives each test its own folder and WAV file. The sink and the clock rate belong to the whole
// process, so TearDown puts both back whatever the test has set.
class AudioQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        wavPath = _dir.filePath("out.wav");
        ASSERT_TRUE(AudioQueue::setSink("wav:" + wavPath));
        // Twenty application seconds per real second: a 1.5-second tone plays in about 75 ms.
        Clock::setRate(20);
    }
    void TearDown() override {
        AudioQueue::setSink("null");  // lets go of the file
        Clock::reset();
    }

    // A tone from the encoder, or the test is skipped when the machine's libavcodec lacks it.
    static EncodedTone tone(const char* encoder, int sampleRate, int channels, double frequency,
                            double seconds) {
        // A missing encoder only yields a tone without packets here. The skip itself comes from
        // SKIP_WITHOUT_ENCODER, which a test has to run first.
        std::optional<EncodedTone> encoded = encodeTone(encoder, sampleRate, channels, frequency, seconds);
        return encoded ? *encoded : EncodedTone{};
    }

    QString wavPath;

private:
    // Goes with the fixture, after TearDown has made the sink let go of the file inside it.
    QTemporaryDir _dir;
};

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would go on.
#define SKIP_WITHOUT_ENCODER(name)                                       \
    if (!avcodec_find_encoder_by_name(name)) {                           \
        GTEST_SKIP() << "libavcodec has no " << name << " encoder here"; \
    }

struct ToneCase {
    const char* encoder;
    int sampleRate;
    int channels;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case in words instead of
// as raw bytes.
void PrintTo(const ToneCase& c, std::ostream* out) {
    *out << c.encoder << " " << c.sampleRate << " Hz " << c.channels << " ch";
}

class AudioQueuePlays : public AudioQueueTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(AudioQueuePlays, TheToneItIsGivenAtTheSinkRateAndHandsBuffersBackInOrder) {
    const ToneCase c = GetParam();
    SKIP_WITHOUT_ENCODER(c.encoder);
    const EncodedTone input = tone(c.encoder, c.sampleRate, c.channels, 440, 1.5);
    ASSERT_FALSE(input.packets.empty());

    // The tones here come to at least 58 packets, so eight per buffer makes eight fillings or
    // more. The three buffers have to go round through the callback several times, and the order
    // check covers refills too.
    auto session = openSession(input, 8, 3);
    ASSERT_TRUE(session->queue);
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->stopped(); }));
    EXPECT_FALSE(session->queue->isRunning());
    // Destroyed first, so no callback can touch the log or the feeder while they are compared, and
    // the file is read after playing is over.
    session->queue.reset();

    std::vector<std::string> expected{"running"};
    for (intptr_t serial = 1; serial <= session->feeder.buffersFed(); ++serial) {
        expected.push_back("played " + std::to_string(serial));
    }
    expected.push_back("stopped");
    EXPECT_EQ(session->events(), expected);
    EXPECT_TRUE(session->listenerOffMainThread);

    const Wav wav = readWav(wavPath);
    ASSERT_TRUE(wav.canonical);
    EXPECT_EQ(qint64(wav.dataSize), wav.fileSize - 44);
    // All of the tone, at the sink's rate (the codecs add some priming and padding).
    EXPECT_NEAR(double(wav.frames()) / SinkRate, 1.5, 0.15);
    EXPECT_NEAR(toneFrequency(wav, 0), 440, 4);
    EXPECT_NEAR(toneFrequency(wav, 1), 440, 4);
    // Full level in both channels: mono is copied to each, not mixed down.
    const size_t middle = wav.frames() / 2;
    // Measured over the half second around the middle, away from the codec's priming and padding
    // at the ends.
    EXPECT_NEAR(rms(wav, 0, middle - SinkRate / 4, middle + SinkRate / 4), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(rms(wav, 1, middle - SinkRate / 4, middle + SinkRate / 4), 0.5 / std::sqrt(2.0), 0.03);
    if (c.channels == 1) {
        size_t differing = 0;
        // Counts the differing frames, so that a fault gives one failure with a number and not
        // tens of thousands. The two channels must match exactly, as both come from the same mono
        // sample.
        for (size_t i = 0; i < wav.frames(); ++i) {
            differing += wav.samples[2 * i] != wav.samples[2 * i + 1];
        }
        EXPECT_EQ(differing, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AudioQueuePlays,
                         ::testing::Values(ToneCase{"libmp3lame", 44100, 2}, ToneCase{"libmp3lame", 48000, 1},
                                           ToneCase{"libmp3lame", 22050, 2}, ToneCase{"aac", 44100, 2},
                                           ToneCase{"aac", 48000, 1}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // encoder name becomes MP3 or AAC by its first letter:
                             // "MP3_44100Hz_stereo".
                             return std::string(info.param.encoder[0] == 'l' ? "MP3" : "AAC") + "_" +
                                    std::to_string(info.param.sampleRate) + "Hz_" +
                                    (info.param.channels == 1 ? "mono" : "stereo");
                         });

// How often the process-wide sink's pacer has woken so far; nullopt for a sink without one.
std::optional<uint64_t> sinkWakeUps() {
    // Holding the shared pointer keeps the sink alive while its pacer is read. A sink of any other
    // type ends at the nullopt below.
    const std::shared_ptr<AudioSink> sink = AudioSink::acquire();
    if (const auto* null = dynamic_cast<const NullSink*>(sink.get())) {
        return null->pacer().wakeUps();
    }
    if (const auto* wav = dynamic_cast<const WavSink*>(sink.get())) {
        return wav->pacer().wakeUps();
    }
    return std::nullopt;
}

TEST_F(AudioQueueTest, PacedSinksWakeAtMost25TimesPerSecondOfPlayedAudio) {
    struct Case {
        const char* encoder;
        bool wav;
    };
    for (const Case& c : {Case{"libmp3lame", false}, Case{"aac", true}, Case{"libmp3lame", true}}) {
        // Goes on to the next case instead of skipping the test, since the other encoder may still
        // be there.
        if (!avcodec_find_encoder_by_name(c.encoder)) {
            continue;
        }
        SCOPED_TRACE(std::string(c.encoder) + (c.wav ? " to the WAV sink" : " to the null sink"));
        ASSERT_TRUE(AudioQueue::setSink(c.wav ? "wav:" + wavPath : QStringLiteral("null")));
        Clock::setRate(4);  // slow enough that the queue keeps up on a loaded machine
        auto session = openSession(tone(c.encoder, 44100, 2, 440, 3), 8, 3);
        ASSERT_TRUE(session->queue);
        struct Sample {
            double seconds;
            uint64_t wakeUps;
        };
        std::vector<Sample> samples;  // touched by the callback only, until the queue stops
        // Runs on each buffer handed back and pairs the application time with the wake-up count at
        // that moment. The value_or(0) would hide a sink without a pacer, which is why has_value
        // is asserted after the run.
        session->onPlayed = [&samples](AudioQueue&, AudioQueueBuffer*) {
            samples.push_back({Clock::seconds(), sinkWakeUps().value_or(0)});
        };
        ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
        ASSERT_TRUE(testsupport::waitUntil([&]() { return session->stopped(); }, 30000));
        session->queue.reset();
        ASSERT_TRUE(sinkWakeUps().has_value());

        // From the first buffer played to the last: well over a second of application time.
        ASSERT_GE(samples.size(), 3u);
        // Only differences count, so wake-ups before the first buffer came back are left out.
        // Eight MP3 frames last 0.21 s, so a 3-second tone spans about 2.9 s between its first and
        // last buffer, which allows 72 wake-ups.
        const double seconds = samples.back().seconds - samples.front().seconds;
        ASSERT_GE(seconds, 1.5);
        const uint64_t wakeUps = samples.back().wakeUps - samples.front().wakeUps;
        EXPECT_LE(double(wakeUps) / seconds, 25) << wakeUps << " in " << seconds << " s";
    }
}

TEST_F(AudioQueueTest, VolumeSetBetweenBuffersChangesTheBuffersThatFollowOnly) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    const EncodedTone input = tone("libmp3lame", 44100, 2, 440, 2);
    auto session = openSession(input, 10, 4);
    ASSERT_TRUE(session->queue);
    // Without refills each buffer plays once, and the file holds the four one after another, so a
    // sample's place tells which buffer it came from.
    session->refill = false;
    session->onPlayed = [](AudioQueue& queue, AudioQueueBuffer* buffer) {
        // By now buffers 3 and 4 have long been enqueued. They must still come out quieter: the
        // volume counts when a buffer is played, not when it is enqueued.
        if (buffer->userData == 2) {
            queue.setVolume(0.25f);
        }
    };
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    // Waits for the count, as nothing stops this queue: with refill off the callback never asks
    // for it.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->playedCount() == 4; }));
    EXPECT_FLOAT_EQ(session->queue->volume(), 0.25f);
    session->queue.reset();

    // Each buffer holds ten MP3 frames of 1152 samples; measure the middle half of each.
    const Wav wav = readWav(wavPath);
    ASSERT_TRUE(wav.canonical);
    const size_t perBuffer = 10 * 1152;
    ASSERT_GE(wav.frames(), 4 * perBuffer);
    auto level = [&](int index) {
        // The index starts at 0, so level(1) is buffer 2 and covers frames 14400 to 20160. Staying
        // off the edges keeps the codec's delay, which shifts the sound a little against the
        // buffer borders, out of the result.
        return rms(wav, 0, index * perBuffer + perBuffer / 4, index * perBuffer + perBuffer * 3 / 4);
    };
    const double full = 0.5 / std::sqrt(2.0);
    EXPECT_NEAR(level(1), full, 0.03);
    EXPECT_NEAR(level(2), full * 0.25, 0.01);
    EXPECT_NEAR(level(3), full * 0.25, 0.01);
}

TEST_F(AudioQueueTest, LevelMetersReportThePlayedBuffersChannels) {
    SKIP_WITHOUT_ENCODER("aac");
    const EncodedTone input = tone("aac", 44100, 2, 440, 1);
    auto session = openSession(input, 8, 3);
    ASSERT_TRUE(session->queue);
    EXPECT_TRUE(session->queue->currentLevels().empty());
    // Levels are there only while metering is on: the list is empty before this call and again
    // after it is switched off at the end.
    session->queue->setLevelMeteringEnabled(true);
    std::vector<std::vector<AudioLevel>> seen;  // touched by the callback only, until the queue stops
    session->onPlayed = [&seen](AudioQueue& queue, AudioQueueBuffer*) {
        // Read inside the callback, where the levels belong to the buffer just handed back.
        seen.push_back(queue.currentLevels());
    };
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->stopped(); }));

    ASSERT_GE(seen.size(), 3u);
    // The first buffer holds the encoder's priming; the middle ones are all tone.
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        ASSERT_EQ(seen[i].size(), 2u);
        for (const AudioLevel& channel : seen[i]) {
            // Both powers are linear fractions of full scale, not decibels: 0.5 for the peak and
            // about 0.354 for the average of this sine.
            EXPECT_NEAR(channel.peakPower, 0.5, 0.08);
            EXPECT_NEAR(channel.averagePower, 0.5 / std::sqrt(2.0), 0.05);
        }
    }
    session->queue->setLevelMeteringEnabled(false);
    EXPECT_TRUE(session->queue->currentLevels().empty());
}

TEST_F(AudioQueueTest, ImmediateStopDropsWhatIsEnqueuedWithoutCallingBack) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    const EncodedTone input = tone("libmp3lame", 44100, 2, 440, 1);
    auto session = openSession(input, 2, 6);
    ASSERT_TRUE(session->queue);
    session->refill = false;
    session->onPlayed = [](AudioQueue& queue, AudioQueueBuffer* buffer) {
        // Stops from within the callback while buffers 2 to 6 are still enqueued. None of them may
        // be logged as played, and "stopped" must still be reported.
        if (buffer->userData == 1) {
            queue.stop(true);
        }
    };
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->stopped(); }));
    EXPECT_EQ(session->events(), Log({"running", "played 1", "stopped"}));
    EXPECT_FALSE(session->queue->isRunning());

    // The dropped buffers are the owner's again: they can be filled and played once more.
    session->onPlayed = nullptr;
    // The first six fillings used the serials 1 to 6, so these two become 7 and 8 although the
    // buffers are old ones.
    session->feeder.feed(*session->queue, session->buffers[3]);
    session->feeder.feed(*session->queue, session->buffers[4]);
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    // One buffer from the first run and two from this one. Waiting for stopped() would return at
    // once, as the first stop is still in the log.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->playedCount() == 3; }));
    session->queue.reset();
    // The list ends without a second "stopped": destroying a running queue reports nothing.
    EXPECT_EQ(session->events(), Log({"running", "played 1", "stopped", "running", "played 7", "played 8"}));
}

TEST_F(AudioQueueTest, StopAfterPlayingOutHandsEverythingBackThenStops) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    const EncodedTone input = tone("libmp3lame", 44100, 2, 440, 1);
    auto session = openSession(input, 4, 3);
    ASSERT_TRUE(session->queue);
    // Keeps the callback from asking for a stop itself, so the one call below is what ends the
    // queue. It comes right after the start, and all three buffers must still be handed back
    // first.
    session->refill = false;
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_EQ(session->queue->stop(false), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->stopped(); }));
    EXPECT_EQ(session->events(), Log({"running", "played 1", "played 2", "played 3", "stopped"}));
}

TEST_F(AudioQueueTest, StartedEmptyItRunsOnSilenceAndPlaysWhatArrives) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    const EncodedTone input = tone("libmp3lame", 44100, 2, 440, 1);
    // The buffers are allocated but not filled, so the queue starts with nothing enqueued.
    auto session = openSession(input, 8, 3, false);
    ASSERT_TRUE(session->queue);
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    // The running flag is up before the listener, on the queue's thread, has been told.
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() { return session->queue->isRunning() && !session->events().empty(); }));
    EXPECT_EQ(session->events(), Log({"running"}));

    for (AudioQueueBuffer* buffer : session->buffers) {
        session->feeder.feed(*session->queue, buffer);
    }
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->stopped(); }));
    session->queue.reset();
    EXPECT_EQ(session->events().front(), "running");
    EXPECT_EQ(session->events().back(), "stopped");
    EXPECT_EQ(session->playedCount(), size_t(session->feeder.buffersFed()));

    const Wav wav = readWav(wavPath);
    ASSERT_TRUE(wav.canonical);
    // The silence at the start of the file does no harm, as the measurement begins at the first
    // rise of the tone.
    EXPECT_NEAR(toneFrequency(wav, 0), 440, 4);
}

TEST_F(AudioQueueTest, PauseHoldsTheEnqueuedBuffersUntilStartedAgain) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    const EncodedTone input = tone("libmp3lame", 44100, 2, 440, 1);
    auto session = openSession(input, 2, 4);
    ASSERT_TRUE(session->queue);
    session->refill = false;
    session->onPlayed = [](AudioQueue& queue, AudioQueueBuffer* buffer) {
        if (buffer->userData == 1) {
            queue.pause();
        }
    };
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->playedCount() == 1; }));
    // Far longer than the other three buffers would take to play.
    testsupport::waitUntil([]() { return false; }, 100);
    // The 100 ms are two application seconds at rate 20, while three buffers of two frames last
    // only 0.16 s.
    EXPECT_EQ(session->playedCount(), 1u);
    // A paused queue still counts as running. Starting it again is therefore no new start to the
    // listener, and the log below holds "running" only once.
    EXPECT_TRUE(session->queue->isRunning());

    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->playedCount() == 4; }));
    session->queue.reset();
    EXPECT_EQ(session->events(), Log({"running", "played 1", "played 2", "played 3", "played 4"}));
}

TEST_F(AudioQueueTest, DestroyedFromItsOwnCallbackItEndsWithoutMoreCalls) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    const EncodedTone input = tone("libmp3lame", 44100, 2, 440, 1);
    auto session = openSession(input, 2, 4);
    ASSERT_TRUE(session->queue);
    // Needed here: with refills on, the session's callback would use the queue after the hook has
    // destroyed it.
    session->refill = false;
    std::atomic<bool> destroyed = false;
    Session* s = session.get();
    session->onPlayed = [s, &destroyed](AudioQueue&, AudioQueueBuffer* buffer) {
        if (buffer->userData == 1) {
            // Runs the destructor on the very thread that is calling back, so it must not wait for
            // this callback to end. The flag is set afterwards, so the test goes on only once the
            // destructor has returned.
            s->queue.reset();
            destroyed = true;
        }
    };
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return destroyed.load(); }));
    testsupport::waitUntil([]() { return false; }, 50);
    // Neither "played 2" nor "stopped" may follow, though the 50 ms were a whole application
    // second in which the other buffers could have played.
    EXPECT_EQ(session->events(), Log({"running", "played 1"}));
}

TEST_F(AudioQueueTest, DestructorWaitsForACallbackThatIsRunning) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    const EncodedTone input = tone("libmp3lame", 44100, 2, 440, 1);
    auto session = openSession(input, 2, 4);
    ASSERT_TRUE(session->queue);
    session->refill = false;
    std::atomic<bool> entered = false;
    std::atomic<bool> left = false;
    session->onPlayed = [&](AudioQueue&, AudioQueueBuffer*) {
        entered = true;
        // Keeps the callback busy long enough for the test thread to see `entered` and destroy the
        // queue meanwhile. If the destructor returned early, `left` would still be false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = true;
    };
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return entered.load(); }));
    session->queue.reset();
    EXPECT_TRUE(left);
    EXPECT_EQ(session->events(), Log({"running", "played 1"}));
}

TEST_F(AudioQueueTest, PacketsThatDoNotDecodeAreSkippedAndReportedOnce) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    EncodedTone input = tone("libmp3lame", 44100, 2, 440, 1.5);
    ASSERT_GT(input.packets.size(), 40u);
    // Inserted from the back, then at 10, which moves this one to 31. At eight packets per buffer
    // the bad ones fall into the second and fourth filling, so the single warning expected below
    // has to hold across buffers.
    input.packets.insert(input.packets.begin() + 30, QByteArray("this is no MPEG audio frame at all"));
    input.packets.insert(input.packets.begin() + 10, QByteArray(417, '\0'));

    // Both are static because a message handler is a plain function pointer: the lambda can
    // capture nothing. The counter is atomic, as warnings may come from the queue's thread, and is
    // reset so that a repeated run starts at zero.
    static std::atomic<int> skipWarnings;
    skipWarnings = 0;
    static QtMessageHandler previous = nullptr;
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && text.contains("skipping")) {
                ++skipWarnings;
            }
            if (previous) {
                previous(type, context, text);
            }
        });
    auto session = openSession(input, 8, 3);
    ASSERT_TRUE(session->queue);
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    // Kept in a variable and asserted only after the old handler is back. An ASSERT here would
    // return from the test with the counting handler still installed.
    const bool stopped = testsupport::waitUntil([&]() { return session->stopped(); });
    session->queue.reset();
    qInstallMessageHandler(previous);
    ASSERT_TRUE(stopped);

    EXPECT_EQ(session->playedCount(), size_t(session->feeder.buffersFed()));
    EXPECT_EQ(skipWarnings.load(), 1);
    const Wav wav = readWav(wavPath);
    ASSERT_TRUE(wav.canonical);
    EXPECT_NEAR(double(wav.frames()) / SinkRate, 1.5, 0.15);
    EXPECT_NEAR(toneFrequency(wav, 0), 440, 4);
}

TEST_F(AudioQueueTest, QueuesOneAfterAnotherAppendToOneFileThatStaysReadable) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    // While the first queue plays, its file already has a header that counts the audio so far.
    auto first = openSession(tone("libmp3lame", 44100, 2, 440, 2.5), 8, 3);
    ASSERT_TRUE(first);
    Wav midway;
    first->onPlayed = [&](AudioQueue&, AudioQueueBuffer* buffer) {
        if (buffer->userData == 8) {  // 8 buffers of 8 frames: about 1.7 s
            // Reads the file from inside the callback, with the queue still playing. The result is
            // looked at only after the queue is gone, so it needs no lock.
            midway = readWav(wavPath);
        }
    };
    ASSERT_EQ(first->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return first->stopped(); }));
    first->queue.reset();
    EXPECT_TRUE(midway.canonical);
    // At least one second of audio, 176400 bytes. The 64 frames played by then make 1.67 s, which
    // leaves room for a header that is somewhat behind.
    EXPECT_GE(midway.dataSize, quint32(SinkRate * 4));
    // In mid-play the header may count less than the file holds but never more, so a reader finds
    // all the samples it is promised.
    EXPECT_LE(qint64(midway.dataSize), midway.fileSize - 44);
    // Marks where the second tone begins: the measurements below split the file here.
    const size_t firstFrames = readWav(wavPath).frames();

    // Differs in rate, channels and pitch, so the file can stay canonical only if each queue
    // converts to the sink's format, and 880 Hz after the border shows that the second tone was
    // appended.
    auto second = openSession(tone("libmp3lame", 48000, 1, 880, 1), 8, 3);
    ASSERT_EQ(second->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return second->stopped(); }));
    second->queue.reset();

    const Wav wav = readWav(wavPath);
    ASSERT_TRUE(wav.canonical);
    EXPECT_EQ(qint64(wav.dataSize), wav.fileSize - 44);
    EXPECT_NEAR(double(firstFrames) / SinkRate, 2.5, 0.15);
    EXPECT_NEAR(double(wav.frames() - firstFrames) / SinkRate, 1, 0.15);
    EXPECT_NEAR(toneFrequency(wav, 0, 0, firstFrames), 440, 4);
    EXPECT_NEAR(toneFrequency(wav, 0, firstFrames), 880, 6);
}

TEST_F(AudioQueueTest, AnswersOnlyForFormatsItDecodes) {
    struct Case {
        uint32_t formatID;
        bool decodes;
    };
    for (const Case& c :
         {Case{AudioCodes::FormatMP3, true}, Case{AudioCodes::FormatAAC, true},
          Case{AudioCodes::FormatHEAAC, true}, Case{AudioCodes::FormatHEAACv2, true},
          Case{fourCharCode("lpcm"), false}, Case{fourCharCode("alac"), false}, Case{0, false}}) {
        StreamFormat format;
        format.formatID = c.formatID;
        format.sampleRate = 44100;
        format.channelsPerFrame = 2;
        QString error;
        // No callback is needed, as the queue is never started. An error text must be there
        // exactly when no queue is returned.
        std::unique_ptr<AudioQueue> queue = AudioQueue::newOutput(format, nullptr, &error);
        EXPECT_EQ(bool(queue), c.decodes) << c.formatID;
        EXPECT_EQ(error.isEmpty(), c.decodes) << error.toStdString();
    }
}

TEST_F(AudioQueueTest, AcceptsOnlySinksItKnows) {
    struct Case {
        QString description;
        bool accepted;
    };
    for (const Case& c :
         {Case{"null", true}, Case{"auto", true}, Case{"pulse", true}, Case{"wav:" + wavPath + ".2", true},
          Case{"wav:", false}, Case{"wav:/no/such/folder/out.wav", false}, Case{"alsa", false},
          Case{"", false}, Case{"NULL", false}}) {
        // A refused description must leave the sink that was set before, while an accepted one is
        // reported back word for word. The cases also show that names are case-sensitive and that
        // a WAV path must be there and in a folder that exists.
        const QString before = AudioQueue::sink();
        QString error;
        EXPECT_EQ(AudioQueue::setSink(c.description, &error), c.accepted) << c.description.toStdString();
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.description.toStdString();
        EXPECT_EQ(AudioQueue::sink(), c.accepted ? c.description : before);
    }
}

TEST_F(AudioQueueTest, RefusesBuffersItDoesNotOwnOrThatDoNotHoldTheirPackets) {
    StreamFormat format;
    format.formatID = AudioCodes::FormatMP3;
    std::unique_ptr<AudioQueue> queue = AudioQueue::newOutput(format, nullptr);
    std::unique_ptr<AudioQueue> other = AudioQueue::newOutput(format, nullptr);
    ASSERT_TRUE(queue && other);
    EXPECT_EQ(queue->allocateBuffer(0), nullptr);
    AudioQueueBuffer* buffer = queue->allocateBuffer(100);
    AudioQueueBuffer* foreign = other->allocateBuffer(100);
    ASSERT_TRUE(buffer && foreign);
    buffer->audioDataByteSize = foreign->audioDataByteSize = 60;
    // With 60 bytes in the buffer, the first pair ends exactly at 60 and fits. The second ends at
    // 70, which is within the capacity of 100 but beyond the filled bytes, and those are the
    // limit.
    const PacketDescription inside[] = {{0, 0, 30}, {30, 0, 30}};
    const PacketDescription beyond[] = {{0, 0, 30}, {40, 0, 30}};
    const PacketDescription negative[] = {{-1, 0, 10}};

    EXPECT_EQ(queue->enqueueBuffer(nullptr, inside, 2), AudioQueue::InvalidBuffer);
    EXPECT_EQ(queue->enqueueBuffer(foreign, inside, 2), AudioQueue::InvalidBuffer);
    EXPECT_EQ(queue->enqueueBuffer(buffer, beyond, 2), AudioQueue::InvalidBuffer);
    EXPECT_EQ(queue->enqueueBuffer(buffer, negative, 1), AudioQueue::InvalidBuffer);
    // One byte more than the capacity, which is refused even without any packets.
    buffer->audioDataByteSize = 101;
    EXPECT_EQ(queue->enqueueBuffer(buffer, nullptr, 0), AudioQueue::InvalidBuffer);
    buffer->audioDataByteSize = 60;
    // The same buffer is accepted now, so the refusals before have not left it marked as enqueued.
    EXPECT_EQ(queue->enqueueBuffer(buffer, inside, 2), AudioQueue::NoError);
    EXPECT_EQ(queue->enqueueBuffer(buffer, inside, 2), AudioQueue::InvalidBuffer);  // already enqueued
}

TEST_F(AudioQueueTest, DeviceSinkPlaysOnTheDeviceOrCannotStartWithoutOne) {
    SKIP_WITHOUT_ENCODER("libmp3lame");
    ASSERT_TRUE(AudioQueue::setSink("pulse"));
    auto session = openSession(tone("libmp3lame", 44100, 2, 440, 0.3), 4, 3);
    ASSERT_TRUE(session->queue);
    // Setting the device sink succeeds on a machine without an output too; the lack of a device
    // shows only when the queue starts.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        EXPECT_EQ(session->queue->start(), AudioQueue::CannotStart);
        EXPECT_FALSE(session->queue->isRunning());
        return;
    }
    ASSERT_EQ(session->queue->start(), AudioQueue::NoError);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return session->stopped(); }));
    EXPECT_EQ(session->playedCount(), size_t(session->feeder.buffersFed()));
}

}  // namespace

// Playback costs: CPU time per minute of 128 kbit/s MP3 decoded and played to the null sink, and the
// time from playChannel to the first audio written, against a loopback stream (with the time the start
// threshold was reached and how long after it the first audio came). bench/side-by-side compares the
// whole app with other players on the same streams.
//
//   build/brintavelo-bench [--benchmark_filter=...]
#include "core/Globals.h"
#include "core/playback/Radio.h"
#include "platform/audio/AudioFileStream.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Fifteen copies of the four-second tone make 60 seconds, so the time of one iteration reads
// directly as the cost per minute of audio.
QByteArray minuteOfMp3() {
    QFile file(QStringLiteral(BRINTAVELO_FIXTURE_DIR "/tone440.mp3"));
    file.open(QIODevice::ReadOnly);
    const QByteArray tone = file.readAll();  // four seconds
    QByteArray minute;
    for (int i = 0; i < 15; ++i) minute += tone;
    return minute;
}

// Owns its bytes: QByteArray(pointer, size) makes a deep copy, so a packet stays valid after the
// parser callback that delivered it has returned.
struct Packet {
    QByteArray bytes;
};

// Each iteration parses the whole minute into packets, then circulates four buffers through a
// queue until as many buffers have come back as there were packets. Parsing and queue teardown are
// inside the timed region.
void BM_MinuteOfMp3ToNullSink(benchmark::State& state) {
    AudioQueue::setSink(QStringLiteral("null"));
    Clock::setRate(1000);  // pacing out of the way: what is left is decoding and conversion
    const QByteArray minute = minuteOfMp3();
    for (auto _ : state) {
        std::deque<Packet> packets;
        StreamFormat format;
        AudioFileStream parser(
            AudioCodes::FileMP3,
            [&](AudioFileStream& s, AudioFileStream::Property p) {
                // The queue below is created from this format, which is why parsing has to come
                // first.
                if (p == AudioFileStream::Property::ReadyToProducePackets) format = s.dataFormat();
            },
            [&](const char* data, size_t, const PacketDescription* d, size_t count) {
                for (size_t i = 0; i < count; ++i) packets.push_back({QByteArray(data + d[i].startOffset, d[i].dataByteSize)});
            });
        parser.parseBytes(minute);

        std::mutex mutex;
        std::condition_variable done;
        size_t played = 0;
        // Taken before any buffer is filled, because fill removes packets from the deque.
        const size_t total = packets.size();
        // Puts one packet into one buffer. With no packets left it returns without enqueuing, so
        // the buffer drops out of circulation and the queue runs dry.
        auto fill = [&](AudioQueue& queue, AudioQueueBuffer* buffer) {
            std::lock_guard lock(mutex);
            if (packets.empty()) return;
            const Packet p = packets.front();
            packets.pop_front();
            // Relies on the 4096 bytes allocated below exceeding the largest packet; a 128 kbit/s
            // frame at 44.1 kHz has about 417 bytes.
            std::memcpy(buffer->audioData, p.bytes.constData(), size_t(p.bytes.size()));
            buffer->audioDataByteSize = uint32_t(p.bytes.size());
            PacketDescription d{0, 0, uint32_t(p.bytes.size())};
            queue.enqueueBuffer(buffer, &d, 1);
        };
        auto queue = AudioQueue::newOutput(format, [&](AudioQueue& q, AudioQueueBuffer* b) {
            {
                // The lock is confined to this block because fill takes the same non-recursive
                // mutex and would deadlock if it were still held.
                std::lock_guard lock(mutex);
                ++played;
            }
            done.notify_all();
            fill(q, b);
        });
        for (int i = 0; i < 4; ++i) fill(*queue, queue->allocateBuffer(4096));
        queue->start();
        std::unique_lock lock(mutex);
        // The predicate also covers a last notification sent before this wait began.
        done.wait(lock, [&]() { return played >= total; });
        // Released before the queue goes, so that a callback still waiting for the mutex can
        // finish.
        lock.unlock();
        queue.reset();
    }
    // The clock is static state, and the next benchmark takes its times from it.
    Clock::reset();
    state.SetLabel("per minute of audio");
}
// Process CPU time is measured because the benchmark thread itself mostly waits while the queue
// works.
BENCHMARK(BM_MinuteOfMp3ToNullSink)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlayChannelToFirstAudio(benchmark::State& state) {
    AudioQueue::setSink(QStringLiteral("null"));
    QTemporaryDir home;
    Files::setHomeDirectory(home.path());
    DemoStreamServer server;
    Globals globals;
    Globals::setShared(&globals);
    QVariantMap settings{{QStringLiteral("Channel Name"), QVariantList{QStringLiteral("Bench")}},
                         {QStringLiteral("Channel URL"), QVariantList{QString::fromLatin1(server.baseUrl() + "/fm.mp3")}}};
    Radio radio(settings);
    QObject observer;
    bool running = false;
    // The start threshold is reached when the queue is launched, whose refills post the first non-zero
    // "RadioBufferSize"; "RadioPlaying" 2 comes as the first write reaches the sink.
    double started = 0, threshold = 0, firstAudio = 0;
    double thresholdSum = 0, afterThresholdSum = 0, afterThresholdMax = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("RadioPlaying"), [&](const QVariant& v) {
        // The zero test keeps only the first report of a run.
        if (v.toInt() == 1 && started == 0) started = Clock::seconds();
        if (v.toInt() == 2 && !running) {
            running = true;
            firstAudio = Clock::seconds();
        }
    });
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("RadioBufferSize"), [&](const QVariant& v) {
        // Sizes posted before the start was seen are ignored. With a start at 10.000, a threshold
        // at 10.120 and first audio at 10.150, the run adds 120 ms and 30 ms to the two sums.
        if (v.toDouble() > 0 && started > 0 && threshold == 0) threshold = Clock::seconds();
    });
    for (auto _ : state) {
        running = false;
        // Cleared before playChannel, since the observers depend on zero meaning "not seen yet".
        started = threshold = firstAudio = 0;
        radio.playChannel(0);
        // Bounds the wait at 20 seconds, so a stream that never starts cannot hang the benchmark.
        QDeadlineTimer deadline(20000);
        while (!running && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Bookkeeping and stopping the radio stay out of the measured time.
        state.PauseTiming();
        thresholdSum += threshold - started;
        afterThresholdSum += firstAudio - threshold;
        afterThresholdMax = std::max(afterThresholdMax, firstAudio - threshold);
        radio.stop();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["threshold_ms"] = thresholdSum / runs * 1000;
    state.counters["first_audio_after_ms"] = afterThresholdSum / runs * 1000;
    state.counters["first_audio_after_max_ms"] = afterThresholdMax * 1000;
    // The shared pointer refers to a local object, so it is cleared before that object goes out of
    // scope.
    Globals::setShared(nullptr);
}
BENCHMARK(BM_PlayChannelToFirstAudio)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Must precede QApplication, which picks its platform plugin on construction. The final 0
    // keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The stream player against a scripted source on its stream thread, playing through the real queue
// into the paced null sink.
#include "core/Globals.h"
#include "core/playback/AudioStream.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>

namespace {

QByteArray fixture(const char* name) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/audio/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Delivers a script of steps on the thread that starts it: bytes, a title, or a pause.
class ScriptedSource : public AudioDataSource {
public:
    struct Step {
        QByteArray bytes;
        std::optional<QString> title;
        double pauseAfter = 0;
    };
    QString mime = QStringLiteral("audio/mpeg");
    QList<Step> steps;
    std::atomic<int> starts{0};
    std::atomic<bool> stopped{false};

    void start() override {
        ++starts;
        stopped = false;
        if (!_context) _context = new QObject;
        if (auto* d = delegate()) d->bufferInfo({{QStringLiteral("mime"), mime}});
        run(0, ++_generation);
    }
    void stop() override {
        stopped = true;
        ++_generation;
    }
    AudioDataSourceDelegate* delegate() const override { return _delegate.load(); }
    void setDelegate(AudioDataSourceDelegate* d) override { _delegate = d; }
    ~ScriptedSource() override { delete _context; }

private:
    void run(int index, int generation) {
        while (index < steps.size() && generation == _generation) {
            const Step& step = steps[index++];
            AudioDataSourceDelegate* d = delegate();
            if (!d) return;
            if (step.title) d->title(*step.title);
            if (!step.bytes.isEmpty()) d->fillBuffer(step.bytes);
            if (step.pauseAfter > 0) {
                DelayedCall::after(_context, step.pauseAfter, [this, index, generation]() { run(index, generation); });
                return;
            }
        }
    }
    std::atomic<AudioDataSourceDelegate*> _delegate{nullptr};
    QObject* _context = nullptr;
    int _generation = 0;
};

class AudioStreamTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    std::unique_ptr<Globals> globals;
    QObject observer;
    QList<QPair<double, QString>> seen;  // application time, "Name value"

    void SetUp() override {
        Clock::reset();
        Clock::setRate(8);
        AudioQueue::setSink(QStringLiteral("null"));
        Files::setHomeDirectory(home.path());
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        for (const char* name : {"RadioPlaying", "StreamTitle", "AudioStreamUnderflow", "AudioStreamUnderflowEnd"}) {
            const QString n = QLatin1String(name);
            // Underflows are posted on the queue's thread: the record is kept on the main thread.
            NotificationCenter::defaultCenter().addObserver(&observer, n, [this, n](const QVariant& v) {
                const double at = Clock::seconds();
                const QString what = n + QLatin1Char(' ') + v.toString();
                RunLoop::performOnMain([this, alive = QPointer<QObject>(&observer), at, what]() {
                    if (alive) seen.append({at, what});
                });
            });
        }
    }
    void TearDown() override {
        Globals::setShared(nullptr);
        globals.reset();
        Clock::reset();
    }
    bool saw(const QString& what, int limitMs = 10000) {
        return testsupport::waitUntil([&]() {
            return std::any_of(seen.begin(), seen.end(), [&](const auto& e) { return e.second == what; });
        }, limitMs);
    }
    double timeOf(const QString& what) const {
        for (const auto& e : seen) if (e.second == what) return e.first;
        return -1;
    }
    int count(const QString& what) const {
        return int(std::count_if(seen.begin(), seen.end(), [&](const auto& e) { return e.second == what; }));
    }
};

}  // namespace

TEST_F(AudioStreamTest, StartsOnceTheThresholdIsBufferedAndAnnouncesTitlesWhenHeard) {
    const QByteArray tone = fixture("tone440.mp3");
    ASSERT_GT(tone.size(), 40000);
    auto source = std::make_shared<ScriptedSource>();
    // 40 kB is ten chunks of nine 128 kbit/s frames: below the threshold of twelve.
    source->steps.append({tone.left(40000), std::nullopt, 2.0});
    source->steps.append({tone.mid(40000), std::nullopt, 0});
    // A title after four seconds of audio; a second one before its chunk closes replaces it.
    source->steps.append({QByteArray(), QStringLiteral("Replaced"), 0});
    source->steps.append({tone.left(100), QStringLiteral("Heard later"), 0});
    source->steps.append({tone.mid(100), std::nullopt, 0});

    AudioStream stream;
    EXPECT_EQ(stream.startBuffers(), 12);
    stream.setSource(source);
    stream.play();
    stream.play();  // playing already: nothing changes
    ASSERT_TRUE(saw("RadioPlaying 1"));
    const double connected = Clock::seconds();
    // While the first ten chunks wait, nothing plays.
    testsupport::waitUntil([&]() { return Clock::seconds() - connected > 1.0; });
    EXPECT_EQ(count("RadioPlaying 2"), 0);
    EXPECT_EQ(stream.queuedChunks(), 10);

    ASSERT_TRUE(saw("RadioPlaying 2"));
    ASSERT_TRUE(saw("StreamTitle Heard later", 20000));
    EXPECT_EQ(count("StreamTitle Replaced"), 0);
    // Everything arrived within the first seconds; the title is heard four seconds into the audio.
    EXPECT_GE(timeOf("StreamTitle Heard later") - timeOf("RadioPlaying 2"), 3.0);
    EXPECT_EQ(source->starts.load(), 1);
    stream.stop();
    EXPECT_TRUE(source->stopped.load());
    ASSERT_TRUE(saw("RadioPlaying false"));
}

TEST_F(AudioStreamTest, AStalledStreamPlaysFillerUntilDataComesAgain) {
    const QByteArray tone = fixture("tone440.mp3");
    auto source = std::make_shared<ScriptedSource>();
    source->steps.append({tone.left(14 * 3761 + 500), std::nullopt, 8.0});  // then a long stall
    source->steps.append({tone, std::nullopt, 0});
    AudioStream stream;
    stream.setSource(source);
    stream.play();
    ASSERT_TRUE(saw("AudioStreamUnderflow "));
    EXPECT_EQ(count("AudioStreamUnderflowEnd "), 0);
    ASSERT_TRUE(saw("AudioStreamUnderflowEnd ", 20000));
    EXPECT_GT(timeOf("AudioStreamUnderflowEnd "), timeOf("AudioStreamUnderflow "));
    stream.stop();
}

TEST_F(AudioStreamTest, TooMuchDataRestartsWithTheSameSource) {
    const QByteArray tone = fixture("tone440.mp3");
    QByteArray lots;
    while (lots.size() < 160 * 4096) lots += tone;
    auto source = std::make_shared<ScriptedSource>();
    source->steps.append({lots, std::nullopt, 0});
    AudioStream stream;
    stream.setSource(source);
    stream.play();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return source->starts.load() >= 2; }, 20000));
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("buffer overflowing!")));
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("Audiostream restart")));
    EXPECT_EQ(stream.source(), source);
    stream.stop();
}

TEST_F(AudioStreamTest, DisabledTitleReportingKeepsTitlesQuiet) {
    const QByteArray tone = fixture("tone440.mp3");
    auto source = std::make_shared<ScriptedSource>();
    source->steps.append({tone.left(2000), QStringLiteral("Quiet"), 0});
    source->steps.append({tone.mid(2000) + tone, std::nullopt, 0});
    AudioStream stream;
    stream.setDisableTitleReporting(true);
    stream.setSource(source);
    stream.play();
    ASSERT_TRUE(saw("RadioPlaying 2"));
    const double started = Clock::seconds();
    testsupport::waitUntil([&]() { return Clock::seconds() - started > 2.0; });
    EXPECT_EQ(count("StreamTitle Quiet"), 0);
    stream.stop();
}

// The stream player against a scripted source on its stream thread, playing through the real queue
// into the paced null sink.
#include "core/Globals.h"
#include "core/playback/AudioStream.h"
#include "core/playback/ShoutcastDataSource.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

namespace {

// Plays scripted and served streams through AudioStream and checks when it starts, announces
// titles, bridges a stall, restarts and reconnects. ScriptedSource hands over bytes, titles and
// pauses on the thread that starts it; CountingServer feeds a real ShoutcastDataSource and notes
// the time of each connection. The fixture sets the clock rate, the null sink and the shared
// Globals before a stream exists, and gathers notifications with their application time on the
// main thread. Delays are measured in application time, while the limits of waitUntil are real
// milliseconds.
QByteArray fixture(const char* name) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/audio/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ID3v2.3 tag with a body of the given size (a picture, say: bytes that look like anything).
QByteArray id3Tag(int bodySize) {
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
    QByteArray tag("ID3\x03\x00\x00", 6);
    // ID3 stores the size as four bytes of seven bits each, highest first, so no size byte reaches
    // 0x80. A body of 204800 bytes gives 0, 12, 64, 0, since 12 * 16384 + 64 * 128 = 204800.
    for (int shift = 21; shift >= 0; shift -= 7) tag += char((bodySize >> shift) & 0x7f);
    // Every seventh byte is 0xff, the value an MPEG frame header begins with, so a parser that
    // searches the body instead of skipping it meets many false beginnings.
    for (int i = 0; i < bodySize; ++i) tag += char(i % 7 == 0 ? 0xff : 'x');
    return tag;
}

// Cuts the bytes into pieces as a connection delivers them.
QList<QByteArray> pieces(const QByteArray& bytes, int size = 8192) {
    QList<QByteArray> list;
    // The last piece is whatever is left: 20000 bytes become 8192, 8192 and 3616.
    for (qsizetype at = 0; at < bytes.size(); at += size) list << bytes.mid(at, size);
    return list;
}

// A loopback stream server that notes when each connection came, in application time, and lets a
// handler answer it by its number (1 for the first).
class CountingServer {
public:
    using Answer = std::function<void(int number, LoopbackHttpServer::Connection& connection)>;
    explicit CountingServer(Answer answer) : _answer(std::move(answer)) {
        _http.route("/stream", [this](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
            int number = 0;
            {
                // Time and number are taken under one lock, so connection n always matches entry n
                // - 1 of the times. The lock is released before the answer is given, so a slow
                // answer does not block a test that is polling the count.
                std::lock_guard lock(_mutex);
                _times.append(Clock::seconds());
                number = int(_times.size());
            }
            _answer(number, c);
        });
    }
    QUrl url() const { return QUrl(QString::fromLatin1(_http.baseUrl() + "/stream")); }
    QList<double> times() const {
        std::lock_guard lock(_mutex);
        return _times;
    }
    // The waits between one connection and the next.
    QList<double> gaps() const {
        // Works on one copy, so connections arriving meanwhile cannot change the list during the
        // loop. Five connections give four gaps; none or one gives an empty list.
        const QList<double> t = times();
        QList<double> list;
        for (qsizetype i = 1; i < t.size(); ++i) list << t[i] - t[i - 1];
        return list;
    }
    int connections() const { return int(times().size()); }

private:
    Answer _answer;
    mutable std::mutex _mutex;
    QList<double> _times;
    LoopbackHttpServer _http;  // last: stops before what its handlers use goes away
};

void answerNotFound(LoopbackHttpServer::Connection& c) {
    c.respond(404, {{"Content-Type", "text/html"}}, "<html><body>Mount point not found</body></html>");
}

// Delivers a script of steps on the thread that starts it: bytes, a title, or a pause.
class ScriptedSource : public AudioDataSource {
public:
    // Within a step the title goes out before the bytes, and the pause, in application seconds,
    // follows both. A title of nullopt sends nothing, which is different from sending an empty
    // one.
    struct Step {
        QByteArray bytes;
        std::optional<QString> title;
        double pauseAfter = 0;
    };
    QString mime = QStringLiteral("audio/mpeg");
    QList<Step> steps;
    // Atomic, because the stream's thread writes these while the test reads them on its own.
    std::atomic<int> starts{0};
    std::atomic<bool> stopped{false};

    void start() override {
        ++starts;
        stopped = false;
        // A QObject belongs to the thread that creates it, so the context is made here and not in
        // the constructor: the steps after a pause then run on the thread that started the source.
        // It is kept for later starts.
        if (!_context) _context = new QObject;
        // The type is announced before the first bytes, as a real connection does with its
        // headers.
        if (auto* d = delegate()) d->bufferInfo({{QStringLiteral("mime"), mime}});
        // The new number retires what an earlier start left waiting. After start, stop and start
        // again the number is 3, and a delayed call that still carries 1 does nothing.
        run(0, ++_generation);
    }
    void stop() override {
        stopped = true;
        // Ends the script both in the running loop and after a pending pause, as neither matches
        // the number any more.
        ++_generation;
    }
    AudioDataSourceDelegate* delegate() const override { return _delegate.load(); }
    void setDelegate(AudioDataSourceDelegate* d) override { _delegate = d; }
    ~ScriptedSource() override { delete _context; }

private:
    void run(int index, int generation) {
        // Checked before each step, since the stream may stop or restart the source from inside
        // title or fillBuffer.
        while (index < steps.size() && generation == _generation) {
            const Step& step = steps[index++];
            AudioDataSourceDelegate* d = delegate();
            if (!d) return;
            if (step.title) d->title(*step.title);
            if (!step.bytes.isEmpty()) d->fillBuffer(step.bytes);
            // A pause schedules the rest and returns instead of sleeping, so the thread stays free
            // for its other work. The index has moved on already, so the script resumes with the
            // next step.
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
        // Eight application seconds pass in a real one. The rate is set after the reset so that it
        // lasts.
        Clock::setRate(8);
        AudioQueue::setSink(QStringLiteral("null"));
        Files::setHomeDirectory(home.path());
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        // A record is the name, a space and the value as text. The underflow notifications carry
        // no text, so the tests ask for them with a trailing space, as in "AudioStreamUnderflow ".
        for (const char* name : {"RadioPlaying", "StreamTitle", "AudioStreamUnderflow", "AudioStreamUnderflowEnd"}) {
            const QString n = QLatin1String(name);
            // Underflows are posted on the queue's thread: the record is kept on the main thread.
            NotificationCenter::defaultCenter().addObserver(&observer, n, [this, n](const QVariant& v) {
                // Taken on the posting thread, before the record waits its turn on the main
                // thread, so that wait does not shift the time.
                const double at = Clock::seconds();
                const QString what = n + QLatin1Char(' ') + v.toString();
                // A record may still be queued when the fixture is gone. The observer is a member,
                // so once it is destroyed the QPointer is null and "this" is not touched.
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
    // Also true at once for something recorded earlier, so a test that runs several streams clears
    // the record in between.
    bool saw(const QString& what, int limitMs = 10000) {
        return testsupport::waitUntil([&]() {
            return std::any_of(seen.begin(), seen.end(), [&](const auto& e) { return e.second == what; });
        }, limitMs);
    }
    // The first occurrence counts; -1 means it has not been seen, so the tests wait with saw
    // before they ask.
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
    // A chunk is about 3761 bytes, so 40000 bytes close ten and leave an eleventh, which would
    // need 41371, unfinished.
    EXPECT_EQ(stream.queuedChunks(), 10);

    ASSERT_TRUE(saw("RadioPlaying 2"));
    ASSERT_TRUE(saw("StreamTitle Heard later", 20000));
    EXPECT_EQ(count("StreamTitle Replaced"), 0);
    // Everything arrived within the first seconds; the title is heard four seconds into the audio.
    EXPECT_GE(timeOf("StreamTitle Heard later") - timeOf("RadioPlaying 2"), 3.0);
    // The second play did not start the source again.
    EXPECT_EQ(source->starts.load(), 1);
    stream.stop();
    EXPECT_TRUE(source->stopped.load());
    // Stopping posts a false where the other states are numbers, hence the word in the record.
    ASSERT_TRUE(saw("RadioPlaying false"));
}

TEST_F(AudioStreamTest, AStalledStreamPlaysFillerUntilDataComesAgain) {
    const QByteArray tone = fixture("tone440.mp3");
    auto source = std::make_shared<ScriptedSource>();
    // Fourteen chunks pass the threshold of twelve, so playback begins. The 53154 bytes last about
    // 3.3 seconds at 128 kbit/s, and the pause of 8 outlasts them; the extra 500 bytes leave a
    // chunk unfinished when the data stops.
    source->steps.append({tone.left(14 * 3761 + 500), std::nullopt, 8.0});  // then a long stall
    source->steps.append({tone, std::nullopt, 0});
    AudioStream stream;
    stream.setSource(source);
    stream.play();
    ASSERT_TRUE(saw("AudioStreamUnderflow "));
    // The filler goes on until the second step arrives, so the end must not be reported together
    // with the beginning.
    EXPECT_EQ(count("AudioStreamUnderflowEnd "), 0);
    ASSERT_TRUE(saw("AudioStreamUnderflowEnd ", 20000));
    EXPECT_GT(timeOf("AudioStreamUnderflowEnd "), timeOf("AudioStreamUnderflow "));
    stream.stop();
}

TEST_F(AudioStreamTest, TooMuchDataRestartsWithTheSameSource) {
    const QByteArray tone = fixture("tone440.mp3");
    // At least 655360 bytes, some 174 chunks or 41 seconds of sound, handed over in a single step,
    // which is far faster than they can be played.
    QByteArray lots;
    while (lots.size() < 160 * 4096) lots += tone;
    auto source = std::make_shared<ScriptedSource>();
    source->steps.append({lots, std::nullopt, 0});
    AudioStream stream;
    stream.setSource(source);
    stream.play();
    // At least two and not exactly two: each restart runs the same script and can overflow again
    // before the test looks.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return source->starts.load() >= 2; }, 20000));
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("buffer overflowing!")));
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("Audiostream restart")));
    EXPECT_EQ(stream.source(), source);
    stream.stop();
}

TEST_F(AudioStreamTest, DisabledTitleReportingKeepsTitlesQuiet) {
    const QByteArray tone = fixture("tone440.mp3");
    auto source = std::make_shared<ScriptedSource>();
    // The title comes with the very first bytes, so if it were reported it would be due as
    // playback begins.
    source->steps.append({tone.left(2000), QStringLiteral("Quiet"), 0});
    source->steps.append({tone.mid(2000) + tone, std::nullopt, 0});
    AudioStream stream;
    stream.setDisableTitleReporting(true);
    stream.setSource(source);
    stream.play();
    ASSERT_TRUE(saw("RadioPlaying 2"));
    const double started = Clock::seconds();
    // That something does not happen shows only after giving it time: two seconds of playback are
    // enough for a title at the start.
    testsupport::waitUntil([&]() { return Clock::seconds() - started > 2.0; });
    EXPECT_EQ(count("StreamTitle Quiet"), 0);
    stream.stop();
}

TEST_F(AudioStreamTest, AStreamWithoutAudioFailsAndTagsDoNotCount) {
    const QByteArray tone = fixture("tone440.mp3");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool fails;
    };
    // The cases close in on the limit: 61440 bytes without a frame still pass and 71680 fail. The
    // second case shows that audio heard earlier does not excuse a later stretch without any, and
    // the third that a tag of 204800 bytes is not counted.
    const Case cases[] = {
        {"no frame at all", QByteArray(70 * 1024, 'x'), true},
        {"no frame after some audio", tone.left(20000) + QByteArray(70 * 1024, 'x'), true},
        {"a large tag before the audio", id3Tag(200 * 1024) + tone, false},
        {"just under the limit", QByteArray(60 * 1024, 'x') + tone, false},
    };
    for (const Case& c : cases) {
        // Otherwise the "RadioPlaying 2" of an earlier case would satisfy the wait of this one.
        seen.clear();
        auto failures = [&]() { return globals->logString().count(QStringLiteral("no audio in")); };
        // The log keeps the lines of all cases, so only an increase belongs to this one.
        const qsizetype failuresBefore = failures();
        auto source = std::make_shared<ScriptedSource>();
        // In pieces of 8192 the 71680 bytes arrive as nine deliveries, so the count has to carry
        // over from one to the next.
        for (const QByteArray& piece : pieces(c.bytes)) source->steps.append({piece, std::nullopt, 0});
        source->steps.last().pauseAfter = 60;  // then nothing more
        AudioStream stream;
        stream.setSource(source);
        stream.play();
        if (c.fails) {
            // A failure like any other: the source is started again after the first reconnect delay.
            ASSERT_TRUE(testsupport::waitUntil([&]() { return source->starts.load() >= 2; }, 20000)) << c.name;
            EXPECT_GT(failures(), failuresBefore) << c.name;
        } else {
            ASSERT_TRUE(saw("RadioPlaying 2")) << c.name;
            EXPECT_EQ(source->starts.load(), 1) << c.name;
            EXPECT_EQ(failures(), failuresBefore) << c.name;
        }
        stream.stop();
    }
}

TEST_F(AudioStreamTest, ReconnectsBackOffWhileTheServerStaysAway) {
    // Slower than in the other tests, to keep the gaps exact: the tolerance of 0.2 application
    // seconds is 50 real milliseconds here.
    Clock::setRate(4);
    CountingServer server([](int, LoopbackHttpServer::Connection& c) { answerNotFound(c); });
    AudioStream stream;
    stream.setSource(std::make_shared<ShoutcastDataSource>(server.url()));
    stream.play();
    // Five connections are needed for the four gaps compared below.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return server.connections() >= 5; }, 30000));
    stream.stop();
    const QList<double> gaps = server.gaps();
    const double expected[] = {1, 2, 4, 8};
    for (int i = 0; i < 4; ++i) {
        // The delay is a minimum, with 0.2 for rounding; the upper bound leaves room for the
        // connection itself. For the third gap that means 3.8 to 6.5.
        EXPECT_GE(gaps[i], expected[i] - 0.2) << i;
        EXPECT_LE(gaps[i], expected[i] * 1.5 + 0.5) << i;
    }
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("connection failed with error:HTTP status 404")));
    // Stopped while a reconnect waits: nothing connects any more.
    const int after = server.connections();
    const double stopped = Clock::seconds();
    testsupport::waitUntil([&]() { return Clock::seconds() - stopped > 10; }, 15000);
    EXPECT_EQ(server.connections(), after);
}

TEST_F(AudioStreamTest, TheReconnectDelayStopsGrowingAtThirtySeconds) {
    // The delays add up to 91 seconds, which pass in about one and a half at this rate.
    Clock::setRate(64);
    CountingServer server([](int, LoopbackHttpServer::Connection& c) { answerNotFound(c); });
    AudioStream stream;
    EXPECT_EQ(stream.reconnectDelay(), 1.0);
    stream.setSource(std::make_shared<ShoutcastDataSource>(server.url()));
    stream.play();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return server.connections() >= 8; }, 60000));
    // After 16 the doubling would give 32; the delay stops at 30.
    EXPECT_EQ(stream.reconnectDelay(), 30.0);
    stream.stop();
    const QList<double> gaps = server.gaps();
    const double expected[] = {1, 2, 4, 8, 16, 30, 30};
    // Only lower bounds, since a real delay of 100 ms already adds 6.4 seconds at this rate.
    for (int i = 0; i < 7; ++i) EXPECT_GE(gaps[i], expected[i] * 0.95) << i;
    // This gap alone needs an upper bound: unlimited doubling would have made it 64.
    EXPECT_LT(gaps[6], 50);
}

TEST_F(AudioStreamTest, AudioFromTheServerResetsTheReconnectDelay) {
    Clock::setRate(4);
    // Stands before the server because the handler keeps a reference to it and can run until the
    // server is destroyed.
    const QByteArray tone = fixture("tone440.mp3");
    // Away three times, then a short stream that ends, then away again.
    CountingServer server([&tone](int number, LoopbackHttpServer::Connection& c) {
        if (number == 4) {
            // Sent raw because a Shoutcast status line begins with ICY and not with an HTTP
            // version.
            c.respondRaw("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n");
            // Seven full chunks, fewer than the twelve that start playback, and still enough to
            // reset the delay.
            c.write(tone.left(30000));
            c.close();
        } else {
            answerNotFound(c);
        }
    });
    AudioStream stream;
    stream.setSource(std::make_shared<ShoutcastDataSource>(server.url()));
    stream.play();
    // Six connections give five gaps; the stream is the fourth, so gaps[3] is the first wait after
    // it.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return server.connections() >= 6; }, 30000));
    stream.stop();
    const QList<double> gaps = server.gaps();
    EXPECT_GE(gaps[2], 4 - 0.2);  // 1, 2, 4 while away
    EXPECT_GE(gaps[3], 1 - 0.2);  // the stream came with audio: 1 s after it ended
    // Without the reset this wait would be 8 seconds and the next one 16, both far above the upper
    // bounds here.
    EXPECT_LE(gaps[3], 2.5);
    EXPECT_GE(gaps[4], 2 - 0.2);  // and doubling starts from there
    EXPECT_LE(gaps[4], 3.5);
}

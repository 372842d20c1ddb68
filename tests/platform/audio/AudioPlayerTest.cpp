// The one-item sound player: a committed 5-second 1 kHz MP3 played from a file and from a loopback
// address into a WAV sink at a fast application clock, read back and measured; failures of every kind
// reach the failure callback once; a player destroyed while it plays or loads goes quietly.
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavAnalysis.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <memory>

namespace {

const QString TonePath = QStringLiteral("tests/fixtures/audio/tone1k-5s.mp3");

QByteArray toneBytes() {
    QFile file(testsupport::sourcePath(TonePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns the event loop for the real milliseconds given.
void spin(int milliseconds) {
    testsupport::waitUntil([] { return false; }, milliseconds);
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        wavPath = _dir.filePath("out.wav");
        ASSERT_TRUE(AudioQueue::setSink("wav:" + wavPath));
        Clock::setRate(10);
    }
    void TearDown() override {
        AudioQueue::setSink("null");  // lets go of the file
        Clock::reset();
    }

    // A player whose callbacks count into ends and failures.
    std::unique_ptr<AudioPlayer> makePlayer(const QUrl& url) {
        auto player = std::make_unique<AudioPlayer>(url);
        player->onEnd([this](MediaPlayer&) { ++ends; });
        player->onFailure([this](MediaPlayer&) { ++failures; });
        return player;
    }

    // Plays to the end callback; the position is seen to move on the way.
    void playToEnd(AudioPlayer& player) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return player.isReady() || player.hasFailed(); }, 20000));
        ASSERT_TRUE(player.isReady()) << player.errorString().toStdString();
        EXPECT_EQ(player.position(), 0);
        player.play();
        EXPECT_TRUE(player.isPlaying());
        ASSERT_TRUE(testsupport::waitUntil([&] { return player.position() > 0 || ends > 0; }, 20000));
        ASSERT_TRUE(testsupport::waitUntil([&] { return ends > 0 || failures > 0; }, 60000));
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(failures, 0);
        EXPECT_FALSE(player.isPlaying());
        spin(200);
        EXPECT_EQ(ends, 1) << "the end is told once";
    }

    // The WAV holds the 1 kHz tone throughout, for the fixture's length.
    void expectToneInWav(double expectedSeconds) {
        AudioQueue::setSink("null");  // flushes and closes the file
        const testsupport::Wav wav = testsupport::readWav(wavPath);
        ASSERT_GT(wav.sampleRate, 0);
        EXPECT_NEAR(wav.seconds(), expectedSeconds, 0.15);
        const qsizetype window = wav.sampleRate / 2;
        // The encoder's lead-in and the last half-window aside, every half second is the tone.
        for (qsizetype from = wav.sampleRate / 10;
             from + window <= qsizetype(wav.mono.size()) - wav.sampleRate / 10; from += window) {
            SCOPED_TRACE(testing::Message() << "at " << double(from) / wav.sampleRate << " s");
            EXPECT_EQ(testsupport::dominantFrequency(wav.mono, from, window, wav.sampleRate), 1000);
            EXPECT_GT(testsupport::rms(wav.mono, from, window), 0.03);
        }
    }

    QString wavPath;
    int ends = 0;
    int failures = 0;

private:
    QTemporaryDir _dir;
};

TEST_F(AudioPlayerTest, PlaysAFileToItsEndIntoTheSinkAtTheClocksRate) {
    std::unique_ptr<AudioPlayer> player = makePlayer(QUrl::fromLocalFile(testsupport::sourcePath(TonePath)));
    EXPECT_TRUE(std::isnan(player->duration()));
    EXPECT_FALSE(player->isReady());
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->isReady() || player->hasFailed(); }, 20000));
    EXPECT_NEAR(player->duration(), 5.0, 0.1);
    const double duration = player->duration();
    playToEnd(*player);
    EXPECT_NEAR(player->position(), duration, 1e-9) << "every frame has been played";
    player.reset();
    expectToneInWav(duration);
}

TEST_F(AudioPlayerTest, PauseHoldsThePositionAndPlayGoesOn) {
    std::unique_ptr<AudioPlayer> player = makePlayer(QUrl::fromLocalFile(testsupport::sourcePath(TonePath)));
    // Asked to play before it is ready: it starts once ready.
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->position() >= 1.0; }, 20000));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    spin(100);  // a buffer in flight as the pause came may still be counted
    const double held = player->position();
    spin(400);  // four application seconds
    EXPECT_EQ(player->position(), held);
    EXPECT_LT(held, player->duration());
    EXPECT_EQ(ends, 0);
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends > 0 || failures > 0; }, 60000));
    EXPECT_EQ(ends, 1);
    EXPECT_NEAR(player->position(), player->duration(), 1e-9);
    player.reset();
    expectToneInWav(5.04);
}

TEST_F(AudioPlayerTest, PlaysAnHttpAddress) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    const QByteArray bytes = toneBytes();
    ASSERT_FALSE(bytes.isEmpty());
    server.route("/sound/tone.mp3", 200, {{"Content-Type", "audio/mpeg"}}, bytes);
    std::unique_ptr<AudioPlayer> player =
        makePlayer(QUrl(QString::fromLatin1(server.baseUrl() + "/sound/tone.mp3")));
    playToEnd(*player);
    // Known once the whole answer was in.
    EXPECT_NEAR(player->duration(), 5.0, 0.1);
    EXPECT_NEAR(player->position(), player->duration(), 1e-9);
    const double duration = player->duration();
    player.reset();
    expectToneInWav(duration);
}

TEST_F(AudioPlayerTest, FailuresReachTheCallbackOnce) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/missing.mp3", 404, {{"Content-Type", "text/html"}}, "<h1>Not Found</h1>");
    server.route("/page.mp3", 200, {{"Content-Type", "text/html"}}, QByteArray(4000, 'x'));
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(20000, 'a'));
    text.close();
    const QString base = QString::fromLatin1(server.baseUrl());
    const struct {
        const char* name;
        QUrl url;
    } cases[] = {
        {"a missing file", QUrl::fromLocalFile(dir.filePath("none.mp3"))},
        {"a folder", QUrl::fromLocalFile(dir.path())},
        {"a file without audio", QUrl::fromLocalFile(text.fileName())},
        {"a 404 answer", QUrl(base + "/missing.mp3")},
        {"an answer without audio", QUrl(base + "/page.mp3")},
        {"another scheme", QUrl(QStringLiteral("ftp://127.0.0.1/tone.mp3"))},
        {"no address", QUrl()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ends = failures = 0;
        std::unique_ptr<AudioPlayer> player = makePlayer(c.url);
        player->play();
        ASSERT_TRUE(testsupport::waitUntil([&] { return failures > 0; }, 20000));
        spin(50);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(ends, 0);
        EXPECT_TRUE(player->hasFailed());
        EXPECT_FALSE(player->isReady());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(player->errorString().isEmpty());
        EXPECT_TRUE(std::isnan(player->duration()));
    }
}

TEST_F(AudioPlayerTest, DestroyingAPlayerThatPlaysOrLoadsIsQuiet) {
    // One that plays: it stops at once, and the next player plays on the same sink.
    std::unique_ptr<AudioPlayer> player = makePlayer(QUrl::fromLocalFile(testsupport::sourcePath(TonePath)));
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->position() > 0.5; }, 20000));
    player.reset();
    spin(300);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(failures, 0);

    // One whose server has sent part of the answer and then stalls.
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    const QByteArray bytes = toneBytes();
    server.route("/stalls.mp3",
                 [bytes](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
                     c.respondRaw("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
                     c.write(bytes.left(20000));
                     c.pause(60);
                 });
    player = makePlayer(QUrl(QString::fromLatin1(server.baseUrl() + "/stalls.mp3")));
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->position() > 0; }, 20000));
    EXPECT_TRUE(std::isnan(player->duration())) << "the length of a stream is unknown till its end";
    player.reset();
    spin(100);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(failures, 0);

    // One that is still loading a file.
    player = makePlayer(QUrl::fromLocalFile(testsupport::sourcePath(TonePath)));
    player.reset();
    spin(100);
    EXPECT_EQ(ends + failures, 0);
}

TEST_F(AudioPlayerTest, ACallbackMayReleaseThePlayer) {
    std::unique_ptr<AudioPlayer> player =
        std::make_unique<AudioPlayer>(QUrl(QStringLiteral("ftp://127.0.0.1/x.mp3")));
    player->onFailure([&](MediaPlayer&) {
        ++failures;
        player.reset();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return failures > 0; }, 20000));
    EXPECT_FALSE(player);

    player = std::make_unique<AudioPlayer>(QUrl::fromLocalFile(testsupport::sourcePath(TonePath)));
    player->onEnd([&](MediaPlayer&) {
        ++ends;
        player.reset();
    });
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ends > 0; }, 60000));
    EXPECT_FALSE(player);
}

}  // namespace

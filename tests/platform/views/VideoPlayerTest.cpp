// The clip player on the real media framework: the committed one-second Theora clip gets ready, its
// length becomes known, it plays to its end callback from a file and over loopback http, and a missing
// file or a refused address fails once. Real time with generous limits: the framework is not paced by
// the application clock.
#include "platform/views/VideoPlayer.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QVideoWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kLimitMs = 60000;
constexpr double kClipSeconds = 1.0;  // tools/make_media_fixtures.py

QString clipPath() {
    return testsupport::sourcePath(QStringLiteral("tests/fixtures/media/clip.ogv"));
}

struct Counts {
    int ends = 0;
    int failures = 0;
};

std::unique_ptr<VideoPlayer> makePlayer(const QUrl& url, Counts& counts) {
    auto player = std::make_unique<VideoPlayer>(url);
    player->onEnd([&counts](MediaPlayer&) { ++counts.ends; });
    player->onFailure([&counts](MediaPlayer&) { ++counts.failures; });
    return player;
}

// From a file the length is known before playing (over http the framework may learn it only as it
// plays, or not at all).
void playToEnd(VideoPlayer& player, const Counts& counts) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return player.isReady() || player.hasFailed(); }, kLimitMs));
    ASSERT_TRUE(player.isReady()) << player.errorString().toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !std::isnan(player.duration()); }, kLimitMs));
    EXPECT_NEAR(player.duration(), kClipSeconds, 0.3);
    player.play();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(testsupport::waitUntil([&] { return counts.ends > 0 || counts.failures > 0; }, kLimitMs));
    EXPECT_EQ(counts.ends, 1);
    EXPECT_EQ(counts.failures, 0);
    EXPECT_FALSE(player.isPlaying());
    testsupport::waitUntil([] { return false; }, 200);
    EXPECT_EQ(counts.ends, 1) << "the end is told once";
    EXPECT_NEAR(player.duration(), kClipSeconds, 0.3);
}

TEST(VideoPlayerTest, PlaysTheClipFromAFileToItsEnd) {
    Counts counts;
    std::unique_ptr<VideoPlayer> player = makePlayer(QUrl::fromLocalFile(clipPath()), counts);
    ASSERT_TRUE(player->videoView());
    EXPECT_TRUE(qobject_cast<QVideoWidget*>(player->videoView()));
    EXPECT_FALSE(player->isReady());
    EXPECT_TRUE(std::isnan(player->duration()));
    QWidget holder;
    holder.resize(320, 240);
    player->videoView()->setParent(&holder);
    player->videoView()->setGeometry(0, 0, 320, 240);
    holder.show();
    playToEnd(*player, counts);
    player.reset();
    EXPECT_TRUE(holder.findChild<QVideoWidget*>()) << "a placed view stays with its new parent";
}

TEST(VideoPlayerTest, PlaysTheClipOverHttp) {
    QFile file(clipPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/media/clip.ogv", 200, {{"Content-Type", "video/ogg"}}, file.readAll());
    // Now and then the framework's http source reads the head again as a range one byte short of the
    // whole and its demuxer then fails the clip; a fresh player plays the same answer. A failure must
    // still be told once, and never together with an end.
    bool ended = false;
    for (int attempt = 0; attempt < 4 && !ended; ++attempt) {
        Counts counts;
        std::unique_ptr<VideoPlayer> player =
            makePlayer(QUrl(QString::fromLatin1(server.baseUrl() + "/media/clip.ogv")), counts);
        player->play();
        ASSERT_TRUE(testsupport::waitUntil([&] { return counts.ends > 0 || counts.failures > 0; }, kLimitMs));
        testsupport::waitUntil([] { return false; }, 100);
        EXPECT_EQ(counts.ends + counts.failures, 1);
        ended = counts.ends == 1;
    }
    EXPECT_TRUE(ended);
}

TEST(VideoPlayerTest, PlayBeforeReadyStartsOnceReady) {
    Counts counts;
    std::unique_ptr<VideoPlayer> player = makePlayer(QUrl::fromLocalFile(clipPath()), counts);
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return counts.ends > 0 || counts.failures > 0; }, kLimitMs));
    EXPECT_EQ(counts.ends, 1);
    EXPECT_EQ(counts.failures, 0);
}

TEST(VideoPlayerTest, FailuresAreToldOnce) {
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.ogv"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(20000, 'a'));
    text.close();
    const struct {
        const char* name;
        QUrl url;
    } cases[] = {
        {"a missing file", QUrl::fromLocalFile(dir.filePath("none.ogv"))},
        {"a file that is no clip", QUrl::fromLocalFile(text.fileName())},
        {"another scheme", QUrl(QStringLiteral("ftp://127.0.0.1/clip.ogv"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        std::unique_ptr<VideoPlayer> player = makePlayer(c.url, counts);
        player->play();
        ASSERT_TRUE(testsupport::waitUntil([&] { return counts.failures > 0; }, kLimitMs));
        testsupport::waitUntil([] { return false; }, 100);
        EXPECT_EQ(counts.failures, 1);
        EXPECT_EQ(counts.ends, 0);
        EXPECT_TRUE(player->hasFailed());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_FALSE(player->errorString().isEmpty());
    }
}

TEST(VideoPlayerTest, GoesWhilePlayingWithoutCallbacks) {
    Counts counts;
    std::unique_ptr<VideoPlayer> player = makePlayer(QUrl::fromLocalFile(clipPath()), counts);
    QPointer<QWidget> view = player->videoView();
    player->play();
    ASSERT_TRUE(testsupport::waitUntil([&] { return player->position() > 0 || counts.ends > 0; }, kLimitMs));
    player.reset();
    EXPECT_FALSE(view) << "an unplaced view goes with the player";
    testsupport::waitUntil([] { return false; }, 300);
    EXPECT_EQ(counts.failures, 0);
}

}  // namespace

// The full-screen movie player on the real media framework: the committed Theora clip plays to its end
// from a file and over loopback http (which reads it in byte ranges), Done and failures finish it once,
// refused addresses never reach the framework, and the player may go while it plays.
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Button.h"
#include "platform/views/MoviePlayerController.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QFile>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using State = MoviePlayer::PlaybackState;
using Reason = MoviePlayerController::FinishReason;

// Generous: the clip is one second long, the machine may be busy.
constexpr int kPlayLimitMs = 60000;

QString clipPath() {
    return testsupport::sourcePath(QStringLiteral("tests/fixtures/media/clip.ogv"));
}

// What one player posts: its states and its finish notifications, and the frames its video shows.
class Recorder {
public:
    explicit Recorder(MoviePlayerController& player) : _player(&player) {
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(&_context, MoviePlayer::PlaybackStateDidChangeNotification,
                           [this](const QVariant& object) {
                               if (MoviePlayer::fromNotificationObject(object) == _player) {
                                   states.push_back(_player->playbackState());
                               }
                           });
        center.addObserver(&_context, MoviePlayerController::PlaybackDidFinishNotification,
                           [this](const QVariant& object) {
                               if (MoviePlayer::fromNotificationObject(object) == _player) {
                                   ++finishes;
                               }
                           });
        if (auto* video = player.view()->findChild<QVideoWidget*>()) {
            QObject::connect(video->videoSink(), &QVideoSink::videoFrameChanged, &_context,
                             [this](const QVideoFrame& frame) {
                                 if (frame.isValid()) {
                                     ++frames;
                                     frameSize = frame.size();
                                 }
                             });
        }
    }

    std::vector<State> states;
    int finishes = 0;
    int frames = 0;
    QSize frameSize;

private:
    QObject _context;
    MoviePlayerController* _player;
};

// Plays the address to its finish and checks what a clip that ends says; false when it failed instead.
bool playedToTheEnd(const QUrl& url, const std::function<std::string()>& context) {
    MoviePlayerController player(url);
    player.view()->resize(320, 240);
    Recorder recorder(player);
    player.play();
    EXPECT_TRUE(testsupport::waitUntil([&] { return player.isFinished(); }, kPlayLimitMs));
    if (!player.isFinished() || player.finishReason() != Reason::PlaybackEnded) {
        if (player.isFinished()) {
            // A failure finishes once, too.
            EXPECT_EQ(recorder.finishes, 1);
            std::fprintf(stderr, "clip failed: %s%s\n", qPrintable(player.errorString()), context().c_str());
        }
        return false;
    }
    EXPECT_EQ(recorder.finishes, 1);
    EXPECT_GE(recorder.states.size(), 2u);
    if (!recorder.states.empty()) {
        EXPECT_EQ(recorder.states.front(), State::Playing);
        EXPECT_EQ(recorder.states.back(), State::Stopped);
    }
    EXPECT_EQ(player.playbackState(), State::Stopped);
    EXPECT_GT(recorder.frames, 0);
    EXPECT_EQ(recorder.frameSize, QSize(160, 120));

    // Nothing more arrives once it has finished.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    player.pressDone();
    EXPECT_EQ(recorder.finishes, 1);
    EXPECT_EQ(player.finishReason(), Reason::PlaybackEnded);
    return true;
}

TEST(MoviePlayerControllerTest, PlaysTheClipFromAFileToItsEnd) {
    ASSERT_TRUE(QFile::exists(clipPath()));
    EXPECT_TRUE(playedToTheEnd(QUrl::fromLocalFile(clipPath()), [] { return std::string(); }));
}

TEST(MoviePlayerControllerTest, PlaysTheClipOverHttpInByteRanges) {
    QFile file(clipPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/media/clip.ogv", 200, {{"Content-Type", "video/ogg"}}, file.readAll());
    const auto ranges = [&] {
        std::string all;
        for (const auto& request : server.requests()) {
            all += " [" + request.header("Range").toStdString() + "]";
        }
        return all;
    };

    // Now and then the framework's http source reads the head again as a range one byte short of the
    // whole ("bytes=0-20166") and its demuxer then fails ("Could not decode stream"); a fresh player
    // plays the same answer. Every attempt reads the clip for real.
    bool ended = false;
    for (int attempt = 0; attempt < 4 && !ended; ++attempt) {
        ended = playedToTheEnd(QUrl(QString::fromLatin1(server.baseUrl() + "/media/clip.ogv")), ranges);
    }
    EXPECT_TRUE(ended) << ranges();
    // The demuxer reads the file's end apart from its start.
    bool ranged = false;
    for (const auto& request : server.requests()) {
        ranged = ranged || request.header("Range").startsWith("bytes=");
    }
    EXPECT_TRUE(ranged);
}

TEST(MoviePlayerControllerTest, DoneFinishesOnceAsTheUsersExit) {
    MoviePlayerController player(QUrl::fromLocalFile(clipPath()));
    player.view()->resize(320, 240);
    Recorder recorder(player);
    auto* done = player.view()->findChild<Button*>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->title(), QStringLiteral("Done"));
    EXPECT_EQ(done->geometry().top(), 0);
    EXPECT_EQ(done->height(), 44);
    EXPECT_LT(done->geometry().left(), 20);

    player.play();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return player.playbackState() == State::Playing; }, kPlayLimitMs));
    done->sendTouchUpInside();
    EXPECT_TRUE(player.isFinished());
    EXPECT_EQ(player.finishReason(), Reason::UserExited);
    EXPECT_EQ(player.playbackState(), State::Stopped);
    EXPECT_EQ(recorder.finishes, 1);

    // The stopped backend reports nothing that finishes it again.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    player.pressDone();
    EXPECT_EQ(recorder.finishes, 1);
    EXPECT_EQ(recorder.states.back(), State::Stopped);
}

TEST(MoviePlayerControllerTest, FailuresFinishOnceWithAnError) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    struct Case {
        const char* name;
        QUrl url;
        bool reachesTheFramework;
    };
    const Case cases[] = {
        {"missing file", QUrl::fromLocalFile(QStringLiteral("/nonexistent/brintavelo/clip.ogv")), true},
        {"missing on the server", QUrl(QString::fromLatin1(server.baseUrl() + "/missing.ogv")), true},
        {"ftp", QUrl(QStringLiteral("ftp://127.0.0.1/clip.ogv")), false},
        {"data", QUrl(QStringLiteral("data:video/ogg;base64,AAAA")), false},
        {"http without a host", QUrl(QStringLiteral("http:///clip.ogv")), false},
        {"empty", QUrl(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoviePlayerController player(c.url);
        Recorder recorder(player);
        player.play();
        if (!c.reachesTheFramework) {
            // Refused at once, but reported on the next turn of the event loop.
            EXPECT_FALSE(player.isFinished());
            player.play();
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return player.isFinished(); }, kPlayLimitMs));
        EXPECT_EQ(player.finishReason(), Reason::PlaybackError);
        EXPECT_FALSE(player.errorString().isEmpty());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        EXPECT_EQ(recorder.finishes, 1);
        EXPECT_EQ(player.playbackState(), State::Stopped);
    }
    EXPECT_GE(server.requestCount("/missing.ogv"), 1);
}

TEST(MoviePlayerControllerTest, GoesWhilePlayingWithoutFinishing) {
    QObject context;
    int finishes = 0;
    std::vector<State> states;
    NotificationCenter::defaultCenter().addObserver(
        &context, MoviePlayerController::PlaybackDidFinishNotification, [&](const QVariant&) { ++finishes; });
    NotificationCenter::defaultCenter().addObserver(
        &context, MoviePlayer::PlaybackStateDidChangeNotification, [&](const QVariant& object) {
            if (MoviePlayer* player = MoviePlayer::fromNotificationObject(object)) {
                states.push_back(player->playbackState());
            }
        });
    QWidget window;
    window.resize(320, 240);
    for (bool placed : {false, true}) {
        SCOPED_TRACE(placed ? "placed in a window" : "on its own");
        auto player = std::make_unique<MoviePlayerController>(QUrl::fromLocalFile(clipPath()));
        QPointer<QWidget> view = player->view();
        if (placed) {
            view->setParent(&window);
            window.show();
        }
        view->resize(320, 240);
        view->show();
        player->play();
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return player->playbackState() == State::Playing; }, kPlayLimitMs));
        states.clear();
        player.reset();
        EXPECT_TRUE(view.isNull());
        // The ducking hears it stop.
        EXPECT_EQ(states, std::vector<State>{State::Stopped});
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
    EXPECT_EQ(finishes, 0);
}

TEST(MoviePlayerControllerTest, PauseAndStopDoNotFinish) {
    MoviePlayerController player(QUrl::fromLocalFile(clipPath()));
    Recorder recorder(player);
    player.play();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return player.playbackState() == State::Playing; }, kPlayLimitMs));
    player.pause();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return player.playbackState() == State::Paused; }, kPlayLimitMs));
    player.stop();
    EXPECT_EQ(player.playbackState(), State::Stopped);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_FALSE(player.isFinished());
    EXPECT_EQ(recorder.finishes, 0);
    EXPECT_EQ(recorder.states, (std::vector<State>{State::Playing, State::Paused, State::Stopped}));
}

}  // namespace

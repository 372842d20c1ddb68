// The media menu as a person uses it: photo galleries and the photo viewer, the document page and the
// video pages, with the demo bundle against the demo server on loopback, at phone size (scale 2),
// touched through the control input and looked at in screenshots and event lines.
#include "tests/app/AppRun.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x * 2, y * 2);
}

bool colourful(const QColor& c) {
    return c.saturation() > 80 && c.value() > 60;
}

// Into the third bar slot of the second page: the media menu, rows Photos, Tilted photos, Photo stream,
// Guide, Clips, Clip of the day (61 points each from 64).
const QByteArray kOpenMedia = "wait 2.5\ntap 280 455\nwait 0.6\ntap 280 455\nwait 0.8\n";
QByteArray mediaRow(int index) {
    return "tap 160 " + QByteArray::number(64 + 61 * index + 30) + "\n";
}

AppRun runMedia(DemoStreamServer& server, const QByteArray& lines, QTemporaryDir& bundle) {
    QTemporaryDir home;
    EXPECT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl()));
    return runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null"},
                  kOpenMedia + lines + "quit\n");
}

QList<int> playingStates(const AppRun& run) {
    QList<int> states;
    for (const QJsonObject& e : run.events) {
        if (e.value("name").toString() == "RadioPlaying") {
            states << (e.value("object").isBool() ? int(e.value("object").toBool())
                                                  : e.value("object").toInt());
        }
    }
    return states;
}

int countOf(const AppRun& run, const QString& name) {
    int n = 0;
    for (const QJsonObject& e : run.events) {
        n += e.value("name").toString() == name;
    }
    return n;
}

}  // namespace

TEST(MediaPages, GalleriesShowRoundedMirroredOrTiltedThumbnailsAndTheViewerPagesAndGoesFullScreen) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir bundle;
    const QString shots = testsupport::outputPath("media-galleries");
    QDir().mkpath(shots);
    const QByteArray s = shots.toUtf8();
    // The list's rows are 80 points high under the bar; the grid's cells a third of 320 wide.
    const AppRun run = runMedia(
        server,
        mediaRow(0) + "wait 3\ntap 160 104\nwait 4\nscreenshot " + s +
            "/1-grid.png\ntap 53 117\nwait 2\nscreenshot " + s +
            "/2-viewer.png\ndrag 280 250 40 250 0.3\nwait 2\nscreenshot " + s +
            "/3-next.png\ntap 160 250\nwait 0.8\nscreenshot " + s +
            "/4-full.png\ntap 160 250\nwait 1\nscreenshot " + s +
            "/5-back.png\ntap 22 42\nwait 0.6\ntap 22 42\nwait 0.6\ntap 22 42\nwait 0.6\n" + mediaRow(1) +
            "wait 3\ntap 160 184\nwait 4\nscreenshot " + s +
            "/6-tilted.png\ndrag 160 400 160 200 0.5\nwait 1.5\nscreenshot " + s + "/7-dragged.png\n",
        bundle);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // Three rounded thumbnails a row; a reflection under the last of a row shows where no row follows.
    const QImage grid(shots + "/1-grid.png");
    ASSERT_FALSE(grid.isNull());
    for (int column = 0; column < 3; ++column) {
        EXPECT_TRUE(colourful(at(grid, 53 + 107 * column, 117))) << column;
        EXPECT_LT(at(grid, 3 + 107 * column, 67).value(), 60) << "a rounded corner " << column;
    }
    EXPECT_GT(tone(grid, QRect(220, 388, 90, 16)).mean, tone(grid, QRect(115, 388, 90, 16)).mean + 10)
        << "the reflection under the ninth, none under the empty cell beside it";

    // The viewer shows the photo; a drag pages to the next one; a tap goes full screen over the bar, a
    // second tap comes back.
    const QImage viewer(shots + "/2-viewer.png");
    const QImage next(shots + "/3-next.png");
    const QImage full(shots + "/4-full.png");
    const QImage back(shots + "/5-back.png");
    ASSERT_FALSE(viewer.isNull() || next.isNull() || full.isNull() || back.isNull());
    EXPECT_TRUE(colourful(at(viewer, 160, 250)));
    EXPECT_TRUE(colourful(at(next, 160, 250)));
    EXPECT_NE(at(viewer, 160, 250).hue() / 20, at(next, 160, 250).hue() / 20) << "another photo";
    EXPECT_LT(tone(back, QRect(0, 22, 320, 40)).mean, 80) << "the container's bar is back";
    EXPECT_NEAR(at(full, 160, 250).hue(), at(next, 160, 250).hue(), 10) << "full screen keeps the photo";

    // The tilted grid leans back at its top: its first row narrower than the screen; a drag lessens it.
    const QImage tilted(shots + "/6-tilted.png");
    const QImage dragged(shots + "/7-dragged.png");
    ASSERT_FALSE(tilted.isNull() || dragged.isNull());
    int left = 0;
    while (left < 160 && !colourful(at(tilted, left, 150))) {
        ++left;
    }
    EXPECT_GT(left, 8) << "the top row starts inside the screen";
    EXPECT_LT(left, 60);
    EXPECT_GT(tone(tilted, QRect(0, 150, 320, 200)).spread, 10);
    EXPECT_NE(tone(dragged, QRect(0, 100, 320, 300)).mean, tone(tilted, QRect(0, 100, 320, 300)).mean);
}

TEST(MediaPages, TheGuideFlipsThroughItsPagesWithDotsThatFade) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir bundle;
    const QString shots = testsupport::outputPath("media-guide");
    QDir().mkpath(shots);
    const QByteArray s = shots.toUtf8();
    const AppRun run = runMedia(server,
                                mediaRow(3) + "wait 1.5\nscreenshot " + s +
                                    "/1-first.png\ndrag 250 250 50 250 0.3\nwait 0.5\nscreenshot " + s +
                                    "/2-second.png\nwait 3\nscreenshot " + s + "/3-later.png\n",
                                bundle);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QImage first(shots + "/1-first.png");
    const QImage second(shots + "/2-second.png");
    const QImage later(shots + "/3-later.png");
    ASSERT_FALSE(first.isNull() || second.isNull() || later.isNull());
    // Page one is red, page two green; the dots show while flipping, the second one current.
    const QColor red = at(first, 40, 200);
    const QColor green = at(second, 40, 200);
    EXPECT_GT(red.red(), red.green() + 60);
    EXPECT_GT(green.green(), green.red() + 60);
    EXPECT_GT(qGray(at(second, 160, 420).rgb()), 200) << "the current dot";
    EXPECT_LT(qGray(at(later, 160, 420).rgb()), qGray(at(second, 160, 420).rgb()) - 60) << "the dots faded";
}

TEST(MediaPages, ClipsPlayFullScreenAndTheClipPageHandsTheRadioBack) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir bundle;
    const QString shots = testsupport::outputPath("media-clips");
    QDir().mkpath(shots);
    const QByteArray s = shots.toUtf8();
    // While the clip starts, a screenshot every half second for 3 s: a loaded machine may take a while
    // to put the player up.
    QByteArray playingShots;
    for (int i = 1; i <= 6; ++i) {
        playingShots += "wait 0.5\nscreenshot " + s + "/2-playing-" + QByteArray::number(i) + ".png\n";
    }
    // The search list: its own bar under the container's, then rows of 80 points.
    const AppRun run = runMedia(server,
                                "wait 3\n" + mediaRow(4) + "wait 3\nscreenshot " + s +
                                    "/1-list.png\ntap 160 148\n" + playingShots +
                                    "wait 6\ntap 22 42\nwait 0.6\n" + mediaRow(5) +
                                    "wait 1\ntap 160 200\nwait 10\nscreenshot " + s + "/3-after.png\n",
                                bundle);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QImage list(shots + "/1-list.png");
    ASSERT_FALSE(list.isNull());
    EXPECT_TRUE(colourful(at(list, 15, 122))) << "the first result's picture";
    EXPECT_GT(tone(list, QRect(85, 130, 200, 36)).spread, 10) << "its title";
    // The clip covers the screen with its Done control, and closes by itself at its end.
    double darkest = 255;
    for (int i = 1; i <= 6; ++i) {
        const QImage playing(shots + "/2-playing-" + QString::number(i) + ".png");
        ASSERT_FALSE(playing.isNull());
        darkest = std::min(darkest, tone(playing, QRect(0, 100, 320, 300)).mean);
    }
    EXPECT_LT(darkest, 20);
    EXPECT_EQ(countOf(run, "MoviePlayerPlaybackDidFinishNotification"), 2);
    // The radio played, stopped for the clip page's clip, and came back on after it.
    const QList<int> states = playingStates(run);
    ASSERT_GE(states.size(), 4);
    const int stopped = int(states.indexOf(0));
    ASSERT_GE(stopped, 1);
    EXPECT_EQ(states.last(), 2);
    EXPECT_GT(states.lastIndexOf(1), stopped);
    QByteArrayList targets;
    for (const auto& request : server.requests()) {
        targets << request.target;
    }
    EXPECT_TRUE(targets.contains("/search/top10+rock+songs/1?af=1")) << targets.join(' ').toStdString();
}

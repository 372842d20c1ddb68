// The standard main screen as a person drives it: the demo bundle headless at phone size (scale 2),
// touched through the control input, looked at in screenshots and the event lines.
#include "tests/app/AppRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>

namespace {

// The four button slots of the bar at the bottom of the phone screen (y 431 to 480).
QRect slot(int index) {
    return QRect(index * 80, 431, 80, 49);
}

struct MainScreenRun {
    AppRun run;
    QImage shot;
};

MainScreenRun drive(const QString& name, const QByteArray& lines, const QStringList& extra = {}) {
    QTemporaryDir home, bundle;
    const QString shot = testsupport::outputPath(name);
    QFile::remove(shot);
    QStringList args{"--bundle", adFreeDemoBundle(bundle), "--home", home.path()};
    args << extra;
    MainScreenRun result;
    // The launch image is gone 2.1 s after the boot.
    result.run = runApp(args, "wait 2.5\n" + lines + "screenshot " + shot.toUtf8() + "\nquit\n");
    result.shot = QImage(shot);
    return result;
}

bool logged(const AppRun& run, const QString& line) {
    return run.logLines().contains(line);
}

}  // namespace

TEST(MainScreen, ShowsThePlayerPageOverTheButtonBar) {
    QTemporaryDir home, bundle;
    const QString shot = testsupport::outputPath("main-screen.png");
    QFile::remove(shot);
    const AppRun run = runApp({"--bundle", adFreeDemoBundle(bundle), "--home", home.path(),
                               "--screenshot", shot, "--after", "2.5"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(logged(run, "main view MainView")) << run.logLines().join('\n').toStdString();
    const QImage image(shot);
    ASSERT_EQ(image.size(), QSize(640, 960));

    // The first button shows its selected (bright) icon, the next two their normal (dimmed) ones, and
    // the last quarter holds the "next" arrow.
    const Tone first = tone(image, slot(0)), second = tone(image, slot(1)), third = tone(image, slot(2));
    const Tone arrow = tone(image, slot(3));
    EXPECT_GT(first.mean, second.mean + 5);
    EXPECT_NEAR(second.mean, third.mean, 10);
    EXPECT_GT(arrow.spread, 5);  // something drawn there, not the bare bar
    // The player page above the bar.
    EXPECT_LT(tone(image, QRect(0, 100, 320, 300)).mean, 100);
}

TEST(MainScreen, TheAlarmButtonOpensItsContainerAndMovesTheBannerArea) {
    const MainScreenRun r = drive("main-screen-alarm.png", "tap 120 455\nwait 0.6\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.errors.toStdString();
    EXPECT_TRUE(logged(r.run, "ads: banner frame 0,62,320,373")) << r.run.logLines().join('\n').toStdString();
    ASSERT_FALSE(r.shot.isNull());
    // The container's black 44-point bar under the status bar, titled in white.
    const Tone bar = tone(r.shot, QRect(0, 22, 320, 40));
    EXPECT_LT(bar.mean, 80);
    EXPECT_GT(bar.spread, 5);  // the title "toot"
    // The second button is selected now.
    EXPECT_GT(tone(r.shot, slot(1)).mean, tone(r.shot, slot(0)).mean + 5);
}

TEST(MainScreen, TheNextArrowSlidesTheStripToItsSecondPage) {
    const MainScreenRun before = drive("main-screen-strip-before.png", "");
    const MainScreenRun after = drive("main-screen-strip.png", "tap 280 455\nwait 0.6\n");
    ASSERT_EQ(after.run.exitCode, 0) << after.run.errors.toStdString();
    ASSERT_FALSE(after.shot.isNull());
    ASSERT_FALSE(before.shot.isNull());
    // Second page: the previous arrow, news, the sub-menu and the media menu, and no next arrow (the
    // hand-over button, the last one, is filtered out on a device with multitasking).
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(tone(after.shot, slot(i)).spread, 5) << i;
    }
    // The page above did not change.
    EXPECT_NEAR(tone(after.shot, QRect(0, 100, 320, 300)).mean,
                tone(before.shot, QRect(0, 100, 320, 300)).mean, 2);
}

TEST(MainScreen, TheDebugGestureAddsTheDebugPagesAndTheLogPageOpens) {
    const MainScreenRun r =
        drive("main-screen-debug.png", "drag 160 40 160 470 0.3\ntap 200 455\nwait 0.6\n");
    ASSERT_EQ(r.run.exitCode, 0) << r.run.errors.toStdString();
    bool debugOn = false;
    for (const QJsonObject& e : r.run.events) {
        debugOn = debugOn || (e.value("type").toString() == "notification" &&
                              e.value("name").toString() == "zorp_debug_on");
    }
    EXPECT_TRUE(debugOn);
    ASSERT_FALSE(r.shot.isNull());
    // The third button (the stream log) is selected and its page replaced the dark player placeholder.
    EXPECT_GT(tone(r.shot, slot(2)).mean, tone(r.shot, slot(0)).mean + 5);
}

TEST(MainScreen, WithoutMultitaskingTheLastButtonHandsTheStreamToTheSystem) {
    // Its third page: the previous arrow, the media menu, the hand-over button.
    const MainScreenRun r = drive("main-screen-handover.png",
                                  "tap 280 455\nwait 0.6\ntap 280 455\nwait 0.6\ntap 200 455\nwait 0.2\n",
                                  {"--device", "phone:multitasking=0"});
    ASSERT_EQ(r.run.exitCode, 0) << r.run.errors.toStdString();
    bool opened = false;
    for (const QJsonObject& e : r.run.events) {
        opened =
            opened || e.value("text").toString().startsWith("open address: http://127.0.0.1:8765/fm.mp3");
    }
    EXPECT_TRUE(opened);
}

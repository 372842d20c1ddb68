// The player page as a person uses it: the demo bundle against the demo server on loopback, at phone
// size (scale 2), touched through the control input and looked at in screenshots and event lines.
#include "tests/app/AppRun.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace {

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x * 2, y * 2);
}

bool isRed(const QColor& c) {
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}
bool isGreen(const QColor& c) {
    return c.green() > 120 && c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}
bool isOrange(const QColor& c) {
    return c.red() > 180 && c.green() > 80 && c.green() < 200 && c.blue() < 80;
}

// How many pixels of a square of side `side` points around a centre are close to white.
int whitish(const QImage& image, int cx, int cy, int side) {
    int n = 0;
    for (int y = (cy - side / 2) * 2; y < (cy + side / 2) * 2; ++y) {
        for (int x = (cx - side / 2) * 2; x < (cx + side / 2) * 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    }
    return n;
}

// The playing states posted from the event at `from` on; a stop posts the boolean NO, read as 0.
QList<int> playingStates(const AppRun& run, int from = 0) {
    QList<int> states;
    for (int i = std::max(from, 0); i < run.events.size(); ++i) {
        const QJsonObject& e = run.events[i];
        if (e.value("name").toString() == "RadioPlaying") {
            states << (e.value("object").isBool() ? int(e.value("object").toBool())
                                                  : e.value("object").toInt());
        }
    }
    return states;
}

int eventIndex(const AppRun& run, const std::function<bool(const QJsonObject&)>& match, int from = 0) {
    for (int i = from; i < run.events.size(); ++i) {
        if (match(run.events[i])) {
            return i;
        }
    }
    return -1;
}

auto control(const QString& command) {
    return [command](const QJsonObject& e) {
        return e.value("type").toString() == "control" && e.value("command").toString() == command;
    };
}

auto logLine(const QString& line) {
    return [line](const QJsonObject& e) {
        return e.value("name").toString() == "TesmorvelLogNotification" &&
               e.value("object").toString() == line;
    };
}

}  // namespace

TEST(PlayerPage, WheelPicksSheetAndNewsEndToEnd) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    ASSERT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl()));
    const QString shots = testsupport::outputPath("player-page");
    QDir().mkpath(shots);
    const QByteArray script =
        QStringLiteral(
            "wait 3\nscreenshot %1/1-start.png\n"
            // A slow drag: the wheel's fling counts moves, and a loaded machine delivers fewer, longer
            // ones of a quick drag.
            "drag 220 222 60 222 3\nwait 1\nscreenshot %1/2-dragged.png\n"
            "tap 160 222\nscreenshot %1/3-picked.png\n"
            "wait 30\n"
            "tap 22 42\nalert 0\nwait 0.6\nscreenshot %1/4-alarms.png\ntap 22 42\nwait 0.6\n"
            "tap 160 222\nwait 0.6\nscreenshot %1/5-stopped.png\n"
            "tap 160 76\nwait 8\nscreenshot %1/6-news.png\nquit\n")
            .arg(shots)
            .toUtf8();
    const AppRun run = runApp(
        {"--bundle", bundle.path(), "--home", home.path(), "--audio", "null", "--clock-rate", "4"}, script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // Autoplay of channel 0: its red picture in front with its reflection below, the stop image.
    const QImage start(shots + "/1-start.png");
    ASSERT_FALSE(start.isNull());
    EXPECT_TRUE(isRed(at(start, 160, 222)));
    const QColor reflection = at(start, 160, 345);
    EXPECT_GT(reflection.red(), reflection.green() + 20);  // fainter red below the picture
    EXPECT_LT(reflection.red(), at(start, 160, 222).red());
    EXPECT_TRUE(isRed(at(start, 27, 405)));

    // Dragged one channel on: channel 1 (green) in front, slivers of the neighbours at the edges.
    const QImage dragged(shots + "/2-dragged.png");
    EXPECT_TRUE(isGreen(at(dragged, 160, 222)));
    EXPECT_FALSE(isGreen(at(dragged, 5, 222)));
    EXPECT_FALSE(isGreen(at(dragged, 315, 222)));

    // The tap plays channel 1: connecting, then playing, after the autoplay of channel 0.
    const int tap = eventIndex(run, control("tap 160 222"));
    ASSERT_GE(tap, 0);
    // A control line is written once it has run: count from the line before the tap.
    const QList<int> afterTap = playingStates(run, eventIndex(run, control("wait 1")));
    ASSERT_GE(afterTap.size(), 2);
    EXPECT_TRUE(afterTap.indexOf(1) >= 0 && afterTap.indexOf(2) > afterTap.indexOf(1))
        << QString::number(afterTap.size()).toStdString();

    // While it connects, the spinner darkens a 64-point circle over the front picture.
    const QImage picked(shots + "/3-picked.png");
    EXPECT_LT(qGray(at(picked, 160, 252).rgb()) + 15, qGray(at(picked, 160, 275).rgb()));
    EXPECT_TRUE(isGreen(at(picked, 160, 275)));

    // Titles from the stream and the news feed fetched from the server.
    int titles = 0;
    for (const QJsonObject& e : run.events) {
        titles += e.value("name").toString() == "RadioTitle" &&
                  e.value("object").toString().startsWith("Demo Artist");
    }
    EXPECT_GT(titles, 0);
    bool news = false;
    for (const auto& request : server.requests()) {
        news = news || request.path == "/news.xml";
    }
    EXPECT_TRUE(news);

    // The alarm sheet's first button opens the "Alarms" container over the window; its close button
    // takes it away and the ads are resumed.
    const QImage alarms(shots + "/4-alarms.png");
    EXPECT_LT(qGray(at(alarms, 160, 100).rgb()), 60);  // the alarm list's dark page over the wheel
    const int paused = eventIndex(run, logLine("ads: paused"), tap);
    ASSERT_GE(paused, 0);
    EXPECT_GE(eventIndex(run, logLine("ads: resumed"), paused), 0);

    // The same channel again while playing stops it and the play image comes back.
    EXPECT_EQ(playingStates(run).last(), 0);
    const QImage stopped(shots + "/5-stopped.png");
    EXPECT_FALSE(isRed(at(stopped, 27, 405)));
    EXPECT_GT(whitish(stopped, 27, 405, 20), 20);

    // The ticker tap shows the last headline's page, naming its address on the demo server.
    bool shown = false;
    for (const QJsonObject& e : run.events) {
        shown = shown || e.value("name").toString() == "viewShowRequest";
    }
    EXPECT_TRUE(shown);
    // The headline's page is asked of the server. (Whether the engine has drawn it by the screenshot
    // depends on the machine: it is not probed here.)
    bool headline = false;
    for (const auto& request : server.requests()) {
        headline = headline || request.path.startsWith("/news/");
    }
    EXPECT_TRUE(headline);
    EXPECT_FALSE(QImage(shots + "/6-news.png").isNull());
}

TEST(PlayerPage, TheChannelListPicksARowAndPlaysIt) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    ASSERT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl(), "\t<key>Channel List</key>\n\t<true/>\n"));
    const QString shots = testsupport::outputPath("player-page-list");
    QDir().mkpath(shots);
    // The table: one section "K" (every name begins so), its header, then the rows sorted by name:
    // Kestrel Bay Classics (channel 3) first.
    const QByteArray script = QStringLiteral(
                                  "wait 3\ntap 160 222\nwait 0.6\nscreenshot %1/1-table.png\n"
                                  "tap 120 135\nwait 1\nscreenshot %1/2-picked.png\nquit\n")
                                  .arg(shots)
                                  .toUtf8();
    const AppRun run = runApp(
        {"--bundle", bundle.path(), "--home", home.path(), "--audio", "null", "--clock-rate", "4"}, script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    const QImage table(shots + "/1-table.png");
    ASSERT_FALSE(table.isNull());
    EXPECT_GT(whitish(table, 160, 200, 100), 1000);  // the table's rows
    const QImage picked(shots + "/2-picked.png");
    EXPECT_TRUE(isOrange(at(picked, 160, 222))) << at(picked, 160, 222).name().toStdString();
    const int paused = eventIndex(run, logLine("ads: paused"));
    ASSERT_GE(paused, 0);
    EXPECT_GE(eventIndex(run, logLine("ads: resumed"), paused), 0);
    bool classics = false;
    for (const auto& request : server.requests()) {
        classics = classics || request.path == "/classics.pls";
    }
    EXPECT_TRUE(classics);
}

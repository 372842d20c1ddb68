// Advertising as a listener meets it: the demo bundle with its ad spaces against the demo server's fake
// ad network on loopback, headless at phone size (scale 2), looked at in screenshots, event lines and
// the network's own request log.
#include "ads/WSAdReply.h"
#include "tests/app/AppRun.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/AdNetworkRoutes.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QByteArray kLogNote = "TesmorvelLogNotification ";

// The ad area of the standard main screen, in points: the banner stands at its bottom.
constexpr int kAdAreaBottom = 89 + 295;

// The application time of each log line that is `line`, in seconds from the first event.
QList<double> timesOf(const AppRun& run, const QString& line) {
    QList<double> times;
    if (run.events.isEmpty()) {
        return times;
    }
    const QDateTime start = QDateTime::fromString(run.events[0].value("time").toString(), Qt::ISODateWithMs);
    for (const QJsonObject& e : run.events) {
        if (e.value("name").toString() == "TesmorvelLogNotification" &&
            e.value("object").toString() == line) {
            times << start.msecsTo(QDateTime::fromString(e.value("time").toString(), Qt::ISODateWithMs)) /
                         1000.0;
        }
    }
    return times;
}

// The control lines that did not go as asked (a `waitfor` that timed out among them).
QStringList refused(const AppRun& run) {
    QStringList lines;
    for (const QJsonObject& e : run.events) {
        if (e.value("type").toString() == "control" && !e.value("ok").toBool()) {
            lines << e.value("command").toString() + ": " + e.value("message").toString();
        }
    }
    return lines;
}

// How much of a rectangle (points) has the colour, within a small distance per channel: 0 to 1.
double share(const QImage& image, const QRect& points, const QColor& colour) {
    int hits = 0, n = 0;
    for (int y = points.top() * 2; y <= points.bottom() * 2 + 1; y += 2) {
        for (int x = points.left() * 2; x <= points.right() * 2 + 1; x += 2) {
            const QColor c = image.pixelColor(x, y);
            hits += std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                    std::abs(c.blue() - colour.blue()) < 24;
            ++n;
        }
    }
    return n ? double(hits) / n : 0;
}

// A plain GET of the server's path; the body.
QByteArray get(const DemoStreamServer& server, const QByteArray& path) {
    const QUrl base(QString::fromLatin1(server.baseUrl()));
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    if (!socket.waitForConnected(5000)) {
        return {};
    }
    socket.write("GET " + path + " HTTP/1.1\r\nHost: " + base.authority().toLatin1() +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000)) {
        answer += socket.readAll();
    }
    answer += socket.readAll();
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

// The demo bundle with its ad spaces, its addresses on the server, run with the control script.
AppRun runWithAds(const DemoStreamServer& server, const QByteArray& script, const QStringList& extra = {},
                  const QList<QPair<QByteArray, QByteArray>>& replacements = {}) {
    QTemporaryDir home, bundle;
    EXPECT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl(), {}, replacements, DemoAds::Keep));
    return runApp(QStringList{"--bundle", bundle.path(), "--home", home.path(), "--audio", "null"} + extra,
                  script);
}

const QColor kSplashBlue(0x1f, 0x5f, 0xa8);
const QColor kBannerOrange(0xe2, 0x73, 0x1c);
const QColor kExpandedPeach(0xf6, 0xc0, 0x8f);

}  // namespace

TEST(AdNetwork, TheSplashShowsThreeSecondsThenTheMainScreenAndABannerFadesIntoTheAdArea) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    const QString shots = testsupport::outputPath("ad-network");
    QDir().mkpath(shots);
    // The in-animation runs 0.5 s after a delay of 0.3 s from "banner shown": stills every 0.1 s from
    // then to well after its end.
    constexpr int kStills = 16;
    QByteArray script = "waitfor 60 " + kLogNote + "ads: splash shown\nwait 1\n" +
                        QStringLiteral("screenshot %1/0-splash.png\n").arg(shots).toUtf8() + "waitfor 60 " +
                        kLogNote + "ads: banner shown\n";
    for (int i = 0; i < kStills; ++i) {
        script += QStringLiteral("screenshot %1/banner-%2.png\nwait 0.1\n").arg(shots).arg(i).toUtf8();
    }
    script += "wait 0.5\n" + QStringLiteral("screenshot %1/banner-standing.png\nquit\n").arg(shots).toUtf8();
    const AppRun run = runWithAds(server, script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_TRUE(refused(run).isEmpty()) << refused(run).join('\n').toStdString();
    const QString log = run.logLines().join('\n');

    // The splash stands its 3 s before the main screen comes.
    const QList<double> shown = timesOf(run, "ads: splash shown"), over = timesOf(run, "ads: splash over");
    ASSERT_EQ(shown.size(), 1) << log.toStdString();
    ASSERT_EQ(over.size(), 1) << log.toStdString();
    EXPECT_GE(over[0] - shown[0], 2.95);
    EXPECT_LT(over[0] - shown[0], 4.5);
    EXPECT_GT(run.indexOf("boot"), run.indexOf("ads: splash over"));
    const QImage splash(shots + "/0-splash.png");
    ASSERT_FALSE(splash.isNull());
    EXPECT_GT(share(splash, QRect(0, 0, 320, 480), kSplashBlue), 0.6);

    // The banner fades in at the bottom of the ad area, over the page: first the page, then stills
    // where the banner's colour is mixed with the page's, then the banner.
    const QRect banner(0, kAdAreaBottom - 50, 270, 50);
    const QImage coming(shots + "/banner-0.png"), standing(shots + "/banner-standing.png");
    ASSERT_FALSE(coming.isNull());
    ASSERT_FALSE(standing.isNull());
    EXPECT_LT(share(coming, banner, kBannerOrange), 0.05);
    EXPECT_GT(share(standing, banner, kBannerOrange), 0.7);
    const double before = tone(coming, banner).mean, after = tone(standing, banner).mean;
    int mixed = 0;
    for (int i = 1; i < kStills; ++i) {
        const QImage still(shots + QStringLiteral("/banner-%1.png").arg(i));
        ASSERT_FALSE(still.isNull()) << i;
        const double mean = tone(still, banner).mean;
        mixed += share(still, banner, kBannerOrange) < 0.5 && std::abs(mean - before) > 5 &&
                 std::abs(mean - after) > 5;
    }
    EXPECT_GE(mixed, 1) << "no still caught the banner half-way in";
}

TEST(AdNetwork, TheBannerExpandsToItsFullSizeAtTheBottomAndItsCloseControlRemovesIt) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    const QString shots = testsupport::outputPath("ad-network");
    QDir().mkpath(shots);
    // The first banner is the expandable one: its expand link left of x 270, its close control right.
    const int bannerY = kAdAreaBottom - 25;
    const QByteArray script = "waitfor 60 " + kLogNote + "ads: banner shown\nwait 1.5\n" + "tap 135 " +
                              QByteArray::number(bannerY) + "\nwait 1.5\n" +
                              QStringLiteral("screenshot %1/4-expanded.png\n").arg(shots).toUtf8() +
                              "tap 295 " + QByteArray::number(kAdAreaBottom - 250 + 25) + "\nwait 1.5\n" +
                              QStringLiteral("screenshot %1/5-closed.png\nquit\n").arg(shots).toUtf8();
    const AppRun run = runWithAds(server, script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_TRUE(refused(run).isEmpty()) << refused(run).join('\n').toStdString();

    const QImage expanded(shots + "/4-expanded.png"), closed(shots + "/5-closed.png");
    ASSERT_FALSE(expanded.isNull());
    ASSERT_FALSE(closed.isNull());
    // 320 × 250 standing on the area's bottom: the banner's row on top, the expanded part under it.
    const int top = kAdAreaBottom - 250;
    EXPECT_GT(share(expanded, QRect(0, top + 5, 260, 40), kBannerOrange), 0.7);
    EXPECT_GT(share(expanded, QRect(0, top + 60, 320, 30), kExpandedPeach), 0.9);
    EXPECT_GT(share(expanded, QRect(0, kAdAreaBottom - 20, 320, 15), kExpandedPeach), 0.9);
    EXPECT_LT(share(expanded, QRect(0, top - 30, 320, 25), kExpandedPeach), 0.01);
    EXPECT_LT(share(expanded, QRect(0, top - 30, 320, 25), kBannerOrange), 0.01);
    // Closed: the page shows through the whole area again.
    EXPECT_LT(share(closed, QRect(0, top, 320, 250), kExpandedPeach), 0.01);
    EXPECT_LT(share(closed, QRect(0, top, 320, 250), kBannerOrange), 0.01);
}

TEST(AdNetwork, TheNetworksLogShowsTheBannerRequestWithTheAdUserAgent) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    const AppRun run = runWithAds(server, "waitfor 60 " + kLogNote + "ads: banner shown\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_TRUE(refused(run).isEmpty()) << refused(run).join('\n').toStdString();

    const QByteArray log = get(server, kAdLogPath);
    bool found = false;
    for (const QByteArray& line : log.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (!fields[0].startsWith(QByteArray("GET ") + kAdRequestPath + "?")) {
            continue;
        }
        const QUrlQuery query(QUrl(QString::fromLatin1(fields[0].mid(4))).query());
        if (query.queryItemValue("sid") != "demo-banner") {
            continue;
        }
        found = true;
        const QString target = QString::fromLatin1(fields[0].mid(4));
        EXPECT_TRUE(target.startsWith(QStringLiteral("%1?uuid=").arg(QString::fromLatin1(kAdRequestPath))))
            << target.toStdString();
        EXPECT_TRUE(target.contains("&sid=demo-banner&ver=2.3&mode=0&")) << target.toStdString();
        EXPECT_FALSE(query.queryItemValue("uuid").isEmpty());
        ASSERT_GE(fields.size(), 2) << line.toStdString();
        EXPECT_EQ(fields[1], "User-Agent: " + WSAdReply::userAgent().toLatin1()) << line.toStdString();
    }
    EXPECT_TRUE(found) << log.toStdString();
}

TEST(AdNetwork, AFailingBannerIsTriedAgainAMinuteLater) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    // 130 s of application time at eight times the pace.
    const AppRun run = runWithAds(server, "wait 130\nquit\n", {"--clock-rate", "8"},
                                  {{"<string>demo-banner</string>", "<string>fail-status</string>"}});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString log = run.logLines().join('\n');
    const QList<double> failed = timesOf(run, "ads: banner failed, next attempt in 60 s");
    ASSERT_GE(failed.size(), 2) << log.toStdString();
    for (int i = 1; i < failed.size(); ++i) {
        EXPECT_GE(failed[i] - failed[i - 1], 59.9) << log.toStdString();
        EXPECT_LT(failed[i] - failed[i - 1], 70) << log.toStdString();
    }
    // Each try a minute later asks the network once: the two banners stacked at the start, then one
    // per try (the last one may still be on its way).
    int asked = 0;
    for (const auto& request : server.requests()) {
        asked += request.path == kAdRequestPath && QUrlQuery(QString::fromLatin1(request.query))
                                                           .queryItemValue("sid") == "fail-status";
    }
    EXPECT_GE(asked, failed.size() + 1) << log.toStdString();
    EXPECT_LE(asked, failed.size() + 2) << log.toStdString();
}

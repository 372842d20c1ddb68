// Web pages, the sub-menu, the store search and the share menu as a person uses them: the demo bundle
// against the demo server on loopback, at phone size (scale 2), touched through the control input and
// looked at in screenshots and event lines.
#include "tests/app/AppRun.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"
#include "tools/demoserver/WebPageRoutes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cmath>

namespace {

// The `open` event lines, in order: address and whether it was handed on.
QList<QPair<QString, bool>> opened(const AppRun& run) {
    QList<QPair<QString, bool>> list;
    for (const QJsonObject& e : run.events) {
        if (e.value("type").toString() == "open") {
            list.append({e.value("address").toString(), e.value("accepted").toBool()});
        }
    }
    return list;
}

// What the control input answered to the line.
QString answer(const AppRun& run, const QString& command) {
    for (const QJsonObject& e : run.events) {
        if (e.value("type").toString() == "control" && e.value("command").toString() == command) {
            return e.value("message").toString();
        }
    }
    return QString();
}

// The window centre of the links page's row, the page standing under the container's bar at 64.
QByteArray linkRow(const QString& id) {
    const int index = int(linkRowIds().indexOf(id));
    EXPECT_GE(index, 0) << id.toStdString();
    return "160 " + QByteArray::number(64 + kLinkRowHeight * index + kLinkRowHeight / 2);
}

// Into the second page of the bar, then its sub-menu ("More"): rows alarm, sleep timer, links, store.
const QByteArray kOpenMore = "wait 2.5\ntap 280 455\nwait 0.6\ntap 200 455\nwait 0.8\n";

int requestCount(const DemoStreamServer& server, const QByteArray& path) {
    int n = 0;
    for (const auto& request : server.requests()) {
        n += request.path == path;
    }
    return n;
}

int count(const AppRun& run, const QString& line) {
    return int(run.logLines().count(line));
}

}  // namespace

TEST(WebPages, TheLinksPageConfirmsMailOpensStoreLinksAndResolvesReferrals) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    ASSERT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl()));
    const QString shots = testsupport::outputPath("web-pages");
    QDir().mkpath(shots);
    const QByteArray script = kOpenMore +
                              QStringLiteral(
                                  "screenshot %1/0-more.png\n"
                                  "tap 160 292\nscreenshot %1/1-waiting.png\n"
                                  "wait 3\nscreenshot %1/2-links.png\n")
                                  .arg(shots)
                                  .toUtf8() +
                              "tap " + linkRow("mail") + "\nwait 0.5\nalert\nalert 1\nwait 0.3\n" + "tap " +
                              linkRow("store") + "\nwait 0.5\n" + "tap " + linkRow("scripted-store") +
                              "\nwait 0.5\n" + "tap " + linkRow("scripted-other") + "\nwait 0.5\n" + "tap " +
                              linkRow("referral") + "\nwait 2\nquit\n";
    const AppRun run = runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null"}, script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // The sub-menu's four rows, then the links page: first the spinner on the page under the
    // container's one bar, then the page itself.
    const QImage more(shots + "/0-more.png");
    ASSERT_FALSE(more.isNull());
    const QImage waiting(shots + "/1-waiting.png");
    ASSERT_FALSE(waiting.isNull());
    const QImage links(shots + "/2-links.png");
    ASSERT_FALSE(links.isNull());
    EXPECT_LT(tone(links, QRect(0, 22, 320, 40)).mean, 80) << "the container's dark bar";
    EXPECT_GT(tone(links, QRect(200, 70, 100, 300)).mean, 200)
        << "the page's light rows below it, no second bar";
    EXPECT_GT(tone(waiting, QRect(140, 220, 40, 40)).spread, tone(links, QRect(140, 220, 40, 40)).spread)
        << "the spinner while the page waits";

    // The mail link asks first; its confirmation opens the address, which the desktop is not given.
    EXPECT_EQ(answer(run, "alert"),
              "alert \"Do you want to send message to\" \"a@b.c?subject=Hi there\" | 0: Cancel | 1: Ok");
    const auto list = opened(run);
    ASSERT_GE(list.size(), 3) << run.logLines().join('\n').toStdString();
    EXPECT_EQ(list[0], qMakePair(QStringLiteral("mailto:a@b.c?subject=Hi%20there"), false));
    // The tapped store link leaves the app; the same kind of address set by a script does not, nor
    // does a scripted unknown scheme.
    EXPECT_EQ(list[1], qMakePair(QStringLiteral("itms://127.0.0.1/album/1"), false));
    // The referral is followed in the background: the second address that redirected is opened.
    QByteArray hop = server.baseUrl() + "/referral/hop";
    hop.replace("127.0.0.1", "localhost");
    EXPECT_EQ(list[2], qMakePair(QString::fromLatin1(hop), true));
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(requestCount(server, "/links.html"), 1);
    EXPECT_EQ(requestCount(server, "/referral/end"), 1);
}

TEST(WebPages, APageThatCannotLoadSaysSoWithoutASpinner) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    // The links row points at a port where nothing listens (any more).
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QByteArray closedBase = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
    closed.close();
    ASSERT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl(), {},
                               {{server.baseUrl() + "/links.html", closedBase + "/links.html"}}));
    const QString shot = testsupport::outputPath("web-pages-failed.png");
    const AppRun run = runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null"},
                              kOpenMore + "tap 160 292\nwait 3\nscreenshot " + shot.toUtf8() + "\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(run.errors.contains("fail ")) << run.errors.toStdString();
    // The message's text across the middle of the page on a plain page: no spinner, no engine page.
    EXPECT_GT(tone(image, QRect(40, 238, 240, 16)).spread, 10);
    EXPECT_LT(tone(image, QRect(130, 260, 60, 60)).spread, 2);
    EXPECT_LT(tone(image, QRect(0, 70, 320, 150)).spread, 2);
}

TEST(WebPages, BelowSystemSixTheShareMenuIsAnActionSheetOfTheFlaggedItems) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    ASSERT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl()));
    const QString shots = testsupport::outputPath("web-pages-share-5");
    QDir().mkpath(shots);
    const QByteArray script = QStringLiteral(
                                  "wait 4\ntap 298 42\nwait 0.5\nalert\nalert 0\nwait 3\n"
                                  "screenshot %1/1-store.png\ntap 160 116\nwait 0.3\n"
                                  "tap 22 42\nwait 0.5\nscreenshot %1/2-closed.png\nquit\n")
                                  .arg(shots)
                                  .toUtf8();
    const AppRun run = runApp(
        {"--bundle", bundle.path(), "--home", home.path(), "--audio", "null", "--device", "phone:system=5.1"},
        script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // Channel 0 plays with every sharing flag on: the four items and the cancel button.
    EXPECT_EQ(answer(run, "alert"),
              "action sheet \"Share this title\" | 0: Find it in the store | 1: Share with friends | "
              "2: Post a short message | 3: Look for a video | 4: Cancel");
    // The store item's page shows the fixture's rows; a row opens its track page.
    const QImage store(shots + "/1-store.png");
    ASSERT_FALSE(store.isNull());
    EXPECT_GT(tone(store, QRect(70, 84, 240, 64)).spread, 10) << "the first row's texts";
    EXPECT_GT(requestCount(server, "/WebObjects/MZStoreServices.woa/wa/wsSearch"), 0);
    const auto list = opened(run);
    ASSERT_EQ(list.size(), 1);
    EXPECT_TRUE(list[0].first.startsWith(QString::fromLatin1(server.baseUrl() + "/store/track/")))
        << list[0].first.toStdString();
    EXPECT_TRUE(list[0].second);
    // The ads paused for the sheet and resumed when the page closed.
    const int paused = run.indexOf("ads: paused");
    ASSERT_GE(paused, 0) << run.logLines().join('\n').toStdString();
    EXPECT_GT(run.indexOf("ads: resumed", paused), paused);
    EXPECT_EQ(count(run, "ads: paused"), count(run, "ads: resumed"));
}

TEST(WebPages, FromSystemSixTheShareSheetOffersTheStoreSearch) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    ASSERT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl()));
    const QString shots = testsupport::outputPath("web-pages-share-6");
    QDir().mkpath(shots);
    const QByteArray script = QStringLiteral(
                                  "wait 4\ntap 298 42\nwait 0.5\nscreenshot %1/1-sheet.png\n"
                                  "alert\nalert 0\nwait 3\nscreenshot %1/2-store.png\nquit\n")
                                  .arg(shots)
                                  .toUtf8();
    const AppRun run = runApp(
        {"--bundle", bundle.path(), "--home", home.path(), "--audio", "null", "--device", "phone:system=6.0"},
        script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString sheet = answer(run, "alert");
    EXPECT_TRUE(sheet.startsWith("share sheet \"")) << sheet.toStdString();
    EXPECT_TRUE(sheet.endsWith("| 0: iTunes | 1: Copy | 2: Cancel")) << sheet.toStdString();
    EXPECT_GT(requestCount(server, "/WebObjects/MZStoreServices.woa/wa/wsSearch"), 0);
    const QImage store(shots + "/2-store.png");
    ASSERT_FALSE(store.isNull());
    EXPECT_GT(tone(store, QRect(70, 84, 240, 64)).spread, 10) << "the first row's texts";
    // The share sheet pauses nothing.
    EXPECT_EQ(count(run, "ads: paused"), count(run, "ads: resumed"));
}

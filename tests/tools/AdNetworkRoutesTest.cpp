// The demo server's fake ad network: replies by ad space, banners in turn, refused ids, the late
// space, the maker's site with its cookie, and the request record.
#include "tools/demoserver/AdNetworkRoutes.h"
#include "tools/demoserver/DemoStreamServer.h"

#include "platform/net/Fetch.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

namespace {

class AdNetworkRoutesTest : public ::testing::Test {
protected:
    HttpResponse get(const QByteArray& target, const QList<QPair<QByteArray, QByteArray>>& headers = {},
                     double timeout = 10) {
        HttpRequest request;
        request.url = QUrl::fromEncoded(server.baseUrl() + target);
        request.headers = headers;
        request.timeout = timeout;
        return Fetch::perform(request);
    }

    HttpResponse ad(const QByteArray& sid) {
        return get(QByteArray(kAdRequestPath) + "?uuid=test&sid=" + sid + "&ver=2.3&mode=0");
    }

    // The reply's JSON object; fails the test when it is not one.
    QJsonObject adReply(const QByteArray& sid) {
        const HttpResponse response = ad(sid);
        EXPECT_EQ(response.status, 200) << sid.constData();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << sid.constData();
        EXPECT_TRUE(document.isObject()) << sid.constData();
        return document.object();
    }

    DemoStreamServer server;
};

QStringList addressesIn(const QString& code) {
    QStringList addresses;
    static const QRegularExpression address(QStringLiteral(R"([a-zA-Z][a-zA-Z0-9+.-]*://[^"'\s<>)]*)"));
    for (auto it = address.globalMatch(code); it.hasNext();) {
        addresses << it.next().captured();
    }
    return addresses;
}

TEST_F(AdNetworkRoutesTest, EachAdSpaceAnswersItsReply) {
    ASSERT_TRUE(server.listening());
    struct Case {
        const char* sid;
        const char* status;
        const char* type;
        int width;
        int height;
        double showTime;
        double updateFrequency;
        const char* inAnimation;
        const char* outAnimation;
        QStringList markers;
    };
    const QStringList expandable = {QStringLiteral("/*SDK Expand width:320,height:250*/"),
                                    QStringLiteral("href=\"WS_DYN_INS_LINKURL\""),
                                    QStringLiteral("/*sdk close*/"), QStringLiteral("onclick=\"closeAd();")};
    const Case cases[] = {
        {"demo-splash", "ok", "splash", 320, 480, 3, 60, "fade", "fade", {QStringLiteral("<h1>")}},
        {"demo-banner", "ok", "expandable", 320, 50, 10, 30, "fade up", "fade down", expandable},
        {"demo-banner",
         "ok",
         "banner",
         320,
         50,
         10,
         30,
         "fade up",
         "fade down",
         {QStringLiteral("/site/landing.html")}},
        {"fail-status", "error", "banner", 320, 50, 10, 30, "fade up", "fade down", {}},
        {"no-ad", "ok", "banner", 320, 1, 10, 30, "fade up", "fade down", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        const QJsonObject reply = adReply(c.sid);
        EXPECT_EQ(reply.value("status").toString(), QLatin1String(c.status));
        EXPECT_EQ(reply.value("type").toString(), QLatin1String(c.type));
        const QJsonObject layout = reply.value("adLayout").toObject();
        EXPECT_EQ(layout.value("width").toInt(), c.width);
        EXPECT_EQ(layout.value("height").toInt(), c.height);
        EXPECT_EQ(reply.value("showTime").toDouble(), c.showTime);
        EXPECT_EQ(reply.value("updateFrequency").toDouble(), c.updateFrequency);
        EXPECT_EQ(reply.value("inAnimation").toString(), QLatin1String(c.inAnimation));
        EXPECT_EQ(reply.value("outAnimation").toString(), QLatin1String(c.outAnimation));
        EXPECT_FALSE(reply.value("adId").toString().isEmpty());
        EXPECT_FALSE(reply.value("reqId").toString().isEmpty());
        ASSERT_TRUE(reply.value("code").isString());
        const QString code = reply.value("code").toString();
        for (const QString& marker : c.markers) {
            EXPECT_TRUE(code.contains(marker)) << marker.toStdString();
        }
        // Everything the code points at is this server or the command domain.
        for (const QString& address : addressesIn(code)) {
            const QUrl url(address);
            EXPECT_TRUE(address.startsWith(QString::fromLatin1(server.baseUrl() + '/')) ||
                        url.host().endsWith(QLatin1String(".") + QLatin1String(kAdCommandDomain)))
                << address.toStdString();
        }
    }

    // Bodies that are no reply at all.
    const HttpResponse notJson = ad("not-json");
    EXPECT_EQ(notJson.status, 200);
    EXPECT_FALSE(notJson.body.isEmpty());
    QJsonParseError error{};
    QJsonDocument::fromJson(notJson.body, &error);
    EXPECT_NE(error.error, QJsonParseError::NoError);
    const HttpResponse empty = ad("empty");
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.isEmpty());
    EXPECT_TRUE(QJsonDocument::fromJson(ad("array").body).isArray());
}

TEST_F(AdNetworkRoutesTest, BannersComeInTurnWithRequestNumbers) {
    QStringList ids;
    QStringList requests;
    for (int i = 0; i < 4; ++i) {
        const QJsonObject reply = adReply("demo-banner");
        ids << reply.value("adId").toString();
        requests << reply.value("reqId").toString();
    }
    EXPECT_EQ(ids, (QStringList{"demo-banner-expandable", "demo-banner-plain", "demo-banner-expandable",
                                "demo-banner-plain"}));
    EXPECT_EQ(requests, (QStringList{"1", "2", "3", "4"}));
    // The expanded part's link names this server's own address.
    EXPECT_TRUE(adReply("demo-banner")
                    .value("code")
                    .toString()
                    .contains(QString::fromLatin1(server.baseUrl() + "/site/landing.html")));
}

TEST_F(AdNetworkRoutesTest, RefusesIdsThatAreNoPlainName) {
    for (const QByteArray& sid :
         {QByteArray("nosuch"), QByteArray(""), QByteArray("../x"), QByteArray("..%2Fx"),
          QByteArray("%2E%2E%2Fdemo-banner"), QByteArray("ads/demo-banner"), QByteArray("demo-banner.json"),
          QByteArray("demo%00banner"), QByteArray(65, 'a')}) {
        SCOPED_TRACE(sid.constData());
        const HttpResponse response = ad(sid);
        EXPECT_EQ(response.status, 404);
        const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
        EXPECT_EQ(reply.value("status").toString(), QLatin1String("error"));
    }
    const HttpResponse none = get(kAdRequestPath);
    EXPECT_EQ(none.status, 404);

    EXPECT_TRUE(isPlainAdSpaceId(QStringLiteral("demo-banner_2")));
    EXPECT_TRUE(isPlainAdSpaceId(QString(64, QLatin1Char('a'))));
    EXPECT_FALSE(isPlainAdSpaceId(QStringLiteral("..")));
    EXPECT_FALSE(isPlainAdSpaceId(QStringLiteral("d\u00e9mo")));
}

TEST_F(AdNetworkRoutesTest, StallAnswersLateWithoutHoldingUpOthers) {
    // A client giving up after half a second gets nothing from "stall" ...
    HttpResponse stalled;
    std::thread client([&] { stalled = get(QByteArray(kAdRequestPath) + "?sid=stall", {}, 0.5); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.http().requestCount(kAdRequestPath) == 1; }));
    // ... while a request sent meanwhile is answered well before the stall ends.
    const HttpResponse banner = get(QByteArray(kAdRequestPath) + "?sid=demo-banner", {}, kAdStallSeconds - 1);
    client.join();
    EXPECT_EQ(banner.status, 200);
    EXPECT_TRUE(QJsonDocument::fromJson(banner.body).isObject());
    EXPECT_FALSE(stalled.completed());
    EXPECT_EQ(stalled.status, 0);
}

TEST_F(AdNetworkRoutesTest, SiteSetsTheCookieOnce) {
    const HttpResponse first = get("/site/");
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.body.contains("href=\"/site/landing.html\""));
    EXPECT_EQ(first.header("Set-Cookie"), "adnet=1; Path=/");

    const HttpResponse again = get("/site/landing.html", {{"Cookie", "other=2; adnet=1"}});
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.body.contains("href=\"/site/\""));
    EXPECT_TRUE(again.header("Set-Cookie").isEmpty());

    // A client without it gets one of its own, from the site or the engine.
    EXPECT_EQ(get("/site").header("Set-Cookie"), "adnet=2; Path=/");
    EXPECT_EQ(ad("demo-splash").header("Set-Cookie"), "adnet=3; Path=/");
    EXPECT_TRUE(get("/site/", {{"Cookie", "adnetwork=1"}}).header("Set-Cookie").startsWith("adnet=4"));
    EXPECT_EQ(get("/site/nothing.html").status, 404);

    EXPECT_TRUE(hasAdNetworkCookie("adnet=7"));
    EXPECT_TRUE(hasAdNetworkCookie(" a=b ;adnet = 7"));
    EXPECT_FALSE(hasAdNetworkCookie("xadnet=7; adnet"));
    EXPECT_FALSE(hasAdNetworkCookie(""));
}

TEST_F(AdNetworkRoutesTest, LogListsTheRequestsInOrder) {
    EXPECT_EQ(get(kAdLogPath).body, QByteArray());
    get(QByteArray(kAdRequestPath) + "?uuid=u%201&sid=demo-banner", {{"User-Agent", "Ad Agent/1.0"}});
    get("/site/landing.html", {{"User-Agent", "Browser"}, {"Cookie", "adnet=1"}});
    get("/map/engine/adnotification?op=videoStart",
        {{"User-Agent", "Ad\tAgent"}, {"Cookie", "adnet=1; b=2"}});
    get("/links.html");  // not the ad network's

    const HttpResponse log = get(kAdLogPath);
    EXPECT_EQ(log.status, 200);
    EXPECT_EQ(log.mimeType(), QLatin1String("text/plain"));
    EXPECT_EQ(log.body,
              "GET /map/engine/sdk?uuid=u%201&sid=demo-banner\tUser-Agent: Ad Agent/1.0\tCookie: \n"
              "GET /site/landing.html\tUser-Agent: Browser\tCookie: adnet=1\n"
              "GET /map/engine/adnotification?op=videoStart\tUser-Agent: Ad Agent\tCookie: adnet=1; b=2\n");
}

}  // namespace

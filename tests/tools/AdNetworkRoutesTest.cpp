// The demo server's fake ad network: replies by ad space, banners in turn, refused ids, the late
// space, the maker's site with its cookie, and the request record.
#include "tools/demoserver/AdNetworkRoutes.h"
#include "tools/demoserver/DemoStreamServer.h"

#include "ads/WSAdReply.h"
#include "core/xml/XMLParser.h"
#include "platform/net/Fetch.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Asks the demo server's ad network for replies, pages, documents and media over loopback HTTP and
// compares the answers with fixed expectations. Requests go from adReply() through ad() to get(),
// which hands them to Fetch. GoogleTest builds a new fixture, and with it a new server, for each
// test, so banner turns, request numbers, cookie numbers and the request record start afresh.
// Several tests expect exact values of these, so the order of requests inside a test matters. The
// last test sets up its own HTTP server over temporary folders instead.
class AdNetworkRoutesTest : public ::testing::Test {
protected:
    // The target is taken as already percent-encoded: a "%2F" in it reaches the server still
    // escaped, which the tests of refused names and of the request record depend on. The timeout
    // is in seconds.
    HttpResponse get(const QByteArray& target, const QList<QPair<QByteArray, QByteArray>>& headers = {},
                     double timeout = 10) {
        HttpRequest request;
        request.url = QUrl::fromEncoded(server.baseUrl() + target);
        request.headers = headers;
        request.timeout = timeout;
        return Fetch::perform(request);
    }

    // The id goes into the query as it stands, without encoding, so a caller can send "..%2Fx" or
    // "demo%00banner" exactly as written.
    HttpResponse ad(const QByteArray& sid) {
        return get(QByteArray(kAdRequestPath) + "?uuid=test&sid=" + sid + "&ver=2.3&mode=0");
    }

    // The reply's JSON object; fails the test when it is not one.
    QJsonObject adReply(const QByteArray& sid) {
        const HttpResponse response = ad(sid);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros can only be used in
        // functions returning void. After a failure the test goes on with whatever object() gives,
        // an empty object when the body held none.
        EXPECT_EQ(response.status, 200) << sid.constData();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << sid.constData();
        EXPECT_TRUE(document.isObject()) << sid.constData();
        return document.object();
    }

    // Expected addresses are put together from its baseUrl() and never written out, so no test
    // depends on a particular port.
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
    // The pieces of markup that set the expandable banner apart from the plain one, which comes
    // under the same ad space.
    const QStringList expandable = {QStringLiteral("/*SDK Expand width:320,height:250*/"),
                                    QStringLiteral("href=\"WS_DYN_INS_LINKURL\""),
                                    QStringLiteral("/*sdk close*/"), QStringLiteral("onclick=\"closeAd();")};
    // The rows are requested from top to bottom, and that order counts for "demo-banner": its
    // first request gets the expandable banner and its second the plain one. "fail-status" reports
    // its error inside the JSON while HTTP still says 200, and "no-ad" is told by a layout only 1
    // high.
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
        {"demo-preroll",
         "ok",
         "preroll",
         300,
         250,
         30,
         60,
         "fade",
         "fade",
         {QStringLiteral("<!-- adconf -->")}},
        {"demo-preroll-404",
         "ok",
         "preroll",
         300,
         250,
         30,
         60,
         "fade",
         "fade",
         {QStringLiteral("<!-- adconf -->")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        const QJsonObject reply = adReply(c.sid);
        EXPECT_EQ(reply.value("status").toString(), QLatin1String(c.status));
        EXPECT_EQ(reply.value("type").toString(), QLatin1String(c.type));
        const QJsonObject layout = reply.value("adLayout").toObject();
        EXPECT_EQ(layout.value("width").toInt(), c.width);
        EXPECT_EQ(layout.value("height").toInt(), c.height);
        // Comparing doubles exactly works here because the expected times are whole numbers, which
        // a double holds without rounding.
        EXPECT_EQ(reply.value("showTime").toDouble(), c.showTime);
        EXPECT_EQ(reply.value("updateFrequency").toDouble(), c.updateFrequency);
        EXPECT_EQ(reply.value("inAnimation").toString(), QLatin1String(c.inAnimation));
        EXPECT_EQ(reply.value("outAnimation").toString(), QLatin1String(c.outAnimation));
        EXPECT_FALSE(reply.value("adId").toString().isEmpty());
        EXPECT_FALSE(reply.value("reqId").toString().isEmpty());
        // An absent code would turn into an empty string below and pass the address check with
        // nothing to look at, so the type is settled first.
        ASSERT_TRUE(reply.value("code").isString());
        const QString code = reply.value("code").toString();
        // Rows with an empty marker list skip this loop; for them just the fields above and the
        // addresses below are checked.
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
    // These go through ad() because adReply() would count their bodies as failures. The status is
    // 200 for both, so a client can tell them from a good reply by the body alone.
    EXPECT_EQ(notJson.status, 200);
    EXPECT_FALSE(notJson.body.isEmpty());
    QJsonParseError error{};
    QJsonDocument::fromJson(notJson.body, &error);
    EXPECT_NE(error.error, QJsonParseError::NoError);
    const HttpResponse empty = ad("empty");
    EXPECT_EQ(empty.status, 200);
    EXPECT_TRUE(empty.body.isEmpty());
    // Valid JSON, yet not an object: checking for a parse error alone would let it through.
    EXPECT_TRUE(QJsonDocument::fromJson(ad("array").body).isArray());
}

// The turn and the request number both advance with each request: requests 1 and 3 get the
// expandable banner, 2 and 4 the plain one. The check at the end is the fifth request and so meets
// the expandable banner again, whose link it looks for.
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
    // Each id breaks the plain-name rule in its own way: unknown, empty, with a path or a dot,
    // with an escaped slash or zero byte, or too long. The escaped forms matter because "..%2Fx"
    // holds no slash until the query is decoded, so the check has to see the decoded text.
    for (const QByteArray& sid :
         {QByteArray("nosuch"), QByteArray(""), QByteArray("../x"), QByteArray("..%2Fx"),
          QByteArray("%2E%2E%2Fdemo-banner"), QByteArray("ads/demo-banner"), QByteArray("demo-banner.json"),
          QByteArray("demo%00banner"), QByteArray(65, 'a')}) {
        SCOPED_TRACE(sid.constData());
        const HttpResponse response = ad(sid);
        EXPECT_EQ(response.status, 404);
        // Even a refusal carries a JSON body with the status "error", so a client that reads the
        // body and ignores the HTTP status still sees the failure.
        const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
        EXPECT_EQ(reply.value("status").toString(), QLatin1String("error"));
    }
    // No query at all is treated like an unknown id.
    const HttpResponse none = get(kAdRequestPath);
    EXPECT_EQ(none.status, 404);

    EXPECT_TRUE(isPlainAdSpaceId(QStringLiteral("demo-banner_2")));
    // The longest id allowed has 64 characters; the 65 in the list above are one too many.
    EXPECT_TRUE(isPlainAdSpaceId(QString(64, QLatin1Char('a'))));
    EXPECT_FALSE(isPlainAdSpaceId(QStringLiteral("..")));
    // Letters outside ASCII are refused, so a general Unicode letter test would be too wide for
    // this check.
    EXPECT_FALSE(isPlainAdSpaceId(QStringLiteral("d\u00e9mo")));
}

TEST_F(AdNetworkRoutesTest, StallAnswersLateWithoutHoldingUpOthers) {
    // A client giving up after half a second gets nothing from "stall" ...
    HttpResponse stalled;
    // The request runs in its own thread because Fetch::perform() blocks until the answer or the
    // timeout. The thread writes to "stalled", which this thread must leave alone until join() has
    // returned.
    std::thread client([&] { stalled = get(QByteArray(kAdRequestPath) + "?sid=stall", {}, 0.5); });
    // Waits until the server has counted the stalling request. Without this the banner request
    // could get there first, and the test would show nothing about two requests at once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.http().requestCount(kAdRequestPath) == 1; }));
    // ... while a request sent meanwhile is answered well before the stall ends.
    const HttpResponse banner = get(QByteArray(kAdRequestPath) + "?sid=demo-banner", {}, kAdStallSeconds - 1);
    client.join();
    EXPECT_EQ(banner.status, 200);
    EXPECT_TRUE(QJsonDocument::fromJson(banner.body).isObject());
    EXPECT_FALSE(stalled.completed());
    // No status line arrived before the client gave up, so the status keeps the value 0.
    EXPECT_EQ(stalled.status, 0);
}

// The number in the cookie counts cookies handed out, not requests. The first visit gets 1; the
// second brings its cookie along and gets none; the next client without one therefore gets 2 and
// not 3.
TEST_F(AdNetworkRoutesTest, SiteSetsTheCookieOnce) {
    const HttpResponse first = get("/site/");
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.body.contains("href=\"/site/landing.html\""));
    EXPECT_EQ(first.header("Set-Cookie"), "adnet=1; Path=/");

    // The cookie stands second in the header, so the server has to look through the whole list and
    // not just at its start.
    const HttpResponse again = get("/site/landing.html", {{"Cookie", "other=2; adnet=1"}});
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.body.contains("href=\"/site/\""));
    EXPECT_TRUE(again.header("Set-Cookie").isEmpty());

    // A client without it gets one of its own, from the site or the engine.
    EXPECT_EQ(get("/site").header("Set-Cookie"), "adnet=2; Path=/");
    // The ad request draws from the same counter as the site pages, so the two never hand out the
    // same number here.
    EXPECT_EQ(ad("demo-splash").header("Set-Cookie"), "adnet=3; Path=/");
    // A cookie whose name merely begins with "adnet" does not count, so a new one is set.
    EXPECT_TRUE(get("/site/", {{"Cookie", "adnetwork=1"}}).header("Set-Cookie").startsWith("adnet=4"));
    EXPECT_EQ(get("/site/nothing.html").status, 404);

    EXPECT_TRUE(hasAdNetworkCookie("adnet=7"));
    // White space around the name and before the equals sign is ignored.
    EXPECT_TRUE(hasAdNetworkCookie(" a=b ;adnet = 7"));
    // Refused twice over: "xadnet" only ends in the right name, and the bare "adnet" has no value.
    EXPECT_FALSE(hasAdNetworkCookie("xadnet=7; adnet"));
    EXPECT_FALSE(hasAdNetworkCookie(""));
}

TEST_F(AdNetworkRoutesTest, LogListsTheRequestsInOrder) {
    // The record starts empty, and reading it leaves no trace: neither this request nor the one
    // below shows up in the expected text.
    EXPECT_EQ(get(kAdLogPath).body, QByteArray());
    get(QByteArray(kAdRequestPath) + "?uuid=u%201&sid=demo-banner", {{"User-Agent", "Ad Agent/1.0"}});
    get("/site/landing.html", {{"User-Agent", "Browser"}, {"Cookie", "adnet=1"}});
    get("/map/engine/adnotification?op=videoStart",
        {{"User-Agent", "Ad\tAgent"}, {"Cookie", "adnet=1; b=2"}});
    get("/links.html");  // not the ad network's

    const HttpResponse log = get(kAdLogPath);
    EXPECT_EQ(log.status, 200);
    EXPECT_EQ(log.mimeType(), QLatin1String("text/plain"));
    // One line for each request, its fields separated by tabs. That is why the tab inside the
    // third User-Agent comes out as a space. Targets stay escaped as sent ("u%201"), and a missing
    // cookie leaves its label with nothing after it.
    EXPECT_EQ(log.body,
              "GET /map/engine/sdk?uuid=u%201&sid=demo-banner\tUser-Agent: Ad Agent/1.0\tCookie: \n"
              "GET /site/landing.html\tUser-Agent: Browser\tCookie: adnet=1\n"
              "GET /map/engine/adnotification?op=videoStart\tUser-Agent: Ad Agent\tCookie: adnet=1; b=2\n");
}

// The first element of that name anywhere in the tree, and its text or attribute ("" when absent).
QString textOf(const XMLNodePtr& root, const QString& name) {
    // An absent element and an empty one both give "", so tests that need to know an element is
    // missing ask childNamed() directly.
    return XMLNode::valueOf(XMLNode::childNamed(name, root)).value_or(QString());
}

// As with textOf(), a missing element, a missing attribute and an empty value look alike here.
QString paramOf(const XMLNodePtr& root, const QString& element, const QString& name) {
    return XMLNode::paramOf(XMLNode::childNamed(element, root), name).value_or(QString());
}

// Each Tracking element of the tree as "event address".
QStringList trackingOf(const XMLNodePtr& root) {
    QStringList events;
    // Reads the children of one TrackingEvents element, in document order; with no such element
    // the result is an empty list. The order is part of what callers compare.
    const auto tracking = XMLNode::childrenOf(XMLNode::childNamed(QStringLiteral("TrackingEvents"), root),
                                              QStringLiteral("Tracking"));
    for (const XMLNodePtr& node : tracking.value_or(XMLNodeList())) {
        events << XMLNode::paramOf(node, QStringLiteral("event")).value_or(QString()) + ' ' +
                      XMLNode::valueOf(node).value_or(QString());
    }
    return events;
}

// Gives an empty array when the file can't be opened, so a caller comparing contents should first
// make sure that it got some.
QByteArray fixture(const QString& path) {
    QFile file(testsupport::sourcePath(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(AdNetworkRoutesTest, VastAndMediaRoutesAnswerPlainNamesOnly) {
    struct Case {
        const char* target;
        int status;
        const char* type;
        const char* fixture;  // the body, when it is a committed file
    };
    // The refused rows with escaped slashes name files by way of their parent folder, such as
    // audio/tone440.mp3, which the route serves under its plain name. Their 404 thus comes from
    // the form of the name and not from a file that isn't there.
    const Case cases[] = {
        {"/vast/wrapper.xml", 200, "text/xml", nullptr},
        {"/vast/inline.xml", 200, "text/xml", nullptr},
        {"/vast/inline-404.xml", 200, "text/xml", nullptr},
        {"/media/tone1k-5s.mp3", 200, "audio/mpeg", "tests/fixtures/audio/tone1k-5s.mp3"},
        {"/media/tone440.mp3", 200, "audio/mpeg", "tests/fixtures/audio/tone440.mp3"},
        {"/media/tone330.aac", 200, "audio/aac", "tests/fixtures/audio/tone330.aac"},
        {"/media/clip.ogv", 200, "video/ogg", "tests/fixtures/media/clip.ogv"},
        {"/t/start", 200, "image/gif", nullptr},
        {"/t/wrapper-complete", 200, "image/gif", nullptr},
        // Refused: no such file, not a plain name, not the route's kind of file.
        {"/vast/nosuch.xml", 404, "text/plain", nullptr},
        {"/vast/", 404, "text/plain", nullptr},
        {"/vast/..%2Fads%2Fdemo-preroll.json", 404, "text/plain", nullptr},
        {"/vast/%2E%2E%2Fvast%2Finline.xml", 404, "text/plain", nullptr},
        {"/vast/.inline.xml", 404, "text/plain", nullptr},
        {"/vast/inline.xml%00", 404, "text/plain", nullptr},
        {"/vast/wrapper", 404, "text/plain", nullptr},
        {"/media/missing.mp3", 404, "text/plain", nullptr},
        {"/media/nosuch.mp3", 404, "text/plain", nullptr},
        {"/media/guide.pdf", 404, "text/plain", nullptr},
        {"/media/..%2Faudio%2Ftone440.mp3", 404, "text/plain", nullptr},
        {"/media/..", 404, "text/plain", nullptr},
        {"/t/", 404, "text/plain", nullptr},
        {"/t/a%2Fb", 404, "text/plain", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpResponse response = get(c.target);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.mimeType(), QLatin1String(c.type));
        // The documents hold "@BASE@" where the server's own address belongs; any left in an
        // answer means that the replacement was missed.
        EXPECT_FALSE(response.body.contains("@BASE@"));
        if (c.fixture) {
            const QByteArray bytes = fixture(QString::fromLatin1(c.fixture));
            // Keeps an unreadable fixture from being compared as if its contents were known to be
            // empty.
            ASSERT_FALSE(bytes.isEmpty());
            EXPECT_EQ(response.body, bytes);
        }
    }
    EXPECT_TRUE(get("/vast/inline.xml").body.contains(server.baseUrl() + "/media/tone1k-5s.mp3"));
    EXPECT_TRUE(get("/t/start").body.startsWith("GIF89a"));

    // Media are read in parts when asked.
    const HttpResponse part = get("/media/tone440.mp3", {{"Range", "bytes=0-9"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, fixture(QStringLiteral("tests/fixtures/audio/tone440.mp3")).left(10));

    // A dot is allowed inside a file name, unlike in an ad space id, but not at its start, which
    // rules out "..", and hidden files with it. The limit is again 64 characters.
    EXPECT_TRUE(isPlainAdFileName("tone1k-5s.mp3"));
    EXPECT_TRUE(isPlainAdFileName("wrapper_2.xml"));
    EXPECT_FALSE(isPlainAdFileName(".."));
    EXPECT_FALSE(isPlainAdFileName(".hidden"));
    EXPECT_FALSE(isPlainAdFileName("a/b.xml"));
    EXPECT_FALSE(isPlainAdFileName(""));
    EXPECT_FALSE(isPlainAdFileName(QByteArray(65, 'a')));
}

TEST_F(AdNetworkRoutesTest, WrapperLeadsToTheInlineAudioAd) {
    const QString base = QString::fromLatin1(server.baseUrl());
    const XMLParser wrapper(get("/vast/wrapper.xml").body);
    ASSERT_TRUE(wrapper.root());
    EXPECT_EQ(wrapper.root()->name(), QLatin1String("VAST"));
    EXPECT_EQ(paramOf(wrapper.root(), "VAST", "version"), QLatin1String("2.0"));
    // A wrapper only points onward. It must have no InLine element, and its VASTAdTagURI names the
    // document that has one.
    EXPECT_FALSE(XMLNode::childNamed(QStringLiteral("InLine"), wrapper.root()));
    EXPECT_EQ(textOf(wrapper.root(), "VASTAdTagURI"), base + "/vast/inline.xml");
    EXPECT_EQ(textOf(wrapper.root(), "Impression"), base + "/t/wrapper-impression");
    // The wrapper's tracking addresses differ from those of the inline ad, so the request record
    // can show that both sets were called.
    EXPECT_EQ(trackingOf(wrapper.root()), (QStringList{"start " + base + "/t/wrapper-start",
                                                       "complete " + base + "/t/wrapper-complete"}));

    const XMLParser inlineAd(get("/vast/inline.xml").body);
    const XMLNodePtr root = inlineAd.root();
    ASSERT_TRUE(XMLNode::childNamed(QStringLiteral("InLine"), root));
    EXPECT_EQ(textOf(root, "Impression"), base + "/t/impression");
    QStringList events;
    // Builds the expected entries in the form that trackingOf() returns, for example "start "
    // followed by the base address and "/t/start".
    for (const char* event : {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"}) {
        events << QString::fromLatin1(event) + ' ' + base + "/t/" + QString::fromLatin1(event);
    }
    EXPECT_EQ(trackingOf(root), events);
    EXPECT_EQ(textOf(root, "Duration"), QLatin1String("00:00:05"));
    EXPECT_EQ(textOf(root, "ClickThrough"), base + "/site/landing.html");
    EXPECT_EQ(textOf(root, "ClickTracking"), base + "/t/click");
    const auto files = XMLNode::childrenOf(XMLNode::childNamed(QStringLiteral("MediaFiles"), root),
                                           QStringLiteral("MediaFile"));
    ASSERT_TRUE(files.has_value());
    // The size is asserted before first() is used, which must not be called on an empty list.
    ASSERT_EQ(files->size(), 1);
    EXPECT_EQ(XMLNode::paramOf(files->first(), "type"), QStringLiteral("audio/mpeg"));
    // The attribute has to be missing altogether, and paramOf() of this file would not tell that
    // from an empty one, so the optional itself is checked.
    EXPECT_FALSE(XMLNode::paramOf(files->first(), "width").has_value());
    EXPECT_EQ(XMLNode::valueOf(files->first()), base + "/media/tone1k-5s.mp3");
    EXPECT_EQ(paramOf(root, "Companion", "width"), QLatin1String("300"));
    EXPECT_EQ(paramOf(root, "Companion", "height"), QLatin1String("250"));
    EXPECT_EQ(textOf(root, "IFrameResource"), base + "/site/companion.html");

    // The companion sizes itself: a 300 × 250 block, no viewport, no image.
    const HttpResponse companion = get("/site/companion.html");
    EXPECT_EQ(companion.status, 200);
    EXPECT_EQ(companion.mimeType(), QLatin1String("text/html"));
    EXPECT_TRUE(companion.body.contains("width:300px;height:250px"));
    EXPECT_TRUE(companion.body.contains("<h1"));
    EXPECT_FALSE(companion.body.contains("viewport"));
    EXPECT_FALSE(companion.body.contains("<img"));

    // The other inline ad's media is the missing one.
    const XMLParser missing(get("/vast/inline-404.xml").body);
    EXPECT_EQ(textOf(missing.root(), "MediaFile"), base + QLatin1String(kAdMissingMediaPath));
}

TEST_F(AdNetworkRoutesTest, PrerollConfigurationsNameTheirChains) {
    struct Case {
        const char* sid;
        const char* document;  // the address the configuration names
        int mediaStatus;       // of the media the chain ends in
    };
    const Case cases[] = {
        {"demo-preroll", "/vast/wrapper.xml", 200},
        {"demo-preroll-404", "/vast/inline-404.xml", 404},
    };
    const QString base = QString::fromLatin1(server.baseUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        QString error;
        const auto reply = WSAdReply::parse(ad(c.sid).body, &error, 480);
        ASSERT_TRUE(reply.has_value()) << error.toStdString();
        EXPECT_EQ(reply->typeName, QLatin1String("preroll"));
        const QString marker = QStringLiteral("<!-- adconf -->");
        ASSERT_TRUE(reply->code.startsWith(marker));
        // The marker in front of the configuration is cut off before parsing, so that the parser
        // gets just the XML after it.
        const XMLParser configuration(reply->code.mid(marker.size()).toUtf8());
        const XMLNodePtr root = configuration.root();
        ASSERT_TRUE(root);
        EXPECT_EQ(root->name(), QLatin1String("apps"));
        EXPECT_EQ(XMLNode::paramOf(root, "include"), QStringLiteral("all"));
        const XMLNodePtr params = root->childNamed(QStringLiteral("params"));
        ASSERT_TRUE(params);
        // Compares the whole set of parameters, so an additional or missing one fails as well as a
        // changed value.
        EXPECT_EQ(params->params(), (XMLParams{{"url", base + QLatin1String(c.document)},
                                               {"gap", "0"},
                                               {"closeable", "YES"},
                                               {"maxlength", "30"}}));

        // Down the chain: each tag address leads to a document, the last one's media to its answer.
        QUrl address(*XMLNode::paramOf(params, "url"));
        QString media;
        // For "demo-preroll" the first pass reads the wrapper, finds no MediaFile and moves on to
        // inline.xml; the second pass finds the media and ends the loop. "demo-preroll-404" is
        // done after one pass. The limit of three keeps documents that point at each other from
        // looping for ever.
        for (int level = 0; level < 3 && media.isEmpty(); ++level) {
            // Just the path is passed on, because get() puts the server's address in front itself.
            const HttpResponse document = get(address.path().toLatin1());
            ASSERT_EQ(document.status, 200) << address.toString().toStdString();
            const XMLParser vast(document.body);
            media = textOf(vast.root(), "MediaFile");
            address = QUrl(textOf(vast.root(), "VASTAdTagURI"));
        }
        // Checked before the host is dropped in the next step; otherwise an address on some other
        // server would be fetched from this one and could pass.
        ASSERT_TRUE(media.startsWith(base + "/media/"));
        EXPECT_EQ(get(QUrl(media).path().toLatin1()).status, c.mediaStatus);
    }
}

TEST_F(AdNetworkRoutesTest, TrackingIsRecordedInOrderWithItsUserAgent) {
    const QList<QPair<QByteArray, QByteArray>> agent = {{"User-Agent", "tesmorvel"}};
    get("/vast/wrapper.xml", agent);
    get("/media/tone440.mp3", agent);
    // Each get() returns only after its answer has come, so the order sent is also the order in
    // the record.
    for (const char* event : {"impression", "wrapper-impression", "start", "wrapper-start", "complete"}) {
        EXPECT_EQ(get(QByteArray("/t/") + event, agent).status, 200);
    }
    get("/t/wrapper-complete?x=%5B1%5D", {{"User-Agent", "Other Agent"}, {"Cookie", "adnet=1"}});
    get("/t/no%2Fsuch", agent);

    // The last line belongs to a name with an escaped slash, which the tracking route refuses:
    // requests are recorded whether or not they are answered with success. Query and escapes
    // appear as they were sent.
    EXPECT_EQ(get(kAdLogPath).body,
              "GET /vast/wrapper.xml\tUser-Agent: tesmorvel\tCookie: \n"
              "GET /media/tone440.mp3\tUser-Agent: tesmorvel\tCookie: \n"
              "GET /t/impression\tUser-Agent: tesmorvel\tCookie: \n"
              "GET /t/wrapper-impression\tUser-Agent: tesmorvel\tCookie: \n"
              "GET /t/start\tUser-Agent: tesmorvel\tCookie: \n"
              "GET /t/wrapper-start\tUser-Agent: tesmorvel\tCookie: \n"
              "GET /t/complete\tUser-Agent: tesmorvel\tCookie: \n"
              "GET /t/wrapper-complete?x=%5B1%5D\tUser-Agent: Other Agent\tCookie: adnet=1\n"
              "GET /t/no%2Fsuch\tUser-Agent: tesmorvel\tCookie: \n");
}

// The folders as given: VAST documents beside the replies, media from the audio folder first, then from
// the media folder beside it; nothing outside them.
TEST(AdNetworkFolders, DocumentsAndMediaComeFromTheirFolders) {
    // Deletes the folder when it goes out of scope. It is declared ahead of the HTTP server and so
    // is destroyed after it, which keeps the files in place while the server runs.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    for (const char* folder : {"ads", "vast", "audio", "media"}) {
        ASSERT_TRUE(dir.mkpath(QString::fromLatin1(folder)));
    }
    const auto write = [&](const char* path, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(path)));
        // Inside a lambda ASSERT leaves only the lambda; the test itself carries on and would fail
        // at the contents it then misses.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Two placeholders in one document, to show that more than the first is replaced.
    write("vast/doc.xml", "<VAST><a>@BASE@/x</a><b>@BASE@/y</b></VAST>");
    // Decoys for the checks below: a document of the same name in the wrong folder, the same media
    // name in both media folders, and a file with an accepted ending outside all of them.
    write("ads/doc.xml", "<VAST>not a document</VAST>");
    write("audio/a.mp3", "audio a");
    write("media/a.mp3", "media a");
    write("media/b.ogv", "media b");
    write("secret.mp3", "secret");

    LoopbackHttpServer http;
    // Only the reply and audio folders are passed in; the routes find "vast" and "media" as their
    // neighbours.
    addAdNetworkRoutes(http, dir.filePath(QStringLiteral("ads")), dir.filePath(QStringLiteral("audio")));
    ASSERT_TRUE(http.listening());
    const auto get = [&](const QByteArray& target) {
        HttpRequest request;
        request.url = QUrl::fromEncoded(http.baseUrl() + target);
        request.timeout = 10;
        return Fetch::perform(request);
    };
    EXPECT_EQ(get("/vast/doc.xml").body,
              "<VAST><a>" + http.baseUrl() + "/x</a><b>" + http.baseUrl() + "/y</b></VAST>");
    EXPECT_EQ(get("/media/a.mp3").body, "audio a");
    EXPECT_EQ(get("/media/b.ogv").body, "media b");
    EXPECT_EQ(get("/media/b.ogv").mimeType(), QLatin1String("video/ogg"));
    EXPECT_EQ(get("/media/secret.mp3").status, 404);
    // From the audio folder as well as from the media folder this path would lead to the file
    // written above, so a 404 means that it was not followed.
    EXPECT_EQ(get("/media/..%2Fsecret.mp3").status, 404);
    EXPECT_EQ(get("/vast/..%2Fads%2Fdoc.xml").status, 404);
}

}  // namespace

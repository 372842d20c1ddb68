// The VAST reader against documents served on loopback: the records it builds, the chain of wrappers,
// readiness, the media cache and the delegate.
#include "ads/Vast.h"
#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

#include <memory>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

// The bytes come back with placeholders such as @BASE@ still in them, so a caller that serves them
// has to fill those in. A file that does not open is recorded as a failure without stopping the
// test, which then goes on with an empty document.
QByteArray fixture(const QString& name) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/vast/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Gives null for a missing ad, a missing list, an index past the end and a record that is not a
// VastMedia, so one null check in a test covers all four. The cast picks the kind because media
// and banners share one list in reading order.
std::shared_ptr<VastMedia> mediaAt(const std::shared_ptr<VastAd>& ad, size_t index) {
    if (!ad || !ad->ads || index >= ad->ads->size()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<VastMedia>(ad->ads->at(index));
}

std::shared_ptr<VastBanner> bannerAt(const std::shared_ptr<VastAd>& ad, size_t index) {
    if (!ad || !ad->ads || index >= ad->ads->size()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<VastBanner>(ad->ads->at(index));
}

// An absent list and an empty one both come out as an empty QStringList. Tests that must tell them
// apart check the optional itself, as LinearElementsTable does.
QStringList types(const std::optional<VastLinkList>& links) {
    QStringList list;
    for (const auto& link : links.value_or(VastLinkList())) {
        list << link->type;
    }
    return list;
}

// A document of one inline ad around the given Linear content.
QByteArray linearDocument(const QByteArray& linear, const QByteArray& extra = {}) {
    return "<VAST version=\"2.0\"><Ad><InLine><AdSystem>T</AdSystem><Creatives><Creative><Linear>" + linear +
           "</Linear></Creative></Creatives>" + extra + "</InLine></Ad></VAST>";
}

// Told on the main thread: which thread, and the ad.
class RecordingDelegate : public QObject, public VastDelegate {
public:
    // Compares the thread of the call with the thread this object belongs to, which is the one the
    // test created it in. Storing the ad keeps the chain alive for the test after the reading has
    // let go of it, and the count lets a test insist on exactly one call.
    void VastAdLoaded(const std::shared_ptr<VastAd>& ad) override {
        onMain = QThread::currentThread() == thread();
        loaded = ad;
        ++calls;
    }
    std::shared_ptr<VastAd> loaded;
    bool onMain = false;
    int calls = 0;
};

// Each test gets its own loopback server and its own Globals. Tests may call startCore again to
// change settings, or replace a route on the running server, before reading another document.
class VastTest : public CoreFixture {
protected:
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<Globals> globals;
    // 13 bytes of text and 2000 of filling. The route for /media/ad.mp3 adds the server's address
    // at the end, so checks on the cached copy compare with mediaBytes plus that address.
    QByteArray mediaBytes = QByteArray("ID3-fake-mp3-") + QByteArray(2000, 'x');

    void SetUp() override {
        CoreFixture::SetUp();
        server = std::make_unique<LoopbackHttpServer>();
        // Fatal on purpose: the routes below build their documents from the server's address,
        // which means nothing unless it is listening.
        ASSERT_TRUE(server->listening());
        serveFixtures(*server);
        startCore({});
    }

    void TearDown() override {
        // Readings and downloads may still be running when a test body ends. They are waited for
        // first, because the server and the Globals go away in the next lines.
        EXPECT_TRUE(Vast::waitForJobs(20000));
        server.reset();
        globals.reset();
        CoreFixture::TearDown();
    }

    // The core with the zone setting, and an Info.plist with the given entries.
    void startCore(const QVariantMap& info) {
        // The shared pointer is cleared before the old object is destroyed, so it does not point
        // at a dead Globals while the new one is being set up.
        Globals::setShared(nullptr);
        globals.reset();
        writePlist(QStringLiteral("Info.plist"), info);
        // The zone holds a blank so that the banner test can see it escaped: "zone 7" has to turn
        // up as zone%207 in the query.
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{{QStringLiteral("Widespace"), QVariantMap{{QStringLiteral("Adswizz Banner ID"),
                                                                          QStringLiteral("zone 7")}}}});
        useBundle();
        // Both property lists are written and the bundle is chosen before this, since loadSettings
        // below is to find the new values and not those of the previous start.
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
    }

    // /vast/<fixture> with its addresses pointing at this server, the media, and /chain/N: a wrapper
    // pointing at /chain/N+1 up to 7, which is the inline audio ad.
    void serveFixtures(LoopbackHttpServer& on) {
        // Copied into the handlers by value, as they run long after this method has returned. Each
        // server therefore puts its own address into the documents, also when two of them run in
        // one test.
        const QByteArray base = on.baseUrl();
        on.routePrefix("/vast/", [base](const Request& request, Connection& c) {
            // Drops the six characters of "/vast/", so "/vast/wrapper.xml" gives "wrapper.xml".
            const QString name = QString::fromUtf8(request.path.mid(6));
            QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/vast/") + name));
            // A further slash in the name is answered with 404 before the file is opened, which
            // limits the route to files directly in the fixture folder.
            if (name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly)) {
                c.respond(404, {}, "no such document");
                return;
            }
            c.respond(200, {{"Content-Type", "text/xml"}}, file.readAll().replace("@BASE@", base));
        });
        on.routePrefix("/chain/", [base](const Request& request, Connection& c) {
            // Drops the seven characters of "/chain/", so "/chain/3" gives 3 and its document
            // points at /chain/4. Text that is not a number gives 0.
            const int n = request.path.mid(7).toInt();
            QByteArray body =
                fixture(n >= 7 ? QStringLiteral("inline-audio.xml") : QStringLiteral("chain.xml"));
            body.replace("@BASE@", base)
                .replace("@NEXT@", QByteArray::number(n + 1))
                .replace("@N@", QByteArray::number(n));
            c.respond(200, {{"Content-Type", "text/xml"}}, body);
        });
        // The address at the end makes the same path on two servers give different bytes, which is
        // how SameFileNameFromTwoServersGivesTwoFiles tells the two cached files apart.
        on.route("/media/ad.mp3", 200, {{"Content-Type", "audio/mpeg"}}, mediaBytes + base);
        on.route("/media/first.mp3", 200, {{"Content-Type", "audio/mpeg"}}, mediaBytes);
        on.route("/media/clip.mp4", 200, {{"Content-Type", "video/mp4"}}, QByteArray(500, 'v'));
    }

    // Tests call this again with the same path inside a loop and count on the newest document
    // being the one served.
    void serve(const QByteArray& path, const QByteArray& document) {
        server->route(path, 200, {{"Content-Type", "text/xml"}}, document);
    }

    QUrl address(const QByteArray& path) const { return QUrl(QString::fromUtf8(server->baseUrl() + path)); }

    // Reads synchronously and waits (turning the event loop) for readiness.
    std::shared_ptr<VastAd> readReady(const QByteArray& path) {
        // The document is read before this returns, but the media download may still be running,
        // hence the wait below.
        auto ad = Vast::loadURL(address(path), nullptr, nullptr, false);
        // Ready means decided, not playable: a failed chain becomes ready too, so callers have to
        // look at error as well. A timeout is recorded as a failure, and the ad is still returned.
        EXPECT_TRUE(testsupport::waitUntil([&] { return ad->ready.load(); }, 15000)) << path.toStdString();
        return ad;
    }

    // Parses without any request and with a default context. The ad does not become ready this
    // way, so a test must not wait for it.
    static std::shared_ptr<VastAd> readBytes(const QByteArray& data) {
        auto ad = std::make_shared<VastAd>();
        Vast::readDocument(data, ad, Vast::DocumentContext());
        return ad;
    }

    // Keeps the order of arrival. Comparing the whole list shows both that the expected requests
    // came in sequence and that nothing else was asked for.
    QList<QByteArray> paths() const {
        QList<QByteArray> list;
        for (const Request& request : server->requests()) {
            list << request.path;
        }
        return list;
    }
};

TEST_F(VastTest, InlineAudioAdGivesTheRecordsAndCachesItsMedia) {
    const auto ad = readReady("/vast/inline-audio.xml");
    const QString base = QString::fromUtf8(server->baseUrl());
    EXPECT_FALSE(ad->error);
    EXPECT_FALSE(ad->wrapper);
    EXPECT_EQ(ad->system, QStringLiteral("Loopback Ads"));
    EXPECT_EQ(ad->title, QStringLiteral("a & b"));
    EXPECT_EQ(ad->desc, QStringLiteral("A short audio spot"));
    EXPECT_EQ(ad->survey, QUrl(base + QStringLiteral("/survey")));
    EXPECT_EQ(ad->errorURL, QUrl(base + QStringLiteral("/t/error")));
    ASSERT_TRUE(ad->impressions);
    ASSERT_EQ(ad->impressions->size(), 2);
    EXPECT_EQ(ad->impressions->at(0), QUrl(base + QStringLiteral("/t/impression")));
    // Compared in encoded form because the exact escapes matter here: the brackets around ts have
    // to appear as %5B and %5D.
    EXPECT_EQ(ad->impressions->at(1).toEncoded(),
              (base + QStringLiteral("/t/impression2?cb=%5Bts%5D")).toUtf8());

    ASSERT_TRUE(ad->ads);
    ASSERT_EQ(ad->ads->size(), 2u);
    const auto media = mediaAt(ad, 0);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->duration, 5);
    EXPECT_EQ(Vast::durationOfAd(ad), 5);
    EXPECT_EQ(media->url, QUrl(base + QStringLiteral("/media/ad.mp3")));
    EXPECT_EQ(media->size.width(), 0);  // no width: played as audio
    EXPECT_EQ(types(media->trackingEvents),
              QStringList({"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"}));
    EXPECT_EQ(media->trackingEvents->at(2)->url, QUrl(base + QStringLiteral("/t/midpoint")));
    EXPECT_EQ(types(media->videoClicks), QStringList({"ClickThrough", "ClickTracking"}));
    ASSERT_TRUE(media->reportLinksOfType(QStringLiteral("midpoint")));
    EXPECT_EQ(media->reportLinksOfType(QStringLiteral("midpoint"))->size(), 1u);
    // Link types are matched with their case, and a type that is not there gives no list at all
    // instead of an empty one.
    EXPECT_FALSE(media->reportLinksOfType(QStringLiteral("Midpoint")));

    const auto banner = bannerAt(ad, 1);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->size, QSizeF(300, 250));
    EXPECT_EQ(banner->expandedSize, QSizeF(600, 500));
    EXPECT_EQ(banner->url, QUrl(base + QStringLiteral("/media/companion.png")));
    EXPECT_EQ(banner->clickTrough, QUrl(base + QStringLiteral("/landing")));
    EXPECT_FALSE(banner->mediaPlaysAfterClick);

    // The media is in the cache under the md5 of its address, with the bytes the server sent.
    const QString cached = Vast::cacheFileFor(media->url);
    EXPECT_EQ(media->cachedURL(), QUrl::fromLocalFile(cached));
    EXPECT_EQ(Files::read(cached), mediaBytes + server->baseUrl());
    // The document and the media file are separate requests, and both have to carry the user
    // agent.
    for (const Request& request : server->requests()) {
        EXPECT_EQ(request.header("User-Agent"), QByteArray("tesmorvel")) << request.path.toStdString();
    }
    // Reading fetches the document and then the media. The companion image, the survey and the
    // tracking addresses are only recorded, so none of them shows up here.
    EXPECT_EQ(paths(), QList<QByteArray>({"/vast/inline-audio.xml", "/media/ad.mp3"}));
    EXPECT_TRUE(ad->description().startsWith(QStringLiteral("system='Loopback Ads' title='a & b'")));
}

TEST_F(VastTest, CdataCopyReadsLikeTheInlineAd) {
    const auto inlineAd = readReady("/vast/inline-audio.xml");
    const auto cdata = readReady("/vast/inline-audio-cdata.xml");
    EXPECT_FALSE(cdata->error);
    EXPECT_EQ(cdata->title, QStringLiteral("a & b"));
    // Both copies are served by the same server, so their addresses agree and the two descriptions
    // can be compared as plain text.
    EXPECT_EQ(cdata->description(), inlineAd->description());
    ASSERT_TRUE(mediaAt(cdata, 0));
    // The cache name depends on the media address alone, so two documents that name the same file
    // share one cached copy.
    EXPECT_EQ(mediaAt(cdata, 0)->cachedURL(), mediaAt(inlineAd, 0)->cachedURL());
}

TEST_F(VastTest, VideoAdPassesOverFlvAndTakesTheNextFile) {
    const auto ad = readReady("/vast/inline-video.xml");
    EXPECT_FALSE(ad->error);
    ASSERT_EQ(ad->ads->size(), 1u);  // the NonLinear creative is passed over
    const auto media = mediaAt(ad, 0);
    EXPECT_EQ(media->url, address("/media/clip.mp4"));
    EXPECT_EQ(media->size, QSizeF(640, 360));
    EXPECT_EQ(media->duration, 3);
    // The FLV file is passed over by its type while the document is read, so it costs no request.
    EXPECT_FALSE(paths().contains("/media/clip.flv"));
}

TEST_F(VastTest, OnlyFlvFilesGiveNoAddressAndFail) {
    // Two spellings of the type, one of them in capitals, show that FLV is recognised as
    // video/x-flv and as video/flv whatever the case.
    serve("/only-flv",
          linearDocument("<MediaFiles><MediaFile type=\"video/x-flv\" width=\"1\" height=\"2\">" +
                         server->baseUrl() +
                         "/media/a.flv</MediaFile><MediaFile type=\"VIDEO/FLV\" "
                         "width=\"3\" height=\"4\">" +
                         server->baseUrl() + "/media/b.flv</MediaFile></MediaFiles>"));
    const auto ad = readReady("/only-flv");
    EXPECT_TRUE(ad->error);
    const auto media = mediaAt(ad, 0);
    ASSERT_TRUE(media);
    EXPECT_TRUE(media->url.isEmpty());
    EXPECT_EQ(media->size, QSizeF(3, 4));  // the last file examined
    // Without a chosen address there is nothing to download, so the document stays the only
    // request.
    EXPECT_EQ(paths(), QList<QByteArray>({"/only-flv"}));
}

TEST_F(VastTest, WrapperLeadsToTheInlineAdDepthFirst) {
    const auto root = readReady("/vast/wrapper.xml");
    EXPECT_FALSE(root->error);
    EXPECT_TRUE(root->wrapper);
    ASSERT_TRUE(root->child);
    const auto leaf = root->child;
    EXPECT_EQ(VastAd::leafOf(root), leaf);
    // The parent link is weak and the child link is strong. Holding the root keeps the whole chain
    // alive, while holding only a leaf does not keep its wrappers.
    EXPECT_EQ(leaf->parent.lock(), root);
    EXPECT_FALSE(leaf->wrapper);
    EXPECT_TRUE(leaf->ready);
    EXPECT_FALSE(leaf->error);
    EXPECT_EQ(root->system, QStringLiteral("Loopback Wrapper"));
    EXPECT_EQ(leaf->title, QStringLiteral("a & b"));
    // The wrapper's impressions and tracking stay on the wrapper.
    ASSERT_TRUE(root->impressions);
    EXPECT_EQ(*root->impressions, QList<QUrl>({address("/t/wrapper-impression")}));
    const auto wrapperMedia = mediaAt(root, 0);
    ASSERT_TRUE(wrapperMedia);
    EXPECT_EQ(types(wrapperMedia->trackingEvents), QStringList({"start", "complete"}));
    // The wrapper's Linear element still gives a media record, which carries tracking links but no
    // file. Code that wants something to play has to go to the leaf.
    EXPECT_TRUE(wrapperMedia->url.isEmpty());
    EXPECT_EQ(mediaAt(leaf, 0)->url, address("/media/ad.mp3"));
    EXPECT_EQ(paths(), QList<QByteArray>({"/vast/wrapper.xml", "/vast/inline-audio.xml", "/media/ad.mp3"}));
}

TEST_F(VastTest, TwoAdElementsFillOneAd) {
    const auto ad = readReady("/vast/two-ads.xml");
    EXPECT_FALSE(ad->error);
    EXPECT_EQ(ad->title, QStringLiteral("Second"));
    EXPECT_EQ(ad->system, QStringLiteral("Second System"));
    EXPECT_TRUE(ad->desc.isEmpty());  // absent in the last one read
    // Lists grow over both Ad elements, while single values such as the title are overwritten by
    // the later one, even by nothing, as the description shows.
    EXPECT_EQ(*ad->impressions,
              QList<QUrl>({address("/t/impression-first"), address("/t/impression-second")}));
    ASSERT_EQ(ad->ads->size(), 2u);
    EXPECT_EQ(mediaAt(ad, 0)->duration, 10);
    // The first media lasts 10 seconds and the answer is 5, so the duration is neither the sum nor
    // that of the first media: the last one counts.
    EXPECT_EQ(Vast::durationOfAd(ad), 5);
    // Readiness follows the last media: only it is fetched.
    EXPECT_EQ(paths(), QList<QByteArray>({"/vast/two-ads.xml", "/media/ad.mp3"}));
}

TEST_F(VastTest, AdServerExtensionAddsTheAudioServerBanner) {
    startCore({{QStringLiteral("AudioAdServer"), QStringLiteral("http://127.0.0.1:9/base")}});
    const auto ad = readReady("/vast/adserver-extension.xml");
    EXPECT_FALSE(ad->error);
    ASSERT_EQ(ad->ads->size(), 2u);
    const auto banner = bannerAt(ad, 1);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->mediaPlaysAfterClick);
    // The path /base of the setting is replaced, not extended. The context "ctx 1&2" becomes
    // ctx%201%262, and without the escaped ampersand its "2" would start a new query item.
    EXPECT_EQ(banner->url.toEncoded(),
              QByteArray("http://127.0.0.1:9/www/delivery/afr.php?zoneid=zone%207&context=ctx%201%262"));
}

TEST_F(VastTest, AdServerExtensionWithoutServerOrMediaDoesNotMakeItReady) {
    // No AudioAdServer: no banner.
    auto ad = readReady("/vast/adserver-extension.xml");
    EXPECT_FALSE(ad->error);
    EXPECT_EQ(ad->ads->size(), 1u);

    // With a server, but the media answers 404: the banner alone does not make the chain playable.
    startCore({{QStringLiteral("AudioAdServer"), QStringLiteral("http://127.0.0.1:9")}});
    server->route("/media/ad.mp3", 404, {}, "gone");
    // The first reading left the media in the cache, and a fresh copy would be used without asking
    // the server. Clearing the folder makes the 404 count.
    ASSERT_TRUE(QDir(Vast::cacheFolder()).removeRecursively());
    ad = readReady("/vast/adserver-extension.xml");
    EXPECT_TRUE(ad->error);
    EXPECT_FALSE(QFileInfo::exists(Vast::cacheFileFor(mediaAt(ad, 0)->url)));

    // An extension in an ad without creatives adds no banner, and the chain fails.
    serve("/no-creatives",
          "<VAST><Ad><InLine><Extensions><Extension type=\"AdServer\"><AdContext>c</AdContext></Extension>"
          "</Extensions></InLine></Ad></VAST>");
    ad = readReady("/no-creatives");
    EXPECT_TRUE(ad->error);
    EXPECT_FALSE(ad->ads);
}

TEST_F(VastTest, LoopsAndDeepChainsFailWithinSixRequests) {
    auto ad = readReady("/vast/self-wrapper.xml");
    EXPECT_TRUE(ad->error);
    // The wrapper names its own address. An address that is already part of the chain is not
    // requested a second time, so the loop ends after one request.
    EXPECT_EQ(server->requestCount("/vast/self-wrapper.xml"), 1);
    EXPECT_TRUE(ad->wrapper);
    EXPECT_LE(server->requests().size(), 6);

    // The server counts from its start, so the requests of the first half are taken off below.
    const int before = int(server->requests().size());
    ad = readReady("/chain/1");
    EXPECT_TRUE(ad->error);
    // These are /chain/1 to /chain/6. The inline ad would only come with /chain/7, one step beyond
    // the limit, so the chain fails although every document it did fetch was in order.
    EXPECT_EQ(int(server->requests().size()) - before, 6);  // the root and five wrappers
    EXPECT_EQ(server->requestCount("/chain/7"), 0);
    EXPECT_EQ(server->requestCount("/media/ad.mp3"), 0);
    int depth = 0;
    // Counts the steps below the root: /chain/2 to /chain/6 give five, and the record made for
    // /chain/7 is the sixth.
    for (auto each = ad; each->child; each = each->child) {
        ++depth;
    }
    EXPECT_EQ(depth, 6);  // the last, unfetched one is empty
    EXPECT_FALSE(VastAd::leafOf(ad)->ads);
}

TEST_F(VastTest, TagAddressesOffTheWebFetchNothing) {
    // A local file, a foreign scheme, text that is no address and a relative path. The last would
    // name a real document if it were resolved against the server, so it shows that tag addresses
    // are not resolved.
    for (const QByteArray tag : {QByteArray("file:///etc/passwd"), QByteArray("myapp://vast/ad.xml"),
                                 QByteArray("not an address"), QByteArray("/vast/inline-audio.xml")}) {
        SCOPED_TRACE(tag.toStdString());
        const int before = int(server->requests().size());
        serve("/odd-wrapper",
              "<VAST><Ad><Wrapper><VASTAdTagURI>" + tag + "</VASTAdTagURI></Wrapper></Ad></VAST>");
        const auto ad = readReady("/odd-wrapper");
        EXPECT_TRUE(ad->error);
        EXPECT_TRUE(ad->wrapper);
        // The child record is made before its address is judged, so a refused tag still leaves a
        // child, only an empty one.
        ASSERT_TRUE(ad->child);
        // The one request is for the wrapper document itself.
        EXPECT_EQ(int(server->requests().size()) - before, 1);
    }
    // The root address itself.
    QTemporaryDir folder;
    QFile local(folder.path() + QStringLiteral("/ad.xml"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    // The content is a readable inline ad, so the failure below comes from the kind of address and
    // not from the document.
    local.write(fixture(QStringLiteral("inline-audio.xml")));
    local.close();
    const auto ad = Vast::loadURL(QUrl::fromLocalFile(local.fileName()), nullptr, nullptr, false);
    // Checked without waiting: a refused root address is decided by the time loadURL returns.
    EXPECT_TRUE(ad->ready);
    EXPECT_TRUE(ad->error);
    EXPECT_FALSE(ad->ads);
}

TEST_F(VastTest, FailedDocumentsAndEmptyMediaFail) {
    struct Case {
        const char* name;
        int status;
        QByteArray body;
    };
    const QByteArray base = server->baseUrl();
    // The 404 answer carries a complete ad, so only its status can make it fail. The other cases
    // answer 200 and fail by their content: no XML, no ads, no creatives, a blank media address or
    // one off the web.
    const Case cases[] = {
        {"404", 404, fixture(QStringLiteral("inline-audio.xml")).replace("@BASE@", base)},
        {"not xml", 200, "<<<"},
        {"no ads", 200, "<VAST version=\"2.0\"></VAST>"},
        {"no creatives", 200, "<VAST><Ad><InLine><AdTitle>x</AdTitle></InLine></Ad></VAST>"},
        {"empty media file", 200,
         linearDocument("<MediaFiles><MediaFile type=\"audio/mpeg\"> </MediaFile></MediaFiles>")},
        {"media off the web", 200,
         linearDocument(
             "<MediaFiles><MediaFile type=\"audio/mpeg\">file:///etc/passwd</MediaFile></MediaFiles>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->route("/failing", c.status, {{"Content-Type", "text/xml"}}, c.body);
        const int before = int(server->requests().size());
        const auto ad = readReady("/failing");
        EXPECT_TRUE(ad->error);
        EXPECT_EQ(int(server->requests().size()) - before, 1);  // no media download
    }
}

TEST_F(VastTest, LinearElementsTable) {
    struct Case {
        QByteArray duration;
        double seconds;
    };
    // Only the form hh:mm:ss with two digits in each part is read: 01:02:03 gives 3600 + 120 + 3 =
    // 3723. A one-digit hour or a fraction makes the whole value 0 instead of a partial reading.
    for (const Case& c : {Case{"00:00:30", 30}, Case{"0:00:30", 0}, Case{"00:00:30.000", 0},
                          Case{"01:02:03", 3723}, Case{"ab:cd:ef", 0}, Case{"", 0}}) {
        SCOPED_TRACE(c.duration.toStdString());
        const auto ad = readBytes(linearDocument("<Duration>" + c.duration + "</Duration>"));
        // A Linear element without any media file still gives a media record, so the duration can
        // be read from it.
        ASSERT_TRUE(mediaAt(ad, 0));
        EXPECT_EQ(mediaAt(ad, 0)->duration, c.seconds);
    }

    // A tracking address with a blank is escaped and kept, one off the web dropped; a click address
    // with a blank does not form an address and is dropped. Existing escapes stay.
    const auto ad = readBytes(linearDocument(
        "<TrackingEvents><Tracking event=\"start\">http://127.0.0.1:9/t/a b</Tracking>"
        "<Tracking event=\"midpoint\">javascript:alert(1)</Tracking>"
        "<Tracking event=\"complete\">http://127.0.0.1:9/t/c?x=%5B1%5D</Tracking></TrackingEvents>"
        "<VideoClicks><ClickThrough>http://127.0.0.1:9/a b</ClickThrough>"
        "<ClickTracking>http://127.0.0.1:9/t/click</ClickTracking></VideoClicks>"
        "<MediaFiles><MediaFile>http://127.0.0.1:9/m.mp3</MediaFile></MediaFiles>"));
    const auto media = mediaAt(ad, 0);
    ASSERT_TRUE(media);
    EXPECT_EQ(types(media->trackingEvents), QStringList({"start", "complete"}));
    EXPECT_EQ(media->trackingEvents->at(0)->url.toEncoded(), QByteArray("http://127.0.0.1:9/t/a%20b"));
    EXPECT_EQ(media->trackingEvents->at(1)->url.toEncoded(), QByteArray("http://127.0.0.1:9/t/c?x=%5B1%5D"));
    EXPECT_EQ(types(media->videoClicks), QStringList({"ClickTracking"}));
    EXPECT_EQ(media->url, QUrl(QStringLiteral("http://127.0.0.1:9/m.mp3")));  // no type: chosen
    EXPECT_FALSE(ad->ready);                                                  // reading bytes decides nothing

    // No children: none, not empty lists.
    const auto bare = readBytes(linearDocument("<TrackingEvents/><VideoClicks></VideoClicks>"));
    EXPECT_FALSE(mediaAt(bare, 0)->trackingEvents);
    EXPECT_FALSE(mediaAt(bare, 0)->videoClicks);
    EXPECT_FALSE(mediaAt(bare, 0)->reportLinksOfType(QStringLiteral("start")));
}

TEST_F(VastTest, CompanionResourcesTable) {
    // Each companion gives a banner even when its resource is unusable. The first fills url, the
    // second fills html and has a missing height of 0, and the third shows that a dropped static
    // address does not keep the HTML beside it from being read.
    const auto ad = readBytes(
        "<VAST><Ad><InLine><Creatives><Creative><CompanionAds>"
        "<Companion width=\"300\" "
        "height=\"250\"><IFrameResource>http://127.0.0.1:9/frame</IFrameResource></Companion>"
        "<Companion width=\"320\"><HTMLResource><![CDATA[<b>hi</b>]]></HTMLResource></Companion>"
        "<Companion><StaticResource>file:///etc/passwd</StaticResource><HTMLResource>x</HTMLResource></"
        "Companion>"
        "</CompanionAds></Creative></Creatives></InLine></Ad></VAST>");
    ASSERT_TRUE(ad->ads);
    ASSERT_EQ(ad->ads->size(), 3u);
    EXPECT_EQ(bannerAt(ad, 0)->url, QUrl(QStringLiteral("http://127.0.0.1:9/frame")));
    EXPECT_EQ(bannerAt(ad, 0)->size, QSizeF(300, 250));
    EXPECT_TRUE(bannerAt(ad, 1)->url.isEmpty());
    EXPECT_EQ(bannerAt(ad, 1)->html, QStringLiteral("<b>hi</b>"));
    EXPECT_EQ(bannerAt(ad, 1)->size, QSizeF(320, 0));
    EXPECT_TRUE(bannerAt(ad, 2)->url.isEmpty());  // off the web: dropped
    EXPECT_EQ(bannerAt(ad, 2)->html, QStringLiteral("x"));
}

// ---- the cache ----

TEST_F(VastTest, CacheFileNamesTable) {
    struct Case {
        const char* address;
        const char* extension;
    };
    // The extension is what follows the last dot of the file name, with its case kept and the
    // query left out: clip.MP4?x=1 gives .MP4 and x.tar.gz gives .gz. It is left off when it is
    // empty, too long or has characters other than plain letters and digits.
    const Case cases[] = {
        {"http://a.test/media/ad.mp3", ".mp3"},
        {"http://a.test/media/clip.MP4?x=1", ".MP4"},
        {"http://a.test/media/", ""},
        {"http://a.test/media/..", ""},
        {"http://a.test/a.toolong", ""},
        {"http://a.test/a.m-p3", ""},
        {"http://a.test/../../etc/passwd", ""},
        {"http://a.test/x.tar.gz", ".gz"},
        {"http://a.test/%2E%2E%2Fetc%2Fpasswd", ""},
        {"http://a.test/a.%C3%A9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const QUrl url = QUrl::fromEncoded(c.address);
        const QString path = Vast::cacheFileFor(url);
        // The hash covers the whole encoded address, query included, so addresses that differ only
        // in the query get different files.
        const QString md5 =
            QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Md5).toHex());
        EXPECT_EQ(path, Vast::cacheFolder() + QLatin1Char('/') + md5 + QString::fromLatin1(c.extension));
        // Checks that the file lies directly in the cache folder, also for addresses with parent
        // steps, plain or escaped.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(Vast::cacheFolder()).absolutePath());
    }
    EXPECT_EQ(Vast::cacheFolder(), Files::documentsDirectory() + QStringLiteral("/ads"));
}

TEST_F(VastTest, SameFileNameFromTwoServersGivesTwoFiles) {
    LoopbackHttpServer other;
    ASSERT_TRUE(other.listening());
    // The second server has another port, so the same path makes another address and with it
    // another md5.
    serveFixtures(other);
    const auto first = readReady("/vast/inline-audio.xml");
    const auto second = Vast::loadURL(QUrl(QString::fromUtf8(other.baseUrl() + "/vast/inline-audio.xml")),
                                      nullptr, nullptr, false);
    // The second server is local to this test and is gone before TearDown waits for the jobs, so
    // its download has to finish here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return second->ready.load(); }, 15000));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    const QUrl a = mediaAt(first, 0)->cachedURL();
    const QUrl b = mediaAt(second, 0)->cachedURL();
    EXPECT_NE(a, b);
    EXPECT_EQ(Files::read(a.toLocalFile()), mediaBytes + server->baseUrl());
    EXPECT_EQ(Files::read(b.toLocalFile()), mediaBytes + other.baseUrl());
    // The copy cached from the first server was not taken for this one: the file was really
    // requested here.
    EXPECT_EQ(other.requestCount("/media/ad.mp3"), 1);
}

TEST_F(VastTest, CachedMediaIsReusedForADayThenFetchedAgain) {
    readReady("/vast/inline-audio.xml");
    EXPECT_EQ(server->requestCount("/media/ad.mp3"), 1);

    // Within a day: ready when the reading returns, no request.
    Clock::advance(Vast::cacheLifetimeSeconds - 600);
    auto ad = Vast::loadURL(address("/vast/inline-audio.xml"), nullptr, nullptr, false);
    EXPECT_TRUE(ad->ready);
    EXPECT_FALSE(ad->error);
    EXPECT_EQ(server->requestCount("/media/ad.mp3"), 1);
    // Hidden entries are never cleaned.
    const QString hidden = Vast::cacheFolder() + QStringLiteral("/.keep");
    ASSERT_TRUE(Files::writeAtomically(hidden, "k"));

    // Past a day: deleted and fetched again.
    Clock::advance(1200);
    ad = Vast::loadURL(address("/vast/inline-audio.xml"), nullptr, nullptr, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ad->ready.load(); }, 15000));
    EXPECT_FALSE(ad->error);
    EXPECT_EQ(server->requestCount("/media/ad.mp3"), 2);
    EXPECT_TRUE(QFileInfo::exists(mediaAt(ad, 0)->cachedURL().toLocalFile()));
    EXPECT_TRUE(QFileInfo::exists(hidden));
}

TEST_F(VastTest, FailedCacheWritesFailTheChain) {
    const QUrl media = address("/media/ad.mp3");
    // The cache file's place is taken by a folder: the write fails.
    ASSERT_TRUE(QDir().mkpath(Vast::cacheFileFor(media) + QStringLiteral("/x")));
    auto ad = readReady("/vast/inline-audio.xml");
    EXPECT_TRUE(ad->error);
    // Something does exist at the cache path, but it is a folder, and cachedURL must not offer it
    // as a playable file.
    EXPECT_TRUE(mediaAt(ad, 0)->cachedURL().isEmpty());
    ASSERT_TRUE(QDir(Vast::cacheFolder()).removeRecursively());

    // The cache folder cannot be made.
    ASSERT_TRUE(Files::writeAtomically(Vast::cacheFolder(), "not a folder"));
    ad = readReady("/vast/inline-audio.xml");
    EXPECT_TRUE(ad->error);
    ASSERT_TRUE(QFile::remove(Vast::cacheFolder()));

    // A read-only folder (root writes anyway).
    if (geteuid() != 0) {
        ASSERT_TRUE(QDir().mkpath(Vast::cacheFolder()));
        ASSERT_TRUE(
            QFile::setPermissions(Vast::cacheFolder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        ad = readReady("/vast/inline-audio.xml");
        EXPECT_TRUE(ad->error);
        // Write permission is given back because entries can be neither added to nor deleted from
        // a folder without it, which would also hinder a later clean-up.
        QFile::setPermissions(Vast::cacheFolder(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(VastTest, MediaAnswersOtherThan2xxAreNotCached) {
    // 204 lies within the 2xx range but brings no body, and it has to fail the chain and leave no
    // file just like the error answers. As no round leaves a cached copy, each one asks the server
    // again.
    for (const int status : {204, 404, 500}) {
        SCOPED_TRACE(status);
        server->route("/media/ad.mp3", status, {}, status == 204 ? QByteArray() : QByteArray("error page"));
        const auto ad = readReady("/vast/inline-audio.xml");
        EXPECT_TRUE(ad->error);
        EXPECT_FALSE(QFileInfo::exists(Vast::cacheFileFor(address("/media/ad.mp3"))));
    }
}

// ---- the background reading ----

TEST_F(VastTest, DelegateIsToldOnTheMainThread) {
    RecordingDelegate delegate;
    Vast::loadVastAsyncFromURL(address("/vast/wrapper.xml"), &delegate, nullptr, true);
    // The wait turns the event loop, which the call to the delegate needs in order to arrive on
    // this thread.
    ASSERT_TRUE(testsupport::waitUntil([&] { return delegate.calls > 0; }, 15000));
    EXPECT_TRUE(delegate.onMain);
    ASSERT_TRUE(delegate.loaded);
    EXPECT_TRUE(delegate.loaded->closable);
    ASSERT_TRUE(delegate.loaded->child);
    EXPECT_TRUE(delegate.loaded->child->closable);  // copied down the chain
    // The delegate is told when the documents have been read, which can be before the media has
    // arrived, so readiness is waited for separately.
    EXPECT_TRUE(testsupport::waitUntil([&] { return delegate.loaded->ready.load(); }, 15000));
    EXPECT_FALSE(delegate.loaded->error);
    // Checked after readiness, so that a second call made when the download ends would show.
    EXPECT_EQ(delegate.calls, 1);
}

TEST_F(VastTest, GoneDelegateAndReleasedChainsAreClean) {
    // A slow media file keeps the download running after the reading ends.
    server->route("/media/ad.mp3", [this](const Request&, Connection& c) {
        c.pause(0.5);
        c.respond(200, {}, mediaBytes);
    });
    auto delegate = std::make_unique<RecordingDelegate>();
    auto parent = std::make_shared<VastAd>();
    Vast::loadVastAsyncFromURL(address("/vast/wrapper.xml"), delegate.get(), parent, false);
    // The event loop has not turned since the reading was started, so the delegate is gone before
    // it could be told. The reading has to drop the call instead of using the old pointer.
    delegate.reset();
    // Gives up the test's own hold on the parent while the background reading is still using the
    // chain.
    parent.reset();

    auto ad = Vast::loadURL(address("/vast/inline-audio.xml"), nullptr, nullptr, false);
    // The half-second pause before the media answer makes this hold: the document has been read,
    // but its file is still on the way.
    EXPECT_FALSE(ad->ready);
    // Releases the last reference the test has while the download is running, so the job's end
    // must cope with an ad nobody is waiting for.
    ad.reset();
    ASSERT_TRUE(Vast::waitForJobs(20000));
    // Delivers what the jobs queued for this thread. A late call to the destroyed delegate would
    // happen here, inside the test.
    QCoreApplication::processEvents();
    // Two readings want the same file, so only a lower bound is checked and not an exact number of
    // requests.
    EXPECT_GE(server->requestCount("/media/ad.mp3"), 1);
}

}  // namespace

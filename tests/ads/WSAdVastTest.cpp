// A preroll ad of the ad network: its code hands VAST addresses to the reader, tried one after the other
// until one gives an ad of an accepted length; a roll comment may replace the companions by its own
// banner; the fixed VAST space plays its configured address whatever the engine answers. Against the
// fake network on loopback with replies and documents of the test's own.
#include "ads/Vast.h"
#include "ads/WSAd.h"
#include "ads/WSAdDelegate.h"
#include "core/Globals.h"
#include "platform/views/Application.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/AdNetworkRoutes.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// An upper bound, not a delay: a wait ends as soon as its condition holds, so a passing test
// seldom comes near it.
constexpr int LoadLimitMs = 30000;

// The id it gives, 1234, is the one load() also sets on the ad and the one the blacklist and
// exclude lists of the refusal test name. Changing it in one place alone would upset that test.
// The callbacks are empty because no test here looks at them.
struct AppIDDelegate : WSAdDelegate {
    void webviewRequestsLinkURL(const QString&) override {}
    void VastAdStartedPlaying(ScheduledAd*) override {}
    void VastAdFinishedPlaying(ScheduledAd*) override {}
    void WSMediaPlayStart() override {}
    void WSMediaPlayEnd() override {}
    QString appID() const override { return QStringLiteral("1234"); }
};

// An inline audio ad of the given length whose media is the 5 s fixture.
QByteArray inlineAd(const char* duration) {
    // The duration is only text put into the document: "00:00:31" declares 31 s over the same 5 s
    // media file. The lengths the tests expect are the declared ones.
    return QByteArray(
               "<VAST version=\"2.0\"><Ad id=\"a\"><InLine><AdSystem>t</AdSystem><AdTitle>t</AdTitle>"
               "<Impression>@BASE@/t/impression</Impression><Creatives><Creative><Linear><Duration>") +
           duration +
           "</Duration><MediaFiles><MediaFile delivery=\"progressive\" type=\"audio/mpeg\">"
           "@BASE@/media/tone1k-5s.mp3</MediaFile></MediaFiles></Linear></Creative><Creative><CompanionAds>"
           "<Companion width=\"300\" "
           "height=\"250\"><IFrameResource>@BASE@/site/companion.html</IFrameResource>"
           "</Companion></CompanionAds></Creative></Creatives></InLine></Ad></VAST>";
}

// A test writes its reply with reply(), then load() requests it, so the file must exist before the
// load. The ads are locals of the test bodies and are gone before TearDown takes down the views
// and globals they worked with.
class WSAdVastTest : public CoreFixture {
protected:
    struct LaunchOnly : ApplicationDelegate {
        bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
    };

    // The settings hold the server's own address, so they can only be written once it has one, and
    // they must be in place before loadSettings() reads them. A failed assertion here skips the
    // test body but not TearDown, which therefore copes with pointers that were never filled.
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkpath(QStringLiteral("ads"));
        QDir(folder.path()).mkpath(QStringLiteral("vast"));
        // The two lengths lie on either side of the 30 s limit used below: 31 is just over it, 5
        // well under.
        write(QStringLiteral("vast/long.xml"), inlineAd("00:00:31"));
        write(QStringLiteral("vast/short.xml"), inlineAd("00:00:05"));
        addAdNetworkRoutes(server, folder.path() + QStringLiteral("/ads"));
        const QString base = QString::fromLatin1(server.baseUrl());
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{
                       {QStringLiteral("Application Version"), QStringLiteral("1.0")},
                       {QStringLiteral("Widespace"),
                        QVariantMap{{QStringLiteral("Engine URL"), base},
                                    {QStringLiteral("Base URL"), base + QStringLiteral("/site")},
                                    {QStringLiteral("Command Domain"), QString::fromLatin1(kAdCommandDomain)},
                                    {QStringLiteral("Fixed VAST Space ID"), QStringLiteral("fixed")},
                                    {QStringLiteral("Fixed VAST URL"),
                                     base + QStringLiteral("/vast/short.xml?r=*RANDOM*")}}}});
        useBundle();
        application = std::make_unique<Application>(std::make_unique<LaunchOnly>());
        showPhoneWindow(window, root);
        globals = std::make_unique<Globals>();
        // Shared as a plain pointer; the fixture keeps ownership and ends it in TearDown.
        Globals::setShared(globals.get());
        globals->loadSettings();
    }

    void TearDown() override {
        // The condition never holds, so this turns the event loop for the full 50 ms and lets work
        // left by the released ads run out.
        testsupport::waitUntil([] { return false; }, 50);
        // Comes before the resets, while the globals, views and application a job might still
        // touch exist.
        Vast::stopJobs(10000);
        globals.reset();
        root.reset();
        window.reset();
        application.reset();
        CoreFixture::TearDown();
    }

    void write(const QString& name, const QByteArray& data) {
        QFile file(folder.path() + QLatin1Char('/') + name);
        // A failure leaves only this function, not the test that called it. Opening for writing
        // truncates, so a second reply for the same space replaces the first.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // A preroll reply for the space whose code is the given text ("@BASE@" for the server).
    void reply(const QString& sid, const QString& code) {
        // The show time of 30 is not what a preroll reports as its expected length: that follows
        // the VAST ad which was kept, 5 or 31 in the first test.
        QJsonObject object{{"status", "ok"},
                           {"type", "preroll"},
                           {"adId", sid},
                           {"reqId", "@REQ@"},
                           {"adLayout", QJsonObject{{"width", 300}, {"height", 250}}},
                           {"showTime", 30},
                           {"updateFrequency", 60},
                           {"code", code}};
        write(QStringLiteral("ads/%1.json").arg(sid), QJsonDocument(object).toJson());
    }

    // Ready does not mean usable: a refused ad becomes ready too, with error() at 1, so callers
    // check error() themselves. The identity is set before loadAdID() because the reply may
    // exclude the application by its id. After a time out the ad is still returned, as only a
    // non-fatal check can stand in a function with a result.
    std::unique_ptr<WSAd> load(const QString& sid) {
        auto ad = std::make_unique<WSAd>();
        ad->setDelegate(&delegate);
        ad->setMotherView(root->view());
        ad->setApplicationID(QStringLiteral("1234"));
        ad->setApplicationName(QStringLiteral("Radio-1234-1.0"));
        ad->loadAdID(sid, QString());
        EXPECT_TRUE(testsupport::waitUntil([&] { return ad->ready(); }, LoadLimitMs)) << sid.toStdString();
        return ad;
    }

    // Compares the path without the query, so a request with "?r=..." counts too. The count runs
    // from the start of the test, as each test has its own server.
    int fetched(const QByteArray& path) const {
        int n = 0;
        for (const auto& request : server.requests()) {
            n += request.path == path;
        }
        return n;
    }

    // Declared before the server, so it is destroyed after it and the files outlast whatever
    // serves them.
    QTemporaryDir folder;
    LoopbackHttpServer server;
    AppIDDelegate delegate;
    std::unique_ptr<Application> application;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
};

}  // namespace

TEST_F(WSAdVastTest, AnAdLongerThanTheAcceptedLengthIsSkippedForTheNextAddress) {
    struct Case {
        const char* maxLength;
        double played;  // the length of the ad that is kept
        int shortFetched;
    };
    // With "30" the 31 s ad is refused and the 5 s one fetched once and kept. With "0" there is no
    // limit: the 31 s ad stays and the second address is never requested.
    for (const Case& c : {Case{"30", 5, 1}, Case{"0", 31, 0}}) {
        SCOPED_TRACE(c.maxLength);
        const QString sid = QStringLiteral("waterfall%1").arg(QString::fromLatin1(c.maxLength));
        // Both cases share one server, so only the difference from this count belongs to the
        // current case.
        const int shortBefore = fetched("/vast/short.xml");
        // Gap and limit stand on the second address alone, yet the limit already decides about the
        // first, and the gap of "2m" gives 120 s whichever ad is kept.
        reply(sid,
              QStringLiteral("<!-- adconf --><apps include=\"all\"><params url=\"@BASE@/vast/long.xml\"/>"
                             "<params url=\"@BASE@/vast/short.xml\" gap=\"2m\" maxlength=\"%1\"/></apps>")
                  .arg(QString::fromLatin1(c.maxLength)));
        const std::unique_ptr<WSAd> ad = load(sid);
        EXPECT_EQ(ad->error(), 0) << ad->description().toStdString();
        ASSERT_TRUE(ad->vastAd());
        EXPECT_EQ(Vast::durationOfAd(VastAd::leafOf(ad->vastAd())), c.played);
        EXPECT_EQ(ad->expectedSeconds(), c.played);
        EXPECT_EQ(ad->prerollGapSeconds(), 120);
        EXPECT_EQ(fetched("/vast/short.xml") - shortBefore, c.shortFetched);
        EXPECT_TRUE(ad->description().contains(QStringLiteral(" Vast:"))) << ad->description().toStdString();
    }
}

TEST_F(WSAdVastTest, ARollCommentsBannerReplacesTheCompanionsAndTheAdCannotBeClosed) {
    reply(QStringLiteral("roll"),
          QStringLiteral("<!-- preroll url=\"@BASE@/vast/short.xml\" closable=\"YES\" "
                         "banner=\"YES\" gap=\"600\" -->\n <img src=\"@BASE@/site/x.png\">\n"));
    const std::unique_ptr<WSAd> ad = load(QStringLiteral("roll"));
    // Fatal, because the lines below go through the leaf ad, which a failed load would not have.
    ASSERT_EQ(ad->error(), 0) << ad->description().toStdString();
    const std::shared_ptr<VastAd> leaf = VastAd::leafOf(ad->vastAd());
    ASSERT_TRUE(leaf->ads);
    int banners = 0;
    for (const auto& item : *leaf->ads) {
        if (const auto* banner = dynamic_cast<const VastBanner*>(item.get())) {
            ++banners;
            EXPECT_EQ(
                banner->html,
                QStringLiteral("<img src=\"%1/site/x.png\">").arg(QString::fromLatin1(server.baseUrl())));
            // The banner's own size, not the 300 by 250 that both the reply's layout and the
            // document's companion give.
            EXPECT_EQ(banner->size, QSizeF(320, 50));
        }
    }
    // Exactly one: the roll's banner stands in place of the companion, not beside it.
    EXPECT_EQ(banners, 1);
    EXPECT_FALSE(leaf->closable);
    // The 600 in the comment is not taken over; the ad reports 30.
    EXPECT_EQ(ad->prerollGapSeconds(), 30);
}

// Three ways to end without an address: the id is second in a comma-separated blacklist, an
// exclude outweighs include="all", and a comment that never closes yields nothing.
TEST_F(WSAdVastTest, ABlacklistedApplicationAndAnAddresslessCodeFailTheAd) {
    reply(QStringLiteral("blacklisted"),
          QStringLiteral("<!-- preroll url=\"@BASE@/vast/short.xml\" blacklist=\"99,1234\" -->"));
    reply(QStringLiteral("excluded"),
          QStringLiteral(
              "<!-- adconf --><apps include=\"all\" exclude=\"1234\"><params url=\"@BASE@/vast/short.xml\"/>"
              "</apps>"));
    reply(QStringLiteral("unterminated"), QStringLiteral("<!-- preroll url=\"@BASE@/vast/short.xml\""));
    for (const QString sid :
         {QStringLiteral("blacklisted"), QStringLiteral("excluded"), QStringLiteral("unterminated")}) {
        const std::unique_ptr<WSAd> ad = load(sid);
        EXPECT_EQ(ad->error(), 1) << sid.toStdString();
        EXPECT_FALSE(ad->vastAd()) << sid.toStdString();
    }
    // The refusal comes before any fetch: the address was readable in all three codes, but none
    // was requested.
    EXPECT_EQ(fetched("/vast/short.xml"), 0);
}

TEST_F(WSAdVastTest, TheFixedSpacePlaysItsAddressWhateverTheEngineAnswers) {
    // No reply file: the engine answers 404 with an error status.
    const std::unique_ptr<WSAd> ad = load(QStringLiteral("fixed"));
    EXPECT_EQ(ad->error(), 0) << ad->description().toStdString();
    ASSERT_TRUE(ad->vastAd());
    EXPECT_EQ(Vast::durationOfAd(VastAd::leafOf(ad->vastAd())), 5);
    // Its one address, the random digits filled in.
    QByteArray query;
    // Keeps the query of the last matching request; with no match it stays empty and the pattern
    // below fails.
    for (const auto& request : server.requests()) {
        if (request.path == "/vast/short.xml") {
            query = request.query;
        }
    }
    // Anchored at both ends, so *RANDOM* must be replaced whole by exactly eight digits, as in
    // r=04718263.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^r=[0-9]{8}$")).match(QString::fromLatin1(query)).hasMatch())
        << query.toStdString();
}

// The ad network client against the demo server's fake network on loopback: the request it sends, the
// replies it takes and refuses, its views on the real web engine (loaded while hidden, shown, expanded,
// closed) and its release in every pending state.
#include "ads/Ads.h"
#include "ads/BannerView.h"
#include "ads/WSAd.h"
#include "ads/WSAdDelegate.h"
#include "ads/WSAdReply.h"
#include "ads/WSWebView.h"
#include "core/Globals.h"
#include "platform/net/Fetch.h"
#include "platform/views/Application.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebViewSupport.h"
#include "tools/demoserver/AdNetworkRoutes.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The first page a web engine loads in a process starts the engine: give it time.
constexpr int LoadLimitMs = 30000;

// Records whatever an ad tells its scheduler.
struct RecordingDelegate : WSAdDelegate {
    QStringList calls;
    void webviewRequestsLinkURL(const QString& address) override {
        calls << QStringLiteral("link ") + address;
    }
    void VastAdStartedPlaying(ScheduledAd*) override { calls << QStringLiteral("vast start"); }
    void VastAdFinishedPlaying(ScheduledAd*) override { calls << QStringLiteral("vast end"); }
    void WSMediaPlayStart() override { calls << QStringLiteral("media start"); }
    void WSMediaPlayEnd() override { calls << QStringLiteral("media end"); }
    QString appID() const override { return QStringLiteral("1234"); }
};

class WSAdTest : public CoreFixture {
protected:
    struct LaunchOnly : ApplicationDelegate {
        bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
    };

    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_TRUE(server.listening());
        const QString base = QString::fromLatin1(server.baseUrl());
        writePlist(
            QStringLiteral("Settings.plist"),
            QVariantMap{
                {QStringLiteral("Application Version"), QStringLiteral("1.0")},
                {QStringLiteral("Widespace"),
                 QVariantMap{{QStringLiteral("Engine URL"), base},
                             {QStringLiteral("Base URL"), base + QStringLiteral("/site")},
                             {QStringLiteral("Command Domain"), QString::fromLatin1(kAdCommandDomain)},
                             {QStringLiteral("Store Hosts"),
                              QVariantList{QStringLiteral("store."), QStringLiteral("apps.shop.")}}}}});
        useBundle();
        application = std::make_unique<Application>(std::make_unique<LaunchOnly>());
        showPhoneWindow(window, root);
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
    }

    void TearDown() override {
        // Views the ads handed over leave on the next turns.
        turnFor(50);
        globals.reset();
        root.reset();
        window.reset();
        application.reset();
        CoreFixture::TearDown();
    }

    std::unique_ptr<WSAd> makeAd() {
        auto ad = std::make_unique<WSAd>();
        ad->setDelegate(&delegate);
        ad->setMotherView(root->view());
        return ad;
    }

    // A new ad for the space, waited for until ready.
    std::unique_ptr<WSAd> load(const char* sid) {
        auto ad = makeAd();
        ad->loadAdID(QString::fromLatin1(sid), QString());
        EXPECT_FALSE(ad->ready());
        EXPECT_TRUE(testsupport::waitUntil([&] { return ad->ready(); }, LoadLimitMs)) << sid;
        return ad;
    }

    // The ad requests the server logged, in order.
    QStringList adRequestLines() {
        HttpRequest request;
        request.url = QUrl::fromEncoded(server.baseUrl() + kAdLogPath);
        request.timeout = 10;
        const HttpResponse response = Fetch::perform(request);
        EXPECT_EQ(response.status, 200);
        QStringList lines;
        for (const QString& line : QString::fromUtf8(response.body).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String(kAdRequestPath))) {
                lines << line;
            }
        }
        return lines;
    }

    // Turns the event loop for the real milliseconds, then deletes what was left for deletion (views
    // that left their superview from the test's own code, outside any event loop).
    static void turnFor(int ms) {
        testsupport::waitUntil([] { return false; }, ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    DemoStreamServer server;
    RecordingDelegate delegate;
    std::unique_ptr<Application> application;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
};

TEST_F(WSAdTest, TheDemoBannerLoadsHiddenShowsAtTheBottomExpandsAndCloses) {
    auto ad = load("demo-banner");
    EXPECT_EQ(ad->error(), 0);
    EXPECT_EQ(ad->type(), int(WSAdReply::Expandable));
    EXPECT_EQ(ad->bannerSize(), QSize(320, 50));
    EXPECT_DOUBLE_EQ(ad->showTime(), 10);
    EXPECT_DOUBLE_EQ(ad->nextBannerTime(), 30);
    EXPECT_DOUBLE_EQ(ad->expectedSeconds(), 10);
    EXPECT_EQ(ad->prerollGapSeconds(), 0);
    EXPECT_EQ(ad->inAnimation(), 0x13);
    EXPECT_EQ(ad->outAnimation(), 0x14);
    EXPECT_EQ(ad->expandSize(), QSize(320, 250));
    EXPECT_EQ(ad->adID(), QStringLiteral("demo-banner-expandable"));
    EXPECT_EQ(ad->description(), QStringLiteral("WSAd ready=1 error=0 st=10.000000 nt=30.000000"));
    EXPECT_TRUE(
        ad->htmlCode().contains(QStringLiteral("document.location = \"http://expand.cmd.localhost\";")));

    // The page finished while nothing of it was on screen.
    QPointer<BannerView> container = ad->bannerView();
    QPointer<WSWebView> view = ad->webView();
    ASSERT_TRUE(container && view);
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(container->parentWidget(), nullptr);
    EXPECT_TRUE(view->ready());
    EXPECT_FALSE(view->error());
    EXPECT_EQ(view->size(), QSize(320, 50));
    EXPECT_DOUBLE_EQ(container->shadowRadius(), 0);
    EXPECT_EQ(testsupport::evaluate(*view, QStringLiteral("document.getElementById('banner').offsetWidth"),
                                    LoadLimitMs)
                  .toInt(),
              320);

    ad->showInFrame(QRect(0, 0, 320, 480));
    EXPECT_EQ(ad->originalFrame(), QRect(0, 0, 320, 480));
    EXPECT_EQ(ad->webView(), nullptr);  // the container has it now
    EXPECT_EQ(container->parentWidget(), root->view());
    // The in-animation: 0.5 s after a 0.3 s delay.
    turnFor(1000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !container->isAnimating(); }, LoadLimitMs));
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(view->mapTo(root->view(), QPoint(0, 0)), QPoint(0, 430));
    EXPECT_EQ(view->size(), QSize(320, 50));

    // The page's own expand: its rewritten navigation, run in the page.
    testsupport::evaluate(*view, QStringLiteral("expandAd(); 1"), LoadLimitMs);
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return container->contentView()->height() == 250; }, LoadLimitMs));
    const QRect expanded(container->contentView()->mapTo(root->view(), QPoint(0, 0)),
                         container->contentView()->size());
    EXPECT_EQ(expanded, QRect(0, 230, 320, 250));

    // A tap on the expanded part's link goes to the scheduler's link routing.
    const QPointF landing(160, 230 + 132);
    ASSERT_TRUE(
        testsupport::waitUntilTappable(*window, *view, landing, QStringLiteral("landing"), LoadLimitMs));
    ASSERT_TRUE(window->tap(landing));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !delegate.calls.isEmpty(); }, LoadLimitMs));
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("link ") + QString::fromLatin1(server.baseUrl()) +
                                          QStringLiteral("/site/landing.html")});
    delegate.calls.clear();

    testsupport::evaluate(*view, QStringLiteral("closeAd(); 1"), LoadLimitMs);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ad->bannerView() == nullptr; }, LoadLimitMs));
    ASSERT_TRUE(testsupport::waitUntil([&] { return container.isNull(); }, LoadLimitMs));
    EXPECT_TRUE(delegate.calls.isEmpty()) << delegate.calls.join(QLatin1Char(',')).toStdString();
    // Closing takes the ad off the screen, not out of its slot: it stays ready and sound.
    EXPECT_TRUE(ad->ready());
    EXPECT_EQ(ad->error(), 0);
}

TEST_F(WSAdTest, TheDemoSplashTakesTheScreenForThreeSeconds) {
    auto ad = load("demo-splash");
    EXPECT_EQ(ad->error(), 0);
    EXPECT_EQ(ad->type(), int(WSAdReply::Splash));
    EXPECT_DOUBLE_EQ(ad->showTime(), 3);
    EXPECT_EQ(ad->bannerSize(), QSize(320, 480));

    // Not on screen yet, or without a view to appear in: nothing becomes a window of its own.
    ad->show();
    ad->setMotherView(nullptr);
    ad->showInFrame(QRect(0, 0, 320, 480));
    ASSERT_NE(ad->bannerView(), nullptr);
    EXPECT_FALSE(ad->bannerView()->isVisible());
    EXPECT_NE(ad->webView(), nullptr);
    EXPECT_EQ(ad->originalFrame(), QRect());
}

TEST_F(WSAdTest, RefusedRepliesFailTheAdForAMinute) {
    const char* const sids[] = {"fail-status", "no-ad", "not-json", "empty", "array", "no-such-space"};
    std::vector<std::unique_ptr<WSAd>> ads;
    for (const char* sid : sids) {
        ads.push_back(makeAd());
        ads.back()->loadAdID(QString::fromLatin1(sid), QString());
    }
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return std::all_of(ads.begin(), ads.end(), [](const auto& ad) { return ad->ready(); }); },
        LoadLimitMs));
    for (size_t i = 0; i < ads.size(); ++i) {
        SCOPED_TRACE(sids[i]);
        EXPECT_EQ(ads[i]->error(), 1);
        EXPECT_DOUBLE_EQ(ads[i]->nextBannerTime(), 60);
        EXPECT_EQ(ads[i]->bannerView(), nullptr);
        EXPECT_EQ(ads[i]->webView(), nullptr);
        // Nothing to show: showing and removing do nothing.
        ads[i]->showInFrame(QRect(0, 0, 320, 480));
        ads[i]->remove();
    }
    EXPECT_EQ(adRequestLines().size(), int(std::size(sids)));
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("ads: the ad for fail-status failed")));
}

// The late space answers a banner after 5 s: an ad that takes it in failed to time out.
TEST_F(WSAdTest, ALateReplyFailsTheAdAfterTheTimeOut) {
    QElapsedTimer clock;
    clock.start();
    auto ad = load("stall");
    EXPECT_EQ(ad->error(), 1);
    EXPECT_DOUBLE_EQ(ad->nextBannerTime(), 60);
    EXPECT_GE(clock.elapsed(), 2500);
}

TEST_F(WSAdTest, TheRequestCarriesTheSpaceTheAdUserAgentAndTheCookieOfTheFirstAnswer) {
    auto first = load("demo-banner");
    auto second = load("demo-banner");
    EXPECT_EQ(first->error(), 0);
    EXPECT_EQ(second->error(), 0);
    // The demo banners come in turn.
    EXPECT_EQ(second->adID(), QStringLiteral("demo-banner-plain"));
    EXPECT_EQ(second->type(), int(WSAdReply::OtherLayout));

    const QStringList lines = adRequestLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(QStringLiteral("?uuid="))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("&sid=demo-banner&ver=2.3&mode=0&"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("User-Agent: ") + WSAdReply::userAgent()))
            << line.toStdString();
    }
    const QString cookie = lines[1].section(QStringLiteral("Cookie: "), 1);
    EXPECT_TRUE(hasAdNetworkCookie(cookie.toUtf8())) << lines[1].toStdString();
}

// Each ad goes while something of it is pending; nothing of it may run afterwards.
TEST_F(WSAdTest, AnAdReleasedWithWorkPendingGoesQuietly) {
    {
        // The request in flight (the late space holds it).
        auto ad = makeAd();
        ad->loadAdID(QStringLiteral("stall"), QString());
        auto other = makeAd();
        other->loadAdID(QStringLiteral("demo-banner"), QString());
    }
    {
        // The page loading.
        auto ad = makeAd();
        ad->loadAdID(QStringLiteral("demo-banner"), QString());
        ASSERT_TRUE(testsupport::waitUntil([&] { return ad->webView() != nullptr; }, LoadLimitMs));
    }
    QPointer<BannerView> shown;
    QPointer<BannerView> leaving;
    {
        // On screen, and animating out.
        auto ad = load("demo-banner");
        auto out = load("demo-banner");
        ad->showInFrame(QRect(0, 0, 320, 480));
        out->showInFrame(QRect(0, 0, 320, 480));
        shown = ad->bannerView();
        leaving = out->bannerView();
        ASSERT_TRUE(shown && leaving);
        out->remove();
    }
    // Long enough for every poll, answer, animation and leave the ads had pending.
    turnFor(2500);
    EXPECT_TRUE(delegate.calls.isEmpty()) << delegate.calls.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(shown.isNull());
    EXPECT_TRUE(leaving.isNull());
    EXPECT_TRUE(root->view()->findChildren<BannerView*>().isEmpty());
}

// Without a factory of its own the scheduler asks the network: the first demo banner comes into the
// banner area and shows there.
TEST_F(WSAdTest, TheSchedulerShowsNetworkAdsWhenTheSettingsNameAnEngine) {
    auto ads = std::make_unique<Ads>();
    ads->setAdView(root->view());
    ads->setBannerFrame(QRect(0, 380, 320, 100));
    ads->setBannerID(QStringLiteral("demo-banner"));
    ads->showBanner();
    ASSERT_TRUE(testsupport::waitUntil([&] { return ads->bannerSlot() != nullptr; }, LoadLimitMs));
    auto* ad = dynamic_cast<WSAd*>(ads->bannerSlot());
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->error(), 0);
    EXPECT_EQ(ad->adID(), QStringLiteral("demo-banner-expandable"));
    QPointer<BannerView> container = ad->bannerView();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->parentWidget(), root->view());
    EXPECT_EQ(ad->originalFrame(), QRect(0, 380, 320, 100));
    EXPECT_FALSE(adRequestLines().isEmpty());
    ads.reset();
    turnFor(100);
    EXPECT_TRUE(container.isNull());
}

// A load again while one is pending: the later one is the ad's.
TEST_F(WSAdTest, ALaterLoadOvertakesAnEarlierOne) {
    auto ad = makeAd();
    ad->loadAdID(QStringLiteral("stall"), QString());
    ad->loadAdID(QStringLiteral("demo-splash"), QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return ad->ready(); }, LoadLimitMs));
    EXPECT_EQ(ad->error(), 0);
    EXPECT_EQ(ad->type(), int(WSAdReply::Splash));
    // The late answer, when it comes, changes nothing.
    turnFor(3500);
    EXPECT_TRUE(ad->ready());
    EXPECT_EQ(ad->error(), 0);
    EXPECT_EQ(ad->type(), int(WSAdReply::Splash));
}

}  // namespace

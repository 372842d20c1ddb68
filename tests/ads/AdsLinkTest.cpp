// Links tapped in ads: the close link, the system browser, the store, and the in-app browser.
#include "tests/ads/AdsFixture.h"

#include "platform/foundation/Format.h"

using Kind = ScheduledAd::Kind;

// Adds two records to the fixture: what the application was asked to open and the in-app browsers
// made. A test sends a link, then checks which of the two grew and whether the scheduler is
// paused.
class AdsLinkTest : public AdsFixture {
protected:
    struct Opened {
        QString address;
        bool accepted;
    };
    std::vector<Opened> opened;
    // QPointer turns null when a browser is deleted, so a test can check that it still exists
    // before reading its flags.
    std::vector<QPointer<TestAdBrowser>> browsers;

    void SetUp() override {
        AdsFixture::SetUp();
        // The observer is the connection's context: restart() replaces it and thereby ends this
        // connection.
        QObject::connect(application.get(), &Application::openRequested, observer.get(),
                         [this](const QUrl& url, bool accepted) {
                             opened.push_back({QString::fromUtf8(url.toEncoded()), accepted});
                         });
        useBrowsers();
    }

    // Needed again after restart(), because the factory is set on the Ads object that restart()
    // replaces.
    void useBrowsers() {
        ads->setAdBrowserFactory([this]() -> AdBrowser* {
            auto* browser = new TestAdBrowser;
            browsers.emplace_back(browser);
            return browser;
        });
    }
};

// Each rule in its order: the close link (with or without the engine's "/"), the marker for the
// system browser (cut out, also from a store link), store hosts, other schemes refused, the rest to
// the in-app browser.
TEST_F(AdsLinkTest, LinksGoWhereTheirRuleSays) {
    enum Route { Close, Outside, Browser };
    // Several rows are near misses: "closed" and the other port are not the close link, and
    // "mystore." does not match the store host "store.". The marker is cut out as plain text and
    // its separators stay, so "?x=1&openInBrowser=true&y=2" becomes "?x=1&&y=2". pausedAfter is
    // the state right after the request, before a browser is closed.
    struct Case {
        const char* address;
        Route route;
        const char* handedOver;  // to the system, or to the in-app browser
        bool accepted;
        bool pausedAfter;
    } cases[] = {
        {"http://127.0.0.1:9/ws/close", Close, "", false, false},
        {"http://127.0.0.1:9/ws/close/", Close, "", false, false},
        {"http://127.0.0.1:9/ws/closed", Browser, "http://127.0.0.1:9/ws/closed", false, true},
        {"http://127.0.0.1:8/ws/close", Browser, "http://127.0.0.1:8/ws/close", false, true},
        {"http://127.0.0.1:9/offer?openInBrowser=true", Outside, "http://127.0.0.1:9/offer?", true, true},
        {"http://127.0.0.1:9/a?x=1&openInBrowser=true&y=2", Outside, "http://127.0.0.1:9/a?x=1&&y=2", true,
         true},
        {"https://store.example.test/app/id1?openInBrowser=true", Outside,
         "https://store.example.test/app/id1?", true, true},
        {"https://store.example.test/app/id1", Outside, "https://store.example.test/app/id1", true, true},
        {"https://apps.shop.example.test/x", Outside, "https://apps.shop.example.test/x", true, true},
        {"itms-apps://store.example.test/app/id1", Outside, "itms-apps://store.example.test/app/id1", false,
         true},
        {"https://mystore.example.test/app", Browser, "https://mystore.example.test/app", false, true},
        {"http://127.0.0.1:9/landing?q=a%20b", Browser, "http://127.0.0.1:9/landing?q=a%20b", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // A new scheduler per row keeps a pause or browser of the previous row from affecting this
        // one. The factory and the connection are lost with it and set up again below.
        restart();
        opened.clear();
        browsers.clear();
        useBrowsers();
        QObject::connect(application.get(), &Application::openRequested, observer.get(),
                         [this](const QUrl& url, bool accepted) {
                             opened.push_back({QString::fromUtf8(url.toEncoded()), accepted});
                         });
        // The log outlasts restart(), so only the growth of these counts belongs to this row.
        const int pausedBefore = logged(QStringLiteral("paused"));
        const int resumedBefore = logged(QStringLiteral("resumed"));
        ads->webviewRequestsLinkURL(QString::fromUtf8(c.address));
        EXPECT_EQ(ads->paused(), c.pausedAfter);
        switch (c.route) {
            case Close:
                EXPECT_TRUE(opened.empty());
                EXPECT_TRUE(browsers.empty());
                // The final state alone would look the same if the link had been ignored; the
                // counts show one pause and one resume.
                EXPECT_EQ(logged(QStringLiteral("paused")), pausedBefore + 1);
                EXPECT_EQ(logged(QStringLiteral("resumed")), resumedBefore + 1);
                break;
            case Outside:
                EXPECT_TRUE(browsers.empty());
                ASSERT_EQ(opened.size(), 1u);
                EXPECT_EQ(opened[0].address, QString::fromUtf8(c.handedOver));
                EXPECT_EQ(opened[0].accepted, c.accepted);
                {
                    // The marker takes precedence over the store hosts: the marked store link is
                    // logged as "system browser", the plain itms-apps link as "store link
                    // refused".
                    const QString what =
                        QString::fromUtf8(c.address).contains(QStringLiteral("openInBrowser=true"))
                            ? QStringLiteral("system browser")
                            : QStringLiteral("store link");
                    const QString line = format(
                        c.accepted ? QStringLiteral("%@ opened: %@") : QStringLiteral("%@ refused: %@"),
                        {what, QString::fromUtf8(c.handedOver)});
                    EXPECT_GE(logged(line), 1) << line.toStdString();
                }
                break;
            case Browser:
                EXPECT_TRUE(opened.empty());
                ASSERT_EQ(browsers.size(), 1u);
                ASSERT_TRUE(browsers[0]);
                EXPECT_TRUE(browsers[0]->presented);
                EXPECT_EQ(browsers[0]->browserDelegate, ads.get());
                EXPECT_EQ(QString::fromUtf8(browsers[0]->loaded.toEncoded()),
                          QString::fromUtf8(c.handedOver));
                EXPECT_EQ(ads->adBrowser(), browsers[0].data());
                // Reaches the scheduler as WSAdsWebViewClosed, which must end the pause and forget
                // the browser before it returns.
                browsers[0]->closeByListener();
                EXPECT_FALSE(ads->paused());
                EXPECT_EQ(ads->adBrowser(), nullptr);
                break;
        }
    }
}

// A pause a link opened outside set ends at the next return to the foreground.
TEST_F(AdsLinkTest, ThePauseOfAnOutsideLinkEndsAtTheNextSplash) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(2);
    ads->webviewRequestsLinkURL(QStringLiteral("http://127.0.0.1:9/offer?openInBrowser=true"));
    EXPECT_TRUE(ads->paused());
    // Stopping leaves the pause in place; the showSplash() after it lifts it.
    ads->discardAllAndStop();
    EXPECT_TRUE(ads->paused());
    ads->showSplash();
    EXPECT_FALSE(ads->paused());
    runFor(1.1);
    // Index 1 is the second banner since restart(); number 0 belongs to the run before the stop.
    auto next = scripted.ad(Kind::Banner, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(ads->bannerSlot(), next.get());
    EXPECT_TRUE(next->panelVisible());
}

// A page's own pause is not ended by the splash.
TEST_F(AdsLinkTest, APagesPauseOutlastsTheSplash) {
    // Set by pause() itself and not by a link, which is why showSplash() leaves it alone.
    ads->pause();
    ads->showSplash();
    EXPECT_TRUE(ads->paused());
}

// Without an in-app browser an ordinary link logs and resumes.
TEST_F(AdsLinkTest, WithoutABrowserAnOrdinaryLinkResumes) {
    // An empty function takes the place of the factory installed in SetUp.
    ads->setAdBrowserFactory({});
    ads->webviewRequestsLinkURL(QStringLiteral("http://127.0.0.1:9/landing"));
    EXPECT_FALSE(ads->paused());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(logged(QStringLiteral("no in-app browser for http://127.0.0.1:9/landing")), 1);
}

// Going to the background takes the browser away without its close call.
TEST_F(AdsLinkTest, DiscardingTakesTheBrowserAway) {
    ads->webviewRequestsLinkURL(QStringLiteral("http://127.0.0.1:9/landing"));
    ASSERT_EQ(browsers.size(), 1u);
    ads->discardAllAndStop();
    // The browser object outlives the discard. The pause stays because removeFromSuperview() does
    // not send WSAdsWebViewClosed, the call that ends it when the listener closes the browser.
    ASSERT_TRUE(browsers[0]);
    EXPECT_TRUE(browsers[0]->removed);
    EXPECT_EQ(ads->adBrowser(), nullptr);
    EXPECT_TRUE(ads->paused());
}

// A close link tapped in a banner while no preroll plays only pauses and resumes.
TEST_F(AdsLinkTest, TheCloseLinkFromABannerOnlyPausesAndResumes) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(2);
    auto shown = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(shown);
    shown->tapLink(QStringLiteral("http://127.0.0.1:9/ws/close"));
    EXPECT_FALSE(ads->paused());
    EXPECT_TRUE(shown->panelVisible());
    EXPECT_TRUE(recorder.prerollOvers.empty());
    // Runs on to 12 s, beyond the banner's show time of 10. The count below covers everything
    // since restart(), not just what follows the tap.
    runFor(10);
    EXPECT_EQ(times(QStringLiteral("adAnimateOut")).size(), 2u);
}

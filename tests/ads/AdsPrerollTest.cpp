// The preroll: its loads, its choice, its gap, its end by the video, by the watchdog or by a browser.
#include "tests/ads/AdsFixture.h"

#include "platform/foundation/DeviceProfile.h"

using testsupport::AdScript;
using Kind = ScheduledAd::Kind;

namespace {

void useSystem(const QString& version) {
    DeviceProfile device = DeviceProfile::current();
    device.systemVersion = version;
    DeviceProfile::setCurrent(device);
}

}  // namespace

class AdsPrerollTest : public AdsFixture {
protected:
    // A preroll ready in the list, chosen and shown one second later; answers it.
    std::shared_ptr<testsupport::ScriptedAd> playShownPreroll() {
        if (!ads->playPreroll()) {
            runFor(0.1);  // the first call only loads
            EXPECT_TRUE(ads->playPreroll());
        }
        auto* playing = ads->playingPreroll();
        runFor(1.0);
        for (int i = 0; i < scripted.count(Kind::Preroll); ++i) {
            auto ad = scripted.ad(Kind::Preroll, i);
            if (ad && ad.get() == playing) {
                return ad;
            }
        }
        return nullptr;
    }
};

// Below system 4.3 no preroll is ever requested; from 4.3 each load carries the capabilities.
TEST_F(AdsPrerollTest, PrerollLoadsDependOnTheSystemAndCarryTheCapabilities) {
    struct Case {
        const char* system;
        int loads;
    } cases[] = {{"4.2", 0}, {"4.2.1", 0}, {"4.3", 2}, {"5.0", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        restart();
        useSystem(QString::fromLatin1(c.system));
        scripted.setScript(Kind::Preroll, preroll(0));
        ads->setPrerollID(QStringLiteral("P"));
        EXPECT_FALSE(ads->playPreroll());  // nothing was ready yet
        ASSERT_EQ(scripted.count(Kind::Preroll), c.loads);
        for (int i = 0; i < c.loads; ++i) {
            auto ad = scripted.ad(Kind::Preroll, i);
            ASSERT_TRUE(ad);
            EXPECT_EQ(ad->calls().last(),
                      QStringLiteral("loadAdID P &capabilities=0,1,2,4,5,6,7,10,11,12,13,16,17"
                                     "&capabilitiesRequired={17}"));
            EXPECT_EQ(ad->delegate(), ads.get());
        }
        EXPECT_TRUE(ads->playAllowed());
    }
}

TEST_F(AdsPrerollTest, WithoutAPrerollIdNoneIsPlayed) {
    EXPECT_FALSE(ads->playPreroll());
    EXPECT_EQ(scripted.count(Kind::Preroll), 0);
}

// A chosen preroll holds the radio, shows a second later in the banner area over a hidden banner, and
// its video's end lets the channel start and brings the banner back 0.6 s later.
TEST_F(AdsPrerollTest, APrerollPlaysUntilItsVideoEnds) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    scripted.setScript(Kind::Preroll, preroll(0));
    ads->setBannerID(QStringLiteral("B"));
    ads->setPrerollID(QStringLiteral("P"));
    ads->showSplash();
    runFor(2);
    auto shownBanner = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(shownBanner && shownBanner->panelVisible());

    EXPECT_FALSE(ads->playPreroll());
    EXPECT_TRUE(ads->playPreroll());
    EXPECT_FALSE(ads->playAllowed());
    EXPECT_TRUE(ads->playPreroll());              // already playing: nothing new
    EXPECT_EQ(scripted.count(Kind::Preroll), 2);  // the two first loads only
    auto playing = scripted.ad(Kind::Preroll, 0);
    ASSERT_TRUE(playing);
    runFor(1.0);
    ASSERT_EQ(times(QStringLiteral("adAnimateIn")).size(), 2u);
    EXPECT_EQ(events.back().ad, playing.get());
    EXPECT_NEAR(events.back().time, 3.0, kStep);
    EXPECT_TRUE(playing->calls().contains(QStringLiteral("showInFrame 0,380,320,100")));

    playing->playVastStarted();
    EXPECT_FALSE(shownBanner->panelVisible());
    runFor(3);
    playing->playVastFinished();
    EXPECT_TRUE(ads->playAllowed());
    ASSERT_EQ(recorder.prerollOvers.size(), 1u);
    EXPECT_NEAR(recorder.prerollOvers[0], 6.0, kStep);
    EXPECT_EQ(events.back().name, QStringLiteral("adAnimateOut"));
    EXPECT_EQ(events.back().ad, playing.get());
    EXPECT_FALSE(shownBanner->panelVisible());
    runFor(0.65);
    EXPECT_TRUE(shownBanner->panelVisible());
    playing.reset();
    EXPECT_TRUE(scripted.released(Kind::Preroll, 0));
}

// A preroll whose gap has not passed in whole seconds ends at once, unshown.
TEST_F(AdsPrerollTest, APrerollWithinItsGapIsNotShown) {
    struct Case {
        const char* name;
        int gap;
        double sinceLast;  // from the last shown preroll to this one's showing
        bool shown;
    } cases[] = {
        {"29.6 s of 30", 30, 29.6, false},
        {"30.0 s of 30", 30, 30.0, true},
        {"gap 0", 0, 1.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        scripted.setScript(Kind::Preroll, preroll(c.gap));
        ads->setPrerollID(QStringLiteral("P"));
        auto first = playShownPreroll();
        ASSERT_TRUE(first);
        const double shownAt = now();
        first->playVastFinished();
        first.reset();
        runFor(c.sinceLast - 1.0 - (now() - shownAt));
        ASSERT_TRUE(ads->playPreroll());
        runFor(1.0);
        EXPECT_NEAR(now() - shownAt, c.sinceLast, 1e-6);
        EXPECT_EQ(times(QStringLiteral("adAnimateIn")).size(), c.shown ? 2u : 1u);
        if (!c.shown) {
            ASSERT_EQ(recorder.prerollOvers.size(), 2u);
            EXPECT_NEAR(recorder.prerollOvers[1], shownAt + c.sinceLast, kStep);
            EXPECT_TRUE(ads->playAllowed());
        } else {
            EXPECT_FALSE(ads->playAllowed());
        }
    }
}

// A shown preroll still on 10 s after its expected end is ended as by its video.
TEST_F(AdsPrerollTest, TheWatchdogEndsAnOverrunningPreroll) {
    struct Case {
        double expected;
    } cases[] = {{15}, {30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        restart();
        scripted.setScript(Kind::Preroll, preroll(0, c.expected));
        ads->setPrerollID(QStringLiteral("P"));
        auto playing = playShownPreroll();
        ASSERT_TRUE(playing);
        const double shownAt = now();
        playing.reset();
        runFor(c.expected + 12);
        ASSERT_EQ(recorder.prerollOvers.size(), 1u);
        EXPECT_NEAR(recorder.prerollOvers[0], shownAt + c.expected + 10, kStep);
        EXPECT_EQ(events.back().name, QStringLiteral("adAnimateOut"));
        EXPECT_TRUE(ads->playAllowed());
        EXPECT_TRUE(scripted.released(Kind::Preroll, 0));
    }
}

// A preroll that failed between its choice and its showing, or is not ready, ends at once.
TEST_F(AdsPrerollTest, AFailedPrerollIsNotPlayed) {
    AdScript failed = preroll(0);
    failed.fails = true;
    scripted.setScript(Kind::Preroll, failed);
    ads->setPrerollID(QStringLiteral("P"));
    EXPECT_FALSE(ads->playPreroll());
    EXPECT_FALSE(ads->playPreroll());  // the ready one had failed: dropped
    EXPECT_TRUE(ads->playAllowed());
    EXPECT_TRUE(recorder.prerollOvers.empty());
}

TEST_F(AdsPrerollTest, ShowSplashWhilePrerollPlaysEndsTheSplashAtOnce) {
    scripted.setScript(Kind::Preroll, preroll(0));
    scripted.setScript(Kind::Splash, splash(3));
    ads->setPrerollID(QStringLiteral("P"));
    ads->setSplashID(QStringLiteral("S"));
    ads->playPreroll();
    ASSERT_TRUE(ads->playPreroll());
    ads->showSplash();
    EXPECT_EQ(scripted.count(Kind::Splash), 0);
    EXPECT_EQ(events.back().name, QStringLiteral("adAnimateOut"));
    EXPECT_EQ(events.back().ad, nullptr);
    runFor(0.1);
    EXPECT_EQ(recorder.splashOvers.size(), 1u);
}

// Going to the background leaves a playing preroll alone.
TEST_F(AdsPrerollTest, DiscardAllAndStopLeavesAPlayingPreroll) {
    scripted.setScript(Kind::Preroll, preroll(0));
    ads->setPrerollID(QStringLiteral("P"));
    auto playing = playShownPreroll();
    ASSERT_TRUE(playing);
    ads->discardAllAndStop();
    EXPECT_EQ(ads->playingPreroll(), playing.get());
    EXPECT_FALSE(ads->playAllowed());
    EXPECT_TRUE(playing->panelVisible());
    playing->playVastFinished();
    EXPECT_EQ(recorder.prerollOvers.size(), 1u);
}

// Closing the in-app browser a preroll's link opened ends the preroll (without "adAnimateOut") and
// the channel starts.
TEST_F(AdsPrerollTest, ClosingTheBrowserAPrerollOpenedEndsIt) {
    QPointer<TestAdBrowser> browser;
    ads->setAdBrowserFactory([&browser]() -> AdBrowser* {
        browser = new TestAdBrowser;
        return browser;
    });
    scripted.setScript(Kind::Preroll, preroll(0));
    ads->setPrerollID(QStringLiteral("P"));
    auto playing = playShownPreroll();
    ASSERT_TRUE(playing);
    const size_t before = events.size();
    playing->tapLink(QStringLiteral("http://127.0.0.1:9/landing"));
    ASSERT_TRUE(browser);
    EXPECT_TRUE(ads->paused());
    EXPECT_EQ(ads->adBrowser(), browser.data());
    runFor(5);
    EXPECT_TRUE(recorder.prerollOvers.empty());  // the browser does not end it by itself
    browser->closeByListener();
    ASSERT_EQ(recorder.prerollOvers.size(), 1u);
    EXPECT_EQ(playing->calls().last(), QStringLiteral("remove"));
    EXPECT_EQ(events.size(), before);
    EXPECT_TRUE(ads->playAllowed());
    EXPECT_FALSE(ads->paused());
    EXPECT_EQ(ads->adBrowser(), nullptr);
}

// The ad scheduler on the stepping clock with scripted ads: the splash, banner rotation, pausing, the
// preroll, and the instants at which each step happens.
#include "tests/ads/AdsFixture.h"

using testsupport::AdScript;
using Kind = ScheduledAd::Kind;

// No splash id: "adAnimateOut" without object at once, the status bar never hidden, the splash over
// 0.01 s later and banner rotation under way.
TEST_F(AdsFixture, WithoutASplashIdTheSplashIsOverAtOnce) {
    ads->setBannerID(QStringLiteral("B"));
    bool everHidden = false;
    ads->showSplash();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, QStringLiteral("adAnimateOut"));
    EXPECT_EQ(events[0].ad, nullptr);
    EXPECT_EQ(events[0].time, 0.0);
    EXPECT_EQ(recorder.splashOvers.size(), 0u);  // told on a later step, not from inside the call
    runFor(1.5, [&] { everHidden = everHidden || application->isStatusBarHidden(); });
    EXPECT_FALSE(everHidden);
    ASSERT_EQ(recorder.splashOvers.size(), 1u);
    EXPECT_NEAR(recorder.splashOvers[0], 0.01, kStep);
    EXPECT_EQ(scripted.count(Kind::Splash), 0);
    ASSERT_GE(scripted.count(Kind::Banner), 1);  // rotation started
    EXPECT_EQ(logged(QStringLiteral("no splash ad")), 1);
}

// A banner shown 10 s with 30 s to the next: in at about 1 s, out at 11 s, the next in at about 32 s; the
// second banner is asked for about a second after the first; the first goes 1.0 s after its end.
TEST_F(AdsFixture, BannersRotateOnTheirShowAndNextTimes) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(0.5);
    EXPECT_EQ(scripted.count(Kind::Banner), 1);
    runFor(1.0);
    EXPECT_EQ(scripted.count(Kind::Banner), 2);
    runFor(40);
    const auto ins = times(QStringLiteral("adAnimateIn"));
    const auto outs = times(QStringLiteral("adAnimateOut"));
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_NEAR(ins[0], 1.0, kStep);
    EXPECT_NEAR(ins[1], 32.0, kStep);
    ASSERT_EQ(outs.size(), 2u);  // the splash's, then the first banner's
    EXPECT_NEAR(outs[1], 11.0, kStep);
    EXPECT_TRUE(scripted.released(Kind::Banner, 0));
    auto second = scripted.ad(Kind::Banner, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(ads->bannerSlot(), second.get());
    EXPECT_TRUE(second->panelVisible());
    EXPECT_EQ(second->panel()->geometry(), QRect(0, 430, 320, 50));  // at the bottom of the area
    EXPECT_EQ(second->panel()->parentWidget(), root->view());
}

TEST_F(AdsFixture, AShownBannerIsReleasedOneSecondAfterItsEnd) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(11.9);
    auto first = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->calls().last(), QStringLiteral("remove"));
    EXPECT_EQ(first->panel(), nullptr);  // off the screen with its out-animation
    first.reset();
    EXPECT_FALSE(scripted.released(Kind::Banner, 0));
    runFor(0.2);
    EXPECT_TRUE(scripted.released(Kind::Banner, 0));
}

// Every ad gets the application's id and name and its load; banners get the scheduler as delegate
// before the load, the splash only when it is shown.
TEST_F(AdsFixture, EveryAdIsSetUpBeforeItsLoad) {
    scripted.setScript(Kind::Splash, splash(2));
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setSplashID(QStringLiteral("S"));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    auto splashAd = scripted.ad(Kind::Splash, 0);
    ASSERT_TRUE(splashAd);
    EXPECT_EQ(splashAd->calls(), (QStringList{QStringLiteral("setApplicationID 1234"),
                                              QStringLiteral("setApplicationName Brand-Radio-1.0"),
                                              QStringLiteral("loadAdID S")}));
    EXPECT_EQ(splashAd->delegate(), nullptr);
    runFor(1.05);
    EXPECT_EQ(splashAd->delegate(), ads.get());
    EXPECT_EQ(splashAd->calls().mid(3),
              (QStringList{QStringLiteral("setMotherView"), QStringLiteral("setDelegate"),
                           QStringLiteral("showInFrame 0,0,320,480")}));
    runFor(2.0);
    auto bannerAd = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(bannerAd);
    EXPECT_EQ(bannerAd->calls().mid(0, 4),
              (QStringList{QStringLiteral("setApplicationID 1234"),
                           QStringLiteral("setApplicationName Brand-Radio-1.0"),
                           QStringLiteral("setDelegate"), QStringLiteral("loadAdID B")}));
}

// The splash: the status bar hidden, "adAnimateIn" with the ad, the ad over the mother view's whole
// bounds; at its end "adAnimateOut" with it, the status bar back 0.5 s later, the core told 0.01 s
// later, the ad released 1.0 s later, and banners start.
TEST_F(AdsFixture, ASplashShowsForItsShowTimeThenBannersStart) {
    scripted.setScript(Kind::Splash, splash(3));
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setSplashID(QStringLiteral("S"));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    EXPECT_TRUE(application->isStatusBarHidden());
    EXPECT_EQ(scripted.count(Kind::Banner), 0);
    double statusBack = -1;
    runFor(6.0, [&] {
        if (statusBack < 0 && !application->isStatusBarHidden()) {
            statusBack = now();
        }
    });
    auto splashAd = scripted.ad(Kind::Splash, 0);
    EXPECT_FALSE(splashAd);  // released 1.0 s after its end
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].name, QStringLiteral("adAnimateIn"));
    EXPECT_NEAR(events[0].time, 1.0, kStep);
    EXPECT_EQ(events[1].name, QStringLiteral("adAnimateOut"));
    EXPECT_EQ(events[1].ad, events[0].ad);
    EXPECT_NEAR(events[1].time, 4.0, kStep);
    EXPECT_NEAR(statusBack, 4.5, kStep);
    ASSERT_EQ(recorder.splashOvers.size(), 1u);
    EXPECT_NEAR(recorder.splashOvers[0], 4.01, kStep);
    EXPECT_GE(scripted.count(Kind::Banner), 1);
    EXPECT_EQ(logged(QStringLiteral("splash shown")), 1);
}

// The splash ends when its ad fails, is not ready 5 s after showSplash, or, with no show time, after 8 s.
TEST_F(AdsFixture, TheSplashEndsOnFailureAndWithinItsCaps) {
    struct Case {
        const char* name;
        double readyAfter;
        bool fails;
        double showTime;
        double in;  // below 0: never shown
        double out;
    } cases[] = {
        {"failed", 0.5, true, 3, -1, 1.0},
        {"never ready", AdScript::never, false, 3, -1, 5.0},
        {"ready too late", 5.5, false, 3, -1, 5.0},
        {"ready just in time", 4.5, false, 3, 5.0, 8.0},
        {"ready after three polls", 2.5, false, 2, 3.0, 5.0},
        {"no show time", 0.5, false, 0, 1.0, 9.0},
        {"negative show time", 0.5, false, -1, 1.0, 9.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        AdScript script = splash(c.showTime);
        script.readyAfter = c.readyAfter;
        script.fails = c.fails;
        scripted.setScript(Kind::Splash, script);
        ads->setSplashID(QStringLiteral("S"));
        ads->showSplash();
        runFor(12);
        const auto ins = times(QStringLiteral("adAnimateIn"));
        const auto outs = times(QStringLiteral("adAnimateOut"));
        if (c.in < 0) {
            EXPECT_TRUE(ins.empty());
        } else {
            ASSERT_EQ(ins.size(), 1u);
            EXPECT_NEAR(ins[0], c.in, kStep);
        }
        ASSERT_EQ(outs.size(), 1u);
        EXPECT_NEAR(outs[0], c.out, kStep);
        ASSERT_EQ(recorder.splashOvers.size(), 1u);
        EXPECT_NEAR(recorder.splashOvers[0], c.out + 0.01, kStep);
        EXPECT_FALSE(application->isStatusBarHidden());
    }
}

// A failed banner is dropped and the next attempt follows a minute later.
TEST_F(AdsFixture, AFailedBannerIsRetriedAfterAMinute) {
    AdScript failed = banner(10, 30);
    failed.fails = true;
    scripted.queue(Kind::Banner, failed);
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(60.5);
    EXPECT_TRUE(times(QStringLiteral("adAnimateIn")).empty());
    EXPECT_TRUE(scripted.released(Kind::Banner, 0));
    EXPECT_EQ(logged(QStringLiteral("banner failed, next attempt in 60 s")), 1);
    runFor(3);
    const auto ins = times(QStringLiteral("adAnimateIn"));
    ASSERT_EQ(ins.size(), 1u);
    EXPECT_NEAR(ins[0], 62.0, kStep);  // the retry at 61 s polls a second
    EXPECT_EQ(ads->bannerSlot(), scripted.ad(Kind::Banner, 1).get());
}

// A pause hides the banner and keeps the time left; resume shows it and runs that time out.
TEST_F(AdsFixture, PauseKeepsTheTimeLeftAndResumeRunsItOut) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(7.0);  // the banner came in at 1 s: 4 s left
    auto shown = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(shown && shown->panelVisible());
    ads->pause();
    ads->pause();
    EXPECT_TRUE(ads->paused());
    EXPECT_FALSE(shown->panelVisible());
    EXPECT_NEAR(ads->timerSecondsLeft(), 4.0, kStep);
    runFor(20);
    EXPECT_EQ(times(QStringLiteral("adAnimateOut")).size(), 1u);  // only the splash's
    const double resumedAt = now();
    ads->resume();  // once is enough
    EXPECT_FALSE(ads->paused());
    EXPECT_TRUE(shown->panelVisible());
    runFor(5);
    const auto outs = times(QStringLiteral("adAnimateOut"));
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_NEAR(outs[1], resumedAt + 4.0, kStep);
    EXPECT_EQ(logged(QStringLiteral("paused")), 1);
    EXPECT_EQ(logged(QStringLiteral("resumed")), 1);
    ads->resume();  // without a pause: nothing
    EXPECT_EQ(logged(QStringLiteral("resumed")), 1);
}

// A banner that becomes ready while the ads are paused comes in hidden; its show time starts on resume.
TEST_F(AdsFixture, ABannerReadyWhilePausedWaitsHiddenForResume) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->pause();
    ads->showSplash();
    runFor(20);
    auto shown = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(ads->bannerSlot(), shown.get());
    EXPECT_TRUE(shown->calls().contains(QStringLiteral("hide")));
    EXPECT_FALSE(shown->panelVisible());
    EXPECT_EQ(times(QStringLiteral("adAnimateOut")).size(), 1u);
    ads->resume();
    EXPECT_TRUE(shown->panelVisible());
    runFor(12);
    const auto outs = times(QStringLiteral("adAnimateOut"));
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_NEAR(outs[1], 30.0, kStep);
}

// A banner without a show time stays; a pause keeps 0 s and the resume ends it at once.
TEST_F(AdsFixture, ABannerWithoutShowTimeStaysUntilAPauseAndResume) {
    scripted.setScript(Kind::Banner, banner(0, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(100);
    EXPECT_EQ(times(QStringLiteral("adAnimateOut")).size(), 1u);
    ASSERT_TRUE(ads->bannerSlot());
    ads->pause();
    EXPECT_EQ(ads->timerSecondsLeft(), 0.0);
    ads->resume();
    runFor(kStep);
    const auto outs = times(QStringLiteral("adAnimateOut"));
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_NEAR(outs[1], 100.0, kStep);
}

// In-ad media stops the banner timer; its end starts the show time anew.
TEST_F(AdsFixture, InAdMediaHoldsTheBannerTimer) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(5);
    auto shown = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(shown);
    shown->playMedia(true);
    runFor(15);
    EXPECT_EQ(times(QStringLiteral("adAnimateOut")).size(), 1u);
    shown->playMedia(false);
    runFor(11);
    const auto outs = times(QStringLiteral("adAnimateOut"));
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_NEAR(outs[1], 30.0, kStep);
}

// requestNewBanner clears the pause, takes the banner away (released 0.5 s later) and polls at once.
TEST_F(AdsFixture, ANewBannerIsFetchedAtOnceOnRequest) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(5);
    ads->pause();
    auto first = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(first);
    ads->requestNewBanner();
    EXPECT_FALSE(ads->paused());
    EXPECT_EQ(ads->bannerSlot(), nullptr);
    EXPECT_EQ(first->calls().last(), QStringLiteral("remove"));
    first.reset();
    runFor(0.4);
    EXPECT_FALSE(scripted.released(Kind::Banner, 0));
    runFor(0.2);
    EXPECT_TRUE(scripted.released(Kind::Banner, 0));
    runFor(0.5);
    const auto ins = times(QStringLiteral("adAnimateIn"));
    ASSERT_EQ(ins.size(), 2u);
    EXPECT_NEAR(ins[1], 6.0, kStep);
}

// discardAllAndStop empties the slot at once and stops rotation; the pause flag stays.
TEST_F(AdsFixture, DiscardingEmptiesTheSlotAndStopsRotation) {
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(5);
    ads->pause();
    ads->discardAllAndStop();
    EXPECT_TRUE(scripted.released(Kind::Banner, 0));
    EXPECT_EQ(ads->bannerSlot(), nullptr);
    EXPECT_TRUE(ads->paused());
    ads->resume();
    runFor(100);
    EXPECT_EQ(times(QStringLiteral("adAnimateIn")).size(), 1u);
    EXPECT_EQ(logged(QStringLiteral("banner slot emptied")), 1);
}

// The banner area goes at once to the ad on screen; an ad view, when set, is the mother view.
TEST_F(AdsFixture, TheBannerAreaAndTheAdViewReachTheAds) {
    QWidget adView(root->view());
    adView.setGeometry(0, 0, 320, 400);
    ads->setAdView(&adView);
    EXPECT_EQ(ads->adView(), &adView);
    scripted.setScript(Kind::Banner, banner(10, 30));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(1.5);
    auto shown = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->panel()->parentWidget(), &adView);
    ads->setBannerFrame(QRect(0, 62, 320, 323));
    EXPECT_EQ(shown->calls().last(), QStringLiteral("setBannerFrame 0,62,320,323"));
    EXPECT_EQ(shown->panel()->geometry(), QRect(0, 335, 320, 50));
    EXPECT_EQ(logged(QStringLiteral("banner frame 0,62,320,323")), 1);
    ads->setBannerFrame(QRect(0, 62, 320, 323));
    EXPECT_EQ(logged(QStringLiteral("banner frame 0,62,320,323")), 1);
}

// Without an ad network client every ad fails at once, logged once per kind.
TEST_F(AdsFixture, WithoutAnAdClientEveryAdFailsAndIsLoggedOnce) {
    ads->setAdFactory({});
    ads->setSplashID(QStringLiteral("S"));
    ads->setBannerID(QStringLiteral("B"));
    ads->showSplash();
    runFor(130);
    ASSERT_EQ(recorder.splashOvers.size(), 1u);
    EXPECT_NEAR(recorder.splashOvers[0], 1.01, kStep);
    EXPECT_TRUE(times(QStringLiteral("adAnimateIn")).empty());
    EXPECT_EQ(logged(QStringLiteral("no ad network client, the splash ad fails")), 1);
    EXPECT_EQ(logged(QStringLiteral("no ad network client, the banner ad fails")), 1);
    EXPECT_GE(logged(QStringLiteral("banner failed, next attempt in 60 s")), 2);
}

// The ad scheduler's pause flag, banner area and splash hand-over, as the core and the pages use them.
#include "ads/Ads.h"
#include "ads/AdsDelegate.h"

#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct Delegate : AdsDelegate {
    int splashes = 0;
    void adsSplashOver() override { ++splashes; }
    void adsPrerollOver() override {}
};

class AdsTest : public ::testing::Test {
protected:
    Globals globals;  // the in-app log
    void SetUp() override { Globals::setShared(&globals); }
    void TearDown() override { Globals::setShared(nullptr); }
    int logged(const QString& line) const {
        return int(globals.logString().count(QStringLiteral("ads: ") + line + QStringLiteral("</br>")));
    }
};

}  // namespace

TEST_F(AdsTest, PauseIsAFlagThatResumeAndANewBannerClear) {
    Ads ads;
    EXPECT_FALSE(ads.paused());
    ads.resume();  // without a pause: nothing
    EXPECT_EQ(logged(QStringLiteral("resumed")), 0);

    ads.pause();
    ads.pause();
    EXPECT_TRUE(ads.paused());
    EXPECT_EQ(logged(QStringLiteral("paused")), 1);
    ads.resume();  // once is enough
    EXPECT_FALSE(ads.paused());

    ads.pause();
    ads.requestNewBanner();
    EXPECT_FALSE(ads.paused());
    ads.discardAllAndStop();  // keeps the flag as it is
    ads.pause();
    ads.discardAllAndStop();
    EXPECT_TRUE(ads.paused());
}

TEST_F(AdsTest, TheBannerAreaIsKeptAndEachChangeLogged) {
    Ads ads;
    EXPECT_EQ(ads.bannerFrame(), QRect());
    ads.setBannerFrame(QRect(0, 62, 320, 373));
    ads.setBannerFrame(QRect(0, 62, 320, 373));
    EXPECT_EQ(ads.bannerFrame(), QRect(0, 62, 320, 373));
    EXPECT_EQ(logged(QStringLiteral("banner frame 0,62,320,373")), 1);
    ads.setBannerFrame(QRect());
    EXPECT_EQ(logged(QStringLiteral("banner frame 0,0,0,0")), 1);
}

TEST_F(AdsTest, TheSplashIsOverAtOnceAndNoPrerollPlays) {
    Ads ads;
    Delegate delegate;
    ads.setDelegate(&delegate);
    ads.showSplash();
    EXPECT_EQ(delegate.splashes, 0);  // told on a later turn, not from inside the call
    ASSERT_TRUE(testsupport::waitUntil([&]() { return delegate.splashes == 1; }));
    EXPECT_FALSE(ads.playPreroll());
}

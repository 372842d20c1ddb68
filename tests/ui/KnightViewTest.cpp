// The buffer bar on the stepping clock: segment colours and places by pixels, and when it fades.
#include "ui/KnightView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/views/Animator.h"
#include "platform/views/View.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class KnightViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::reset();
        Clock::setStepping(true);
    }
    void TearDown() override { Clock::reset(); }

    static void show(KnightView& bar, double value) {
        bar.setValue(value);
        bar.setMaxValue(10);
        bar.setNeedsDisplay();
    }
};

TEST_F(KnightViewTest, SegmentsTurnFromRedToGreenAtTheirPitch) {
    KnightView bar(QRect(0, 0, 320, 10));
    show(bar, 10);
    QImage image = bar.grab().toImage();
    image.save(testsupport::outputPath("knight-full.png"), "PNG");
    ASSERT_EQ(image.width(), 320);
    struct Segment {
        int index;
        QColor colour;
    };
    // red = min(1, 1.5 - i/10), green = min(1, 1.5 i/10): pure red first, (1, 0.75) sixth, full green
    // from the eighth on with red falling to 0.6.
    for (const Segment s : {Segment{0, QColor(255, 0, 0)}, Segment{5, QColor::fromRgbF(1, 0.75, 0)},
                            Segment{7, QColor::fromRgbF(0.8, 1, 0)}, Segment{9, QColor::fromRgbF(0.6, 1, 0)}}) {
        const QColor at = image.pixelColor(1 + 32 * s.index + 15, 5);
        EXPECT_EQ(at.rgb(), s.colour.rgb()) << "segment " << s.index;
        // 30 wide from x = 1 + 32 i: dark at the gaps.
        EXPECT_EQ(image.pixelColor(1 + 32 * s.index, 5).rgb(), s.colour.rgb()) << s.index;
        EXPECT_EQ(image.pixelColor(1 + 32 * s.index + 29, 5).rgb(), s.colour.rgb()) << s.index;
        EXPECT_NE(image.pixelColor(1 + 32 * s.index + 30, 5).rgb(), s.colour.rgb()) << s.index;
    }
    EXPECT_LT(qAlpha(image.pixel(100, 0)), 100);  // the dark strip's top edge

    show(bar, 6.9);
    image = bar.grab().toImage();
    EXPECT_EQ(image.pixelColor(1 + 32 * 5 + 15, 5).rgb(), QColor::fromRgbF(1, 0.75, 0).rgb());
    EXPECT_LT(qAlpha(image.pixel(1 + 32 * 6 + 15, 5)), 100);  // six lit, the seventh dark

    show(bar, 14);  // past the scale: cut at the edge
    EXPECT_EQ(bar.grab().toImage().pixelColor(1 + 32 * 9 + 15, 5).rgb(), QColor::fromRgbF(0.6, 1, 0).rgb());
}

TEST_F(KnightViewTest, FadesOutOneAndAHalfSecondsAfterTheBufferIsNearlyFull) {
    KnightView bar(QRect(0, 0, 320, 3));
    show(bar, 8.0);  // not above 8: stays
    Clock::step(3);
    EXPECT_EQ(View::alpha(&bar), 1);
    EXPECT_EQ(Animator::paintedAlpha(&bar), 1);

    show(bar, 8.5);
    EXPECT_EQ(View::alpha(&bar), 0);  // the model at once
    Clock::step(1.5);
    EXPECT_EQ(Animator::paintedAlpha(&bar), 1);  // still waiting
    Clock::step(0.25);
    EXPECT_GT(Animator::paintedAlpha(&bar), 0.1);
    EXPECT_LT(Animator::paintedAlpha(&bar), 0.9);
    Clock::step(0.25);
    EXPECT_EQ(Animator::paintedAlpha(&bar), 0);

    show(bar, 0);  // empty: fades in at once
    Clock::step(0.5);
    EXPECT_EQ(Animator::paintedAlpha(&bar), 1);
}

TEST_F(KnightViewTest, ALevelDroppingDuringTheDelayBringsItBack) {
    KnightView bar(QRect(0, 0, 320, 3));
    show(bar, 9);
    Clock::step(1);
    show(bar, 3);  // the fade-out has not begun: the bar comes back without a flicker
    EXPECT_EQ(View::alpha(&bar), 1);
    Clock::step(0.1);
    EXPECT_EQ(Animator::paintedAlpha(&bar), 1);
    Clock::step(3);
    EXPECT_EQ(Animator::paintedAlpha(&bar), 1);
}

}  // namespace

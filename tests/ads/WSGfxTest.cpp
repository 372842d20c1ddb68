// The ad views' icons, probed pixel by pixel at scale 2.
#include "ads/WSGfx.h"

#include "platform/foundation/DeviceProfile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace {

class WSGfxTest : public ::testing::Test {
protected:
    DeviceProfile saved = DeviceProfile::current();
    void SetUp() override {
        DeviceProfile profile = saved;
        profile.scale = 2;
        DeviceProfile::setCurrent(profile);
    }
    void TearDown() override { DeviceProfile::setCurrent(saved); }

    // The pixel under a point given with the origin at the bottom left and y up, as the drawings are.
    static QColor at(const QImage& image, double x, double y) {
        return image.pixelColor(int(x * 2), int((20 - y) * 2));
    }
    static bool white(const QColor& c) {
        return c.alpha() > 240 && c.red() > 240 && c.green() > 240 && c.blue() > 240;
    }
    static bool clear(const QColor& c) { return c.alpha() < 8; }
};

struct Probe {
    double x, y;
    enum { White, Clear, NotWhite } what;
};

}  // namespace

TEST_F(WSGfxTest, EachStyleDrawsItsShapesOverASoftShadow) {
    struct Case {
        int style;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        // Back: the apex on the left, so the lower right is filled and the mirrored point is not.
        {0, {{11.7, 10, Probe::White}, {14, 4, Probe::White}, {6, 4, Probe::NotWhite}}},
        {1, {{8.3, 10, Probe::White}, {6, 4, Probe::White}, {14, 4, Probe::NotWhite}}},
        // Cross: the centre and the ends, not between the arms.
        {2,
         {{10, 10, Probe::White}, {6, 6, Probe::White}, {14, 6, Probe::White}, {10, 5.5, Probe::NotWhite}}},
        // Share: the small ring near the top (y up), the big rings' lower arcs.
        {3,
         {{12.2, 16.8, Probe::White},
          {10, 12.5, Probe::NotWhite},
          {10.1, 9.9, Probe::White},
          {10.1, 5, Probe::White}}},
        // Close: the cross in the middle and the ring's rim.
        {4, {{10, 10, Probe::White}, {7, 7, Probe::White}, {10, 1.5, Probe::White}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const QImage image = WSGfx::iconImageStyled(c.style);
        image.save(testsupport::outputPath(QStringLiteral("wsgfx-style-%1.png").arg(c.style)));
        ASSERT_EQ(image.size(), QSize(40, 40));
        EXPECT_EQ(image.devicePixelRatio(), 2);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            const QColor colour = at(image, p.x, p.y);
            if (p.what == Probe::White) {
                EXPECT_TRUE(white(colour)) << colour.name(QColor::HexArgb).toStdString();
            } else {
                EXPECT_FALSE(white(colour)) << colour.name(QColor::HexArgb).toStdString();
            }
        }
        // Corners stay clear of shapes and shadow.
        for (const QPoint& corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 39), QPoint(39, 39)}) {
            EXPECT_TRUE(clear(image.pixelColor(corner))) << corner.x() << "," << corner.y();
        }
    }
}

TEST_F(WSGfxTest, TheShadowDarkensAroundTheShapes) {
    // Just outside the cross's arm end: no white, but the shadow's black.
    const QImage cross = WSGfx::iconImageStyled(2);
    const QColor beside = at(cross, 15.5, 15.5);
    EXPECT_GT(beside.alpha(), 20);
    EXPECT_LT(beside.red(), 60);
}

TEST_F(WSGfxTest, TheCloseIconsDiscIsHalfTransparentBlack) {
    const QImage image = WSGfx::iconImageStyled(4);
    // Inside the disc, away from the cross and the rim: black, translucent (the disc at 0.5 over its
    // own shadow).
    for (const QPointF& p : {QPointF(10, 4), QPointF(4, 10), QPointF(16, 10)}) {
        const QColor c = at(image, p.x(), p.y());
        EXPECT_LT(c.red() + c.green() + c.blue(), 30) << p.x() << "," << p.y();
        EXPECT_GT(c.alphaF(), 0.4) << p.x() << "," << p.y();
        EXPECT_LT(c.alphaF(), 0.9) << p.x() << "," << p.y();
    }
}

TEST_F(WSGfxTest, AnOtherStyleIsTheEmptySquare) {
    for (int style : {7, -1, 5}) {
        const QImage image = WSGfx::iconImageStyled(style);
        ASSERT_EQ(image.size(), QSize(40, 40)) << style;
        EXPECT_TRUE(testsupport::inkBounds(image, [](const QColor& c) { return c.alpha() > 0; }).isEmpty())
            << style;
    }
}

TEST_F(WSGfxTest, TheSizeFollowsTheScaleRoundedDown) {
    DeviceProfile profile = saved;
    profile.scale = 1.5;
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(WSGfx::iconImageStyled(2).size(), QSize(30, 30));
    profile.scale = 1.33;
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(WSGfx::iconImageStyled(2).size(), QSize(26, 26));
}

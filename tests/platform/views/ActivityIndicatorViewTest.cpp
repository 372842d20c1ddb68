// The spinner: its frames, when it shows, and what it paints.
#include "platform/foundation/Clock.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/View.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QWidget>
#include <QtMath>

#include <cmath>

namespace {

using Style = ActivityIndicatorView::Style;

QColor pixelAt(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

// The point on the spoke at the angle (0 up, clockwise), `radius` points from the centre.
QPointF onSpoke(const QPointF& centre, int spoke, double radius) {
    const double angle = qDegreesToRadians(spoke * 30.0);
    return centre + QPointF(radius * std::sin(angle), -radius * std::cos(angle));
}

}  // namespace

TEST(ActivityIndicatorViewTest, FrameComesFromTheStyle) {
    const struct {
        Style style;
        QSize size;
    } cases[] = {{Style::WhiteLarge, {37, 37}}, {Style::White, {20, 20}}, {Style::Gray, {20, 20}}};
    for (const auto& c : cases) {
        ActivityIndicatorView indicator(c.style);
        EXPECT_EQ(indicator.size(), c.size) << int(c.style);
    }
}

TEST(ActivityIndicatorViewTest, HiddenWhileStoppedUnlessToldOtherwise) {
    QWidget container;
    auto* indicator = new ActivityIndicatorView(Style::White, &container);
    EXPECT_TRUE(indicator->hidesWhenStopped());
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(indicator->isAnimating());

    indicator->startAnimating();
    EXPECT_TRUE(indicator->isAnimating());
    EXPECT_FALSE(indicator->isHidden());
    indicator->stopAnimating();
    EXPECT_TRUE(indicator->isHidden());

    indicator->setHidesWhenStopped(false);
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_FALSE(indicator->isAnimating());
}

TEST(ActivityIndicatorViewTest, UnparentedIndicatorWaitsForItsSuperviewToShow) {
    ActivityIndicatorView* indicator = new ActivityIndicatorView(Style::Gray);
    indicator->startAnimating();
    // Not a window of its own.
    EXPECT_FALSE(indicator->isVisible());
    QWidget container;
    indicator->setParent(&container);
    EXPECT_FALSE(indicator->isHidden());
}

TEST(ActivityIndicatorViewTest, SpokesStepWhileAnimatingAndShownOnly) {
    Clock::setStepping(true);
    QWidget container;
    container.show();
    auto* indicator = new ActivityIndicatorView(Style::White, &container);
    const double spoke = 1.0 / 12;  // twelve spokes a second
    EXPECT_EQ(indicator->leadingSpoke(), 0);
    indicator->startAnimating();
    Clock::step(spoke * 2.5);
    EXPECT_EQ(indicator->leadingSpoke(), 2);

    // A hidden page's spinner stands (and keeps no timer running); shown again, it turns on.
    container.hide();
    Clock::step(spoke * 3);
    EXPECT_EQ(indicator->leadingSpoke(), 2);
    container.show();
    Clock::step(spoke);
    EXPECT_EQ(indicator->leadingSpoke(), 3);

    indicator->stopAnimating();
    Clock::step(spoke * 3);
    EXPECT_EQ(indicator->leadingSpoke(), 3);
    Clock::reset();
}

TEST(ActivityIndicatorViewTest, WhiteLargePaintsItsRingAndNothingOutside) {
    QWidget container;
    container.resize(80, 80);
    View::setBackgroundColor(&container, Qt::black);
    const QRect frame(20, 22, 37, 37);
    auto* indicator = new ActivityIndicatorView(Style::WhiteLarge, &container);
    indicator->move(frame.topLeft());
    indicator->startAnimating();

    const QImage image = View::snapshot(&container, 2);
    image.save(testsupport::outputPath("views-activity-whitelarge.png"));

    const QPointF centre = QRectF(frame).center();
    // Every spoke shows on the ring; the leading one (at the top) is opaque white.
    for (int spoke = 0; spoke < 12; ++spoke) {
        const QColor color = pixelAt(image, onSpoke(centre, spoke, 13).x(), onSpoke(centre, spoke, 13).y());
        EXPECT_GT(color.red(), 40) << "spoke " << spoke;
        EXPECT_EQ(color.red(), color.blue()) << "spoke " << spoke;
    }
    const QPointF top = onSpoke(centre, 0, 13);
    EXPECT_GE(pixelAt(image, top.x(), top.y()).red(), 250);
    // The hub and everything outside the frame stay black.
    EXPECT_EQ(pixelAt(image, centre.x(), centre.y()), QColor(Qt::black));
    const QRect pixels(frame.topLeft() * 2, frame.size() * 2);
    int paintedOutside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!pixels.contains(x, y) && image.pixelColor(x, y) != QColor(Qt::black)) {
                ++paintedOutside;
            }
        }
    }
    EXPECT_EQ(paintedOutside, 0);
}

TEST(ActivityIndicatorViewTest, GrayPaintsGreySpokesOnItsRoundedBackground) {
    ActivityIndicatorView indicator(Style::Gray);
    indicator.resize(60, 60);
    indicator.setHidesWhenStopped(false);
    indicator.setBackgroundColor(QColor(0, 0, 0, 200));
    indicator.setCornerRadius(12);

    const QImage image = View::snapshot(&indicator, 2);
    image.save(testsupport::outputPath("views-activity-gray.png"));
    // The rounded corner leaves the very corner transparent; the edges are covered.
    EXPECT_EQ(pixelAt(image, 0.5, 0.5).alpha(), 0);
    EXPECT_EQ(pixelAt(image, 30, 0.5), QColor(0, 0, 0, 200));
    // The leading spoke is grey over the background, 7 points above the centre.
    const QColor spoke = pixelAt(image, 30, 23);
    EXPECT_EQ(spoke.alpha(), 255);
    EXPECT_NEAR(spoke.red(), 128, 3);
    EXPECT_EQ(spoke.red(), spoke.green());
}

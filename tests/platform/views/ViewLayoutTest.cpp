// Autoresizing masks, user interaction, the removal hook and synthesised drags.
#include "platform/foundation/Clock.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

using testsupport::waitUntil;

namespace {

QColor pixelAt(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

QWidget* coloured(QWidget* parent, const QRect& frame, const QColor& color, int mask) {
    auto* view = new QWidget(parent);
    view->setGeometry(frame);
    View::setBackgroundColor(view, color);
    View::setAutoresizingMask(view, mask);
    return view;
}

// A view that leaves only through its own removeFromSuperview, counting the calls.
class Leaving : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    Q_INVOKABLE void removeFromSuperview() {
        ++calls;
        parentAtHook = parentWidget();
        if (leaves) {
            View::leaveSuperview(this);
        }
    }
    int calls = 0;
    bool leaves = true;
    QWidget* parentAtHook = nullptr;
};

// Records the mouse events it gets, in its own coordinates.
class TouchRecorder : public QWidget {
public:
    using QWidget::QWidget;
    struct Touch {
        QEvent::Type type;
        QPointF point;
    };
    QList<Touch> touches;

protected:
    void mousePressEvent(QMouseEvent* event) override { touches.append({event->type(), event->position()}); }
    void mouseMoveEvent(QMouseEvent* event) override { touches.append({event->type(), event->position()}); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        touches.append({event->type(), event->position()});
    }
};

}  // namespace

TEST(Autoresizing, TheChangeIsSharedBetweenFlexiblePartsInProportion) {
    // The superview goes from 100×100 to 200×150; the subview starts at (10, 20, 30, 40), so its
    // margins are 10 and 60 across and 20 and 40 down.
    struct Case {
        int mask;
        QRect expected;
    };
    const Case cases[] = {
        {View::AutoresizingNone, {10, 20, 30, 40}},
        {View::FlexibleLeftMargin, {110, 20, 30, 40}},
        {View::FlexibleWidth, {10, 20, 130, 40}},
        {View::FlexibleRightMargin, {10, 20, 30, 40}},
        // 100 × 10/70 = 14.3 to the left margin; the width stays.
        {View::FlexibleLeftMargin | View::FlexibleRightMargin, {24, 20, 30, 40}},
        // 100 × 30/90 = 33.3 to the width: the right edge goes from 40 to 73.3.
        {View::FlexibleWidth | View::FlexibleRightMargin, {10, 20, 63, 40}},
        // 100 × 10/40 = 25 to the left margin, 75 to the width.
        {View::FlexibleLeftMargin | View::FlexibleWidth, {35, 20, 105, 40}},
        {View::FlexibleLeftMargin | View::FlexibleWidth | View::FlexibleRightMargin, {20, 20, 60, 40}},
        {View::FlexibleTopMargin, {10, 70, 30, 40}},
        {View::FlexibleHeight, {10, 20, 30, 90}},
        {View::FlexibleBottomMargin, {10, 20, 30, 40}},
        // 50 × 20/60 = 16.7 to the top margin, 33.3 to the height: edges at 36.7 and 110.
        {View::FlexibleTopMargin | View::FlexibleHeight, {10, 37, 30, 73}},
        {View::FlexibleTopMargin | View::FlexibleHeight | View::FlexibleBottomMargin, {10, 30, 30, 60}},
        {View::FlexibleWidth | View::FlexibleHeight, {10, 20, 130, 90}},
    };
    for (const Case& c : cases) {
        for (const bool shown : {true, false}) {
            QWidget root;
            root.resize(100, 100);
            if (shown) {
                root.show();
            }
            auto* view = coloured(&root, {10, 20, 30, 40}, Qt::red, c.mask);
            EXPECT_EQ(View::autoresizingMask(view), c.mask);
            root.resize(200, 150);
            View::layoutSubviews(&root);  // a hidden superview is told at once only through this
            EXPECT_EQ(view->geometry(), c.expected) << "mask " << c.mask << (shown ? " shown" : " hidden");
        }
    }
}

TEST(Autoresizing, ZeroSizedPartsShareEquallyAndShrinkingStopsAtZero) {
    QWidget root;
    root.resize(100, 100);
    root.show();
    auto* empty = coloured(&root, {0, 0, 0, 0}, Qt::red, View::FlexibleLeftMargin | View::FlexibleWidth);
    auto* narrow = coloured(&root, {10, 10, 30, 30}, Qt::blue, View::FlexibleWidth | View::FlexibleHeight);
    root.resize(200, 100);
    EXPECT_EQ(empty->geometry(), QRect(50, 0, 50, 0));
    root.resize(150, 40);
    EXPECT_EQ(empty->geometry(), QRect(25, 0, 25, 0));
    EXPECT_EQ(narrow->geometry(), QRect(10, 10, 80, 0));
}

TEST(Autoresizing, EdgesStayPutThroughOddSizesAndBack) {
    QWidget root;
    root.resize(320, 480);
    root.show();
    auto* bar = coloured(&root, {0, 436, 320, 44}, Qt::red, View::FlexibleWidth | View::FlexibleTopMargin);
    auto* corner = coloured(&root, {276, 0, 44, 44}, Qt::blue, View::FlexibleLeftMargin);
    auto* middle = coloured(&root, {60, 100, 200, 100}, Qt::green,
                            View::FlexibleLeftMargin | View::FlexibleWidth | View::FlexibleRightMargin);
    for (const QSize size : {QSize(333, 491), QSize(401, 517), QSize(299, 463), QSize(768, 1024)}) {
        root.resize(size);
        EXPECT_EQ(bar->geometry(), QRect(0, size.height() - 44, size.width(), 44)) << size.width();
        EXPECT_EQ(corner->geometry(), QRect(size.width() - 44, 0, 44, 44)) << size.width();
    }
    root.resize(320, 480);
    EXPECT_EQ(bar->geometry(), QRect(0, 436, 320, 44));
    EXPECT_EQ(corner->geometry(), QRect(276, 0, 44, 44));
    EXPECT_EQ(middle->geometry(), QRect(60, 100, 200, 100));
}

TEST(Autoresizing, RenderedHiddenTreeFollowsItsSizeAllTheWayDown) {
    // A page made hidden, then resized: the content area and the bar inside it follow by the time it
    // is drawn.
    QWidget page;
    page.resize(100, 100);
    View::setBackgroundColor(&page, Qt::white);
    auto* content = coloured(&page, {0, 0, 100, 80}, Qt::blue, View::FlexibleWidth | View::FlexibleHeight);
    auto* bar = coloured(content, {0, 70, 100, 10}, Qt::red, View::FlexibleWidth | View::FlexibleTopMargin);
    auto* strip = coloured(&page, {0, 80, 100, 20}, Qt::green, View::FlexibleWidth | View::FlexibleTopMargin);
    page.resize(200, 300);

    const QImage image = View::snapshot(&page, 2);
    image.save(testsupport::outputPath("views-autoresizing.png"));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 200, 280));
    EXPECT_EQ(bar->geometry(), QRect(0, 270, 200, 10));
    EXPECT_EQ(strip->geometry(), QRect(0, 280, 200, 20));
    EXPECT_EQ(pixelAt(image, 199.5, 100), QColor(Qt::blue));
    EXPECT_EQ(pixelAt(image, 199.5, 269.5), QColor(Qt::blue));
    EXPECT_EQ(pixelAt(image, 199.5, 270.5), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 0.5, 279.5), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 0.5, 280.5), QColor(Qt::green));
    EXPECT_EQ(pixelAt(image, 199.5, 299.5), QColor(Qt::green));
}

TEST(Autoresizing, OnlyChangesAfterTheViewJoinsCountAndTheMaskTravelsWithIt) {
    QWidget root;
    root.resize(100, 100);
    auto* early = coloured(&root, {0, 0, 100, 10}, Qt::red, View::FlexibleWidth);
    // Resized while hidden (Qt reports it later), then a subview framed for the new size joins.
    root.resize(150, 100);
    auto* late = coloured(&root, {0, 20, 150, 10}, Qt::blue, View::FlexibleWidth);
    // A view given its mask after the next change is not moved by it.
    auto* plain = new QWidget(&root);
    plain->setGeometry(0, 40, 150, 10);
    root.show();
    root.resize(200, 100);
    View::setAutoresizingMask(plain, View::FlexibleWidth);
    EXPECT_EQ(early->geometry(), QRect(0, 0, 200, 10));
    EXPECT_EQ(late->geometry(), QRect(0, 20, 200, 10));
    EXPECT_EQ(plain->geometry(), QRect(0, 40, 150, 10));
    root.resize(250, 100);
    EXPECT_EQ(plain->geometry(), QRect(0, 40, 200, 10));

    // Moved to another superview, the view follows that one's size.
    QWidget other;
    other.resize(50, 50);
    other.show();
    late->setParent(&other);
    late->setGeometry(0, 0, 50, 10);
    other.resize(80, 50);
    EXPECT_EQ(late->geometry(), QRect(0, 0, 80, 10));
    root.resize(300, 100);
    EXPECT_EQ(late->geometry(), QRect(0, 0, 80, 10));
    EXPECT_EQ(early->geometry(), QRect(0, 0, 300, 10));
}

TEST(Autoresizing, ASuperviewNotResizingItsSubviewsLeavesThemAlone) {
    QWidget root;
    root.resize(100, 100);
    root.show();
    EXPECT_TRUE(View::autoresizesSubviews(&root));
    View::setAutoresizesSubviews(&root, false);
    auto* view = coloured(&root, {0, 0, 100, 100}, Qt::red, View::FlexibleWidth | View::FlexibleHeight);
    root.resize(200, 200);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 100, 100));
    // Switched on again, only later changes reach the subview.
    View::setAutoresizesSubviews(&root, true);
    root.resize(220, 210);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 120, 110));
}

TEST(UserInteraction, OffLetsTouchesThroughToWhatLiesBehindButStillDraws) {
    Window window(QRect(0, 0, 320, 480));
    ViewController root;
    window.setRootViewController(&root);
    auto* button = new QPushButton(QStringLiteral("Play"), root.view());
    button->setGeometry(10, 10, 100, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks]() { ++clicks; });
    // A red overlay with a subview of its own, both over the button.
    auto* overlay = new QWidget(root.view());
    overlay->setGeometry(0, 0, 320, 100);
    View::setBackgroundColor(overlay, Qt::red);
    auto* inner = new QWidget(overlay);
    inner->setGeometry(0, 0, 200, 60);
    window.makeKeyAndVisible();

    EXPECT_TRUE(View::isUserInteractionEnabled(overlay));
    EXPECT_EQ(window.hitTest(QPointF(50, 25)), inner);
    View::setUserInteractionEnabled(overlay, false);
    EXPECT_FALSE(View::isUserInteractionEnabled(overlay));
    EXPECT_TRUE(overlay->isEnabled());
    EXPECT_EQ(window.hitTest(QPointF(50, 25)), button);
    EXPECT_EQ(window.hitTest(QPointF(250, 25)), root.view());
    EXPECT_TRUE(window.tap(QPointF(50, 25)));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(pixelAt(window.snapshot(1), 250, 25), QColor(Qt::red));

    View::setUserInteractionEnabled(overlay, true);
    EXPECT_EQ(window.hitTest(QPointF(50, 25)), inner);
    EXPECT_TRUE(window.tap(QPointF(50, 25)));
    EXPECT_EQ(clicks, 1);
}

TEST(RemovalHook, RemovalGoesThroughTheViewsOwnOperation) {
    QWidget root;
    QPointer<Leaving> leaving = new Leaving(&root);
    View::removeFromSuperview(leaving);
    ASSERT_TRUE(leaving);
    EXPECT_EQ(leaving->calls, 1);
    EXPECT_EQ(leaving->parentAtHook, &root);  // told while still in place
    EXPECT_EQ(leaving->parentWidget(), nullptr);
    EXPECT_TRUE(leaving->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(leaving.isNull());

    // Called on the view itself, the same, once; a view that does not leave stays, and is asked again.
    QPointer<Leaving> direct = new Leaving(&root);
    direct->removeFromSuperview();
    EXPECT_EQ(direct->calls, 1);
    EXPECT_EQ(direct->parentWidget(), nullptr);
    QPointer<Leaving> staying = new Leaving(&root);
    staying->leaves = false;
    View::removeFromSuperview(staying);
    View::removeFromSuperview(staying);
    EXPECT_EQ(staying->calls, 2);
    EXPECT_EQ(staying->parentWidget(), &root);
    EXPECT_FALSE(staying->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(direct.isNull());
    EXPECT_TRUE(staying);
}

class Drag : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        window->setRootViewController(&root);
        // A bar away from the window's origin, so its own coordinates differ from the window's.
        bar = new TouchRecorder(root.view());
        bar->setGeometry(0, 20, 320, 44);
        window->makeKeyAndVisible();
    }

    ViewController root;
    std::unique_ptr<Window> window;
    TouchRecorder* bar = nullptr;
};

TEST_F(Drag, PressMovesAndReleaseGoToTheViewHitAtUnroundedPoints) {
    // Released far below the bar, where other views lie: the bar still gets every event. The release
    // point in the bar's coordinates decides, as a gesture reading "below 420" would.
    auto* below = new TouchRecorder(root.view());
    below->setGeometry(0, 64, 320, 416);
    struct Case {
        double releaseY;  // in the bar's coordinates
        bool beyond420;
    };
    for (const Case& c : {Case{420.0, false}, Case{420.25, true}, Case{420.5, true}}) {
        bar->touches.clear();
        bool finished = false;
        const QPointF from(160.5, 30.25);  // (160.5, 10.25) in the bar
        const QPointF to(100.75, 20 + c.releaseY);
        ASSERT_TRUE(window->drag(from, to, 0.2, [&finished]() { finished = true; }));
        ASSERT_FALSE(bar->touches.isEmpty());
        EXPECT_EQ(bar->touches.first().type, QEvent::MouseButtonPress);
        EXPECT_EQ(bar->touches.first().point, QPointF(160.5, 10.25));
        EXPECT_FALSE(finished);  // the rest comes from the event loop
        ASSERT_TRUE(waitUntil([&] { return finished; }));

        ASSERT_GE(bar->touches.size(), 3);
        const auto& release = bar->touches.last();
        EXPECT_EQ(release.type, QEvent::MouseButtonRelease);
        EXPECT_EQ(release.point, QPointF(100.75, c.releaseY));
        EXPECT_EQ(release.point.y() > 420.0, c.beyond420) << c.releaseY;
        // The moves run along the line, in order, ending where the release is.
        double lastY = 10.25;
        for (int i = 1; i + 1 < bar->touches.size(); ++i) {
            const auto& move = bar->touches[i];
            EXPECT_EQ(move.type, QEvent::MouseMove);
            EXPECT_GE(move.point.y(), lastY);
            const double t = (move.point.y() - 10.25) / (c.releaseY - 10.25);
            EXPECT_NEAR(move.point.x(), 160.5 + (100.75 - 160.5) * t, 1e-9);
            lastY = move.point.y();
        }
        EXPECT_EQ(bar->touches[bar->touches.size() - 2].point, release.point);
    }
    EXPECT_TRUE(below->touches.isEmpty());
}

TEST_F(Drag, MovesFollowTheApplicationClock) {
    // On a stepping clock nothing moves until time does; half the time is half the way.
    struct Stepping {
        Stepping() { Clock::setStepping(true); }
        ~Stepping() { Clock::reset(); }
    } stepping;
    bool finished = false;
    ASSERT_TRUE(window->drag(QPointF(50, 30), QPointF(50, 330), 0.5, [&finished]() { finished = true; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(bar->touches.size(), 1);

    Clock::step(0.25);
    EXPECT_FALSE(finished);
    ASSERT_GE(bar->touches.size(), 14);
    EXPECT_EQ(bar->touches.last().type, QEvent::MouseMove);
    // A move every 1/60 s: the latest at most one tick (10 points) short of the middle, 160.
    EXPECT_LE(bar->touches.last().point.y(), 160 + 1e-6);
    EXPECT_GE(bar->touches.last().point.y(), 150 - 1e-6);

    Clock::step(0.25);
    EXPECT_TRUE(finished);
    EXPECT_EQ(bar->touches.last().type, QEvent::MouseButtonRelease);
    EXPECT_EQ(bar->touches.last().point, QPointF(50, 310));
    EXPECT_GE(bar->touches.size(), 31);
    EXPECT_LE(bar->touches.size(), 33);
}

TEST_F(Drag, SteadyMovesCatchUpWhatALateTurnMissed) {
    // One late turn of the event loop (the clock jumps by the whole drag): still a move every 1/60 s,
    // each a tick's way (10 points) on from the one before, then the release.
    struct Stepping {
        Stepping() { Clock::setStepping(true); }
        ~Stepping() { Clock::reset(); }
    } stepping;
    bool finished = false;
    ASSERT_TRUE(window->drag(QPointF(50, 30), QPointF(50, 330), 0.5, [&finished]() { finished = true; },
                             Window::Moves::Steady));
    QCoreApplication::processEvents();
    Clock::step(0.6);
    ASSERT_TRUE(finished);
    // Press, 30 moves (the last one at the end point, perhaps twice), release.
    ASSERT_GE(bar->touches.size(), 1 + 30 + 1);
    ASSERT_LE(bar->touches.size(), 1 + 31 + 1);
    double lastY = 10;
    for (int i = 1; i + 1 < bar->touches.size(); ++i) {
        EXPECT_EQ(bar->touches[i].type, QEvent::MouseMove) << i;
        EXPECT_GE(bar->touches[i].point.y(), lastY) << i;
        EXPECT_LE(bar->touches[i].point.y(), lastY + 10 + 1e-6) << i;
        lastY = bar->touches[i].point.y();
    }
    EXPECT_EQ(lastY, 310);
    EXPECT_EQ(bar->touches.last().type, QEvent::MouseButtonRelease);
    EXPECT_EQ(bar->touches.last().point, QPointF(50, 310));
}

TEST_F(Drag, NothingAtTheStartMeansNoDragAndAGoneWindowStillEndsIt) {
    bool finished = false;
    EXPECT_FALSE(window->drag(QPointF(-5, 10), QPointF(10, 10), 0.1, [&finished]() { finished = true; }));
    EXPECT_FALSE(window->drag(QPointF(10, 480), QPointF(10, 10), 0.1, [&finished]() { finished = true; }));
    EXPECT_TRUE(window->drag(QPointF(10, 30), QPointF(10, 300), 60, [&finished]() { finished = true; }));
    EXPECT_EQ(bar->touches.size(), 1);
    window.reset();
    EXPECT_TRUE(finished);
}

TEST_F(Drag, TheViewLeavingMidwayEndsTheDragWithoutEvents) {
    bool finished = false;
    ASSERT_TRUE(window->drag(QPointF(10, 30), QPointF(10, 300), 0.2, [&finished]() { finished = true; }));
    delete bar;
    bar = nullptr;
    EXPECT_TRUE(waitUntil([&] { return finished; }));
}

#include "ViewLayoutTest.moc"

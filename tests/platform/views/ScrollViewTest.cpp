// The scroll view under a finger: paging, flings, bounces, taps and drags over buttons, directional
// lock, animated offsets, delegate reports; and the page dots.
#include "platform/foundation/Clock.h"
#include "platform/views/Button.h"
#include "platform/views/PageControl.h"
#include "platform/views/ScrollView.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

#include <memory>
#include <vector>

namespace {

// Drives a scroll view on a hand-stepped clock and checks where its content lands and what its
// delegate hears. The fixture puts a view of 320 by 400 points 20 points down a window and
// registers the Recorder, which logs offsets and counts reports. Tests feed fingers through the
// window with drag and tap, in window points, or straight to press, move and release. The clock
// must then be stepped for springs, flings and animations to progress. The last test needs neither
// window nor clock: it checks the page dots with mouse events and rendered pixels.
struct Recorder : ScrollViewDelegate {
    std::vector<QPointF> offsets;
    int willBegin = 0;
    std::vector<bool> endDragging;
    int endDecelerating = 0;
    int endAnimation = 0;
    void scrollViewDidScroll(ScrollView& view) override { offsets.push_back(view.contentOffset()); }
    void scrollViewWillBeginDragging(ScrollView&) override { ++willBegin; }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override { endDragging.push_back(decelerate); }
    void scrollViewDidEndDecelerating(ScrollView&) override { ++endDecelerating; }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { ++endAnimation; }
    // Lets a test count the next drag from zero while the recorder stays registered as the
    // delegate.
    void clear() {
        offsets.clear();
        willBegin = 0;
        endDragging.clear();
        endDecelerating = 0;
        endAnimation = 0;
    }
};

class ScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setStepping(true);
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        scroll = new ScrollView(QRect(0, 20, 320, 400), window.get());
        scroll->setDelegate(&recorder);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Members are destroyed in reverse order, which would take the recorder before the window;
        // resetting here lets the scroll view go while its delegate still exists.
        window.reset();
        Clock::reset();
    }

    // A drag in window points over `seconds`, then time for whatever follows it.
    void drag(QPointF from, QPointF to, double seconds, double after = 1) {
        bool done = false;
        ASSERT_TRUE(window->drag(from, to, seconds, [&done] { done = true; }));
        // 600 steps of a sixtieth are ten seconds of clock time, so a drag that never completes
        // fails the test instead of hanging it.
        for (int i = 0; i < 600 && !done; ++i) {
            Clock::step(1.0 / 60);
        }
        ASSERT_TRUE(done);
        for (double t = 0; t < after; t += 1.0 / 60) {
            Clock::step(1.0 / 60);
        }
    }

    std::unique_ptr<Window> window;
    // Created with the window as its parent and deleted with it, so it dangles once the window is
    // reset.
    ScrollView* scroll = nullptr;
    Recorder recorder;
};

TEST_F(ScrollViewTest, PagingComesToRestOnAPageAndMovesAtMostOnePagePerDrag) {
    scroll->setPagingEnabled(true);
    scroll->setContentSize(QSizeF(320 * 4, 400));

    struct Case {
        const char* what;
        double dx;
        double seconds;
        double page;
    };
    // The rows run in order on the same view, and page is the absolute page after each one: 0, 1,
    // 2, 3, 3, 2. A negative dx moves the finger left and the offset up. Half a page is 160
    // points, so 120 falls short and 200 passes it when the drag is slow.
    const Case cases[] = {
        {"a slow drag short of half a page springs back", -120, 1.0, 0},
        {"a slow drag past half a page goes on", -200, 1.0, 1},
        {"a quick flick goes on before half a page", -60, 0.08, 2},
        {"a long fast drag still moves one page only", -300, 0.1, 3},
        {"no page beyond the last", -250, 0.1, 3},
        {"back one page", 200, 1.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.clear();
        // Some drags end outside the window: from x = 200 a dx of -300 ends at -100, and it must
        // still be followed to its end.
        drag(QPointF(200, 200), QPointF(200 + c.dx, 200), c.seconds);
        EXPECT_EQ(scroll->contentOffset(), QPointF(320 * c.page, 0));
        // The content view moves against the offset: on page 3 its left edge is at -960.
        EXPECT_EQ(scroll->contentView()->geometry().topLeft(), QPoint(int(-320 * c.page), 0));
        EXPECT_EQ(recorder.willBegin, 1);
        ASSERT_EQ(recorder.endDragging.size(), 1u);
        EXPECT_FALSE(recorder.offsets.empty());
        EXPECT_FALSE(scroll->isDragging());
        EXPECT_FALSE(scroll->isDecelerating());
        // Content that moved on by itself reports its rest once.
        EXPECT_EQ(recorder.endDecelerating, recorder.endDragging[0] ? 1 : 0);
        // The last report carries the resting offset, so a delegate that only follows reports is
        // not left behind.
        EXPECT_EQ(recorder.offsets.back(), scroll->contentOffset());
    }
}

TEST_F(ScrollViewTest, ATapPressesAButtonADragStartingOnItScrollsInstead) {
    scroll->setContentSize(QSizeF(320, 1200));
    auto* button = new Button(scroll->contentView());
    button->setGeometry(20, 300, 280, 60);
    button->show();
    int presses = 0;
    button->onTouchUpInside([&presses](Button&) { ++presses; });

    // The button's centre is at 330 in the content and the view starts 20 points down the window,
    // hence 20 + 330.
    ASSERT_TRUE(window->tap(QPointF(100, 20 + 330)));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 0));

    drag(QPointF(100, 20 + 330), QPointF(100, 20 + 130), 1.0, 3);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(button->isHighlighted());
    // The finger's 200 points and the fling after it.
    const double offset = scroll->contentOffset().y();
    EXPECT_GT(offset, 200);
    // Content height less view height, 800, is the furthest resting offset.
    EXPECT_LE(offset, 1200 - 400);

    // The button moved with its content: a tap where it is now presses it again.
    ASSERT_TRUE(window->tap(QPointF(100, 20 + 330 - offset)));
    EXPECT_EQ(presses, 2);

    // Hand-fed fingers tell taps from drags.
    scroll->press(QPointF(50, 50));
    scroll->move(QPointF(55, 54));
    // The answer of release tells whether the touch was a drag: 5 points across and 4 down still
    // count as a tap, 50 points up do not.
    EXPECT_FALSE(scroll->release(QPointF(55, 54)));
    scroll->press(QPointF(50, 250));
    scroll->move(QPointF(50, 200));
    EXPECT_TRUE(scroll->release(QPointF(50, 200)));
}

TEST_F(ScrollViewTest, BeyondTheEndsTheContentFollowsAThirdAndSpringsBack) {
    scroll->setContentSize(QSizeF(320, 1200));
    for (bool bounces : {true, false}) {
        SCOPED_TRACE(bounces ? "bouncing" : "not bouncing");
        scroll->setBounces(bounces);
        scroll->setContentOffset(QPointF(0, 0));
        scroll->press(QPointF(100, 100));
        scroll->move(QPointF(100, 110 + 90));  // 90 points past the drag distance, beyond the top
        // All 100 points since the press count, not just those past the drag distance: a third of
        // them gives about -33.3 when bouncing, and 0 otherwise.
        EXPECT_NEAR(scroll->contentOffset().y(), bounces ? -100.0 / 3 : 0, 1e-9);
        scroll->release(QPointF(100, 200));
        for (int i = 0; i < 60; ++i) {
            Clock::step(1.0 / 60);
        }
        EXPECT_EQ(scroll->contentOffset(), QPointF(0, 0));

        // And at the far end.
        scroll->setContentOffset(QPointF(0, 800));
        scroll->press(QPointF(100, 300));
        scroll->move(QPointF(100, 150));
        // 800 is already the far end, so 150 points upwards show as 50 more, 850, when bouncing.
        EXPECT_NEAR(scroll->contentOffset().y(), bounces ? 800 + 150.0 / 3 : 800, 1e-9);
        scroll->release(QPointF(100, 150));
        for (int i = 0; i < 60; ++i) {
            Clock::step(1.0 / 60);
        }
        EXPECT_EQ(scroll->contentOffset(), QPointF(0, 800));
    }
}

TEST_F(ScrollViewTest, AFlingGoesOnSlowsDownAndStopsWithinTheContent) {
    scroll->setContentSize(QSizeF(320, 20000));
    // 200 points in 0.2 seconds release the content at about 1000 points a second; the final 0
    // leaves the fling still running for the loop below.
    drag(QPointF(160, 380), QPointF(160, 180), 0.2, 0);
    const double released = scroll->contentOffset().y();
    ASSERT_EQ(recorder.endDragging, std::vector<bool>{true});
    EXPECT_TRUE(scroll->isDecelerating());
    double last = released;
    // Larger than any real step, so the first comparison passes.
    double lastStep = 1e9;
    // Capped at ten seconds of clock time; the check after the loop tells a stop from running out
    // of steps.
    for (int i = 0; i < 60 * 10 && scroll->isDecelerating(); ++i) {
        Clock::step(1.0 / 60);
        const double y = scroll->contentOffset().y();
        EXPECT_GE(y, last);
        EXPECT_LE(y - last, lastStep + 1e-6) << "slows down";
        lastStep = y - last;
        last = y;
    }
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_GT(last, released + 200) << "a fling of 1000 points a second travels on";
    EXPECT_EQ(recorder.endDecelerating, 1);

    // A fling towards the top ends there.
    recorder.clear();
    scroll->setContentOffset(QPointF(0, 300));
    // The finger's 300 points alone bring the offset from 300 to 0, so the speed left over must
    // not carry it past the top.
    drag(QPointF(160, 100), QPointF(160, 400), 0.1, 3);
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 0));
    EXPECT_EQ(recorder.endDecelerating, 1);
}

TEST_F(ScrollViewTest, DirectionalLockKeepsADragOnItsFirstAxis) {
    scroll->setContentSize(QSizeF(1000, 1000));
    for (bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "locked" : "free");
        scroll->setDirectionalLockEnabled(lock);
        scroll->setContentOffset(QPointF(300, 300));
        scroll->press(QPointF(200, 200));
        scroll->move(QPointF(170, 190));  // mostly sideways
        scroll->move(QPointF(120, 150));
        // The whole travel is 80 points left and 50 up. Sideways that gives 300 + 80 = 380 either
        // way; the 50 upwards count only without the lock, as the first move went 30 sideways and
        // 10 up.
        EXPECT_EQ(scroll->contentOffset(), QPointF(380, lock ? 300 : 350));
        scroll->release(QPointF(120, 150));
        // Lets whatever the release started run out before the next round sets its own offset.
        Clock::step(5);
    }
    // Content no wider than the view never scrolls sideways.
    scroll->setContentSize(QSizeF(320, 1000));
    scroll->setContentOffset(QPointF(0, 0));
    scroll->press(QPointF(200, 200));
    scroll->move(QPointF(100, 150));
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 50));
    scroll->release(QPointF(100, 150));
}

TEST_F(ScrollViewTest, AnimatedOffsetsReportEveryStepAndTheirEnd) {
    scroll->setContentSize(QSizeF(320 * 3, 400));
    scroll->setContentOffset(QPointF(640, 0), true);
    // The animation has not begun to move until the clock does.
    EXPECT_EQ(scroll->contentOffset(), QPointF(0, 0));
    Clock::step(ScrollView::ScrollAnimationDuration / 2);
    const double halfway = scroll->contentOffset().x();
    // Even motion would be at 320 after half the time; being further along shows that the movement
    // is fastest early on.
    EXPECT_GT(halfway, 320) << "eases out";
    EXPECT_LT(halfway, 640);
    // One and a half durations have passed by now, and the offset must stop exactly on the target.
    Clock::step(ScrollView::ScrollAnimationDuration);
    EXPECT_EQ(scroll->contentOffset(), QPointF(640, 0));
    EXPECT_EQ(recorder.endAnimation, 1);
    EXPECT_EQ(recorder.endDecelerating, 0);
    EXPECT_GE(recorder.offsets.size(), 3u);

    // A plain offset is set at once and reported once; setting the same one is quiet.
    recorder.clear();
    // Both coordinates lie outside the range a finger could leave the content at, so an offset set
    // in code is not clamped.
    scroll->setContentOffset(QPointF(-10, 5));
    scroll->setContentOffset(QPointF(-10, 5));
    EXPECT_EQ(recorder.offsets, std::vector<QPointF>{QPointF(-10, 5)});
    EXPECT_EQ(scroll->contentView()->geometry().topLeft(), QPoint(10, -5));

    // A delegate that went away is not called.
    auto gone = std::make_unique<Recorder>();
    scroll->setDelegate(gone.get());
    // Destroyed without telling the view, which has to notice by itself before the next offset is
    // reported.
    gone.reset();
    scroll->setContentOffset(QPointF(0, 0));
    EXPECT_EQ(scroll->delegate(), nullptr);
}

TEST(PageControlTest, DotsKeepTheCurrentPageInRangeAndTapsStepIt) {
    PageControl dots(QRect(0, 0, 200, 36));
    dots.setNumberOfPages(3);
    // The row is centred in the 200 by 36 control: with three dots the middle one is at x = 100
    // and the first one spacing to its left.
    EXPECT_EQ(dots.dotCentre(0), QPointF(100 - PageControl::DotSpacing, 18));
    EXPECT_EQ(dots.dotCentre(2), QPointF(100 + PageControl::DotSpacing, 18));
    dots.setCurrentPage(7);
    EXPECT_EQ(dots.currentPage(), 2);
    dots.setCurrentPage(-1);
    EXPECT_EQ(dots.currentPage(), 0);
    dots.setCurrentPage(2);
    // Taking pages away pulls the current page along, here from 2 to 1.
    dots.setNumberOfPages(2);
    EXPECT_EQ(dots.currentPage(), 1);

    int changes = 0;
    dots.onValueChanged([&changes](PageControl&) { ++changes; });
    // Sends both events straight to the control and returns when they are handled. The release
    // names no held button, since the left one is already up by then.
    const auto tap = [&dots](double x) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 18), QPointF(x, 18), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dots, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 18), QPointF(x, 18), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dots, &release);
    };
    // A tap right of the centre steps forward; on the last page nothing changes and the callback
    // stays quiet.
    tap(180);  // already the last
    EXPECT_EQ(changes, 0);
    tap(20);
    EXPECT_EQ(dots.currentPage(), 0);
    EXPECT_EQ(changes, 1);

    // The current dot is white, the others faint, nothing else is painted.
    dots.setNumberOfPages(3);
    dots.setCurrentPage(1);
    QImage image(dots.size(), QImage::Format_ARGB32_Premultiplied);
    // On black, an unpainted pixel reads 0, so the grey level alone tells a white dot, a faint one
    // and none apart.
    image.fill(Qt::black);
    dots.render(&image);
    const auto grey = [&image](QPointF p) { return qGray(image.pixel(p.toPoint())); };
    EXPECT_GT(grey(dots.dotCentre(1)), 240);
    EXPECT_GT(grey(dots.dotCentre(0)), 60);
    EXPECT_LT(grey(dots.dotCentre(0)), 120);
    EXPECT_EQ(grey(QPointF(100, 4)), 0);
    dots.setNumberOfPages(1);
    dots.setHidesForSinglePage(true);
    image.fill(Qt::black);
    dots.render(&image);
    // A single dot would be the current one, white and in the centre; black there shows that it
    // was hidden.
    EXPECT_EQ(grey(dots.dotCentre(0)), 0);
}

}  // namespace

// Controllers and the window: loading views, modal presentation, the first responder, taps.
#include "platform/foundation/Clock.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace {

// Controllers deleted later let go of their views later again: a few passes.
void deletePostedObjects() {
    // Sending only DeferredDelete events runs the pending deleteLater() calls here and now, with
    // no event loop running. A deletion posted while one pass runs is picked up at the latest by
    // the next.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A controller whose view is a coloured widget, counting how it was made.
class ColouredController : public ViewController {
public:
    explicit ColouredController(QColor colour) : _colour(colour) {}
    // Makes a parentless widget and hands it over through setView(). The tests never call this
    // themselves; it runs out of the first view() call, so loads tells whether a later call made
    // the view again.
    void loadView() override {
        ++loads;
        auto* view = new QWidget;
        View::setBackgroundColor(view, _colour);
        setView(view);
    }
    void viewDidLoad() override { ++didLoads; }
    int loads = 0;
    int didLoads = 0;

private:
    QColor _colour;
};

// Opts in to being first responder, which the plain ViewController refuses. It keeps just the
// subtype of the last event, enough to show that the event arrived intact.
class Responder : public ViewController {
public:
    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceivedWithEvent(const Event& event) override { received = event.subtype; }
    int received = 0;
};

// Takes points and finds the pixel through the image's own ratio: (160, 240) in a snapshot at
// scale 2 is pixel (320, 480). The casts cut off fractions rather than round them.
QColor pixelAt(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

}  // namespace

TEST(ViewControllerTest, ViewIsLoadedOnFirstUse) {
    ColouredController controller(Qt::red);
    EXPECT_FALSE(controller.isViewLoaded());
    QWidget* view = controller.view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(controller.isViewLoaded());
    EXPECT_EQ(controller.view(), view);
    // By now view() has run twice, so a count of 1 shows that the second call returned the stored
    // view.
    EXPECT_EQ(controller.loads, 1);
    EXPECT_EQ(controller.didLoads, 1);

    // A controller without its own loadView() still has to come up with a view.
    ViewController plain;
    EXPECT_NE(plain.view(), nullptr);
}

TEST(ViewControllerTest, OwnsItsViewUntilASuperviewHoldsIt) {
    QPointer<QWidget> loose;
    {
        ViewController controller;
        loose = controller.view();
    }
    // A QPointer turns null when its widget is destroyed, so this shows that the view went
    // together with the controller, at once and without deferred deletion.
    EXPECT_TRUE(loose.isNull());

    QWidget superview;
    QPointer<QWidget> held;
    {
        ViewController controller;
        held = controller.view();
        // Giving the view a parent hands its ownership to that widget. The superview is declared
        // outside the block so that it outlives the controller, and it deletes the view itself at
        // the end of the test.
        held->setParent(&superview);
    }
    EXPECT_FALSE(held.isNull());
}

// The window gets a bare pointer to the root controller, and ownership stays with the fixture.
// Members are destroyed in reverse order, so root goes first, while the window that holds its view
// still exists.
class Presentation : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        root = std::make_unique<ColouredController>(Qt::white);
        window->setRootViewController(root.get());
    }
    // The clock's settings are shared by the whole process. Without the reset, the rate set for
    // the animated test would carry over into later tests.
    void TearDown() override { Clock::reset(); }

    std::unique_ptr<Window> window;
    std::unique_ptr<ColouredController> root;
};

TEST_F(Presentation, RootViewFillsTheWindow) {
    EXPECT_EQ(window->bounds(), QRect(0, 0, 320, 480));
    EXPECT_EQ(window->rootViewController(), root.get());
    EXPECT_EQ(root->view()->parentWidget(), window.get());
    EXPECT_EQ(root->view()->geometry(), window->bounds());

    // Another root takes the place; the old controller keeps its view.
    ViewController other;
    window->setRootViewController(&other);
    EXPECT_EQ(root->view()->parentWidget(), nullptr);
    EXPECT_EQ(other.view()->geometry(), window->bounds());
    // Puts the fixture's root back before the local controller goes out of scope, so the window's
    // root is again one that lives on.
    window->setRootViewController(root.get());
}

TEST_F(Presentation, ModalCoversTheWindowAndChainsUntilDismissed) {
    // Presenting makes the presenter the modal's QObject parent, so nothing here deletes the raw
    // new. The QPointer only watches, to show later when the controller went.
    QPointer<ColouredController> first = new ColouredController(Qt::blue);
    root->presentModalViewController(first, false);
    EXPECT_EQ(root->modalViewController(), first);
    EXPECT_EQ(first->presentingViewController(), root.get());
    EXPECT_EQ(first->parent(), root.get());
    EXPECT_EQ(first->view()->parentWidget(), window.get());
    EXPECT_EQ(first->view()->geometry(), window->bounds());
    // Qt keeps child widgets in stacking order, so the last child is the one drawn on top.
    EXPECT_EQ(window->children().last(), first->view());

    // Presented while one is presented: on top of that one.
    QPointer<ColouredController> second = new ColouredController(Qt::red);
    // A wrong size on purpose: the geometry check below holds only if presenting resizes the view
    // to the window.
    second->view()->resize(10, 10);
    // Still asked of root, which already presents first. The call moves along the chain, so first
    // becomes the presenter and root's own modal stays the same.
    root->presentModalViewController(second, false);
    EXPECT_EQ(first->modalViewController(), second);
    EXPECT_EQ(second->presentingViewController(), first);
    EXPECT_EQ(second->view()->geometry(), window->bounds());

    const QImage presented = window->snapshot(2);
    presented.save(testsupport::outputPath("views-modal-presented.png"));
    EXPECT_EQ(pixelAt(presented, 160, 240), QColor(Qt::red));

    QPointer<QWidget> firstView = first->view();
    // Dismissing at the bottom of the chain takes down second along with first. The views leave
    // the window at once, as the white pixel shows, but the objects are destroyed only when the
    // posted deletions run.
    root->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(root->modalViewController(), nullptr);
    const QImage dismissed = window->snapshot(2);
    dismissed.save(testsupport::outputPath("views-modal-dismissed.png"));
    EXPECT_EQ(pixelAt(dismissed, 160, 240), QColor(Qt::white));
    deletePostedObjects();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(firstView.isNull());
}

TEST_F(Presentation, PresentedControllerDismissesItselfThroughItsPresenter) {
    QPointer<ViewController> modal = new ViewController;
    root->presentModalViewController(modal, false);
    // The modal presents nothing itself, so the call passes to its presenter, and root loses its
    // modal just as if it had been asked directly.
    modal->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(root->modalViewController(), nullptr);
    deletePostedObjects();
    EXPECT_TRUE(modal.isNull());
}

TEST_F(Presentation, AnimatedModalSlidesUpAndBackDown) {
    Clock::setRate(20);
    QPointer<ColouredController> modal = new ColouredController(Qt::blue);
    root->presentModalViewController(modal, true);
    QWidget* view = modal->view();
    // Read before the event loop has run, so this is the starting place: y = 480 is the first row
    // below a window 480 high, and the view begins just out of sight.
    EXPECT_EQ(view->pos(), QPoint(0, 480));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return view->pos() == QPoint(0, 0); }));
    EXPECT_EQ(view->size(), window->bounds().size());

    root->dismissModalViewControllerAnimated(true);
    // The link is cut as soon as dismissal starts, while the view may still be sliding. The
    // controller itself lives on until the animation has ended, hence the wait below.
    EXPECT_EQ(root->modalViewController(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&]() {
        // The deletion is posted at some moment during the wait, so each check flushes what has
        // been posted before it looks.
        deletePostedObjects();
        return modal.isNull();
    }));
}

TEST_F(Presentation, DestroyingThePresenterTakesTheModalViewAway) {
    QPointer<ViewController> modal = new ViewController;
    root->presentModalViewController(modal, false);
    QPointer<QWidget> modalView = modal->view();
    // The modal is a QObject child of root and dies with it right away. Its view is a child of the
    // window instead, so it would stay on screen if the controller did not let go of it; that
    // happens by deferred deletion.
    root.reset();
    EXPECT_TRUE(modal.isNull());
    deletePostedObjects();
    EXPECT_TRUE(modalView.isNull());
}

TEST(FirstResponder, OnlyWillingControllersBecomeItAndItClearsOnDestruction) {
    ViewController unwilling;
    EXPECT_FALSE(unwilling.becomeFirstResponder());
    // The first responder is one pointer for the whole process, so this also relies on earlier
    // tests having left none behind.
    EXPECT_EQ(ViewController::firstResponder(), nullptr);

    auto responder = std::make_unique<Responder>();
    EXPECT_TRUE(responder->becomeFirstResponder());
    EXPECT_TRUE(responder->isFirstResponder());
    EXPECT_EQ(ViewController::firstResponder(), responder.get());
    // A refused request must leave the present holder in place instead of clearing it first.
    EXPECT_FALSE(unwilling.becomeFirstResponder());
    EXPECT_EQ(ViewController::firstResponder(), responder.get());

    // Events travel in variants on their way to it.
    const QVariant carried = QVariant::fromValue(Event{Event::RemoteControl, Event::RemoteControlPause});
    ViewController::firstResponder()->remoteControlReceivedWithEvent(carried.value<Event>());
    EXPECT_EQ(responder->received, Event::RemoteControlPause);

    // The shared pointer does not own the controller. If destruction did not clear it, the next
    // event would go to freed memory.
    responder.reset();
    EXPECT_EQ(ViewController::firstResponder(), nullptr);
}

TEST(WindowTest, KeyWindowClearsOnDestruction) {
    auto window = std::make_unique<Window>(QRect(0, 0, 100, 100));
    // Creating a window does not make it key; only makeKeyAndVisible() does.
    EXPECT_NE(Window::keyWindow(), window.get());
    window->makeKeyAndVisible();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Window::keyWindow(), window.get());
    window.reset();
    EXPECT_EQ(Window::keyWindow(), nullptr);
}

TEST(WindowTest, ScreenshotIsAPngAtTheScale) {
    Window window(QRect(0, 0, 320, 480));
    auto* label = new QLabel(QStringLiteral("Screenshot"), &window);
    label->setGeometry(10, 10, 200, 30);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 20px"));
    const QString path = testsupport::outputPath("views-window-screenshot.png");
    ASSERT_TRUE(window.saveScreenshot(path, 2));
    const QImage saved(path);
    EXPECT_EQ(saved.size(), QSize(640, 960));
    // Pixel (600, 900) is point (300, 450), far from the label, which ends at (210, 40).
    EXPECT_EQ(saved.pixelColor(600, 900), QColor(Qt::black));
    // The label's text shows on the black background.
    bool text = false;
    // Scans the label's frame in pixels: 10 to 210 points across and 10 to 40 down, doubled. One
    // bright pixel is enough, so the test does not depend on the font's exact shapes.
    for (int y = 20; y < 80 && !text; ++y) {
        for (int x = 20; x < 420 && !text; ++x) {
            text = saved.pixelColor(x, y).lightness() > 128;
        }
    }
    EXPECT_TRUE(text);
    EXPECT_FALSE(window.saveScreenshot(QStringLiteral("/nonexistent-folder/shot.png"), 2));
}

TEST(WindowTest, TapReachesTheDeepestVisibleView) {
    Window window(QRect(0, 0, 320, 480));
    ViewController root;
    window.setRootViewController(&root);
    auto* panel = new QWidget(root.view());
    panel->setGeometry(20, 100, 200, 100);
    auto* button = new QPushButton(QStringLiteral("Play"), panel);
    button->setGeometry(10, 10, 100, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks]() { ++clicks; });
    window.makeKeyAndVisible();

    // Each level takes off its own offset: (50, 125) is (30, 25) in the panel at (20, 100) and
    // (20, 15) in the button at (10, 10), inside its 100×40.
    EXPECT_EQ(window.hitTest(QPointF(50, 125)), button);
    EXPECT_TRUE(window.tap(QPointF(50, 125)));
    EXPECT_EQ(clicks, 1);

    // Beside the button the panel gets the tap; outside the window nothing does.
    EXPECT_EQ(window.hitTest(QPointF(200, 180)), panel);
    // In the panel this is (180, 80), past the button's right edge at 110. The result tells that
    // some view was hit, not that anything reacted, so it is true for a plain widget too.
    EXPECT_TRUE(window.tap(QPointF(200, 180)));
    EXPECT_FALSE(window.tap(QPointF(-1, 10)));
    // The lower edge is exclusive: a height of 480 covers y from 0 up to but not including 480.
    EXPECT_FALSE(window.tap(QPointF(10, 480)));

    // A view over the button catches the tap; a hidden one does not.
    auto* cover = new QWidget(root.view());
    cover->setGeometry(0, 0, 320, 480);
    // A child added to a parent already on screen stays hidden until shown. The panel and button
    // needed no such call, since they were in place before the window appeared.
    cover->show();
    EXPECT_EQ(window.hitTest(QPointF(50, 125)), cover);
    cover->hide();
    EXPECT_TRUE(window.tap(QPointF(50, 125)));
    EXPECT_EQ(clicks, 2);
}

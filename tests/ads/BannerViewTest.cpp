// The ad container: layout, the animation frames and transforms, the rendered moves on the stepped
// clock, the delegate, the close button and the turn with the device while a video plays.
#include "ads/BannerView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceOrientation.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/Animator.h"
#include "platform/views/Application.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/WebView.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSizeF>
#include <QTemporaryDir>

#include <cmath>
#include <iostream>
#include <memory>

namespace {

// The smallest application delegate that lets the launch succeed; the tests need a running
// Application only for its status bar, window and orientation handling.
class Launch : public ApplicationDelegate {
public:
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
};

// Records which banner each message came with. The methods are Q_INVOKABLE because a banner holds
// its delegate as a plain QObject, so their names and parameters must stay as they are to be found
// at run time.
class Delegate : public QObject {
    Q_OBJECT
public:
    QList<QObject*> animatedOut;
    QList<QObject*> closed;
    Q_INVOKABLE void bannerViewAnimatedOut(BannerView* banner) { animatedOut << banner; }
    Q_INVOKABLE void bannerViewClosePressed(BannerView* banner) { closed << banner; }
};

// Offers the close message without the banner argument, the shorter form that the close button
// must also be able to call.
class BareCloseDelegate : public QObject {
    Q_OBJECT
public:
    int closed = 0;
    Q_INVOKABLE void bannerViewClosePressed() { ++closed; }
};

// Answers none of the banner's messages; a press of the close button must still work with it.
class Deaf : public QObject {
    Q_OBJECT
};

// The colour of the test content; isRed finds it again in the snapshots.
const QColor Red(255, 0, 0);

// The widget comes back without a parent, so the caller has to hand it to a banner or delete it.
QWidget* colouredContent(const QSize& size, const QColor& colour = Red) {
    auto* content = new QWidget;
    content->resize(size);
    View::setBackgroundColor(content, colour);
    return content;
}

// The bounds leave room for slight blending but reject a half covered edge: red over black at half
// strength gives about 128, below the 200 needed. Ink rectangles may therefore come out a little
// smaller than the painted shape.
bool isRed(const QColor& c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

// Puts a 320 × 480 window with a root controller on screen and then drives time by hand, so a test
// can stop an animation at a chosen instant. The tests step 0.81 s to get past a move in, which is
// 0.3 s of waiting and 0.5 s of moving, and 0.51 s to get past a move out, which has no wait.
class BannerViewTest : public ::testing::Test {
protected:
    // Holds the defaults file in a fresh directory per test, so an "adAnchorUp" stored by one test
    // is absent in the next.
    QTemporaryDir home;
    std::unique_ptr<Application> application;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;

    void SetUp() override {
        Clock::reset();
        ASSERT_TRUE(home.isValid());
        UserDefaults::setStandardPath(home.path() + QStringLiteral("/defaults.plist"));
        DeviceOrientation::set(DeviceOrientation::Portrait);
        application = std::make_unique<Application>(std::make_unique<Launch>());
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        root = std::make_unique<ViewController>();
        window->setRootViewController(root.get());
        window->makeKeyAndVisible();
        // Stepping starts only after the window is up; from here on time advances by the steps a
        // test takes.
        Clock::setStepping(true);
    }

    // The window goes before the root controller because it was given only a raw pointer to it,
    // and the application goes after both. The orientation is process-wide, so it is put back for
    // tests that end with the device turned.
    void TearDown() override {
        DeviceOrientation::set(DeviceOrientation::Portrait);
        Clock::reset();
        window.reset();
        root.reset();
        application.reset();
        UserDefaults::setStandardPath(QString());
    }

    // A container in the root view with a 320 × 50 content, laid into (0, 380, 320, 100).
    BannerView* makeBanner(double radius = 10, QWidget* content = nullptr) {
        // The root view is the parent, yet most tests also hold the banner in a unique_ptr. That
        // is sound in Qt, since a deleted child leaves its parent, and it destroys the banner
        // before TearDown takes the view away.
        auto* banner = new BannerView(QRect(0, 380, 320, 100), root->view());
        banner->setShadowRadius(radius);
        banner->addSubview(content ? content : colouredContent(QSize(320, 50)));
        // Comes after the radius and the content because the layout needs both: a band of 20 and a
        // content of 50 make a container 70 high, which at the bottom of the area starts at 380 +
        // 100 - 70 = 410.
        banner->setBannerFrame(QRect(0, 380, 320, 100));
        return banner;
    }

    // Taken at scale 1, so a pixel position in the image equals a point in the window. The picture
    // is also saved, for a look when an expectation fails.
    QImage shot(const QString& name) {
        const QImage image = window->snapshot(1);
        image.save(testsupport::outputPath(name));
        return image;
    }
};

}  // namespace

TEST_F(BannerViewTest, StartsHiddenWithAContentViewAndTheDefaults) {
    BannerView banner(QRect(0, 380, 320, 100));
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(banner.shadowRadius(), 10);
    // The shadow space is twice the radius: 10 gives 20 here and 4 gives 8 below.
    EXPECT_EQ(banner.shadowSpace(), 20);
    EXPECT_EQ(banner.shadowColor(), QColor(Qt::black));
    EXPECT_FALSE(banner.anchorUp());  // "adAnchorUp" absent
    EXPECT_EQ(View::autoresizingMask(&banner), View::FlexibleWidth | View::FlexibleHeight);
    ASSERT_NE(banner.contentView(), nullptr);
    EXPECT_EQ(banner.contentView()->parentWidget(), &banner);
    EXPECT_EQ(banner.contentView()->geometry(), QRect(0, 0, 320, 100));
    EXPECT_EQ(banner.content(), nullptr);
    EXPECT_EQ(banner.originalFrame(), QRect(0, 380, 320, 100));

    banner.setShadowRadius(4);
    EXPECT_EQ(banner.shadowSpace(), 8);

    UserDefaults::standard().setObject(QStringLiteral("adAnchorUp"), true);
    // A new banner is built after each change of the default; a stored false must count the same
    // as an absent value.
    EXPECT_TRUE(BannerView(QRect()).anchorUp());
    UserDefaults::standard().setObject(QStringLiteral("adAnchorUp"), false);
    EXPECT_FALSE(BannerView(QRect()).anchorUp());
}

// The area runs from 380 to 480. With radius 10 the container is 20 + 50 = 70 high and starts at
// 410, or at 380 when anchored up; with radius 0 it is as high as the content and starts at 430.
// The anchor moves the container only: in this resting layout the content stays 20 below its top
// either way.
TEST_F(BannerViewTest, LaysTheContentAtTheBottomOrTopOfItsArea) {
    struct Case {
        double radius;
        bool anchorUp;
        QRect frame;
        QPoint contentAt;
    };
    for (const Case& c : {Case{10, false, QRect(0, 410, 320, 70), QPoint(0, 20)},
                          Case{10, true, QRect(0, 380, 320, 70), QPoint(0, 20)},
                          Case{0, false, QRect(0, 430, 320, 50), QPoint(0, 0)}}) {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.anchorUp);
        // Stored before makeBanner, so that the banner is both created and laid out under this
        // anchor.
        UserDefaults::standard().setObject(QStringLiteral("adAnchorUp"), c.anchorUp);
        std::unique_ptr<BannerView> banner(makeBanner(c.radius));
        EXPECT_EQ(banner->bannerSize(), QSize(320, 50));
        EXPECT_EQ(banner->geometry(), c.frame);
        EXPECT_EQ(banner->content()->geometry(), QRect(c.contentAt, QSize(320, 50)));
        EXPECT_EQ(banner->contentView()->geometry(), QRect(QPoint(0, 0), c.frame.size()));
    }
    // The area ends at 10 + 200 = 210, so a height of 20 starts at 190. The x of 5 and the width
    // are kept.
    EXPECT_EQ(BannerView::layoutFrame(QRect(5, 10, 300, 200), 0, 20, false), QRect(5, 190, 300, 20));
}

TEST_F(BannerViewTest, TheShadowBandIsPaintedAroundTheContentAtRest) {
    std::unique_ptr<BannerView> banner(makeBanner());
    banner->setShadowColor(QColor(0, 0, 255));
    banner->animateIn(0);
    // Past the end of the move in, so the snapshot shows the container at rest rather than a frame
    // of the animation.
    Clock::step(0.81);
    const QImage image = shot(QStringLiteral("banner-shadow.png"));
    const QColor near = image.pixelColor(160, 427);  // 3 points above the content
    const QColor far = image.pixelColor(160, 411);   // at the band's top edge
    EXPECT_GT(near.blue(), 40);
    // The band covers 410 to 430 and must fade away from the content, so the row nearer to it has
    // to be the bluer one.
    EXPECT_GT(near.blue(), far.blue());
    EXPECT_TRUE(isRed(image.pixelColor(160, 431)));

    // Without a radius there is no band: the content fills the container.
    std::unique_ptr<BannerView> flat(makeBanner(0));
    // The content's geometry is relative to the container, which starts at 430; shifting it by
    // that much gives window positions that can be compared.
    EXPECT_EQ(flat->geometry(), flat->content()->geometry().translated(0, 430));
}

// Expanding gives 80 + 20 = 100, which fills the area and would look the same under either anchor.
// Collapsing gives 30 + 20 = 50, and its top at 430 instead of 380 is what proves that the anchor
// is ignored. The container keeps the width of 320 even when the content narrows to 300.
TEST_F(BannerViewTest, ExpandAndCollapseStandOnTheBottomEvenAnchoredUp) {
    UserDefaults::standard().setObject(QStringLiteral("adAnchorUp"), true);
    std::unique_ptr<BannerView> banner(makeBanner());
    ASSERT_EQ(banner->geometry(), QRect(0, 380, 320, 70));
    banner->setExpandSize(QSize(320, 80));
    banner->setCollapseSize(QSize(300, 30));
    banner->expand();
    EXPECT_EQ(banner->geometry(), QRect(0, 380, 320, 100));
    EXPECT_EQ(banner->content()->geometry(), QRect(0, 20, 320, 80));
    banner->collapse();
    EXPECT_EQ(banner->geometry(), QRect(0, 430, 320, 50));
    EXPECT_EQ(banner->content()->geometry(), QRect(0, 20, 300, 30));
}

// The direction sits in the low four bits, so 0x21 gives 1, 147 (0x93) gives 3 and 148 (0x94)
// gives 4. A move starts or ends clear of the container by the 20-point band: sideways at 320 + 20
// = 340, below at 70 + 20 = 90, above at -(50 + 20) = -70. In and out use opposite sides, so the
// content travels on in one direction.
TEST_F(BannerViewTest, FramesOfTheMovesByFlags) {
    const QSize container(320, 70);
    const QSize content(320, 50);
    struct Case {
        int flags;
        int direction;
        QRect inStart;
        QRect outEnd;
    };
    std::vector<Case> cases = {
        {0, 0, QRect(0, 20, 320, 50), QRect(0, 20, 320, 50)},
        {1, 1, QRect(340, 20, 320, 50), QRect(-340, 20, 320, 50)},
        {2, 2, QRect(-340, 20, 320, 50), QRect(340, 20, 320, 50)},
        {3, 3, QRect(0, 90, 320, 50), QRect(0, -70, 320, 50)},
        {4, 4, QRect(0, -70, 320, 50), QRect(0, 90, 320, 50)},
        {0x21, 1, QRect(340, 20, 320, 50), QRect(-340, 20, 320, 50)},
        {147, 3, QRect(0, 90, 320, 50), QRect(0, -70, 320, 50)},
        {148, 4, QRect(0, -70, 320, 50), QRect(0, 90, 320, 50)},
    };
    // These values fit in the direction bits but name no direction, so the content must start and
    // end at its resting place.
    for (int flags = 5; flags <= 15; ++flags) {
        cases.push_back({flags, 0, QRect(0, 20, 320, 50), QRect(0, 20, 320, 50)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(BannerView::direction(c.flags), c.direction);
        EXPECT_EQ(BannerView::inStartFrame(c.flags, container, 50, 20, 10), c.inStart);
        EXPECT_EQ(BannerView::outEndFrame(c.flags, container, content, 10), c.outEnd);
    }
}

TEST_F(BannerViewTest, TransformsOfTheMovesByFlags) {
    const QMatrix4x4 base = BannerView::baseTransform();
    // This entry adds z / 512 to the divisor, so a layer at depth z is scaled by 512 / (512 + z).
    // At depth 0 nothing changes, which is why the projected base must be the identity.
    EXPECT_FLOAT_EQ(base(3, 2), 1.0f / 512);
    EXPECT_TRUE(BannerView::projected(base, QSizeF(320, 50)).isIdentity());
    // The painted rectangle of a 320 × 50 layer under each flag's start transform.
    const QSizeF layer(320, 50);
    const QRectF whole(QPointF(0, 0), layer);
    struct Case {
        int flags;
        double width;
        double height;
    };
    // A layer pushed back by 100: 320 points shrink to about 267.7 and 50 to about 41.8.
    const double smaller = 512.0 / 612;
    // A layer brought forward by 100: 320 points grow to about 397.7. When both zoom bits are set,
    // as in 0x60, the smaller size is expected.
    const double larger = 512.0 / 412;
    // A turned layer is edge-on: no height (about x) or no width (about y); its edge, nearer at one
    // end, is not measured (-1).
    for (const Case& c :
         {Case{0, 320, 50}, Case{1, 320, 50}, Case{4, 320, 50}, Case{9, 320, 50},
          Case{0x21, 320 * smaller, 50 * smaller}, Case{0x40, 320 * larger, 50 * larger},
          Case{0x60, 320 * smaller, 50 * smaller}, Case{147, -1, 0}, Case{148, -1, 0}, Case{0x100, 0, -1}}) {
        SCOPED_TRACE(c.flags);
        // Projected for the layer's own size, since the effect has to work about its centre and
        // not about its top left corner.
        const QTransform t = BannerView::projected(BannerView::startTransform(c.flags), layer);
        const QRectF painted = t.mapRect(whole);
        if (c.width >= 0) {
            EXPECT_NEAR(painted.width(), c.width, 0.01);
        }
        if (c.height >= 0) {
            EXPECT_NEAR(painted.height(), c.height, 0.01);
        }
        EXPECT_NEAR(painted.center().x(), 160, 0.01);  // about the layer's centre
        EXPECT_NEAR(painted.center().y(), 25, 0.01);
        // Amount 0 is the base transform again.
        EXPECT_TRUE(BannerView::projected(BannerView::effectTransform(c.flags, 0), layer).isIdentity());
    }
    // Halfway through a zoom in: pushed back by 50.
    const QRectF half = BannerView::projected(BannerView::effectTransform(0x20, 0.5), layer).mapRect(whole);
    // A depth of 50 gives 512 / 562, so the width is about 291.5. The depth is what runs evenly
    // with the amount; the width does not.
    EXPECT_NEAR(half.width(), 320 * 512.0 / 562, 0.01);
}

// Steps to 0.29, 0.59 and 0.81 s, which fall in the wait, in the move and after its end. The show
// notification belongs to the call itself and not to the end of the wait, so it is counted before
// any step and again at the end.
TEST_F(BannerViewTest, AnimateInWithoutFlagsWaitsThenAnimatesAndPostsTheShow) {
    std::unique_ptr<BannerView> banner(makeBanner());
    QList<QVariant> shows;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("bannerShow"),
                                                    [&](const QVariant& object) { shows << object; });
    banner->animateIn(0);
    ASSERT_EQ(shows.size(), 1);
    // The notification carries the size of the content, without the shadow band that makes the
    // container 70 high.
    EXPECT_EQ(shows[0].value<QSizeF>(), QSizeF(320, 50));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->isAnimating());
    EXPECT_EQ(banner->geometry(), QRect(0, 410, 320, 70));            // at the bottom of its area
    EXPECT_EQ(banner->content()->geometry(), QRect(0, 20, 320, 50));  // nothing moves
    Clock::step(0.29);
    EXPECT_EQ(banner->transformProgress(), 0);  // still waiting
    Clock::step(0.3);
    EXPECT_GT(banner->transformProgress(), 0);
    EXPECT_LT(banner->transformProgress(), 1);
    EXPECT_TRUE(banner->isAnimating());
    Clock::step(0.22);
    EXPECT_FALSE(banner->isAnimating());
    EXPECT_TRUE(banner->contentView()->isVisible());  // the live content at rest
    EXPECT_EQ(banner->content()->geometry(), QRect(0, 20, 320, 50));
    EXPECT_EQ(shows.size(), 1);
}

// The plain layout keeps the content 20 below the container's top, but a move in under this anchor
// ends with it at 0. The band then lies underneath, and the red fills 380 to 430 in the window.
TEST_F(BannerViewTest, AnimateInAnchoredUpHangsTheContentFromTheTop) {
    UserDefaults::standard().setObject(QStringLiteral("adAnchorUp"), true);
    std::unique_ptr<BannerView> banner(makeBanner());
    banner->animateIn(BannerView::Up);
    EXPECT_EQ(banner->geometry(), QRect(0, 380, 320, 70));
    EXPECT_EQ(banner->content()->geometry(), QRect(0, 90, 320, 50));  // below the container
    Clock::step(0.81);
    EXPECT_EQ(banner->content()->geometry(), QRect(0, 0, 320, 50));  // the shadow band below it
    EXPECT_EQ(testsupport::inkBounds(shot(QStringLiteral("banner-in-anchored-up.png")), isRed),
              QRect(0, 380, 320, 50));
}

TEST_F(BannerViewTest, RenderedInAnimationsAtTheirStartMiddleAndEnd) {
    // Red ink in the window, per flags, at the start (after the delay), the middle and the end.
    struct Case {
        int flags;
        QString name;
        // Expected red ink at the start; empty: none.
        QRect start;
    };
    // About 267 points, so the zoom case expects its left edge near 160 - 133 = 27.
    const int small = int(320 * 512.0 / 612);
    for (const Case& c :
         {Case{0x21, QStringLiteral("left-zoom"), QRect()},
          Case{0x20, QStringLiteral("zoom"), QRect(160 - small / 2, 0, small, 0)},
          Case{0x80, QStringLiteral("turn"), QRect()}, Case{3, QStringLiteral("up"), QRect()}}) {
        SCOPED_TRACE(c.name.toStdString());
        Clock::reset();
        Clock::setStepping(true);
        std::unique_ptr<BannerView> banner(makeBanner());
        banner->animateIn(c.flags);
        // Exactly the length of the wait, so the snapshot shows the first position of the move.
        // The left and up moves then still lie outside the window, the latter at 410 + 90 = 500,
        // and the turned layer is edge-on, so none of them shows red.
        Clock::step(0.3);
        const QRect start =
            testsupport::inkBounds(shot(QStringLiteral("banner-in-%1-start.png").arg(c.name)), isRed);
        // It has to be isNull and not isEmpty: the zoom case carries a width but a height of 0,
        // which isEmpty would take for no expectation at all.
        if (c.start.isNull()) {
            EXPECT_TRUE(start.isEmpty()) << start.x() << "," << start.y() << " " << start.width();
        } else {
            EXPECT_NEAR(start.width(), c.start.width(), 2);
            EXPECT_NEAR(start.left(), c.start.left(), 2);
            EXPECT_LT(start.height(), 50);
            // The content rests at 430 to 480, and a zoom about its centre keeps the middle near
            // 455.
            EXPECT_NEAR(start.center().y(), 455, 2);
        }
        // Now 0.55 s in, halfway through the 0.5 s of movement.
        Clock::step(0.25);
        const QRect middle =
            testsupport::inkBounds(shot(QStringLiteral("banner-in-%1-middle.png").arg(c.name)), isRed);
        EXPECT_FALSE(middle.isEmpty());
        // A picture equal to the resting place would mean that the move had jumped to its end.
        EXPECT_NE(middle, QRect(0, 430, 320, 50));
        Clock::step(0.26);
        EXPECT_FALSE(banner->isAnimating());
        const QRect end =
            testsupport::inkBounds(shot(QStringLiteral("banner-in-%1-end.png").arg(c.name)), isRed);
        EXPECT_EQ(end, QRect(0, 430, 320, 50));
    }
}

TEST_F(BannerViewTest, TheStillsOfTheMoveInFollowContentThatPaintsLate) {
    // Content that has nothing to show yet when the move begins, as a page that paints a while after
    // it is first shown.
    QWidget* late = colouredContent(QSize(320, 50), QColor(0, 0, 0, 0));
    std::unique_ptr<BannerView> banner(makeBanner(10, late));
    banner->animateIn(0x20);
    Clock::step(0.3);
    EXPECT_TRUE(testsupport::inkBounds(shot(QStringLiteral("banner-late-start.png")), isRed).isEmpty());
    // The colour arrives after the move has begun. A picture of the content taken once at the
    // start would stay transparent, so red in the middle shot shows that the stills are renewed on
    // the way.
    View::setBackgroundColor(late, Red);
    Clock::step(0.25);
    EXPECT_FALSE(testsupport::inkBounds(shot(QStringLiteral("banner-late-middle.png")), isRed).isEmpty());
    Clock::step(0.26);
    EXPECT_EQ(testsupport::inkBounds(shot(QStringLiteral("banner-late-end.png")), isRed),
              QRect(0, 430, 320, 50));
}

TEST_F(BannerViewTest, TheOutAnimationTellsTheDelegateItHadAtItsStartAndSelfDestructs) {
    // Hidden beforehand, so that the check at the end can tell that the move out brought the
    // status bar back.
    Application::shared()->setStatusBarHidden(true);
    QPointer<BannerView> banner = makeBanner();
    banner->animateIn(0);
    Clock::step(0.81);
    Delegate first;
    Delegate second;
    banner->setDelegate(&first);
    banner->setSelfDestruct(true);
    int hides = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("bannerHide"),
                                                    [&](const QVariant& object) {
                                                        EXPECT_FALSE(object.isValid());
                                                        ++hides;
                                                    });
    // 0x12 is direction 2 together with the fade bit 0x10. The hide notification is expected from
    // within this call, before any time passes.
    banner->animateOut(0x12);  // right, fading the content
    EXPECT_EQ(hides, 1);
    // Changed while the move runs; the end must still be reported to the first delegate, and not
    // to this one.
    banner->setDelegate(&second);
    Clock::step(0.25);
    const QRect middle =
        testsupport::inkBounds(shot(QStringLiteral("banner-out-middle.png")),
                               [](const QColor& c) { return c.red() > 40 && c.green() < 30; });
    EXPECT_GT(middle.left(), 0);  // on its way to the right
    EXPECT_TRUE(first.animatedOut.isEmpty());
    Clock::step(0.26);
    ASSERT_EQ(first.animatedOut.size(), 1);
    EXPECT_EQ(first.animatedOut[0], banner.data());
    EXPECT_TRUE(second.animatedOut.isEmpty());
    EXPECT_FALSE(Application::shared()->isStatusBarHidden());
    // No event loop runs in the test, so a deletion put off with deleteLater happens only when
    // these events are sent. The delegate was told before that, while its banner pointer was still
    // valid.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(banner.isNull());
}

// The banner must not keep a dangling pointer: destroying the delegate clears it, and the move
// still runs to its end at 0.51 s and deletes the banner.
TEST_F(BannerViewTest, ADelegateGoneDuringTheOutAnimationIsNotTold) {
    QPointer<BannerView> banner = makeBanner();
    auto delegate = std::make_unique<Delegate>();
    banner->setDelegate(delegate.get());
    banner->setSelfDestruct(true);
    banner->animateOut(BannerView::Down);
    Clock::step(0.2);
    delegate.reset();
    EXPECT_EQ(banner->delegate(), nullptr);
    Clock::step(0.31);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(banner.isNull());
}

// A new call replaces the one still waiting. At 2 s the first, due at 1 s, has not fired; at 3 s
// the second has, and the 5 s after that add nothing.
TEST_F(BannerViewTest, OnlyTheLastScheduledOutAnimationRuns) {
    std::unique_ptr<BannerView> banner(makeBanner());
    Delegate delegate;
    banner->setDelegate(&delegate);
    int hides = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("bannerHide"),
                                                    [&](const QVariant&) { ++hides; });
    banner->animateOut(0, 1.0);
    banner->animateOut(0, 3.0);
    Clock::step(2.0);
    EXPECT_EQ(hides, 0);
    Clock::step(1.0);
    EXPECT_EQ(hides, 1);
    Clock::step(5.0);
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(delegate.animatedOut.size(), 1);
    EXPECT_FALSE(banner->selfDestruct());
    EXPECT_EQ(banner->parentWidget(), root->view());  // stays without self-destruction

    // A direct out-animation cancels a scheduled one.
    banner->animateOut(0, 1.0);
    banner->animateOut(0);
    Clock::step(3.0);
    // One more than before. A count of 3 would mean that the call scheduled for 1 s later had
    // survived the direct one.
    EXPECT_EQ(hides, 2);
}

TEST_F(BannerViewTest, TheCloseButtonTellsWhatTheDelegateAnswersThenGoes) {
    Delegate full;
    BareCloseDelegate bare;
    Deaf deaf;
    // Runs from a delegate with the full message to none at all; the button has to disappear in
    // each case.
    for (QObject* delegate : std::initializer_list<QObject*>{&full, &bare, &deaf, nullptr}) {
        std::unique_ptr<BannerView> banner(makeBanner());
        banner->setDelegate(delegate);
        banner->addCloseButton();
        Button* button = banner->closeButton();
        ASSERT_NE(button, nullptr);
        // Flush with the right edge, 320 - 40 = 280; the flexible left margin keeps it there when
        // the container changes width.
        EXPECT_EQ(button->geometry(), QRect(280, 0, 40, 40));
        EXPECT_EQ(View::autoresizingMask(button), View::FlexibleLeftMargin);
        EXPECT_EQ(button->image().size(), QSize(40, 40));  // the 20-point icon at scale 2
        // Needed for the tap, as a banner starts hidden.
        banner->show();
        // The container starts at 410, so this point is 20 below its top, inside both the button
        // and the content.
        EXPECT_EQ(window->hitTest(QPointF(300, 430)), button);  // above the content
        ASSERT_TRUE(window->tap(QPointF(300, 430)));
        EXPECT_EQ(banner->closeButton(), nullptr);
        // The banner forgets its button at once, but the widget itself goes with the deferred
        // deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(banner->findChildren<Button*>().isEmpty());
    }
    // The banners are destroyed by now, so only the number of entries is checked; the stored
    // pointer must not be followed.
    ASSERT_EQ(full.closed.size(), 1);
    EXPECT_EQ(bare.closed, 1);
}

// The counterpart of the next test: with ordinary content the same change of orientation must
// leave frame, transform and live content as they were.
TEST_F(BannerViewTest, WithoutAPlayerLayerTurnsAreIgnored) {
    std::unique_ptr<BannerView> banner(makeBanner());
    banner->animateIn(0);
    Clock::step(0.81);
    DeviceOrientation::set(DeviceOrientation::LandscapeLeft);
    Clock::step(0.31);
    EXPECT_EQ(banner->geometry(), QRect(0, 410, 320, 70));
    EXPECT_TRUE(Animator::transform(banner.get()).isIdentity());
    EXPECT_TRUE(banner->contentView()->isVisible());
}

TEST_F(BannerViewTest, AVideoTurnsWithTheDeviceAndBack) {
    std::unique_ptr<BannerView> banner(makeBanner());
    auto* player = new QWidget(banner->content());
    banner->setPlayerLayer(player);
    // Laid out again because the player was set after makeBanner had done its layout; this gives
    // it the content's 320 × 50.
    banner->setBannerFrame(QRect(0, 380, 320, 100));
    EXPECT_EQ(player->geometry(), QRect(0, 0, 320, 50));
    banner->animateIn(0);
    Clock::step(0.81);

    struct Case {
        int orientation;
        double degrees;
    };
    for (const Case& c :
         {Case{DeviceOrientation::LandscapeLeft, 90}, Case{DeviceOrientation::LandscapeRight, -90}}) {
        SCOPED_TRACE(c.orientation);
        DeviceOrientation::set(c.orientation);
        EXPECT_TRUE(Application::shared()->isStatusBarHidden());
        // The bounds are the window's size with its sides swapped, around the window's centre.
        // Turned by 90 degrees, 480 × 320 covers the 320 × 480 screen exactly. These values hold
        // as soon as the orientation is set; only the picture needs the 0.31 s below.
        EXPECT_EQ(Animator::bounds(banner.get()), QRectF(0, 0, 480, 320));
        EXPECT_EQ(Animator::center(banner.get()), QPointF(160, 240));
        const QTransform turn = Animator::transform(banner.get());
        // At 90 degrees m11 is 0 and m12 is 1; at -90 m12 is -1, so the sign tells the two
        // landscape sides apart.
        EXPECT_NEAR(turn.m11(), std::cos(c.degrees * M_PI / 180), 1e-9);
        EXPECT_NEAR(turn.m12(), std::sin(c.degrees * M_PI / 180), 1e-9);
        EXPECT_EQ(player->geometry(), QRect(0, 0, 480, 320));
        EXPECT_EQ(Animator::frame(banner->content()), QRectF(0, 0, 480, 320));
        Clock::step(0.31);
        const QImage image = shot(QStringLiteral("banner-turned-%1.png").arg(c.orientation));
        // The content turned about the window's centre: red down the middle of the screen.
        EXPECT_TRUE(isRed(image.pixelColor(160, 240)));
    }

    // A device lying flat has no side to turn to, so the landscape layout must stay.
    DeviceOrientation::set(DeviceOrientation::FaceUp);  // no change
    EXPECT_EQ(Animator::bounds(banner.get()), QRectF(0, 0, 480, 320));

    DeviceOrientation::set(DeviceOrientation::Portrait);
    EXPECT_FALSE(Application::shared()->isStatusBarHidden());
    Clock::step(0.31);
    EXPECT_EQ(banner->geometry(), QRect(0, 410, 320, 70));
    EXPECT_TRUE(Animator::transform(banner.get()).isIdentity());
    EXPECT_EQ(banner->content()->geometry(), QRect(0, 20, 320, 50));
    // The turn back gives the player the container's 320 × 70, unlike the 320 × 50 it got from the
    // first layout.
    EXPECT_EQ(player->geometry(), QRect(0, 0, 320, 70));
    EXPECT_TRUE(banner->contentView()->isVisible());
    EXPECT_EQ(testsupport::inkBounds(shot(QStringLiteral("banner-turned-back.png")), isRed),
              QRect(0, 430, 320, 50));
}

TEST_F(BannerViewTest, AWebAdIsPaintedFromItsGrabAndResetAfterTheMoveIn) {
    Clock::setStepping(false);  // the page loads in real time
    auto* web = new WebView;
    web->resize(320, 50);
    bool loaded = false;
    web->onDidFinishLoad([&](WebView&) { loaded = true; });
    // The red body makes the page findable in snapshots, and resetAd changes the title so that the
    // call can be seen from outside the page.
    web->loadHTMLString(
        QStringLiteral("<html><body style='margin:0;background:#ff0000'><script>"
                       "function resetAd() { document.title = 'reset'; }</script></body></html>"));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return loaded; }, 20000));
    std::unique_ptr<BannerView> banner(makeBanner(10, web));

    // Whether this machine's web engine paints at all: a shown view's grab holding its page.
    banner->show();
    // Tries for up to 3 s to find red in the middle of the page. The result only decides whether
    // pixels are compared below; visibility, mask and reset are checked in either case.
    const bool grabsPage =
        testsupport::waitUntil([&]() { return isRed(web->grab().toImage().pixelColor(160, 25)); }, 3000);
    // Hidden again, so that the move in starts from the state a new banner has.
    banner->hide();

    Clock::setStepping(true);
    banner->animateIn(0x20);
    // The view stays shown, so that its page goes on painting, but masked out of sight: the grab
    // stands in for it.
    EXPECT_TRUE(web->isVisible());
    // A mask that does not meet the view's own rectangle lets nothing through, although the widget
    // still counts as visible.
    EXPECT_FALSE(banner->contentView()->mask().intersects(banner->contentView()->rect()));
    Clock::step(0.3);
    const QRect start = testsupport::inkBounds(shot(QStringLiteral("banner-web-start.png")), isRed);
    if (grabsPage) {
        EXPECT_NEAR(start.width(), 320 * 512.0 / 612, 3);
    }
    Clock::step(0.51);
    EXPECT_FALSE(banner->isAnimating());
    EXPECT_TRUE(web->isVisible());
    // An empty region means that no mask is set, so the live page shows again.
    EXPECT_TRUE(banner->contentView()->mask().isEmpty());
    // Back to real time, because the script runs in the web engine and its new title arrives only
    // as events are processed.
    Clock::setStepping(false);
    EXPECT_TRUE(testsupport::waitUntil([&]() { return web->title() == QLatin1String("reset"); }, 20000));
    // Where the engine paints nothing (no graphics backend) the grab's pixels cannot be checked.
    RecordProperty("webGrabHoldsPage", grabsPage ? "yes" : "no");
    if (!grabsPage) {
        std::cout << "note: the web engine paints nothing here; the grab's pixels were not checked\n";
    }
}

#include "BannerViewTest.moc"

// The animator on the stepping clock: model values at once, painted values on the exact curves, delays,
// completions, and the two Animation calls made over it. Painted frames are checked on rendered pixels.
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/Animation.h"
#include "platform/views/Animator.h"
#include "platform/views/View.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

// y of the cubic Bézier from (0, 0) over (x1, y1) and (x2, y2) to (1, 1) where its x is `x`, found by
// bisection on the curve parameter.
double bezierAt(double x1, double y1, double x2, double y2, double x) {
    // One coordinate of the curve at parameter s. The ends are 0 and 1, so the term of the first
    // end falls away and that of the last is just s * s * s.
    auto coordinate = [](double a, double b, double s) {
        const double r = 1 - s;
        return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
    };
    // Halving works only if x grows with the parameter, which holds while x1 and x2 lie between 0
    // and 1. A hundred halvings go well past the precision of a double.
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (coordinate(x1, x2, mid) < x ? lo : hi) = mid;
    }
    // The parameter found from x is used again for y, as the curve gives both only through it.
    return coordinate(y1, y2, (lo + hi) / 2);
}

QColor pixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(int(x * image.devicePixelRatio()), int(y * image.devicePixelRatio()));
}

class AnimatorTest : public ::testing::Test {
protected:
    // With the clock stepping, time moves only by Clock::step(), so painted values can be checked
    // at exact moments. The reset first drops what an earlier test left.
    void SetUp() override {
        Clock::reset();
        Clock::setStepping(true);
    }
    // The clock runs again before pending deletions are carried out, so the next test starts with
    // neither.
    void TearDown() override {
        Clock::reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Linear unless a test asks for another curve, so that the expected values are plain
    // proportions: half of the duration is half of the way.
    static Animator::Options options(double duration, double delay = 0,
                                     Animator::Curve curve = Animator::Curve::Linear) {
        Animator::Options o;
        o.duration = duration;
        o.delay = delay;
        o.curve = Animator::curve(curve);
        return o;
    }
};

TEST_F(AnimatorTest, TheModelValueIsSetAtOnceAndOnlyThePaintedValueMoves) {
    QWidget view;
    view.setGeometry(0, 0, 40, 20);
    View::setAlpha(&view, 1);
    View::setBackgroundColor(&view, QColor(0, 0, 0));
    const QTransform turned = QTransform().rotate(90);

    struct Case {
        const char* value;
        std::function<void()> change;
        std::function<bool()> modelIsTarget;
        std::function<bool()> paintedIsStart;
    };
    // The expected frames follow from the start (0, 0, 40, 20). Centring it on (120, 60) puts its
    // corner at (120 - 20, 60 - 10) = (100, 50). Bounds of 20 by 10 keep the centre (20, 10), so
    // the corner goes to (10, 5). The painted frame is the widget's own geometry().
    const std::vector<Case> cases = {
        {"frame", [&]() { Animator::setFrame(&view, QRectF(100, 50, 40, 20)); },
         [&]() { return Animator::frame(&view) == QRectF(100, 50, 40, 20); },
         [&]() { return view.geometry() == QRect(0, 0, 40, 20); }},
        {"center", [&]() { Animator::setCenter(&view, QPointF(120, 60)); },
         [&]() { return Animator::frame(&view) == QRectF(100, 50, 40, 20); },
         [&]() { return view.geometry() == QRect(0, 0, 40, 20); }},
        {"bounds", [&]() { Animator::setBounds(&view, QRectF(0, 0, 20, 10)); },
         [&]() {
             return Animator::frame(&view) == QRectF(10, 5, 20, 10) &&
                    Animator::bounds(&view) == QRectF(0, 0, 20, 10);
         },
         [&]() { return view.geometry() == QRect(0, 0, 40, 20); }},
        {"alpha", [&]() { Animator::setAlpha(&view, 0.25); }, [&]() { return View::alpha(&view) == 0.25; },
         [&]() { return Animator::paintedAlpha(&view) == 1.0; }},
        {"backgroundColor", [&]() { Animator::setBackgroundColor(&view, QColor(255, 0, 0)); },
         [&]() { return View::backgroundColor(&view) == QColor(255, 0, 0); },
         [&]() { return Animator::paintedBackgroundColor(&view) == QColor(0, 0, 0); }},
        {"transform", [&]() { Animator::setTransform(&view, turned); },
         [&]() { return Animator::transform(&view) == turned; },
         [&]() { return Animator::paintedTransform(&view).isIdentity(); }},
    };
    for (const Case& c : cases) {
        bool finished = false;
        // With a delay of 1.0 and a duration of 0.5, the step to 0.9 is still inside the delay and
        // the step to 1.5 lands exactly on the end.
        Animator::animate(options(0.5, 1.0), c.change, [&](bool f) { finished = f; });
        EXPECT_TRUE(c.modelIsTarget()) << c.value;
        EXPECT_TRUE(c.paintedIsStart()) << c.value;
        Clock::step(0.9);
        EXPECT_TRUE(c.paintedIsStart()) << c.value << ": moved during the delay";
        Clock::step(0.6);
        EXPECT_TRUE(finished) << c.value;
        // A finished animation is taken off the view, so the next case does not replace one that
        // is still there.
        EXPECT_EQ(Animator::animationCount(&view), 0) << c.value;
        EXPECT_TRUE(c.modelIsTarget()) << c.value;
        // Back to the start for the next case, at once.
        Animator::setFrame(&view, QRectF(0, 0, 40, 20));
        View::setAlpha(&view, 1);
        View::setBackgroundColor(&view, QColor(0, 0, 0));
        Animator::setTransform(&view, QTransform());
    }
    // Painted values reached the targets.
    Animator::animate(options(0.5), [&]() { Animator::setFrame(&view, QRectF(3, 4, 5, 6)); });
    Clock::step(0.5);
    EXPECT_EQ(view.geometry(), QRect(3, 4, 5, 6));
}

TEST_F(AnimatorTest, EachCurveAtAQuarterSecondOfHalfASecondFollowsItsBezier) {
    struct Case {
        const char* name;
        std::optional<Animator::Curve> curve;  // none: the default
        double expected;
    };
    const std::vector<Case> cases = {
        {"ease-in", Animator::Curve::EaseIn, bezierAt(0.42, 0, 1, 1, 0.5)},
        {"ease-out", Animator::Curve::EaseOut, bezierAt(0, 0, 0.58, 1, 0.5)},
        {"ease-in-out", Animator::Curve::EaseInOut, bezierAt(0.42, 0, 0.58, 1, 0.5)},
        {"default", std::nullopt, bezierAt(0.42, 0, 0.58, 1, 0.5)},
        {"linear", Animator::Curve::Linear, 0.5},
    };
    // Not the polynomial curves: ease-in at half time is about 0.315, a quadratic one 0.25.
    EXPECT_NEAR(bezierAt(0.42, 0, 1, 1, 0.5), 0.3153, 1e-3);
    for (const Case& c : cases) {
        QWidget view;
        View::setAlpha(&view, 0);
        Animator::Options o;
        o.duration = 0.5;
        // Without a curve the options keep their default, which has to match ease-in-out.
        if (c.curve) {
            o.curve = Animator::curve(*c.curve);
        }
        Animator::animate(o, [&]() { Animator::setAlpha(&view, 1); });
        // Half of the duration, which is the x of 0.5 the expected values were worked out for.
        Clock::step(0.25);
        // QEasingCurve's spline solver keeps within a few 1e-4 of the exact curve.
        EXPECT_NEAR(Animator::paintedAlpha(&view), c.expected, 1e-3) << c.name;
        EXPECT_EQ(View::alpha(&view), 1.0) << c.name;
    }
    // The whole curve, not just its middle.
    for (double x = 0.05; x < 1; x += 0.05) {
        EXPECT_NEAR(Animator::curve(Animator::Curve::EaseIn).valueForProgress(x), bezierAt(0.42, 0, 1, 1, x),
                    1e-3);
        EXPECT_NEAR(Animator::curve(Animator::Curve::EaseOut).valueForProgress(x), bezierAt(0, 0, 0.58, 1, x),
                    1e-3);
        EXPECT_NEAR(Animator::curve(Animator::Curve::EaseInOut).valueForProgress(x),
                    bezierAt(0.42, 0, 0.58, 1, x), 1e-3);
    }
}

TEST_F(AnimatorTest, RendersTheFrameAtAQuarterSecond) {
    // The moving box keeps to the upper 20 rows and the fading view to the lower 20, so neither
    // colours the other's samples.
    QWidget root;
    root.setGeometry(0, 0, 200, 40);
    View::setBackgroundColor(&root, Qt::white);
    auto* box = new QWidget(&root);
    box->setGeometry(0, 0, 20, 20);
    View::setBackgroundColor(box, Qt::red);
    auto* fading = new QWidget(&root);
    fading->setGeometry(0, 20, 200, 20);
    View::setBackgroundColor(fading, Qt::blue);

    // Both changes are made in one call and so share its start, duration and curve.
    Animator::animate(options(0.5), [&]() {
        Animator::setFrame(box, QRectF(100, 0, 20, 20));
        Animator::setAlpha(fading, 0);
    });
    Clock::step(0.25);
    const QImage image = View::snapshot(&root, 2);
    image.save(testsupport::outputPath(QStringLiteral("animator-quarter.png")), "PNG");
    // Halfway from 0 to 100 the box begins at 50 and, being 20 wide, covers 50 to 69. The four
    // samples lie just outside and just inside its two edges.
    EXPECT_EQ(pixelAt(image, 49, 10), QColor(Qt::white));
    EXPECT_EQ(pixelAt(image, 50, 10), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 69, 10), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 70, 10), QColor(Qt::white));
    const QColor half = pixelAt(image, 150, 30);  // blue at half over white
    // Half blue and half white gives red (0 + 255) / 2, about 128, while blue is 255 in both.
    EXPECT_NEAR(half.red(), 128, 2);
    EXPECT_NEAR(half.blue(), 255, 1);
    EXPECT_EQ(Animator::frame(box), QRectF(100, 0, 20, 20));
}

TEST_F(AnimatorTest, ADelayHoldsTheStartAndTheCompletionComesInTimeOrder) {
    QWidget view;
    view.setGeometry(0, 0, 10, 10);
    // Event times are taken relative to this, as the clock need not start at zero.
    const double start = Clock::seconds();
    std::vector<std::pair<std::string, double>> events;
    Timer timer;
    // Due at 0.6, ahead of the animation's end at 0.5 + 0.5 = 1.0 and the delayed call at 1.1.
    timer.start(0.6, false, [&]() { events.emplace_back("timer", Clock::seconds() - start); });
    Animator::animate(
        options(0.5, 0.5), [&]() { Animator::setFrame(&view, QRectF(100, 0, 10, 10)); },
        [&](bool finished) { events.emplace_back(finished ? "done" : "cut", Clock::seconds() - start); });
    DelayedCall::after(&view, 1.1, [&]() { events.emplace_back("call", Clock::seconds() - start); });

    Clock::step(0.5);
    // The delay is just over and no time of the animation has passed.
    EXPECT_EQ(view.x(), 0);
    Clock::step(0.25);
    // 0.25 of 0.5 seconds is half of the way to 100.
    EXPECT_EQ(view.x(), 50);
    // One step from 0.75 to 1.75 passes both the animation's end and the delayed call. They still
    // run in order of their due times.
    Clock::step(1);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "timer");
    EXPECT_EQ(events[1].first, "done");
    // The completion sees the clock at its own due time, 1.0, and not at the 1.75 the step ends
    // on.
    EXPECT_NEAR(events[1].second, 1.0, 1e-9);
    EXPECT_EQ(events[2].first, "call");
    EXPECT_EQ(view.x(), 100);
}

TEST_F(AnimatorTest, ReplacedOrRemovedAnimationsCompleteUnfinished) {
    QWidget a;
    QWidget b;
    // Lists instead of flags, so that a completion called twice would show.
    std::vector<bool> first;
    std::vector<bool> second;
    Animator::animate(
        options(1),
        [&]() {
            Animator::setAlpha(&a, 0);
            Animator::setAlpha(&b, 0);
        },
        [&](bool finished) { first.push_back(finished); });
    Clock::step(0.5);
    // Replacing a's alpha cuts the first group short; b's animation runs on.
    Animator::animate(
        options(1), [&]() { Animator::setAlpha(&a, 1); }, [&](bool f) { second.push_back(f); });
    // a was painted at 0.5 when it was replaced, but its model value was already 0. Without
    // beginFromCurrentState the new animation starts from the model, so the painted value jumps.
    EXPECT_NEAR(Animator::paintedAlpha(&a), 0, 1e-9) << "starts from the model value";
    Clock::step(0.5);
    // The completion belongs to the whole group: it waits for b's animation to end and then
    // reports false once, because a's was cut short.
    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_NEAR(Animator::paintedAlpha(&a), 0.5, 1e-6);
    Clock::step(0.5);
    EXPECT_EQ(second, std::vector<bool>{true});

    // Removing: painted jumps to the model, the completion hears false at the next step.
    bool removed = true;
    Animator::animate(
        options(1), [&]() { Animator::setFrame(&a, QRectF(50, 0, 10, 10)); }, [&](bool f) { removed = f; });
    Clock::step(0.5);
    Animator::removeAllAnimations(&a);
    EXPECT_EQ(a.geometry(), QRect(50, 0, 10, 10));
    EXPECT_EQ(Animator::animationCount(&a), 0);
    // Still the initial true: removeAllAnimations() does not call the completion itself, so the
    // caller is not re-entered.
    EXPECT_TRUE(removed);
    // Moves no time but hands out completions that are waiting.
    Clock::step(0);
    EXPECT_FALSE(removed);

    // A change at once removes the running animation too.
    bool cut = true;
    Animator::animate(
        options(1), [&]() { Animator::setAlpha(&b, 1); }, [&](bool f) { cut = f; });
    // Made outside animate(), so it ends b's running animation and takes effect straight away.
    Animator::setAlpha(&b, 0.5);
    Clock::step(0);
    EXPECT_FALSE(cut);
    EXPECT_EQ(Animator::paintedAlpha(&b), 0.5);
}

TEST_F(AnimatorTest, BeginningFromTheCurrentStateStartsAtThePaintedValue) {
    QWidget view;
    Animator::animate(options(1), [&]() { Animator::setAlpha(&view, 0); });
    Clock::step(0.5);
    Animator::Options o = options(1);
    // Starts from the painted 0.5 where the default would start from the model value 0.
    o.beginFromCurrentState = true;
    Animator::animate(o, [&]() { Animator::setAlpha(&view, 1); });
    EXPECT_NEAR(Animator::paintedAlpha(&view), 0.5, 1e-6);
    Clock::step(0.5);
    // Half of the remaining way: 0.5 + (1 - 0.5) * 0.5 = 0.75.
    EXPECT_NEAR(Animator::paintedAlpha(&view), 0.75, 1e-6);
}

TEST_F(AnimatorTest, TransformsTurnThroughTheirAnglesAndPassesRepeatBackAndForth) {
    QWidget view;
    Animator::animate(options(1), [&]() { Animator::setTransform(&view, QTransform().rotate(90)); });
    Clock::step(0.5);
    const QTransform half = Animator::paintedTransform(&view);
    // Halfway to 90 degrees is a true turn by 45, with cos 45 about 0.707. Blending the matrix
    // entries one by one would give 0.5 and shrink the view on the way.
    EXPECT_NEAR(half.m11(), std::cos(std::numbers::pi / 4), 1e-4);
    EXPECT_NEAR(half.m12(), std::sin(std::numbers::pi / 4), 1e-4);
    Clock::step(0.5);
    EXPECT_TRUE(qFuzzyCompare(Animator::paintedTransform(&view), QTransform().rotate(90)));

    Animator::Options o = options(0.5);
    o.autoreverses = true;
    // Each pass goes there and back in 0.5 + 0.5 seconds, so two passes take 2 seconds.
    o.repeatCount = 2;
    bool done = false;
    Animator::animate(
        o, [&]() { Animator::setAlpha(&view, 0); }, [&](bool) { done = true; });
    // The way there ends at 0.5 with alpha 0. Another 0.25 is half of the way back to 1.
    Clock::step(0.75);  // on the way back of the first pass
    EXPECT_NEAR(Animator::paintedAlpha(&view), 0.5, 1e-6);
    // Brings the time to 1.75, the same place in the second pass, with 0.25 still to go.
    Clock::step(1.0);
    EXPECT_FALSE(done);
    Clock::step(0.25);
    EXPECT_TRUE(done);
    EXPECT_EQ(Animator::paintedAlpha(&view), 0.0);  // the model value once it is over
}

TEST_F(AnimatorTest, CompletionsAreDroppedWithTheirViewsOrContext) {
    // Held by pointer so that it can be destroyed while its animations run.
    auto view = std::make_unique<QWidget>();
    QWidget survivor;
    int calls = 0;
    Animator::animate(
        options(0.5), [&]() { Animator::setAlpha(view.get(), 0); }, [&](bool) { ++calls; });
    Animator::animate(
        options(0.5),
        [&]() {
            Animator::setAlpha(view.get(), 1);
            Animator::setAlpha(&survivor, 0);
        },
        [&](bool finished) { calls += finished ? 100 : 10; });
    view.reset();
    Clock::step(1);
    // The first group had no other view than the destroyed one and is dropped with it. The second
    // still has the survivor, so its completion comes, but with false.
    EXPECT_EQ(calls, 10) << "the first completion dropped, the second cut short";

    auto context = std::make_unique<QObject>();
    Animator::Options o = options(0.5);
    o.context = context.get();
    Animator::animate(
        o, [&]() { Animator::setAlpha(&survivor, 1); }, [&](bool) { ++calls; });
    // Losing the context drops the completion only. The animation goes on and brings the survivor
    // to 1, as checked below.
    context.reset();
    Clock::step(1);
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(Animator::paintedAlpha(&survivor), 1.0);
}

TEST_F(AnimatorTest, WithoutADurationChangesAreMadeAtOnceAndCompleteAfterTheDelay) {
    QWidget view;
    bool done = false;
    Animator::animate(
        options(0, 0.5), [&]() { Animator::setFrame(&view, QRectF(1, 2, 3, 4)); }, [&](bool f) { done = f; });
    // The delay holds back the completion alone; the change itself does not wait for it.
    EXPECT_EQ(view.geometry(), QRect(1, 2, 3, 4));
    Clock::step(0.4);
    EXPECT_FALSE(done);
    Clock::step(0.1);
    EXPECT_TRUE(done);
}

TEST_F(AnimatorTest, AnimationCallsKeepTheirSignaturesOverTheAnimator) {
    QWidget view;
    view.setGeometry(0, 0, 10, 10);
    bool done = false;
    // Held weakly because the animation is deleted when it ends, which the null check further down
    // relies on.
    QPointer<QVariantAnimation> animation =
        Animation::animateAlpha(&view, 0.25, 0.5, 0.5, QEasingCurve::Linear, [&done]() { done = true; });
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->parent(), &view);
    EXPECT_EQ(View::alpha(&view), 0.25);
    // The model value is set at once, but during the delay the view is still painted at its old
    // alpha.
    EXPECT_EQ(Animator::paintedAlpha(&view), 1.0);
    Clock::step(0.75);
    // 0.75 is half a duration past the delay: 1 + (0.25 - 1) * 0.5 = 0.625.
    EXPECT_NEAR(Animator::paintedAlpha(&view), 0.625, 1e-6);
    Clock::step(0.25);
    EXPECT_TRUE(done);
    EXPECT_TRUE(animation.isNull());

    QVariantAnimation* moving = Animation::animateProperty(&view, "pos", QPoint(40, 20), 0.4);
    ASSERT_NE(moving, nullptr);
    // A move by "pos" is run as a frame animation of the animator, with the size kept. It
    // therefore replaces, and is replaced by, other changes of the frame.
    EXPECT_EQ(moving, Animator::animation(&view, "frame"));
    EXPECT_EQ(Animator::frame(&view), QRectF(40, 20, 10, 10));
    Clock::step(0.2);
    EXPECT_EQ(view.pos(), QPoint(20, 10));
    Clock::step(0.2);
    EXPECT_EQ(view.pos(), QPoint(40, 20));

    // Without duration and delay: at once, the callback included.
    int instant = 0;
    // There is no animation to hand back, so a null result here does not mean failure: the change
    // is made and the callback has already run.
    EXPECT_EQ(Animation::animateAlpha(&view, 0.5, 0, 0, QEasingCurve::Linear, [&]() { ++instant; }), nullptr);
    EXPECT_EQ(instant, 1);
    EXPECT_EQ(Animator::paintedAlpha(&view), 0.5);
    // An unknown property and a null view both give null without an animation, so callers must
    // check before using the result.
    EXPECT_EQ(Animation::animateProperty(&view, "noSuchProperty", 1, 0.4), nullptr);
    EXPECT_EQ(Animation::animateProperty(nullptr, "pos", QPoint(), 0.4), nullptr);
    // Other properties move themselves.
    ASSERT_NE(Animation::animateProperty(&view, "windowOpacity", 0.0, 1.0), nullptr);
    Clock::step(0.5);
    EXPECT_NEAR(view.windowOpacity(), 0.5, 0.01);
    Clock::step(0.5);
    EXPECT_EQ(view.windowOpacity(), 0.0);
}

TEST(AnimatorRunningClock, AnimationsEndOnTheRunningClock) {
    // This test does not use the fixture, so it resets the clock itself before and after.
    Clock::reset();
    // At twenty times the normal rate, the delay of 0.2 and duration of 0.4 are over in about 0.03
    // real seconds.
    Clock::setRate(20);
    QWidget view;
    bool done = false;
    Animation::animateProperty(&view, "geometry", QRect(10, 20, 30, 40), 0.4, 0.2, QEasingCurve::OutCubic,
                               [&]() { done = true; });
    EXPECT_EQ(Animator::frame(&view), QRectF(10, 20, 30, 40));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return done; }));
    EXPECT_EQ(view.geometry(), QRect(10, 20, 30, 40));
    Clock::reset();
}

}  // namespace

TEST_F(AnimatorTest, AnOpaqueViewCarriesNoEffectSoAFadingSubviewPaints) {
    // Qt cannot paint an opacity effect inside another one; a view that stays or ends opaque must not
    // keep one while its subviews fade.
    QWidget parent;
    parent.resize(100, 100);
    auto* child = new QWidget(&parent);
    child->setGeometry(0, 0, 100, 100);
    View::setBackgroundColor(child, Qt::red);
    // The child starts fully clear, so red in the middle of the snapshot can only come from its
    // fade.
    View::setAlpha(child, 0);
    Animator::animate(options(0.3), [&]() {
        Animator::setAlpha(&parent, 1);  // already opaque
        Animator::setAlpha(child, 1);
    });
    Clock::step(0.15);
    // The parent's alpha goes from 1 to 1, so it must get no effect even while it is part of the
    // running group.
    EXPECT_EQ(parent.graphicsEffect(), nullptr);
    EXPECT_NE(child->graphicsEffect(), nullptr);
    EXPECT_NEAR(Animator::paintedAlpha(child), 0.5, 0.01);
    const QColor mid = pixelAt(View::snapshot(&parent, 1), 50, 50);
    EXPECT_GT(mid.red(), 0);  // painted, half faded in
    // Brings the time to 0.35, past the end at 0.3. Now that the child is opaque its effect has to
    // be gone, or its own subviews could not fade later.
    Clock::step(0.2);
    EXPECT_EQ(child->graphicsEffect(), nullptr);
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(child), 1);
}

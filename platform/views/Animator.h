// Animated changes of view values, on the application clock (see Clock).
//
// Model and painted values. A change takes effect in the view's model value at once, even when it is
// animated and even after a delay: frame(), alpha(), backgroundColor() and transform() answer the
// target right after the call. Only the painted value moves towards it:
// - frame, centre and bounds: the widget's geometry is the painted frame (the widget moves, rounded
//   to whole points); while an animation runs, the model frame is kept beside it and frame() answers
//   it. Bounds have no origin of their own here: setBounds changes the size around the centre.
// - alpha: View::alpha is the model; the view's opacity effect carries the painted alpha.
// - background colour: View::backgroundColor is the model; the palette's background is painted.
// - transform: kept here; the widget itself is not transformed. Views that paint themselves read
//   paintedTransform() and apply it to their painter (a perspective QTransform paints a 3-D turn);
//   each painted change asks the view to repaint.
// - any other property of a QObject (setProperty): the property itself moves; it has no model value.
// Calling widget->setGeometry or View::setAlpha directly while an animation of that value runs
// leaves the animation running; use the setters here to change it at once.
//
// Timing. Every animation is a QVariantAnimation that is never started: its start and end values
// and easing curve make the values, and its current time is set from Clock::seconds() on every
// frame, so animations follow the clock's rate, jumps and steps. While the clock runs, frames come
// from a 60-per-second real-time timer; while it steps, each animation's start and end are
// wake-ups in stepped time (so completions run in time order with timers) and the end of every step
// paints all animations at the time the step reached. During the delay the painted value is the
// start value.
//
// An animation of a value that a view is already animating replaces the running one. Completions are
// called on a later turn of the event loop (while the clock steps: at a step), never from inside
// the call that ended the animation.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class Animator {
public:
    enum class Curve { EaseInOut, EaseIn, EaseOut, Linear };
    // Ease-in, ease-out and ease-in-out are the cubic Béziers (0.42, 0, 1, 1), (0, 0, 0.58, 1) and
    // (0.42, 0, 0.58, 1) from (0, 0) to (1, 1).
    static QEasingCurve curve(Curve curve);

    // Called once every animation made by one animate() call has ended: finished is false when any of
    // them was replaced or removed (or its view destroyed) before its end.
    using Completion = std::function<void(bool finished)>;

    struct Options {
        double duration = 0.2;  // seconds of one pass
        double delay = 0;       // seconds before the start
        QEasingCurve curve = Animator::curve(Curve::EaseInOut);
        // Start from the painted value instead of the model value (they differ while the value is
        // being animated).
        bool beginFromCurrentState = false;
        // Passes to play (fractions allowed); values below 1 play one pass.
        double repeatCount = 1;
        // Each pass runs forwards and then backwards.
        bool autoreverses = false;
        // When given, the completion is dropped if this object is destroyed first; without one it is
        // dropped when every view the animation changed is gone.
        QPointer<QObject> context;
    };

    // Runs `changes`; the changes it makes through the setters below are animated with the options.
    // With a duration <= 0 they are made at once and the completion follows after the delay.
    // Nested calls animate with their own options.
    static void animate(const Options& options, const std::function<void()>& changes,
                        Completion completion = {});
    static void animate(double duration, const std::function<void()>& changes, Completion completion = {});
    static void animate(double duration, double delay, QEasingCurve curve,
                        const std::function<void()>& changes, Completion completion = {});

    // Setters: animated inside animate(), else at once (removing a running animation of the value).
    static void setFrame(QWidget* view, const QRectF& frame);
    static void setCenter(QWidget* view, const QPointF& center);
    static void setBounds(QWidget* view, const QRectF& bounds);
    static void setAlpha(QWidget* view, double alpha);
    static void setBackgroundColor(QWidget* view, const QColor& color);
    static void setTransform(QWidget* view, const QTransform& transform);
    // Any writable property of an object; false when there is no such property.
    static bool setProperty(QObject* target, const QByteArray& property, const QVariant& value);

    // Model values.
    static QRectF frame(const QWidget* view);
    static QPointF center(const QWidget* view);
    // Origin (0, 0) and the model frame's size.
    static QRectF bounds(const QWidget* view);
    static QTransform transform(const QWidget* view);

    // Painted values.
    static double paintedAlpha(const QWidget* view);
    static QColor paintedBackgroundColor(const QWidget* view);
    static QTransform paintedTransform(const QWidget* view);

    // Ends every animation of the view (not of its subviews): painted values jump to the model values
    // and the completions hear finished = false.
    static void removeAllAnimations(QObject* view);
    // The number of animations of the view pending or running.
    static int animationCount(const QObject* view);
    // The animation of one value of the view ("frame", "alpha", "backgroundColor", "transform", or a
    // property name) while it is pending or running; it belongs to the view. nullptr when there is none.
    static QVariantAnimation* animation(const QObject* view, const QByteArray& value);
};

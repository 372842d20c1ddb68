// Animations of a view property or of a view's alpha, timed in application seconds (see Clock), made
// with the Animator: the value takes effect at once, only the painted value moves.
#pragma once

#include <QByteArray>
#include <QEasingCurve>
#include <QObject>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class Animation {
public:
    // Animates the view's alpha from its current value to `to`, starting `delay` seconds from now and
    // lasting `duration` seconds, then calls done. View::alpha answers `to` at once. With a duration
    // <= 0 the alpha is set at once and done called after the delay (at once, from within this call,
    // without a delay). done is dropped when the view is destroyed first. Answers the animation (owned
    // by the view) while it is pending or running, or nullptr when there is no view or nothing was
    // left to run.
    static QVariantAnimation* animateAlpha(QWidget* view, double to, double duration, double delay = 0,
                                           QEasingCurve curve = QEasingCurve::Linear,
                                           std::function<void()> done = {});

    // The same for a property of the target: "geometry" and "pos" of a widget animate its frame (see
    // Animator), other properties move themselves. nullptr also when the target has no such property.
    static QVariantAnimation* animateProperty(QObject* target, const QByteArray& property, const QVariant& to,
                                              double duration, double delay = 0,
                                              QEasingCurve curve = QEasingCurve::Linear,
                                              std::function<void()> done = {});
};

// Animations of view properties and of a view's alpha, timed in application seconds (see Clock).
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
    // Animates the view's alpha from its value when the animation starts, `delay` seconds from now,
    // over `duration` seconds, then calls done. With a duration <= 0 the alpha is set and done called
    // once the delay has passed (at once without a delay). Dropped, done included, when the view is
    // destroyed first. Answers the animation (owned by the view) while it is pending or running, or
    // nullptr when there is no view or nothing was left to run.
    static QVariantAnimation* animateAlpha(QWidget* view, double to, double duration, double delay = 0,
                                           QEasingCurve curve = QEasingCurve::Linear,
                                           std::function<void()> done = {});

    // The same for a property of the target ("geometry", "pos", ...); nullptr also when the target has
    // no such property.
    static QVariantAnimation* animateProperty(QObject* target, const QByteArray& property, const QVariant& to,
                                              double duration, double delay = 0,
                                              QEasingCurve curve = QEasingCurve::Linear,
                                              std::function<void()> done = {});
};

/*
 * Offers single-value animations on top of Animator: each call wraps one change in a closure, and
 * run() either applies it at once or hands it to the animator with the timing. The returned
 * animation is then looked up by target and value name. A null result can mean a rejected target
 * or a change already made, so callers cannot read it as failure.
 */
#include "Animation.h"

#include "Animator.h"
#include "View.h"

#include <QMetaProperty>
#include <QtDebug>

#include <cmath>

namespace {

QVariantAnimation* run(QObject* target, const QByteArray& value, double duration, double delay,
                       QEasingCurve curve, std::function<void()> done, const std::function<void()>& change) {
    // Written as negated comparisons so that NaN also counts as no time. Here done runs before the
    // call returns. A zero duration with a positive delay still goes through the animator.
    if (!(duration > 0) && !(delay > 0)) {
        change();
        if (done) {
            done();
        }
        return nullptr;
    }
    Animator::Options options;
    options.duration = duration;
    options.delay = delay;
    options.curve = std::move(curve);
    Animator::Completion completion;
    if (done) {
        // The completion's flag is dropped, so done runs whichever value it carries.
        completion = [done = std::move(done)](bool) { done(); };
    }
    Animator::animate(options, change, std::move(completion));
    return Animator::animation(target, value);
}

}  // namespace

QVariantAnimation* Animation::animateAlpha(QWidget* view, double to, double duration, double delay,
                                           QEasingCurve curve, std::function<void()> done) {
    // Without a view nothing is changed and done is not called.
    if (!view) {
        return nullptr;
    }
    return run(view, "alpha", duration, delay, std::move(curve), std::move(done),
               [view, to]() { Animator::setAlpha(view, to); });
}

QVariantAnimation* Animation::animateProperty(QObject* target, const QByteArray& property, const QVariant& to,
                                              double duration, double delay, QEasingCurve curve,
                                              std::function<void()> done) {
    if (!target) {
        return nullptr;
    }
    const QMetaObject* meta = target->metaObject();
    // Only properties declared in the class are found, so a dynamic property is refused like a
    // read-only one, with a warning and without calling done.
    const int index = meta->indexOfProperty(property.constData());
    if (index < 0 || !meta->property(index).isWritable()) {
        qWarning() << "Animation: no writable property" << property << "on" << meta->className();
        return nullptr;
    }
    return run(target, property, duration, delay, std::move(curve), std::move(done),
               [target, property, to]() { Animator::setProperty(target, property, to); });
}

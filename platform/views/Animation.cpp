#include "Animation.h"

#include "View.h"

#include "platform/foundation/Clock.h"

#include <QMetaProperty>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

// Runs a prepared animation after the delay. `prepare` runs just before it starts; `apply` sets the
// final value at once, for animations without a duration. The animation deletes itself when it has
// finished.
QVariantAnimation* run(QVariantAnimation* animation, double duration, double delay,
                       const std::function<void()>& prepare, const std::function<void()>& apply,
                       std::function<void()> done) {
    const bool instant = !(duration > 0);
    if (instant && !(delay > 0)) {
        delete animation;
        apply();
        if (done) {
            done();
        }
        return nullptr;
    }

    if (!instant) {
        animation->setDuration(std::max(1, Clock::timerMilliseconds(duration)));
        if (done) {
            QObject::connect(animation, &QAbstractAnimation::finished, animation, std::move(done));
        }
    }
    auto start = [animation, instant, prepare, apply, done]() {
        if (instant) {
            // Keep the callback alive past the animation's deletion.
            auto callback = done;
            animation->deleteLater();
            apply();
            if (callback) {
                callback();
            }
            return;
        }
        if (prepare) {
            prepare();
        }
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };
    if (delay > 0) {
        auto* timer = new QTimer(animation);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, animation, start);
        timer->start(Clock::timerMilliseconds(delay));
    } else {
        start();
    }
    return animation;
}

}  // namespace

QVariantAnimation* Animation::animateAlpha(QWidget* view, double to, double duration, double delay,
                                           QEasingCurve curve, std::function<void()> done) {
    if (!view) {
        return nullptr;
    }
    const double target = std::isfinite(to) ? std::clamp(to, 0.0, 1.0) : 1.0;
    auto* animation = new QVariantAnimation(view);
    animation->setEasingCurve(curve);
    animation->setEndValue(target);
    QPointer<QWidget> guard(view);
    // The start value is read when the animation starts, after the delay.
    auto prepare = [animation, guard]() { animation->setStartValue(guard ? View::alpha(guard) : 1.0); };
    QObject::connect(animation, &QVariantAnimation::valueChanged, view, [guard](const QVariant& value) {
        if (guard) {
            View::setAlpha(guard, value.toDouble());
        }
    });
    auto apply = [guard, target]() {
        if (guard) {
            View::setAlpha(guard, target);
        }
    };
    return run(animation, duration, delay, prepare, apply, std::move(done));
}

QVariantAnimation* Animation::animateProperty(QObject* target, const QByteArray& property, const QVariant& to,
                                              double duration, double delay, QEasingCurve curve,
                                              std::function<void()> done) {
    if (!target) {
        return nullptr;
    }
    const QMetaObject* meta = target->metaObject();
    const int index = meta->indexOfProperty(property.constData());
    if (index < 0 || !meta->property(index).isWritable()) {
        qWarning() << "Animation: no writable property" << property << "on" << meta->className();
        return nullptr;
    }
    auto* animation = new QPropertyAnimation(target, property, target);
    animation->setEasingCurve(curve);
    animation->setEndValue(to);
    QPointer<QObject> guard(target);
    auto apply = [guard, property, to]() {
        if (guard) {
            guard->setProperty(property.constData(), to);
        }
    };
    return run(animation, duration, delay, {}, apply, std::move(done));
}

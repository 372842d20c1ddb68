/*
 * Hands functions to event loops and runs them after delays, either by real QTimers or by wake-ups
 * of the stepping Clock. DelayedCall and Timer choose the Clock when stepsFor allows it, and use a
 * QTimer when it does not or when no wake-up is granted. Each wake-up carries two callbacks: one
 * runs the function, the other moves the remaining wait to the real timer. RunLoopThread owns a
 * thread and a context object on it, through which work is queued.
 */
#include "RunLoop.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

#include <algorithm>

bool RunLoop::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunLoop::performOnMain(std::function<void()> function, bool waitUntilDone) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !function) {
        return;
    }
    // A blocking queued call from the main thread to itself would deadlock, so waiting here means
    // calling directly. Without waiting, the function is still queued and runs after the caller
    // returns to the event loop.
    if (isMainThread()) {
        if (waitUntilDone) {
            function();
        } else {
            QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
        }
        return;
    }
    QMetaObject::invokeMethod(app, std::move(function),
                              waitUntilDone ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void RunLoop::performOn(QObject* context, std::function<void()> function) {
    if (!context || !function) {
        return;
    }
    // Queued even when the caller is already on the context's thread, so the function never runs
    // inside this call.
    QMetaObject::invokeMethod(context, std::move(function), Qt::QueuedConnection);
}

namespace {

// The id of a delayed call's wake-up while it waits for the clock's steps.
const char* const WakeUpProperty = "_delayedCallWakeUp";

// Whether timing on this thread for this object follows the clock's steps.
bool stepsFor(const QObject* object) {
    return Clock::isStepping() && RunLoop::isMainThread() && object->thread() == QThread::currentThread();
}

}  // namespace

DelayedCall DelayedCall::after(QObject* context, double seconds, std::function<void()> function) {
    DelayedCall call;
    if (!context || !function) {
        return call;
    }
    // The timer is the call's handle even while the clock steps: it dies with the context.
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Shared because both the timer's handler and the wake-up hold the function, though only one
    // of them comes to run it.
    auto shared = std::make_shared<std::function<void()>>(std::move(function));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, shared]() {
        timer->deleteLater();
        // The local copy keeps the function and its captures alive if the call destroys the
        // context, and the timer with it.
        auto function = *shared;
        function();
    });
    call._timer = timer;
    if (stepsFor(context)) {
        QPointer<QTimer> guard(timer);
        // The guard covers a context destroyed during the wait: the timer goes with it, and both
        // callbacks then do nothing. With 2 seconds left, the second callback starts the real
        // timer for those 2 seconds.
        const int id = Clock::scheduleWakeUp(
            Clock::seconds() + std::max(0.0, seconds),
            [guard, shared]() {
                if (!guard) {
                    return;
                }
                // Cleared before the function runs, so pending() already answers false inside it.
                guard->setProperty(WakeUpProperty, QVariant());
                guard->deleteLater();
                auto function = *shared;
                function();
            },
            [guard](double left) {
                if (guard) {
                    guard->setProperty(WakeUpProperty, QVariant());
                    guard->start(Clock::timerMilliseconds(left));
                }
            });
        // An id of 0 means no wake-up was scheduled, and the real timer below takes over.
        if (id != 0) {
            timer->setProperty(WakeUpProperty, id);
            return call;
        }
    }
    timer->start(Clock::timerMilliseconds(seconds));
    return call;
}

void DelayedCall::cancel() {
    if (_timer) {
        // An unset property reads as 0, the same value that stands for no wake-up.
        Clock::cancelWakeUp(_timer->property(WakeUpProperty).toInt());
        _timer->setProperty(WakeUpProperty, QVariant());
        _timer->stop();
        _timer->deleteLater();
        _timer = nullptr;
    }
}

bool DelayedCall::pending() const {
    // While the clock steps the QTimer is idle, so the stored wake-up id is what shows that the
    // call is waiting.
    return _timer && (_timer->isActive() || _timer->property(WakeUpProperty).isValid());
}

Timer::Timer(QObject* parent) : QObject(parent), _timer(this) {
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this]() {
        // The first shot after a stepped wait covers only what was left. With an interval of 1 and
        // 0.3 left, it fires after 0.3 seconds, then the timer is set back to repeat every second.
        if (_resumeShot) {
            _resumeShot = false;
            if (_repeats) {
                _timer.setSingleShot(false);
                _timer.start(Clock::timerMilliseconds(_interval));
            }
        }
        // Set before fire(), so remaining() called from the function counts toward the next
        // firing.
        if (_repeats) {
            _due = Clock::seconds() + std::max(0.0, _interval);
        }
        fire();
    });
}

Timer::~Timer() {
    // The wake-up's callbacks capture this, so it must not outlive the timer.
    Clock::cancelWakeUp(_wakeUp);
}

void Timer::start(double interval, bool repeats, std::function<void()> function) {
    stop();
    _interval = interval;
    _repeats = repeats;
    _function = std::move(function);
    _due = Clock::seconds() + std::max(0.0, interval);
    if (stepsFor(this)) {
        scheduleStepped(_due);
        if (_wakeUp != 0) {
            return;
        }
    }
    _timer.setSingleShot(!repeats);
    _timer.start(Clock::timerMilliseconds(interval));
}

void Timer::scheduleStepped(double due) {
    _due = due;
    _wakeUp = Clock::scheduleWakeUp(
        due,
        [this, due]() {
            _wakeUp = 0;
            // The next wake-up is booked before fire(), so the function can stop or restart the
            // timer. It counts from the due time and not from the present, which avoids drift: due
            // at 10 with interval 0.5 gives 10.5, then 11. The floor of 0.001 keeps a zero
            // interval from coming due again at the same instant.
            if (_repeats) {
                scheduleStepped(due + std::max(0.001, _interval));
            }
            fire();
        },
        [this](double left) {
            _wakeUp = 0;
            _due = Clock::seconds() + left;
            _resumeShot = true;
            _timer.setSingleShot(true);
            _timer.start(Clock::timerMilliseconds(left));
        });
}

void Timer::fire() {
    // Keep the function alive even if it stops or restarts this timer.
    auto function = _function;
    if (function) {
        function();
    }
}

void Timer::stop() {
    Clock::cancelWakeUp(_wakeUp);
    _wakeUp = 0;
    _resumeShot = false;
    _timer.stop();
}

bool Timer::isActive() const {
    return _timer.isActive() || _wakeUp != 0;
}

double Timer::remaining() const {
    return isActive() ? std::max(0.0, _due - Clock::seconds()) : 0.0;
}

RunLoopThread::RunLoopThread(const QString& name) {
    if (!name.isEmpty()) {
        _thread.setObjectName(name);
    }
}

RunLoopThread::~RunLoopThread() {
    stop();
}

void RunLoopThread::start() {
    if (_thread.isRunning()) {
        return;
    }
    _context = new QObject;
    // Moved before the thread starts, so work queued early waits for the event loop. The object
    // has no parent; the finished signal disposes of it.
    _context->moveToThread(&_thread);
    QObject::connect(&_thread, &QThread::finished, _context, &QObject::deleteLater);
    _thread.start();
}

void RunLoopThread::perform(std::function<void()> function, bool waitUntilDone) {
    if (!_context || !function) {
        return;
    }
    // On the thread itself the function runs at once, whatever waitUntilDone says; a blocking
    // queued call there would deadlock.
    if (QThread::currentThread() == &_thread) {
        function();
        return;
    }
    QMetaObject::invokeMethod(_context, std::move(function),
                              waitUntilDone ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void RunLoopThread::stop() {
    if (!_thread.isRunning()) {
        return;
    }
    // A thread cannot join itself, so from inside only the quit is requested.
    if (QThread::currentThread() == &_thread) {
        _thread.quit();
        return;
    }
    // Queue the quit behind the work already handed over.
    QObject* context = _context;
    QMetaObject::invokeMethod(
        context, [this]() { _thread.quit(); }, Qt::QueuedConnection);
    _thread.wait();
    // The context is deleted as the thread finishes, so the pointer must not be kept.
    _context = nullptr;
}

bool RunLoopThread::isRunning() const {
    return _thread.isRunning();
}

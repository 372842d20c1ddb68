#include "RunLoop.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QMetaObject>

bool RunLoop::isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunLoop::performOnMain(std::function<void()> function, bool waitUntilDone) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !function) {
        return;
    }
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
    QMetaObject::invokeMethod(context, std::move(function), Qt::QueuedConnection);
}

DelayedCall DelayedCall::after(QObject* context, double seconds, std::function<void()> function) {
    DelayedCall call;
    if (!context || !function) {
        return call;
    }
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, function = std::move(function)]() {
        timer->deleteLater();
        function();
    });
    timer->start(Clock::timerMilliseconds(seconds));
    call._timer = timer;
    return call;
}

void DelayedCall::cancel() {
    if (_timer) {
        _timer->stop();
        _timer->deleteLater();
        _timer = nullptr;
    }
}

bool DelayedCall::pending() const {
    return _timer && _timer->isActive();
}

Timer::Timer(QObject* parent) : QObject(parent), _timer(this) {
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this]() {
        // Keep the function alive even if it stops or restarts this timer.
        auto function = _function;
        if (function) {
            function();
        }
    });
}

void Timer::start(double interval, bool repeats, std::function<void()> function) {
    _interval = interval;
    _function = std::move(function);
    _timer.setSingleShot(!repeats);
    _timer.start(Clock::timerMilliseconds(interval));
}

void Timer::stop() {
    _timer.stop();
}

bool Timer::isActive() const {
    return _timer.isActive();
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
    _context->moveToThread(&_thread);
    QObject::connect(&_thread, &QThread::finished, _context, &QObject::deleteLater);
    _thread.start();
}

void RunLoopThread::perform(std::function<void()> function, bool waitUntilDone) {
    if (!_context || !function) {
        return;
    }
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
    if (QThread::currentThread() == &_thread) {
        _thread.quit();
        return;
    }
    // Queue the quit behind the work already handed over.
    QObject* context = _context;
    QMetaObject::invokeMethod(context, [this]() { _thread.quit(); }, Qt::QueuedConnection);
    _thread.wait();
    _context = nullptr;
}

bool RunLoopThread::isRunning() const {
    return _thread.isRunning();
}

// Run-loop helpers: work performed on the main thread, delayed calls and timers in application time
// (see Clock), and threads that turn an event loop of their own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

class RunLoop {
public:
    static bool isMainThread();
    // Runs the function on the main thread's event loop. With waitUntilDone the caller blocks until it
    // has run (on the main thread itself it runs at once).
    static void performOnMain(std::function<void()> function, bool waitUntilDone = false);
    // Runs the function on the event loop of the thread the context object lives in, unless the
    // context is destroyed first.
    static void performOn(QObject* context, std::function<void()> function);
};

// A call after a delay in application seconds; dropped when its context is destroyed or it is cancelled.
// Made on the main thread for a main-thread context while the clock steps, it waits for the steps.
class DelayedCall {
public:
    DelayedCall() = default;
    static DelayedCall after(QObject* context, double seconds, std::function<void()> function);

    void cancel();
    bool pending() const;

private:
    QPointer<QTimer> _timer;
};

// A timer in application seconds, single-shot or repeating, calling back on its owner's thread.
// Started on the main thread while the clock steps, it fires from the steps (a repeating one at least
// a millisecond apart).
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;
    void start(double interval, bool repeats, std::function<void()> function);
    void stop();
    bool isActive() const;
    double interval() const { return _interval; }
    // Application seconds until the next firing; 0 when the timer is not active.
    double remaining() const;

private:
    void scheduleStepped(double due);
    void fire();

    QTimer _timer;
    double _interval = 0;
    double _due = 0;  // application seconds of the next firing
    bool _repeats = false;
    bool _resumeShot = false;  // the real timer runs out what a stepped wait had left, then repeats
    int _wakeUp = 0;           // the pending wake-up while the clock steps
    std::function<void()> _function;
};

// A thread with an event loop of its own. perform() hands work to it; stop() ends the loop and joins.
class RunLoopThread {
public:
    explicit RunLoopThread(const QString& name = QString());
    ~RunLoopThread();
    RunLoopThread(const RunLoopThread&) = delete;
    RunLoopThread& operator=(const RunLoopThread&) = delete;

    void start();
    void perform(std::function<void()> function, bool waitUntilDone = false);
    // Ends the event loop after the work already handed over, then waits for the thread.
    void stop();
    bool isRunning() const;
    // An object living on the thread, as context for timers and queued calls made there.
    QObject* context() const { return _context; }
    QThread* thread() { return &_thread; }

private:
    QThread _thread;
    QObject* _context = nullptr;
};

// A background worker that makes items one at a time and hands each to the main thread, waiting until
// the main thread has taken it before making the next, so that lists fill one row at a time, in order.
//
// The loader belongs to the object whose items it makes (the context) and is destroyed on the main
// thread before that object's state goes: destruction cancels it, releases a worker waiting for its
// hand-over (a plain join would wait for the main thread forever) and joins the worker. Items the main
// thread has not taken by then are dropped. The worker may look at `cancelled` to stop a long make early.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class HandOverLoader {
public:
    // Worker thread: the item of one step (0 … count − 1), or nothing to skip the step.
    using Make = std::function<std::optional<QVariant>(int step, const std::atomic<bool>& cancelled)>;
    // Main thread: takes the item of the step.
    using Take = std::function<void(int step, const QVariant& item)>;
    // Worker thread, in the general form: hands one item over and waits until the main thread has
    // taken it; false once the loader is cancelled or its context gone (the work should end then).
    using HandOver = std::function<bool(int step, const QVariant& item)>;
    // Worker thread, in the general form: makes and hands over as many items as it finds. `cancelled`
    // turns true when the loader is cancelled; transfers given it end at once.
    using Work = std::function<void(const HandOver& handOver,
                                    const std::shared_ptr<const std::atomic<bool>>& cancelled)>;

    // Steps 0 … count − 1, each made by `make`.
    HandOverLoader(QObject* context, int count, Make make, Take take,
                   QThread::Priority priority = QThread::LowestPriority);
    HandOverLoader(QObject* context, Work work, Take take, QThread::Priority priority = QThread::LowestPriority);
    ~HandOverLoader();
    HandOverLoader(const HandOverLoader&) = delete;
    HandOverLoader& operator=(const HandOverLoader&) = delete;

    // Starts the worker; once only.
    void start();
    void cancel();
    bool isRunning() const;
    // Every item made and taken (or the loader cancelled).
    bool isFinished() const;

private:
    struct State;
    std::shared_ptr<State> _state;
    QPointer<QObject> _context;
    Work _work;
    Take _take;
    QThread::Priority _priority;
    std::unique_ptr<QThread> _thread;
};

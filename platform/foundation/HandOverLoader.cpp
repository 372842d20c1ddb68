/*
 * Runs work on its own thread and passes items to the context's thread one at a time. Each
 * hand-over queues a call on the context and blocks until that call has run or the loader is
 * cancelled, so the context's thread needs a running event loop. Worker and queued calls share the
 * State, so a call that runs after the loader is gone still finds the cancelled flag.
 */
#include "HandOverLoader.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>

struct HandOverLoader::State {
    std::mutex mutex;
    std::condition_variable changed;
    // Shared separately from the State, so that work can pass the flag on to something that keeps
    // it longer.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> finished{false};
    // Guarded by mutex; tells whether the item now being handed over has been dealt with.
    bool taken = false;
};

HandOverLoader::HandOverLoader(QObject* context, int count, Make make, Take take, QThread::Priority priority)
    : HandOverLoader(
          context,
          [count, make = std::move(make)](const HandOver& handOver,
                                          const std::shared_ptr<const std::atomic<bool>>& cancelled) {
              for (int step = 0; step < count && !*cancelled; ++step) {
                  // A skipped step keeps its number: if step 1 of 3 makes nothing, take sees steps
                  // 0 and 2.
                  std::optional<QVariant> item = make(step, *cancelled);
                  if (item && !handOver(step, *item)) {
                      break;
                  }
              }
          },
          std::move(take), priority) {}

HandOverLoader::HandOverLoader(QObject* context, Work work, Take take, QThread::Priority priority)
    : _state(std::make_shared<State>()),
      _context(context),
      _work(std::move(work)),
      _take(std::move(take)),
      _priority(priority) {}

HandOverLoader::~HandOverLoader() {
    cancel();
    if (_thread) {
        // Lasts until the work function returns, so a long step that ignores the flag holds up the
        // destroying thread.
        _thread->wait();
    }
}

void HandOverLoader::cancel() {
    {
        // The flag changes under the mutex so that it cannot slip in between a waiting worker's
        // check and its sleep, which would lose the wake-up.
        std::lock_guard<std::mutex> lock(_state->mutex);
        *_state->cancelled = true;
    }
    _state->changed.notify_all();
}

bool HandOverLoader::isRunning() const {
    return _thread && _thread->isRunning();
}

bool HandOverLoader::isFinished() const {
    return _state->finished || *_state->cancelled;
}

void HandOverLoader::start() {
    if (_thread || !_context) {
        return;
    }
    // The thread gets copies rather than the loader itself, so queued calls never reach into a
    // destroyed loader.
    std::shared_ptr<State> state = _state;
    QPointer<QObject> context = _context;
    Work work = _work;
    Take take = _take;
    _thread.reset(QThread::create([state, context, work, take]() {
        const HandOver handOver = [state, context, take](int step, const QVariant& item) {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (*state->cancelled) {
                    return false;
                }
                // Reset before the call is queued; resetting later could wipe out an answer
                // already given and leave the worker waiting.
                state->taken = false;
            }
            const bool queued = context && QMetaObject::invokeMethod(
                                               context.data(),
                                               [state, take, step, item]() {
                                                   // Checked again because the loader may be cancelled
                                                   // while the call sits in the queue; the item is then
                                                   // dropped.
                                                   if (!*state->cancelled) {
                                                       take(step, item);
                                                   }
                                                   {
                                                       std::lock_guard<std::mutex> lock(state->mutex);
                                                       state->taken = true;
                                                   }
                                                   state->changed.notify_all();
                                               },
                                               Qt::QueuedConnection);
            if (!queued) {
                return false;  // the context is gone
            }
            std::unique_lock<std::mutex> lock(state->mutex);
            // The condition also covers an answer that came before the wait began, and spurious
            // wake-ups.
            state->changed.wait(lock, [&]() { return state->taken || *state->cancelled; });
            return !*state->cancelled;
        };
        work(handOver, state->cancelled);
        state->finished = true;
    }));
    _thread->start(_priority);
}

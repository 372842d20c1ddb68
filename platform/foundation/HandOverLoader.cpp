#include "HandOverLoader.h"

#include <QMetaObject>

#include <condition_variable>
#include <mutex>

struct HandOverLoader::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    bool taken = false;
};

HandOverLoader::HandOverLoader(QObject* context, int count, Make make, Take take, QThread::Priority priority)
    : _state(std::make_shared<State>()),
      _context(context),
      _count(count),
      _make(std::move(make)),
      _take(std::move(take)),
      _priority(priority) {}

HandOverLoader::~HandOverLoader() {
    cancel();
    if (_thread) {
        _thread->wait();
    }
}

void HandOverLoader::cancel() {
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->cancelled = true;
    }
    _state->changed.notify_all();
}

bool HandOverLoader::isRunning() const {
    return _thread && _thread->isRunning();
}

bool HandOverLoader::isFinished() const {
    return _state->finished || _state->cancelled;
}

void HandOverLoader::start() {
    if (_thread || !_context) {
        return;
    }
    std::shared_ptr<State> state = _state;
    QPointer<QObject> context = _context;
    const int count = _count;
    Make make = _make;
    Take take = _take;
    _thread.reset(QThread::create([state, context, count, make, take]() {
        for (int step = 0; step < count && !state->cancelled; ++step) {
            std::optional<QVariant> item = make(step, state->cancelled);
            if (!item || state->cancelled) {
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->taken = false;
            }
            const bool queued = context && QMetaObject::invokeMethod(
                                               context.data(),
                                               [state, take, step, value = std::move(*item)]() {
                                                   if (!state->cancelled) {
                                                       take(step, value);
                                                   }
                                                   {
                                                       std::lock_guard<std::mutex> lock(state->mutex);
                                                       state->taken = true;
                                                   }
                                                   state->changed.notify_all();
                                               },
                                               Qt::QueuedConnection);
            if (!queued) {
                break;  // the context is gone
            }
            std::unique_lock<std::mutex> lock(state->mutex);
            state->changed.wait(lock, [&]() { return state->taken || state->cancelled; });
        }
        state->finished = true;
    }));
    _thread->start(_priority);
}

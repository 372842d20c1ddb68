/*
 * Hands requests from calling threads to one worker that performs them one by one. send() appends
 * under the mutex and run() takes from the front; one condition variable serves both new work and
 * those waiting for an idle queue. The mutex is free during a transfer, so send() never waits for
 * the network.
 */
#include "RequestQueue.h"

#include <chrono>

// _thread is declared last in the class, so the worker starts with the other fields ready.
RequestQueue::RequestQueue() : _thread([this] { run(); }) {}

RequestQueue::~RequestQueue() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
        // run() takes a request and publishes its flag under one lock, so a request is either
        // still in the queue here or can be cancelled through the flag.
        if (_cancelCurrent) {
            _cancelCurrent->store(true);
        }
    }
    _changed.notify_all();
    _thread.join();
}

void RequestQueue::send(HttpRequest request) {
    const QString scheme = request.url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return;
    }
    request.cookieJar.reset();
    request.bodyLimit = 0;
    {
        std::lock_guard lock(_mutex);
        if (_stopping) {
            return;
        }
        _queue.push_back(std::move(request));
    }
    _changed.notify_all();
}

void RequestQueue::get(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers, double timeout) {
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    request.timeout = timeout;
    send(std::move(request));
}

int RequestQueue::pending() const {
    std::lock_guard lock(_mutex);
    return int(_queue.size()) + _inFlight;
}

bool RequestQueue::waitUntilIdle(int milliseconds) const {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return _queue.empty() && _inFlight == 0; });
}

void RequestQueue::run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _stopping || !_queue.empty(); });
        if (_stopping) {
            return;
        }
        HttpRequest request = std::move(_queue.front());
        _queue.pop_front();
        // Set before the lock is released; otherwise waitUntilIdle() could find the queue empty
        // while this request is still being sent.
        _inFlight = 1;
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        _cancelCurrent = cancel;
        request.cancelled = cancel;
        lock.unlock();
        Fetch::perform(request);
        lock.lock();
        _cancelCurrent.reset();
        _inFlight = 0;
        _changed.notify_all();
    }
}

// Fire-and-forget requests (tracking pixels, reports): each is sent in the order given, one after the
// other, on the queue's one background thread; answers and failures are ignored. Nothing is ever sent
// from the caller's thread, so a stalling server delays only the requests behind it. Only http and
// https addresses are sent (others are dropped). The destructor stops taking requests, cancels the one
// in flight and joins the thread: requests not yet sent are dropped.
#pragma once

#include "Fetch.h"

#include <QList>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class RequestQueue {
public:
    RequestQueue();
    ~RequestQueue();
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // Queues the request (its method, headers and time-out as given; no cookies, no body limit).
    void send(HttpRequest request);
    // Queues a GET of the address with the headers and time-out.
    void get(const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& headers = {}, double timeout = 10);

    // Requests queued and not yet finished (the one in flight included).
    int pending() const;
    // Blocks until every request queued so far has been sent (or failed), or the milliseconds passed;
    // whether the queue ran empty. For tests and orderly shutdown.
    bool waitUntilIdle(int milliseconds) const;

private:
    void run();

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::deque<HttpRequest> _queue;
    int _inFlight = 0;
    bool _stopping = false;
    std::shared_ptr<std::atomic<bool>> _cancelCurrent;
    std::thread _thread;
};

#include "platform/net/URLConnection.h"

#include "platform/net/CurlSetup.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>

namespace {

// How often a caller's cancellation flag is looked at while nothing else happens.
constexpr int kCancelPollMs = 100;
// How soon a check that could not run (a callback was in progress) is tried again.
constexpr int kRetryMs = 10;
// A body that ends only when the server closes (a radio stream) is read in batches of at least this
// many bytes once the first kBatchAfterBytes have come as they arrived: the socket's low-water mark
// keeps the thread asleep while a stream trickles in segment by segment. The first bytes, which fill
// a player's start-up buffer, are not held back.
constexpr int kBatchBytes = 4096;
constexpr qint64 kBatchAfterBytes = 128 * 1024;

qint64 expectedLength(const CurlSetup::Headers& headers) {
    // A coded body arrives decoded, so its length on the wire says nothing about what is delivered.
    const QByteArray coding = CurlSetup::headerValue(headers, "Content-Encoding").trimmed().toLower();
    if ((!coding.isEmpty() && coding != "identity") ||
        !CurlSetup::headerValue(headers, "Transfer-Encoding").isEmpty()) {
        return -1;
    }
    bool ok = false;
    const qint64 length = CurlSetup::headerValue(headers, "Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

}  // namespace

QByteArray URLResponse::header(const QByteArray& name) const {
    return CurlSetup::headerValue(headers, name);
}

// Everything but the flags, the mutexes and the fields they guard belongs to the owner thread (the one
// that called start()); libcurl is called there only. Handlers that come from the event loop hold a
// reference for as long as they run, so the connection object may go away inside a callback.
struct URLConnection::Impl : std::enable_shared_from_this<URLConnection::Impl> {
    Impl(const HttpRequest& request, Callbacks callbacks)
        : request(request), callbacks(std::move(callbacks)) {}
    ~Impl();

    void start();
    void cancel();

    // Marks a handler from the event loop; when the outermost one ends after the connection ended or
    // was cancelled, everything is released.
    class Busy {
    public:
        explicit Busy(Impl* impl) : _impl(impl->shared_from_this()) { ++_impl->busy; }
        ~Busy() {
            if (--_impl->busy == 0 && (_impl->ended || _impl->cancelled.load())) {
                _impl->teardown();
            }
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        std::shared_ptr<Impl> _impl;
    };

    // Handlers on the owner thread.
    void onSocket(curl_socket_t socket, int events);
    void onCurlTimer();
    void checkIdle();
    void checkRequestCancelled();
    void drive(curl_socket_t socket, int events);
    void collectDone();
    void reportLater(const QString& error);

    void watch(curl_socket_t socket, int what);
    void noteActivity();
    void countBody(size_t length);
    bool setLowWaterMark(int bytes);
    bool bytesWaiting() const;
    curl_socket_t readSocket() const;
    bool isFinalHeaderBlock() const;
    void deliverRedirect();
    void deliverResponse();
    void finish();
    void fail(const QString& error);
    // Runs a callback unless cancelled; cancel() on another thread waits for it to return.
    template <typename Function>
    void invoke(Function&& function);
    // Between a libcurl call and its callbacks, or inside one of ours: nothing may call libcurl or a
    // callback again until it returns.
    bool reentered() const { return inCurl || inCallback; }
    void teardown();

    static int socketCallback(CURL*, curl_socket_t socket, int what, void* user, void*);
    static int timerCallback(CURLM*, long timeoutMs, void* user);
    static size_t headerCallback(char* data, size_t size, size_t count, void* user);
    static size_t writeCallback(char* data, size_t size, size_t count, void* user);
    static int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);

    const HttpRequest request;
    Callbacks callbacks;

    std::atomic<bool> cancelled{false};
    std::atomic<QThread*> owner{nullptr};
    std::mutex callbackMutex;  // held while a callback runs
    std::mutex stateMutex;     // guards the three fields below for other threads
    bool started = false;
    bool tornDown = false;
    std::unique_ptr<QObject> context;  // lives on the owner thread, receives teardown requests

    std::unique_ptr<CurlSetup> setup;
    CURLM* multi = nullptr;
    struct Watch {
        int what = 0;
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };
    std::map<curl_socket_t, Watch> watches;
    std::unique_ptr<QTimer> curlTimer;
    std::unique_ptr<QTimer> idleTimer;
    std::unique_ptr<QTimer> cancelPoll;
    QElapsedTimer sinceActivity;
    qint64 idleLimitMs = 0;
    curl_off_t uploaded = 0;

    int busy = 0;
    bool inCurl = false;
    bool inCallback = false;
    bool missedCurlTimeout = false;  // the timer fired while libcurl was busy
    bool heldNotifiers = false;      // notifiers switched off while libcurl was busy
    bool responseSent = false;
    bool ended = false;
    bool closeDelimited = false;  // HTTP/1 without length or chunks: the body ends at close
    qint64 bodyBytes = 0;
    bool batched = false;  // the low-water mark is set
    CurlSetup::Headers headers;
    int status = 0;
};

URLConnection::Impl::~Impl() {
    // Only reached without a teardown when the owner thread went away without finishing its loop.
    if (!tornDown && started) {
        teardown();
    }
}

void URLConnection::Impl::start() {
    const std::shared_ptr<Impl> self = shared_from_this();  // a callback may delete the connection
    QThread* thread = QThread::currentThread();
    {
        std::lock_guard lock(stateMutex);
        if (started) {
            qWarning() << "URLConnection: started twice:" << request.url.toDisplayString();
            return;
        }
        if (cancelled.load()) {
            return;
        }
        started = true;
        owner = thread;
        if (thread->eventDispatcher() != nullptr) {
            context = std::make_unique<QObject>();
        }
    }
    if (!context) {
        qWarning() << "URLConnection: the thread has no event loop to run on:"
                   << request.url.toDisplayString();
        ended = true;
        invoke([&] {
            if (callbacks.failed) {
                callbacks.failed(QStringLiteral("No event loop to run the connection on"));
            }
        });
        teardown();
        return;
    }
    // A thread that ends its loop for good takes its connections down with it, on that thread.
    const std::weak_ptr<Impl> weak = weak_from_this();
    QObject::connect(
        thread, &QThread::finished, context.get(),
        [weak] {
            if (auto self = weak.lock()) {
                self->teardown();
            }
        },
        Qt::DirectConnection);

    setup = std::make_unique<CurlSetup>(request);
    if (setup->handle() == nullptr) {
        reportLater(setup->error());
        return;
    }
    if (request.cancelled && request.cancelled->load()) {
        reportLater(QStringLiteral("cancelled"));
        return;
    }
    multi = curl_multi_init();
    if (multi == nullptr) {
        reportLater(QStringLiteral("Could not start a transfer"));
        return;
    }

    curlTimer = std::make_unique<QTimer>();
    curlTimer->setSingleShot(true);
    QObject::connect(curlTimer.get(), &QTimer::timeout, curlTimer.get(), [this] { onCurlTimer(); });
    if (request.timeout > 0) {
        idleLimitMs = qint64(qMax(1.0, std::ceil(request.timeout * 1000)));
        idleTimer = std::make_unique<QTimer>();
        idleTimer->setSingleShot(true);
        QObject::connect(idleTimer.get(), &QTimer::timeout, idleTimer.get(), [this] { checkIdle(); });
        sinceActivity.start();
        idleTimer->start(int(qMin<qint64>(idleLimitMs, INT_MAX)));
    }
    if (request.cancelled) {
        cancelPoll = std::make_unique<QTimer>();
        QObject::connect(cancelPoll.get(), &QTimer::timeout, cancelPoll.get(),
                         [this] { checkRequestCancelled(); });
        cancelPoll->start(kCancelPollMs);
    }

    CURL* curl = setup->handle();
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (idleLimitMs > 0) {
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(qMin<qint64>(idleLimitMs, LONG_MAX)));
    }
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, socketCallback);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, timerCallback);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    // Adding asks for a timeout of zero through the timer callback: the transfer begins on the loop.
    const CURLMcode code = curl_multi_add_handle(multi, curl);
    if (code != CURLM_OK) {
        reportLater(QString::fromUtf8(curl_multi_strerror(code)));
    }
}

void URLConnection::Impl::reportLater(const QString& error) {
    QMetaObject::invokeMethod(
        context.get(),
        [this, error] {
            Busy busy(this);
            fail(error);
        },
        Qt::QueuedConnection);
}

void URLConnection::Impl::cancel() {
    cancelled = true;
    if (QThread::currentThread() == owner.load()) {
        // Inside a handler the outermost one releases everything when it returns.
        if (busy == 0 && !inCallback) {
            teardown();
        }
        return;
    }
    {
        // A callback in progress on the owner thread returns first; none starts after this.
        std::lock_guard wait(callbackMutex);
    }
    std::lock_guard lock(stateMutex);
    if (started && !tornDown && context) {
        QMetaObject::invokeMethod(
            context.get(),
            [self = shared_from_this()] {
                if (self->busy == 0 && !self->inCallback) {
                    self->teardown();
                }
            },
            Qt::QueuedConnection);
    }
}

void URLConnection::Impl::onSocket(curl_socket_t socket, int events) {
    if (reentered()) {
        // A callback turns the event loop: the socket is looked at again once libcurl has returned.
        auto found = watches.find(socket);
        if (found != watches.end()) {
            QSocketNotifier* notifier =
                (events & CURL_CSELECT_IN) != 0 ? found->second.read.get() : found->second.write.get();
            if (notifier != nullptr) {
                notifier->setEnabled(false);
            }
            heldNotifiers = true;
        }
        return;
    }
    drive(socket, events);
}

void URLConnection::Impl::onCurlTimer() {
    if (reentered()) {
        missedCurlTimeout = true;
        return;
    }
    drive(CURL_SOCKET_TIMEOUT, 0);
}

void URLConnection::Impl::drive(curl_socket_t socket, int events) {
    Busy busy(this);
    if (ended || cancelled.load() || multi == nullptr) {
        return;
    }
    int running = 0;
    inCurl = true;
    curl_multi_socket_action(multi, socket, events, &running);
    while (missedCurlTimeout && !cancelled.load()) {
        missedCurlTimeout = false;
        curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    inCurl = false;
    if (heldNotifiers) {
        heldNotifiers = false;
        for (auto& [fd, watch] : watches) {
            if (watch.read) {
                watch.read->setEnabled((watch.what & CURL_POLL_IN) != 0);
            }
            if (watch.write) {
                watch.write->setEnabled((watch.what & CURL_POLL_OUT) != 0);
            }
        }
    }
    collectDone();
}

void URLConnection::Impl::collectDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE || ended || cancelled.load()) {
            continue;
        }
        const CURLcode code = message->data.result;
        if (code == CURLE_OK) {
            if (!responseSent) {
                if (status == 0) {
                    status = setup->responseCode();
                }
                if (status != 0) {
                    deliverResponse();
                }
            }
            if (status == 0) {
                fail(QStringLiteral("No answer from the server"));
            } else {
                finish();
            }
        } else if (code == CURLE_ABORTED_BY_CALLBACK) {
            fail(QStringLiteral("cancelled"));
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            fail(QStringLiteral("timed out (%1)").arg(setup->describe(code)));
        } else {
            fail(setup->describe(code));
        }
    }
}

void URLConnection::Impl::checkIdle() {
    Busy busy(this);
    if (ended || cancelled.load()) {
        return;
    }
    const qint64 remaining = idleLimitMs - sinceActivity.elapsed();
    if (remaining <= 0 && batched) {
        // A stream too slow for its batches: read it as it comes from now on, and give bytes that
        // waited below the mark the time to be read.
        if (setLowWaterMark(1) && bytesWaiting()) {
            sinceActivity.restart();
        }
    }
    if (reentered() || remaining > 0 || sinceActivity.elapsed() < idleLimitMs) {
        const qint64 left = idleLimitMs - sinceActivity.elapsed();
        idleTimer->start(int(qBound(qint64(kRetryMs), left, qint64(INT_MAX))));
        return;
    }
    fail(QStringLiteral("timed out: nothing received for %1 seconds").arg(request.timeout));
}

void URLConnection::Impl::checkRequestCancelled() {
    Busy busy(this);
    if (!ended && !cancelled.load() && !reentered() && request.cancelled->load()) {
        fail(QStringLiteral("cancelled"));
    }
}

void URLConnection::Impl::watch(curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        // Deleting a notifier from inside its own activation is safe; it must not outlive the socket.
        watches.erase(socket);
        return;
    }
    Watch& watch = watches[socket];
    watch.what = what;
    if ((what & CURL_POLL_IN) != 0 && !watch.read) {
        watch.read = std::make_unique<QSocketNotifier>(qintptr(socket), QSocketNotifier::Read);
        QObject::connect(watch.read.get(), &QSocketNotifier::activated, watch.read.get(),
                         [this, socket] { onSocket(socket, CURL_CSELECT_IN); });
    }
    if ((what & CURL_POLL_OUT) != 0 && !watch.write) {
        watch.write = std::make_unique<QSocketNotifier>(qintptr(socket), QSocketNotifier::Write);
        QObject::connect(watch.write.get(), &QSocketNotifier::activated, watch.write.get(),
                         [this, socket] { onSocket(socket, CURL_CSELECT_OUT); });
    }
    const bool held = heldNotifiers;
    if (watch.read) {
        watch.read->setEnabled(!held && (what & CURL_POLL_IN) != 0);
    }
    if (watch.write) {
        watch.write->setEnabled(!held && (what & CURL_POLL_OUT) != 0);
    }
}

void URLConnection::Impl::noteActivity() {
    if (idleLimitMs > 0) {
        sinceActivity.restart();
    }
}

void URLConnection::Impl::countBody(size_t length) {
    bodyBytes += qint64(length);
    if (!closeDelimited || batched || bodyBytes < kBatchAfterBytes) {
        return;
    }
    batched = setLowWaterMark(kBatchBytes);
}

// The bytes that must wait in the socket before it reads as ready; false when it cannot be set.
bool URLConnection::Impl::setLowWaterMark(int bytes) {
    const curl_socket_t socket = readSocket();
    const bool set =
        socket != CURL_SOCKET_BAD && setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
    if (bytes == 1) {
        batched = false;
        closeDelimited = false;  // not again
    }
    return set;
}

bool URLConnection::Impl::bytesWaiting() const {
    const curl_socket_t socket = readSocket();
    int waiting = 0;
    return socket != CURL_SOCKET_BAD && ioctl(socket, FIONREAD, &waiting) == 0 && waiting > 0;
}

// The one socket libcurl reads the body from (an HTTP/1 transfer has one), or none.
curl_socket_t URLConnection::Impl::readSocket() const {
    curl_socket_t found = CURL_SOCKET_BAD;
    for (const auto& [socket, watch] : watches) {
        if (watch.what & CURL_POLL_IN) {
            if (found != CURL_SOCKET_BAD) {
                return CURL_SOCKET_BAD;
            }
            found = socket;
        }
    }
    return found;
}

bool URLConnection::Impl::isFinalHeaderBlock() const {
    if (status < 200) {
        return false;  // interim answers ("100 Continue")
    }
    // libcurl follows every 3xx that names a place; it reads such an answer's body no further.
    const bool followed = request.followRedirects && status >= 300 && status < 400 &&
                          !CurlSetup::headerValue(headers, "Location").trimmed().isEmpty();
    return !followed;
}

void URLConnection::Impl::deliverRedirect() {
    if (status < 300 || status >= 400 || !callbacks.redirected) {
        return;
    }
    const QUrl from = setup->effectiveUrl().isValid() ? setup->effectiveUrl() : request.url;
    const QByteArray location = CurlSetup::headerValue(headers, "Location").trimmed();
    const QUrl to = from.resolved(QUrl::fromEncoded(location));
    invoke([&] {
        if (callbacks.redirected) {
            callbacks.redirected(from, to);
        }
    });
}

void URLConnection::Impl::deliverResponse() {
    responseSent = true;
    URLResponse response;
    response.status = status;
    response.mimeType = CurlSetup::mimeType(headers);
    response.headers = headers;
    response.expectedContentLength = expectedLength(headers);
    long version = 0;
    curl_easy_getinfo(setup->handle(), CURLINFO_HTTP_VERSION, &version);
    closeDelimited = status >= 200 && status < 300 && version < CURL_HTTP_VERSION_2_0 &&
                     CurlSetup::headerValue(headers, "Content-Length").isEmpty() &&
                     CurlSetup::headerValue(headers, "Transfer-Encoding").isEmpty();
    response.url = setup->effectiveUrl();
    if (!response.url.isValid()) {
        response.url = request.url;
    }
    invoke([&] {
        if (callbacks.response) {
            callbacks.response(response);
        }
    });
}

void URLConnection::Impl::finish() {
    ended = true;
    invoke([&] {
        if (callbacks.finished) {
            callbacks.finished();
        }
    });
}

void URLConnection::Impl::fail(const QString& error) {
    if (ended) {
        return;
    }
    ended = true;
    invoke([&] {
        if (callbacks.failed) {
            callbacks.failed(error);
        }
    });
}

template <typename Function>
void URLConnection::Impl::invoke(Function&& function) {
    std::lock_guard lock(callbackMutex);
    if (cancelled.load()) {
        return;
    }
    inCallback = true;
    function();
    inCallback = false;
}

void URLConnection::Impl::teardown() {
    {
        std::lock_guard lock(stateMutex);
        if (tornDown) {
            return;
        }
        tornDown = true;
    }
    ended = true;
    if (idleTimer) {
        idleTimer->stop();
    }
    if (cancelPoll) {
        cancelPoll->stop();
    }
    // Removing the handle and closing the multi handle report the sockets' removal through
    // socketCallback, which drops their notifiers.
    if (multi != nullptr && setup && setup->handle() != nullptr) {
        curl_multi_remove_handle(multi, setup->handle());
    }
    setup.reset();
    if (multi != nullptr) {
        curl_multi_cleanup(multi);
        multi = nullptr;
    }
    watches.clear();
    curlTimer.reset();
    idleTimer.reset();
    cancelPoll.reset();
    // What the callbacks hold goes now, not when the last reference does.
    callbacks = Callbacks();
    std::unique_ptr<QObject> released;
    {
        std::lock_guard lock(stateMutex);
        released = std::move(context);
    }
}

int URLConnection::Impl::socketCallback(CURL*, curl_socket_t socket, int what, void* user, void*) {
    static_cast<Impl*>(user)->watch(socket, what);
    return 0;
}

int URLConnection::Impl::timerCallback(CURLM*, long timeoutMs, void* user) {
    auto* self = static_cast<Impl*>(user);
    if (!self->curlTimer) {
        return 0;
    }
    if (timeoutMs < 0) {
        self->curlTimer->stop();
    } else {
        self->curlTimer->start(int(qMin<long>(timeoutMs, INT_MAX)));
    }
    return 0;
}

size_t URLConnection::Impl::headerCallback(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t length = size * count;
    if (self->cancelled.load()) {
        return 0;
    }
    self->noteActivity();
    // Once the final answer is out, later lines (trailers) change nothing.
    if (self->responseSent) {
        return length;
    }
    if (CurlSetup::readHeaderLine(data, length, self->headers, self->status) == CurlSetup::HeaderLine::End) {
        if (self->isFinalHeaderBlock()) {
            self->deliverResponse();
        } else {
            self->deliverRedirect();
        }
    }
    return self->cancelled.load() ? 0 : length;
}

size_t URLConnection::Impl::writeCallback(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t length = size * count;
    if (self->cancelled.load()) {
        return 0;
    }
    self->noteActivity();
    if (!self->responseSent) {
        self->deliverResponse();
    }
    self->countBody(length);
    const QByteArray piece(data, qsizetype(length));
    self->invoke([&] {
        if (self->callbacks.data) {
            self->callbacks.data(piece);
        }
    });
    return self->cancelled.load() ? 0 : length;
}

int URLConnection::Impl::progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t,
                                          curl_off_t uploaded) {
    auto* self = static_cast<Impl*>(user);
    if (uploaded > self->uploaded) {
        self->uploaded = uploaded;
        self->noteActivity();
    }
    const bool stop = self->cancelled.load() || (self->request.cancelled && self->request.cancelled->load());
    return stop ? 1 : 0;
}

URLConnection::URLConnection(const HttpRequest& request, Callbacks callbacks, QObject* parent)
    : QObject(parent), _impl(std::make_shared<Impl>(request, std::move(callbacks))) {}

URLConnection::~URLConnection() {
    _impl->cancel();
}

void URLConnection::start() {
    _impl->start();
}

void URLConnection::onRedirect(std::function<void(const QUrl& from, const QUrl& to)> redirected) {
    std::lock_guard lock(_impl->stateMutex);
    if (_impl->started) {
        qWarning() << "URLConnection: onRedirect after start:" << _impl->request.url.toDisplayString();
        return;
    }
    _impl->callbacks.redirected = std::move(redirected);
}

void URLConnection::cancel() {
    _impl->cancel();
}

bool URLConnection::isCancelled() const {
    return _impl->cancelled.load();
}

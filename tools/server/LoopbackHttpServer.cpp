/*
 * Accepts loopback connections and answers one HTTP request on each. The constructor binds the
 * socket and starts acceptLoop, which gives every accepted socket a Worker and a thread running
 * serve. serve parses the request, records it, picks a handler by exact path, longest prefix or
 * fallback, and lets finish drain the socket before closing it. Those threads share the routes,
 * the request log and the worker list under _mutex, which is not held while a handler runs. stop
 * raises _stopping, wakes whatever is blocked, and joins the accept thread before the workers, so
 * the worker list can no longer grow.
 */
#include "tools/server/LoopbackHttpServer.h"

#include <QDebug>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

// Counts the request line, the headers and the closing empty line together.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// Compared with the declared Content-Length, so an oversized body is refused with 413 before it is
// read.
constexpr qint64 kMaxBodyBytes = 64 * 1024 * 1024;
// How long a finished connection waits for the peer to close, so unread input does not reset the
// answer before the peer has read it.
constexpr int kLingerMs = 1000;

QByteArray reasonPhrase(int status) {
    static const std::pair<int, const char*> kPhrases[] = {
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {204, "No Content"},
        {206, "Partial Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {410, "Gone"},
        {413, "Content Too Large"},
        {416, "Range Not Satisfiable"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& [code, phrase] : kPhrases) {
        if (code == status) {
            return phrase;
        }
    }
    // A status missing from the table still gets a non-empty phrase, so callers may use other
    // codes.
    return "Status";
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (char c : text) {
        // Where char is signed, bytes from 128 up are negative and fall under the first test;
        // where it is unsigned, the second catches them. The first test also keeps NUL away from
        // strchr, which would match it against the string's terminator.
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) {
            return false;
        }
    }
    return true;
}

QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return QByteArray();
}

// Resets the caller's variable to -1, so the failure path, stop() and the destructor can all call
// this on the same descriptor without closing a number that has since been reused.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const {
    return headerValue(headers, name);
}

// --- Connection

LoopbackHttpServer::Connection::Connection(LoopbackHttpServer* server, int fd, bool headOnly)
    : _server(server), _fd(fd), _headOnly(headOnly) {}

bool LoopbackHttpServer::Connection::respond(int status, const QList<QPair<QByteArray, QByteArray>>& headers,
                                             const QByteArray& body) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& header : headers) {
        // The length comes from the body below and the server closes after one answer, so values
        // from the caller could contradict what is sent.
        if (header.first.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
            header.first.compare("Connection", Qt::CaseInsensitive) == 0) {
            continue;
        }
        head += header.first + ": " + header.second + "\r\n";
    }
    // A HEAD answer still states the length of the body it leaves out.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!_headOnly) {
        head += body;
    }
    return send(head.constData(), head.size());
}

bool LoopbackHttpServer::Connection::respondRanged(const Request& request, int status,
                                                   const QList<QPair<QByteArray, QByteArray>>& headers,
                                                   const QByteArray& body) {
    const bool readable = request.method == "GET" || request.method == "HEAD";
    // Ranges apply only to a successful read; an error page or the answer to a POST goes out
    // whole.
    if (status != 200 || !readable) {
        return respond(status, headers, body);
    }
    QList<QPair<QByteArray, QByteArray>> all;
    // Dropped here because the right values depend on the outcome below; keeping the caller's
    // would send them twice.
    for (const auto& header : headers) {
        if (header.first.compare("Accept-Ranges", Qt::CaseInsensitive) != 0 &&
            header.first.compare("Content-Range", Qt::CaseInsensitive) != 0) {
            all.append(header);
        }
    }
    all.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    const ByteRange range = byteRange(request.header("Range"), body.size());
    const QByteArray size = QByteArray::number(body.size());
    switch (range.kind) {
        case ByteRange::Kind::Whole:
            return respond(200, all, body);
        case ByteRange::Kind::Unsatisfiable:
            all.append(qMakePair(QByteArray("Content-Range"), "bytes */" + size));
            return respond(416, all, QByteArray());
        case ByteRange::Kind::Part:
            break;
    }
    // For a 10-byte body and "bytes=2-5" this says "bytes 2-5/10" and sends 5 - 2 + 1 = 4 bytes,
    // since both ends are inclusive.
    all.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(range.first) + '-' +
                                                          QByteArray::number(range.last) + '/' + size));
    return respond(206, all, body.mid(range.first, range.last - range.first + 1));
}

bool LoopbackHttpServer::Connection::respondRaw(const QByteArray& bytes) {
    return send(bytes.constData(), bytes.size());
}

bool LoopbackHttpServer::Connection::write(const QByteArray& bytes) {
    return send(bytes.constData(), bytes.size());
}

bool LoopbackHttpServer::Connection::open() const {
    return _open && !_server->_stopping.load();
}

// Shuts down only the sending side. The descriptor stays valid so that finish can still read from
// it, and serve closes it afterwards.
void LoopbackHttpServer::Connection::close() {
    if (_open) {
        ::shutdown(_fd, SHUT_WR);
        _open = false;
    }
}

bool LoopbackHttpServer::Connection::pause(double seconds) {
    std::unique_lock lock(_server->_mutex);
    // Clamped to between zero and one day: pause(-3) does not wait, and a huge value cannot
    // overflow the clock arithmetic.
    const auto duration = std::chrono::duration<double>(qBound(0.0, seconds, 86400.0));
    // wait_for returns the predicate's value, true when stopping, so the negation gives true for a
    // pause that ran its full time. The mutex is released while waiting, so other connections
    // carry on.
    return !_server->_stopCondition.wait_for(lock, duration, [this] { return _server->_stopping.load(); });
}

bool LoopbackHttpServer::Connection::send(const char* data, qsizetype size) {
    // Set even if nothing gets through: serve uses it to decide whether the handler tried to
    // answer, and must not add a 500 after a partial response.
    _wrote = true;
    while (size > 0) {
        if (!open()) {
            return false;
        }
        // May accept only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return; without it SIGPIPE would by default end the process. A send
        // blocked on a slow peer is released by the shutdown in stop().
        const ssize_t sent = ::send(_fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            _open = false;
            return false;
        }
        data += sent;
        size -= sent;
    }
    // An empty write therefore reports whether the connection is still usable.
    return open();
}

// --- Server

LoopbackHttpServer::LoopbackHttpServer(quint16 port) {
    _fallback = [](const Request&, Connection& connection) {
        connection.respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not Found\n");
    };

    // Formats errno before closing anything, because close may overwrite it. With _listenFd back
    // at -1, listening() is false, and no thread has been started yet.
    auto fail = [this](const char* what) {
        _error =
            QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        closeFd(_listenFd);
        closeFd(_wakeFds[0]);
        closeFd(_wakeFds[1]);
    };

    // Non-blocking, so the write in stop() cannot hang however often stop() is called.
    if (::pipe2(_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail("pipe");
        return;
    }
    // The listener is non-blocking because a pending connection can vanish between poll and
    // accept4; a blocking accept would then sleep where the wake pipe cannot reach it.
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (_listenFd < 0) {
        fail("socket");
        return;
    }
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fail("bind");
        return;
    }
    if (::listen(_listenFd, 128) != 0) {
        fail("listen");
        return;
    }
    // With port 0 the kernel chooses a free port, which is known only after bind, so it is read
    // back here.
    socklen_t length = sizeof address;
    if (::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("getsockname");
        return;
    }
    _port = ntohs(address.sin_port);
    // Started last, since acceptLoop reads the descriptors without a lock and a handler may ask
    // for the port at once.
    _acceptThread = std::thread(&LoopbackHttpServer::acceptLoop, this);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
    // A server destroyed from one of its own handlers cannot wait for that thread.
    for (auto& worker : _workers) {
        if (worker->thread.joinable()) {
            worker->thread.detach();
        }
    }
    // Kept open until here because stop() may run more than once and writes to the pipe each time.
    closeFd(_wakeFds[0]);
    closeFd(_wakeFds[1]);
}

bool LoopbackHttpServer::listening() const {
    std::lock_guard lock(_mutex);
    return _listenFd >= 0 && !_stopping.load();
}

QString LoopbackHttpServer::errorString() const {
    std::lock_guard lock(_mutex);
    return _error;
}

// Needs no lock: _port is written only in the constructor, before the accept thread exists. It
// stays 0 if construction failed.
quint16 LoopbackHttpServer::port() const {
    return _port;
}

QByteArray LoopbackHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + QByteArray::number(_port);
}

void LoopbackHttpServer::route(const QByteArray& path, Handler handler) {
    std::lock_guard lock(_mutex);
    _routes[path] = std::move(handler);
}

void LoopbackHttpServer::route(const QByteArray& path, int status,
                               const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body) {
    // The handler owns copies of the answer, so the caller's arguments need not outlive this call.
    route(path, [status, headers, body](const Request& request, Connection& connection) {
        connection.respondRanged(request, status, headers, body);
    });
}

LoopbackHttpServer::ByteRange LoopbackHttpServer::byteRange(const QByteArray& rangeHeader, qint64 size) {
    ByteRange whole;
    const QByteArray value = rangeHeader.trimmed();
    if (value.size() < 6 || value.left(6).compare("bytes=", Qt::CaseInsensitive) != 0) {
        return whole;
    }
    const QByteArray asked = value.mid(6).trimmed();
    const qsizetype dash = asked.indexOf('-');
    if (dash < 0 || asked.contains(',')) {
        return whole;
    }
    // Digits only (no sign, no blanks), at most 18 of them so the value fits.
    const auto number = [](const QByteArray& text, qint64& out) {
        if (text.isEmpty() || text.size() > 18) {
            return false;
        }
        for (char c : text) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        out = text.toLongLong();
        return true;
    };
    const QByteArray from = asked.left(dash);
    const QByteArray to = asked.mid(dash + 1);
    ByteRange range;
    // Suffix form, the last N bytes. With size 10, "bytes=-3" gives 7..9, and "bytes=-50" is cut
    // to the whole body, 0..9.
    if (from.isEmpty()) {
        qint64 suffix = 0;
        if (!number(to, suffix)) {
            return whole;
        }
        // "bytes=-0" asks for nothing and an empty body has nothing to give, so neither can yield
        // a part.
        if (suffix == 0 || size <= 0) {
            range.kind = ByteRange::Kind::Unsatisfiable;
            return range;
        }
        range.kind = ByteRange::Kind::Part;
        range.first = size - std::min(suffix, size);
        range.last = size - 1;
        return range;
    }
    qint64 first = 0;
    qint64 last = -1;
    // An end before the start, as in "bytes=5-2", makes the header malformed and so ignored, not
    // unsatisfiable. An open end, as in "bytes=5-", skips both checks on the end.
    if (!number(from, first) || (!to.isEmpty() && !number(to, last)) || (!to.isEmpty() && last < first)) {
        return whole;
    }
    // With size 10, "bytes=10-" starts just past the last byte, 9. An empty body ends up here for
    // every start.
    if (first >= size) {
        range.kind = ByteRange::Kind::Unsatisfiable;
        return range;
    }
    range.kind = ByteRange::Kind::Part;
    range.first = first;
    // An end past the body is cut back: "bytes=7-99" of 10 bytes becomes 7..9.
    range.last = to.isEmpty() ? size - 1 : std::min(last, size - 1);
    return range;
}

void LoopbackHttpServer::routePrefix(const QByteArray& prefix, Handler handler) {
    std::lock_guard lock(_mutex);
    _prefixRoutes[prefix] = std::move(handler);
}

void LoopbackHttpServer::setFallback(Handler handler) {
    std::lock_guard lock(_mutex);
    _fallback = std::move(handler);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

// Compares the path without its query, so "/a?x=1" and "/a?x=2" both count for "/a".
int LoopbackHttpServer::requestCount(const QByteArray& path) const {
    std::lock_guard lock(_mutex);
    int count = 0;
    for (const auto& request : _requests) {
        if (request.path == path) {
            ++count;
        }
    }
    return count;
}

void LoopbackHttpServer::stop() {
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex so that a waiter in pause or acceptLoop cannot check the flag, miss
        // the notification and then sleep on.
        _stopping = true;
        // Wakes every connection thread blocked in a read or a write; each closes its own socket.
        for (const auto& worker : _workers) {
            // Once serve has closed the socket, the same number may belong to another descriptor,
            // which must not be shut down.
            if (worker->fd >= 0) {
                ::shutdown(worker->fd, SHUT_RDWR);
            }
        }
    }
    _stopCondition.notify_all();
    // acceptLoop polls without a timeout, so only this byte gets it moving. Nothing reads the
    // byte, so the pipe stays readable; a failed write to a full pipe does no harm for the same
    // reason.
    if (_wakeFds[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(_wakeFds[1], &byte, 1);
    }
    // Must come before the listener is closed, as acceptLoop uses _listenFd without the lock, and
    // before join(true), as it could still add workers.
    if (_acceptThread.joinable()) {
        _acceptThread.join();
    }
    {
        std::lock_guard lock(_mutex);
        closeFd(_listenFd);
    }
    join(true);
}

void LoopbackHttpServer::acceptLoop() {
    while (!_stopping.load()) {
        pollfd fds[2] = {{_listenFd, POLLIN, 0}, {_wakeFds[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            qWarning() << "LoopbackHttpServer: poll failed:" << std::strerror(errno);
            return;
        }
        if (fds[1].revents != 0 || _stopping.load()) {
            return;
        }
        // On Linux the accepted socket does not inherit the listener's non-blocking mode, and the
        // recv and send loops rely on it blocking.
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: give finished connections a moment instead of spinning.
                std::unique_lock lock(_mutex);
                _stopCondition.wait_for(lock, std::chrono::milliseconds(50),
                                        [this] { return _stopping.load(); });
            }
            // Other failures, such as EAGAIN after a peer gave up, simply go back to poll.
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Reaps finished threads on each new connection, so they do not pile up until stop(). It
        // takes _mutex itself and must run before the lock below.
        join(false);
        std::lock_guard lock(_mutex);
        // stop() may already have gone through the worker list; a connection added now would miss
        // its shutdown and could keep stop() waiting.
        if (_stopping.load()) {
            ::close(fd);
            return;
        }
        auto worker = std::make_unique<Worker>();
        worker->fd = fd;
        Worker* raw = worker.get();
        _workers.push_back(std::move(worker));
        // The thread starts with the lock held, and serve takes that lock first, so the handle is
        // stored before the worker can be marked done. The raw pointer stays valid because the
        // list holds the Worker by unique_ptr.
        raw->thread = std::thread(&LoopbackHttpServer::serve, this, raw);
    }
}

void LoopbackHttpServer::join(bool all) {
    std::list<std::unique_ptr<Worker>> joining;
    {
        std::lock_guard lock(_mutex);
        const auto self = std::this_thread::get_id();
        for (auto it = _workers.begin(); it != _workers.end();) {
            // Taken before the splice, which moves the node into the other list; stepping on from
            // it afterwards would walk the wrong list.
            auto next = std::next(it);
            if (((*it)->done || all) && (*it)->thread.get_id() != self) {
                joining.splice(joining.end(), _workers, it);
            }
            it = next;
        }
    }
    // Joined without the lock, because a worker needs _mutex to finish and would otherwise
    // deadlock with this loop. Each Worker is destroyed only after its join, since destroying a
    // joinable std::thread terminates the process.
    for (auto& worker : joining) {
        if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
}

void LoopbackHttpServer::serve(Worker* worker) {
    int fd;
    {
        std::lock_guard lock(_mutex);
        fd = worker->fd;
    }
    Request request;
    // A negative result skips both branches below: the peer is gone or the server is stopping, so
    // nothing is answered or recorded.
    const int status = readRequest(fd, request);
    Connection connection(this, fd, request.method == "HEAD");
    if (status > 0) {
        connection.respond(status, {{"Content-Type", "text/plain; charset=utf-8"}},
                           reasonPhrase(status) + '\n');
    } else if (status == 0) {
        // Copied under the lock and called after it is released, so a handler may add routes,
        // pause or stop the server, and replacing its route does not destroy the function being
        // run.
        Handler handler;
        {
            std::lock_guard lock(_mutex);
            _requests.append(request);
            auto found = _routes.find(request.path);
            if (found != _routes.end()) {
                handler = found->second;
            } else {
                // Starts below zero so that an empty prefix, of length 0, can match too. For
                // "/a/b/c", the prefix "/a/b" (4) beats "/a" (2).
                qsizetype longest = -1;
                for (const auto& [prefix, h] : _prefixRoutes) {
                    if (request.path.startsWith(prefix) && prefix.size() > longest) {
                        longest = prefix.size();
                        handler = h;
                    }
                }
                if (longest < 0) {
                    handler = _fallback;
                }
            }
        }
        // An exception leaving a std::thread's function would terminate the whole process.
        try {
            if (handler) {
                handler(request, connection);
            }
        } catch (const std::exception& error) {
            qWarning() << "LoopbackHttpServer: handler for" << request.path << "threw:" << error.what();
        } catch (...) {
            qWarning() << "LoopbackHttpServer: handler for" << request.path << "threw";
        }
        if (!connection._wrote) {
            connection.respond(500, {{"Content-Type", "text/plain; charset=utf-8"}}, "No answer\n");
        }
    }
    // Runs before the lock is taken, as it may last the whole linger time.
    finish(connection);
    std::lock_guard lock(_mutex);
    // Closed under the lock so that stop() sees either an open socket or -1. Once done is set and
    // the lock released, another thread may join and free the worker, so nothing may touch it
    // after this.
    closeFd(worker->fd);
    worker->done = true;
}

void LoopbackHttpServer::finish(Connection& connection) {
    connection.close();
    // Read until the peer closes (or the linger time passes, or the server stops), so input the request
    // did not use cannot turn the close into a reset that discards the answer on the peer's side.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
    char scratch[4096];
    while (!_stopping.load()) {
        // Recomputed on every turn, so a peer that keeps sending small pieces cannot stretch the
        // linger time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fds = {connection._fd, POLLIN, 0};
        const int ready = ::poll(&fds, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t got = ::recv(connection._fd, scratch, sizeof scratch, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
    }
}

int LoopbackHttpServer::readRequest(int fd, Request& request) {
    QByteArray buffer;
    char chunk[8192];
    // Appends one chunk to the buffer. False means the end of the stream, an error or a stopping
    // server, and readRequest then gives up with -1.
    auto receive = [&]() -> bool {
        for (;;) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0 || _stopping.load()) {
                return false;
            }
            buffer.append(chunk, got);
            return true;
        }
    };

    // The head ends at the first empty line; bare line feeds are accepted as line ends.
    qsizetype headEnd = -1;
    qsizetype bodyStart = -1;
    // Each round scans only the new bytes but looks back up to two, so an ending split across
    // reads is found: after "\r\n\r" in one read, the "\n" of the next completes it.
    for (qsizetype searched = 0;;) {
        for (qsizetype i = qMax<qsizetype>(searched, 1); i < buffer.size(); ++i) {
            if (buffer[i] != '\n') {
                continue;
            }
            if (buffer[i - 1] == '\n') {
                headEnd = i - 1;
            } else if (i >= 2 && buffer[i - 1] == '\r' && buffer[i - 2] == '\n') {
                // For "GET / HTTP/1.1\r\n\r\n" the last line feed is at i = 17, so headEnd is 15
                // and bodyStart 18. The "\r" left at 14 is chopped off below.
                headEnd = i - 2;
            }
            if (headEnd >= 0) {
                bodyStart = i + 1;
                break;
            }
        }
        if (headEnd >= 0) {
            break;
        }
        searched = buffer.size();
        if (buffer.size() > kMaxHeaderBytes) {
            return 400;
        }
        if (!receive()) {
            return -1;
        }
    }
    // The check in the loop sees only unfinished heads; this one catches a head whose last chunk
    // both completed it and crossed the limit.
    if (bodyStart > kMaxHeaderBytes) {
        return 400;
    }

    QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    for (auto& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    const QList<QByteArray> parts = lines.takeFirst().split(' ');
    // Exactly one space between the parts: a doubled space yields a fourth, empty part and a 400.
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1.")) {
        return 400;
    }
    request.method = parts[0];
    request.target = parts[1];
    // Cut at the first question mark: "/a?x=1?y" gives path "/a" and query "x=1?y". Nothing is
    // percent-decoded, so routes match the raw bytes.
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);

    for (const QByteArray& line : lines) {
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            return 400;  // obsolete line folding
        }
        const qsizetype colon = line.indexOf(':');
        // Also refuses a blank before the colon, as in "Host : x", since a space is no token
        // character.
        if (colon <= 0 || !isToken(line.left(colon))) {
            return 400;
        }
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    // Only bodies measured by Content-Length are read; a chunked one would have no known end here.
    if (!request.header("Transfer-Encoding").isEmpty()) {
        return 501;
    }
    qint64 length = 0;
    bool lengthSeen = false;
    for (const auto& header : request.headers) {
        if (header.first.compare("Content-Length", Qt::CaseInsensitive) != 0) {
            continue;
        }
        bool ok = false;
        const qint64 value = header.second.toLongLong(&ok);
        // Repeated lengths pass if they agree; 5 and then 7 is a 400, because the end of the body
        // would be ambiguous. The plus sign needs its own test, as toLongLong accepts it.
        if (!ok || value < 0 || header.second.startsWith('+') || (lengthSeen && value != length)) {
            return 400;
        }
        length = value;
        lengthSeen = true;
    }
    if (length > kMaxBodyBytes) {
        return 413;
    }
    // Such a client may hold its body back until told to go on. If the body has already arrived in
    // full, no interim answer is needed.
    if (length > buffer.size() - bodyStart &&
        request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (::send(fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL) < 0) {
            return -1;
        }
    }
    while (buffer.size() - bodyStart < length) {
        if (!receive()) {
            return -1;
        }
    }
    // Bytes beyond the declared length are left out, as the connection serves just one request.
    request.body = buffer.mid(bodyStart, length);
    return 0;
}

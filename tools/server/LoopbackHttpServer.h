// A small HTTP/1.1 server on 127.0.0.1 for tests and the demo stream server. One thread accepts, one
// thread per connection serves one request with blocking I/O and then closes (`Connection: close`).
// Handlers run on the connection's thread and may answer at once or stream bytes over time; stopping
// the server makes every write fail and every pause end, then joins every thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;  // path with query
        QByteArray path;    // without query
        QByteArray query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Case-insensitive, the first match; empty when absent.
        QByteArray header(const QByteArray& name) const;
    };

    // A connection as a handler sees it: write a whole response, or raw bytes over time (for streams).
    // Used only on the connection's own thread.
    class Connection {
    public:
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

        // Writes status line, the headers, Content-Length, `Connection: close` and the body (no body
        // for a HEAD request). Content-Length and Connection among the given headers are replaced.
        bool respond(int status, const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body);
        // Like respond, for a whole resource a client may read in parts: a 200 answer also says
        // `Accept-Ranges: bytes`, and a GET or HEAD asking for one range (`Range: bytes=A-B`, `bytes=A-`
        // or `bytes=-N`) gets 206 with that part and Content-Range, or 416 with `Content-Range: bytes */SIZE`
        // when the body has none of those bytes. Other statuses, and Range headers that do not parse or
        // ask for several ranges, get the whole answer.
        bool respondRanged(const Request& request, int status,
                           const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body);
        // Status line and headers are the caller's (e.g. "ICY 200 OK\r\n...\r\n").
        bool respondRaw(const QByteArray& bytes);
        // False once the peer is gone, the connection was closed or the server stops.
        bool write(const QByteArray& bytes);
        bool open() const;
        // Ends the connection after what was written (the peer sees the end of the stream).
        void close();
        // Sleeps up to the given seconds, returning early (false) when the server stops.
        bool pause(double seconds);

    private:
        friend class LoopbackHttpServer;
        Connection(LoopbackHttpServer* server, int fd, bool headOnly);
        bool send(const char* data, qsizetype size);

        LoopbackHttpServer* _server;
        int _fd;
        bool _headOnly;
        bool _open = true;
        bool _wrote = false;
    };

    using Handler = std::function<void(const Request&, Connection&)>;

    // One `Range` header value against a body of the given size. Whole: no usable range (absent,
    // malformed, another unit or several ranges); Part: the bytes first..last, both inclusive, within
    // the body; Unsatisfiable: a valid range that names no byte of it.
    struct ByteRange {
        enum class Kind { Whole, Part, Unsatisfiable };
        Kind kind = Kind::Whole;
        qint64 first = 0;
        qint64 last = -1;
    };
    static ByteRange byteRange(const QByteArray& rangeHeader, qint64 size);

    explicit LoopbackHttpServer(quint16 port = 0);
    // Stops: closes the listener and every connection, joins every thread.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool listening() const;
    QString errorString() const;
    quint16 port() const;
    // "http://127.0.0.1:PORT"
    QByteArray baseUrl() const;

    // Exact path match; a later route for the same path replaces the earlier one.
    void route(const QByteArray& path, Handler handler);
    // A fixed answer; a 200 one honours byte ranges (see Connection::respondRanged).
    void route(const QByteArray& path, int status, const QList<QPair<QByteArray, QByteArray>>& headers,
               const QByteArray& body);
    // For paths without a route; by default 404 with a short text body.
    void setFallback(Handler handler);
    // Paths that begin with the prefix, when no exact route matches; the longest prefix wins.
    void routePrefix(const QByteArray& prefix, Handler handler);

    // Every request received in full, in order.
    QList<Request> requests() const;
    int requestCount(const QByteArray& path) const;

    // Idempotent. Called from a handler it does not wait for that handler's own thread.
    void stop();

private:
    struct Worker {
        std::thread thread;
        int fd = -1;  // guarded by _mutex; -1 once the connection's socket is closed
        bool done = false;
    };

    void acceptLoop();
    void serve(Worker* worker);
    // Reads one request; 0 when complete, an HTTP status for a bad one, -1 when the peer went away.
    int readRequest(int fd, Request& request);
    void finish(Connection& connection);
    // Joins the workers that have finished (all of them with `all`, except the calling thread's own).
    void join(bool all);

    mutable std::mutex _mutex;
    std::condition_variable _stopCondition;
    std::atomic<bool> _stopping{false};
    int _listenFd = -1;
    int _wakeFds[2] = {-1, -1};
    quint16 _port = 0;
    QString _error;
    std::thread _acceptThread;
    std::map<QByteArray, Handler> _routes;
    std::map<QByteArray, Handler> _prefixRoutes;
    Handler _fallback;
    QList<Request> _requests;
    std::list<std::unique_ptr<Worker>> _workers;
};

// URLConnection against loopback servers, on the main thread's event loop and on a thread with a loop of
// its own: the response, pieces in order, redirects, failures, idle timeouts, cancelling from anywhere
// and many connections in a row.
#include "platform/net/URLConnection.h"

#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QDir>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Connection = LoopbackHttpServer::Connection;
using Request = LoopbackHttpServer::Request;

// What one connection reported, in order.
struct Report {
    QList<QByteArray> events;  // "response", "data", "finished", "failed"
    URLResponse response;
    QList<QByteArray> pieces;
    QString error;
    QSet<QThread*> threads;

    // Only the last event counts. A callback arriving after the end would make this false again.
    bool ended() const {
        return !events.isEmpty() && (events.last() == "finished" || events.last() == "failed");
    }
    QByteArray body() const { return pieces.join(); }
    // The events with runs of "data" told once: "response data finished".
    QByteArray shape() const {
        QList<QByteArray> words;
        for (const QByteArray& event : events) {
            // A word is left out only when it and the one before it are both "data". How many
            // pieces a body comes in depends on timing, so tests compare this form: "response data
            // data finished" becomes "response data finished", while data after the end would
            // still show.
            if (words.isEmpty() || event != "data" || words.last() != "data") {
                words.append(event);
            }
        }
        return words.join(' ');
    }
};

// Records callbacks as they come, on whichever thread; `calls` counts every callback that started.
class Recorder {
public:
    struct Hooks {
        std::function<void(const URLResponse&)> response;
        std::function<void(const QByteArray&)> data;
    };

    // The callbacks hold a pointer to this recorder, so it must outlive the connection. Tests
    // declare the recorder first for that reason: locals are destroyed in reverse order. The hooks
    // are copied into the callbacks and need no care.
    URLConnection::Callbacks callbacks(Hooks hooks = {}) {
        URLConnection::Callbacks callbacks;
        callbacks.response = [this, hooks](const URLResponse& response) {
            // The event is noted before the hook runs, so a hook that cancels or deletes the
            // connection finds it already counted. The lock is released by then too, so a hook may
            // call calls() or report() without blocking itself.
            note("response", [&](Report& report) { report.response = response; });
            if (hooks.response) {
                hooks.response(response);
            }
        };
        callbacks.data = [this, hooks](const QByteArray& piece) {
            note("data", [&](Report& report) { report.pieces.append(piece); });
            if (hooks.data) {
                hooks.data(piece);
            }
        };
        callbacks.finished = [this] { note("finished", [](Report&) {}); };
        callbacks.failed = [this](const QString& error) {
            note("failed", [&](Report& report) { report.error = error; });
        };
        return callbacks;
    }

    // Returns a copy made under the lock, so the test can look at it while callbacks go on
    // elsewhere.
    Report report() const {
        std::lock_guard lock(_mutex);
        return _report;
    }
    int calls() const { return _calls.load(); }
    bool ended() const { return report().ended(); }

private:
    void note(const QByteArray& event, const std::function<void(Report&)>& change) {
        // Counted before the lock is taken, so a callback that is still waiting for the lock is
        // included in calls().
        ++_calls;
        std::lock_guard lock(_mutex);
        _report.events.append(event);
        _report.threads.insert(QThread::currentThread());
        change(_report);
    }

    mutable std::mutex _mutex;
    Report _report;
    std::atomic<int> _calls = 0;
};

// A thread turning an event loop of its own; perform() runs work there and waits for it.
class LoopThread {
public:
    LoopThread() {
        // Work invoked on an object runs on the thread that object belongs to, so moving it is
        // what sends perform() to the worker.
        _context->moveToThread(&_thread);
        // The object belongs to the worker now, so it is deleted there: Qt carries out such
        // deferred deletions when a thread finishes. The connection is made before the start so
        // that the signal cannot be missed.
        QObject::connect(&_thread, &QThread::finished, _context, &QObject::deleteLater);
        _thread.start();
    }
    ~LoopThread() { stop(); }

    void perform(const std::function<void()>& work) {
        // Blocks until the work has run, so the work may capture the caller's locals by reference.
        // Calling it from the worker itself would deadlock, and it must not be called after
        // stop(), when the context object is gone.
        QMetaObject::invokeMethod(_context, work, Qt::BlockingQueuedConnection);
    }
    // Ends the loop; true once the thread has finished.
    bool stop() {
        // quit() only asks the loop to end, so wait() is what confirms it, for up to ten seconds.
        // After an earlier stop() the destructor's call finds the thread finished and returns at
        // once.
        _thread.quit();
        return _thread.wait(10000);
    }
    QThread* thread() { return &_thread; }

private:
    QThread _thread;
    QObject* _context = new QObject;
};

// A stream that goes on until the client goes away; `writes` counts what the server got out.
struct EndlessStream {
    std::atomic<int> writes = 0;
    // Set when a write or a pause fails, which is how a test learns that the client has really
    // closed its side. It is the handler's last use of this object, so a test that has waited for
    // it may let the stream go.
    std::atomic<bool> ended = false;

    LoopbackHttpServer::Handler handler() {
        return [this](const Request&, Connection& c) {
            c.respondRaw("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            // 512 bytes about every 2 milliseconds keep data callbacks coming, so a cancel or
            // delete has live traffic to interrupt.
            while (c.write(QByteArray(512, 'a')) && c.pause(0.002)) {
                ++writes;
            }
            ended = true;
        };
    }
};

int openDescriptors() {
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listening()) << server.errorString().toStdString(); }

    QUrl url(const QByteArray& target) const { return QUrl::fromEncoded(server.baseUrl() + target); }

    // The timeout is in seconds. The default of 10 is far above what a loopback answer takes, so
    // only tests about timeouts pass their own.
    HttpRequest request(const QByteArray& target, double timeout = 10) const {
        HttpRequest request;
        request.url = url(target);
        request.timeout = timeout;
        return request;
    }

    // Runs one connection to its end, started on the given thread (the main thread without one), and
    // deletes it there.
    static Report run(const HttpRequest& request, LoopThread* thread = nullptr) {
        Recorder recorder;
        std::unique_ptr<URLConnection> connection;
        auto onItsThread = [thread](const std::function<void()>& work) {
            // Without a thread the work runs directly on the caller's, which for these tests is
            // the main one.
            thread ? thread->perform(work) : work();
        };
        // Created and started in one piece of work, so both happen on the thread whose loop will
        // drive the connection.
        onItsThread([&] {
            connection = std::make_unique<URLConnection>(request, recorder.callbacks());
            connection->start();
        });
        // For a connection on the main thread the callbacks arrive during this wait, so it has to
        // keep the event loop turning. A plain sleep would never see the end.
        EXPECT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 10000))
            << request.url.toDisplayString().toStdString();
        // Deleted on its own thread and before the report is copied, so the report covers
        // everything the connection ever said. The recorder is still alive at this point, which
        // the callbacks need.
        onItsThread([&] { connection.reset(); });
        return recorder.report();
    }

    LoopbackHttpServer server;
};

}  // namespace

TEST_F(URLConnectionTest, DeliversTheResponseThenTheBodyThenTheEnd) {
    server.route("/hello", [](const Request& request, Connection& c) {
        // The same header name is sent twice in different case, and the content type has capitals
        // and a parameter, to tell the raw headers from the values derived from them.
        c.respond(200, {{"Content-Type", "Text/HTML; charset=utf-8"}, {"X-Twice", "one"}, {"x-twice", "two"}},
                  "hello " + request.body);
    });
    HttpRequest post = request("/hello?q=1");
    post.method = "POST";
    post.body = "there";
    post.headers = {{"X-Client", "yes"}};
    const Report report = run(post);

    EXPECT_EQ(report.shape(), "response data finished");
    EXPECT_EQ(report.body(), "hello there");
    // The connection was started here, so every callback must have run on this thread and no
    // other.
    EXPECT_EQ(report.threads, QSet<QThread*>{QThread::currentThread()});
    const URLResponse& response = report.response;
    EXPECT_EQ(response.status, 200);
    // The type is in lower case and without its parameter, while the header itself, checked below,
    // keeps the server's spelling.
    EXPECT_EQ(response.mimeType, "text/html");
    // The body is "hello " and "there", 6 + 5 = 11 bytes.
    EXPECT_EQ(response.expectedContentLength, 11);
    EXPECT_EQ(response.url, post.url);
    // The lookup ignores case and gives the first of several headers with the same name.
    EXPECT_EQ(response.header("X-TWICE"), "one");
    EXPECT_EQ(response.header("content-type"), "Text/HTML; charset=utf-8");
    EXPECT_EQ(response.header("X-Absent"), "");
    // Repeated headers must stay separate entries in the order sent. indexOf() gives -1 for a
    // missing one, so the two checks below prove that both exist as well as their order.
    const qsizetype one = response.headers.indexOf(qMakePair(QByteArray("X-Twice"), QByteArray("one")));
    const qsizetype two = response.headers.indexOf(qMakePair(QByteArray("x-twice"), QByteArray("two")));
    EXPECT_GE(one, 0);
    EXPECT_GT(two, one);

    const Request seen = server.requests().value(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.query, "q=1");
    EXPECT_EQ(seen.body, "there");
    // The request set no User-Agent, so this is the default one. Its own X-Client header is sent
    // beside it.
    EXPECT_EQ(seen.header("User-Agent"), "tesmorvel");
    EXPECT_EQ(seen.header("X-Client"), "yes");
}

TEST_F(URLConnectionTest, AcceptsAnIcyStatusLineAndAnEndByClosing) {
    server.route("/stream", [](const Request&, Connection& c) {
        // The status line starts with ICY instead of an HTTP version, and there is no
        // Content-Length, so only the closing of the connection marks the end of the body.
        c.respondRaw("ICY 200 OK\r\nicy-metaint:8192\r\nContent-Type: audio/mpeg\r\n\r\n");
        // Bytes outside ASCII, so any treatment of the body as text would change them and fail the
        // comparison at the end.
        c.write(QByteArray(1000, '\xff'));
        c.write(QByteArray(1000, '\xfb'));
        c.close();
    });
    const Report report = run(request("/stream"));
    EXPECT_EQ(report.shape(), "response data finished") << report.error.toStdString();
    EXPECT_EQ(report.response.status, 200);
    const QList<QPair<QByteArray, QByteArray>> headers = {{"icy-metaint", "8192"},
                                                          {"Content-Type", "audio/mpeg"}};
    // Comparing the whole list shows that names keep their spelling and order and that the status
    // line has not slipped in as a header.
    EXPECT_EQ(report.response.headers, headers);
    EXPECT_EQ(report.response.header("ICY-METAINT"), "8192");
    EXPECT_EQ(report.response.mimeType, "audio/mpeg");
    // -1 stands for a length the server did not announce.
    EXPECT_EQ(report.response.expectedContentLength, -1);
    EXPECT_EQ(report.body(), QByteArray(1000, '\xff') + QByteArray(1000, '\xfb'));
}

TEST_F(URLConnectionTest, PiecesArriveInOrderWhileTheServerIsStillWriting) {
    // Halfway the server waits until the client has seen data: what arrives is not held back to the end.
    std::atomic<bool> clientHasData = false;
    QByteArray expected;
    for (int i = 0; i < 400; ++i) {
        expected += "piece " + QByteArray::number(i) + ';';
    }
    server.route("/pieces", [&](const Request&, Connection& c) {
        c.respondRaw("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
        for (int i = 0; i < 400; ++i) {
            c.write("piece " + QByteArray::number(i) + ';');
            // A short pause after every twentieth piece spreads the writes out, so the client gets
            // the body in several arrivals.
            if (i % 20 == 0) {
                c.pause(0.001);
            }
            // Entered only for piece 200. The cap of 1000 rounds of 0.01 seconds, about ten
            // seconds, lets the handler finish even if the client never reports data.
            for (int wait = 0; i == 200 && !clientHasData && wait < 1000; ++wait) {
                c.pause(0.01);
            }
        }
    });

    LoopThread worker;
    // The null pointer stands for the main thread, and the cast gives both list items the same
    // type. The second round repeats the test on a worker with its own loop.
    for (LoopThread* thread : {static_cast<LoopThread*>(nullptr), &worker}) {
        // Both rounds share the handler, so a flag left set by the first would let the second pass
        // piece 200 without waiting.
        clientHasData = false;
        Recorder recorder;
        std::unique_ptr<URLConnection> connection;
        auto onItsThread = [thread](const std::function<void()>& work) {
            thread ? thread->perform(work) : work();
        };
        Recorder::Hooks hooks;
        // Set on the connection's thread and read on the server's, hence atomic.
        hooks.data = [&](const QByteArray&) { clientHasData = true; };
        onItsThread([&] {
            connection = std::make_unique<URLConnection>(request("/pieces"), recorder.callbacks(hooks));
            connection->start();
        });
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 20000));
        onItsThread([&] { connection.reset(); });

        const Report report = recorder.report();
        EXPECT_EQ(report.shape(), "response data finished") << report.error.toStdString();
        // Each piece carries its number, so a lost, repeated or swapped one changes the joined
        // body.
        EXPECT_EQ(report.body(), expected);
        EXPECT_EQ(report.threads, QSet<QThread*>{thread ? thread->thread() : QThread::currentThread()});
    }
}

TEST_F(URLConnectionTest, FollowsRedirectsReportingOnlyTheFinalAnswer) {
    // The first Location is relative and the second a full address with a query, so both forms
    // must be resolved.
    server.route("/old", 301, {{"Location", "/middle"}, {"X-Hop", "old"}}, "moved");
    server.route("/middle", 302, {{"Location", server.baseUrl() + "/new?x=1"}, {"X-Hop", "middle"}}, "moved");
    server.route("/new", 200, {{"X-Final", "yes"}}, "arrived");

    const Report followed = run(request("/old"));
    EXPECT_EQ(followed.shape(), "response data finished") << followed.error.toStdString();
    EXPECT_EQ(followed.body(), "arrived");
    EXPECT_EQ(followed.response.status, 200);
    // The response names the address that answered last, not the one asked for.
    EXPECT_EQ(followed.response.url, url("/new?x=1"));
    EXPECT_EQ(followed.response.header("X-Final"), "yes");
    // Headers and bodies of the hops must not leak into the final answer; each hop sets X-Hop so
    // that a leftover would be seen.
    EXPECT_EQ(followed.response.header("X-Hop"), "");
    EXPECT_EQ(followed.response.header("Location"), "");

    HttpRequest stay = request("/old");
    // With following switched off the 301 is an answer like any other: its own body, its Location
    // as the server wrote it, and the address first asked for.
    stay.followRedirects = false;
    const Report stayed = run(stay);
    EXPECT_EQ(stayed.shape(), "response data finished");
    EXPECT_EQ(stayed.response.status, 301);
    EXPECT_EQ(stayed.response.header("Location"), "/middle");
    EXPECT_EQ(stayed.response.url, url("/old"));
}

TEST_F(URLConnectionTest, AnyStatusDeliversItsAnswer) {
    const struct {
        int status;
        QByteArray body;
        QByteArray shape;
    } cases[] = {
        {404, "missing", "response data finished"},
        {500, "broken", "response data finished"},
        {204, "", "response finished"},
    };
    // An error status is still an answer, so it ends in "finished" and not in "failed". The 204
    // has no body, so no data callback comes at all.
    for (const auto& c : cases) {
        const QByteArray path = "/status" + QByteArray::number(c.status);
        server.route(path, c.status, {{"Content-Type", "text/plain"}}, c.body);
        const Report report = run(request(path));
        EXPECT_EQ(report.shape(), c.shape) << c.status;
        EXPECT_EQ(report.response.status, c.status);
        EXPECT_EQ(report.body(), c.body);
    }
}

TEST_F(URLConnectionTest, FailuresEndWithFailedAlone) {
    // A redirect to itself, so only a limit on the number of hops can end this connection.
    server.route("/loop", 302, {{"Location", "/loop"}}, "");
    server.route("/to-file", 302, {{"Location", "file:///etc/passwd"}}, "");
    server.route("/", 200, {}, "");
    QByteArray closedPort;
    {
        // This server takes a free port and gives it up at the closing brace. Nothing listens
        // there afterwards, so connecting is refused.
        LoopbackHttpServer closed;
        closedPort = QByteArray::number(closed.port());
    }
    const QByteArray port = QByteArray::number(server.port());
    // The rows cover a refused connection, two schemes that are not allowed, an address without a
    // host, a header value with a line break in it, an endless redirect and a redirect to a local
    // file.
    const struct {
        QByteArray address;
        QList<QPair<QByteArray, QByteArray>> headers;
    } cases[] = {
        {"http://127.0.0.1:" + closedPort + "/", {}},
        {"file:///etc/passwd", {}},
        {"ftp://127.0.0.1:" + port + "/", {}},
        {"http:///no-host", {}},
        {server.baseUrl() + "/", {{"X-Injected", "a\r\nX-Other: b"}}},
        {server.baseUrl() + "/loop", {}},
        {server.baseUrl() + "/to-file", {}},
    };
    LoopThread worker;
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = QUrl::fromEncoded(c.address);
        request.headers = c.headers;
        // Run on the worker so that the thread check means something: even a failure found before
        // any network traffic must be reported on the connection's own thread.
        const Report report = run(request, &worker);
        // The last two cases do receive 302 answers, yet no response may be reported for a hop
        // that leads nowhere.
        EXPECT_EQ(report.shape(), "failed") << c.address.toStdString();
        EXPECT_FALSE(report.error.isEmpty()) << c.address.toStdString();
        EXPECT_EQ(report.threads, QSet<QThread*>{worker.thread()}) << c.address.toStdString();
    }
    // The request with the line break in its header was aimed at this path, so a count of 0 shows
    // that it was refused before being sent.
    EXPECT_EQ(server.requestCount("/"), 0);
    // 11 leaves room for the first request and ten followed redirects.
    EXPECT_LE(server.requestCount("/loop"), 11);
}

TEST_F(URLConnectionTest, NothingReceivedForTheTimeoutFails) {
    // Thirty seconds of silence against a timeout of half a second. When the client gives up, the
    // server can end the pause early.
    server.route("/silent", [](const Request&, Connection& c) { c.pause(30); });
    server.route("/stalled", [](const Request&, Connection& c) {
        c.respondRaw("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        c.write(QByteArray(1000, 'a'));
        c.pause(30);
    });
    // Slow but never quiet for long: the timeout is about idleness, not the whole transfer.
    server.route("/trickle", [](const Request&, Connection& c) {
        c.respondRaw("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        // Twelve gaps of 0.05 seconds make 0.6 seconds, longer than the 0.5 allowed, while no
        // single gap comes near it. A limit on the whole transfer would fail this case.
        for (int i = 0; i < 12 && c.pause(0.05); ++i) {
            c.write("a");
        }
    });
    const struct {
        QByteArray path;
        QByteArray shape;
    } cases[] = {
        {"/silent", "failed"},
        {"/stalled", "response data failed"},
        {"/trickle", "response data finished"},
    };
    for (const auto& c : cases) {
        const Report report = run(request(c.path, 0.5));
        // The stalled stream keeps what it delivered before the silence, so its failure comes
        // after a response and data.
        EXPECT_EQ(report.shape(), c.shape) << c.path.toStdString() << ": " << report.error.toStdString();
        if (c.shape.endsWith("failed")) {
            EXPECT_TRUE(report.error.startsWith("timed out")) << report.error.toStdString();
        }
    }
}

TEST_F(URLConnectionTest, ABodyThatEndsAtCloseIsReadInBatchesOnceUnderWay) {
    // 133120 bytes, sent as one block so that the small writes after it fall in the batched part
    // of the body.
    constexpr qsizetype Start = 130 * 1024;  // past the bytes that come as they arrive
    server.route("/endless", [](const Request&, Connection& c) {
        c.respondRaw("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        c.write(QByteArray(Start, 'a'));
        // 300 writes of 100 bytes with a millisecond between them. Passed on as they arrive, they
        // would make a long run of tiny pieces.
        for (int i = 0; i < 300 && c.pause(0.001); ++i) {
            c.write(QByteArray(100, 'b'));
        }
        c.close();
    });
    const Report report = run(request("/endless"));
    ASSERT_EQ(report.shape(), "response data finished") << report.error.toStdString();
    EXPECT_EQ(report.body(), QByteArray(Start, 'a') + QByteArray(300 * 100, 'b'));
    // Once batched, only the last piece (read at the close) may be smaller than a batch.
    qsizetype received = 0;
    int small = 0;
    for (const QByteArray& piece : report.pieces) {
        // `received` is the count before this piece. The extra 4096 bytes of margin leave out the
        // pieces around the point where batching begins, so checking starts at byte 133120 + 4096
        // = 137216.
        if (received >= Start + 4096 && piece.size() < 4096) {
            ++small;
        }
        received += piece.size();
    }
    EXPECT_LE(small, 1) << report.pieces.size() << " pieces";
}

TEST_F(URLConnectionTest, ABatchedBodyTooSlowForItsBatchesStillArrivesAndStillTimesOut) {
    constexpr qsizetype Start = 130 * 1024;
    server.route("/slow", [](const Request&, Connection& c) {
        c.respondRaw("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        c.write(QByteArray(Start, 'a'));
        // Twelve single bytes never fill a batch of 4096, and together they take 0.6 seconds
        // against a timeout of 0.5. The trickle must therefore count as activity although no batch
        // is complete.
        for (int i = 0; i < 12 && c.pause(0.05); ++i) {
            c.write("b");
        }
        c.close();
    });
    server.route("/stalled", [](const Request&, Connection& c) {
        c.respondRaw("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        c.write(QByteArray(Start, 'a'));
        // 100 bytes, less than a batch, and then silence. Nothing further arrives to push them
        // out, so the timeout itself must bring them up.
        c.write(QByteArray(100, 'b'));
        c.pause(30);
    });
    const Report slow = run(request("/slow", 0.5));
    EXPECT_EQ(slow.shape(), "response data finished") << slow.error.toStdString();
    EXPECT_EQ(slow.body(), QByteArray(Start, 'a') + QByteArray(12, 'b'));
    // The bytes below a batch are read before the stall counts as one.
    const Report stalled = run(request("/stalled", 0.5));
    EXPECT_EQ(stalled.shape(), "response data failed");
    EXPECT_TRUE(stalled.error.startsWith("timed out")) << stalled.error.toStdString();
    // The data has to come before the failure; the tail of 100 bytes would be missing if the
    // connection gave up first.
    EXPECT_EQ(stalled.body(), QByteArray(Start, 'a') + QByteArray(100, 'b'));
}

TEST_F(URLConnectionTest, TheRequestsCancelledFlagFailsTheConnection) {
    server.route("/silent", [](const Request&, Connection& c) { c.pause(30); });
    // The flag is shared: the request holds one pointer and the test keeps the other, so it can be
    // set after the connection has started.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // A timeout of 30 seconds, so the end of this connection can only come from the flag.
    HttpRequest silent = request("/silent", 30);
    silent.cancelled = cancelled;
    Recorder recorder;
    URLConnection connection(silent, recorder.callbacks());
    connection.start();
    // Waits until the server has the request, so the flag is raised on a transfer in progress and
    // not before the start.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount("/silent") == 1; }));
    cancelled->store(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }));
    // Raising the flag is reported to the owner as a failure, unlike cancel(), after which no
    // further callback comes.
    EXPECT_EQ(recorder.report().shape(), "failed");
    EXPECT_EQ(recorder.report().error, "cancelled");
}

TEST_F(URLConnectionTest, CancelFromAnotherThreadStopsEveryCallback) {
    EndlessStream stream;
    server.route("/endless", stream.handler());
    LoopThread worker;
    for (int round = 0; round < 10; ++round) {
        stream.ended = false;
        Recorder recorder;
        std::unique_ptr<URLConnection> connection;
        // Callbacks take a while, so the cancel often meets one in progress: it returns after that one.
        std::atomic<bool> inCallback = false;
        Recorder::Hooks hooks;
        // Each callback takes about a millisecond and marks itself as running, so the check after
        // cancel() can see whether one was cut across.
        hooks.data = [&](const QByteArray&) {
            inCallback = true;
            QThread::usleep(1000);
            inCallback = false;
        };
        worker.perform([&] {
            connection = std::make_unique<URLConnection>(request("/endless"), recorder.callbacks(hooks));
            connection->start();
        });
        // The threshold grows from 5 in the first round to 5 + 9 * 3 = 32 in the last, so the
        // cancel falls at different points of the stream.
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.calls() > 5 + round * 3; }));

        connection->cancel();
        // Were cancel() to return while a callback was still running, this could read true, and
        // the caller could not yet free what the callback uses.
        EXPECT_FALSE(inCallback.load());
        // Taken right after cancel() returned. From here on the count must not change, however
        // many bytes are already on their way.
        const int callsAtCancel = recorder.calls();
        EXPECT_TRUE(connection->isCancelled());
        // The worker closes the connection on its own thread: the server's writes start failing.
        ASSERT_TRUE(testsupport::waitUntil([&] { return stream.ended.load(); }));
        // An empty blocking call works as a barrier: it runs after what was queued on the worker
        // before it, so a late callback would have been counted by the time it returns.
        worker.perform([] {});  // whatever the worker had queued has run
        EXPECT_EQ(recorder.calls(), callsAtCancel);
        EXPECT_EQ(recorder.report().shape(), "response data");
        // Deleted on the worker, while the recorder and the hook's flag, declared earlier, are
        // still there.
        worker.perform([&] { connection.reset(); });
    }
}

TEST_F(URLConnectionTest, CancelOrDeleteFromInsideACallback) {
    EndlessStream stream;
    server.route("/endless", stream.handler());
    enum class Where { Response, Data };
    enum class How { Cancel, Delete };
    const struct {
        Where where;
        How how;
        QByteArray shape;
    } cases[] = {
        {Where::Response, How::Cancel, "response"},
        {Where::Response, How::Delete, "response"},
        {Where::Data, How::Cancel, "response data"},
        {Where::Data, How::Delete, "response data"},
    };
    for (const auto& c : cases) {
        stream.ended = false;
        Recorder recorder;
        std::unique_ptr<URLConnection> connection;
        // -1 means that nothing has been stopped yet.
        std::atomic<int> callsAtStop = -1;
        auto stop = [&] {
            // Should a callback come after the stop, it must neither stop again nor refresh the
            // count. The recorder would have counted it though, so the comparison below would
            // fail.
            if (callsAtStop >= 0) {
                return;
            }
            if (c.how == How::Cancel) {
                connection->cancel();
                EXPECT_TRUE(connection->isCancelled());
            } else {
                // Destroys the connection while it is in the middle of calling this code, so after
                // the callback returns it must not touch its own members.
                connection.reset();
            }
            // The recorder counts before it runs the hook, so the callback in progress is
            // included. When stopped in the response, the value is 1.
            callsAtStop = recorder.calls();
        };
        Recorder::Hooks hooks;
        if (c.where == Where::Response) {
            hooks.response = [&](const URLResponse&) { stop(); };
        } else {
            hooks.data = [&](const QByteArray&) { stop(); };
        }
        // Assigned before start(), because the hook uses this pointer.
        connection = std::make_unique<URLConnection>(request("/endless"), recorder.callbacks(hooks));
        connection->start();
        // The server's writes fail only once the client's socket is closed, so this shows that
        // cancelling or deleting lets go of the connection and not just of the callbacks.
        ASSERT_TRUE(testsupport::waitUntil([&] { return stream.ended.load(); }));
        EXPECT_EQ(recorder.calls(), callsAtStop.load());
        EXPECT_EQ(recorder.report().shape(), c.shape);
        // The pointer is empty only in the rows that delete. After a cancel the object still
        // exists and is destroyed at the end of the round.
        EXPECT_EQ(connection == nullptr, c.how == How::Delete);
    }
}

TEST_F(URLConnectionTest, DeletingAStreamingConnectionStopsIt) {
    EndlessStream stream;
    server.route("/endless", stream.handler());
    LoopThread worker;
    const struct {
        const char* name;
        bool onWorker;
        bool deleteOnWorker;
    } cases[] = {
        {"main thread", false, false},
        {"worker thread", true, true},
        {"worker thread, deleted from the main thread", true, false},
    };
    for (const auto& c : cases) {
        stream.ended = false;
        Recorder recorder;
        std::unique_ptr<URLConnection> connection;
        auto create = [&] {
            connection = std::make_unique<URLConnection>(request("/endless"), recorder.callbacks());
            connection->start();
        };
        c.onWorker ? worker.perform(create) : create();
        // More than three calls means the response and at least some data have come, so the stream
        // is running when it is deleted.
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.calls() > 3; })) << c.name;

        auto destroy = [&] { connection.reset(); };
        c.deleteOnWorker ? worker.perform(destroy) : destroy();
        // Read as soon as the destructor returns, so the destructor must not leave a callback
        // running or queued on the other thread.
        const int callsAtDelete = recorder.calls();
        ASSERT_TRUE(testsupport::waitUntil([&] { return stream.ended.load(); })) << c.name;
        // Lets the worker run anything left in its queue before the counts are compared. In the
        // main-thread row the worker has nothing to do.
        worker.perform([] {});
        EXPECT_EQ(recorder.calls(), callsAtDelete) << c.name;
        EXPECT_EQ(recorder.report().shape(), "response data") << c.name;
    }
}

TEST_F(URLConnectionTest, AThreadsLoopEndsWhileItsConnectionStreams) {
    EndlessStream stream;
    server.route("/endless", stream.handler());
    // Held by pointer so that the test decides when the thread object goes, which has to be before
    // the recorder is checked.
    auto worker = std::make_unique<LoopThread>();
    Recorder recorder;
    std::unique_ptr<URLConnection> connection;
    worker->perform([&] {
        connection = std::make_unique<URLConnection>(request("/endless"), recorder.callbacks());
        connection->start();
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.calls() > 3; }));

    // True only if the thread finished within stop()'s ten seconds, so a live connection must not
    // keep its loop from ending.
    EXPECT_TRUE(worker->stop());
    const int callsAtStop = recorder.calls();
    // The ending thread closed the connection on its way out.
    EXPECT_TRUE(testsupport::waitUntil([&] { return stream.ended.load(); }));
    // The connection outlives the loop that drove it. Its destructor must therefore not wait for
    // work to be run on that thread, which would never happen.
    connection.reset();
    worker.reset();
    EXPECT_EQ(recorder.calls(), callsAtStop);
    EXPECT_EQ(recorder.report().shape(), "response data");
}

TEST_F(URLConnectionTest, ConnectionsSideBySideOnOneThread) {
    server.route("/echo", [](const Request& request, Connection& c) {
        // Without a length the body ends when the handler returns and the connection closes. The
        // pauses between writes make the twelve streams overlap.
        c.respondRaw("HTTP/1.0 200 OK\r\n\r\n");
        for (int i = 0; i < 20 && c.pause(0.002); ++i) {
            c.write(request.query + ';');
        }
    });
    constexpr int kConnections = 12;
    // Declared before the connections, so they are destroyed after them and every callback has a
    // live recorder.
    Recorder recorders[kConnections];
    std::vector<std::unique_ptr<URLConnection>> connections;
    for (int i = 0; i < kConnections; ++i) {
        connections.push_back(std::make_unique<URLConnection>(request("/echo?" + QByteArray::number(i)),
                                                              recorders[i].callbacks()));
        connections.back()->start();
    }
    // All twelve are served by this one thread, so a connection that blocked the loop would hold
    // up the others.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::all_of(std::begin(recorders), std::end(recorders),
                           [](const Recorder& r) { return r.ended(); });
    }));
    for (int i = 0; i < kConnections; ++i) {
        const Report report = recorders[i].report();
        EXPECT_EQ(report.shape(), "response data finished") << i;
        // Connection 7 must get "7;" twenty times. A byte delivered to the wrong connection would
        // put another number in the body. The outer QByteArray turns the joined expression into an
        // array that has repeated().
        EXPECT_EQ(report.body(), QByteArray(QByteArray::number(i) + ';').repeated(20)) << i;
    }
}

TEST_F(URLConnectionTest, ManyConnectionsInARowLeaveNoSocketsBehind) {
    server.route("/small", [](const Request& request, Connection& c) { c.respond(200, {}, request.query); });
    ASSERT_TRUE(run(request("/small?warm-up")).ended());
    const int descriptorsBefore = openDescriptors();
    constexpr int kConnections = 3000;
    int answered = 0;
    // Each run deletes its connection before the next starts, so no more than one client
    // connection is alive at a time.
    for (int i = 0; i < kConnections; ++i) {
        const QByteArray query = QByteArray::number(i);
        const Report report = run(request("/small?" + query));
        // The comparison adds 1 or 0. The body must echo this round's own number, so an answer
        // belonging to another request does not count.
        answered += report.shape() == "response data finished" && report.body() == query;
    }
    EXPECT_EQ(answered, kConnections);
    // The server closes its side once the client has; nothing of the client stays open.
    EXPECT_TRUE(testsupport::waitUntil([&] { return openDescriptors() <= descriptorsBefore; }))
        << openDescriptors() << " descriptors open, " << descriptorsBefore << " before";
}

TEST_F(URLConnectionTest, AThreadWithoutAnEventLoopGetsFailedAtOnce) {
    server.route("/", 200, {}, "");
    Recorder recorder;
    // A plain std::thread has no running Qt event loop, so nothing there could ever drive a
    // transfer.
    std::thread plain([&] {
        URLConnection connection(request("/"), recorder.callbacks());
        connection.start();
    });
    plain.join();
    // The thread has ended by now, so the failure must have been reported without waiting for a
    // loop. The count below shows that nothing was sent.
    EXPECT_EQ(recorder.report().shape(), "failed");
    EXPECT_EQ(server.requestCount("/"), 0);
}

TEST_F(URLConnectionTest, ReportsEveryRedirectWithTheAddressThatAnsweredIt) {
    server.route("/first", 302, {{"Location", "/second?a=1"}}, "moved");
    server.route("/second", 302, {{"Location", server.baseUrl() + "/final"}}, "moved");
    server.route("/final", 200, {}, "arrived");
    server.route("/elsewhere", 301, {{"Location", "store-app://item/42"}}, "moved");
    server.route("/plain", 200, {}, "here");

    struct Case {
        const char* target;
        bool follow;
        // Pairs of the address that answered and the address it points to. The second is already
        // resolved, so the relative "/second?a=1" is expected as a full address on this server.
        QList<QPair<QUrl, QUrl>> redirects;
        QByteArray shape;
    };
    const QList<Case> cases = {
        {"/first",
         true,
         {{url("/first"), url("/second?a=1")}, {url("/second?a=1"), url("/final")}},
         "response data finished"},
        {"/plain", true, {}, "response data finished"},
        {"/first", false, {}, "response data finished"},
        // The hop is reported; following it to a scheme other than http(s) fails.
        {"/elsewhere", true, {{url("/elsewhere"), QUrl(QStringLiteral("store-app://item/42"))}}, "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        HttpRequest r = request(c.target);
        // With following off the 302 itself becomes the response and no redirect is reported,
        // which is why that row's list is empty.
        r.followRedirects = c.follow;
        Recorder recorder;
        QList<QPair<QUrl, QUrl>> redirects;
        QList<QByteArray> order;
        Recorder::Hooks hooks;
        hooks.response = [&](const URLResponse&) { order.append("response"); };
        URLConnection connection(r, recorder.callbacks(hooks));
        // The redirect callback is set apart from the others and before start(), so that no hop
        // can be missed.
        connection.onRedirect([&](const QUrl& from, const QUrl& to) {
            // The connection was started on the main thread, so redirects are reported there like
            // the other callbacks.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            redirects.append({from, to});
            order.append("redirect");
        });
        connection.start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.ended(); }, 10000));
        EXPECT_EQ(redirects, c.redirects);
        EXPECT_EQ(recorder.report().shape(), c.shape) << recorder.report().error.toStdString();
        if (c.shape.startsWith("response")) {
            EXPECT_EQ(order.last(), "response");  // every redirect comes before the answer
        }
    }
}

TEST_F(URLConnectionTest, CancellingInsideARedirectStopsTheConnection) {
    server.route("/first", 302, {{"Location", "/second"}}, "moved");
    // Counted in the handler on the server's thread, so the test can tell whether the redirect was
    // still followed after the cancel.
    std::atomic<int> secondRequests = 0;
    server.route("/second", [&](const Request&, Connection& c) {
        ++secondRequests;
        c.respond(200, {}, "arrived");
    });
    Recorder recorder;
    int redirects = 0;
    auto connection = std::make_unique<URLConnection>(request("/first"), recorder.callbacks());
    connection->onRedirect([&](const QUrl&, const QUrl&) {
        ++redirects;
        // Cancels from inside the callback that announces the hop, before the request to the new
        // address has been allowed to go out.
        connection->cancel();
    });
    connection->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return redirects > 0; }, 10000));
    // The condition never holds, so this simply keeps waiting for the full 200 milliseconds,
    // during which a late callback could still arrive.
    testsupport::waitUntil([] { return false; }, 200);  // a second request would come by now
    EXPECT_EQ(redirects, 1);
    // The recorder does not see redirects, so 0 means that no response, data or end was reported,
    // and the cancel is not told as a failure either.
    EXPECT_EQ(recorder.calls(), 0);
    EXPECT_EQ(secondRequests.load(), 0);
    connection.reset();
}

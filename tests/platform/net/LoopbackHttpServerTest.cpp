// The loopback server as a raw client sees it: request parsing, bad and cut-off requests, concurrency
// and stopping while handlers still stream or wait.
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// A blocking client socket whose reads give up after a few seconds, so a broken server fails the test
// instead of hanging it.
class RawClient {
public:
    // The constructor reports no failure of its own. The result of connect() is kept in
    // _connected, so a test that depends on the link asks connected() before it sends.
    explicit RawClient(quint16 port) {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Five seconds and no microseconds. After that recv() returns -1, which ends the loop in
        // readAll() just as a closed stream does, so a timeout shows up as a short or empty
        // response.
        timeval limit{5, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The braces zero every field, including the padding. Port and address must be in network
        // byte order, hence htons and htonl.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { closeNow(); }

    bool connected() const { return _connected; }
    // MSG_NOSIGNAL keeps a connection the server has already closed from raising SIGPIPE, which
    // would end the whole test process. The call then returns -1 and the method false; a partial
    // send counts as false too.
    bool send(const QByteArray& bytes) {
        return ::send(_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Everything up to the server's end of the stream.
    QByteArray readAll() {
        QByteArray all;
        char chunk[4096];
        ssize_t got;
        // recv() gives 0 when the server closes and -1 on an error or the five-second limit. Both
        // stop the loop and what came so far is returned. Content-Length is not looked at, so this
        // relies on the server closing after its answer.
        while ((got = ::recv(_fd, chunk, sizeof chunk, 0)) > 0) {
            all.append(chunk, got);
        }
        return all;
    }
    void closeNow() {
        // Resetting the descriptor to -1 makes a second call do nothing. The destructor calls this
        // again after a test has closed the client itself, and by then the same number may belong
        // to another socket in this process.
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

private:
    int _fd = -1;
    bool _connected = false;
};

// One whole round trip on a connection of its own. It uses EXPECT rather than ASSERT because
// ASSERT needs a function returning void, so after a failed connect it still goes on to return
// whatever was read.
QByteArray exchange(quint16 port, const QByteArray& bytes) {
    RawClient client(port);
    EXPECT_TRUE(client.connected());
    client.send(bytes);
    return client.readAll();
}

QByteArray statusLine(const QByteArray& response) {
    return response.left(response.indexOf("\r\n"));
}

QByteArray bodyOf(const QByteArray& response) {
    // The first blank line ends the headers, and adding 4 skips its two line breaks. A response
    // without one gives the same empty result as an empty body, so tests expecting an empty body
    // also check a status or a header.
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}

}  // namespace

TEST(LoopbackHttpServerTest, ParsesARequestSentInPieces) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening()) << server.errorString().toStdString();
    server.route("/echo", [](const LoopbackHttpServer::Request& request, LoopbackHttpServer::Connection& c) {
        // The handler passes a Content-Length of 999 for a body of 11 bytes. The server has to put
        // its own count in place of the handler's, or the client would be told to wait for bytes
        // that never come.
        c.respond(201, {{"X-Method", request.method}, {"Content-Length", "999"}}, request.body);
    });

    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    // The header block is cut between two sends and the body between two more, so the server must
    // keep what it has until the rest arrives. The 5 bytes of "hello" and the 6 of " world" add up
    // to the announced 11.
    client.send("POST /echo?a=1&b=two HTTP/1.1\r\nHost: x\r\nX-Mixed-Case:  spaced value \r\n");
    client.send("Content-Length: 11\r\n\r\nhello");
    client.send(" world");
    const QByteArray response = client.readAll();

    EXPECT_EQ(statusLine(response), "HTTP/1.1 201 Created");
    EXPECT_TRUE(response.contains("\r\nX-Method: POST\r\n"));
    EXPECT_TRUE(response.contains("\r\nContent-Length: 11\r\n"));
    EXPECT_FALSE(response.contains("999"));
    EXPECT_TRUE(response.contains("\r\nConnection: close\r\n"));
    EXPECT_EQ(bodyOf(response), "hello world");

    // The request log is read only after readAll() has seen the server close the connection, so
    // the handler has already answered.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const auto& request = requests.first();
    EXPECT_EQ(request.method, "POST");
    // The target keeps the request line's text as sent. The path is the part before the question
    // mark and the query the part after it, without the mark itself.
    EXPECT_EQ(request.target, "/echo?a=1&b=two");
    EXPECT_EQ(request.path, "/echo");
    EXPECT_EQ(request.query, "a=1&b=two");
    // The lookup ignores the case of the name, and the two blanks before the value and the one
    // after it are gone. An absent header reads as empty rather than as an error.
    EXPECT_EQ(request.header("x-mixed-case"), "spaced value");
    EXPECT_EQ(request.header("X-Absent"), "");
    EXPECT_EQ(request.body, "hello world");
}

TEST(LoopbackHttpServerTest, AnswersBadRequestsWithoutCallingHandlers) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    // Atomic because handlers run on the server's threads while the test reads the count on its
    // own.
    std::atomic<int> calls = 0;
    server.setFallback([&calls](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        ++calls;
        c.respond(200, {}, "ok");
    });
    // 70 * 1024 is 71680 bytes in one header value. The case expects 400, so it depends on the
    // server's header limit staying below that size.
    const QByteArray oversized = "GET / HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n";
    // The rows go from a broken request line, through a wrong protocol and a header without a
    // colon, to lengths that are no number, contradict each other or are too large. The 413 row
    // sends no body, so the refusal must come from the announced length alone. A chunked body is
    // told apart as 501, not implemented.
    const struct {
        QByteArray request;
        QByteArray status;
    } cases[] = {
        {"GARBAGE\r\n\r\n", "400"},
        {"GET /\r\n\r\n", "400"},
        {"GET / SMTP/1.0\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "400"},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab", "400"},
        {"POST / HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", "413"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "501"},
        {oversized, "400"},
    };
    for (const auto& c : cases) {
        // Each case gets a new connection, so the answer to one refused request cannot mix with
        // the next.
        const QByteArray response = exchange(server.port(), c.request);
        // The blank after the code makes the match cover the whole number, while the reason phrase
        // is left free to change.
        EXPECT_TRUE(statusLine(response).startsWith("HTTP/1.1 " + c.status + ' '))
            << c.request.left(60).toStdString() << " -> " << statusLine(response).toStdString();
    }
    // A refused request must neither reach the fallback, which would otherwise take any path, nor
    // be entered in the log.
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(LoopbackHttpServerTest, SurvivesClientsThatLeaveMidRequest) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/", 200, {}, "fine");
    // The three cuts fall inside the request line, after a complete header but before the blank
    // line, and inside the body, where 10 of the 100 announced bytes have been sent.
    for (const QByteArray& partial :
         {QByteArray("GET / HT"), QByteArray("GET / HTTP/1.1\r\nHost: x\r\n"),
          QByteArray("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly ten b")}) {
        RawClient client(server.port());
        ASSERT_TRUE(client.connected());
        client.send(partial);
        client.closeNow();
    }
    // The same server object must still accept and answer, so a thread or a state left stuck by
    // one of the cut-off requests would show here.
    const QByteArray response = exchange(server.port(), "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 OK");
    EXPECT_EQ(bodyOf(response), "fine");
    // Only the complete request was received.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(LoopbackHttpServerTest, RoutesByExactPathWithA404Fallback) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/a", 200, {{"Content-Type", "text/plain"}}, "A");

    // The query takes no part in choosing the route: "/a?x=1" is served by "/a".
    EXPECT_EQ(bodyOf(exchange(server.port(), "GET /a?x=1 HTTP/1.1\r\n\r\n")), "A");
    // A trailing slash makes a different path. No fallback is set yet, so the 404 is the server's
    // own.
    EXPECT_EQ(statusLine(exchange(server.port(), "GET /a/ HTTP/1.1\r\n\r\n")), "HTTP/1.1 404 Not Found");
    const QByteArray head = exchange(server.port(), "HEAD /a HTTP/1.1\r\n\r\n");
    // HEAD announces the length of the body it leaves out. The line break in the pattern keeps a
    // length such as 10 from matching.
    EXPECT_TRUE(head.contains("Content-Length: 1\r\n"));
    EXPECT_EQ(bodyOf(head), "");

    // Set while the server is already running. It takes the place of the built-in 404 for paths
    // without a route and leaves "/a" alone.
    server.setFallback([](const LoopbackHttpServer::Request& request, LoopbackHttpServer::Connection& c) {
        c.respond(410, {}, "gone: " + request.path);
    });
    EXPECT_EQ(bodyOf(exchange(server.port(), "GET /b HTTP/1.1\r\n\r\n")), "gone: /b");
    // The two are the GET with a query and the HEAD. The request for "/a/" counts under its own
    // path.
    EXPECT_EQ(server.requestCount("/a"), 2);
    EXPECT_EQ(server.requestCount("/b"), 1);
}

TEST(LoopbackHttpServerTest, AnswersForAHandlerThatWroteNothing) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    // The handler returns without touching the connection. The server must then answer for it, or
    // the client would see a stream that ends with no status at all.
    server.route("/silent", [](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection&) {});
    EXPECT_EQ(statusLine(exchange(server.port(), "GET /silent HTTP/1.1\r\n\r\n")),
              "HTTP/1.1 500 Internal Server Error");
}

TEST(LoopbackHttpServerTest, ServesConnectionsConcurrently) {
    // Every handler waits until all clients are inside a handler at the same time.
    constexpr int kClients = 8;
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    std::atomic<int> inside = 0;
    server.route("/meet", [&inside](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        ++inside;
        // The wait is capped at 500 rounds of 0.01 seconds, about five seconds, so a server that
        // takes one connection at a time gives a wrong answer instead of a hang.
        for (int i = 0; i < 500 && inside.load() < kClients; ++i) {
            c.pause(0.01);
        }
        // The count never goes down, so once the eighth handler has entered, every handler still
        // waiting sees eight and answers "met". A handler that ran alone sees a smaller number.
        c.respond(200, {}, inside.load() >= kClients ? "met" : "alone");
    });
    // Sized before the threads start, so the vector never moves its elements. Each thread writes
    // only its own one and the test reads them after the joins, which is why no lock is needed.
    std::vector<QByteArray> bodies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back(
            [&, i] { bodies[i] = bodyOf(exchange(server.port(), "GET /meet HTTP/1.1\r\n\r\n")); });
    }
    for (auto& client : clients) {
        client.join();
    }
    for (const auto& body : bodies) {
        EXPECT_EQ(body, "met");
    }
}

TEST(LoopbackHttpServerTest, StopEndsHandlersThatStreamOrWait) {
    // One handler pauses for a long time, one streams to a client that never reads (so its writes block
    // once the socket buffers are full), one streams to a reading client.
    auto server = std::make_unique<LoopbackHttpServer>();
    ASSERT_TRUE(server->listening());
    std::atomic<int> started = 0;
    std::atomic<int> ended = 0;
    // Starts as true so that the false expected at the end can only have come from pause().
    std::atomic<bool> pauseAnswer = true;
    server->route("/wait", [&](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        c.respondRaw("ICY 200 OK\r\n\r\n");
        // Counted after the response head is out, so once the test sees three it knows every
        // handler is under way.
        ++started;
        pauseAnswer = c.pause(3600);
        ++ended;
    });
    server->route("/stream", [&](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        c.respondRaw("ICY 200 OK\r\n\r\n");
        ++started;
        const QByteArray chunk(64 * 1024, 'x');
        // Nothing but a failed write ends this loop. For the client that never reads, the write is
        // blocked in the server when stop() comes, so stop() has to wake it as well.
        while (c.write(chunk)) {
        }
        EXPECT_FALSE(c.open());
        ++ended;
    });

    // The clients stay open until the end of the test, so it is the server that ends the
    // connections.
    RawClient waiting(server->port());
    RawClient stalled(server->port());
    RawClient reading(server->port());
    waiting.send("GET /wait HTTP/1.1\r\n\r\n");
    stalled.send("GET /stream HTTP/1.1\r\n\r\n");
    reading.send("GET /stream HTTP/1.1\r\n\r\n");
    // Draining this client on a thread of its own keeps its stream flowing while the other one
    // fills up.
    std::thread reader([&reading] { reading.readAll(); });
    // The result is kept and checked later. An ASSERT failing here would return while the reader
    // thread is still joinable, and destroying such a std::thread ends the process.
    const bool allStarted = testsupport::waitUntil([&] { return started.load() == 3; });

    server->stop();
    EXPECT_TRUE(allStarted);
    // Read straight after stop(), so stop() must wait for the handlers to return and not just tell
    // them to. They also use this test's local variables by reference.
    EXPECT_EQ(ended.load(), 3);
    EXPECT_FALSE(pauseAnswer.load());
    EXPECT_FALSE(server->listening());
    // Destroying a server that has already been stopped must work too.
    server.reset();
    reader.join();  // the reading client saw the end of its stream
}

TEST(LoopbackHttpServerTest, ListensOnAGivenPortAndReportsABusyOne) {
    quint16 port;
    {
        // The inner block decides how long the port is held: `first` keeps it while `busy` tries,
        // and the closing brace frees it for `again`.
        LoopbackHttpServer first;
        ASSERT_TRUE(first.listening());
        port = first.port();
        // A busy port is reported through listening() and errorString(), so the constructor must
        // return normally.
        LoopbackHttpServer busy(port);
        EXPECT_FALSE(busy.listening());
        EXPECT_FALSE(busy.errorString().isEmpty());
    }
    LoopbackHttpServer again(port);
    ASSERT_TRUE(again.listening()) << again.errorString().toStdString();
    EXPECT_EQ(again.port(), port);
    EXPECT_EQ(again.baseUrl(), "http://127.0.0.1:" + QByteArray::number(port));
}

namespace {

QByteArray headerOf(const QByteArray& response, const QByteArray& name) {
    // Splitting on the line feed leaves a carriage return at the end of a line, which trimmed()
    // takes off along with the blanks around the value.
    const QList<QByteArray> lines = response.left(response.indexOf("\r\n\r\n")).split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        // This skips the status line, which has no colon here, and any line without a name. The
        // first match wins, and an absent header gives the same empty result as an empty value.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return QByteArray();
}

}  // namespace

TEST(LoopbackHttpServerTest, AnswersByteRangesOfAFixedBody) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/clip", 200, {{"Content-Type", "video/ogg"}}, "0123456789");

    struct Case {
        QByteArray range;  // empty: no Range header
        QByteArray status;
        QByteArray contentRange;
        QByteArray body;
    };
    // The body has ten bytes, 0 to 9. An end past the last byte is cut to 9, and a suffix counts
    // from the back: -3 starts at 10 - 3 = 7, and -20 starts at 0. A start of 10 or more, or a
    // suffix of no bytes, is a 416 whose Content-Range gives only the size.
    const Case cases[] = {
        {"", "200", "", "0123456789"},
        {"bytes=0-", "206", "bytes 0-9/10", "0123456789"},
        {"bytes=2-5", "206", "bytes 2-5/10", "2345"},
        {"bytes=7-", "206", "bytes 7-9/10", "789"},
        {"bytes=4-100", "206", "bytes 4-9/10", "456789"},
        {"bytes=9-9", "206", "bytes 9-9/10", "9"},
        {"bytes=-3", "206", "bytes 7-9/10", "789"},
        {"bytes=-20", "206", "bytes 0-9/10", "0123456789"},
        {"BYTES = 1-1", "200", "", "0123456789"},  // a blank inside the unit is not the syntax
        {"bytes=10-", "416", "bytes */10", ""},
        {"bytes=10-12", "416", "bytes */10", ""},
        {"bytes=-0", "416", "bytes */10", ""},
        // Not usable: the whole body.
        {"bytes=5-2", "200", "", "0123456789"},
        {"bytes=1-2,4-5", "200", "", "0123456789"},
        {"items=1-2", "200", "", "0123456789"},
        {"bytes=a-3", "200", "", "0123456789"},
        {"bytes=+1-3", "200", "", "0123456789"},
        {"bytes=-", "200", "", "0123456789"},
        {"bytes=99999999999999999999-", "200", "", "0123456789"},
    };
    for (const Case& c : cases) {
        QByteArray request = "GET /clip HTTP/1.1\r\nHost: x\r\n";
        if (!c.range.isEmpty()) {
            request += "Range: " + c.range + "\r\n";
        }
        const QByteArray response = exchange(server.port(), request + "\r\n");
        SCOPED_TRACE(c.range.toStdString());
        EXPECT_TRUE(statusLine(response).startsWith("HTTP/1.1 " + c.status + ' '))
            << statusLine(response).toStdString();
        // Expected on each of these answers, the plain 200 and the 416 included, so a client can
        // learn from any of them that ranges work.
        EXPECT_EQ(headerOf(response, "Accept-Ranges"), "bytes");
        EXPECT_EQ(headerOf(response, "Content-Range"), c.contentRange);
        // The length is that of the part sent: 4 for bytes 2-5, and 0 for a 416.
        EXPECT_EQ(headerOf(response, "Content-Length"), QByteArray::number(c.body.size()));
        EXPECT_EQ(bodyOf(response), c.body);
    }

    // HEAD gets the part's headers without a body.
    const QByteArray head = exchange(server.port(), "HEAD /clip HTTP/1.1\r\nRange: bytes=-4\r\n\r\n");
    // The last four of ten bytes start at 10 - 4 = 6.
    EXPECT_EQ(statusLine(head), "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(headerOf(head, "Content-Range"), "bytes 6-9/10");
    EXPECT_EQ(headerOf(head, "Content-Length"), "4");
    EXPECT_EQ(bodyOf(head), "");
}

TEST(LoopbackHttpServerTest, LeavesRangesToHandlersThatDoNotAskForThem) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    // A route with a handler gets no range treatment: the Range header is passed over, the whole
    // body comes with 200, and Accept-Ranges is not promised.
    server.route("/plain",
                 [](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& connection) {
                     connection.respond(200, {}, "0123456789");
                 });
    // A fixed body with another status than 200 keeps that status. Answering 206 here would hide
    // the 404.
    server.route("/missing", 404, {}, "gone");
    server.route("/empty", 200, {}, "");

    const QByteArray plain = exchange(server.port(), "GET /plain HTTP/1.1\r\nRange: bytes=2-3\r\n\r\n");
    EXPECT_EQ(statusLine(plain), "HTTP/1.1 200 OK");
    EXPECT_EQ(headerOf(plain, "Accept-Ranges"), "");
    EXPECT_EQ(bodyOf(plain), "0123456789");

    const QByteArray missing = exchange(server.port(), "GET /missing HTTP/1.1\r\nRange: bytes=1-2\r\n\r\n");
    EXPECT_EQ(statusLine(missing), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(bodyOf(missing), "gone");

    // An empty body has no byte to give.
    const QByteArray empty = exchange(server.port(), "GET /empty HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
    // Even "bytes=0-" starts past the end when the size is 0, so there is no part to send.
    EXPECT_EQ(statusLine(empty), "HTTP/1.1 416 Range Not Satisfiable");
    EXPECT_EQ(headerOf(empty, "Content-Range"), "bytes */0");
}

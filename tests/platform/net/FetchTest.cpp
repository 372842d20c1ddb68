// Fetch against loopback servers: answers, redirects, refused schemes, failures and many threads.
#include "platform/net/Fetch.h"

#include "platform/foundation/PercentEncoding.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Connection = LoopbackHttpServer::Connection;
using Request = LoopbackHttpServer::Request;

// GoogleTest builds a new fixture for each test, so every test starts with its own server, no
// routes and an empty request log. That is why the tests can check exact request counts.
class FetchTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp skips the test body, so no test goes on to fetch from a server that
    // never started.
    void SetUp() override { ASSERT_TRUE(server.listening()) << server.errorString().toStdString(); }

    // The target is taken as already encoded, so escapes written in a test are not escaped a
    // second time.
    QUrl url(const QByteArray& target) const { return QUrl::fromEncoded(server.baseUrl() + target); }

    HttpResponse get(const QByteArray& target, double timeout = 10) {
        HttpRequest request;
        request.url = url(target);
        request.timeout = timeout;
        return Fetch::perform(request);
    }

    LoopbackHttpServer server;
};

}  // namespace

TEST_F(FetchTest, DeliversStatusHeadersAndBody) {
    // The same field is sent twice in different case. Lookup ignores case and answers with the
    // first, so "X-TWICE" below gives "one".
    server.route("/hello", 200,
                 {{"Content-Type", "Text/Plain; charset=utf-8"}, {"X-Twice", "one"}, {"x-twice", "two"}},
                 "hello there");
    HttpRequest request;
    request.url = url("/hello?q=1");
    request.headers = {{"X-Client", "yes"}, {"X-Empty", ""}};
    const HttpResponse response = Fetch::perform(request);

    EXPECT_TRUE(response.succeeded()) << response.error.toStdString();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello there");
    EXPECT_EQ(response.header("content-type"), "Text/Plain; charset=utf-8");
    // The media type is reduced to lower case and loses its parameter, while header() returns the
    // field exactly as it was sent.
    EXPECT_EQ(response.mimeType(), "text/plain");
    EXPECT_EQ(response.header("X-TWICE"), "one");
    EXPECT_EQ(response.header("X-Absent"), "");
    EXPECT_EQ(response.url, request.url);

    // If no request arrived, value(0) gives a default Request, so the checks below fail instead of
    // reading out of range.
    const Request seen = server.requests().value(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.query, "q=1");
    EXPECT_EQ(seen.header("User-Agent"), "tesmorvel");
    EXPECT_EQ(seen.header("X-Client"), "yes");
    // Looks for the pair itself because header() also gives an empty value for an absent field.
    // The case matters since libcurl takes "Name:" with nothing after it as an order to leave the
    // field out.
    EXPECT_TRUE(seen.headers.contains(qMakePair(QByteArray("X-Empty"), QByteArray())));
}

TEST_F(FetchTest, KeepsTheCallersUserAgent) {
    server.route("/", 200, {}, "");
    HttpRequest request;
    request.url = url("/");
    request.headers = {{"User-Agent", "other/1.0"}};
    ASSERT_TRUE(Fetch::perform(request).succeeded());
    const Request seen = server.requests().value(0);
    EXPECT_EQ(seen.header("user-agent"), "other/1.0");
    // header() returns a single value and would hide a second User-Agent, so the fields are
    // counted to show that the default one was replaced, not joined.
    int agents = 0;
    for (const auto& header : seen.headers) {
        agents += header.first.compare("User-Agent", Qt::CaseInsensitive) == 0;
    }
    EXPECT_EQ(agents, 1);
}

TEST_F(FetchTest, AnyStatusCompletesButOnly2xxSucceeds) {
    // Completing and succeeding are separate: any full HTTP answer completes, but only 200 to 299
    // succeeds. The 299 row guards the upper end of that range.
    const struct {
        int status;
        bool succeeded;
    } cases[] = {{200, true},  {204, true},  {299, true}, {304, false},
                 {404, false}, {500, false}, {503, false}};
    for (const auto& c : cases) {
        const QByteArray path = "/status" + QByteArray::number(c.status);
        // HTTP allows no body with 204 and 304, so these two routes send none.
        server.route(path, c.status, {}, c.status == 204 || c.status == 304 ? "" : "text");
        const HttpResponse response = get(path);
        EXPECT_TRUE(response.completed()) << c.status << ": " << response.error.toStdString();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.succeeded(), c.succeeded) << c.status;
    }
    // The routes from the loop are still in place. The 404 answer does carry "text", yet the
    // shortcut returns nothing, since it hands out a body only on success.
    EXPECT_FALSE(Fetch::dataWithContentsOfURL(url("/status404")).has_value());
    EXPECT_EQ(Fetch::dataWithContentsOfURL(url("/status200")).value_or("none"), "text");
}

TEST_F(FetchTest, FollowsRedirectsKeepingOnlyTheFinalHeaders) {
    // The first hop gives a relative Location and the second a full address with a query, so both
    // forms have to be resolved. Both hops also set X-Hop, which must be gone from the final
    // answer.
    server.route("/old", 301, {{"Location", "/middle"}, {"X-Hop", "old"}}, "moved");
    server.route("/middle", 302, {{"Location", server.baseUrl() + "/new?x=1"}, {"X-Hop", "middle"}}, "moved");
    server.route("/new", 200, {{"X-Final", "yes"}}, "arrived");

    const HttpResponse followed = get("/old");
    EXPECT_TRUE(followed.succeeded()) << followed.error.toStdString();
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.url, url("/new?x=1"));
    EXPECT_EQ(followed.header("X-Final"), "yes");
    EXPECT_EQ(followed.header("X-Hop"), "");
    EXPECT_EQ(followed.header("Location"), "");

    HttpRequest request;
    request.url = url("/old");
    // With following turned off, the redirect is itself the answer: it completes with status 301,
    // keeps its Location and reports the address that was asked for.
    request.followRedirects = false;
    const HttpResponse stayed = Fetch::perform(request);
    EXPECT_TRUE(stayed.completed());
    EXPECT_EQ(stayed.status, 301);
    EXPECT_EQ(stayed.header("Location"), "/middle");
    EXPECT_EQ(stayed.url, url("/old"));
}

TEST_F(FetchTest, RedirectsEndlesslyOrToOtherSchemesFail) {
    server.route("/loop", 302, {{"Location", "/loop"}}, "");
    server.route("/to-file", 302, {{"Location", "file:///etc/passwd"}}, "");

    const HttpResponse loop = get("/loop");
    EXPECT_FALSE(loop.completed());
    // Allows the first request and ten redirects after it. A higher count would mean the limit on
    // redirects had been raised or lost.
    EXPECT_LE(server.requestCount("/loop"), 11);

    const HttpResponse file = get("/to-file");
    EXPECT_FALSE(file.completed());
    // The check on the body is separate from completed(), because a failed response could still
    // carry content; "root:" is how the password file usually begins.
    EXPECT_FALSE(file.body.contains("root:"));
}

TEST_F(FetchTest, RefusesOtherSchemesWithoutARequest) {
    // The foreign schemes point at the port of the running server. If one of them were contacted
    // after all, the connection would go to a server this test can inspect.
    const QByteArray port = QByteArray::number(server.port());
    for (const QByteArray& address :
         {QByteArray("file:///etc/passwd"), "ftp://127.0.0.1:" + port + "/",
          "gopher://127.0.0.1:" + port + "/", "dict://127.0.0.1:" + port + "/",
          QByteArray("data:text/plain,hello"), QByteArray("/relative/path"), QByteArray("http:///no-host")}) {
        HttpRequest request;
        request.url = QUrl::fromEncoded(address);
        const HttpResponse response = Fetch::perform(request);
        EXPECT_FALSE(response.completed()) << address.toStdString();
        // Status 0 stands for no answer at all, which tells a refused address from one that a
        // server turned down.
        EXPECT_EQ(response.status, 0) << address.toStdString();
        EXPECT_TRUE(response.body.isEmpty()) << address.toStdString();
    }
    EXPECT_FALSE(Fetch::dataWithContentsOfURL(QUrl("file:///etc/passwd")).has_value());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FetchTest, RefusesHeadersThatWouldSplitTheRequest) {
    server.route("/", 200, {}, "");
    HttpRequest request;
    request.url = url("/");
    // The line break in the value would end the field early and make "X-Other: b" a header of its
    // own. The whole request has to fail, not just lose the bad field.
    request.headers = {{"X-Injected", "a\r\nX-Other: b"}};
    EXPECT_FALSE(Fetch::perform(request).completed());
    // A space is not allowed in a field name, so names are checked as well as values.
    request.headers = {{"Bad Name", "a"}};
    EXPECT_FALSE(Fetch::perform(request).completed());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FetchTest, TimesOutOnAStallingServer) {
    // One handler never answers, one stops in the middle of its body.
    server.route("/silent", [](const Request&, Connection& c) { c.pause(30); });
    // Promises 100 bytes but sends only the 5 of "start". The status has already arrived as 200
    // when time runs out, so the transfer must count as incomplete in spite of a good status line.
    server.route("/half", [](const Request&, Connection& c) {
        c.respondRaw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
        c.pause(30);
    });
    for (const QByteArray& path : {QByteArray("/silent"), QByteArray("/half")}) {
        // The limit of 0.3 is far below the handlers' pause of 30, so only the client's own
        // timeout can end the fetch this early.
        const HttpResponse response = get(path, 0.3);
        EXPECT_FALSE(response.completed()) << path.toStdString();
        EXPECT_FALSE(response.succeeded()) << path.toStdString();
    }
}

TEST_F(FetchTest, ACancelledTransferEndsAtOnce) {
    server.route("/silent", [](const Request&, Connection& c) { c.pause(30); });
    // The flag is shared by the request and the cancelling thread; shared ownership keeps it alive
    // for as long as either still uses it.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    HttpRequest request;
    request.url = url("/silent");
    // Long enough that the timeout does not end the transfer first. The error text checked below
    // then proves which of the two did.
    request.timeout = 30;
    request.cancelled = cancelled;
    // The wait has an upper bound, so the flag is set even if the request never reaches the
    // server. Without it the join below could block for good.
    std::thread canceller([&]() {
        // Cancel once the server has the request, so the transfer is under way.
        testsupport::waitUntil([&]() { return server.requestCount("/silent") == 1; }, 10000);
        cancelled->store(true);
    });
    const HttpResponse response = Fetch::perform(request);
    canceller.join();
    EXPECT_EQ(response.error, "cancelled");
    // Already cancelled: nothing is sent.
    EXPECT_EQ(Fetch::perform(request).error, "cancelled");
    // The flag is still true for the second call, which must return before connecting, so the
    // count stays at the one request from before.
    EXPECT_EQ(server.requestCount("/silent"), 1);
}

TEST_F(FetchTest, ReportsARefusedConnection) {
    // The address is taken while the server is listening, so it names a real port, which the stop
    // then closes.
    const QUrl closed = url("/");
    server.stop();
    HttpRequest request;
    request.url = closed;
    const HttpResponse response = Fetch::perform(request);
    EXPECT_FALSE(response.completed());
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(Fetch::dataWithContentsOfURL(closed).has_value());
}

TEST_F(FetchTest, AcceptsAnIcyStatusLine) {
    // Radio servers of this kind answer with "ICY" in place of the HTTP version. No length is
    // announced, so the body lasts until the connection closes, and the final close() is what lets
    // the fetch finish.
    server.route("/stream", [](const Request&, Connection& c) {
        c.respondRaw(
            "ICY 200 OK\r\nicy-name: Loopback Radio\r\nicy-metaint: 8192\r\n"
            "Content-Type: audio/mpeg\r\n\r\n");
        // Bytes above 127 in two separate writes show that the body is joined in order and never
        // treated as text.
        c.write(QByteArray(1000, '\xff'));
        c.write(QByteArray(1000, '\xfb'));
        c.close();
    });
    const HttpResponse response = get("/stream");
    EXPECT_TRUE(response.succeeded()) << response.error.toStdString();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("icy-name"), "Loopback Radio");
    EXPECT_EQ(response.header("ICY-METAINT"), "8192");
    EXPECT_EQ(response.mimeType(), "audio/mpeg");
    EXPECT_EQ(response.body, QByteArray(1000, '\xff') + QByteArray(1000, '\xfb'));
}

TEST_F(FetchTest, DecodesACompressedBody) {
    QByteArray text;
    for (int i = 0; i < 200; ++i) {
        text += "line " + QByteArray::number(i) + " of a body that compresses well\n";
    }
    // qCompress gives a zlib stream after a four-byte length: exactly HTTP's "deflate" coding.
    const QByteArray deflated = qCompress(text).mid(4);
    // The body reaches the caller unpacked although the test set no header asking for compression.
    // The last check confirms that Fetch offers it by itself.
    server.route("/packed", 200, {{"Content-Encoding", "deflate"}}, deflated);
    const HttpResponse response = get("/packed");
    EXPECT_TRUE(response.succeeded()) << response.error.toStdString();
    EXPECT_EQ(response.body, text);
    EXPECT_TRUE(server.requests().value(0).header("Accept-Encoding").contains("gzip"));
}

TEST_F(FetchTest, SendsARequestBody) {
    // Answers with the method and body size it received, for example "POST 7" for "a=1&b=2", so
    // each response proves what arrived at the server.
    server.route("/post", [](const Request& request, Connection& c) {
        c.respond(200, {}, request.method + ' ' + QByteArray::number(request.body.size()));
    });
    // The empty bodies matter as much as the large one: a POST without data must still go out as
    // POST, and a DELETE must not turn into another method.
    const struct {
        QByteArray method;
        QByteArray body;
    } cases[] = {
        {"POST", "a=1&b=2"},
        {"POST", ""},
        {"POST", QByteArray(3 * 1024 * 1024, 'b')},  // large enough for a client to ask to continue
        {"PUT", "put body"},
        {"DELETE", ""},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.url = url("/post");
        request.method = c.method;
        request.body = c.body;
        request.headers = {{"Content-Type", "application/octet-stream"}};
        const HttpResponse response = Fetch::perform(request);
        EXPECT_TRUE(response.succeeded()) << response.error.toStdString();
        EXPECT_EQ(response.body, c.method + ' ' + QByteArray::number(c.body.size()));
    }
    const auto requests = server.requests();
    // Five cases must give exactly five logged requests. The large body must not appear twice,
    // even if the client first asks whether it may send it.
    ASSERT_EQ(requests.size(), 5);
    EXPECT_EQ(requests[0].body, "a=1&b=2");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[2].body, QByteArray(3 * 1024 * 1024, 'b'));
}

TEST_F(FetchTest, FetchesFromManyThreadsAtOnce) {
    constexpr int kThreads = 16;
    constexpr int kEach = 8;
    server.route("/echo", [](const Request& request, Connection& c) {
        // A short pause keeps requests open at the same time, so the fetches really overlap
        // instead of finishing one by one.
        c.pause(0.005);
        c.respond(200, {}, "echo " + request.query);
    });
    std::atomic<int> matched = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Every query is unique, such as "3-5" for thread 3 and round 5, so an answer
                // delivered to the wrong thread does not match.
                const QByteArray query = QByteArray::number(t) + '-' + QByteArray::number(i);
                const HttpResponse response = get("/echo?" + query);
                matched += response.succeeded() && response.body == "echo " + query;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matched.load(), kThreads * kEach);
    // All 16 * 8 = 128 requests must arrive exactly once. A silent retry would still satisfy the
    // check above but raise this count.
    EXPECT_EQ(server.requestCount("/echo"), kThreads * kEach);
}

TEST_F(FetchTest, AServerStopEndsAStreamingFetch) {
    std::atomic<bool> streaming = false;
    std::atomic<bool> handlerEnded = false;
    server.route("/endless", [&](const Request&, Connection& c) {
        c.respondRaw("ICY 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        // The handler runs until write() or pause() returns false, which the stopping server has
        // to bring about. The flag inside is set only after a write has succeeded, so once it is
        // seen, some body data has been sent.
        while (c.write(QByteArray(512, 'a')) && c.pause(0.01)) {
            streaming = true;
        }
        handlerEnded = true;
    });
    // Filled by the client thread without a lock, so it may be read only after the join.
    HttpResponse response;
    std::thread client([&] {
        HttpRequest request;
        request.url = url("/endless");
        // No timeout is meant to end this stream; otherwise the test could pass without the
        // server's stop having any effect.
        request.timeout = 0;
        response = Fetch::perform(request);
    });
    // The result is kept and asserted only after the join. An ASSERT that returned here would
    // destroy a running std::thread, which ends the whole program.
    const bool started = testsupport::waitUntil([&] { return streaming.load(); });
    server.stop();
    client.join();
    ASSERT_TRUE(started);
    EXPECT_TRUE(handlerEnded.load());
    // The status and the part of the body that had arrived are kept even though the stream was cut
    // off. Whether such a fetch counts as completed is left open here.
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.startsWith("aaaa"));
}

TEST_F(FetchTest, ABodyOverTheLimitFailsAndHandsNothingOn) {
    const QByteArray body(1000, 'x');
    server.route("/sized", 200, {}, body);
    // Sent in pieces, without Content-Length, so the limit is found while reading.
    // The answer may still be written after the test is done with it (a refused body): a copy.
    server.route("/streamed", [body](const Request&, Connection& c) {
        // With no Content-Length, only the closing of the connection marks the end, so the client
        // cannot refuse the answer from its headers as it could with "/sized".
        c.respondRaw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        // Sends the 1000 bytes in ten slices; i = 3 covers bytes 300 to 399.
        for (int i = 0; i < 10; ++i) {
            c.write(body.mid(i * 100, 100));
        }
        c.close();
    });
    // A limit of 0 or below means no limit. The limit itself is still allowed: with 1000 bytes
    // sent, 1000 passes and 999 fails.
    const struct {
        std::int64_t limit;
        bool succeeded;
    } cases[] = {{0, true}, {-1, true}, {999, false}, {1000, true}, {1001, true}, {1, false}};
    for (const QByteArray& path : {QByteArray("/sized"), QByteArray("/streamed")}) {
        for (const auto& c : cases) {
            HttpRequest request;
            request.url = url(path);
            request.timeout = 10;
            request.bodyLimit = c.limit;
            const HttpResponse response = Fetch::perform(request);
            const std::string label = path.toStdString() + " limit " + std::to_string(c.limit);
            EXPECT_EQ(response.succeeded(), c.succeeded) << label << ": " << response.error.toStdString();
            if (c.succeeded) {
                EXPECT_EQ(response.body, body) << label;
            } else {
                EXPECT_EQ(response.error, QStringLiteral("The answer is longer than %1 bytes").arg(c.limit))
                    << label;
                // What was read before the limit was passed is dropped, so a caller cannot mistake
                // a cut-off body for a whole one.
                EXPECT_TRUE(response.body.isEmpty()) << label;
            }
        }
    }
}

TEST(LegalURL, EscapesStrayPercentsWithoutTouchingValidEscapes) {
    // Whole request addresses go through this before libcurl sees them.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"http://h/a%2Fb?x=100%&y=%7B17%7D", "http://h/a%2Fb?x=100%25&y=%7B17%7D"},
        {"http://h/p?s={17}|x y", "http://h/p?s=%7B17%7D%7Cx%20y"},
        {"http://h/%2", "http://h/%252"},
        {"http://h/%%41", "http://h/%25%41"},
        {"http://h/\u00fc?q=\u20ac", "http://h/%C3%BC?q=%E2%82%AC"},
    };
    for (const auto& c : cases) {
        const QString legal = PercentEncoding::legalURL(QString::fromUtf8(c.text));
        EXPECT_EQ(legal, QString::fromLatin1(c.expected)) << c.text;
        // A second pass must change nothing, or an address that is cleaned twice on its way would
        // turn "%25" into "%2525".
        EXPECT_EQ(PercentEncoding::legalURL(legal), legal) << c.text;
        // Strict mode makes QUrl reject what its tolerant mode would quietly repair, so the result
        // has to be legal as it stands.
        EXPECT_TRUE(QUrl(legal, QUrl::StrictMode).isValid()) << c.text;
    }
}

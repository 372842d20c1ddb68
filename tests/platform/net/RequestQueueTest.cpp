// The fire-and-forget queue against a loopback server: order, headers, stalls, refused schemes and a
// prompt shutdown.
#include "platform/net/RequestQueue.h"

#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>

namespace {

using Connection = LoopbackHttpServer::Connection;
using Request = LoopbackHttpServer::Request;

// Each test builds its queue as a local variable, so the queue is gone before the fixture's server
// is destroyed. Paths without a route get an empty 204, which lets a test use any path and judge
// the queue by the server's log.
class RequestQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening()) << server.errorString().toStdString();
        server.setFallback([](const Request&, Connection& c) { c.respond(204, {}, {}); });
        // Answers only when the server stops (or after a minute).
        server.route("/stall", [](const Request&, Connection& c) {
            c.pause(60);
            c.respond(204, {}, {});
        });
    }

    QUrl url(const QByteArray& target) const { return QUrl::fromEncoded(server.baseUrl() + target); }

    // The targets in the order the server logged them, which is how the tests see the order the
    // queue sent them in.
    QList<QByteArray> targets() const {
        QList<QByteArray> list;
        for (const Request& request : server.requests()) {
            list << request.target;
        }
        return list;
    }

    LoopbackHttpServer server;
};

TEST_F(RequestQueueTest, SendsInOrderWithTheHeadersGiven) {
    RequestQueue queue;
    QList<QByteArray> expected;
    for (int i = 0; i < 8; ++i) {
        // The encoded brackets must reach the server as written. The comparison is on raw targets,
        // so decoding or encoding them again on the way would fail it.
        const QByteArray target = "/t/" + QByteArray::number(i) + "?cb=%5B" + QByteArray::number(i) + "%5D";
        expected << target;
        queue.get(url(target), {{"User-Agent", "tesmorvel"}, {"X-Extra", "1"}});
    }
    ASSERT_TRUE(queue.waitUntilIdle(20000));
    EXPECT_EQ(queue.pending(), 0);
    EXPECT_EQ(targets(), expected);
    for (const Request& request : server.requests()) {
        EXPECT_EQ(request.header("User-Agent"), QByteArray("tesmorvel"));
        EXPECT_EQ(request.header("X-Extra"), QByteArray("1"));
        EXPECT_EQ(request.method, QByteArray("GET"));
    }
}

TEST_F(RequestQueueTest, OnlyWebAddressesAreQueued) {
    RequestQueue queue;
    for (const char* address :
         {"file:///etc/passwd", "ftp://127.0.0.1/x", "myapp://t/start", "", "/relative"}) {
        // None of these is an http or https address. They are dropped inside get(), so pending()
        // is already 0 below, and the request after them shows the queue still works.
        queue.get(QUrl(QString::fromLatin1(address)));
    }
    EXPECT_EQ(queue.pending(), 0);
    queue.get(url("/after"));
    ASSERT_TRUE(queue.waitUntilIdle(20000));
    EXPECT_EQ(targets(), QList<QByteArray>({"/after"}));
}

TEST_F(RequestQueueTest, AStalledServerDelaysOnlyTheRequestsBehindIt) {
    RequestQueue queue;
    queue.get(url("/stall"), {}, 1);  // given up after a second
    queue.get(url("/after"));
    // Queued at once, nothing waits on the caller's thread.
    EXPECT_EQ(queue.pending(), 2);
    // 100 milliseconds is well inside the one second given to the stalled request, so the queue
    // must still be busy and must not have sent the second one.
    EXPECT_FALSE(queue.waitUntilIdle(100));
    EXPECT_EQ(server.requestCount("/after"), 0);
    ASSERT_TRUE(queue.waitUntilIdle(30000));
    // A request that timed out counts as done, and the queue moves on to the next.
    EXPECT_EQ(targets(), QList<QByteArray>({"/stall", "/after"}));
}

TEST_F(RequestQueueTest, DestructorCancelsTheStalledRequestAndDropsTheRest) {
    auto queue = std::make_unique<RequestQueue>();
    queue->get(url("/stall"), {}, 120);
    queue->get(url("/after"));
    // Waits up to 2000 times 10 milliseconds until the server has the request, so the destructor
    // meets one in flight and not one still queued.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 2000 && server.requestCount("/stall") == 0; ++i) {
            queue->waitUntilIdle(10);
        }
        return server.requestCount("/stall") == 1;
    }());
    QElapsedTimer timer;
    timer.start();
    queue.reset();
    // Far less than the stall or the request's time-out.
    EXPECT_LT(timer.elapsed(), 30000);
    // Destroying the queue drops the waiting request; it is not sent on the way out.
    EXPECT_EQ(server.requestCount("/after"), 0);
}

TEST_F(RequestQueueTest, WaitUntilIdleOnAnEmptyQueue) {
    RequestQueue queue;
    // A limit of 0 still gives true when there is nothing to wait for.
    EXPECT_TRUE(queue.waitUntilIdle(0));
    HttpRequest request;
    request.url = url("/posted");
    request.method = "POST";
    request.body = "a=1";
    // Unlike get(), send() takes a whole HttpRequest, so method and body reach the server as set.
    queue.send(request);
    ASSERT_TRUE(queue.waitUntilIdle(20000));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).method, QByteArray("POST"));
    EXPECT_EQ(server.requests().at(0).body, QByteArray("a=1"));
}

}  // namespace

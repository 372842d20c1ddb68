// Cookies shared through a jar by fetches on one and on many threads, against a loopback server.
#include "platform/net/CookieJar.h"
#include "platform/net/Fetch.h"

#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Connection = LoopbackHttpServer::Connection;
using Request = LoopbackHttpServer::Request;

class CookieJarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening()) << server.errorString().toStdString();
        // The first answer sets the cookie; every answer says which cookie it was sent.
        server.route("/site", [](const Request& request, Connection& c) {
            c.respond(200, {{"Set-Cookie", "visitor=v" + request.query + "; Path=/"}},
                      request.header("Cookie"));
        });
        server.route("/ask", [](const Request& request, Connection& c) {
            c.respond(200, {}, request.header("Cookie"));
        });
    }

    HttpResponse get(const QByteArray& target, std::shared_ptr<const CookieJar> jar) {
        HttpRequest request;
        request.url = QUrl::fromEncoded(server.baseUrl() + target);
        request.timeout = 10;
        request.headers = {{"Cache-Control", "no-cache"}};
        request.cookieJar = std::move(jar);
        return Fetch::perform(request);
    }

    LoopbackHttpServer server;
};

}  // namespace

TEST_F(CookieJarTest, ARequestWithTheJarSendsWhatAnEarlierAnswerSet) {
    auto jar = std::make_shared<CookieJar>();
    ASSERT_TRUE(jar->valid());

    const HttpResponse first = get("/site?1", jar);
    ASSERT_TRUE(first.succeeded()) << first.error.toStdString();
    EXPECT_EQ(first.body, "");

    const HttpResponse second = get("/ask", jar);
    ASSERT_TRUE(second.succeeded()) << second.error.toStdString();
    EXPECT_EQ(second.body, "visitor=v1");

    // Without a jar, or with another one, nothing is sent; the first jar keeps its cookie.
    EXPECT_EQ(get("/ask", nullptr).body, "");
    EXPECT_EQ(get("/ask", std::make_shared<CookieJar>()).body, "");
    EXPECT_EQ(get("/site?2", jar).body, "visitor=v1");
    EXPECT_EQ(get("/ask", jar).body, "visitor=v2");

    // Extra header fields reach the server as given.
    for (const Request& seen : server.requests()) {
        EXPECT_EQ(seen.header("Cache-Control"), "no-cache");
    }
}

TEST_F(CookieJarTest, ThreadsShareOneJar) {
    auto jar = std::make_shared<CookieJar>();
    ASSERT_TRUE(get("/site?shared", jar).succeeded());

    constexpr int kThreads = 8;
    constexpr int kEach = 10;
    std::atomic<int> sent = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // Each answer sets the cookie again, so the threads read and write the jar together.
                sent += get("/site?shared", jar).body == "visitor=vshared";
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sent.load(), kThreads * kEach);
    EXPECT_EQ(get("/ask", jar).body, "visitor=vshared");
}

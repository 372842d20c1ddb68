// The web view against a loopback server: which addresses load, what the navigation decision sees,
// asynchronous script results and the load callbacks.
#include "platform/views/WebView.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The first page a web engine loads in a process starts the engine: give it time.
constexpr int LoadLimitMs = 30000;

struct Asked {
    QUrl url;
    WebView::NavigationType type;
};

class WebViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        server.route("/page", 200, {{"Content-Type", "text/html"}},
                     "<html><head><title>Page</title></head><body>"
                     "<a id='popup' target='_blank' href='/popup'>new window</a></body></html>");
        server.route("/next", 200, {{"Content-Type", "text/html"}}, "<title>Next</title>");
        server.route("/popup", 200, {{"Content-Type", "text/html"}}, "<title>Popup</title>");
        view = std::make_unique<WebView>();
        view->resize(320, 480);
        view->setShouldStartLoad([this](const QUrl& url, WebView::NavigationType type) {
            asked.append({url, type});
            return !refusing;
        });
        view->onDidStartLoad([this](WebView&) { ++started; });
        view->onDidFinishLoad([this](WebView&) { ++finished; });
        view->onDidFailLoad([this](WebView&, const QString& error) { failures.append(error); });
    }

    QUrl address(const char* path) const { return QUrl(QString::fromLatin1(server.baseUrl() + path)); }

    bool waitForLoads(int count) {
        return testsupport::waitUntil([&] { return finished + failures.size() >= count; }, LoadLimitMs);
    }

    // Runs the script and waits for its result.
    QVariant evaluate(const QString& script) {
        QVariant result;
        bool done = false;
        view->evaluateJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(testsupport::waitUntil([&] { return done; }, LoadLimitMs)) << script.toStdString();
        return result;
    }

    // Turns the event loop a while, for things that must not happen.
    void settle() {
        testsupport::waitUntil([] { return false; }, 400);
    }

    LoopbackHttpServer server;
    std::unique_ptr<WebView> view;
    QList<Asked> asked;
    bool refusing = false;
    int started = 0;
    int finished = 0;
    QStringList failures;
};

}  // namespace

TEST_F(WebViewFixture, RefusesAddressesOtherThanWebOnesBeforeAskingTheDecision) {
    const char* refused[] = {"file:///etc/hostname", "javascript:document.title='x'",
                             "ftp://127.0.0.1/file", "data:text/html,<p>hi</p>",
                             "brintavelo://open",    "not an address"};
    for (const char* text : refused) {
        EXPECT_FALSE(view->loadRequest(QUrl(QString::fromLatin1(text)))) << text;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return failures.size() == int(std::size(refused)); }));
    settle();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(started, 0);
    EXPECT_EQ(finished, 0);
}

TEST_F(WebViewFixture, PageNavigationsOutsideTheWebAreRefusedAndTheRestAsked) {
    ASSERT_TRUE(view->loadRequest(address("/page")));
    ASSERT_TRUE(waitForLoads(1));
    ASSERT_EQ(finished, 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].url, address("/page"));
    EXPECT_EQ(started, 1);

    // Not asked, not started, not failed: the page stays.
    evaluate(QStringLiteral("location.href = 'file:///etc/hostname'"));
    settle();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Page"));

    // Asked, and refused by the decision: the server never sees the request, nothing is reported.
    refusing = true;
    evaluate(QStringLiteral("location.href = '/next'"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1].url, address("/next"));
    settle();
    EXPECT_EQ(server.requestCount("/next"), 0);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();

    refusing = false;
    evaluate(
        QStringLiteral("document.body.innerHTML += \"<a id='next' href='/next'>next</a>\";"
                       "document.getElementById('next').click()"));
    ASSERT_TRUE(waitForLoads(2));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(asked.last().url, address("/next"));
    EXPECT_EQ(asked.last().type, WebView::NavigationType::LinkClicked);
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Next"));
}

TEST_F(WebViewFixture, NewWindowsOpenNothing) {
    ASSERT_TRUE(view->loadRequest(address("/page")));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(evaluate(QStringLiteral("window.open('/popup') === null")).toBool(), true);
    evaluate(QStringLiteral("document.getElementById('popup').click()"));
    settle();
    EXPECT_EQ(server.requestCount("/popup"), 0);
    EXPECT_EQ(view->url(), address("/page"));
}

TEST_F(WebViewFixture, HTMLTextLoadsAndReportsFinishWithItsBaseAddress) {
    ASSERT_TRUE(view->loadHTMLString(QStringLiteral("<title>Text</title><p>hello</p>")));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(started, 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].url, QUrl(QStringLiteral("about:blank")));
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Text"));

    // Relative addresses resolve against a web base; a file: base is not used at all.
    const QUrl base = address("/dir/");
    ASSERT_TRUE(view->loadHTMLString(QStringLiteral("<title>Based</title>"), base));
    ASSERT_TRUE(waitForLoads(2));
    EXPECT_EQ(asked.last().url, base);
    EXPECT_EQ(evaluate(QStringLiteral("document.baseURI")).toString(), base.toString());

    ASSERT_TRUE(
        view->loadHTMLString(QStringLiteral("<title>Local</title>"), QUrl(QStringLiteral("file:///etc/"))));
    ASSERT_TRUE(waitForLoads(3));
    EXPECT_EQ(asked.last().url, QUrl(QStringLiteral("about:blank")));
    EXPECT_FALSE(evaluate(QStringLiteral("document.baseURI")).toString().startsWith(QLatin1String("file:")));
    EXPECT_EQ(finished, 3);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
}

TEST_F(WebViewFixture, ScriptsEvaluateAsynchronously) {
    ASSERT_TRUE(view->loadHTMLString(QStringLiteral("<title>T</title>")));
    ASSERT_TRUE(waitForLoads(1));
    QVariant result;
    bool done = false;
    view->evaluateJavaScript(QStringLiteral("document.title + ':' + 6 * 7"), [&](const QVariant& value) {
        result = value;
        done = true;
    });
    EXPECT_FALSE(done) << "the result arrives later";
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    EXPECT_EQ(result.toString(), QStringLiteral("T:42"));
    EXPECT_FALSE(evaluate(QStringLiteral("throw new Error('no')")).isValid());
}

TEST_F(WebViewFixture, DisabledScriptsKeepPageScriptsFromRunningButNotEvaluation) {
    view->setScriptsEnabled(false);
    EXPECT_FALSE(view->scriptsEnabled());
    ASSERT_TRUE(
        view->loadHTMLString(QStringLiteral("<title>Still</title><script>document.title='ran'</script>")));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Still"));
}

TEST_F(WebViewFixture, AResultForADestroyedViewIsDropped) {
    ASSERT_TRUE(view->loadHTMLString(QStringLiteral("<title>T</title>")));
    ASSERT_TRUE(waitForLoads(1));
    bool called = false;
    view->evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) { called = true; });
    view.reset();
    settle();
    EXPECT_FALSE(called);
}

// The web view against a loopback server: which addresses load, what the navigation decision sees,
// asynchronous script results and the load callbacks.
#include "platform/views/WebView.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebViewSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QDesktopServices>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The first page a web engine loads in a process starts the engine: give it time.
constexpr int LoadLimitMs = 30000;

// One call of the plain decision as it was made. Tests compare the entries in order, so a missing,
// extra or repeated question shows up in the list's size.
struct Asked {
    QUrl url;
    WebView::NavigationType type;
};

// Holds a fresh server and view for each test, with callbacks that only record. Tests drive the
// view, turn the event loop through the wait helpers, then compare the records.
class WebViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops here when the server has no port, since the addresses the tests load are built
        // from its base URL.
        ASSERT_TRUE(server.listening());
        server.route("/page", 200, {{"Content-Type", "text/html"}},
                     "<html><head><title>Page</title></head><body>"
                     "<a id='popup' target='_blank' href='/popup'>new window</a></body></html>");
        server.route("/next", 200, {{"Content-Type", "text/html"}}, "<title>Next</title>");
        server.route("/popup", 200, {{"Content-Type", "text/html"}}, "<title>Popup</title>");
        view = std::make_unique<WebView>();
        view->resize(320, 480);
        // The lambda records first and answers second, so a refused address is still in the list.
        // It reads refusing at each call, which lets a test change the answer between two
        // navigations.
        view->setShouldStartLoad([this](const QUrl& url, WebView::NavigationType type) {
            asked.append({url, type});
            return !refusing;
        });
        view->onDidStartLoad([this](WebView&) { ++started; });
        view->onDidFinishLoad([this](WebView&) { ++finished; });
        view->onDidFailLoad([this](WebView&, const QString& error) { failures.append(error); });
    }

    QUrl address(const char* path) const { return QUrl(QString::fromLatin1(server.baseUrl() + path)); }

    // Counts finishes and failures together since the fixture was set up, so a failed load ends
    // the wait at once instead of using up the limit. Callers pass a running total (1 for the
    // first load, 2 for the second) and then check finished or failures to learn which it was.
    bool waitForLoads(int count) {
        return testsupport::waitUntil([&] { return finished + failures.size() >= count; }, LoadLimitMs);
    }

    // Runs the script and waits for its result.
    QVariant evaluate(const QString& script) {
        return testsupport::evaluate(*view, script, LoadLimitMs);
    }

    // Turns the event loop a while, for things that must not happen.
    void settle() {
        // The condition is never true, so the wait runs its full 400 ms while events are still
        // delivered. An event that comes later than that goes unnoticed.
        testsupport::waitUntil([] { return false; }, 400);
    }

    // Declared before the view so that it is destroyed after it: members go in reverse order, and
    // the view may still hold connections to the server.
    LoopbackHttpServer server;
    std::unique_ptr<WebView> view;
    QList<Asked> asked;
    bool refusing = false;
    int started = 0;
    int finished = 0;
    QStringList failures;
};

// Records the addresses the desktop would have been asked to open.
class DesktopHandler : public QObject {
    Q_OBJECT
public:
    explicit DesktopHandler(QStringList schemes) : _schemes(std::move(schemes)) {
        for (const QString& scheme : _schemes) {
            // Qt calls the slot by its name, so "open" must match the slot below. While the
            // handler is set, an address of this scheme passed to QDesktopServices::openUrl lands
            // in the list and starts no program.
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    // The handlers are global to the process. Left in place, they would still name this object
    // after it is gone and affect later tests.
    ~DesktopHandler() override {
        for (const QString& scheme : _schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    QList<QUrl> opened;

public slots:
    // Must stay a slot of a Q_OBJECT class, as Qt invokes it through the meta-object. That is also
    // why the .moc file is included at the end.
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList _schemes;
};

// A page of links, each a 320 × 40 block at a known place, in a window, so that taps reach them as the
// listener's.
class WebViewLinkFixture : public WebViewFixture {
protected:
    // Builds the page from the table, then puts the view at the window's origin with the page's
    // margin at 0, so page coordinates and window coordinates are the same and a row's position
    // can be tapped directly.
    void SetUp() override {
        WebViewFixture::SetUp();
        QString links;
        for (int i = 0; i < int(std::size(Links)); ++i) {
            // The first arg() fills %1 and %2 in one pass. The mail link then brings a "%20" into
            // the text, which arg() could read as marker 20, but the second call replaces the
            // lowest marker, %3, so the address stays whole.
            links += QStringLiteral(
                         "<a id='%1' href='%2' style='position:absolute;left:0;top:%3px;width:320px;"
                         "height:40px;display:block'>%1</a>")
                         .arg(QString::fromLatin1(Links[i].id), QString::fromLatin1(Links[i].href))
                         .arg(i * 50);
        }
        server.route("/links", 200, {{"Content-Type", "text/html"}},
                     QStringLiteral("<html><head><title>Links</title></head><body style='margin:0'>%1</body>"
                                    "</html>")
                         .arg(links)
                         .toUtf8());
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        // Giving a widget a new parent hides it, so show() has to follow.
        view->setParent(window.get());
        view->setGeometry(0, 0, 320, 480);
        view->show();
        window->makeKeyAndVisible();
    }

    // The window is the view's Qt parent and would delete it, while the unique_ptr would delete it
    // again. Resetting the view first takes it out of the window's children.
    void TearDown() override {
        // The view goes before its window.
        view.reset();
        window.reset();
    }

    // Loads the links page afresh and forgets what was asked.
    void openLinks() {
        // The base for the wait below, as a test may open the page many times. With 3 loads behind
        // it, the wait is for the 4th.
        const int loads = finished + failures.size();
        ASSERT_TRUE(view->loadRequest(address("/links")));
        ASSERT_TRUE(waitForLoads(loads + 1));
        ASSERT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Links"));
        // The point is the middle of the first row, which is the "web" link. A finished load does
        // not yet mean that the page takes input, so taps wait for this.
        ASSERT_TRUE(testsupport::waitUntilTappable(*window, *view, QPointF(160, 20), QStringLiteral("web"),
                                                   LoadLimitMs));
        // Drops the question for the links page itself, so the first entry a test sees belongs to
        // its own navigation.
        asked.clear();
    }

    // The link's place in the page: its row.
    static int row(const char* id) {
        // Gives -1 for an id that is not in the table, which would put the tap at y = -30, outside
        // the window.
        for (int i = 0; i < int(std::size(Links)); ++i) {
            if (qstrcmp(Links[i].id, id) == 0) {
                return i;
            }
        }
        return -1;
    }

    // Taps the middle of the link's block. "store" is row 2: its block starts at 100 and is 40
    // high, so the tap goes to y = 120. The 10 pixels between rows belong to no link.
    void tapLink(const char* id) { ASSERT_TRUE(window->tap(QPointF(160, row(id) * 50 + 20))) << id; }

    struct Link {
        const char* id;
        const char* href;
    };
    // The order sets each link's place on the page. "web" must stay first because openLinks()
    // probes that row, and it is the one link here with an address the view loads.
    static constexpr Link Links[] = {
        {"web", "/next"},
        {"mail", "mailto:a@b.c?subject=Hi%20there"},
        {"store", "itms:store.example/item?id=1"},
        {"apps", "itms-apps:store.example/app?id=2"},
        {"phone", "tel:+123456"},
        {"unknown", "brintavelo-unknown:thing"},
    };

    std::unique_ptr<Window> window;
};

}  // namespace

// Each refused address must give false at once and also one failure report, so the wait ends when
// the count of failures equals the count of addresses.
TEST_F(WebViewFixture, RefusesAddressesOtherThanWebOnesBeforeAskingTheDecision) {
    const char* refused[] = {"file:///etc/hostname", "javascript:document.title='x'",
                             "ftp://127.0.0.1/file", "data:text/html,<p>hi</p>",
                             "brintavelo://open",    "not an address"};
    for (const char* text : refused) {
        EXPECT_FALSE(view->loadRequest(QUrl(QString::fromLatin1(text)))) << text;
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return failures.size() == int(std::size(refused)); }));
    // Gives a late question, start or finish time to arrive before the checks that there were
    // none.
    settle();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(started, 0);
    EXPECT_EQ(finished, 0);
}

// Follows one page through three navigations: a file: address that is dropped without a question,
// a web address the decision refuses, and the same address once it is allowed. The counters carry
// over from step to step, so each check also covers the steps before it.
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
    // Reading the title proves that the first document is still there and still answers scripts.
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Page"));

    // Asked, and refused by the decision: the server never sees the request, nothing is reported.
    refusing = true;
    evaluate(QStringLiteral("location.href = '/next'"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1].url, address("/next"));
    settle();
    // The server's count is the proof that the refusal came before any request was sent, and not
    // after the answer.
    EXPECT_EQ(server.requestCount("/next"), 0);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();

    refusing = false;
    // Adds the link and clicks it in one script. The page was still in place after the refusal, so
    // this makes the second load and the third question.
    evaluate(
        QStringLiteral("document.body.innerHTML += \"<a id='next' href='/next'>next</a>\";"
                       "document.getElementById('next').click()"));
    ASSERT_TRUE(waitForLoads(2));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(asked.last().url, address("/next"));
    // A script's click() is no click of the listener's.
    EXPECT_EQ(asked.last().type, WebView::NavigationType::Other);
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Next"));
}

// Tries both ways to a new window, window.open and a link with target _blank. Neither may create a
// window, fetch the address or move the view away from its page.
TEST_F(WebViewFixture, NewWindowsOpenNothing) {
    ASSERT_TRUE(view->loadRequest(address("/page")));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(evaluate(QStringLiteral("window.open('/popup') === null")).toBool(), true);
    evaluate(QStringLiteral("document.getElementById('popup').click()"));
    settle();
    EXPECT_EQ(server.requestCount("/popup"), 0);
    EXPECT_EQ(view->url(), address("/page"));
}

// Loading text goes through the same decision and callbacks as loading an address. The decision is
// given the base address, or about:blank when there is no base or the base is not used.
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
    // The document's own view of its base, which decides how relative links in the text resolve.
    EXPECT_EQ(evaluate(QStringLiteral("document.baseURI")).toString(), base.toString());

    ASSERT_TRUE(
        view->loadHTMLString(QStringLiteral("<title>Local</title>"), QUrl(QStringLiteral("file:///etc/"))));
    ASSERT_TRUE(waitForLoads(3));
    // The load itself is not refused for its file: base: it finishes like the others, with
    // about:blank in the base's place.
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
    // The event loop has not turned since the call, so a result already here would mean that the
    // callback ran inside evaluateJavaScript. Callers may rely on it not doing so.
    EXPECT_FALSE(done) << "the result arrives later";
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    // The multiplication comes before the joining, so the script gives "T" + ":" + 42.
    EXPECT_EQ(result.toString(), QStringLiteral("T:42"));
    // A script that throws still delivers a result, an invalid QVariant. Without one, a caller
    // waiting for the callback would wait in vain.
    EXPECT_FALSE(evaluate(QStringLiteral("throw new Error('no')")).isValid());
}

// The page's script would change the title to "ran". The title stays "Still", and reading it at
// all shows that evaluateJavaScript works with page scripts off.
TEST_F(WebViewFixture, DisabledScriptsKeepPageScriptsFromRunningButNotEvaluation) {
    view->setScriptsEnabled(false);
    EXPECT_FALSE(view->scriptsEnabled());
    ASSERT_TRUE(
        view->loadHTMLString(QStringLiteral("<title>Still</title><script>document.title='ran'</script>")));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Still"));
}

// The view is destroyed before the event loop turns, while the result is still on its way. The
// callback holds references into its caller, so it must not run once the view is gone.
TEST_F(WebViewFixture, AResultForADestroyedViewIsDropped) {
    ASSERT_TRUE(view->loadHTMLString(QStringLiteral("<title>T</title>")));
    ASSERT_TRUE(waitForLoads(1));
    bool called = false;
    view->evaluateJavaScript(QStringLiteral("1"), [&](const QVariant&) { called = true; });
    view.reset();
    settle();
    EXPECT_FALSE(called);
}

// Runs each way of navigating against each kind of link on a fresh page. Only a real tap counts as
// LinkClicked; a script's click() or a change of location is Other, even for the same address. Web
// links load, the other schemes are asked about and leave the page where it is.
TEST_F(WebViewLinkFixture, TappedLinksAreLinkClickedAndScriptedNavigationsOther) {
    enum class How { Tap, ScriptClick, ScriptLocation };
    struct Case {
        const char* id;
        How how;
        WebView::NavigationType type;
        bool loads;
    };
    const Case cases[] = {
        {"web", How::Tap, WebView::NavigationType::LinkClicked, true},
        {"web", How::ScriptClick, WebView::NavigationType::Other, true},
        {"web", How::ScriptLocation, WebView::NavigationType::Other, true},
        {"mail", How::Tap, WebView::NavigationType::LinkClicked, false},
        {"mail", How::ScriptClick, WebView::NavigationType::Other, false},
        {"mail", How::ScriptLocation, WebView::NavigationType::Other, false},
        {"store", How::Tap, WebView::NavigationType::LinkClicked, false},
        {"store", How::ScriptClick, WebView::NavigationType::Other, false},
        {"store", How::ScriptLocation, WebView::NavigationType::Other, false},
        {"apps", How::Tap, WebView::NavigationType::LinkClicked, false},
        {"phone", How::ScriptLocation, WebView::NavigationType::Other, false},
    };
    // Takes the place of the desktop for the table's non-web schemes. The fixture's decision
    // allows these addresses, so the empty list at the end shows that the view does not pass them
    // to the desktop by itself.
    DesktopHandler desktop({QStringLiteral("mailto"), QStringLiteral("itms"), QStringLiteral("itms-apps"),
                            QStringLiteral("tel")});
    for (const Case& c : cases) {
        const std::string label = std::string(c.id) + " by " +
                                  (c.how == How::Tap           ? "tap"
                                   : c.how == How::ScriptClick ? "click()"
                                                               : "location");
        openLinks();
        const int loads = finished;
        const int requests = server.requestCount("/next");
        // Asks the page for the address because href gives the resolved form: "/next" becomes the
        // server's full address, which is what the decision is given.
        const QUrl target =
            QUrl(evaluate(QStringLiteral("document.getElementById('%1').href").arg(QString::fromLatin1(c.id)))
                     .toString());
        switch (c.how) {
            case How::Tap:
                tapLink(c.id);
                break;
            case How::ScriptClick:
                evaluate(
                    QStringLiteral("document.getElementById('%1').click()").arg(QString::fromLatin1(c.id)));
                break;
            case How::ScriptLocation:
                evaluate(QStringLiteral("location.href = document.getElementById('%1').href")
                             .arg(QString::fromLatin1(c.id)));
                break;
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return !asked.isEmpty(); }, LoadLimitMs)) << label;
        if (c.loads) {
            // The wait counts failures too, so those already recorded are added to the target.
            // After 3 finishes and no failure it waits for a total of 4.
            ASSERT_TRUE(waitForLoads(loads + failures.size() + 1)) << label;
            EXPECT_EQ(finished, loads + 1) << label;
            EXPECT_EQ(server.requestCount("/next"), requests + 1) << label;
            EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Next")) << label;
        } else {
            settle();
            EXPECT_EQ(finished, loads) << label;
            EXPECT_EQ(view->url(), address("/links")) << label;
            EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Links"))
                << label;
        }
        // Exactly one question per navigation: one tap or click must not be asked about twice.
        ASSERT_EQ(asked.size(), 1) << label;
        EXPECT_EQ(asked[0].url, target) << label;
        EXPECT_EQ(asked[0].type, c.type) << label;
    }
    // The message is built only when the check fails, and then the list has a first entry to read.
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.first().toString().toStdString();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
}

// A report left over from the tap would turn the next navigation to the same address into a click.
// The script therefore goes to exactly the address that was tapped, which an address comparison
// alone could not tell apart.
TEST_F(WebViewLinkFixture, AScriptGoingWhereATappedLinkWentIsNotAClick) {
    openLinks();
    tapLink("store");
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 1; }, LoadLimitMs));
    EXPECT_EQ(asked[0].type, WebView::NavigationType::LinkClicked);
    // The tap's report stood for one navigation only.
    evaluate(QStringLiteral("location.href = document.getElementById('store').href"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 2; }, LoadLimitMs));
    EXPECT_EQ(asked[1].url, asked[0].url);
    EXPECT_EQ(asked[1].type, WebView::NavigationType::Other);
}

// Unknown schemes are dropped without a question, so there is no event to wait for. The mailto
// navigation sent after them is asked about, and it being the only entry shows that the two before
// it were passed over.
TEST_F(WebViewLinkFixture, UnknownSchemesNeverReachTheDesktopNorTheDecision) {
    DesktopHandler desktop({QStringLiteral("brintavelo-unknown")});
    openLinks();
    evaluate(QStringLiteral("location.href = 'brintavelo-unknown:scripted'"));
    tapLink("unknown");
    // A navigation behind them shows the engine is done with them.
    evaluate(QStringLiteral("location.href = 'mailto:after@b.c'"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !asked.isEmpty(); }, LoadLimitMs));
    settle();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].url, QUrl(QStringLiteral("mailto:after@b.c")));
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.first().toString().toStdString();
    EXPECT_EQ(view->url(), address("/links"));
}

// A report counts as a click only with a token the page does not know. The page logs lines of the
// same form with several wrong tokens, the empty one among them, then navigates to the address it
// named.
TEST_F(WebViewLinkFixture, AForgedClickReportFromThePageDoesNotMakeALinkClick) {
    openLinks();
    // The page writes what a report looks like, with tokens it can guess, then navigates by script.
    evaluate(QStringLiteral(
        "var href = document.getElementById('store').href;"
        "for (const token of ['', 'undefined', '00000000000000000000000000000000', 'token']) {"
        "  console.log(token + ' ' + href);"
        "}"
        "document.getElementById('store').dispatchEvent(new MouseEvent('click', {bubbles: true}));"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 1; }, LoadLimitMs));
    EXPECT_EQ(asked[0].type, WebView::NavigationType::Other);
    // href was declared with var in the earlier script, so it is a global of the page and still
    // set here.
    evaluate(QStringLiteral("console.log(' ' + href); location.href = href"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 2; }, LoadLimitMs));
    EXPECT_EQ(asked[1].type, WebView::NavigationType::Other);
}

// Telling taps from scripted navigation must not depend on the page's own scripts being allowed.
// The setting is changed before the page loads so that it holds for that document.
TEST_F(WebViewLinkFixture, TapsAreClicksAlsoWithPageScriptsOff) {
    view->setScriptsEnabled(false);
    openLinks();
    tapLink("web");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !asked.isEmpty(); }, LoadLimitMs));
    EXPECT_EQ(asked[0].type, WebView::NavigationType::LinkClicked);
}

namespace {

// As Asked, with the flag that only the frame decision is given.
struct AskedInFrame {
    QUrl url;
    WebView::NavigationType type;
    bool isMainFrame;
};

}  // namespace

// The page is asked about first and its frame second, each with its own flag. The frame's load
// adds no finish of its own: the count is still 1 at the end.
TEST_F(WebViewFixture, TheFrameDecisionTellsFramesFromTheMainFrame) {
    server.route("/framed", 200, {{"Content-Type", "text/html"}},
                 "<title>Framed</title><iframe id='inner' src='/inner'></iframe>");
    server.route("/inner", 200, {{"Content-Type", "text/html"}}, "<title>Inner</title>");
    QList<AskedInFrame> inFrame;
    view->setShouldStartLoadInFrame([&](const QUrl& url, WebView::NavigationType type, bool isMainFrame) {
        inFrame.append({url, type, isMainFrame});
        // Refuses by path, so the page and its frame load while the later move inside the frame is
        // stopped.
        return url.path() != QLatin1String("/next");
    });
    ASSERT_TRUE(view->loadRequest(address("/framed")));
    ASSERT_TRUE(waitForLoads(1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return inFrame.size() == 2; }, LoadLimitMs));
    EXPECT_EQ(inFrame[0].url, address("/framed"));
    EXPECT_TRUE(inFrame[0].isMainFrame);
    EXPECT_EQ(inFrame[1].url, address("/inner"));
    EXPECT_EQ(inFrame[1].type, WebView::NavigationType::Other);
    EXPECT_FALSE(inFrame[1].isMainFrame);

    // A script inside the frame going elsewhere; refused, the frame stays.
    evaluate(QStringLiteral("document.getElementById('inner').contentWindow.location.href = '/next'"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return inFrame.size() == 3; }, LoadLimitMs));
    EXPECT_EQ(inFrame[2].url, address("/next"));
    EXPECT_EQ(inFrame[2].type, WebView::NavigationType::Other);
    EXPECT_FALSE(inFrame[2].isMainFrame);
    settle();
    EXPECT_EQ(server.requestCount("/next"), 0);
    // The plain decision is not asked once the frame decision is set.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
}

// Nothing opens, yet the decision still hears of both addresses, in the order of the calls. That
// gives the program the chance to act on them itself.
TEST_F(WebViewFixture, AScriptWindowOpenIsAskedAsOtherAndOpensNothing) {
    ASSERT_TRUE(view->loadRequest(address("/page")));
    ASSERT_TRUE(waitForLoads(1));
    asked.clear();
    evaluate(QStringLiteral("window.open('/popup'); window.open('mailto:a@b.c', '_blank')"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 2; }, LoadLimitMs));
    EXPECT_EQ(asked[0].url, address("/popup"));
    EXPECT_EQ(asked[0].type, WebView::NavigationType::Other);
    EXPECT_EQ(asked[1].url, QUrl(QStringLiteral("mailto:a@b.c")));
    // Addresses that never load are not asked.
    evaluate(QStringLiteral("window.open('file:///etc/hostname'); window.open('data:text/html,x')"));
    settle();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(server.requestCount("/popup"), 0);
    EXPECT_EQ(view->url(), address("/page"));
    EXPECT_EQ(finished, 1);
}

// A refused navigation in the middle of a load can make the engine end that load early. The view
// must still report one finish and no failure, and only when the document is complete.
TEST_F(WebViewFixture, ALoadCutShortByARefusedNavigationFinishesWithItsDocument) {
    // The page's own script goes elsewhere while the page still loads (a slow image holds the load).
    server.route("/slow.png", [](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        c.pause(0.3);
        c.respond(200, {{"Content-Type", "image/png"}}, "");
    });
    const QByteArray page =
        "<title>Cut</title><script>location.href = '/refused';</script><img src='/slow.png'>";
    server.route("/cut", 200, {{"Content-Type", "text/html"}}, page);
    // Replaces the fixture's decision, since refusing would turn away the page as well as the
    // address its script goes to.
    view->setShouldStartLoad([this](const QUrl& url, WebView::NavigationType type) {
        asked.append({url, type});
        return url.path() != QLatin1String("/refused");
    });

    ASSERT_TRUE(view->loadRequest(address("/cut")));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(view->isLoading());
    // The finish must not come before the slow image is dealt with: "complete" means that the
    // document and what it loads are done.
    EXPECT_EQ(evaluate(QStringLiteral("document.readyState")).toString(), QStringLiteral("complete"));
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Cut"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].url, address("/refused"));

    // The same for text; and once only, whatever the engine reports later.
    ASSERT_TRUE(view->loadHTMLString(QString::fromLatin1(page), address("/")));
    ASSERT_TRUE(waitForLoads(2));
    settle();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(started, 2);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("Cut"));
    EXPECT_EQ(server.requestCount("/refused"), 0);
}

// One view stores a cookie in its own profile and gets it back through the title, which /get fills
// from the request's Cookie header. The fixture's view then asks the same address and must send
// none.
TEST_F(WebViewFixture, AViewUsesTheProfileItIsGiven) {
    server.route("/set", 200, {{"Content-Type", "text/html"}, {"Set-Cookie", "own=1; Path=/"}},
                 "<title>S</title>");
    server.route("/get", [](const LoopbackHttpServer::Request& request, LoopbackHttpServer::Connection& c) {
        c.respond(200, {{"Content-Type", "text/html"}}, "<title>" + request.header("Cookie") + "</title>");
    });
    // The profile is the caller's and outlives its view: declared first, it goes last.
    auto profile = std::make_unique<QWebEngineProfile>();
    // A profile made without a storage name is off the record, so the cookie stays in memory and
    // no later run finds it.
    ASSERT_TRUE(profile->isOffTheRecord());
    auto own = std::make_unique<WebView>(profile.get());
    EXPECT_EQ(own->page()->profile(), profile.get());
    int ownLoads = 0;
    // Both callbacks raise the same count, so a failed load ends the wait too and shows up in the
    // title check.
    own->onDidFinishLoad([&](WebView&) { ++ownLoads; });
    own->onDidFailLoad([&](WebView&, const QString&) { ++ownLoads; });
    ASSERT_TRUE(own->loadRequest(address("/set")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ownLoads == 1; }, LoadLimitMs));
    ASSERT_TRUE(own->loadRequest(address("/get")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ownLoads == 2; }, LoadLimitMs));
    EXPECT_EQ(own->title(), QStringLiteral("own=1"));

    // Another profile's view does not see the cookie.
    ASSERT_TRUE(view->loadRequest(address("/get")));
    ASSERT_TRUE(waitForLoads(1));
    // For an empty title the engine shows the address without its scheme. RemoveScheme leaves
    // "//host:port/get", and mid(2) takes off the two slashes.
    EXPECT_EQ(view->title(), address("/get").toString(QUrl::RemoveScheme).mid(2)) << "no cookie, no title";
    own.reset();
    profile.reset();
}

// The page paints only its left half blue, over a red parent. The left half tells when the page
// has been painted, and the right half must then let the red through.
TEST_F(WebViewFixture, ATransparentViewShowsWhatIsBehindIt) {
    QWidget parent;
    parent.resize(100, 100);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(200, 0, 0));
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    view->setParent(&parent);
    view->setGeometry(0, 0, 100, 100);
    view->setTransparentBackground(true);
    EXPECT_TRUE(view->hasTransparentBackground());
    EXPECT_EQ(view->page()->backgroundColor(), QColor(Qt::transparent));
    parent.show();
    ASSERT_TRUE(
        view->loadHTMLString(QStringLiteral("<body style='margin:0'><div style='width:50px;height:100px;"
                                            "background:rgb(0,0,200)'></div></body>")));
    ASSERT_TRUE(waitForLoads(1));
    // The engine paints a while after the load.
    QImage shot;
    const bool painted = testsupport::waitUntil(
        [&] {
            // Positions are fractions of the picture, as a grab on a dense screen has more pixels
            // than the widget's 100. A quarter across is x = 25 of 100, inside the blue 50.
            shot = parent.grab().toImage();
            return QColor(shot.pixel(shot.width() / 4, shot.height() / 2)).blue() > 150;
        },
        LoadLimitMs);
    // Saved before the check, so the picture is there to look at when painting never came.
    shot.save(testsupport::outputPath(QStringLiteral("webview-transparent.png")));
    ASSERT_TRUE(painted);
    // Three quarters across is x = 75, where the page paints nothing. Red at 200 passes the limit
    // of 150; a white page background would fail on green.
    const QColor behind = shot.pixel(shot.width() * 3 / 4, shot.height() / 2);
    EXPECT_GT(behind.red(), 150) << behind.name().toStdString();
    EXPECT_LT(behind.green(), 50) << behind.name().toStdString();
    // The parent is a local and goes before the fixture. As its child, the view would be deleted
    // with it and then again by the unique_ptr.
    view->setParent(nullptr);
}

// The content is 3000 pixels each way in a 320 by 480 view, so scroll bars would be needed on both
// sides if scrolling were on.
TEST_F(WebViewFixture, WithoutScrollingThePageShowsNoScrollBarsAndDoesNotScroll) {
    view->setScrollingEnabled(false);
    EXPECT_FALSE(view->isScrollingEnabled());
    view->show();
    ASSERT_TRUE(view->loadHTMLString(QStringLiteral(
        "<!DOCTYPE html><body style='margin:0'><div style='width:3000px;height:3000px'>tall</div></body>")));
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle(document.documentElement).overflow")).toString(),
              QStringLiteral("hidden"));
    EXPECT_EQ(evaluate(QStringLiteral("getComputedStyle(document.body).overflow")).toString(),
              QStringLiteral("hidden"));
    // No room is taken by scroll bars.
    EXPECT_EQ(evaluate(QStringLiteral("window.innerWidth - document.documentElement.clientWidth")).toInt(),
              0);
    EXPECT_EQ(evaluate(QStringLiteral("window.innerHeight - document.documentElement.clientHeight")).toInt(),
              0);
    EXPECT_FALSE(view->page()->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    view->hide();
}

// A link into a new window takes another way through the engine than one in the same page, and
// must still be told apart as tap or script. Either way it is asked about once, and the page
// stays.
TEST_F(WebViewLinkFixture, ATappedLinkIntoANewWindowIsAskedAsLinkClickedAndOpensNothing) {
    server.route("/blank", 200, {{"Content-Type", "text/html"}},
                 "<body style='margin:0'><a target='_blank' href='/popup' style='position:absolute;left:0;"
                 "top:0;width:320px;height:40px;display:block'>new window</a></body>");
    ASSERT_TRUE(view->loadRequest(address("/blank")));
    ASSERT_TRUE(waitForLoads(1));
    // This page has its own link in the first row's place, so it is made ready here rather than by
    // openLinks().
    ASSERT_TRUE(testsupport::waitUntilTappable(*window, *view, QPointF(160, 20), {}, LoadLimitMs));
    asked.clear();
    ASSERT_TRUE(window->tap(QPointF(160, 20)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !asked.isEmpty(); }, LoadLimitMs));
    EXPECT_EQ(asked[0].url, address("/popup"));
    EXPECT_EQ(asked[0].type, WebView::NavigationType::LinkClicked);
    // The same link clicked by a script is no click of the listener's.
    evaluate(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 2; }, LoadLimitMs));
    EXPECT_EQ(asked[1].type, WebView::NavigationType::Other);
    // Leaves time for a second question about the same click, or for a request, before checking
    // that neither came.
    settle();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(server.requestCount("/popup"), 0);
    EXPECT_EQ(view->url(), address("/blank"));
}

#include "WebViewTest.moc"

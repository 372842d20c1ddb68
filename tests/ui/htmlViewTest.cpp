// The web page on the real web engine against a loopback server: the link rules, confirmations, the
// page-load limiter, heavy pages and memory warnings, referral resolution, the forced viewport width,
// failed loads and pages that go while something is under way.
#include "ui/htmlView.h"

#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/views/AlertView.h"
#include "platform/views/Application.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebViewSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QDesktopServices>

#include <atomic>
#include <memory>

namespace {

// The first page a web engine loads in a process starts the engine: give it time.
constexpr int LoadLimitMs = 30000;
// An address counts as a store referral when it names this host. SetUp also puts it into the
// settings, so the pages and the rule table work with the same value.
const QString kStoreHost = QStringLiteral("links.store.test");

using Type = WebView::NavigationType;
using Action = htmlView::LinkAction;

// Calls the rule directly, with no page, server or event loop. The order of the rules matters: a
// tapped mail link with the browser flag set is opened by rule 1 before rule 3 could ask.
TEST(htmlViewLinkRules, DecideByPrefixTypeFlagAndStoreHost) {
    struct Case {
        const char* address;
        Type type;
        bool inBrowser;
        QString host;
        Action action;
        const char* message;
    };
    // Neighbouring rows mostly differ in one input, which shows what decides. The rows with an
    // empty host matter because an empty string is contained in every string: a bare search for
    // the host would turn each plain web address into a referral.
    const Case cases[] = {
        // Rule 1: tapped store links and, with the flag, every tapped link leave the application.
        {"itms:store.example/item?id=1", Type::LinkClicked, false, kStoreHost, Action::Open, ""},
        {"itms:store.example/item?id=1", Type::Other, false, kStoreHost, Action::Load, ""},
        {"itms:links.store.test/item?id=1", Type::Other, false, kStoreHost, Action::Referral, ""},
        {"itms:links.store.test/item?id=1", Type::Other, false, QString(), Action::Load, ""},
        {"http://127.0.0.1/page", Type::LinkClicked, true, kStoreHost, Action::Open, ""},
        {"http://127.0.0.1/page", Type::FormSubmitted, true, kStoreHost, Action::Load, ""},
        {"mailto:a@b.c", Type::LinkClicked, true, kStoreHost, Action::Open, ""},
        {"mailto:a@b.c", Type::Other, true, kStoreHost, Action::ConfirmMail, "a@b.c"},
        // Rule 2: store app links and addresses naming the store link host are resolved.
        {"itms-apps:store.example/app?id=2", Type::LinkClicked, false, kStoreHost, Action::Referral, ""},
        {"itms-apps:store.example/app?id=2", Type::Other, false, QString(), Action::Referral, ""},
        {"http://links.store.test/r?x=1", Type::LinkClicked, false, kStoreHost, Action::Referral, ""},
        {"http://example.test/?to=links.store.test", Type::Other, false, kStoreHost, Action::Referral, ""},
        {"http://links.store.test/r?x=1", Type::LinkClicked, false, QString(), Action::Load, ""},
        // Rules 3 and 4: confirmations with the decoded rest of the address.
        {"mailto:a@b.c?subject=Hi%20there", Type::LinkClicked, false, kStoreHost, Action::ConfirmMail,
         "a@b.c?subject=Hi there"},
        {"mailto:j%C3%BCrg@b.c?subject=Gr%C3%BC%C3%9Fe", Type::Other, false, kStoreHost, Action::ConfirmMail,
         "jürg@b.c?subject=Grüße"},
        {"tel:+123%20456", Type::LinkClicked, false, kStoreHost, Action::ConfirmCall, "+123 456"},
        {"tel:+123456", Type::Other, false, kStoreHost, Action::ConfirmCall, "+123456"},
        // Rule 5.
        {"http://127.0.0.1/page", Type::LinkClicked, false, kStoreHost, Action::Load, ""},
        {"https://127.0.0.1/page", Type::Reload, false, QString(), Action::Load, ""},
    };
    for (const Case& c : cases) {
        // The table holds UTF-8 bytes, and one expected message has letters outside ASCII, so both
        // columns are converted with fromUtf8.
        const QString address = QString::fromUtf8(c.address);
        SCOPED_TRACE(c.address);
        const htmlView::LinkDecision decision = htmlView::linkRule(address, c.type, c.inBrowser, c.host);
        EXPECT_EQ(int(decision.action), int(c.action));
        EXPECT_EQ(decision.message, QString::fromUtf8(c.message));
        if (c.action == Action::ConfirmMail) {
            EXPECT_EQ(decision.title, QStringLiteral("Do you want to send message to"));
        } else if (c.action == Action::ConfirmCall) {
            EXPECT_EQ(decision.title, QStringLiteral("Do you want to call to"));
        } else {
            // Only the two confirmations carry a title; for open, load and referral it must stay
            // empty.
            EXPECT_TRUE(decision.title.isEmpty());
        }
    }
}

class LaunchOnly : public ApplicationDelegate {
public:
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
};

// Records the addresses the desktop would have been asked to open.
class DesktopHandler : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot name given here as text, so renaming the slot "open" or
    // changing its parameter would fail at run time, not when compiling.
    explicit DesktopHandler(QStringList schemes) : _schemes(std::move(schemes)) {
        for (const QString& scheme : _schemes) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    // Handlers are registered for the whole process, so they are taken back here and do not reach
    // into the next test.
    ~DesktopHandler() override {
        for (const QString& scheme : _schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList _schemes;
};

// The position in the Links array is the row that tapLink takes, and the id doubles as the element
// id that scripts look up. Reordering the array changes what the tests tap.
struct Link {
    const char* id;
    const char* href;
};
// Each link a 320 × 40 block, 50 points apart, from the top of the web view.
constexpr Link Links[] = {
    {"web", "/next"},
    {"mail", "mailto:a@b.c?subject=Hi%20there"},
    {"store", "itms:store.example/item?id=1"},
    {"phone", "tel:+123456"},
};

class htmlViewTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_TRUE(server.listening());
        // The plist is written before the bundle is put to use and before loadSettings runs, so
        // the store host is in place when the settings are read.
        writePlist(QStringLiteral("Settings.plist"), QVariantMap{{QStringLiteral("Views"), QVariantList{}},
                                                                 {htmlView::kStoreLinkHostKey, kStoreHost}});
        useBundle();
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
        application = std::make_unique<Application>(std::make_unique<LaunchOnly>());
        // Each request to open an address is noted with the accepted flag the application reports.
        // The tests expect false for mailto and itms addresses and true for web ones.
        QObject::connect(application.get(), &Application::openRequested,
                         [this](const QUrl& url, bool accepted) {
                             opened.append({url, accepted});
                         });
        // From here the clock is moved by the tests: stepUntil advances it a tenth of a second per
        // turn, while conditions passed straight to testsupport::waitUntil do not step it.
        Clock::setStepping(true);

        QString links;
        for (int i = 0; i < int(std::size(Links)); ++i) {
            // The two-string arg fills %1 and %2 in one pass, so the "%20" inside the mail address
            // is not touched by it. The following arg replaces the lowest number left, which is %3
            // and not %20. Filling the top offset through a higher number than 20 would damage the
            // address.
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
        server.route("/next", 200, {{"Content-Type", "text/html"}}, "<title>Next</title>");
        server.route("/page", 200, {{"Content-Type", "text/html"}}, "<title>Page</title><p>Page</p>");
        server.route("/viewport", 200, {{"Content-Type", "text/html"}},
                     "<html><head><meta name='viewport' content='width=device-width'><title>V</title></head>"
                     "<body>V</body></html>");
        server.route("/plain", 200, {{"Content-Type", "text/html"}}, "<title>P</title><p>P</p>");
        // The chain is /r1 to /r2 to /final. The last address that answers with a redirect is /r2,
        // which is what the referral test expects to be opened.
        server.route("/r1", 302, {{"Location", "/r2"}}, "");
        server.route("/r2", 302, {{"Location", "/final"}}, "");
        server.route("/final", 200, {{"Content-Type", "text/html"}}, "<title>Final</title>");
        // Answers each request only once as many as its place in arrival order were let through. Pages
        // ask for it with queries of their own: the engine holds back a second request for an address
        // whose first is still under way.
        server.route("/slow", [this](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
            // Places count from 0 and a request passes once released is greater than its place.
            // With released at 1 only place 0 is answered; place 4, the fifth request, needs
            // released to be 5.
            const int place = arrivals++;
            while (released.load() <= place) {
                // When pause returns false the handler gives up without an answer, so the loop can
                // end even if the request is never let through.
                if (!c.pause(0.02)) {
                    return;
                }
            }
            c.respond(200, {{"Content-Type", "text/html"}}, "<title>Slow</title>");
        });
        // A redirect that waits until let through.
        server.route("/slowredirect",
                     [this](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
                         // This route takes no place in the arrival order: any value of released
                         // above 0 lets every waiting redirect go.
                         while (released.load() <= 0) {
                             if (!c.pause(0.02)) {
                                 return;
                             }
                         }
                         c.respond(302, {{"Location", "/final"}}, "");
                     });
    }

    void TearDown() override {
        // Far more than the places any test hands out, so handlers still waiting in /slow or
        // /slowredirect leave their loops.
        released = 1000;
        // Pages go before the window. A page may be a child of the window and is also owned by
        // this vector; a window destroyed first would delete its child, and the vector would then
        // delete it a second time.
        pages.clear();
        window.reset();
        application.reset();
        // The shared pointer is withdrawn before the object behind it is destroyed, and only after
        // the pages and the application are gone.
        Globals::setShared(nullptr);
        globals.reset();
        CoreFixture::TearDown();
    }

    QString address(const char* path) const { return QString::fromLatin1(server.baseUrl() + path); }

    htmlView* makePage(bool titleBar = true, QWidget* parent = nullptr) {
        // The fixture owns the page. The returned pointer stays good while the vector grows, since
        // only the unique_ptr moves, and ends when a test erases the entry or at TearDown.
        pages.push_back(std::make_unique<htmlView>(QRect(0, 0, 320, 480), titleBar, parent));
        return pages.back().get();
    }

    // Turns the event loop, stepping the clock a tenth of a second each turn, until the condition holds.
    bool stepUntil(const std::function<bool()>& condition, int limitMs = LoadLimitMs) {
        return testsupport::waitUntil(
            [&] {
                // The clock moves before the condition is looked at, so each check sees the time
                // already advanced.
                Clock::step(0.1);
                return condition();
            },
            limitMs);
    }

    // Turns the event loop and the clock a while, for things that must not happen.
    void settle() {
        // The condition never holds, so this runs for its full 500 ms; the false result is
        // expected and dropped.
        stepUntil([] { return false; }, 500);
    }

    static bool loaded(htmlView* page) {
        // The web view is checked first because a waiting page, or a heavy one not yet activated,
        // has none. The spinner must have stopped as well, so a page counts as loaded only once
        // its own state has caught up with the engine.
        return page->webView() && !page->webView()->isLoading() && !page->isWaitingToOpen() &&
               !page->activityIndicator()->isAnimating();
    }

    QVariant evaluate(htmlView* page, const QString& script) {
        // The web view is dereferenced unchecked, so the page must have one: call this only after
        // a load or after openLinksInBrowser.
        return testsupport::evaluate(*page->webView(), script, LoadLimitMs);
    }

    // A page of links with a bar, shown in a window so that taps reach it as the listener's.
    htmlView* openLinksPage() {
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        // The window is the widget parent while the pages vector holds the owning pointer, which
        // is why TearDown clears the pages first.
        htmlView* page = makePage(true, window.get());
        page->show();
        window->makeKeyAndVisible();
        page->openAddress(address("/links"));
        // The checks in this helper are EXPECT because ASSERT can only be used in functions
        // returning void. A failure here is reported, but the calling test carries on.
        EXPECT_TRUE(stepUntil([&] { return loaded(page); }));
        EXPECT_EQ(evaluate(page, QStringLiteral("document.title")).toString(), QStringLiteral("Links"));
        // A finished load alone is not taken as enough for a tap to arrive. The point probed is
        // the middle of the first link: 160 of 320 across, and 20 of 40 down below the bar.
        EXPECT_TRUE(testsupport::waitUntilTappable(*window, *page->webView(),
                                                   QPointF(160, htmlView::kTitleBarHeight + 20), {}, LoadLimitMs));
        return page;
    }

    void tapLink(int row) {
        // Row 1 is tapped at 44 + 50 + 20 = 114 in the window, which is 70 in the web view, the
        // middle of the block from 50 to 90. A failed ASSERT leaves only this helper, not the
        // test.
        ASSERT_TRUE(window->tap(QPointF(160, htmlView::kTitleBarHeight + row * 50 + 20))) << row;
    }

    LoopbackHttpServer server;
    std::unique_ptr<Globals> globals;
    std::unique_ptr<Application> application;
    std::unique_ptr<Window> window;
    std::vector<std::unique_ptr<htmlView>> pages;
    // Filled by the openRequested connection made in SetUp, in the order of the requests.
    QList<QPair<QUrl, bool>> opened;
    // Atomic, like released below, because the route handlers wait in loops of their own while the
    // test goes on and changes the value.
    std::atomic<int> arrivals{0};
    std::atomic<int> released{0};
};

TEST_F(htmlViewTest, ATappedMailLinkAsksFirstAndOkOpensItWhileCancelOpensNothing) {
    // The unknown scheme gets a recorder too, so the test would notice if the engine handed it to
    // the desktop.
    DesktopHandler desktop({QStringLiteral("mailto"), QStringLiteral("foo")});
    htmlView* page = openLinksPage();
    ASSERT_NE(page->webView(), nullptr);
    // The bar takes 44 of the 480 points, leaving 436 for the web view.
    EXPECT_EQ(page->webView()->geometry(), QRect(0, 44, 320, 436));

    // Button 1 is Ok and button 0 is Cancel. Both rounds use the same page, so the second also
    // shows that a page can ask again after an answer.
    for (int button : {1, 0}) {
        SCOPED_TRACE(button);
        opened.clear();
        tapLink(1);
        ASSERT_TRUE(testsupport::waitUntil([&] { return page->alertView() != nullptr; }, LoadLimitMs));
        AlertView* alert = page->alertView();
        EXPECT_EQ(alert, AlertView::frontmost());
        EXPECT_EQ(alert->title(), QStringLiteral("Do you want to send message to"));
        EXPECT_EQ(alert->message(), QStringLiteral("a@b.c?subject=Hi there"));
        EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("Cancel"));
        EXPECT_EQ(alert->buttonTitleAtIndex(1), QStringLiteral("Ok"));
        ASSERT_TRUE(alert->pressButton(button));
        // The page lets go of its alert as soon as a button is pressed, even if the alert is still
        // on its way out.
        EXPECT_EQ(page->alertView(), nullptr);
        if (button == 1) {
            ASSERT_EQ(opened.size(), 1);
            // The message is shown decoded, but the address that is opened keeps its escapes.
            EXPECT_EQ(opened[0].first, QUrl(QStringLiteral("mailto:a@b.c?subject=Hi%20there")));
            EXPECT_FALSE(opened[0].second);
        } else {
            EXPECT_TRUE(opened.isEmpty());
        }
        // The alert of this round must be gone from the front before the next tap, or it could
        // stand in the way. The result is not checked.
        testsupport::waitUntil([] { return AlertView::frontmost() == nullptr; }, 2000);
    }

    // A scripted unknown scheme reaches neither the decision nor the desktop; the page stays.
    evaluate(page, QStringLiteral("location.href = 'foo:bar'"));
    // The confirmation for this second address shows that the page still handles navigation after
    // the unknown scheme.
    evaluate(page, QStringLiteral("location.href = 'tel:+1'"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->alertView() != nullptr; }, LoadLimitMs));
    EXPECT_EQ(page->alertView()->title(), QStringLiteral("Do you want to call to"));
    EXPECT_EQ(page->alertView()->message(), QStringLiteral("+1"));
    page->alertView()->pressButton(0);
    settle();
    // The streamed text is evaluated only when the check fails, so first() is not called on an
    // empty list.
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.first().toString().toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(evaluate(page, QStringLiteral("document.title")).toString(), QStringLiteral("Links"));
}

TEST_F(htmlViewTest, ATappedStoreLinkOpensButTheSameAddressByScriptDoesNot) {
    htmlView* page = openLinksPage();
    tapLink(2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened.isEmpty(); }, LoadLimitMs));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, QUrl(QStringLiteral("itms:store.example/item?id=1")));
    EXPECT_FALSE(opened[0].second);
    // A script gives a navigation that is not a tapped link, so rule 1 does not apply. The address
    // does not name the store host either, which leaves plain loading, and nothing is opened.
    evaluate(page, QStringLiteral("location.href = document.getElementById('store').href"));
    settle();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(page->alertView(), nullptr);
}

TEST_F(htmlViewTest, WithLinksInTheBrowserATappedMailLinkOpensAtOnceAndAScriptedOneAsks) {
    htmlView* page = openLinksPage();
    // The flag is set after the page has loaded and must hold from the next tap on.
    page->openLinksInBrowser();
    EXPECT_TRUE(page->opensLinksInBrowser());
    tapLink(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened.isEmpty(); }, LoadLimitMs));
    EXPECT_EQ(opened[0].first, QUrl(QStringLiteral("mailto:a@b.c?subject=Hi%20there")));
    EXPECT_EQ(page->alertView(), nullptr);
    // A tapped web link leaves the application too, the page stays.
    tapLink(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened.size() == 2; }, LoadLimitMs));
    EXPECT_EQ(opened[1].first, QUrl(address("/next")));
    EXPECT_TRUE(opened[1].second);
    // The flag covers tapped links only; the same mail address set by script still goes to the
    // confirmation.
    evaluate(page, QStringLiteral("location.href = document.getElementById('mail').href"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->alertView() != nullptr; }, LoadLimitMs));
    EXPECT_EQ(opened.size(), 2);
    // The tapped web link went out to the application and the engine did not fetch it as well.
    EXPECT_EQ(server.requestCount("/next"), 0);
}

TEST_F(htmlViewTest, TheFifthOfFiveSlowPagesRequestsOnlyAfterOneOfTheFirstFourFinished) {
    std::vector<htmlView*> five;
    for (int i = 0; i < 5; ++i) {
        five.push_back(makePage());
        five.back()->openAddress(address("/slow") + QStringLiteral("?n=%1").arg(i));
    }
    ASSERT_TRUE(stepUntil([&] { return server.requestCount("/slow") == 4; }));
    // Gives the fifth page half a second to break the limit before the count is checked again.
    settle();
    EXPECT_EQ(server.requestCount("/slow"), 4);
    // A page in the queue has no web view yet but already shows its spinner, unlike a heavy page
    // that has not been activated.
    EXPECT_TRUE(five[4]->isWaitingToOpen());
    EXPECT_EQ(five[4]->webView(), nullptr);
    EXPECT_TRUE(five[4]->activityIndicator()->isAnimating());
    // Which page the first answer goes to is the server's affair: the one that finishes lets the fifth in.
    released = 1;
    ASSERT_TRUE(stepUntil([&] { return server.requestCount("/slow") == 5; }));
    int finished = 0;
    for (int i = 0; i < 4; ++i) {
        finished += loaded(five[i]) ? 1 : 0;
    }
    // Exactly one page has finished, so the fifth request was let in by that one place and not by
    // a limit that had opened up.
    EXPECT_EQ(finished, 1);
    const QList<LoopbackHttpServer::Request> requests = server.requests();
    QByteArray last;
    for (const auto& request : requests) {
        if (request.path == "/slow") {
            last = request.query;
        }
    }
    // Requests are listed in order of arrival, so the last one for /slow belongs to the fifth
    // page, numbered 4.
    EXPECT_EQ(last, "n=4");
    released = 5;
    ASSERT_TRUE(stepUntil([&] { return loaded(five[4]); }));
}

TEST_F(htmlViewTest, AHeavyPageLoadsOnActivateAndDropsItsWebViewOnDeactivate) {
    htmlView* page = makePage();
    // Set before openAddress: a heavy page then only remembers the address and leaves the request
    // to activate.
    page->setHeavyPage(true);
    page->openAddress(address("/page"));
    settle();
    EXPECT_EQ(page->address(), address("/page"));
    EXPECT_EQ(server.requestCount("/page"), 0);
    EXPECT_EQ(page->webView(), nullptr);
    EXPECT_FALSE(page->isWaitingToOpen());
    // Nothing requested, nothing turning (a hidden spinner would keep the app awake for nothing).
    EXPECT_FALSE(page->activityIndicator()->isAnimating());
    EXPECT_TRUE(page->activityIndicator()->isHidden());

    page->activate();
    ASSERT_TRUE(stepUntil([&] { return loaded(page); }));
    EXPECT_EQ(server.requestCount("/page"), 1);
    // Active with a web view: nothing further, and no memory given back.
    page->activate();
    EXPECT_FALSE(page->isWaitingToOpen());
    EXPECT_FALSE(page->memoryLow());
    EXPECT_NE(page->webView(), nullptr);

    page->deactivate();
    EXPECT_EQ(page->webView(), nullptr);
    // memoryLow returns true only when it has freed a web view. Here deactivate has already done
    // that, so there is nothing left to give back.
    EXPECT_FALSE(page->memoryLow());
    page->activate();
    ASSERT_TRUE(stepUntil([&] { return loaded(page); }));
    EXPECT_EQ(server.requestCount("/page"), 2);
}

TEST_F(htmlViewTest, MemoryLowFreesAnInactivePagesWebViewAndReloadLoadsAgain) {
    htmlView* page = makePage();
    page->openAddress(address("/page"));
    ASSERT_TRUE(stepUntil([&] { return loaded(page); }));
    EXPECT_EQ(server.requestCount("/page"), 1);
    page->reload();
    // Both conditions are needed: right after reload the page may still look loaded from the first
    // time, and the request count alone comes before the load ends.
    ASSERT_TRUE(stepUntil([&] { return server.requestCount("/page") == 2 && loaded(page); }));

    page->activate();
    // An active page keeps its web view even under memory pressure.
    EXPECT_FALSE(page->memoryLow());
    page->deactivate();
    EXPECT_NE(page->webView(), nullptr);  // not heavy: kept
    EXPECT_TRUE(page->memoryLow());
    EXPECT_EQ(page->webView(), nullptr);
    EXPECT_FALSE(page->memoryLow());
    // Freeing the web view must not start a load; the third request comes only with activate.
    settle();
    EXPECT_EQ(server.requestCount("/page"), 2);
    page->activate();
    ASSERT_TRUE(stepUntil([&] { return loaded(page); }));
    EXPECT_EQ(server.requestCount("/page"), 3);
}

TEST_F(htmlViewTest, AReferralOpensItsLastRedirectingAddressAndNothingWithoutARedirect) {
    htmlView* page = makePage();
    page->openReferralURL(address("/r1"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened.isEmpty(); }, LoadLimitMs));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].first, QUrl(address("/r2")));
    EXPECT_TRUE(opened[0].second);
    // The redirects are followed to their end, so /final is fetched although /r2 is the address
    // that gets opened.
    EXPECT_EQ(server.requestCount("/final"), 1);

    opened.clear();
    htmlView* direct = makePage();
    direct->openReferralURL(address("/final"));
    // The count is 2 because the first referral has already fetched /final once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount("/final") == 2; }, LoadLimitMs));
    settle();
    EXPECT_TRUE(opened.isEmpty());
    // A failed one opens nothing either.
    direct->openReferralURL(QStringLiteral("http://127.0.0.1:1/closed"));
    settle();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(htmlViewTest, AForcedSizeSetsTheViewportWidthWithAndWithoutAViewportOfThePage) {
    for (const char* path : {"/viewport", "/plain"}) {
        SCOPED_TRACE(path);
        htmlView* page = makePage(false);
        // Set before the load, so that the width can be applied to the page that is about to
        // arrive.
        page->setForceHtmlSize(true);
        page->openAddress(address(path));
        ASSERT_TRUE(stepUntil([&] { return loaded(page); }));
        QString content;
        // The viewport is polled because it may be changed shortly after the load is reported as
        // done. The content lives outside the lambda so that a failure can print the last value
        // seen.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                content =
                    evaluate(page, QStringLiteral("(function () {"
                                                  "var m = document.querySelector('meta[name=viewport]');"
                                                  "return m ? m.getAttribute('content') : ''; })()"))
                        .toString();
                return content.startsWith(QStringLiteral("width=320px;"));
            },
            LoadLimitMs))
            << content.toStdString();
        // One tag in both cases: an existing one is rewritten, a missing one is added, and no
        // second one appears beside the page's own.
        EXPECT_EQ(
            evaluate(page, QStringLiteral("document.querySelectorAll('meta[name=viewport]').length")).toInt(),
            1);
    }
}

TEST_F(htmlViewTest, AFailedLoadShowsTheMessageAndStopsTheSpinnerAndTheNextLoadRemovesIt) {
    htmlView* page = makePage();
    page->openAddress(QStringLiteral("http://127.0.0.1:1/closed"));
    ASSERT_TRUE(stepUntil([&] { return page->failureLabel() != nullptr; }));
    EXPECT_EQ(page->failureLabel()->text(), QStringLiteral("This page could not be loaded."));
    EXPECT_FALSE(page->activityIndicator()->isAnimating());
    // The message sits below the title bar, which is 44 points high.
    EXPECT_TRUE(page->failureLabel()->geometry().top() >= 44);
    // Its place in the queue is given back: four more pages are admitted at once.
    std::vector<htmlView*> more;
    for (int i = 0; i < 4; ++i) {
        more.push_back(makePage());
        more.back()->openAddress(address("/slow") + QStringLiteral("?n=%1").arg(i));
    }
    // Had the failed page kept its place, only three of these four would have been admitted and
    // the count would stop at 3.
    ASSERT_TRUE(stepUntil([&] { return server.requestCount("/slow") == 4; }));
    released = 4;

    // The same page is used again, so this shows that a failure leaves it able to load and that
    // the new load takes the message away.
    page->openAddress(address("/page"));
    ASSERT_TRUE(stepUntil([&] { return loaded(page); }));
    EXPECT_EQ(page->failureLabel(), nullptr);
}

TEST_F(htmlViewTest, AddressesOtherThanWebOnesLoadNothingAndIllegalOnesAreMadeLegal) {
    DesktopHandler desktop({QStringLiteral("file"), QStringLiteral("mailto")});
    htmlView* page = makePage();
    // The list also holds an empty text and a scheme without a host. None of these may enter the
    // queue, so each is checked straight after the call.
    for (const char* text : {"file:///etc/passwd", "mailto:a@b.c", "javascript:alert(1)", "", "http://"}) {
        page->openAddress(QString::fromLatin1(text));
        EXPECT_FALSE(page->isWaitingToOpen()) << text;
    }
    settle();
    EXPECT_EQ(page->webView(), nullptr);
    EXPECT_TRUE(desktop.opened.isEmpty());
    // A space is not allowed in an address as it stands: escaped, it loads.
    server.route("/a%20b", 200, {{"Content-Type", "text/html"}}, "<title>Spaced</title>");
    page->openAddress(address("/a b"));
    ASSERT_TRUE(stepUntil([&] { return loaded(page); }));
    EXPECT_EQ(server.requestCount("/a%20b"), 1);
}

TEST_F(htmlViewTest, RemoveTitleBarMovesThePageUpByTheBarOnlyWhenThereIsOne) {
    htmlView* barred = makePage(true);
    barred->setGeometry(0, 64, 320, 416);
    barred->setTitle(QStringLiteral("News"));
    EXPECT_EQ(barred->title(), QStringLiteral("News"));
    barred->removeTitleBar();
    EXPECT_FALSE(barred->hasTitleBar());
    // The top moves from 64 to 64 - 44 = 20 and the height grows from 416 to 460, so the bottom
    // edge stays at 480.
    EXPECT_EQ(barred->geometry(), QRect(0, 20, 320, 460));
    EXPECT_EQ(barred->title(), QStringLiteral("News"));
    // A second call finds no bar and must not move the page up again.
    barred->removeTitleBar();
    EXPECT_EQ(barred->geometry(), QRect(0, 20, 320, 460));

    htmlView* bare = makePage(false);
    bare->setGeometry(0, 64, 320, 416);
    bare->removeTitleBar();
    EXPECT_EQ(bare->geometry(), QRect(0, 64, 320, 416));
    // Without a bar the web view fills the page.
    bare->openLinksInBrowser();
    // openLinksInBrowser has created the web view although no address was opened, which lets the
    // geometry be checked without a load.
    ASSERT_NE(bare->webView(), nullptr);
    EXPECT_EQ(bare->webView()->geometry(), QRect(0, 0, 320, 416));
}

TEST_F(htmlViewTest, PagesGoSafelyWhileWaitingLoadingAskingOrResolving) {
    DesktopHandler desktop({QStringLiteral("mailto")});
    // Four slow pages hold the limiter; a fifth waits and goes.
    std::vector<htmlView*> four;
    for (int i = 0; i < 4; ++i) {
        four.push_back(makePage());
        four.back()->openAddress(address("/slow") + QStringLiteral("?n=%1").arg(i));
    }
    // Held outside the fixture's vector so that it can be destroyed while it is still in the
    // queue.
    auto waiting = std::make_unique<htmlView>(QRect(0, 0, 320, 480));
    waiting->openAddress(address("/page"));
    ASSERT_TRUE(stepUntil([&] { return server.requestCount("/slow") == 4; }));
    EXPECT_TRUE(waiting->isWaitingToOpen());
    waiting.reset();
    // A loading one goes: its place is given back, so a new page is admitted at once.
    pages.erase(std::find_if(pages.begin(), pages.end(), [&](auto& p) { return p.get() == four[0]; }));
    htmlView* next = makePage();
    next->openAddress(address("/page"));
    ASSERT_TRUE(stepUntil([&] { return loaded(next); }));
    // One request only: the page that went while waiting had asked for the same address, and its
    // turn must not come after it is gone.
    EXPECT_EQ(server.requestCount("/page"), 1);

    // One that leaves its superview through the kit gives its place back there.
    QWidget parent;
    // Owned by the parent widget, not by the fixture. Three slow pages still hold places, so this
    // one takes the fourth.
    auto* leaving = new htmlView(QRect(0, 0, 320, 480), true, &parent);
    leaving->openAddress(address("/slow") + QStringLiteral("?n=leaving"));
    ASSERT_TRUE(stepUntil([&] { return server.requestCount("/slow") == 5; }));
    QPointer<htmlView> gone(leaving);
    View::removeFromSuperview(leaving);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // Deferred deletions are delivered by hand, because the event loop may hold them back
            // depending on the level they were posted from.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gone.isNull();
        },
        5000));

    // With its confirmation up: the alert goes as cancelled.
    htmlView* asking = openLinksPage();
    tapLink(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return asking->alertView() != nullptr; }, LoadLimitMs));
    QPointer<AlertView> alert(asking->alertView());
    pages.erase(std::find_if(pages.begin(), pages.end(), [&](auto& p) { return p.get() == asking; }));
    // The alert may already be deleted or may still be waiting for its deletion; either way it
    // must no longer be shown.
    EXPECT_TRUE(!alert || !alert->isShown());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alert.isNull();
        },
        5000));

    // With a referral under way.
    htmlView* resolving = makePage();
    resolving->openReferralURL(address("/slowredirect"));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return server.requestCount("/slowredirect") == 1; }, LoadLimitMs));
    pages.erase(std::find_if(pages.begin(), pages.end(), [&](auto& p) { return p.get() == resolving; }));
    // The redirect is answered only after its page is gone, and the late answer must not open
    // anything.
    released = 1000;
    settle();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(desktop.opened.isEmpty());
}

}  // namespace

#include "htmlViewTest.moc"

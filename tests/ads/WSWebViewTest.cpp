// The HTML ad's web view: what each navigation comes to, and, on the real engine, the commands and link
// taps reaching a small ad that records them.
#include "ads/WSAdCode.h"
#include "ads/WSWebView.h"
#include "core/Globals.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebViewSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Action = WSWebView::Decision::Action;
using Type = WebView::NavigationType;

// The first page a web engine loads in a process starts the engine: give it time.
constexpr int LoadLimitMs = 30000;

// The routing, the rewriting of the ad code and the settings file all use this one domain. If they
// differed, the rewritten commands would be ordinary addresses to the view.
const QString kDomain = QStringLiteral("cmd.test");
// The empty prefix matches nothing.
const QStringList kStoreHosts{QStringLiteral("store."), QString(), QStringLiteral("apps.shop.")};

// A command is known by its whole host, the command name and the domain, in any case and from any
// frame or navigation type. The near misses at the end of the table, with something before or
// after that host or with another domain, load as ordinary pages. Other addresses become links
// when they are clicked, when the host starts with a store prefix or when the scheme is itms-apps.
TEST(WSWebViewRoute, EachNavigationComesToACommandALinkOrALoad) {
    // mediaplay needs a name that is one path segment: an empty one, a slash, even as "%2F", or a
    // line break is refused. The query belongs to the name, as in "été?x=1". mediapause ignores
    // its path. "success" is no command, so it loads or becomes a link like any other address.
    const struct {
        const char* address = nullptr;
        Type type = Type::Other;
        Action action = Action::Allow;
        // Left out where the action carries nothing, so the comparison below also checks that the
        // argument is empty.
        QString argument = {};
        // Set to false for a navigation inside a frame of the ad. The close command works there
        // too, and the plain page just loads.
        bool mainFrame = true;
    } cases[] = {
        {"http://close.cmd.test", Type::Other, Action::Close},
        {"http://close.cmd.test/", Type::LinkClicked, Action::Close},
        {"http://close.cmd.test", Type::Other, Action::Close, {}, false},
        {"http://expand.cmd.test", Type::LinkClicked, Action::Expand},
        {"http://EXPAND.Cmd.Test/", Type::Other, Action::Expand},
        {"http://collapse.cmd.test", Type::Other, Action::Collapse},
        {"http://collapse.cmd.test/", Type::Other, Action::Collapse},
        {"http://calendar.cmd.test", Type::LinkClicked, Action::Calendar},
        {"http://calendar.cmd.test/", Type::Other, Action::Calendar},
        {"http://mediapause.cmd.test", Type::Other, Action::MediaPause},
        {"http://mediapause.cmd.test/intro", Type::LinkClicked, Action::MediaPause},
        {"http://mediaplay.cmd.test/intro", Type::Other, Action::MediaPlay, QStringLiteral("intro")},
        {"http://mediaplay.cmd.test/my%20song", Type::Other, Action::MediaPlay, QStringLiteral("my song")},
        {"http://mediaplay.cmd.test/%C3%A9t%C3%A9?x=1", Type::Other, Action::MediaPlay,
         QStringLiteral("\u00e9t\u00e9?x=1")},
        {"http://mediaplay.cmd.test/a/b", Type::Other, Action::Refuse},
        {"http://mediaplay.cmd.test/a%2Fb", Type::Other, Action::Refuse},
        {"http://mediaplay.cmd.test/a%0Ab", Type::Other, Action::Refuse},
        {"http://mediaplay.cmd.test/", Type::Other, Action::Refuse},
        {"http://mediaplay.cmd.test", Type::Other, Action::Refuse},
        {"http://success.cmd.test", Type::Other, Action::Allow},
        {"http://success.cmd.test", Type::LinkClicked, Action::Link,
         QStringLiteral("http://success.cmd.test")},
        {"http://store.example.test/app/1", Type::Other, Action::Link,
         QStringLiteral("http://store.example.test/app/1")},
        {"https://Apps.Shop.test/x", Type::Other, Action::Link, QStringLiteral("https://apps.shop.test/x")},
        {"itms-apps://apps.example.test/app?id=2", Type::Other, Action::Link,
         QStringLiteral("itms-apps://apps.example.test/app?id=2")},
        {"ITMS-APPS:app?id=2", Type::Other, Action::Link, QStringLiteral("itms-apps:app?id=2")},
        {"http://example.test/page", Type::LinkClicked, Action::Link,
         QStringLiteral("http://example.test/page")},
        {"http://example.test/page", Type::Other, Action::Allow},
        {"http://example.test/page", Type::FormSubmitted, Action::Allow},
        {"http://example.test/frame", Type::Other, Action::Allow, {}, false},
        {"http://close.cmd.test.example.test/", Type::Other, Action::Allow},
        {"http://xclose.cmd.test/", Type::Other, Action::Allow},
        {"http://close.other.test/", Type::Other, Action::Allow},
        {"mailto:a@b.test", Type::LinkClicked, Action::Link, QStringLiteral("mailto:a@b.test")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << " type " << int(c.type) << " main " << c.mainFrame);
        // route() gets all it needs as arguments, so the table runs without an engine, a window or
        // settings.
        const WSWebView::Decision decision =
            WSWebView::route(QUrl(QString::fromLatin1(c.address)), c.type, c.mainFrame, kDomain, kStoreHosts);
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.argument, c.argument);
        // Allow is the one action that lets the engine go on. A refused command must not load
        // either, or the ad would be replaced by a page from the command domain.
        EXPECT_EQ(decision.loads(), c.action == Action::Allow);
    }
}

// With an empty domain, a name and a dot alone would make up the host "close.", which the last
// address has. It must load like any page, so the empty domain has to be handled before the
// comparison.
TEST(WSWebViewRoute, TheCommandDomainComparesIgnoringCaseAndAnEmptyOneHasNoCommands) {
    const QUrl close(QStringLiteral("http://close.cmd.test/"));
    EXPECT_EQ(WSWebView::route(close, Type::Other, true, QStringLiteral("CMD.Test"), {}).action,
              Action::Close);
    EXPECT_EQ(WSWebView::route(close, Type::Other, true, QString(), {}).action, Action::Allow);
    EXPECT_EQ(
        WSWebView::route(QUrl(QStringLiteral("http://close./")), Type::Other, true, QString(), {}).action,
        Action::Allow);
}

// An ad that records the commands it gets.
class RecordingAd : public QObject {
    Q_OBJECT
public:
    // One entry for each command in the order of arrival, with the argument after a space, so a
    // test can compare the whole list at once.
    QStringList calls;

    // Q_INVOKABLE makes the methods known to Qt's meta-object system, which can call them by name
    // on a plain QObject. Their names and parameters therefore have to stay as they are.
    Q_INVOKABLE void webviewRequestsClose() { calls.append(QStringLiteral("close")); }
    Q_INVOKABLE void webviewRequestsExpand() { calls.append(QStringLiteral("expand")); }
    Q_INVOKABLE void webviewRequestsCollapse() { calls.append(QStringLiteral("collapse")); }
    Q_INVOKABLE void webviewRequestsCalendarEvent() { calls.append(QStringLiteral("calendar")); }
    Q_INVOKABLE void webviewRequestMediaName(const QString& name) {
        calls.append(QStringLiteral("media ") + name);
    }
    Q_INVOKABLE void webviewRequestsLinkURL(const QString& address) {
        calls.append(QStringLiteral("link ") + address);
    }
};

// The ad view in a 320 × 480 key window, with the ad network's settings.
class WSWebViewTest : public CoreFixture {
protected:
    // The settings are written and loaded before the view is made, and the ad is set before any
    // code is loaded, so that a command sent during the load already has a receiver.
    void SetUp() override {
        CoreFixture::SetUp();
        writePlist(
            QStringLiteral("Settings.plist"),
            QVariantMap{
                {QStringLiteral("Application Version"), QStringLiteral("1.0")},
                {QStringLiteral("Widespace"),
                 QVariantMap{{QStringLiteral("Base URL"), QStringLiteral("http://127.0.0.1:9/site")},
                             {QStringLiteral("Command Domain"), kDomain},
                             {QStringLiteral("Store Hosts"), QVariantList{QStringLiteral("store.")}}}}});
        useBundle();
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        // The view fills the top 100 points of the window from its left edge, so a point in the
        // page has the same coordinates in the window. The tap tests rely on this.
        view = std::make_unique<WSWebView>(QRect(0, 0, 320, 100), nullptr, window.get());
        view->setAd(&ad);
        view->show();
        // The tests send their taps through this window, so it has to be on screen and be the key
        // window first.
        window->makeKeyAndVisible();
    }

    // The view goes before the window it was made for, and the settings go after both.
    void TearDown() override {
        view.reset();
        window.reset();
        globals.reset();
        CoreFixture::TearDown();
    }

    // Loads ad code the way an ad arrives: rewritten first, then given to the view, then waited
    // for. The assertions need a function without a result. A failing one ends this helper, not
    // the test that called it.
    void loadCode(const QString& code) {
        const WSAdCode::Rewrite rewrite = WSAdCode::modifyCode(code, {}, kDomain);
        ASSERT_TRUE(view->loadAdHTML(rewrite.html));
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->ready(); }, LoadLimitMs));
        ASSERT_FALSE(view->error());
    }

    // Waits for the script's result. Scripts that are run for their effect end in "1", so that
    // there is a simple value to return.
    QVariant evaluate(const QString& script) { return testsupport::evaluate(*view, script, LoadLimitMs); }

    // Until the page is laid out and the engine's own widget, which takes the taps, is in place.
    bool readyForTaps(const QPointF& point, const QString& id) {
        return testsupport::waitUntilTappable(*window, *view, point, id, LoadLimitMs);
    }

    // Waits for at least this many calls, not for exactly as many. A call too many then shows up
    // in the comparison of the list instead of running into the time limit.
    bool waitForCalls(int count) {
        return testsupport::waitUntil([&] { return ad.calls.size() >= count; }, LoadLimitMs);
    }

    // A direct member that lives as long as the fixture, while the view that points to it is
    // deleted in TearDown.
    RecordingAd ad;
    std::unique_ptr<Globals> globals;
    std::unique_ptr<Window> window;
    std::unique_ptr<WSWebView> view;
};

// The timer lets evaluate() return before the command's navigation starts. Reading the paragraph
// afterwards shows that the navigation was caught and the page not replaced.
TEST_F(WSWebViewTest, AScriptCloseAfterTheLoadReachesTheAdAndThePageStays) {
    loadCode(QStringLiteral("<script>function c(){/*sdk close*/}</script><p id='p'>ad</p>"));
    evaluate(QStringLiteral("setTimeout(c, 0); 1"));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(ad.calls, QStringList{QStringLiteral("close")});
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("ad"));
    EXPECT_FALSE(view->error());
}

TEST_F(WSWebViewTest, TappedLinksGoToTheAdsLinkRoutingOrExpand) {
    const QString block =
        QStringLiteral("style='display:block;position:absolute;left:0;width:320px;height:40px'");
    // Both links take the style through the same %1, as arg() fills every occurrence of it. They
    // cover y 0 to 40 and 50 to 90, so the taps at 20 and 70 hit their middles. WS_DYN_INS_LINKURL
    // as an address stands for the expand command once the code is rewritten.
    loadCode(QStringLiteral("<a href='http://127.0.0.1:9/landing?a=1' %1 id='l'>go</a>"
                            "<a href='WS_DYN_INS_LINKURL' %1 id='e'>expand</a>"
                            "<script>document.getElementById('l').style.top='0px';"
                            "document.getElementById('e').style.top='50px';</script>")
                 .arg(block));
    // Both links are checked before the first tap, so the second tap does not depend on what the
    // first one did.
    ASSERT_TRUE(readyForTaps(QPointF(160, 20), QStringLiteral("l")));
    ASSERT_TRUE(readyForTaps(QPointF(160, 70), QStringLiteral("e")));
    ASSERT_TRUE(window->tap(QPointF(160, 20)));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(ad.calls, QStringList{QStringLiteral("link http://127.0.0.1:9/landing?a=1")});
    ASSERT_TRUE(window->tap(QPointF(160, 70)));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(ad.calls.value(1), QStringLiteral("expand"));
    // Neither tap left the page.
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('l').textContent")).toString(),
              QStringLiteral("go"));
}

// The command runs while the page is still being parsed, unlike the close test, which waits for
// the load. loadCode() already checks that the view gets ready without an error although a
// navigation was refused during the load. The command is also recognised in capitals and with a
// size after it.
TEST_F(WSWebViewTest, AnExpandDuringTheLoadExpandsAndTheAdStillGetsReady) {
    // The engine ends the parsing where the refused command's navigation began: what came before it
    // stays.
    loadCode(QStringLiteral(
        "<p id='p'>ad</p><script>function e(){/*SDK Expand width:320,height:250*/} e();</script>"));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(ad.calls, QStringList{QStringLiteral("expand")});
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("ad"));
    EXPECT_EQ(evaluate(QStringLiteral("document.readyState")).toString(), QStringLiteral("complete"));
}

TEST_F(WSWebViewTest, ATappedLinkIntoANewWindowGoesToTheLinkRoutingAndAScriptedOneLoadsInTheAd) {
    // A real page is needed for the second half, because there the navigation has to succeed. The
    // tapped address is handed to the ad and not loaded, so it needs no server.
    LoopbackHttpServer server;
    server.route("/next", 200, {{"Content-Type", "text/html"}}, "<title>next</title>");
    const QString next = QString::fromLatin1(server.baseUrl() + "/next");
    loadCode(QStringLiteral(
        "<a href='http://127.0.0.1:9/landing' target='_blank' id='l' "
        "style='display:block;position:absolute;left:0;top:0;width:320px;height:40px'>go</a>"));
    ASSERT_TRUE(readyForTaps(QPointF(160, 20), QStringLiteral("l")));
    ASSERT_TRUE(window->tap(QPointF(160, 20)));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(ad.calls, QStringList{QStringLiteral("link http://127.0.0.1:9/landing")});

    // The listener did not ask for this one: the ad's own page goes there.
    evaluate(QStringLiteral("location.href = '%1'; 1").arg(next));
    // The script returns before the new page is there, so the test waits for the title that this
    // page alone has.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->title() == QLatin1String("next"); }, LoadLimitMs));
    EXPECT_EQ(view->url(), QUrl(next));
    // Still the one call from the tap: a scripted navigation to an ordinary address is not
    // reported to the ad as a link.
    EXPECT_EQ(ad.calls.size(), 1);
}

// The frame goes to the command address itself, without the rewriting of a comment. The inner
// quotes are written as &quot; because the page stands inside an attribute. The text must not go
// through arg(), which would take "%20" for a place marker.
TEST_F(WSWebViewTest, ACommandFromAFrameRuns) {
    loadCode(
        QStringLiteral("<iframe srcdoc='<script>setTimeout(function(){location.href=&quot;"
                       "http://mediaplay.cmd.test/my%20song&quot;}, 0)</script>'></iframe>"));
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(ad.calls, QStringList{QStringLiteral("media my song")});
}

// The 3 × 1024 × 1024 characters are more than the view takes, so loadAdHTML() returns false. The
// view still becomes ready, with the error set, so code that waits for ready() is not left
// waiting.
TEST_F(WSWebViewTest, AFailedLoadMakesTheViewReadyWithAnError) {
    EXPECT_FALSE(view->ready());
    EXPECT_FALSE(view->loadAdHTML(QString(3 * 1024 * 1024, QLatin1Char('x'))));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->ready(); }, LoadLimitMs));
    EXPECT_TRUE(view->error());
    // Setting 0 clears the error, so error() reads false again without another load.
    view->setError(0);
    EXPECT_FALSE(view->error());
}

}  // namespace

#include "WSWebViewTest.moc"

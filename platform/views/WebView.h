// A web view: loads pages and HTML text, asks a navigation decision for every navigation, evaluates
// scripts asynchronously and reports loads to its callbacks.
//
// Only http, https and about: addresses are ever loaded, plus the data: address that loadHTMLString
// makes for its text. Navigations to mail, phone and store addresses (mailto:, tel:, itms:, itms-apps:)
// are put to the decision callback, so that its owner can act on them, but never load whatever it
// answers. Anything else (file:, javascript:, other custom schemes) is refused before the decision
// callback is asked, for navigations and subresources alike. window.open and links into new windows open
// nothing: their address is put to the decision (as a main-frame navigation), whatever it answers. The
// engine hands no address to the desktop.
//
// The decision sees LinkClicked only for a navigation that a trusted click (the listener's, not a
// script's click()) on a link to that address started; navigations that page scripts start are Other
// (see WebViewPage). Navigations inside frames reach the decision too; only the frame decision
// (setShouldStartLoadInFrame) can tell them from the main frame's.
//
// A main-frame navigation refused while a page loads (a page script going elsewhere during the load) cuts
// the engine's load short; the page still counts as finished once its document has completed.
//
// A view may use a profile of its own (its cookies, storage and cache): the profile is the caller's and
// must outlive every view made with it, as the web engine requires (destroy the views first).
#pragma once

#include <QUrl>
#include <QVariant>
#include <QWebEngineView>

#include <functional>
#include <memory>

class WebViewPage;
class WebRequestFilter;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

class WebView : public QWebEngineView {
    Q_OBJECT
public:
    enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

    // Answers whether the navigation may go ahead.
    using ShouldStartLoad = std::function<bool(const QUrl& url, NavigationType type)>;
    // The same, also told whether the navigation is the main frame's (false inside a frame).
    using ShouldStartLoadInFrame =
        std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)>;
    using LoadCallback = std::function<void(WebView& webView)>;
    using FailCallback = std::function<void(WebView& webView, const QString& error)>;

    explicit WebView(QWidget* parent = nullptr);
    // With the caller's profile (null: the default one), which must outlive the view.
    explicit WebView(QWebEngineProfile* profile, QWidget* parent = nullptr);
    ~WebView() override;

    // Without a decision every navigation to a loadable address goes ahead.
    void setShouldStartLoad(ShouldStartLoad shouldStartLoad) {
        _shouldStartLoad = std::move(shouldStartLoad);
    }
    // When set it is asked instead of the plain decision.
    void setShouldStartLoadInFrame(ShouldStartLoadInFrame shouldStartLoad) {
        _shouldStartLoadInFrame = std::move(shouldStartLoad);
    }
    void onDidStartLoad(LoadCallback callback) { _didStartLoad = std::move(callback); }
    void onDidFinishLoad(LoadCallback callback) { _didFinishLoad = std::move(callback); }
    // Also for a load stopped before it finished ("cancelled") and for an address loadRequest refuses.
    void onDidFailLoad(FailCallback callback) { _didFailLoad = std::move(callback); }

    // False (and the fail callback on the next turn of the event loop) for anything but an http, https
    // or about: address.
    bool loadRequest(const QUrl& url);
    // Loads the text as an HTML page. Relative addresses in it resolve against the base address, used
    // only when it is an http or https address (otherwise the page has none). False (and the fail
    // callback on the next turn) when the text is too long for the web engine (2 MB as UTF-8).
    bool loadHTMLString(const QString& html, const QUrl& baseUrl = QUrl());

    // Runs the script in the main frame of the current page; the callback receives its result later
    // (an invalid value when the script failed or gave nothing convertible). Dropped when this view is
    // destroyed first.
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant& result)> done = {});

    // Page scripts (on by default). With them off evaluateJavaScript still works, in a script world of
    // its own: it sees the page's document but none of the page's script objects.
    void setScriptsEnabled(bool enabled);
    bool scriptsEnabled() const;

    bool isLoading() const { return _loading; }

    // Pages show what lies behind the view where they paint no background of their own (off by default:
    // an opaque white background).
    void setTransparentBackground(bool transparent);
    bool hasTransparentBackground() const { return _transparentBackground; }

    // Off: no scroll bars and the documents loaded afterwards do not scroll (on by default). Set it
    // before the first load.
    void setScrollingEnabled(bool enabled);
    bool isScrollingEnabled() const { return _scrollingEnabled; }

    // http, https, about: and data: addresses; nothing else ever loads.
    static bool isLoadableURL(const QUrl& url);
    // mailto:, tel:, itms: and itms-apps: addresses: asked, never loaded.
    static bool isAskedURL(const QUrl& url);

protected:
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    void setUp(QWebEngineProfile* profile);
    bool decideNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    bool ask(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void requestNewWindow(const QUrl& url, QWebEnginePage::NavigationType type);
    void documentCompleted();
    void awaitDocument();
    void finish();
    bool acceptsNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void failLater(const QString& error);

    WebViewPage* _page = nullptr;
    WebRequestFilter* _filter = nullptr;
    ShouldStartLoad _shouldStartLoad;
    ShouldStartLoadInFrame _shouldStartLoadInFrame;
    LoadCallback _didStartLoad;
    LoadCallback _didFinishLoad;
    FailCallback _didFailLoad;
    // Texts loadHTMLString handed to the engine whose data: navigation has not been asked yet.
    int _htmlLoadsPending = 0;
    QUrl _htmlBaseUrl;
    // The main-frame navigation refused last, until the engine has reported it stopped.
    QUrl _refusedURL;
    bool _loading = false;
    // A main-frame navigation was refused during the current load: it finishes with its document.
    bool _cutShort = false;
    // The engine has given up the cut-short load; the finish waits for the document.
    bool _awaitingDocument = false;
    // The current document has completed.
    bool _documentComplete = false;
    // The current load was reported finished with its document; the engine's own end is not passed on.
    bool _finishedByDocument = false;
    bool _transparentBackground = false;
    bool _scrollingEnabled = true;
    // Cleared first thing in the destructor, so script results arriving while the page goes are dropped.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

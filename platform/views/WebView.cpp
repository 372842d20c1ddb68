/*
 * Puts a page's navigations and new-window requests to the owner's callbacks and turns the
 * engine's load reports into start, finish and failure calls. The page asks decideNavigation
 * first; the schemes are checked there, then the owner's callback is asked, and a refused
 * main-frame address is remembered so that loadingChanged can swallow the engine's reports about
 * it. When a refusal interrupts a load, the finish is told once the document itself is complete,
 * whichever of the two comes first. HTML text travels as a data: address and is let through by a
 * count of pending loads.
 */
#include "WebView.h"

#include "WebRequestFilter.h"
#include "WebViewPage.h"

#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QtDebug>

namespace {

// The web engine refuses longer content for setHtml.
constexpr qsizetype MaximumHTMLBytes = 2 * 1024 * 1024;

// Kinds without a counterpart here, such as typed addresses and redirects, are told as Other.
WebView::NavigationType navigationType(QWebEnginePage::NavigationType type) {
    switch (type) {
        case QWebEnginePage::NavigationTypeLinkClicked:
            return WebView::NavigationType::LinkClicked;
        case QWebEnginePage::NavigationTypeFormSubmitted:
            return WebView::NavigationType::FormSubmitted;
        case QWebEnginePage::NavigationTypeBackForward:
            return WebView::NavigationType::BackForward;
        case QWebEnginePage::NavigationTypeReload:
            return WebView::NavigationType::Reload;
        default:
            return WebView::NavigationType::Other;
    }
}

// The name is how setScrollingEnabled finds its own script again in the page's collection.
constexpr const char* NoScrollingScriptName = "no-scrolling";

// Keeps the document from scrolling: for the listener's wheel and touch, not for the page's scripts.
// A style sheet of the document's own (not an element in it), so it is in place before the page is parsed.
constexpr const char* NoScrollingScript = R"JS(
(function() {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync('html, body { overflow: hidden !important; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
})();
)JS";

// window.open asks for the window and answers null: no window ever opens.
constexpr const char* WindowOpenScript = R"JS(
(function() {
    const open = window.open;
    window.open = function() {
        open.apply(window, arguments);
        return null;
    };
})();
)JS";

// Narrower than isLoadableURL: about: and data: addresses do not serve as the base of HTML text.
bool isWebURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

WebView::WebView(QWidget* parent) : QWebEngineView(parent) {
    setUp(nullptr);
}

WebView::WebView(QWebEngineProfile* profile, QWidget* parent) : QWebEngineView(parent) {
    setUp(profile);
}

void WebView::setUp(QWebEngineProfile* profile) {
    _page = new WebViewPage(profile, this);
    _filter = new WebRequestFilter(this);
    _page->setUrlRequestInterceptor(_filter);
    // These two callbacks are how the page reaches the decision code: the first answers whether a
    // navigation may go on, the second only reports a wish for a window.
    _page->setDecision([this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
        return decideNavigation(url, type, isMainFrame);
    });
    _page->setNewWindow(
        [this](const QUrl& url, QWebEnginePage::NavigationType type) { requestNewWindow(url, type); });
    connect(_page, &WebViewPage::documentCompleted, this, &WebView::documentCompleted);
    QWebEngineSettings* settings = _page->settings();
    // Lets a script's window.open reach the page as a new-window request (put to the decision; it opens
    // nothing) rather than being dropped by the engine unasked. The script answers null, as for a
    // window that could not open.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    QWebEngineScript openScript;
    openScript.setName(QStringLiteral("window-open"));
    // The page's scripts must find the replaced window.open, so it goes into their own world;
    // other worlds have separate globals. Injection at document creation puts it in place before
    // the page's scripts run.
    openScript.setWorldId(QWebEngineScript::MainWorld);
    openScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    openScript.setRunsOnSubFrames(true);
    openScript.setSourceCode(QLatin1String(WindowOpenScript));
    _page->scripts().insert(openScript);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Otherwise the engine drops navigations to schemes it does not know that no user gesture started,
    // before asking acceptNavigationRequest. It hands an unknown-scheme address to the desktop only
    // when that accepts it, which the decision never does (see acceptsNavigation).
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    connect(_page, &QWebEnginePage::loadingChanged, this, &WebView::loadingChanged);
    // Set last, when the filter, the callbacks and the connections are all in place.
    setPage(_page);
}

WebView::~WebView() {
    *_alive = false;
    // The page goes before the filter it uses.
    delete _page;
}

// Also used by the request filter, so it covers subresources. data: has to be among the schemes
// because setHtml loads the text as such an address; which data: navigations are let through is
// settled in acceptsNavigation.
bool WebView::isLoadableURL(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("about") || scheme == QLatin1String("data");
}

// Addresses meant for other applications: the owner's callback hears of them, but the view itself
// does not load them.
bool WebView::isAskedURL(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel") ||
           scheme == QLatin1String("itms") || scheme == QLatin1String("itms-apps");
}

bool WebView::decideNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
    const bool accepted = acceptsNavigation(url, type, isMainFrame);
    // Only the main frame's refusals are remembered; refusing a subframe does not end the page's
    // load.
    if (isMainFrame) {
        // The engine still reports a refused navigation as started and stopped: those reports are not
        // passed on.
        _refusedURL = accepted ? QUrl() : url;
        // The refused navigation interrupts the load already under way, whose document may still
        // complete. The mark makes its stop count as a wait for that document and not as a
        // failure.
        if (!accepted && _loading) {
            _cutShort = true;
        }
    }
    return accepted;
}

bool WebView::ask(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
    // The callback that is told about frames takes precedence, and the plain one is then not
    // called. With neither set, the navigation is accepted.
    if (_shouldStartLoadInFrame) {
        return _shouldStartLoadInFrame(url, navigationType(type), isMainFrame);
    }
    return !_shouldStartLoad || _shouldStartLoad(url, navigationType(type));
}

void WebView::requestNewWindow(const QUrl& url, QWebEnginePage::NavigationType type) {
    // A window opened without an address leaves nothing to decide on.
    if (url.isEmpty()) {
        return;
    }
    // data: passes isLoadableURL, so it is refused by name here before the callback hears of it.
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0 ||
        (!isLoadableURL(url) && !isAskedURL(url))) {
        qWarning("web view: new window refused: %s", qPrintable(url.toDisplayString()));
        return;
    }
    // Nothing opens whatever the answer.
    ask(url, type, true);
}

bool WebView::acceptsNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
    // What the callback gets to see; it differs from the real address only for HTML text.
    QUrl asked = url;
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
        // Only the text loadHTMLString gave (the page cannot make a navigation of the typed kind), or
        // going back to it or reloading it; the decision sees the page's base address.
        const bool ours = type == QWebEnginePage::NavigationTypeTyped && _htmlLoadsPending > 0;
        // History moves and reloads use up no pending load, since no new loadHTMLString call
        // stands behind them.
        const bool again =
            type == QWebEnginePage::NavigationTypeBackForward || type == QWebEnginePage::NavigationTypeReload;
        if (!isMainFrame || !(ours || again)) {
            qWarning("web view: navigation refused: a data: address");
            return false;
        }
        if (ours) {
            // One call lets one navigation through: after two loadHTMLString calls in a row the
            // count is 2, and each typed data: navigation takes one off.
            --_htmlLoadsPending;
        }
        // The callback gets the base address in place of the whole encoded text; a text loaded
        // without a web base shows as about:blank.
        asked = _htmlBaseUrl.isEmpty() ? QUrl(QStringLiteral("about:blank")) : _htmlBaseUrl;
    } else if (isAskedURL(url)) {
        // The answer is ignored: the callback may act on the address, but the view stays on its
        // page.
        ask(url, type, isMainFrame);
        return false;
    } else if (!isLoadableURL(url)) {
        qWarning("web view: navigation refused: %s", qPrintable(url.toDisplayString()));
        return false;
    }
    return ask(asked, type, isMainFrame);
}

bool WebView::loadRequest(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // data: is refused although it is loadable, because acceptsNavigation lets typed data: through
    // only for text given to loadHTMLString.
    if (!isLoadableURL(url) || scheme == QLatin1String("data")) {
        qWarning("web view: not loaded: %s", qPrintable(url.toDisplayString()));
        failLater(QStringLiteral("unsupported address"));
        return false;
    }
    load(url);
    return true;
}

bool WebView::loadHTMLString(const QString& html, const QUrl& baseUrl) {
    // The limit is in bytes, not characters: 1,500,000 characters of two bytes each make 3,000,000
    // bytes, over the 2,097,152 allowed.
    if (html.toUtf8().size() > MaximumHTMLBytes) {
        qWarning("web view: HTML text of %lld characters is too long to load", qlonglong(html.size()));
        failLater(QStringLiteral("the text is too long"));
        return false;
    }
    _htmlBaseUrl = isWebURL(baseUrl) ? baseUrl : QUrl();
    // Counted before setHtml, since the navigation it starts is checked against this count.
    ++_htmlLoadsPending;
    setHtml(html, _htmlBaseUrl);
    return true;
}

void WebView::evaluateJavaScript(const QString& script, std::function<void(const QVariant& result)> done) {
    std::weak_ptr<bool> alive = _alive;
    // With page scripts switched off the main world runs nothing, so the script goes to the
    // application world. There it can still reach the document but not the page's own variables.
    const quint32 world = scriptsEnabled() ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld;
    _page->runJavaScript(script, world, [alive, done = std::move(done)](const QVariant& result) {
        const auto live = alive.lock();
        // The lock fails once the view is gone; the flag covers the time of its destruction, when
        // the pointer still locks but deleting the page may bring the callback.
        if (live && *live && done) {
            done(result);
        }
    });
}

void WebView::setScriptsEnabled(bool enabled) {
    _page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
}

bool WebView::scriptsEnabled() const {
    return _page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled);
}

QWebEngineView* WebView::createWindow(QWebEnginePage::WebWindowType type) {
    // No view is offered for a new window, so none is made; the request reaches the owner through
    // requestNewWindow.
    return nullptr;
}

void WebView::setTransparentBackground(bool transparent) {
    _transparentBackground = transparent;
    _page->setBackgroundColor(transparent ? QColor(Qt::transparent) : QColor(Qt::white));
    setAttribute(Qt::WA_TranslucentBackground, transparent);
    setAutoFillBackground(false);
}

void WebView::setScrollingEnabled(bool enabled) {
    _scrollingEnabled = enabled;
    _page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, enabled);
    QWebEngineScriptCollection& scripts = _page->scripts();
    // Removed first in either case, so repeated calls with false do not pile up copies. find()
    // returns a list of its own, so the collection can change during the loop.
    for (const QWebEngineScript& script : scripts.find(QLatin1String(NoScrollingScriptName))) {
        scripts.remove(script);
    }
    if (!enabled) {
        QWebEngineScript script;
        script.setName(QLatin1String(NoScrollingScriptName));
        // The application world keeps the script running when the page's own scripts are switched
        // off. As it is injected at document creation, it acts from the next document on.
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QLatin1String(NoScrollingScript));
        scripts.insert(script);
    }
}

void WebView::documentCompleted() {
    // Noted even when nobody waits yet, because the document may complete before the engine
    // reports the interrupted load as stopped; awaitDocument then finishes at once.
    _documentComplete = true;
    if (_awaitingDocument) {
        finish();
    }
}

void WebView::finish() {
    _awaitingDocument = false;
    // Makes loadingChanged ignore a late end report for the same load, so the finish is told once.
    // The flags are settled before the callback, which may start another load.
    _finishedByDocument = true;
    _cutShort = false;
    _loading = false;
    if (_didFinishLoad) {
        _didFinishLoad(*this);
    }
}

void WebView::awaitDocument() {
    _cutShort = false;
    if (_documentComplete) {
        finish();
        return;
    }
    _awaitingDocument = true;
}

void WebView::loadingChanged(const QWebEngineLoadingInfo& info) {
    // Both the start and the end reported for a refused address are dropped. The end clears the
    // memory of it and, if a real load was interrupted, starts the wait for its document.
    if (!_refusedURL.isEmpty() && info.url() == _refusedURL) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
            _refusedURL.clear();
            if (_cutShort) {
                awaitDocument();
            }
        }
        return;
    }
    if ((_awaitingDocument || _finishedByDocument) &&
        info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
        // The cut-short load's own end, when the engine reports it after all: its finish comes with the
        // document.
        return;
    }
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            // A new start wipes what the previous load left behind, so an old wait or an old
            // completion cannot finish this one.
            _loading = true;
            _cutShort = false;
            _awaitingDocument = false;
            _documentComplete = false;
            _finishedByDocument = false;
            if (_didStartLoad) {
                _didStartLoad(*this);
            }
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            _loading = false;
            if (_didFinishLoad) {
                _didFinishLoad(*this);
            }
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // Reached when the stop is reported for the interrupted load's own address and not for
            // the refused one.
            if (_cutShort) {
                awaitDocument();
                break;
            }
            _loading = false;
            if (_didFailLoad) {
                _didFailLoad(*this, QStringLiteral("cancelled"));
            }
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            _loading = false;
            if (_didFailLoad) {
                // The engine may give no text, so the callback gets a general message instead of
                // an empty one.
                _didFailLoad(*this, info.errorString().isEmpty() ? QStringLiteral("the page did not load")
                                                                 : info.errorString());
            }
            break;
    }
}

void WebView::failLater(const QString& error) {
    // Told from the event loop, so that the caller has its false back before the failure callback
    // runs. With the view as the timer's context, the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, this, [this, error]() {
        if (_didFailLoad) {
            _didFailLoad(*this, error);
        }
    });
}

/*
 * Sorts navigations into genuine link clicks and everything else before passing them to the
 * decision callback. An injected script writes each trusted link click to the console; the console
 * handler picks those lines out by their token and queues the addresses in the click list.
 * Navigation and new-window requests then look for their address in that list and use up the
 * matching entry, so a report has to arrive before the request it explains. The same console
 * channel carries the main document's completion, which leaves as a signal.
 */
#include "WebViewPage.h"

#include <QRandomGenerator>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// Reports trusted clicks on links as "<token> <absolute address>", and in the main frame the document's
// completion as "<token> complete". Runs in the application's own script world: page scripts see
// neither the listeners nor the token, and cannot stop the click listener, which is added on the
// window's capture phase before any page script runs.
constexpr const char* ClickReporterScript = R"JS(
(function() {
    const token = '%1';
    const report = console.log.bind(console);
    window.addEventListener('click', function(event) {
        if (!event.isTrusted) {
            return;
        }
        let node = event.composedPath ? event.composedPath()[0] : event.target;
        while (node && node.nodeType !== Node.ELEMENT_NODE) {
            node = node.parentNode;
        }
        const link = node && node.closest ? node.closest('a[href]') : null;
        if (!link) {
            return;
        }
        let address = link.href;
        if (typeof address !== 'string') {
            address = new URL(link.getAttribute('href'), document.baseURI).href;
        }
        report(token + ' ' + address);
    }, true);
    if (window === window.top) {
        const reportComplete = function() {
            if (document.readyState === 'complete') {
                report(token + ' complete');
                return true;
            }
            return false;
        };
        if (!reportComplete()) {
            document.addEventListener('readystatechange', function listener() {
                if (reportComplete()) {
                    document.removeEventListener('readystatechange', listener);
                }
            });
        }
    }
})();
)JS";

QString randomToken() {
    QString token;
    for (int i = 0; i < 4; ++i) {
        // Padding keeps every part at eight digits (0x1f becomes 0000001f), so the token is always
        // 32 hex digits, with no quote or space that could break the script literal or the message
        // prefix.
        token += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    }
    return token;
}

// Addresses compared as the engine sends them.
QString comparable(const QUrl& url) {
    return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

}  // namespace

WebViewPage::WebViewPage(QObject* parent) : QWebEnginePage(parent), _token(randomToken()) {
    setUp();
}

WebViewPage::WebViewPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile != nullptr ? profile : QWebEngineProfile::defaultProfile(), parent),
      _token(randomToken()) {
    setUp();
}

void WebViewPage::setUp() {
    // Needs the token already set, and must come before the first load, because the script only
    // enters documents created after it is inserted.
    installClickReporter();
    connect(this, &QWebEnginePage::newWindowRequested, this, &WebViewPage::requestNewWindow);
}

void WebViewPage::requestNewWindow(QWebEngineNewWindowRequest& request) {
    // Not taken up with openIn: the engine then asks createWindow, which opens nothing.
    const QUrl url = request.requestedUrl();
    const NavigationType type = takeClick(url) ? NavigationTypeLinkClicked : NavigationTypeOther;
    if (_newWindow) {
        _newWindow(url, type);
    }
}

WebViewPage::~WebViewPage() = default;

void WebViewPage::installClickReporter() {
    QWebEngineScript script;
    script.setName(QStringLiteral("click-reporter"));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Links inside frames need their clicks reported too; the script itself limits the completion
    // report to the top window.
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QString::fromLatin1(ClickReporterScript).arg(_token));
    scripts().insert(script);
}

bool WebViewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Other types, such as form submissions, pass through unchanged and use up no click.
    if (type == NavigationTypeLinkClicked && !takeClick(url)) {
        type = NavigationTypeOther;
    }
    return _decision && _decision(url, type, isMainFrame);
}

QWebEnginePage* WebViewPage::createWindow(WebWindowType type) {
    return nullptr;
}

void WebViewPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                           int lineNumber, const QString& sourceID) {
    const QString prefix = _token + u' ';
    if (!message.startsWith(prefix)) {
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
        return;
    }
    // Tested before the address is parsed, since "complete" is also a valid relative URL and would
    // be queued as a click.
    if (QStringView(message).mid(prefix.size()) == u"complete") {
        emit documentCompleted();
        return;
    }
    const QUrl url(message.mid(prefix.size()));
    if (!url.isValid()) {
        return;
    }
    // Clicks whose navigation never came.
    _clicks.removeIf([](const Click& click) { return click.age.hasExpired(ClickLifetimeMs); });
    // The timer does not run until started, so the age counts from the report's arrival here.
    Click click{url, {}};
    click.age.start();
    _clicks.append(click);
}

// Each match removes one entry, the oldest first, so two clicks on one address cover two
// navigations and a third finds none. Expired entries are only skipped here; the next click report
// clears them out.
bool WebViewPage::takeClick(const QUrl& url) {
    const QString wanted = comparable(url);
    for (qsizetype i = 0; i < _clicks.size(); ++i) {
        if (!_clicks[i].age.hasExpired(ClickLifetimeMs) && comparable(_clicks[i].url) == wanted) {
            _clicks.removeAt(i);
            return true;
        }
    }
    return false;
}

/*
 * Sorts the navigations of the ad's page into decisions and carries out the commands among them as
 * queued calls on the ad. The constructor hangs shouldStartLoad into the web view; it reads the
 * settings, lets route choose a decision from them, hands that to perform and answers the engine
 * with loads(). Load results take a separate path, through two callbacks that set the ready and
 * error flags.
 */
#include "WSWebView.h"

#include "ads/WSAdCode.h"
#include "core/Globals.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/Responds.h"

#include <QMetaObject>

namespace {

// An empty map stands in when there is no shared Globals, so callers look keys up without a check
// of their own and get an invalid value.
QVariantMap widespaceSettings() {
    Globals* globals = Globals::shared();
    return globals ? Records::map(globals->settings().value(QStringLiteral("Widespace"))) : QVariantMap();
}

bool isHost(const QUrl& address, const char* word, const QString& commandDomain) {
    const QString host = QUrl(WSAdCode::commandURL(QString::fromLatin1(word), commandDomain)).host();
    // An expected address without a host matches nothing; a plain comparison would find it equal
    // to host-less addresses such as "about:blank".
    return !host.isEmpty() && address.host().compare(host, Qt::CaseInsensitive) == 0;
}

// Everything after the host's "/", decoded; empty when it is no media name.
QString mediaName(const QUrl& address) {
    // The pieces are joined while still encoded and decoded once at the end, so a "%25" in the
    // name becomes "%" and is not decoded a second time.
    QString rest = address.path(QUrl::FullyEncoded);
    if (rest.startsWith(QLatin1Char('/'))) {
        rest.remove(0, 1);
    }
    // A bare "?" or "#" in a media name makes QUrl cut the name there, so the pieces go back with
    // their separators: "/song?1#b" gives "song?1#b".
    if (address.hasQuery()) {
        rest += QLatin1Char('?') + address.query(QUrl::FullyEncoded);
    }
    if (address.hasFragment()) {
        rest += QLatin1Char('#') + address.fragment(QUrl::FullyEncoded);
    }
    const QString name = PercentEncoding::decode(rest);
    // The test runs on the decoded text, so an encoded "%2F" or "%0A" is caught as well.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control) {
            return QString();
        }
    }
    return name;
}

}  // namespace

WSWebView::WSWebView(const QRect& frame, QWebEngineProfile* profile, QWidget* parent)
    : WebView(profile, parent) {
    setGeometry(frame);
    setTransparentBackground(true);
    setScrollingEnabled(false);
    setShouldStartLoadInFrame([this](const QUrl& address, WebView::NavigationType type, bool isMainFrame) {
        return shouldStartLoad(address, type, isMainFrame);
    });
    onDidFinishLoad([this](WebView&) { _ready = true; });
    onDidFailLoad([this](WebView&, const QString& error) {
        qWarning("ad view: the page did not load: %s", qPrintable(error));
        // Set before _ready, so whoever finds ready() true can already read the failure from
        // error().
        _error = true;
        _ready = true;
    });
}

WSWebView::~WSWebView() = default;

bool WSWebView::loadAdHTML(const QString& html) {
    const QString base = Records::text(widespaceSettings().value(QStringLiteral("Base URL")));
    return WebView::loadHTMLString(html, QUrl(base));
}

// Uses its arguments alone. The first rule that fits wins: a store host is a link even without a
// tap, and a tapped command address is a command, because the tap is tested last.
WSWebView::Decision WSWebView::route(const QUrl& address, WebView::NavigationType type, bool isMainFrame,
                                     const QString& commandDomain, const QStringList& storeHosts) {
    // A command from a frame runs as one from the page.
    (void)isMainFrame;
    using Action = Decision::Action;
    const QString host = address.host();
    const QString whole = address.toString(QUrl::FullyEncoded);
    if (address.scheme().compare(QLatin1String("itms-apps"), Qt::CaseInsensitive) == 0) {
        return {Action::Link, whole};
    }
    if (!host.isEmpty()) {
        for (const QString& prefix : storeHosts) {
            // An empty prefix would match every host and turn every such navigation into a link. A
            // prefix "store." fits "store.test" but not "my.store.test".
            if (!prefix.isEmpty() && host.startsWith(prefix, Qt::CaseInsensitive)) {
                return {Action::Link, whole};
            }
        }
    }
    if (!commandDomain.isEmpty()) {
        if (isHost(address, "mediaplay", commandDomain)) {
            const QString name = mediaName(address);
            if (name.isEmpty()) {
                // Refused here rather than passed on: further down the address would load as a
                // page or, when tapped, open as a link.
                return {Action::Refuse, QString()};
            }
            return {Action::MediaPlay, name};
        }
        static constexpr struct {
            const char* word;
            Action action;
        } kCommands[] = {{"mediapause", Action::MediaPause},
                         {"expand", Action::Expand},
                         {"collapse", Action::Collapse},
                         {"close", Action::Close},
                         {"calendar", Action::Calendar}};
        for (const auto& command : kCommands) {
            if (isHost(address, command.word, commandDomain)) {
                return {command.action, QString()};
            }
        }
    }
    if (type == WebView::NavigationType::LinkClicked) {
        return {Action::Link, whole};
    }
    return {Action::Allow, QString()};
}

bool WSWebView::shouldStartLoad(const QUrl& address, WebView::NavigationType type, bool isMainFrame) {
    const QVariantMap widespace = widespaceSettings();
    QStringList storeHosts;
    for (const QVariant& entry : Records::list(widespace.value(QStringLiteral("Store Hosts")))) {
        storeHosts.append(Records::text(entry));
    }
    const Decision decision = route(
        address, type, true, Records::text(widespace.value(QStringLiteral("Command Domain"))), storeHosts);
    perform(decision);
    return decision.loads();
}

void WSWebView::perform(const Decision& decision) {
    // Points only at string literals, which live as long as the program, so the queued call can
    // keep the pointer after this method has returned.
    const char* operation = nullptr;
    switch (decision.action) {
        case Decision::Action::Allow:
        case Decision::Action::Refuse:
        case Decision::Action::MediaPause:
            return;
        case Decision::Action::Close:
            operation = "webviewRequestsClose";
            break;
        case Decision::Action::Expand:
            operation = "webviewRequestsExpand";
            break;
        case Decision::Action::Collapse:
            operation = "webviewRequestsCollapse";
            break;
        case Decision::Action::Calendar:
            operation = "webviewRequestsCalendarEvent";
            break;
        case Decision::Action::MediaPlay:
            operation = "webviewRequestMediaName";
            break;
        case Decision::Action::Link:
            operation = "webviewRequestsLinkURL";
            break;
    }
    QObject* ad = _ad;
    if (!ad) {
        return;
    }
    // These two operations are sent with a text, so a new action that carries one must be added
    // here too.
    const bool takesArgument =
        decision.action == Decision::Action::MediaPlay || decision.action == Decision::Action::Link;
    // Bound to the ad: dropped when it goes first.
    QMetaObject::invokeMethod(
        ad,
        [ad, operation, takesArgument, argument = decision.argument]() {
            if (!responds(ad, operation)) {
                return;
            }
            if (takesArgument) {
                send(ad, operation, argument);
            } else {
                send(ad, operation);
            }
        },
        Qt::QueuedConnection);
}

/*
 * Shows one web address in a web view that is built when the page-load limiter admits the load. A
 * request runs from openAddressNow through a repeating timer to openTimerCall, which creates the
 * web view and starts the load; the web view's callbacks then drive the spinner, the failure text
 * and the return of the limiter's place. Navigations pass through shouldStartLoad, which follows
 * linkRule and either lets the engine continue or refuses and handles the address outside the
 * view. Timer, web view, alert and failure label are guarded pointers that may be null at any
 * moment, so methods test them before use.
 */
#include "htmlView.h"

#include "core/Globals.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/AlertView.h"
#include "platform/views/Application.h"
#include "platform/views/Fonts.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/TitleView.h"

#include <QColor>
#include <QWebEngineSettings>
#include <QtDebug>

#include <cmath>

const QString htmlView::kStoreLinkHostKey = QStringLiteral("Store Link Host");
const QString htmlView::kFailedText = QStringLiteral("This page could not be loaded.");
const QString htmlView::kMailTitle = QStringLiteral("Do you want to send message to");
const QString htmlView::kCallTitle = QStringLiteral("Do you want to call to");

namespace {

// The colon belongs to each prefix: it keeps "itms:" from matching an "itms-apps:" address, and it
// lets linkRule cut the scheme off a mail or phone address by the prefix's length.
const QString kMailPrefix = QStringLiteral("mailto:");
const QString kCallPrefix = QStringLiteral("tel:");
const QString kStorePrefix = QStringLiteral("itms:");
const QString kStoreAppsPrefix = QStringLiteral("itms-apps:");
// What the web view reports for a load stopped before it finished.
const QString kCancelledError = QStringLiteral("cancelled");

constexpr int kFailedMargin = 20;
const QColor kFailedTextColor(128, 128, 128);

void systemLog(const QString& text) {
    // The text goes in as an argument, not as the format string, because logged addresses may hold
    // "%20" and the like, which would be read as format directives.
    qInfo("%s", qPrintable(text));
}

bool hasPrefix(const QString& address, const QString& prefix) {
    return address.startsWith(prefix, Qt::CaseInsensitive);
}

// The address as the web view may load it: an http or https address with a host; an address QUrl
// cannot take as it stands is tried once more made legal. Invalid when neither works.
QUrl webAddress(const QString& text) {
    // Strict parsing refuses text such as a path with a blank in it instead of quietly repairing
    // it. The escaping below therefore runs just for text that needs it, and an address that
    // already parses is left as it is.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        url = QUrl(PercentEncoding::legalURL(text), QUrl::StrictMode);
    }
    return Application::isOpenable(url) ? url : QUrl();
}

}  // namespace

// A pure function of its arguments, so the rules can be tried without a page. The order decides:
// with openLinksInBrowser set, a tapped "tel:" link ends in the first branch and leaves without a
// question, while the same link reached untapped comes down to ConfirmCall. An "itms:" address
// that was not tapped and does not contain the store host ends as Load.
htmlView::LinkDecision htmlView::linkRule(const QString& address, WebView::NavigationType type,
                                          bool openLinksInBrowser, const QString& storeLinkHost) {
    LinkDecision decision;
    const bool tapped = type == WebView::NavigationType::LinkClicked;
    if (tapped && (hasPrefix(address, kStorePrefix) || openLinksInBrowser)) {
        decision.action = LinkAction::Open;
    } else if (hasPrefix(address, kStoreAppsPrefix) ||
               (!storeLinkHost.isEmpty() && address.contains(storeLinkHost, Qt::CaseInsensitive))) {
        decision.action = LinkAction::Referral;
    } else if (hasPrefix(address, kMailPrefix)) {
        decision.action = LinkAction::ConfirmMail;
        decision.title = kMailTitle;
        decision.message = PercentEncoding::decode(address.mid(kMailPrefix.size()));
    } else if (hasPrefix(address, kCallPrefix)) {
        decision.action = LinkAction::ConfirmCall;
        decision.title = kCallTitle;
        // For "tel:555%20123" the first four characters go and the rest is decoded, so the alert
        // shows "555 123". The address that is opened later stays encoded.
        decision.message = PercentEncoding::decode(address.mid(kCallPrefix.size()));
    }
    return decision;
}

htmlView::htmlView(const QRect& frame, QWidget* parent) : htmlView(frame, true, parent) {}

htmlView::htmlView(const QRect& frame, bool titleBar, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    if (titleBar) {
        _title = new TitleView(QRect(0, 0, width(), int(kTitleBarHeight)), this);
        View::setAutoresizingMask(_title, View::FlexibleWidth);
    }
    // The application's own spinner is preferred; the grey one stands in when Globals provides
    // none. Either way the page becomes its parent below and so deletes it.
    ActivityIndicatorView* activity = Globals::activityIndicatorView();
    if (!activity) {
        activity = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray);
    }
    _activity = activity;
    _activity->setParent(this);
    // Centred by whole points: in a page 320 wide, a spinner 20 wide starts at 160 - 10 = 150.
    _activity->move(width() / 2 - _activity->width() / 2, height() / 2 - _activity->height() / 2);
    View::setAutoresizingMask(_activity, View::FlexibleLeftMargin | View::FlexibleRightMargin);
    // It turns from a load request until the load ends: a page never given an address shows none.
    _activity->setHidesWhenStopped(true);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
}

// Ends everything that could still call back into the page. This must happen here and not be left
// to the QWidget base: child objects are deleted there, after this class's members are gone, while
// the callbacks of alert, connections, timer and web view use those members.
htmlView::~htmlView() {
    if (_alertView) {
        // Dismissed as cancelled: nothing opens.
        _mailUrl.clear();
        _alertView->onClicked({});
        _alertView->dismissWithClickedButtonIndex(_alertView->cancelButtonIndex());
    }
    // These are the referral resolutions started by openReferralURL, whose callbacks write
    // _iTunesURL and may open an address.
    for (URLConnection* connection : findChildren<URLConnection*>(QString(), Qt::FindDirectChildrenOnly)) {
        connection->cancel();
    }
    stopOpenTimer();
    // The limiter was given this page's pointer, so the place goes back while the pointer is still
    // valid.
    unlockNetUser();
    if (_webView) {
        // Nothing of the web view's own tear-down reaches this half-destroyed page.
        _webView->setShouldStartLoad({});
        _webView->onDidStartLoad({});
        _webView->onDidFinishLoad({});
        _webView->onDidFailLoad({});
        delete _webView.data();
    }
}

// ---- content ----

void htmlView::openAddress(const QString& address) {
    _address = address;
    if (!_heavyPage) {
        openAddressNow(address);
    }
}

// A call made while an earlier one still waits replaces its timer, so one poll runs at a time. The
// address is checked before polling starts, so an unusable one takes no place in the limiter and
// leaves the spinner still. A web view that already exists keeps its page until the new load is
// admitted.
void htmlView::openAddressNow(const QString& address) {
    _address = address;
    stopOpenTimer();
    if (!webAddress(address).isValid()) {
        systemLog(format(QStringLiteral("not loaded, not a web address: %@"), {address}));
        if (_activity) {
            _activity->stopAnimating();
        }
        return;
    }
    startSpinner();
    _openTimer = new Timer(this);
    _openTimer->start(kOpenPollInterval, true, [this]() { openTimerCall(); });
}

// Goes through the limiter like a first load, rather than asking the web view to reload, and so
// also works after the web view has been dropped.
void htmlView::reload() {
    openAddressNow(_address);
}

bool htmlView::isWaitingToOpen() const {
    return _openTimer && _openTimer->isActive();
}

// The text is kept in _strTitle as well, so a page without a bar, or one whose bar is removed
// later, still answers title(). While there is a bar, title() asks the bar itself.
void htmlView::setTitle(const QString& title) {
    if (_title) {
        _title->setText(title);
    }
    _strTitle = title;
}

QString htmlView::title() const {
    return _title ? _title->text() : _strTitle;
}

void htmlView::setRightButton(QWidget* button) {
    _rightButton = button;
}

QWidget* htmlView::rightButton() const {
    return _rightButton;
}

void htmlView::setForceHtmlSize(bool force) {
    _forceHtmlSize = force;
}

void htmlView::setHeavyPage(bool heavy) {
    _heavyPage = heavy;
}

void htmlView::openLinksInBrowser() {
    createWebView();
    _openLinksInBrowser = true;
}

// For a bar of 44, a page at y 44 with height 416 moves to y 0 with height 460, so its bottom edge
// stays put. With _title cleared, a web view or failure text made later starts at the top. A
// second call finds no bar and changes nothing.
void htmlView::removeTitleBar() {
    int barHeight = 0;
    if (_title) {
        barHeight = int(std::floor(_title->height()));
        View::leaveSuperview(_title);
        _title = nullptr;
    }
    if (barHeight == 0) {
        return;
    }
    const QRect frame = geometry();
    setGeometry(frame.x(), frame.y() - barHeight, frame.width(), frame.height() + barHeight);
}

// ---- page callbacks ----

void htmlView::activate() {
    _active = true;
    if (_webView) {
        return;
    }
    stopOpenTimer();
    openAddressNow(_address);
}

// The limiter's place is given back even when the load is still running, so a page out of sight
// does not hold up others.
void htmlView::deactivate() {
    _active = false;
    if (_heavyPage) {
        dropWebView();
    }
    unlockNetUser();
}

// The address survives the release, which is what lets activate load the page again. An active
// page refuses, since its content is in use.
bool htmlView::memoryLow() {
    if (_active || !_webView) {
        return false;
    }
    systemLog(format(QStringLiteral("memory low, release webview %@"), {_address}));
    stopOpenTimer();
    dropWebView();
    unlockNetUser();
    return true;
}

void htmlView::removeFromSuperview() {
    stopOpenTimer();
    unlockNetUser();
    if (_webView) {
        // The hooks are emptied before the page leaves, so a load that ends afterwards no longer
        // touches the spinner, the failure text or the limiter. The web view itself stays.
        _webView->setShouldStartLoad({});
        _webView->onDidStartLoad({});
        _webView->onDidFinishLoad({});
        _webView->onDidFailLoad({});
    }
    View::leaveSuperview(this);
}

// ---- loading ----

void htmlView::createWebView() {
    if (_webView) {
        return;
    }
    QRect frame = rect();
    if (_title) {
        const int barHeight = _title->height();
        // Moves just the top edge: a page 460 high with a bar of 44 leaves 416 for the web view.
        frame.setTop(barHeight);
    }
    auto* webView = new WebView(this);
    webView->setGeometry(frame);
    View::setAutoresizingMask(webView, View::FlexibleHeight);
    webView->setAttribute(Qt::WA_AcceptTouchEvents);
    webView->page()->setBackgroundColor(Qt::transparent);
    webView->setAutoFillBackground(false);
    // Lets sound and video on a page start without a tap.
    webView->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // A failed load shows the page's own message over an empty view, not the engine's error page.
    webView->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // The hooks are in place before any request, so the first address already passes through the
    // link rules.
    webView->setShouldStartLoad(
        [this](const QUrl& url, WebView::NavigationType type) { return shouldStartLoad(url, type); });
    webView->onDidStartLoad([this](WebView&) { didStartLoad(); });
    webView->onDidFinishLoad([this](WebView&) { didFinishLoad(); });
    webView->onDidFailLoad([this](WebView&, const QString& error) { didFailLoad(error); });
    // Behind the bar, the spinner and the failure text.
    webView->lower();
    // A child added to a widget that is already visible stays hidden until it is shown explicitly.
    webView->show();
    _webView = webView;
}

// The member is cleared first, so createWebView can build a successor before the old view is
// deleted. The hooks go before stop(), because a stopped load would otherwise report its
// cancellation to didFailLoad. Deletion waits for the event loop, as the view may still be at work
// when this is called.
void htmlView::dropWebView() {
    if (!_webView) {
        return;
    }
    WebView* webView = _webView;
    _webView = nullptr;
    webView->setShouldStartLoad({});
    webView->onDidStartLoad({});
    webView->onDidFinishLoad({});
    webView->onDidFailLoad({});
    webView->stop();
    webView->hide();
    webView->deleteLater();
}

void htmlView::stopOpenTimer() {
    if (_openTimer) {
        // Also called from the timer's own call: it goes on a later turn.
        _openTimer->stop();
        _openTimer->deleteLater();
        _openTimer = nullptr;
    }
}

void htmlView::unlockNetUser() {
    if (Globals* globals = Globals::shared()) {
        globals->unlockNetUser(this);
    }
}

// One tick of the wait for admission. lockNetUser answers true when the page has to wait and false
// when it is admitted; without shared Globals the load starts unlimited. Once admitted, the page
// holds its place until the load finishes or fails, or until another method gives it up.
void htmlView::openTimerCall() {
    Globals* globals = Globals::shared();
    if (globals && globals->lockNetUser(this)) {
        return;  // four earlier pages load: ask again on the next tick
    }
    stopOpenTimer();
    createWebView();
    // Checked a second time because openAddress on a heavy page can replace _address while the
    // timer still polls. The place was taken a moment ago, so this exit must return it.
    const QUrl url = webAddress(_address);
    if (!url.isValid()) {
        systemLog(format(QStringLiteral("not loaded, not a web address: %@"), {_address}));
        unlockNetUser();
        if (_activity) {
            _activity->stopAnimating();
        }
        return;
    }
    _webView->loadRequest(url);
}

void htmlView::startSpinner() {
    if (!_activity) {
        return;
    }
    _activity->startAnimating();
    _activity->raise();
}

// Also runs for links followed inside the page, which start here without asking the limiter. A
// failure text from an earlier load goes as soon as the new one begins.
void htmlView::didStartLoad() {
    hideFailure();
    if (_activity) {
        _activity->startAnimating();
    }
}

void htmlView::didFinishLoad() {
    if (_activity) {
        _activity->stopAnimating();
    }
    unlockNetUser();
    // Repeated after every finished load because each new document brings its own viewport. In a
    // view 320 wide the content begins with "width=320px".
    if (_forceHtmlSize && _webView) {
        // Also for a page that has no viewport of its own yet.
        const QString script =
            QStringLiteral(
                "(function () {"
                "var viewport = document.querySelector('meta[name=viewport]');"
                "if (!viewport) {"
                "viewport = document.createElement('meta');"
                "viewport.setAttribute('name', 'viewport');"
                "(document.head || document.documentElement).appendChild(viewport);"
                "}"
                "viewport.setAttribute('content', 'width=%1px; initial-scale=1.0; maximum-scale=1.0; "
                "user-scalable=0;');"
                "})();")
                .arg(int(std::lround(double(rect().width()))));
        _webView->evaluateJavaScript(script);
    }
}

// A cancelled load gives its place back and stops the spinner like any other failed one, but
// leaves the view without the failure text.
void htmlView::didFailLoad(const QString& error) {
    systemLog(format(QStringLiteral("fail %@"), {error}));
    unlockNetUser();
    if (_activity) {
        _activity->stopAnimating();
    }
    if (error != kCancelledError) {
        showFailure();
    }
}

void htmlView::showFailure() {
    if (!_failedLabel) {
        const int top = _title ? _title->height() : 0;
        // In a page 320 wide the text gets 320 - 40 = 280; qMax keeps the size from going negative
        // in a very small page.
        auto* label = new Label(
            QRect(kFailedMargin, top, qMax(0, width() - 2 * kFailedMargin), qMax(0, height() - top)), this);
        label->setNumberOfLines(0);
        label->setLineBreakMode(Label::LineBreakMode::WordWrap);
        label->setTextAlignment(Label::TextAlignment::Center);
        label->setTextColor(kFailedTextColor);
        label->setFont(Fonts::systemFontOfSize(15));
        label->setText(kFailedText);
        View::setAutoresizingMask(label, View::FlexibleWidth | View::FlexibleHeight);
        _failedLabel = label;
    }
    _failedLabel->show();
    _failedLabel->raise();
}

void htmlView::hideFailure() {
    if (_failedLabel) {
        // Deleting the label also clears the guarded pointer, so failureLabel() answers nullptr
        // and the next failure builds a label that fits the page's size at that time.
        delete _failedLabel.data();
    }
}

// ---- link rules ----

bool htmlView::shouldStartLoad(const QUrl& url, WebView::NavigationType type) {
    // Kept fully encoded so that linkRule decodes the mail or phone text just once and the address
    // can be parsed again when it is opened.
    const QString address = url.toString(QUrl::FullyEncoded);
    QString storeLinkHost;
    if (Globals* globals = Globals::shared()) {
        // Read at each navigation, so a changed setting counts from the next link on. Trimming
        // makes a value of blanks count as empty.
        storeLinkHost = globals->settings().value(kStoreLinkHostKey).toString().trimmed();
    }
    const LinkDecision decision = linkRule(address, type, _openLinksInBrowser, storeLinkHost);
    switch (decision.action) {
        case LinkAction::Load:
            return true;
        case LinkAction::Open:
            openOutside(url);
            return false;
        case LinkAction::Referral:
            openReferralURL(address);
            return false;
        case LinkAction::ConfirmMail:
        case LinkAction::ConfirmCall:
            // Not from inside the engine's decision: the alert opens on the next turn.
            RunLoop::performOn(this, [this, decision, address]() { confirm(decision, address); });
            return false;
    }
    return false;
}

// Asks before a mail or phone address is opened. One question is open at a time, and the old one
// is closed before _mailUrl is set, so the answer belongs to the newest address.
void htmlView::confirm(const LinkDecision& decision, const QString& address) {
    if (_alertView) {
        // A newer question replaces the one still open, which counts as cancelled.
        _alertView->onClicked({});
        _alertView->dismissWithClickedButtonIndex(_alertView->cancelButtonIndex());
        _alertView = nullptr;
    }
    _mailUrl = address;
    auto* alert =
        new AlertView(decision.title, decision.message, QStringLiteral("Cancel"), {QStringLiteral("Ok")});
    alert->onClicked([this](AlertView&, int index) {
        // _mailUrl holds phone addresses too. It is cleared after the answer, so a second report
        // from the same alert opens nothing. Index 1 is "Ok", the one button beside "Cancel".
        if (!_mailUrl.isEmpty()) {
            if (index == 1) {
                openOutside(QUrl(_mailUrl));
            }
            _mailUrl.clear();
        }
        _alertView = nullptr;
    });
    _alertView = alert;
    alert->show();
}

void htmlView::openOutside(const QUrl& url) {
    if (Application* application = Application::shared()) {
        application->openURL(url);
    } else {
        qWarning("web page: no application to open %s", qPrintable(url.toDisplayString()));
    }
}

// Follows the redirects and opens the address that redirected last, not the one finally reached:
// when A leads to B and B to C, the callback sees A, then B, and B is opened. Without a redirect,
// or after a failure, nothing opens.
void htmlView::openReferralURL(const QString& address) {
    HttpRequest request;
    request.url = QUrl(address);
    // Shared between two callbacks that outlive this method. Each resolution has its own, so two
    // running at once do not mix their results, whereas _iTunesURL shows whichever redirected
    // last.
    auto lastRedirect = std::make_shared<QUrl>();
    URLConnection::Callbacks callbacks;
    callbacks.redirected = [this, lastRedirect](const QUrl& from, const QUrl&) {
        *lastRedirect = from;
        _iTunesURL = from;
    };
    // The connection is this page's child: it goes (and is cancelled) with the page.
    auto connection = std::make_shared<QPointer<URLConnection>>();
    callbacks.finished = [this, lastRedirect, connection]() {
        if (!lastRedirect->isEmpty()) {
            openOutside(*lastRedirect);
        }
        // Deleted later because this runs inside the connection's own callback. The holder exists
        // because the callbacks are handed over before the connection is made; it is filled before
        // start(), so they find the pointer there.
        if (*connection) {
            (*connection)->deleteLater();
        }
    };
    callbacks.failed = [connection](const QString&) {
        if (*connection) {
            (*connection)->deleteLater();
        }
    };
    auto* started = new URLConnection(request, std::move(callbacks), this);
    *connection = started;
    started->start();
}

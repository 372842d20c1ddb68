// The HTML ad's web view. It loads the ad's rewritten code (WSAdCode) and is its own navigation
// decision: navigations to the command addresses ("http://close.<Command Domain>" and the other words)
// are refused and become commands on the ad, store links and the listener's link taps go to the ad's link
// routing, and everything else (the code itself, script navigations, frames) loads.
//
// The ad is not owned; it answers the Q_INVOKABLE operations webviewRequestsClose(),
// webviewRequestsExpand(), webviewRequestsCollapse(), webviewRequestsCalendarEvent(),
// webviewRequestMediaName(QString) and webviewRequestsLinkURL(QString), each asked for and sent only when
// it answers it. Commands reach the ad on the next turn of the event loop, never from inside the engine's
// navigation callback, and are dropped when the ad has gone by then.
#pragma once

#include "platform/views/WebView.h"

#include <QPointer>
#include <QRect>
#include <QStringList>

#include <atomic>

class WSWebView : public WebView {
    Q_OBJECT
public:
    // What a navigation comes to.
    struct Decision {
        enum class Action {
            Allow,       // loads
            Refuse,      // neither loads nor does anything
            Close,       // webviewRequestsClose
            Expand,      // webviewRequestsExpand
            Collapse,    // webviewRequestsCollapse
            Calendar,    // webviewRequestsCalendarEvent
            MediaPlay,   // webviewRequestMediaName(argument)
            MediaPause,  // accepted, and nothing is done
            Link,        // webviewRequestsLinkURL(argument)
        };
        Action action = Action::Allow;
        QString argument;  // the media name (percent-decoded) or the link's address

        bool loads() const { return action == Action::Allow; }
    };

    // Transparent and without scrolling. The profile (null: the default one) is the caller's and must
    // outlive the view.
    explicit WSWebView(const QRect& frame, QWebEngineProfile* profile = nullptr, QWidget* parent = nullptr);
    ~WSWebView() override;

    void setAd(QObject* ad) { _ad = ad; }
    QObject* ad() const { return _ad; }

    // Set once a load finished or failed.
    bool ready() const { return _ready; }
    // Set once a load failed.
    bool error() const { return _error; }
    void setError(int error) { _error = error != 0; }

    // Loads the text with the ad network's "Base URL" (the Widespace settings) as base address.
    bool loadAdHTML(const QString& html);

    // The navigation rules, in order: a host beginning with one of the store hosts, or an "itms-apps:"
    // address, is a link; the mediaplay host plays the media name after its "/" (refused when the name is
    // empty or holds a "/" or a control character); the mediapause, expand, collapse, close and calendar
    // hosts are their commands; any other address is a link when the listener tapped it and loads
    // otherwise. Hosts compare ignoring case; frames follow the same rules as the main frame.
    static Decision route(const QUrl& address, WebView::NavigationType type, bool isMainFrame,
                          const QString& commandDomain, const QStringList& storeHosts);

private:
    bool shouldStartLoad(const QUrl& address, WebView::NavigationType type, bool isMainFrame);
    void perform(const Decision& decision);

    QPointer<QObject> _ad;
    std::atomic<bool> _ready = false;
    std::atomic<bool> _error = false;
};

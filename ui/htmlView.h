// The web page: one web address in a web view under an optional 44-point title bar, with a spinner
// while it loads.
//
// Loads are admitted by the core's page-load limiter (at most four at a time): a requested load polls
// Globals::lockNetUser every 0.1 s on the application clock and gives its place back when it finishes,
// fails, the page is deactivated, drops its web view or leaves its superview. A heavy page only remembers
// its address until it is activated and drops its web view when deactivated. Navigations go through the
// link rules (see linkRule): store links leave the application, referral links are resolved in the
// background, mail and phone links ask for a confirmation first. Only http and https addresses load.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/AlertView.h"
#include "platform/views/Label.h"
#include "platform/views/WebView.h"
#include "ui/TitleView.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>

class htmlView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 44;
    // Seconds between two admission requests.
    static constexpr double kOpenPollInterval = 0.1;
    // The settings key of the store link server's host name that referral links contain.
    static const QString kStoreLinkHostKey;
    // Shown over the web view's place when a load failed.
    static const QString kFailedText;
    static const QString kMailTitle;
    static const QString kCallTitle;

    // What a navigation leads to.
    enum class LinkAction {
        Load,         // the web view loads it
        Open,         // the system opens it; the application is left
        Referral,     // resolved in the background; the last redirecting address is opened
        ConfirmMail,  // opened after the listener confirms
        ConfirmCall,
    };
    struct LinkDecision {
        LinkAction action = LinkAction::Load;
        // For the confirmations: the alert's title and message.
        QString title;
        QString message;
    };
    // The link rules, first match wins, on the absolute address text:
    // 1. "itms:" or openLinksInBrowser, and tapped (LinkClicked): Open.
    // 2. "itms-apps:", or the address contains storeLinkHost (when not empty): Referral.
    // 3. "mailto:": ConfirmMail, the rest of the address decoded as the message.
    // 4. "tel:": ConfirmCall, likewise.
    // 5. Load.
    static LinkDecision linkRule(const QString& address, WebView::NavigationType type,
                                 bool openLinksInBrowser, const QString& storeLinkHost);

    // With the title bar.
    explicit htmlView(const QRect& frame, QWidget* parent = nullptr);
    htmlView(const QRect& frame, bool titleBar, QWidget* parent = nullptr);
    ~htmlView() override;

    // Remembers the address; unless the page is heavy, requests the load at once.
    Q_INVOKABLE void openAddress(const QString& address);
    // Remembers the address and requests its load: the spinner turns until the page is admitted and
    // loaded. Only http and https addresses load.
    Q_INVOKABLE void openAddressNow(const QString& address);
    Q_INVOKABLE void reload();
    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE QString title() const;
    Q_INVOKABLE void activate();
    Q_INVOKABLE void deactivate();
    // Gives the web view back when the page is inactive; answers whether it did.
    Q_INVOKABLE bool memoryLow();
    // Stops polling, gives the place in the load queue back and detaches from the web view, then
    // leaves the superview.
    Q_INVOKABLE void removeFromSuperview();
    // A right bar button that edition containers show; not owned.
    Q_INVOKABLE void setRightButton(QWidget* button);
    Q_INVOKABLE QWidget* rightButton() const;
    // After each finished load, the page's viewport is made as wide as this view.
    Q_INVOKABLE void setForceHtmlSize(bool force);
    // Every link the listener taps from now on leaves the application.
    Q_INVOKABLE void openLinksInBrowser();
    // Heavy pages hold a web view only while active.
    Q_INVOKABLE void setHeavyPage(bool heavy);
    // Drops the title bar (pages shown under a container's own bar): the page moves up by the bar's
    // height and grows by as much.
    Q_INVOKABLE void removeTitleBar();
    // Resolves the address in the background and opens the address of the last redirect it meets.
    void openReferralURL(const QString& address);

    QString address() const { return _address; }
    bool hasTitleBar() const { return _title != nullptr; }
    bool isActive() const { return _active; }
    bool isHeavyPage() const { return _heavyPage; }
    bool heavyPage() const { return _heavyPage; }
    bool forcesHtmlSize() const { return _forceHtmlSize; }
    bool forceHtmlSize() const { return _forceHtmlSize; }
    bool opensLinksInBrowser() const { return _openLinksInBrowser; }
    TitleView* titleView() const { return _title; }
    WebView* webView() const { return _webView; }
    ActivityIndicatorView* activityIndicator() const { return _activity; }
    // The failure text while it is shown, else nullptr.
    Label* failureLabel() const { return _failedLabel; }
    // Waiting for admission.
    bool isWaitingToOpen() const;
    // The confirmation alert while it is shown.
    AlertView* alertView() const { return _alertView; }
    // During a referral resolution: the address of the last response that redirected.
    QUrl iTunesURL() const { return _iTunesURL; }

private:
    void createWebView();
    void dropWebView();
    void stopOpenTimer();
    void openTimerCall();
    void unlockNetUser();
    bool shouldStartLoad(const QUrl& url, WebView::NavigationType type);
    void confirm(const LinkDecision& decision, const QString& address);
    void didStartLoad();
    void didFinishLoad();
    void didFailLoad(const QString& error);
    void showFailure();
    void hideFailure();
    void startSpinner();
    void openOutside(const QUrl& url);

    QPointer<TitleView> _title;
    QString _strTitle;
    QPointer<ActivityIndicatorView> _activity;
    QPointer<WebView> _webView;
    QString _address;
    QPointer<Timer> _openTimer;
    bool _active = false;
    bool _heavyPage = false;
    bool _forceHtmlSize = false;
    bool _openLinksInBrowser = false;
    QString _mailUrl;
    QPointer<AlertView> _alertView;
    QUrl _iTunesURL;
    QPointer<QWidget> _rightButton;
    QPointer<Label> _failedLabel;
};

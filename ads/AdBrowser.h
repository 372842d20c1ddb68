// The in-app browser that a link tapped in an ad opens, as the scheduler uses it: made for the link,
// presented over the window (which then owns it), loading the address, and taken away again. It tells
// its delegate when the listener has closed it.
#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class AdBrowserDelegate {
public:
    virtual ~AdBrowserDelegate() = default;
    virtual void WSAdsWebViewClosed() = 0;
};

class AdBrowser : public QWidget {
    Q_OBJECT
public:
    explicit AdBrowser(QWidget* parent = nullptr) : QWidget(parent) {}
    ~AdBrowser() override = default;

    // Not retained.
    virtual void setDelegate(AdBrowserDelegate* delegate) = 0;
    // Shows the browser over the key window, which takes it over.
    virtual void presentInWindow() = 0;
    virtual void loadRequest(const QUrl& address) = 0;
    // Leaves the screen without telling the delegate.
    Q_INVOKABLE virtual void removeFromSuperview() = 0;
};

// Makes a browser for one link; nothing when the build has none.
using AdBrowserFactory = std::function<AdBrowser*()>;

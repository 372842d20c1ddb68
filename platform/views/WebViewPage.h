// The page under a WebView: hands every navigation to a decision function and opens no new windows.
#pragma once

#include <QWebEnginePage>

#include <functional>

class WebViewPage : public QWebEnginePage {
    Q_OBJECT
public:
    using Decision = std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)>;

    explicit WebViewPage(QObject* parent = nullptr);
    ~WebViewPage() override;

    // Without a decision function every navigation is refused.
    void setDecision(Decision decision) { _decision = std::move(decision); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // window.open and links into new windows open nothing.
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    Decision _decision;
};

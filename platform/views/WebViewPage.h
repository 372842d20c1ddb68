// The page under a WebView: hands every navigation to a decision function and opens no new windows.
//
// The engine reports navigations that page scripts start (a script's click() on a link, location
// changes) as link clicks. The page tells them apart: a script of its own, in a script world the page's
// scripts cannot reach, reports every trusted click on a link (a[href]) together with a random token
// only this page knows; a link-clicked navigation counts as one only when it goes to the address of such a
// click reported less than a second before, and is otherwise reported as NavigationTypeOther.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QUrl>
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

    // How long a reported click stands for the navigation it starts.
    static constexpr qint64 ClickLifetimeMs = 1000;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // window.open and links into new windows open nothing.
    QWebEnginePage* createWindow(WebWindowType type) override;
    // Takes the click reports; every other message goes on as usual.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    struct Click {
        QUrl url;
        QElapsedTimer age;
    };

    void installClickReporter();
    // True, taking the click, when a click on a link to the address was reported within the lifetime.
    bool takeClick(const QUrl& url);

    Decision _decision;
    QString _token;
    QList<Click> _clicks;
};

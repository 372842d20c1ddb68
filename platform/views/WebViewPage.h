// The page under a WebView: hands every navigation to a decision function and opens no new windows.
//
// The engine reports navigations that page scripts start (a script's click() on a link, location
// changes) as link clicks. The page tells them apart: a script of its own, in a script world the page's
// scripts cannot reach, reports every trusted click on a link (a[href]) together with a random token
// only this page knows; a link-clicked navigation counts as one only when it goes to the address of such a
// click reported less than a second before, and is otherwise reported as NavigationTypeOther.
//
// Requests for new windows (links into new windows, window.open) open nothing: they go to a function of
// their own, with the address they want, as a link click by the same rule. The same script also reports
// when the main frame's document has completed (the load event).
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QUrl>
#include <QWebEnginePage>

class QWebEngineNewWindowRequest;

#include <functional>

class WebViewPage : public QWebEnginePage {
    Q_OBJECT
public:
    using Decision = std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)>;
    using NewWindow = std::function<void(const QUrl& url, NavigationType type)>;

    explicit WebViewPage(QObject* parent = nullptr);
    // The profile must outlive the page; null means the default profile.
    explicit WebViewPage(QWebEngineProfile* profile, QObject* parent = nullptr);
    ~WebViewPage() override;

    // Without a decision function every navigation is refused.
    void setDecision(Decision decision) { _decision = std::move(decision); }
    // Told of every new-window request; none ever opens.
    void setNewWindow(NewWindow newWindow) { _newWindow = std::move(newWindow); }

signals:
    // The main frame's document has completed (document.readyState is "complete").
    void documentCompleted();

public:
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

    void setUp();
    void installClickReporter();
    void requestNewWindow(QWebEngineNewWindowRequest& request);
    // True, taking the click, when a click on a link to the address was reported within the lifetime.
    bool takeClick(const QUrl& url);

    Decision _decision;
    NewWindow _newWindow;
    QString _token;
    QList<Click> _clicks;
};

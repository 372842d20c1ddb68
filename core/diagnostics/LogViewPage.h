// The page under the log page's web view: it shows the text handed to showHtml and goes nowhere else.
// Every other navigation (links, redirects, addresses loaded from outside, foreign data: pages) is
// refused, no window opens, and scripts and images are off.
#pragma once

#include <QWebEnginePage>

class LogViewPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit LogViewPage(QObject* parent = nullptr);
    ~LogViewPage() override;

    // Loads the text as the page's content, with no base address; the one navigation the page accepts.
    void showHtml(const QString& html);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // Texts handed to the engine whose navigation has not been asked yet.
    int _loadsPending = 0;
};

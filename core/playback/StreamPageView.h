// The HTML page a stream server may answer with, shown over the root view: scripts off, only http
// and https navigation away from it, and a button that closes it.
#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class WebView;

class StreamPageView : public QWidget {
    Q_OBJECT
public:
    StreamPageView(const QString& html, const QUrl& baseUrl, QWidget* parent);
    ~StreamPageView() override;

    // Puts a page over the root view controller's view (one at a time: a newer page replaces it).
    // `closed` runs on the main thread once the page is closed or replaced.
    static StreamPageView* show(const QString& html, const QUrl& baseUrl, std::function<void()> closed = {});
    // Whether a navigation may go to the address (the page's own text is the web view's to allow).
    static bool allowsNavigation(const QUrl& url);

    WebView* webView() const { return _web; }
    // Takes the page away, as its close button does.
    void closePage();

private:
    WebView* _web = nullptr;
    std::function<void()> _closed;
};

// The HTML page a stream server may answer with, shown over the root view: scripts off, only http
// and https navigation, and a button that closes it.
#pragma once

#include <QUrl>
#include <QWidget>

class QWebEngineView;

class StreamPageView : public QWidget {
    Q_OBJECT
public:
    StreamPageView(const QString& html, const QUrl& baseUrl, QWidget* parent);

    // Puts a page over the root view controller's view (one at a time: a newer page replaces it).
    static StreamPageView* show(const QString& html, const QUrl& baseUrl);
    // Whether a navigation may leave for the address.
    static bool allowsNavigation(const QUrl& url);

private:
    QWebEngineView* _web = nullptr;
};

/*
 * Switches scripts, images and plugins off, then lets through one navigation for each showHtml
 * call, counted in _loadsPending.
 */
#include "LogViewPage.h"

#include <QWebEngineSettings>
#include <QtDebug>

LogViewPage::LogViewPage(QObject* parent) : QWebEnginePage(parent) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

LogViewPage::~LogViewPage() = default;

void LogViewPage::showHtml(const QString& html) {
    // Counted before setHtml, so the navigation finds its count even if it is asked at once.
    ++_loadsPending;
    setHtml(html, QUrl());
}

bool LogViewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // The engine turns setHtml into a typed main-frame navigation to a data: address.
    const bool ours = isMainFrame && type == NavigationTypeTyped && _loadsPending > 0 &&
                      url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
    // Each accepted navigation uses up one count, so a further data: address without a new
    // showHtml is refused.
    if (ours) {
        --_loadsPending;
        return true;
    }
    qWarning("log page: navigation refused (%s)", qPrintable(url.scheme()));
    return false;
}

QWebEnginePage* LogViewPage::createWindow(WebWindowType type) {
    // No page is handed back, so a request for a new window comes to nothing.
    return nullptr;
}

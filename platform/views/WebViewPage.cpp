#include "WebViewPage.h"

WebViewPage::WebViewPage(QObject* parent) : QWebEnginePage(parent) {}

WebViewPage::~WebViewPage() = default;

bool WebViewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    return _decision && _decision(url, type, isMainFrame);
}

QWebEnginePage* WebViewPage::createWindow(WebWindowType type) {
    return nullptr;
}

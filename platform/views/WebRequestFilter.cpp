/*
 * Logs and blocks a request whose address WebView::isLoadableURL turns down; other requests go on
 * as the engine made them.
 */
#include "WebRequestFilter.h"

#include "WebView.h"

#include <QtDebug>

WebRequestFilter::WebRequestFilter(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

WebRequestFilter::~WebRequestFilter() = default;

void WebRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!WebView::isLoadableURL(info.requestUrl())) {
        qWarning("web view: request refused: %s", qPrintable(info.requestUrl().toDisplayString()));
        info.block(true);
    }
}

// Blocks every request of a web page whose scheme is not one a web view may load (see WebView), so
// subresources (images, scripts, frames) obey the same rule as navigations.
#pragma once

#include <QWebEngineUrlRequestInterceptor>

class WebRequestFilter : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit WebRequestFilter(QObject* parent = nullptr);
    ~WebRequestFilter() override;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// Synchronous HTTP fetch on libcurl, usable from any thread. Only http and https addresses are fetched
// (redirects included); servers answering "ICY 200 OK" are accepted as HTTP.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class CookieJar;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    double timeout = 60;          // seconds for the whole transfer; <= 0 means no limit
    bool followRedirects = true;  // at most 10, http and https only
    // When set and it turns true, the transfer ends at once with an error ("cancelled").
    std::shared_ptr<const std::atomic<bool>> cancelled;
    // Fetch only. With a jar the request sends the cookies earlier answers to requests with the same jar
    // set, and keeps the ones its own answers set; without one it sends and keeps none.
    std::shared_ptr<const CookieJar> cookieJar;
    // Fetch only. The most body bytes an answer may have; a longer one fails the request ("The answer
    // is longer than N bytes") and hands on no body. 0 or less means no limit.
    std::int64_t bodyLimit = 0;
};

struct HttpResponse {
    int status = 0;                                // 0 when no answer came
    QList<QPair<QByteArray, QByteArray>> headers;  // of the final response, in order
    QByteArray body;
    QUrl url;       // the final address after redirects
    QString error;  // empty on a completed exchange (whatever the status), else a description

    bool completed() const { return error.isEmpty(); }
    bool succeeded() const { return completed() && status >= 200 && status < 300; }
    // Case-insensitive, first match, empty when absent.
    QByteArray header(const QByteArray& name) const;
    // Content-Type without parameters, lower case.
    QString mimeType() const;
};

class Fetch {
public:
    // Blocks until the exchange completes, fails or times out.
    static HttpResponse perform(const HttpRequest& request);
    // The platform's plain "read the content of an address": the body of a 2xx answer, std::nullopt on
    // any failure (which is logged).
    static std::optional<QByteArray> dataWithContentsOfURL(const QUrl& url, double timeout = 60);
};

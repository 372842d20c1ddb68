// What the synchronous fetch and the asynchronous connection share about libcurl: checking a request,
// preparing an easy handle for it, reading header lines and describing failures. Private to platform/net.
#pragma once

#include "platform/net/Fetch.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <curl/curl.h>

class CurlSetup {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // Checks the request (an http or https address with a host, a token as method, header fields that
    // cannot split the request) and prepares a handle for it: allowed protocols, redirects, proxies,
    // compression, the default User-Agent, "ICY 200 OK", method, header fields and body. Timeouts and
    // callbacks are left to the caller.
    explicit CurlSetup(const HttpRequest& request);
    ~CurlSetup();
    CurlSetup(const CurlSetup&) = delete;
    CurlSetup& operator=(const CurlSetup&) = delete;

    // Null when the request was refused or libcurl could not start; error() says why.
    CURL* handle() const { return _handle; }
    const QString& error() const { return _error; }

    // The description of a failed transfer: libcurl's detailed message when it left one.
    QString describe(CURLcode code) const;
    // The status of the last response, 0 before one came.
    int responseCode() const;
    // The address of the last request made, after redirects.
    QUrl effectiveUrl() const;

    enum class HeaderLine { Status, Field, End };
    // Takes one line as libcurl hands it to a header callback. A status line starts a new response
    // (its header list is emptied and its status parsed, 0 when unreadable); a folded line continues
    // the last field; an empty line ends the header block.
    static HeaderLine readHeaderLine(const char* data, size_t length, Headers& headers, int& status);
    // Case-insensitive, first match, empty when absent.
    static QByteArray headerValue(const Headers& headers, const QByteArray& name);
    // Content-Type without parameters, lower case.
    static QString mimeType(const Headers& headers);

private:
    CURL* _handle = nullptr;
    curl_slist* _headerList = nullptr;
    curl_slist* _aliases = nullptr;
    QByteArray _address;
    QByteArray _noProxy;
    QByteArray _method;
    QByteArray _body;
    QString _error;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
};

#include "platform/net/Fetch.h"

#include <QDebug>

#include <curl/curl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr long kMaxRedirects = 10;
const char* const kUserAgent = "tesmorvel";
const char* const kAllowedProtocols = "http,https";

void initializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            qWarning() << "Fetch: curl_global_init failed:" << curl_easy_strerror(code);
        }
    });
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (char c : text) {
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) {
            return false;
        }
    }
    return true;
}

bool isHeaderValue(const QByteArray& text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// Loopback never goes through a proxy, whatever the environment says about other hosts.
QByteArray noProxyList() {
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty()) {
        list = qgetenv("NO_PROXY");
    }
    if (list.trimmed() == "*") {
        return "*";
    }
    if (!list.isEmpty()) {
        list += ',';
    }
    return list + "127.0.0.1,localhost,::1";
}

struct Transfer {
    HttpResponse* response;
};

size_t receiveHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    HttpResponse& response = *transfer->response;
    // Every status line starts a new response (redirects, interim answers): only the last one's
    // headers and body remain.
    if (line.startsWith("HTTP/") || line.startsWith("ICY ")) {
        response.headers.clear();
        response.body.clear();
        return length;
    }
    if (line.isEmpty()) {
        return length;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !response.headers.isEmpty()) {
        response.headers.last().second += ' ' + line.trimmed();
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return length;
}

size_t receiveBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->response->body.append(data, qsizetype(size * count));
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

int checkCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return QByteArray();
}

QString HttpResponse::mimeType() const {
    QByteArray type = header("Content-Type");
    const qsizetype semicolon = type.indexOf(';');
    if (semicolon >= 0) {
        type.truncate(semicolon);
    }
    return QString::fromLatin1(type.trimmed()).toLower();
}

HttpResponse Fetch::perform(const HttpRequest& request) {
    HttpResponse response;
    response.url = request.url;

    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        response.error = QStringLiteral("Only http and https addresses can be fetched: \"%1\"")
                             .arg(request.url.toDisplayString());
        return response;
    }
    if (request.url.host().isEmpty()) {
        response.error = QStringLiteral("The address has no host: \"%1\"").arg(request.url.toDisplayString());
        return response;
    }
    if (!isToken(request.method)) {
        response.error = QStringLiteral("Invalid request method");
        return response;
    }

    std::unique_ptr<curl_slist, CurlDeleter> headerList;
    bool hasUserAgent = false;
    bool hasExpect = false;
    auto addHeader = [&headerList](const QByteArray& line) {
        curl_slist* appended = curl_slist_append(headerList.get(), line.constData());
        if (appended != nullptr) {
            headerList.release();
            headerList.reset(appended);
        }
        return appended != nullptr;
    };
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isHeaderValue(value)) {
            response.error = QStringLiteral("Invalid request header \"%1\"").arg(QString::fromLatin1(name));
            return response;
        }
        hasUserAgent = hasUserAgent || name.compare("User-Agent", Qt::CaseInsensitive) == 0;
        hasExpect = hasExpect || name.compare("Expect", Qt::CaseInsensitive) == 0;
        // libcurl sends a header with an empty value only in the "Name;" form.
        if (!addHeader(value.isEmpty() ? name + ';' : name + ": " + value)) {
            response.error = QStringLiteral("Out of memory");
            return response;
        }
    }
    // Bodies go out at once rather than after waiting for a "100 Continue" many servers never send.
    if (!hasExpect && !request.body.isEmpty() && !addHeader("Expect:")) {
        response.error = QStringLiteral("Out of memory");
        return response;
    }

    initializeCurl();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        response.error = QStringLiteral("Could not start a transfer");
        return response;
    }
    CURL* curl = handle.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer transfer{&response};
    const QByteArray address = request.url.adjusted(QUrl::RemoveFragment).toEncoded();
    const QByteArray noProxy = noProxyList();

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.constData());
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (request.timeout > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(qMax(1.0, std::ceil(request.timeout * 1000))));
    }
    if (!hasUserAgent) {
        curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    }
    if (headerList) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    }
    // Shoutcast-style servers answer with "ICY 200 OK"; libcurl takes it as HTTP/1.0 200 only as an alias.
    std::unique_ptr<curl_slist, CurlDeleter> aliases(curl_slist_append(nullptr, "ICY 200 OK"));
    if (aliases) {
        curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, aliases.get());
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST" || !request.body.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        if (request.method != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        }
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    if (request.cancelled) {
        if (request.cancelled->load()) {
            response.error = QStringLiteral("cancelled");
            return response;
        }
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancelled.get()));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(curl);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = int(status);
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        response.url = QUrl::fromEncoded(QByteArray(effective));
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        response.error = QStringLiteral("cancelled");
    } else if (code != CURLE_OK) {
        response.error = errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer).trimmed()
                                                : QString::fromUtf8(curl_easy_strerror(code));
    } else if (response.status == 0) {
        response.error = QStringLiteral("No answer from the server");
    }
    return response;
}

std::optional<QByteArray> Fetch::dataWithContentsOfURL(const QUrl& url, double timeout) {
    HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    HttpResponse response = perform(request);
    if (!response.succeeded()) {
        qWarning().noquote() << "Fetch:" << url.toDisplayString() << "failed:"
                             << (response.completed() ? QStringLiteral("status %1").arg(response.status)
                                                      : response.error);
        return std::nullopt;
    }
    return std::move(response.body);
}

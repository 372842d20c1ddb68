/*
 * Turns an HttpRequest into a configured libcurl easy handle and reads back what libcurl reports
 * about the answer. The constructor refuses a bad request before it creates a handle, so a null
 * handle comes with an error text and nothing has been sent. The handle points into the object's
 * own body, header lists and error buffer, so the object has to outlive the transfer. The static
 * readers work on header lines and lists alone and need no handle.
 */
#include "platform/net/CurlSetup.h"

#include <QDebug>

#include <cstring>
#include <mutex>

namespace {

constexpr long kMaxRedirects = 10;
const char* const kUserAgent = "tesmorvel";
const char* const kAllowedProtocols = "http,https";

// A failure is only logged and not tried again; the constructor goes on and notices trouble only
// when curl_easy_init() returns null. Threads that arrive during the first call wait for it to
// end.
void initializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            qWarning() << "curl_global_init failed:" << curl_easy_strerror(code);
        }
    });
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (char c : text) {
        // Bytes from 128 up are refused on every platform: as negative values where char is
        // signed, by the second comparison where it is not. "GET" passes, "GE T" does not.
        if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) {
            return false;
        }
    }
    return true;
}

// A CR or LF would let a value begin a header line of its own, and a zero byte would cut it short,
// since append() hands the line over as a C string.
bool isHeaderValue(const QByteArray& text) {
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

// Loopback never goes through a proxy, whatever the environment says about other hosts.
QByteArray noProxyList() {
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty()) {
        list = qgetenv("NO_PROXY");
    }
    // libcurl takes "*" as every host only when it stands alone, so nothing may be added to it.
    if (list.trimmed() == "*") {
        return "*";
    }
    if (!list.isEmpty()) {
        list += ',';
    }
    return list + "127.0.0.1,localhost,::1";
}

// On failure the old list stays in place for the destructor to free; assigning the null result
// directly would lose it. libcurl copies the line, so a temporary will do.
bool append(curl_slist*& list, const QByteArray& line) {
    curl_slist* appended = curl_slist_append(list, line.constData());
    if (appended == nullptr) {
        return false;
    }
    list = appended;
    return true;
}

}  // namespace

CurlSetup::CurlSetup(const HttpRequest& request) {
    const QUrl& url = request.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        _error =
            QStringLiteral("Only http and https addresses can be fetched: \"%1\"").arg(url.toDisplayString());
        return;
    }
    if (url.host().isEmpty()) {
        _error = QStringLiteral("The address has no host: \"%1\"").arg(url.toDisplayString());
        return;
    }
    if (!isToken(request.method)) {
        _error = QStringLiteral("Invalid request method");
        return;
    }

    // A field the caller names counts even with an empty value, and keeps the default of the same
    // name from being set.
    bool hasUserAgent = false;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isHeaderValue(value)) {
            _error = QStringLiteral("Invalid request header \"%1\"").arg(QString::fromLatin1(name));
            return;
        }
        hasUserAgent = hasUserAgent || name.compare("User-Agent", Qt::CaseInsensitive) == 0;
        hasExpect = hasExpect || name.compare("Expect", Qt::CaseInsensitive) == 0;
        // libcurl sends a header with an empty value only in the "Name;" form.
        if (!append(_headerList, value.isEmpty() ? name + ';' : name + ": " + value)) {
            _error = QStringLiteral("Out of memory");
            return;
        }
    }
    // Bodies go out at once rather than after waiting for a "100 Continue" many servers never send.
    if (!hasExpect && !request.body.isEmpty() && !append(_headerList, "Expect:")) {
        _error = QStringLiteral("Out of memory");
        return;
    }
    // Shoutcast-style servers answer with "ICY 200 OK"; libcurl takes it as HTTP/1.0 200 only as an alias.
    if (!append(_aliases, "ICY 200 OK")) {
        _error = QStringLiteral("Out of memory");
        return;
    }

    initializeCurl();
    _handle = curl_easy_init();
    if (_handle == nullptr) {
        _error = QStringLiteral("Could not start a transfer");
        return;
    }
    CURL* curl = _handle;
    _address = url.adjusted(QUrl::RemoveFragment).toEncoded();
    _noProxy = noProxyList();
    _method = request.method;
    _body = request.body;

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, _errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, _address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, _noProxy.constData());
    // A proxy's answer to CONNECT would otherwise reach the header callback and be read as a
    // response of its own.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    if (!hasUserAgent) {
        curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    }
    if (_headerList != nullptr) {
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, _headerList);
    }
    curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, _aliases);
    // HEAD needs NOBODY rather than just another method name, or libcurl would wait for the body
    // that Content-Length announces. A body given with HEAD is not sent.
    if (_method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (_method == "POST" || !_body.isEmpty()) {
        // libcurl keeps the pointer and copies nothing, so _body must stay unchanged until the
        // transfer ends. The explicit size lets a body contain zero bytes. POSTFIELDS makes the
        // request a POST; for another method with a body, say PUT, only the method name is then
        // replaced.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(_body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, _body.constData());
        if (_method != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, _method.constData());
        }
    } else if (_method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, _method.constData());
    }
}

CurlSetup::~CurlSetup() {
    // The handle goes first because it still refers to both lists. After an early return in the
    // constructor a list may be null, and freeing null does nothing.
    if (_handle != nullptr) {
        curl_easy_cleanup(_handle);
    }
    curl_slist_free_all(_headerList);
    curl_slist_free_all(_aliases);
}

QString CurlSetup::describe(CURLcode code) const {
    // The buffer starts zeroed, so an empty first byte means libcurl left no message and the
    // general text for the code is used.
    return _errorBuffer[0] != '\0' ? QString::fromUtf8(_errorBuffer).trimmed()
                                   : QString::fromUtf8(curl_easy_strerror(code));
}

int CurlSetup::responseCode() const {
    long status = 0;
    if (_handle != nullptr) {
        curl_easy_getinfo(_handle, CURLINFO_RESPONSE_CODE, &status);
    }
    return int(status);
}

QUrl CurlSetup::effectiveUrl() const {
    char* effective = nullptr;
    if (_handle != nullptr && curl_easy_getinfo(_handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr) {
        return QUrl::fromEncoded(QByteArray(effective));
    }
    return QUrl();
}

CurlSetup::HeaderLine CurlSetup::readHeaderLine(const char* data, size_t length, Headers& headers,
                                                int& status) {
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    if (line.startsWith("HTTP/") || line.startsWith("ICY ")) {
        headers.clear();
        // "HTTP/1.1 200 OK", "HTTP/2 200", "ICY 200 OK": the code is the second word.
        const QList<QByteArray> words = line.simplified().split(' ');
        bool ok = false;
        const int code = words.size() > 1 ? words[1].toInt(&ok) : 0;
        // Only a status line changes status, so the caller's value survives the fields that
        // follow. "HTTP/1.1 abc" and "HTTP/1.1 99" both give 0.
        status = ok && code >= 100 && code <= 999 ? code : 0;
        return HeaderLine::Status;
    }
    if (line.isEmpty()) {
        return HeaderLine::End;
    }
    // After "X-Note: one" the line "  two" makes the value "one two". The test for an empty line
    // has to come before this, since line[0] needs a character.
    if ((line[0] == ' ' || line[0] == '\t') && !headers.isEmpty()) {
        headers.last().second += ' ' + line.trimmed();
        return HeaderLine::Field;
    }
    const qsizetype colon = line.indexOf(':');
    // A line without a colon, or with nothing before it, is dropped but still reported as a field.
    // Only the first colon splits, so "Host: a:80" keeps the value "a:80".
    if (colon > 0) {
        headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return HeaderLine::Field;
}

QByteArray CurlSetup::headerValue(const Headers& headers, const QByteArray& name) {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return QByteArray();
}

QString CurlSetup::mimeType(const Headers& headers) {
    QByteArray type = headerValue(headers, "Content-Type");
    // "Text/HTML; charset=UTF-8" is cut to "Text/HTML" and returned as "text/html"; a missing
    // field gives an empty string.
    const qsizetype semicolon = type.indexOf(';');
    if (semicolon >= 0) {
        type.truncate(semicolon);
    }
    return QString::fromLatin1(type.trimmed()).toLower();
}

/*
 * Runs one HTTP exchange to its end on the calling thread. perform() lets CurlSetup prepare the
 * handle, adds the jar, the time limit and the callbacks, then blocks while the callbacks fill the
 * response. Afterwards it turns the outcome into an error text, which stays empty for a completed
 * answer, even a 404. dataWithContentsOfURL() builds on it and narrows the result to a 2xx body.
 */
#include "platform/net/Fetch.h"

#include "platform/net/CookieJar.h"
#include "platform/net/CurlSetup.h"

#include <QDebug>

#include <cmath>

namespace {

// Lives on perform()'s stack and reaches the header and body callbacks as their user pointer.
// overLimit tells perform() why the transfer stopped, which libcurl's code alone would not.
struct Transfer {
    HttpResponse* response;
    std::int64_t bodyLimit = 0;
    bool overLimit = false;
};

size_t receiveHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    HttpResponse& response = *transfer->response;
    // Needed only for the call; perform() asks libcurl for the final status instead.
    int status = 0;
    // Every status line starts a new response (redirects, interim answers): only the last one's
    // headers and body remain.
    if (CurlSetup::readHeaderLine(data, length, response.headers, status) == CurlSetup::HeaderLine::Status) {
        response.body.clear();
    }
    return length;
}

size_t receiveBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    QByteArray& body = transfer->response->body;
    // Checked before appending, so the body never grows past the limit: with a limit of 10 and 8
    // bytes held, 2 more are taken but 3 more end the transfer.
    if (transfer->bodyLimit > 0 && std::int64_t(body.size()) + std::int64_t(length) > transfer->bodyLimit) {
        // Ends the transfer (CURLE_WRITE_ERROR).
        transfer->overLimit = true;
        return 0;
    }
    body.append(data, qsizetype(length));
    return length;
}

// A result other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which perform() reports
// as "cancelled".
int checkCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    return CurlSetup::headerValue(headers, name);
}

QString HttpResponse::mimeType() const {
    return CurlSetup::mimeType(headers);
}

HttpResponse Fetch::perform(const HttpRequest& request) {
    HttpResponse response;
    response.url = request.url;

    // Held until the handle is gone.
    const std::shared_ptr<const CookieJar> jar = request.cookieJar;
    // Declared after jar and so destroyed before it, on the early returns too.
    CurlSetup setup(request);
    CURL* curl = setup.handle();
    if (curl == nullptr) {
        response.error = setup.error();
        return response;
    }
    if (jar) {
        jar->attach(curl);
    }
    Transfer transfer{&response, request.bodyLimit};
    if (request.timeout > 0) {
        // Rounded up because libcurl takes 0 as no limit: 0.0004 s becomes 1 ms rather than an
        // endless wait, and 1.2345 s becomes 1235 ms.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(qMax(1.0, std::ceil(request.timeout * 1000))));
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
        // libcurl leaves the progress callback uncalled unless this is switched to 0.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(curl);

    // Filled in on failure too: a transfer that times out halfway can leave status 200 and part of
    // the body beside the error, so callers must look at the error first.
    response.status = setup.responseCode();
    const QUrl effective = setup.effectiveUrl();
    if (effective.isValid()) {
        response.url = effective;
    }
    // Tested before the code, since stopping in receiveBody() shows up there as a general write
    // error. Of the failures below, only this one empties the body.
    if (transfer.overLimit) {
        response.error = QStringLiteral("The answer is longer than %1 bytes").arg(request.bodyLimit);
        response.body.clear();
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        response.error = QStringLiteral("cancelled");
    } else if (code != CURLE_OK) {
        response.error = setup.describe(code);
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
    // Moved explicitly, because a member of a local is not moved on return by itself. An empty 2xx
    // body gives an empty array, not std::nullopt.
    return std::move(response.body);
}

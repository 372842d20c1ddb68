// An asynchronous HTTP connection on libcurl that runs on the event loop of the thread that starts it:
// the response (status, MIME type, every header field, expected length), the body in pieces as they
// arrive, then the end or a failure with a description. Redirects are followed (http and https only),
// each one reported as it is met; servers answering "ICY 200 OK" are accepted. cancel() may be called from any thread: once it
// returns, no callback runs any more.
#pragma once

#include "Fetch.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

struct URLResponse {
    int status = 0;
    QString mimeType;                                 // Content-Type without parameters, lower case
    QList<QPair<QByteArray, QByteArray>> headers;     // of the final response, in order
    qint64 expectedContentLength = -1;                // -1 when unknown
    QUrl url;                                         // after redirects
    QByteArray header(const QByteArray& name) const;  // case-insensitive, first match
};

class URLConnection : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const URLResponse&)> response;
        std::function<void(const QByteArray&)> data;
        std::function<void()> finished;
        std::function<void(const QString& error)> failed;
        // A redirect about to be followed: the address that answered 3xx and the address its Location
        // names (resolved against it). Reported for every hop, before the next request goes out, even
        // when following it then fails (a place of a scheme other than http or https, say).
        std::function<void(const QUrl& from, const QUrl& to)> redirected;
    };

    // request.timeout is the longest the connection may go without receiving anything (and the
    // longest to connect); <= 0 means no limit. request.cancelled is honoured too.
    URLConnection(const HttpRequest& request, Callbacks callbacks, QObject* parent = nullptr);
    ~URLConnection() override;  // cancels

    // Starts on the calling thread's event loop: every callback runs on that thread. A failure to
    // start (a refused address, say) is reported from that loop too, not from inside start(), except
    // on a thread that has no event loop at all.
    void start();
    // Sets callbacks.redirected; before start() only.
    void onRedirect(std::function<void(const QUrl& from, const QUrl& to)> redirected);
    // Once it returns no callback starts any more; from another thread it first waits for a callback
    // in progress to return. May be called from inside a callback.
    void cancel();
    bool isCancelled() const;

private:
    struct Impl;
    std::shared_ptr<Impl> _impl;
};

/*
 * Gives a loopback HTTP server the routes of a demo ad network: ad replies, the advertiser's
 * pages, VAST documents, media, tracking pixels and a readable request log. The handlers share one
 * AdNetworkState through a shared pointer and lock its mutex around each use. Apart from the log
 * route, a handler records the request first and then replies through answer, which hands a cookie
 * to clients without one. Routes that read files check the requested name before they build a path
 * from it. Ad replies and VAST documents get the server's address filled in just before they are
 * sent.
 */
#include "AdNetworkRoutes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>

#include <memory>
#include <mutex>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// Applies to ad space ids and to file names alike: 64 characters pass, 65 do not.
constexpr qsizetype kMaxSidLength = 64;
// The reply for this id is held back for kAdStallSeconds. It still needs a reply file, because the
// file is looked up before the pause.
constexpr const char* kStallSid = "stall";

// What the routes share: the request record, the reply rotations and the cookie count.
struct AdNetworkState {
    // Held only for short steps on the fields below, not during a pause or while a response is
    // sent, so a stalled request does not block the others.
    std::mutex mutex;
    // One line for each recorded request, in the order in which the lock was taken. Nothing
    // removes lines, so the list grows as long as the routes live.
    QList<QByteArray> log;            // guarded by mutex
    // May equal the number of replies after the last one was sent; replyFor brings it back into
    // range on the next use.
    QHash<QString, qsizetype> turns;  // guarded by mutex; next reply of each rotating space
    int cookies = 0;                  // guarded by mutex
    // Counts only requests that found a reply; refused and unknown ids do not use up a number.
    int adRequests = 0;               // guarded by mutex
};

// A header value fit for one line of the log.
QByteArray oneLine(QByteArray text) {
    for (char& c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and turn
        // into spaces. Tabs are replaced too, so a tab in the log can only be a field separator.
        if (uchar(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return text;
}

// Both arguments go in unescaped, so they must already be valid HTML.
QByteArray page(const QByteArray& title, const QByteArray& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           title + "</title></head>\n<body style=\"margin:0;font:17px sans-serif\">" + body +
           "</body></html>\n";
}

// The line is put together before the lock is taken, which keeps the locked part down to the
// append.
void record(AdNetworkState& state, const Request& request) {
    const QByteArray line = oneLine(request.method + ' ' + request.target) +
                            "\tUser-Agent: " + oneLine(request.header("User-Agent")) +
                            "\tCookie: " + oneLine(request.header("Cookie"));
    std::lock_guard lock(state.mutex);
    state.log.append(line);
}

// Answers a recorded request, with the cookie when the client has none yet; in byte ranges when the
// answer is a whole resource a client may read in parts.
void answer(AdNetworkState& state, const Request& request, Connection& connection, int status,
            Headers headers, const QByteArray& body, bool ranged = false) {
    // Only the cookie's presence counts. A client that sends one with any value keeps it and gets
    // no new number.
    if (!hasAdNetworkCookie(request.header("Cookie"))) {
        int number = 0;
        {
            std::lock_guard lock(state.mutex);
            // Incremented before it is read, so the first client gets 1. The lock ends with this
            // block, before the response is sent.
            number = ++state.cookies;
        }
        // The list is the function's own copy, so the header lists that the handlers share stay
        // unchanged.
        headers.append(
            {"Set-Cookie", QByteArray(kAdCookieName) + '=' + QByteArray::number(number) + "; Path=/"});
    }
    if (ranged) {
        connection.respondRanged(request, status, headers, body);
    } else {
        connection.respond(status, headers, body);
    }
}

// Goes through answer, so even a client whose first request fails gets its cookie.
void notFound(AdNetworkState& state, const Request& request, Connection& connection, const QByteArray& text) {
    answer(state, request, connection, 404, {{"Content-Type", "text/plain; charset=utf-8"}}, text + '\n');
}

// The Content-Type of a media file by its extension; empty for a file that is no known media.
QByteArray mediaType(const QByteArray& name) {
    static const QHash<QByteArray, QByteArray> types = {
        {"mp3", "audio/mpeg"}, {"aac", "audio/aac"}, {"m4a", "audio/mp4"}, {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},  {"ogv", "video/ogg"}, {"mp4", "video/mp4"}, {"flv", "video/x-flv"},
    };
    // Only the part after the last dot counts, in lower case: "a.b.MP3" is audio/mpeg. A name
    // without a dot gives an empty type.
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QByteArray() : types.value(name.mid(dot + 1).toLower());
}

// A 1 × 1 transparent GIF.
QByteArray trackingPixel() {
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b,
    };
    // The size is passed explicitly because the picture contains zero bytes, at which a plain C
    // string would end.
    return QByteArray(reinterpret_cast<const char*>(gif), qsizetype(sizeof gif));
}

// The contents of the file, or null when it cannot be read.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray bytes = file.readAll();
    // Callers take null to mean that there is no file. A file that exists but has no content must
    // therefore come back as empty and not null.
    if (bytes.isNull()) {
        bytes = QByteArray("");
    }
    return bytes;
}

QByteArray errorReply(const char* message) {
    return QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                     {QStringLiteral("message"), QString::fromLatin1(message)}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

// The reply file's answer for this request (the next one of a rotation); null when there is no file.
QByteArray replyFor(AdNetworkState& state, const QString& replyDir, const QString& sid) {
    // The id becomes part of the path, so the caller must have passed it through isPlainAdSpaceId
    // first. That check lets no dot or slash through, which keeps the lookup in this directory.
    QFile file(QDir(replyDir).filePath(sid + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray reply = file.readAll();
    // As in readFile, an empty reply file must not look like a missing one.
    if (reply.isNull()) {
        reply = QByteArray("");
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    const QJsonObject object = document.object();
    // Only an object whose sole key is "rotate" is a rotation. Any other file is returned byte for
    // byte, even when it is not valid JSON, since parsing then just yields an empty object.
    if (object.size() == 1 && object.value(QStringLiteral("rotate")).isArray()) {
        const QJsonArray replies = object.value(QStringLiteral("rotate")).toArray();
        // Leaves before the modulo below would divide by zero. The result is empty but not null,
        // so the client gets a 200 without a body.
        if (replies.isEmpty()) {
            return QByteArray("");
        }
        qsizetype turn = 0;
        {
            std::lock_guard lock(state.mutex);
            // With three replies the turns run 0, 1, 2; then 3 is stored, and 3 % 3 starts again
            // at 0. Reading and advancing share one lock, so two requests at once cannot take the
            // same turn.
            turn = state.turns.value(sid) % replies.size();
            state.turns[sid] = turn + 1;
        }
        // An entry that is not an object becomes an empty object here.
        reply = QJsonDocument(replies.at(turn).toObject()).toJson(QJsonDocument::Indented);
    }
    return reply;
}

}  // namespace

QString adReplyDir() {
    return QStringLiteral(BRINTAVELO_AD_REPLY_DIR);
}

// Only ASCII letters, digits, hyphen and underscore pass. Letters of other scripts are refused,
// and so is a dot, because replyFor adds the extension itself.
bool isPlainAdSpaceId(const QString& sid) {
    if (sid.isEmpty() || sid.size() > kMaxSidLength) {
        return false;
    }
    for (const QChar c : sid) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                           u == '-' || u == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// Dots are allowed here for the extension, but not in front, which rules out "." and "..". A slash
// is not in the set, so the name cannot lead into another directory.
bool isPlainAdFileName(const QByteArray& name) {
    if (name.isEmpty() || name.size() > kMaxSidLength || name.startsWith('.')) {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

bool hasAdNetworkCookie(const QByteArray& cookieHeader) {
    for (const QByteArray& pair : cookieHeader.split(';')) {
        const QByteArray trimmed = pair.trimmed();
        const qsizetype equals = trimmed.indexOf('=');
        // The whole name must match, so a longer name that merely contains it does not count.
        // Requiring a position above 0 skips pairs without a name or without an equals sign.
        if (equals > 0 && trimmed.left(equals).trimmed() == kAdCookieName) {
            return true;
        }
    }
    return false;
}

// Some handlers keep a reference to http and use it on each request, so the server must outlive
// them. The directories are copied into the handlers and need not outlive this call.
void addAdNetworkRoutes(LoopbackHttpServer& http, const QString& replyDir, const QString& fixtureDir) {
    auto state = std::make_shared<AdNetworkState>();
    const Headers jsonHeaders = {{"Content-Type", "application/json; charset=utf-8"},
                                 {"Cache-Control", "no-cache, no-store"}};
    const Headers htmlHeaders = {{"Content-Type", "text/html; charset=utf-8"}};

    http.route(kAdRequestPath, [&http, state, replyDir, jsonHeaders](const Request& request,
                                                                     Connection& connection) {
        record(*state, request);
        // The id is decoded before it is checked, so an escaped slash such as %2F is seen as a
        // slash and refused.
        const QString sid = QUrlQuery(QString::fromUtf8(request.query))
                                .queryItemValue(QStringLiteral("sid"), QUrl::FullyDecoded);
        if (!isPlainAdSpaceId(sid)) {
            answer(*state, request, connection, 404, jsonHeaders, errorReply("not an ad space id"));
            return;
        }
        QByteArray reply = replyFor(*state, replyDir, sid);
        if (reply.isNull()) {
            answer(*state, request, connection, 404, jsonHeaders, errorReply("no such ad space"));
            return;
        }
        int number = 0;
        {
            std::lock_guard lock(state->mutex);
            number = ++state->adRequests;
        }
        // Works on this request's own copy, so the placeholders in the file remain for the next
        // one.
        reply.replace("@BASE@", http.baseUrl());
        reply.replace("@REQ@", QByteArray::number(number));
        // The pause is reached only for the stall id. When it returns false the handler ends
        // without an answer.
        if (sid == QLatin1String(kStallSid) && !connection.pause(kAdStallSeconds)) {
            return;
        }
        answer(*state, request, connection, 200, jsonHeaders, reply);
    });
    http.route("/map/engine/adnotification", [state](const Request& request, Connection& connection) {
        record(*state, request);
        answer(*state, request, connection, 200, {{"Content-Type", "text/plain; charset=utf-8"}}, "noted\n");
    });

    // The pages are built once here and copied into the handler, so a request only picks one of
    // them.
    const QByteArray site = page("Demo Ad Maker",
                                 "<h1>Demo Ad Maker</h1><p>We make the demo ads.</p>"
                                 "<p><a id=\"landing\" href=\"/site/landing.html\">See the offer</a></p>");
    const QByteArray landing = page("The offer",
                                    "<h1>The offer</h1><p>Everything the demo ad promised.</p>"
                                    "<p><a id=\"back\" href=\"/site/\">Back to the maker</a></p>");
    const QByteArray closed = page("Closed", "<p>The ad is closed.</p>");
    // Without a viewport or an image, so that its size is the one its content makes.
    const QByteArray companion =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Demo Ad Maker</title></head>\n"
        "<body style=\"margin:0\"><a id=\"companion\" href=\"/site/landing.html\" style=\"display:block;"
        "width:300px;height:250px;overflow:hidden;background:#7b3fa0;color:#fff;text-decoration:none;"
        "font:bold 26px sans-serif;text-align:center\"><h1 "
        "style=\"margin:0;padding-top:70px;font-size:30px\">"
        "Demo Ad Maker</h1><p style=\"margin:16px 0 0;font:17px sans-serif\">Hear the tone, see the offer</p>"
        "</a></body></html>\n";
    const auto serveSite = [state, htmlHeaders, site, landing, closed, companion](const Request& request,
                                                                                  Connection& connection) {
        record(*state, request);
        // "/site" and "/site/" are both the maker's home page.
        const QByteArray rest = request.path.mid(qsizetype(sizeof "/site/" - 1));
        // The prefix "/site/" has six characters. "/site" has five, so nothing remains after the
        // cut and it counts as the home page too.
        if (rest.isEmpty() || rest == "index.html") {
            answer(*state, request, connection, 200, htmlHeaders, site);
        } else if (rest == "landing.html") {
            answer(*state, request, connection, 200, htmlHeaders, landing);
        } else if (rest == "close") {
            answer(*state, request, connection, 200, htmlHeaders, closed);
        } else if (rest == "companion.html") {
            answer(*state, request, connection, 200, htmlHeaders, companion);
        } else {
            answer(*state, request, connection, 404, {{"Content-Type", "text/plain; charset=utf-8"}},
                   "No such page\n");
        }
    };
    // The prefix ends in a slash and so does not cover "/site" itself, which needs a route of its
    // own.
    http.route("/site", serveSite);
    http.routePrefix("/site/", serveSite);

    // The documents lie in a directory beside the replies: for "x/ads" the path is
    // "x/ads/../vast", that is "x/vast".
    const QString vastDir = QDir(replyDir).filePath(QStringLiteral("../vast"));
    http.routePrefix(kAdVastPrefix, [&http, state, vastDir](const Request& request, Connection& connection) {
        record(*state, request);
        const QByteArray name = request.path.mid(qsizetype(qstrlen(kAdVastPrefix)));
        // A refused name and an unreadable file both end as null, so the client gets the same 404
        // for either.
        QByteArray document = isPlainAdFileName(name) && name.endsWith(".xml")
                                  ? readFile(QDir(vastDir).filePath(QString::fromLatin1(name)))
                                  : QByteArray();
        if (document.isNull()) {
            notFound(*state, request, connection, "No such VAST document");
            return;
        }
        document.replace("@BASE@", http.baseUrl());
        answer(*state, request, connection, 200,
               {{"Content-Type", "text/xml; charset=utf-8"}, {"Cache-Control", "no-cache, no-store"}},
               document);
    });

    // The order decides: a name found in both directories is served from the fixtures.
    const QStringList mediaDirs = {fixtureDir, QDir(fixtureDir).filePath(QStringLiteral("../media"))};
    http.routePrefix(kAdMediaPrefix, [state, mediaDirs](const Request& request, Connection& connection) {
        record(*state, request);
        const QByteArray name = request.path.mid(qsizetype(qstrlen(kAdMediaPrefix)));
        const QByteArray type = isPlainAdFileName(name) ? mediaType(name) : QByteArray();
        QByteArray bytes;
        // A refused name has an empty type as well, so this one test covers bad names and unknown
        // extensions. kAdMissingMediaPath gets a 404 even if such a file exists.
        if (!type.isEmpty() && request.path != kAdMissingMediaPath) {
            for (const QString& dir : mediaDirs) {
                bytes = readFile(QDir(dir).filePath(QString::fromLatin1(name)));
                if (!bytes.isNull()) {
                    break;
                }
            }
        }
        if (bytes.isNull()) {
            notFound(*state, request, connection, "No such media");
            return;
        }
        // Media is the one kind of answer sent with ranges, so that a player can fetch parts of
        // it.
        answer(*state, request, connection, 200, {{"Content-Type", type}}, bytes, true);
    });

    http.routePrefix(kAdTrackingPrefix, [state](const Request& request, Connection& connection) {
        record(*state, request);
        // Any plain name is accepted as an event; there is no list of known ones. Which event was
        // reported can be read from the log.
        if (!isPlainAdFileName(request.path.mid(qsizetype(qstrlen(kAdTrackingPrefix))))) {
            notFound(*state, request, connection, "No such event");
            return;
        }
        answer(*state, request, connection, 200,
               {{"Content-Type", "image/gif"}, {"Cache-Control", "no-cache, no-store"}}, trackingPixel());
    });

    // Neither records the request nor sets a cookie, so reading the log does not change what it
    // shows.
    http.route(kAdLogPath, [state](const Request&, Connection& connection) {
        QByteArray text;
        {
            // The text is collected under the lock and sent after it is released, so a slow reader
            // does not hold up other requests.
            std::lock_guard lock(state->mutex);
            for (const QByteArray& line : state->log) {
                text += line + '\n';
            }
        }
        connection.respond(
            200, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-cache"}}, text);
    });
}

/*
 * Serves looping demo audio over a loopback HTTP server, with optional ICY titles, stalls and
 * drops steered by the query. The constructor loads the channels' audio and registers the routes;
 * a channel request then goes through serveChannel() or serveRaw(), which send the head, into
 * stream(), which paces frames by the clock until the connection fails or a drop is due. Playlists
 * hand their own query on to the stream they name. Handlers share the open-stream counter, which
 * is atomic, and the titles sent, which are guarded by the mutex.
 */
#include "tools/demoserver/DemoStreamServer.h"

#include "tools/demoserver/AdNetworkRoutes.h"
#include "tools/demoserver/GalleryRoutes.h"
#include "tools/demoserver/LiveStreamingRoutes.h"
#include "tools/demoserver/MediaRoutes.h"
#include "tools/demoserver/NewsRoutes.h"
#include "tools/demoserver/StatisticsRoutes.h"
#include "tools/demoserver/StoreRoutes.h"
#include "tools/demoserver/TitleDocumentRoutes.h"
#include "tools/demoserver/VideoRoutes.h"
#include "tools/demoserver/WebPageRoutes.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

using Connection = LoopbackHttpServer::Connection;
using Request = LoopbackHttpServer::Request;

// Seconds of audio a stream may send at once at its start, unless burst is off.
constexpr double kBurstSeconds = 1;
constexpr double kDefaultTitleEvery = 5;
constexpr double kDefaultStallFor = 5;
// The shortest wait between two writes, so fast rates send a few frames per write.
constexpr double kMinPause = 0.01;
// Long enough for a client to read the bytes before it as a piece of their own.
constexpr double kPieceGap = 0.05;

// The file name is relative to the fixture folder; the path is both the route and the key under
// which sent titles are recorded.
struct ChannelEntry {
    const char* path;
    const char* file;
    const char* contentType;
    const char* name;
};

// The raw route and the playlists refer to /fm.mp3 and /jazz.aac by their literal paths, so a path
// renamed here must be changed there too.
constexpr ChannelEntry kChannels[] = {
    {"/fm.mp3", "tone440.mp3", "audio/mpeg", "Demo FM"},
    {"/jazz.aac", "tone550.aac", "audio/aacp", "Demo Jazz"},
    {"/low.mp3", "tone880-22k.mp3", "audio/mpeg", "Demo Low"},
    {"/mono.mp3", "tone660-48k.mp3", "audio/mpeg", "Demo Mono"},
    {"/mono.aac", "tone330.aac", "audio/aacp", "Demo Mono AAC"},
};

// A number from the query when it is one, finite and at least `minimum`; otherwise the fallback.
double queryNumber(const QUrlQuery& query, const QString& key, double fallback, double minimum) {
    if (!query.hasQueryItem(key)) {
        return fallback;
    }
    bool ok = false;
    const double value = query.queryItemValue(key).toDouble(&ok);
    return ok && std::isfinite(value) && value >= minimum ? value : fallback;
}

// The comparison is exact, so "TRUE" or "yes" gives the fallback just as a missing key does.
bool queryFlag(const QUrlQuery& query, const QString& key, bool fallback) {
    if (!query.hasQueryItem(key)) {
        return fallback;
    }
    const QString value = query.queryItemValue(key);
    if (value == QLatin1String("0") || value == QLatin1String("false")) {
        return false;
    }
    if (value == QLatin1String("1") || value == QLatin1String("true")) {
        return true;
    }
    return fallback;
}

// A metadata block: one length byte L, then L * 16 bytes holding the text, zero-padded.
QByteArray metadataBlock(const QByteArray& text) {
    // Rounds up to whole units of 16: a text of 42 bytes takes 3 units, so the block has 49 bytes
    // with 6 zeros at the end. An empty text gives the single byte 0. The length byte holds at
    // most 255, so text beyond 4080 bytes is cut.
    const qsizetype units = qMin<qsizetype>((text.size() + 15) / 16, 255);
    QByteArray block(1 + units * 16, '\0');
    block[0] = char(units);
    std::memcpy(block.data() + 1, text.constData(), size_t(qMin(text.size(), units * 16)));
    return block;
}

// The query as it may stand in an address: bytes not allowed in a query are percent-encoded, escapes
// already there are kept.
QByteArray safeQuery(const QByteArray& query) {
    static const char kHex[] = "0123456789ABCDEF";
    // strchr() also finds the terminating zero of its string, hence the separate test that keeps a
    // NUL byte from counting as allowed.
    auto allowed = [](char c) {
        return std::isalnum(uchar(c)) || (c != '\0' && std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr);
    };
    QByteArray result;
    for (qsizetype i = 0; i < query.size(); ++i) {
        const char c = query[i];
        // Only the "%" needs this test, since the two hex digits after it are allowed characters
        // anyway: "a b%20%zz" becomes "a%20b%20%25zz".
        const bool escape = c == '%' && i + 2 < query.size() && std::isxdigit(uchar(query[i + 1])) &&
                            std::isxdigit(uchar(query[i + 2]));
        if (allowed(c) || escape) {
            result += c;
        } else {
            result += '%';
            result += kHex[uchar(c) >> 4];
            result += kHex[uchar(c) & 15];
        }
    }
    return result;
}

}  // namespace

// The query options of one stream. Times are in seconds of audio, not of the clock, so a higher
// rate reaches them sooner; a negative stallAfter or dropAfter means never.
struct DemoStreamServer::StreamOptions {
    double rate = 1;
    double titleEvery = kDefaultTitleEvery;
    bool titles = true;
    double stallAfter = -1;
    double stallFor = kDefaultStallFor;
    double dropAfter = -1;
    bool burst = true;
    bool http = false;

    StreamOptions(const QByteArray& queryText, double defaultRate) {
        const QUrlQuery query(QString::fromLatin1(queryText));
        // The minimum above zero matters, because stream() divides by rate and by titleEvery;
        // rate=0 therefore falls back to the server's rate.
        rate = queryNumber(query, QStringLiteral("rate"), defaultRate, 1e-3);
        titleEvery = queryNumber(query, QStringLiteral("titleEvery"), kDefaultTitleEvery, 1e-3);
        titles = queryFlag(query, QStringLiteral("titles"), true);
        // With a minimum of 0, a negative value in the query also ends up as -1, while 0 stalls
        // before the first frame.
        stallAfter = queryNumber(query, QStringLiteral("stallAfter"), -1, 0);
        stallFor = queryNumber(query, QStringLiteral("stallFor"), kDefaultStallFor, 0);
        dropAfter = queryNumber(query, QStringLiteral("dropAfter"), -1, 0);
        burst = queryFlag(query, QStringLiteral("burst"), true);
        http = queryFlag(query, QStringLiteral("http"), false);
    }
};

// A rate that is not finite or not positive becomes 1 for the channel streams, whose default it
// is.
DemoStreamServer::DemoStreamServer(quint16 port, double rate, const QString& fixtureDir)
    : _rate(std::isfinite(rate) && rate > 0 ? rate : 1), _http(port) {
    const QDir dir(fixtureDir);
    QHash<QByteArray, Channel> channels;
    for (const ChannelEntry& entry : kChannels) {
        // The audio is read once, here. The handler below keeps its own copy of the Channel, and
        // the copies share the frames through the pointer, so the local hash may go at the end of
        // the constructor.
        Channel channel{entry.path, entry.contentType, entry.name,
                        std::make_shared<const AudioFrames>(
                            AudioFrames::load(dir.filePath(QString::fromLatin1(entry.file))))};
        channels.insert(channel.path, channel);
        _http.route(channel.path, [this, channel](const Request& request, Connection& connection) {
            serveChannel(request, connection, channel);
        });
    }
    _http.route("/raw.mp3",
                [this, fm = channels.value("/fm.mp3")](const Request& request, Connection& connection) {
                    serveRaw(request, connection, fm);
                });
    _http.route("/classics.pls", [this](const Request& request, Connection& connection) {
        servePlaylist(request, connection, "/fm.mp3", "Demo Classics", true);
    });
    _http.route("/talk.m3u", [this](const Request& request, Connection& connection) {
        servePlaylist(request, connection, "/jazz.aac", "Talk", false);
    });
    _http.route("/html", 200, {{"Content-Type", "text/html"}},
                "<HTML><BODY>This server streams audio; open one of its streams in a player.</BODY></HTML>");
    _http.route("/status", [this](const Request&, Connection& connection) { serveStatus(connection); });
    addLiveStreamingRoutes(_http, fixtureDir, rate);
    addTitleDocumentRoutes(_http, fixtureDir, rate);
    addStatisticsRoutes(_http, fixtureDir, rate);
    addNewsRoutes(_http);
    addStoreRoutes(_http, fixtureDir);
    addGalleryRoutes(_http, fixtureDir);
    addVideoRoutes(_http, fixtureDir);
    addMediaRoutes(_http, fixtureDir);
    addWebPageRoutes(_http);
    addAdNetworkRoutes(_http, adReplyDir(), fixtureDir);
}

DemoStreamServer::~DemoStreamServer() {
    // The handlers hold this and use the counter, the mutex and the titles, so the server is
    // stopped before those members are destroyed.
    _http.stop();
}

bool DemoStreamServer::listening() const {
    return _http.listening();
}

quint16 DemoStreamServer::port() const {
    return _http.port();
}

QByteArray DemoStreamServer::baseUrl() const {
    return _http.baseUrl();
}

LoopbackHttpServer& DemoStreamServer::http() {
    return _http;
}

int DemoStreamServer::openStreams() const {
    return _openStreams.load();
}

QList<LoopbackHttpServer::Request> DemoStreamServer::requests() const {
    return _http.requests();
}

QStringList DemoStreamServer::titlesSent(const QByteArray& path) const {
    // Handlers may be adding titles meanwhile, so the list is copied under the lock; a path
    // without titles gives an empty list.
    std::lock_guard lock(_mutex);
    return _titles.value(path);
}

QString DemoStreamServer::title(int number) {
    // One arg() fills both places, so title(3) is "Demo Artist 3 - Demo Song 3".
    return QStringLiteral("Demo Artist %1 - Demo Song %1").arg(number);
}

void DemoStreamServer::recordTitle(const QByteArray& path, const QString& title) {
    std::lock_guard lock(_mutex);
    _titles[path].append(title);
}

void DemoStreamServer::serveChannel(const Request& request, Connection& connection, const Channel& channel) {
    // Must come before stream(), which takes frames[index] and a remainder by the number of frames
    // without checking for an empty list.
    if (channel.audio->isEmpty()) {
        connection.respond(503, {{"Content-Type", "text/plain; charset=utf-8"}},
                           "No audio for this stream\n");
        return;
    }
    const StreamOptions options(request.query, _rate);
    const bool metadata = request.header("Icy-MetaData").trimmed() == "1";
    QByteArray head = options.http ? "HTTP/1.0 200 OK\r\n" : "ICY 200 OK\r\n";
    head += "Content-Type: " + channel.contentType + "\r\n";
    head += "icy-name: " + channel.name + "\r\n";
    head += "icy-br: " + QByteArray::number(channel.audio->kilobitsPerSecond()) + "\r\n";
    // The header and the interval passed to stream() below depend on the same flag; if they
    // disagreed, a client would play metadata as audio or take audio for metadata.
    if (metadata) {
        head += "icy-metaint: " + QByteArray::number(kMetaInterval) + "\r\n";
    }
    head += "\r\n";
    if (!connection.respondRaw(head) || request.method == "HEAD") {
        return;
    }
    stream(channel, request.path, options, metadata ? kMetaInterval : 0, connection);
}

// Sends a plain HTTP head and then, as the start of the body, a second block of header lines with
// the content type and the metadata interval. Metadata blocks are sent whether or not the client
// asked for them.
void DemoStreamServer::serveRaw(const Request& request, Connection& connection, const Channel& channel) {
    if (channel.audio->isEmpty()) {
        connection.respond(503, {{"Content-Type", "text/plain; charset=utf-8"}},
                           "No audio for this stream\n");
        return;
    }
    const StreamOptions options(request.query, _rate);
    // The pauses before and after the inner block keep the head, the block and the audio apart as
    // separate reads for the client.
    if (!connection.respondRaw("HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n") ||
        request.method == "HEAD" || !connection.pause(kPieceGap)) {
        return;
    }
    const QByteArray inner = "content-type:" + channel.contentType +
                             "\r\nicy-metaint:" + QByteArray::number(kMetaInterval) + "\r\n\r\n";
    if (!connection.write(inner) || !connection.pause(kPieceGap)) {
        return;
    }
    stream(channel, request.path, options, kMetaInterval, connection);
}

void DemoStreamServer::servePlaylist(const Request& request, Connection& connection,
                                     const QByteArray& streamPath, const QByteArray& title, bool pls) {
    QByteArray address = baseUrl() + streamPath;
    // The stream options travel with the address: /classics.pls?rate=2 names /fm.mp3?rate=2.
    if (!request.query.isEmpty()) {
        address += '?' + safeQuery(request.query);
    }
    if (pls) {
        connection.respond(200, {{"Content-Type", "audio/x-scpls"}},
                           "[playlist]\nNumberOfEntries=1\nFile1=" + address + "\nTitle1=" + title +
                               "\nLength1=-1\nVersion=2\n");
    } else {
        connection.respond(200, {{"Content-Type", "audio/x-mpegurl"}},
                           "#EXTM3U\n#EXTINF:-1," + title + "\n" + address + "\n");
    }
}

void DemoStreamServer::serveStatus(Connection& connection) {
    QJsonArray requests;
    for (const Request& request : _http.requests()) {
        // Method and target are raw bytes; Latin-1 gives every byte a character, so the JSON can
        // hold whatever was sent.
        requests.append(QJsonObject{
            {QStringLiteral("method"), QString::fromLatin1(request.method)},
            {QStringLiteral("target"), QString::fromLatin1(request.target)},
            {QStringLiteral("icyMetaData"), request.header("Icy-MetaData").trimmed() == "1"},
        });
    }
    const QJsonObject status{
        {QStringLiteral("openStreams"), openStreams()},
        {QStringLiteral("requests"), requests},
    };
    connection.respond(200, {{"Content-Type", "application/json"}},
                       QJsonDocument(status).toJson(QJsonDocument::Compact) + '\n');
}

// Runs until the client goes, a pause is cut short or a drop is due. Each round works out how much
// audio is due by the clock, gathers whole frames up to that point, writes them in one piece and
// then waits, stalls or drops. A metaInterval of 0 means no metadata.
void DemoStreamServer::stream(const Channel& channel, const QByteArray& path, const StreamOptions& options,
                              qint64 metaInterval, Connection& connection) {
    using Clock = std::chrono::steady_clock;
    // Counts the stream for as long as the function runs, so each return below lowers the counter
    // again.
    struct OpenStream {
        std::atomic<int>& count;
        explicit OpenStream(std::atomic<int>& c) : count(c) { ++count; }
        ~OpenStream() { --count; }
    } openStream(_openStreams);

    const AudioFrames& audio = *channel.audio;
    const QList<AudioFrames::Frame>& frames = audio.frames();
    const char* const bytes = audio.bytes().constData();
    const double rate = options.rate;

    // Audio may be sent up to anchorAudio + (now - anchorTime) * rate seconds; a stall moves the anchor.
    auto anchorTime = Clock::now();
    double anchorAudio = options.burst ? kBurstSeconds : 0;
    double sent = 0;  // seconds of audio in the frames sent
    qsizetype index = 0;
    qint64 untilMeta = metaInterval;
    // Titles are numbered from 1, so 0 makes the first block carry a title when titles are on.
    int announced = 0;
    bool stallDone = options.stallAfter < 0;
    QByteArray piece;

    // The block after the audio up to `at` seconds: the title then playing when it changed, else empty.
    auto metadata = [&](double at) {
        if (!options.titles) {
            return metadataBlock(QByteArray());
        }
        // With a title every 5 s, 12 s gives floor(2.4) + 1 = 3. The small addition keeps a sum of
        // frame times that falls a hair short of 5 from still counting as title 1.
        const int number = int(std::floor(at / options.titleEvery + 1e-9)) + 1;
        if (number == announced) {
            return metadataBlock(QByteArray());
        }
        announced = number;
        const QString text = title(number);
        // The title is noted when its block is built, before the piece holding it is written.
        recordTitle(path, text);
        return metadataBlock("StreamTitle='" + text.toUtf8() + "';");
    };

    // Adds one frame to the piece, split wherever a metadata block falls due. With 100 bytes left
    // until the block, a frame of 417 bytes goes out as 100 bytes, the block and the rest, which
    // already counts towards the next interval.
    auto appendFrame = [&](const AudioFrames::Frame& frame) {
        qsizetype done = 0;
        while (done < frame.size) {
            const qsizetype take =
                metaInterval > 0 ? qMin<qsizetype>(frame.size - done, untilMeta) : frame.size - done;
            piece.append(bytes + frame.offset + done, take);
            done += take;
            if (metaInterval > 0 && (untilMeta -= take) == 0) {
                // sent does not include this frame yet, so the part already added is put on top:
                // 100 of 417 bytes of a 0.026 s frame add about 0.006 s.
                piece += metadata(sent + frame.seconds * double(done) / double(frame.size));
                untilMeta = metaInterval;
            }
        }
        sent += frame.seconds;
    };

    for (;;) {
        // With the burst at rate 2, 3 s after the anchor 1 + 3 * 2 = 7 seconds of audio are due.
        const double due =
            anchorAudio + std::chrono::duration<double>(Clock::now() - anchorTime).count() * rate;
        enum class Next { Wait, Stall, Drop } next = Next::Wait;
        piece.clear();
        while (sent < due) {
            // Tested before each frame and ahead of the stall, so a drop wins when both fall on
            // the same point, and dropAfter=0 sends no audio at all.
            if (options.dropAfter >= 0 && sent >= options.dropAfter) {
                next = Next::Drop;
                break;
            }
            if (!stallDone && sent >= options.stallAfter) {
                next = Next::Stall;
                break;
            }
            appendFrame(frames[index]);
            // Starts the file over at a frame boundary, while sent and the byte count to the next
            // block run on, so titles keep advancing across loops.
            index = (index + 1) % frames.size();
        }
        // Written before the switch, so the audio up to the stall or drop point still goes out
        // first.
        if (!piece.isEmpty() && !connection.write(piece)) {
            return;
        }
        switch (next) {
            case Next::Drop:
                connection.close();
                return;
            case Next::Stall:
                // stallFor is in audio seconds, so at rate 10 a stall of 5 pauses for 0.5 s.
                if (!connection.pause(options.stallFor / rate)) {
                    return;
                }
                stallDone = true;
                // Moving the anchor leaves the paused time out of the reckoning. Without this, a 5
                // s stall at rate 1 would leave 5 s of audio due, and it would go out in one
                // burst.
                anchorTime = Clock::now();
                anchorAudio = sent;
                break;
            case Next::Wait:
                // sent is at or past due here, and the lead divided by the rate is the time until
                // due catches up: 0.04 s ahead at rate 2 waits 0.02 s. At rate 100 the shortest
                // wait applies, and about 1 s of audio falls due meanwhile.
                if (!connection.pause(qMax((sent - due) / rate, kMinPause))) {
                    return;
                }
                break;
        }
    }
}

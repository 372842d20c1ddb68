// Live-streaming playlists of the demo server, cut from the looped fixtures tone550.aac and tone440.mp3:
//
//   /live/master.m3u8       a master playlist: the AAC variant first ("aac.m3u8"), then the MP3 one
//   /live/aac.m3u8          a sliding window of three 2-second segments, advancing with real time × rate
//   /live/mp3.m3u8          the same for MP3
//   /live/aac/segN.aac      segment N (from 1) of the AAC stream, cut at frame boundaries; every third
//   /live/mp3/segN.mp3      segment starts with a small ID3v2 tag, as real live segments carry
//   /live/rel/index.m3u8    the AAC window with addresses like "../aac/seg7.aac?token=x"
//   /live/vod.m3u8          a finished playlist (#EXT-X-ENDLIST) of AAC segments 1 to 3
//   /live/big.m3u8          a finished playlist of four 25-second MP3 segments ("big/segN.mp3"), about
//                           400 KB each: as large as a 10-second segment at 320 kbit/s, more than a
//                           player's room left while it holds a few seconds
//   /live/broken.m3u8       answers 500
//
// Every address inside the playlists is relative, so they work on whatever port the server listens on.
#include "LiveStreamingRoutes.h"

#include "tools/demoserver/AudioFrames.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

using Connection = LoopbackHttpServer::Connection;
using Request = LoopbackHttpServer::Request;

constexpr double kSegmentSeconds = 2;
constexpr int kTargetDuration = 2;
constexpr int kWindowSegments = 3;
constexpr qint64 kMaxSegment = 1'000'000'000;
const QByteArray kPlaylistType = "audio/mpegurl";

constexpr double kBigSegmentSeconds = 25;
constexpr int kBigSegments = 4;

// One fixture looped endlessly and cut into numbered segments of about `seconds` each.
class SegmentedStream {
public:
    SegmentedStream(const QString& path, QByteArray extension, QByteArray contentType,
                    double seconds = kSegmentSeconds)
        : _audio(AudioFrames::load(path)),
          _extension(std::move(extension)),
          _contentType(std::move(contentType)),
          _seconds(seconds) {
        double at = 0;
        for (const AudioFrames::Frame& frame : _audio.frames()) {
            _starts.append(at);
            at += frame.seconds;
        }
    }

    bool isEmpty() const { return _audio.isEmpty(); }
    const QByteArray& extension() const { return _extension; }
    const QByteArray& contentType() const { return _contentType; }
    int bandwidth() const { return _audio.kilobitsPerSecond() * 1000; }
    double seconds() const { return _seconds; }

    // Segment n (from 1) holds the frames that start in [(n - 1) × s, n × s) of the looped audio.
    QByteArray segment(qint64 number) const {
        QByteArray bytes;
        const qint64 first = frameAtOrAfter(double(number - 1) * _seconds);
        const qint64 end = frameAtOrAfter(double(number) * _seconds);
        const qsizetype count = _audio.frames().size();
        for (qint64 g = first; g < end; ++g) {
            const AudioFrames::Frame& frame = _audio.frames()[qsizetype(g % count)];
            bytes.append(_audio.bytes().constData() + frame.offset, frame.size);
        }
        return bytes;
    }

    double segmentSeconds(qint64 number) const {
        const qint64 first = frameAtOrAfter(double(number - 1) * _seconds);
        const qint64 end = frameAtOrAfter(double(number) * _seconds);
        return startOf(end) - startOf(first);
    }

private:
    // The global index (over the loops) of the first frame starting at or after t seconds.
    qint64 frameAtOrAfter(double t) const {
        if (isEmpty()) {
            return 0;
        }
        const qsizetype count = _audio.frames().size();
        const double total = _audio.seconds();
        const qint64 loop = qint64(std::floor(t / total));
        const double within = t - double(loop) * total - 1e-9;
        const qsizetype index = std::lower_bound(_starts.begin(), _starts.end(), within) - _starts.begin();
        return loop * count + index;
    }

    double startOf(qint64 global) const {
        if (isEmpty()) {
            return 0;
        }
        const qsizetype count = _audio.frames().size();
        return double(global / count) * _audio.seconds() + _starts[qsizetype(global % count)];
    }

    AudioFrames _audio;
    QList<double> _starts;  // start of each frame within one loop
    QByteArray _extension;
    QByteArray _contentType;
    double _seconds = kSegmentSeconds;
};

// A small ID3v2.4 tag with one PRIV frame (owner and an 8-byte big-endian timestamp in 90 kHz units).
QByteArray id3Tag(qint64 number, double seconds) {
    auto syncsafe = [](quint32 size) {
        QByteArray bytes(4, '\0');
        for (int i = 3; i >= 0; --i) {
            bytes[i] = char(size & 0x7F);
            size >>= 7;
        }
        return bytes;
    };
    QByteArray payload = "demo.segment.timestamp";
    payload += '\0';
    const quint64 timestamp = quint64(double(number - 1) * seconds * 90000);
    for (int shift = 56; shift >= 0; shift -= 8) {
        payload += char((timestamp >> shift) & 0xFF);
    }
    QByteArray frame = "PRIV" + syncsafe(quint32(payload.size())) + QByteArray(2, '\0') + payload;
    return "ID3" + QByteArray("\x04\x00\x00", 3) + syncsafe(quint32(frame.size())) + frame;
}

// The number of the first segment in the live window: one more every 2 s of audio time.
qint64 windowStart(std::chrono::steady_clock::time_point origin, double rate) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
    return qint64(std::floor(elapsed * rate / kSegmentSeconds)) + 1;
}

QByteArray mediaPlaylist(const SegmentedStream& stream, qint64 first, int count, const QByteArray& prefix,
                         const QByteArray& suffix, bool finished) {
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                      QByteArray::number(std::max(kTargetDuration, int(std::ceil(stream.seconds())))) +
                      "\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + '\n';
    if (finished) {
        text += "#EXT-X-PLAYLIST-TYPE:VOD\n";
    }
    for (qint64 n = first; n < first + count; ++n) {
        text += "#EXTINF:" + QByteArray::number(stream.segmentSeconds(n), 'f', 3) + ",\n";
        text += prefix + "seg" + QByteArray::number(n) + '.' + stream.extension() + suffix + '\n';
    }
    if (finished) {
        text += "#EXT-X-ENDLIST\n";
    }
    return text;
}

// "seg12.aac" → 12 when the extension matches; -1 for anything else.
qint64 segmentNumber(const QByteArray& name, const QByteArray& extension) {
    const QByteArray tail = '.' + extension;
    if (!name.startsWith("seg") || !name.endsWith(tail)) {
        return -1;
    }
    const QByteArray digits = name.mid(3, name.size() - 3 - tail.size());
    if (digits.isEmpty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    const qint64 number = digits.toLongLong();
    return number >= 1 && number <= kMaxSegment ? number : -1;
}

void serveSegment(const SegmentedStream& stream, const QByteArray& folder, const Request& request,
                  Connection& connection) {
    const qint64 number = segmentNumber(request.path.mid(folder.size()), stream.extension());
    if (number < 0 || stream.isEmpty()) {
        connection.respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "No such segment\n");
        return;
    }
    QByteArray body = number % 3 == 0 ? id3Tag(number, stream.seconds()) : QByteArray();
    body += stream.segment(number);
    connection.respond(200, {{"Content-Type", stream.contentType()}}, body);
}

}  // namespace

void addLiveStreamingRoutes(LoopbackHttpServer& http, const QString& fixtureDir, double rate) {
    const double pace = std::isfinite(rate) && rate > 0 ? rate : 1;
    const auto origin = std::chrono::steady_clock::now();
    const QDir dir(fixtureDir);
    const auto aac = std::make_shared<const SegmentedStream>(dir.filePath(QStringLiteral("tone550.aac")),
                                                             "aac", "audio/aac");
    const auto mp3 = std::make_shared<const SegmentedStream>(dir.filePath(QStringLiteral("tone440.mp3")),
                                                             "mp3", "audio/mpeg");

    // The MP3 variant has the higher bandwidth, so a player choosing by bandwidth would not pick the first.
    QByteArray master = "#EXTM3U\n";
    master +=
        "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(aac->bandwidth()) + ",CODECS=\"mp4a.40.2\"\n";
    master += "aac.m3u8\n";
    master +=
        "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(mp3->bandwidth()) + ",CODECS=\"mp4a.40.34\"\n";
    master += "mp3.m3u8\n";
    http.route("/live/master.m3u8", 200, {{"Content-Type", kPlaylistType}}, master);

    auto live = [origin, pace](std::shared_ptr<const SegmentedStream> stream, QByteArray prefix,
                               QByteArray suffix) {
        return [origin, pace, stream, prefix, suffix](const Request&, Connection& connection) {
            if (stream->isEmpty()) {
                connection.respond(503, {{"Content-Type", "text/plain; charset=utf-8"}}, "No audio\n");
                return;
            }
            const QByteArray text =
                mediaPlaylist(*stream, windowStart(origin, pace), kWindowSegments, prefix, suffix, false);
            connection.respond(200, {{"Content-Type", kPlaylistType}}, text);
        };
    };
    http.route("/live/aac.m3u8", live(aac, "aac/", ""));
    http.route("/live/mp3.m3u8", live(mp3, "mp3/", ""));
    http.route("/live/rel/index.m3u8", live(aac, "../aac/", "?token=x"));
    http.route("/live/vod.m3u8", 200, {{"Content-Type", kPlaylistType}},
               mediaPlaylist(*aac, 1, kWindowSegments, "aac/", "", true));
    const auto big = std::make_shared<const SegmentedStream>(dir.filePath(QStringLiteral("tone440.mp3")),
                                                             "mp3", "audio/mpeg", kBigSegmentSeconds);
    http.route("/live/big.m3u8", 200, {{"Content-Type", kPlaylistType}},
               mediaPlaylist(*big, 1, kBigSegments, "big/", "", true));
    http.route("/live/broken.m3u8", 500, {{"Content-Type", "text/plain; charset=utf-8"}},
               "Internal Server Error\n");

    http.routePrefix("/live/aac/", [aac](const Request& request, Connection& connection) {
        serveSegment(*aac, "/live/aac/", request, connection);
    });
    http.routePrefix("/live/mp3/", [mp3](const Request& request, Connection& connection) {
        serveSegment(*mp3, "/live/mp3/", request, connection);
    });
    http.routePrefix("/live/big/", [big](const Request& request, Connection& connection) {
        serveSegment(*big, "/live/big/", request, connection);
    });
}

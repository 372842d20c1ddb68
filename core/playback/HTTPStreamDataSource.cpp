#include "HTTPStreamDataSource.h"

#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/net/URLConnection.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Playlist = HTTPStreamDataSource::Playlist;
using Segment = HTTPStreamDataSource::Segment;

// Bytes of the first segment held at most while its type is told from its content.
constexpr qsizetype kSniffLimit = 256 * 1024;
// A playlist asking for a longer reload delay is reloaded after this.
constexpr double kMaximumReloadDelay = 60;
constexpr qint64 kMaxNumber = std::numeric_limits<qint64>::max();

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// In application time, so a clock run faster for tests shortens it too (at least a second).
double requestTimeout() {
    return std::max(1.0, HTTPStreamDataSource::kTimeout / Clock::rate());
}

// The leading decimal digits as a number; saturates instead of overflowing.
qint64 leadingNumber(QStringView text) {
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            break;
        }
        const int digit = c.unicode() - '0';
        if (value > (kMaxNumber - digit) / 10) {
            return kMaxNumber;
        }
        value = value * 10 + digit;
    }
    return value;
}

// The value after a tag's colon as a finite number >= 0, or -1.
double tagNumber(const QString& line, qsizetype colon) {
    bool ok = false;
    const double value = line.mid(colon + 1).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) && value >= 0 ? value : -1;
}

// The size of the ID3v2 tag starting at `at` (header and footer included); 0 when there is none, -1 when
// more bytes are needed to tell.
qsizetype id3TagSize(const QByteArray& bytes, qsizetype at) {
    const qsizetype left = bytes.size() - at;
    if (left < 10) {
        return QByteArray::fromRawData("ID3", 3).startsWith(bytes.mid(at, 3)) ? -1 : 0;
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    if (p[0] != 'I' || p[1] != 'D' || p[2] != '3' || ((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0) {
        return 0;
    }
    const qsizetype body = (qsizetype(p[6]) << 21) | (qsizetype(p[7]) << 14) | (qsizetype(p[8]) << 7) | p[9];
    return 10 + body + ((p[5] & 0x10) ? 10 : 0);
}

}  // namespace

HTTPStreamDataSource::HTTPStreamDataSource(const QUrl& url) : _url(url) {}

HTTPStreamDataSource::~HTTPStreamDataSource() {
    // Normally stopped on its thread before it goes; otherwise leave the clean-up to that thread.
    for (std::unique_ptr<URLConnection>* connection : {&_headerConnection, &_connection}) {
        if (*connection) {
            (*connection)->cancel();
            connection->release()->deleteLater();
        }
    }
    if (_context) {
        _context->deleteLater();
    }
}

// ---- playlists ----

qint64 HTTPStreamDataSource::indexOfURLString(const QString& address) {
    QString name = QUrl(address, QUrl::TolerantMode).fileName();
    if (name.isEmpty()) {
        name = address.section(QLatin1Char('/'), -1);
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        name.truncate(dot);
    }
    qsizetype first = -1;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] >= QLatin1Char('0') && name[i] <= QLatin1Char('9')) {
            first = i;
            break;
        }
    }
    return first < 0 ? 0 : leadingNumber(QStringView(name).mid(first));
}

Playlist HTTPStreamDataSource::parsePlaylist(const QByteArray& body, const QUrl& base) {
    Playlist playlist;
    if (body.trimmed().isEmpty()) {
        playlist.error = QStringLiteral("the playlist is empty");
        return playlist;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        playlist.error = QStringLiteral("the playlist is not UTF-8 text");
        return playlist;
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }

    enum class Next { Nothing, Variant, Segment } next = Next::Nothing;
    bool header = false;
    double lastDuration = -1;
    qint64 mediaSequence = -1;
    QList<QUrl> segments;
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r|\n"));
    for (const QString& raw : text.split(lineEnds)) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (!header) {
            if (!line.startsWith(QLatin1String("#EXTM3U"))) {
                playlist.error = QStringLiteral("the answer is not a playlist");
                return playlist;
            }
            // An address right after the header is followed as a variant.
            header = true;
            next = Next::Variant;
            continue;
        }
        if (line.startsWith(QLatin1Char('#'))) {
            // Tags other than these (and comments) apply to nothing here and leave the state as it is:
            // a segment's own tags (a date, a discontinuity, a byte range) may stand between its
            // "#EXTINF" and its address, and the segment must not be lost for them.
            if (line.startsWith(QLatin1String("#EXT-X-STREAM-INF"))) {
                next = Next::Variant;
            } else if (line.startsWith(QLatin1String("#EXTINF:"))) {
                next = Next::Segment;
                const qsizetype comma = line.indexOf(QLatin1Char(','));
                const double duration = tagNumber(comma < 0 ? line : line.left(comma), 7);
                if (duration >= 0) {
                    lastDuration = duration;
                }
            } else if (line.startsWith(QLatin1String("#EXT-X-MEDIA-SEQUENCE:"))) {
                const QString value = line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
                bool ok = false;
                const qint64 sequence = value.toLongLong(&ok);
                mediaSequence = ok && sequence >= 0 ? sequence : -1;
            } else if (line.startsWith(QLatin1String("#EXT-X-ENDLIST"))) {
                playlist.endList = true;
            }
            continue;
        }
        const Next kind = next;
        next = Next::Nothing;
        const QUrl url = base.resolved(QUrl(line, QUrl::TolerantMode));
        if (!isWebAddress(url)) {
            continue;  // only web addresses are followed
        }
        if (kind == Next::Variant && playlist.variant.isEmpty()) {
            playlist.variant = url;
        } else if (kind == Next::Segment) {
            segments.append(url);
        }
    }

    playlist.valid = true;
    if (!playlist.variant.isEmpty()) {
        playlist.endList = false;
        return playlist;
    }
    for (qsizetype i = 0; i < segments.size(); ++i) {
        qint64 number = 0;
        if (mediaSequence >= 0) {
            number = mediaSequence > kMaxNumber - i ? kMaxNumber : mediaSequence + i;
        } else {
            number = indexOfURLString(segments[i].toString());
        }
        playlist.segments.append({segments[i], number});
    }
    // At least a second, so segments shorter than that do not make the reloads run back to back.
    const double delay = lastDuration >= 0 ? std::floor(lastDuration) : kDefaultReloadDelay;
    playlist.reloadDelay = std::clamp(delay, kMinimumDelay, kMaximumReloadDelay);
    return playlist;
}

QString HTTPStreamDataSource::mimeForSegment(const QUrl& url, const QByteArray& firstBytes, bool complete) {
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (extension.startsWith(QLatin1String("aac"))) {
        return QStringLiteral("audio/aacp");
    }
    if (extension == QLatin1String("mp3")) {
        return QStringLiteral("audio/mpeg");
    }
    // By content: the first frame header after any ID3 tags.
    const bool mayWait = !complete && firstBytes.size() < kSniffLimit;
    qsizetype at = 0;
    for (;;) {
        const qsizetype tag = id3TagSize(firstBytes, at);
        if (tag < 0) {
            return mayWait ? QString() : QStringLiteral("audio/mpeg");
        }
        if (tag == 0) {
            break;
        }
        at += tag;
    }
    if (firstBytes.size() - at < 2) {
        return mayWait ? QString() : QStringLiteral("audio/mpeg");
    }
    const auto* p = reinterpret_cast<const uchar*>(firstBytes.constData()) + at;
    const bool adts = p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
    return adts ? QStringLiteral("audio/aacp") : QStringLiteral("audio/mpeg");
}

// ---- lifecycle ----

void HTTPStreamDataSource::start() {
    if (!_context) {
        _context = new QObject;  // on the thread that runs the source, for its delayed calls
    }
    ++_generation;
    _play = true;
    _failed = false;
    _bufferInfoSent = false;
    _endLogged = false;
    _endList = false;
    _variantHops = 0;
    _blocks.clear();
    streamURL(_url);
    if (_heldAt < _held.size()) {
        handOn();  // the rest of a segment received whole before the restart
    }
    loadData();
}

void HTTPStreamDataSource::stop() {
    ++_generation;
    _play = false;
    if (_connection) {
        dropHeld();  // a part of a segment: what is missing would never come
    }
    cancelConnections();
    _reloadCall.cancel();
    _loadCall.cancel();
    _errorCall.cancel();
    _feedCall.cancel();
    if (_context) {
        // Its timers may be the caller (a reported failure): deleted once control is back in the event
        // loop, or when the thread ends.
        _context->deleteLater();
        _context = nullptr;
    }
}

void HTTPStreamDataSource::cancelConnections() {
    // Called on the source's own thread; the connection may be the one whose callback runs now.
    for (std::unique_ptr<URLConnection>* connection : {&_headerConnection, &_connection}) {
        if (*connection) {
            URLConnection* old = connection->release();
            old->cancel();
            old->deleteLater();
        }
    }
}

void HTTPStreamDataSource::dropHeld() {
    _held.clear();
    _heldAt = 0;
    _segmentDone = false;
    _feedCall.cancel();
}

void HTTPStreamDataSource::fail(const QString& error) {
    Globals::logShared(format(QStringLiteral("connection failed with error:%@"), {error}));
    if (_connection) {
        dropHeld();
    }
    cancelConnections();
    _reloadCall.cancel();
    _loadCall.cancel();
    _errorCall.cancel();
    _failed = true;  // a segment received whole plays on meanwhile
    if (!_context) {
        return;
    }
    // Reported at once, from a turn of this thread's event loop of its own: the delegate may stop and
    // start this source again, which it must not do from inside the call that failed.
    const int generation = _generation;
    _errorCall = DelayedCall::after(_context, 0, [this, generation]() {
        if (generation != _generation) {
            return;
        }
        if (AudioDataSourceDelegate* d = delegate()) {
            d->dataSourceError();
        }
    });
}

// ---- the playlist request ----

void HTTPStreamDataSource::streamURL(const QUrl& url) {
    _reloadCall.cancel();
    if (_headerConnection) {
        URLConnection* old = _headerConnection.release();
        old->cancel();
        old->deleteLater();
    }
    _playlistBody.clear();
    _playlistStatus = 0;
    _playlistURL = url;
    if (!isWebAddress(url)) {
        fail(format(QStringLiteral("not a web address: %@"), {url.toString()}));
        return;
    }
    HttpRequest request;
    request.url = url;
    request.timeout = requestTimeout();
    const int generation = _generation;
    URLConnection::Callbacks callbacks;
    callbacks.response = [this, generation](const URLResponse& response) {
        if (generation != _generation) {
            return;
        }
        _playlistStatus = response.status;
        if (isWebAddress(response.url)) {
            _playlistURL = response.url;  // relative addresses resolve against where it came from
        }
    };
    callbacks.data = [this, generation](const QByteArray& piece) {
        if (generation != _generation) {
            return;
        }
        if (_playlistBody.size() + piece.size() > kMaxPlaylistBytes) {
            fail(QStringLiteral("the playlist is too large"));
            return;
        }
        _playlistBody += piece;
    };
    callbacks.finished = [this, generation]() {
        if (generation == _generation)
            playlistFinished();
    };
    callbacks.failed = [this, generation](const QString& error) {
        if (generation == _generation)
            fail(error);
    };
    _headerConnection = std::make_unique<URLConnection>(request, std::move(callbacks));
    _headerConnection->start();
}

void HTTPStreamDataSource::playlistFinished() {
    if (_headerConnection) {
        _headerConnection.release()->deleteLater();  // its callback is running
    }
    const QByteArray body = std::exchange(_playlistBody, QByteArray());
    if (_playlistStatus < 200 || _playlistStatus >= 300) {
        fail(format(QStringLiteral("the playlist %@ answered with status %d"),
                    {_playlistURL.toString(), _playlistStatus}));
        return;
    }
    const Playlist playlist = parsePlaylist(body, _playlistURL);
    if (!playlist.valid) {
        fail(format(QStringLiteral("%@: %@"), {playlist.error, _playlistURL.toString()}));
        return;
    }
    if (!playlist.variant.isEmpty()) {
        if (++_variantHops > kMaxVariantHops) {
            fail(format(QStringLiteral("too many master playlists in a row: %@"), {_playlistURL.toString()}));
            return;
        }
        Globals::logShared(format(QStringLiteral("playlist names %@"), {playlist.variant.toString()}));
        _url = playlist.variant;
        streamURL(_url);
        return;
    }
    _variantHops = 0;
    _blocks = playlist.segments;
    _endList = playlist.endList;
    if (!_endList) {
        scheduleReload(playlist.reloadDelay);
    }
    loadData();
}

void HTTPStreamDataSource::scheduleReload(double seconds) {
    _reloadCall.cancel();
    if (!_context) {
        return;
    }
    const int generation = _generation;
    _reloadCall = DelayedCall::after(_context, std::max(kMinimumDelay, seconds), [this, generation]() {
        // A request still under way schedules the next reload when it ends.
        if (generation == _generation && _play && !_failed && !_headerConnection) {
            streamURL(_url);
        }
    });
}

// ---- segments ----

void HTTPStreamDataSource::loadData() {
    _loadCall.cancel();
    if (!_play || _failed || _connection || _heldAt < _held.size() || !_context) {
        return;
    }
    const int generation = _generation;
    AudioDataSourceDelegate* d = delegate();
    if (d && d->chunkLimit() > 0 && d->bufferedChunks() >= d->chunkLimit()) {
        _loadCall = DelayedCall::after(_context, kBufferPollDelay, [this, generation]() {
            if (generation == _generation)
                loadData();
        });
        return;
    }
    const auto next = std::find_if(_blocks.cbegin(), _blocks.cend(),
                                   [this](const Segment& segment) { return segment.number > _lastUrlIndex; });
    if (next == _blocks.cend()) {
        // Nothing new: the next reload brings more, unless the playlist is finished.
        if (_endList && !_endLogged) {
            _endLogged = true;
            Globals::logShared(format(QStringLiteral("playlist ended: %@"), {_url.toString()}));
        }
        return;
    }
    _lastUrlIndex = next->number;
    _segmentURL = next->url;
    _segmentOK = false;
    dropHeld();

    HttpRequest request;
    request.url = _segmentURL;
    request.timeout = requestTimeout();
    URLConnection::Callbacks callbacks;
    callbacks.response = [this, generation](const URLResponse& response) {
        if (generation != _generation) {
            return;
        }
        _segmentOK = response.status >= 200 && response.status < 300;
        if (!_segmentOK) {
            fail(format(QStringLiteral("the segment %@ answered with status %d"),
                        {_segmentURL.toString(), response.status}));
        }
    };
    callbacks.data = [this, generation](const QByteArray& piece) {
        if (generation == _generation && _segmentOK)
            received(piece);
    };
    callbacks.finished = [this, generation]() {
        if (generation != _generation) {
            return;
        }
        if (_connection) {
            _connection.release()->deleteLater();  // its callback is running
        }
        _segmentDone = true;
        handOn();
    };
    callbacks.failed = [this, generation](const QString& error) {
        if (generation == _generation)
            fail(error);
    };
    _connection = std::make_unique<URLConnection>(request, std::move(callbacks));
    _connection->start();
}

void HTTPStreamDataSource::received(const QByteArray& piece) {
    if (_held.size() - _heldAt + piece.size() > kMaxSegmentBytes) {
        fail(format(QStringLiteral("the segment %@ is too large"), {_segmentURL.toString()}));
        return;
    }
    if (_heldAt > 0 && _heldAt == _held.size()) {
        _held.clear();
        _heldAt = 0;
    }
    _held += piece;
    handOn();
}

void HTTPStreamDataSource::handOn() {
    _feedCall.cancel();
    if (!_play) {
        return;
    }
    if (!_bufferInfoSent && _heldAt < _held.size()) {
        // The stream's type comes from the first segment, and goes before its first bytes.
        const QString mime = mimeForSegment(_segmentURL, _held.mid(_heldAt), _segmentDone);
        if (mime.isEmpty()) {
            return;  // more bytes are needed to tell
        }
        _bufferInfoSent = true;
        if (AudioDataSourceDelegate* d = delegate()) {
            d->bufferInfo({{QStringLiteral("mime"), mime}});
        }
    }
    // As much as the player has room for, a few chunks at a time; the rest waits for it to play some.
    while (_heldAt < _held.size()) {
        AudioDataSourceDelegate* d = delegate();
        if (!d || (d->chunkLimit() > 0 && d->bufferedChunks() >= d->chunkLimit())) {
            break;
        }
        const QByteArray piece = _held.mid(_heldAt, kPieceBytes);
        _heldAt += piece.size();
        d->fillBuffer(piece);
    }
    if (_heldAt < _held.size()) {
        if (_context) {
            const int generation = _generation;
            _feedCall = DelayedCall::after(_context, kFeedPollDelay, [this, generation]() {
                if (generation == _generation)
                    handOn();
            });
        }
        return;
    }
    _held.clear();
    _heldAt = 0;
    if (_segmentDone) {
        // One segment at a time: the next once this one is all with the player.
        _segmentDone = false;
        loadData();
    }
}

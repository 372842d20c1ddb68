#include "ShoutcastDataSource.h"

#include "core/Globals.h"
#include "core/playback/StreamPageView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URLConnection.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QtDebug>

#include <mutex>

namespace {

// The bytes as 7-bit text; a null text when any byte is above 127.
QString textView(const QByteArray& piece) {
    for (const char c : piece) {
        if (static_cast<unsigned char>(c) > 127) {
            return QString();
        }
    }
    QString text = QString::fromLatin1(piece);
    if (text.isNull()) {
        text = QString(QLatin1String(""));
    }
    return text;
}

// The value after a marker up to the next "';", or to the end of the text.
QString valueAfter(const QString& text, const QString& marker, bool* found = nullptr) {
    const qsizetype start = text.indexOf(marker);
    if (found) {
        *found = start >= 0;
    }
    if (start < 0) {
        return QString();
    }
    const qsizetype from = start + marker.size();
    const qsizetype end = text.indexOf(QLatin1String("';"), from);
    return end < 0 ? text.mid(from) : text.mid(from, end - from);
}

// A metadata value without the block's zero padding and without control characters.
QString cleaned(QString value) {
    value.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return value;
}

qint64 leadingInteger(const QString& value) {
    const QString trimmed = value.trimmed();
    qsizetype n = 0;
    while (n < trimmed.size() && (trimmed[n].isDigit() || (n == 0 && trimmed[n] == QLatin1Char('-')))) {
        ++n;
    }
    return trimmed.left(n).toLongLong();
}

}  // namespace

// Shared by a waiting source and the shown page's close callback on the main thread: the callback
// reaches the source's thread through the context while the source still waits, and never after.
struct ShoutcastDataSource::PageWait {
    std::mutex mutex;
    QObject* context = nullptr;  // cleared (under the mutex) before the source stops waiting
    ShoutcastDataSource* source = nullptr;
};

ShoutcastDataSource::ShoutcastDataSource(const QUrl& url) : _url(url) {}

ShoutcastDataSource::~ShoutcastDataSource() {
    endPageWait();
    // Normally stopped on its thread before it goes; otherwise leave the clean-up to that thread.
    if (_connection) {
        _connection->cancel();
        _connection.release()->deleteLater();
    }
    if (_context) {
        _context->deleteLater();
    }
}

void ShoutcastDataSource::start() {
    if (!_context) {
        _context = new QObject;  // on the thread that runs the source, for its delayed calls
    }
    ++_generation;
    endPageWait();
    _failed = false;
    _data.clear();
    _extraPlaylist = false;
    _playlistType = false;
    _metaInterval = 0;
    _nextMetaPosition = 0;
    _metaRemaining = -1;
    _headersOK = false;
    connectTo(_url);
}

void ShoutcastDataSource::stop() {
    ++_generation;
    endPageWait();
    cancelConnection();
    if (_context) {
        // Its timers may be the caller (a retry): deleted once control is back in the event loop,
        // or when the thread ends.
        _context->deleteLater();
        _context = nullptr;
    }
}

void ShoutcastDataSource::cancelConnection() {
    if (!_connection) {
        return;
    }
    // Called on the source's own thread; the connection may be the one whose callback runs now.
    URLConnection* old = _connection.release();
    old->cancel();
    old->deleteLater();
}

void ShoutcastDataSource::connectTo(const QUrl& url) {
    cancelConnection();
    HttpRequest request;
    request.url = url;
    request.headers = {{"Icy-MetaData", "1"}};
    // In application time, so a clock run faster for tests shortens it too (at least a second).
    request.timeout = std::max(1.0, kIdleTimeout / Clock::rate());
    const int generation = _generation;
    URLConnection::Callbacks callbacks;
    callbacks.response = [this, generation](const URLResponse& r) {
        if (generation == _generation) didReceiveResponse(r);
    };
    callbacks.data = [this, generation](const QByteArray& piece) {
        if (generation == _generation) didReceiveData(piece);
    };
    callbacks.finished = [this, generation]() {
        if (generation == _generation) didFail(QStringLiteral("the stream ended"));
    };
    callbacks.failed = [this, generation](const QString& error) {
        if (generation == _generation) didFail(error);
    };
    _connection = std::make_unique<URLConnection>(request, std::move(callbacks));
    _connection->start();
}

void ShoutcastDataSource::didFail(const QString& error) {
    if (_pageWait) {
        return;  // the page is showing: the source waits for it, not for the server
    }
    cancelConnection();
    _failed = true;
    Globals::logShared(format(QStringLiteral("connection failed with error:%@"), {error}));
    // The delegate may stop and start this source from in here.
    if (AudioDataSourceDelegate* d = delegate()) {
        d->dataSourceError();
    }
}

void ShoutcastDataSource::didReceiveResponse(const URLResponse& response) {
    if (response.status >= 400) {
        // An error answer (a server whose own source is away answers 404) has no audio in its body.
        didFail(format(QStringLiteral("HTTP status %d"), {response.status}));
        return;
    }
    _failed = false;
    _extraPlaylist = false;
    _metaInterval = 0;
    _metaRemaining = -1;
    _data.clear();
    QString contentType = response.mimeType;
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        const QByteArray lower = name.toLower();
        if (lower == "icy-metaint") {
            _metaInterval = qMax<qint64>(0, leadingInteger(QString::fromLatin1(value)));
            _nextMetaPosition = _metaInterval;
        } else if (lower == "content-type") {
            contentType = QString::fromLatin1(value);
        } else if (lower == "content-length" && leadingInteger(QString::fromLatin1(value)) != 0) {
            hasLength = true;
        }
    }
    _playlistType = contentType.startsWith(QLatin1String("audio/x-mpegurl")) ||
                    contentType.startsWith(QLatin1String("audio/x-scpls"));
    _extraPlaylist = hasLength || _playlistType;
    if (contentType == QLatin1String("application/octet-stream")) {
        _headersOK = false;
    } else if (!contentType.isEmpty()) {
        if (AudioDataSourceDelegate* d = delegate()) {
            d->bufferInfo({{QStringLiteral("mime"), contentType}});
        }
        _headersOK = true;
    }
}

void ShoutcastDataSource::didReceiveData(const QByteArray& received) {
    if (_failed || _pageWait) {
        return;
    }
    QByteArray piece = received;
    const QString text = textView(piece);
    if (text.startsWith(QLatin1String("<HTML>"))) {
        // A page for people, not audio: it is shown, and the source waits until it is closed.
        showPage(text);
        return;
    }
    if (!_headersOK && !handleRawHeaders(piece, text)) {
        // Headers still unknown: nothing to play yet.
    }
    if (_extraPlaylist) {
        _extraPlaylist = false;
        switch (handlePlaylist(text)) {
            case Playlist::Followed:
                return;
            case Playlist::NoStream:
                didFail(QStringLiteral("the playlist names no stream"));
                return;
            case Playlist::NotText:
                // Marked only by its length and not text: the body of an audio file.
                if (_playlistType) {
                    didFail(QStringLiteral("the playlist names no stream"));
                    return;
                }
                break;
        }
    }
    deliverAudio(piece);
}

bool ShoutcastDataSource::handleRawHeaders(QByteArray& piece, const QString& text) {
    if (text.isNull()) {
        return false;
    }
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : text.split(lineEnds)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            continue;
        }
        const QString name = line.left(colon).toLower();
        const QString value = line.mid(colon + 1);
        if (name == QLatin1String("content-type")) {
            if (AudioDataSourceDelegate* d = delegate()) {
                d->bufferInfo({{QStringLiteral("mime"), value}});
            }
            _headersOK = true;
        } else if (name == QLatin1String("icy-metaint")) {
            _metaInterval = qMax<qint64>(0, leadingInteger(value));
            _nextMetaPosition = _metaInterval;
            _metaRemaining = -1;
        }
    }
    if (!_headersOK) {
        return false;
    }
    const qsizetype end = piece.indexOf("\r\n\r\n");
    if (end >= 0) {
        piece = piece.mid(end + 4);
    }
    return true;
}

ShoutcastDataSource::Playlist ShoutcastDataSource::handlePlaylist(const QString& text) {
    if (text.isNull()) {
        return Playlist::NotText;
    }
    static const QRegularExpression lineEnds(QStringLiteral("\r\n|\r|\n"));
    for (QString line : text.split(lineEnds)) {
        while (!line.isEmpty() && (line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t'))) {
            line.remove(0, 1);
        }
        while (!line.isEmpty() && (line.back() == QLatin1Char(' ') || line.back() == QLatin1Char('\t'))) {
            line.chop(1);
        }
        if (!line.startsWith(QLatin1Char('#')) && line.startsWith(QLatin1String("File1="))) {
            line = line.mid(6);
        }
        if (line.startsWith(QLatin1String("http://")) || line.startsWith(QLatin1String("https://"))) {
            const QUrl next(line.trimmed());
            if (next.isValid()) {
                Globals::logShared(format(QStringLiteral("playlist names %@"), {next.toString()}));
                connectTo(next);
                return Playlist::Followed;
            }
        }
    }
    return Playlist::NoStream;
}

void ShoutcastDataSource::deliverAudio(const QByteArray& piece) {
    AudioDataSourceDelegate* d = delegate();
    if (_metaInterval <= 0) {
        if (d && !piece.isEmpty()) {
            d->fillBuffer(piece);
        }
        return;
    }
    // Counts audio bytes to the next length byte and collects a block across pieces; nothing that was
    // handed on is looked at again.
    const qsizetype n = piece.size();
    qsizetype pos = 0;
    while (pos < n) {
        if (_metaRemaining >= 0) {
            const qsizetype take = qMin<qsizetype>(_metaRemaining, n - pos);
            _data.append(piece.constData() + pos, take);
            pos += take;
            _metaRemaining -= take;
            if (_metaRemaining == 0) {
                const QByteArray block = _data;
                _data.clear();
                _metaRemaining = -1;
                _nextMetaPosition = _metaInterval;
                handleMetadata(block);
            }
            continue;
        }
        if (_nextMetaPosition > 0) {
            const qsizetype take = qMin<qsizetype>(_nextMetaPosition, n - pos);
            if ((d = delegate())) {
                d->fillBuffer(piece.mid(pos, take));
            }
            pos += take;
            _nextMetaPosition -= take;
            continue;
        }
        const int length = static_cast<unsigned char>(piece[pos]) * 16;
        ++pos;
        if (length == 0) {
            _nextMetaPosition = _metaInterval;
            handleMetadata(QByteArray());
        } else {
            _metaRemaining = length;
            _data.clear();
        }
    }
}

void ShoutcastDataSource::handleMetadata(const QByteArray& block) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(block);
    if (decoder.hasError()) {
        return;  // not UTF-8: ignored
    }
    bool found = false;
    const QString streamTitle = cleaned(valueAfter(text, QStringLiteral("StreamTitle='"), &found));
    if (!found) {
        return;
    }
    if (AudioDataSourceDelegate* d = delegate()) {
        d->title(streamTitle);
    }
    bool hasMetadata = false;
    QString context = cleaned(valueAfter(text, QStringLiteral("metadata='"), &hasMetadata));
    const qsizetype marker = context.indexOf(QLatin1String("adswizzContext="));
    if (marker >= 0) {
        context = context.mid(marker + 15);
    }
    const QString duration = cleaned(valueAfter(text, QStringLiteral("durationMilliseconds='")));
    if (hasMetadata && !context.isEmpty() && !duration.isEmpty()) {
        NotificationCenter::defaultCenter().post(QStringLiteral("adswizzMidroll"),
                                                 QVariantMap{{QStringLiteral("title"), streamTitle},
                                                             {QStringLiteral("adswizzcontext"), context},
                                                             {QStringLiteral("duration"), duration}});
    }
}

void ShoutcastDataSource::showPage(const QString& html) {
    cancelConnection();
    endPageWait();
    auto wait = std::make_shared<PageWait>();
    wait->context = _context;  // none when the source was never started: closing the page then does nothing
    wait->source = this;
    _pageWait = wait;
    Globals::logShared(QStringLiteral("the stream server answered with a page"));
    const QUrl base = _url;
    RunLoop::performOnMain([html, base, wait]() {
        StreamPageView::show(html, base, [wait]() {
            // On the main thread: hand the news to the source's thread while the source still waits.
            std::lock_guard lock(wait->mutex);
            RunLoop::performOn(wait->context, [wait]() {
                ShoutcastDataSource* source = nullptr;
                {
                    std::lock_guard lock(wait->mutex);
                    source = wait->source;
                }
                if (source) {
                    source->pageClosed();
                }
            });
        });
    });
}

void ShoutcastDataSource::endPageWait() {
    if (!_pageWait) {
        return;
    }
    {
        std::lock_guard lock(_pageWait->mutex);
        _pageWait->context = nullptr;
        _pageWait->source = nullptr;
    }
    _pageWait.reset();
}

void ShoutcastDataSource::pageClosed() {
    if (!_pageWait) {
        return;
    }
    Globals::logShared(QStringLiteral("the stream server's page was closed"));
    start();
}

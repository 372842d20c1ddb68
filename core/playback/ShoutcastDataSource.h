// The source for ICY streams: asks for in-band metadata, removes the metadata blocks from the bytes,
// hands the audio on, reports stream titles and in-stream ad metadata, follows "m3u" and "pls"
// playlists, and understands servers that send their headers inside the body. A failed connection (an
// error answer, a dropped or ended stream, a playlist without a stream) is reported to the delegate at
// once; the delegate decides when to start again. A server that answers with an HTML page gets the
// page shown, and the source waits until the page is closed before it connects again.
#pragma once

#include "core/playback/AudioDataSource.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <memory>

class URLConnection;
struct URLResponse;

class ShoutcastDataSource : public AudioDataSource {
public:
    // A stream that ends, or that delivers nothing for this long, counts as a failed connection.
    static constexpr double kIdleTimeout = 15;

    explicit ShoutcastDataSource(const QUrl& url);
    ~ShoutcastDataSource() override;

    void start() override;
    void stop() override;
    AudioDataSourceDelegate* delegate() const override { return _delegate.load(); }
    void setDelegate(AudioDataSourceDelegate* delegate) override { _delegate = delegate; }

    QUrl url() const { return _url; }
    // An HTML page from the server is showing and the source waits for it to be closed.
    bool waitingForPage() const { return _pageWait != nullptr; }

    // The parts of the source that work on received bytes, open for tests.
    void didReceiveResponse(const URLResponse& response);
    void didReceiveData(const QByteArray& piece);
    void didFail(const QString& error);
    // The shown page was closed: connects again unless the source was stopped or started anew meanwhile.
    void pageClosed();

private:
    void connectTo(const QUrl& url);
    void cancelConnection();
    bool handleRawHeaders(QByteArray& piece, const QString& text);
    enum class Playlist { Followed, NoStream, NotText };
    Playlist handlePlaylist(const QString& text);
    void deliverAudio(const QByteArray& piece);
    void handleMetadata(const QByteArray& block);
    void showPage(const QString& html);
    void endPageWait();

    struct PageWait;

    QUrl _url;
    std::atomic<AudioDataSourceDelegate*> _delegate{nullptr};
    std::unique_ptr<URLConnection> _connection;
    QObject* _context = nullptr;  // lives on the thread that started the source
    int _generation = 0;

    bool _headersOK = false;
    bool _extraPlaylist = false;
    bool _playlistType = false;  // the content type names a playlist
    bool _failed = false;        // the connection failed: nothing more is handed on until the next start
    std::shared_ptr<PageWait> _pageWait;
    qint64 _metaInterval = 0;
    qint64 _nextMetaPosition = 0;  // audio bytes until the next length byte
    qint64 _metaRemaining = -1;    // metadata bytes still to collect; -1 outside a block
    QByteArray _data;              // the metadata block collected so far
};

// The source for live-streaming playlists ("m3u8"): follows the first variant of a master playlist,
// reloads the media playlist at the pace of its last segment's duration, and fetches the segments (ADTS
// AAC or MP3, perhaps led by an ID3 tag) one at a time in order, each once, handing their bytes on
// unchanged. Segments are taken in playlist order when their number is above the last one requested (0
// at first, kept across restarts), so none plays twice and a segment numbered 0 never plays.
// The player is never given more than it has room for: the next segment is fetched only while the
// player holds fewer chunks than its limit, and a segment's bytes are held here and handed on piece by
// piece as the player's chunks are played, so a segment larger than the room left never overflows it.
// A failure is reported to the delegate at once; waiting before a new attempt is the delegate's part.
// Like the ICY source it runs on the event loop of the thread that starts it; stop() is called there.
#pragma once

#include "core/playback/AudioDataSource.h"
#include "platform/foundation/RunLoop.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

class URLConnection;

class HTTPStreamDataSource : public AudioDataSource {
public:
    // Longest a request may go without receiving anything, in application seconds.
    static constexpr double kTimeout = 10;
    // The reload delay of a playlist that gives no segment duration.
    static constexpr double kDefaultReloadDelay = 10;
    // The shortest wait before a playlist reload.
    static constexpr double kMinimumDelay = 1.0;
    // How often a full player buffer is looked at again before the next segment is fetched.
    static constexpr double kBufferPollDelay = 1.0;
    // How often a full player buffer is looked at again while a segment's bytes are held back.
    static constexpr double kFeedPollDelay = 0.25;
    // The most bytes handed on at once while the player has room (a few chunks).
    static constexpr qsizetype kPieceBytes = 16 * 1024;
    // A segment larger than this is refused (a server streaming endlessly into one segment).
    static constexpr qsizetype kMaxSegmentBytes = 8 * 1024 * 1024;
    // Master playlists followed in a row before the chain counts as a failure.
    static constexpr int kMaxVariantHops = 4;
    // A playlist body larger than this is refused.
    static constexpr qsizetype kMaxPlaylistBytes = 4 * 1024 * 1024;

    struct Segment {
        QUrl url;
        qint64 number = 0;
    };

    // One playlist response, read as a whole.
    struct Playlist {
        bool valid = false;
        QString error;            // why it is not valid
        QUrl variant;             // a master playlist: the first variant's address; empty otherwise
        QList<Segment> segments;  // a media playlist's segments, in playlist order
        // The last segment duration's whole seconds, else the default; never below kMinimumDelay nor
        // above a minute.
        double reloadDelay = kDefaultReloadDelay;
        bool endList = false;  // the playlist is finished: no reload
    };

    explicit HTTPStreamDataSource(const QUrl& url);
    ~HTTPStreamDataSource() override;

    void start() override;
    void stop() override;
    AudioDataSourceDelegate* delegate() const override { return _delegate.load(); }
    void setDelegate(AudioDataSourceDelegate* delegate) override { _delegate = delegate; }

    // The playlist address: the channel's, replaced by the chosen variant's once one is followed.
    QUrl url() const { return _url; }

    // Reads a playlist body; relative addresses resolve against `base`, the playlist's own address, and
    // only http and https addresses are kept. A segment's number is the media sequence plus its position
    // when the playlist gives "#EXT-X-MEDIA-SEQUENCE", else the number in its name.
    static Playlist parsePlaylist(const QByteArray& body, const QUrl& base);
    // The number in a segment's name: its last path component without the extension, from the first to
    // the last digit, read by its leading digits; 0 without digits.
    static qint64 indexOfURLString(const QString& address);
    // The content type reported for a segment: "audio/aacp" for an "aac…" extension, "audio/mpeg" for
    // "mp3"; otherwise by the first bytes (an ID3 tag skipped): ADTS is "audio/aacp", anything else
    // "audio/mpeg". An empty answer means more bytes are needed to tell.
    static QString mimeForSegment(const QUrl& url, const QByteArray& firstBytes, bool complete);

private:
    void streamURL(const QUrl& url);
    void playlistFinished();
    void scheduleReload(double seconds);
    void loadData();
    void received(const QByteArray& piece);
    void handOn();
    void dropHeld();
    void fail(const QString& error);
    void cancelConnections();

    QUrl _url;
    std::atomic<AudioDataSourceDelegate*> _delegate{nullptr};
    QList<Segment> _blocks;    // segments of the last media playlist, in playlist order
    qint64 _lastUrlIndex = 0;  // number of the last segment requested; kept across restarts
    bool _endList = false;
    int _variantHops = 0;

    std::unique_ptr<URLConnection> _headerConnection;  // the playlist request
    QByteArray _playlistBody;
    int _playlistStatus = 0;
    QUrl _playlistURL;  // the playlist's own address, after redirects

    std::unique_ptr<URLConnection> _connection;  // the segment request
    QUrl _segmentURL;
    bool _segmentOK = false;
    // The current segment's bytes not yet handed on (from _heldAt); a segment received whole is kept
    // across a restart, since its number is past and it is never fetched again.
    QByteArray _held;
    qsizetype _heldAt = 0;
    bool _segmentDone = false;  // the current segment has been received whole

    bool _play = false;
    bool _failed = false;  // a failure was reported: nothing more is fetched until the next start
    bool _bufferInfoSent = false;
    bool _endLogged = false;
    QObject* _context = nullptr;  // lives on the thread that started the source
    int _generation = 0;
    DelayedCall _reloadCall;
    DelayedCall _loadCall;
    DelayedCall _errorCall;
    DelayedCall _feedCall;
};

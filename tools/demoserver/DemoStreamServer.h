// The demo stream server: ICY streams looped from small audio fixtures, playlists that name them, and a
// few awkward answers stream servers give, all on 127.0.0.1. The app's demo bundles play from it and
// tests run it in-process.
//
// Streams (/fm.mp3, /jazz.aac, /low.mp3, /mono.mp3, /mono.aac) answer "ICY 200 OK" (or "HTTP/1.0 200 OK"
// with ?http=1) and send the fixture's frames endlessly, paced at the stream's own bit rate times the
// rate, after a burst of one second of audio. A request with `Icy-MetaData: 1` gets a metadata block
// after every 8192 bytes of audio. Query options of a stream:
//   rate=R          pace factor (default: the server's)
//   titleEvery=S    a new title every S seconds of audio (default 5); titles=0 sends none
//   stallAfter=S    after S seconds of audio send nothing for stallFor=T seconds of audio time (T / rate
//                   real seconds; default 5), then go on
//   dropAfter=S     close the connection after S seconds of audio
//   burst=0         no initial burst
// Other paths: /classics.pls and /talk.m3u (playlists passing their query on to the stream they name),
// /raw.mp3 (stream headers inside a plain HTTP body), /html (an HTML page), /status (JSON for tests),
// /news.xml with its pages and /help.html (NewsRoutes.h).
#pragma once

#include "tools/demoserver/AudioFrames.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class DemoStreamServer {
public:
    static constexpr qint64 kMetaInterval = 8192;

    explicit DemoStreamServer(quint16 port = 0, double rate = 1,
                              const QString& fixtureDir = QStringLiteral(BRINTAVELO_FIXTURE_DIR));
    // Stops the server and ends every open stream.
    ~DemoStreamServer();
    DemoStreamServer(const DemoStreamServer&) = delete;
    DemoStreamServer& operator=(const DemoStreamServer&) = delete;

    bool listening() const;
    quint16 port() const;
    // "http://127.0.0.1:PORT"
    QByteArray baseUrl() const;
    LoopbackHttpServer& http();

    // Stream connections being served right now.
    int openStreams() const;
    QList<LoopbackHttpServer::Request> requests() const;
    // The titles announced so far in metadata blocks on the path (e.g. "/fm.mp3"), in order, over all of
    // its connections.
    QStringList titlesSent(const QByteArray& path) const;

    // "Demo Artist N - Demo Song N"
    static QString title(int number);

private:
    struct Channel {
        QByteArray path;
        QByteArray contentType;
        QByteArray name;
        std::shared_ptr<const AudioFrames> audio;
    };
    struct StreamOptions;

    void serveChannel(const LoopbackHttpServer::Request& request, LoopbackHttpServer::Connection& connection,
                      const Channel& channel);
    void serveRaw(const LoopbackHttpServer::Request& request, LoopbackHttpServer::Connection& connection,
                  const Channel& channel);
    void servePlaylist(const LoopbackHttpServer::Request& request, LoopbackHttpServer::Connection& connection,
                       const QByteArray& streamPath, const QByteArray& title, bool pls);
    void serveStatus(LoopbackHttpServer::Connection& connection);
    // Sends the audio until the connection ends, the stream drops or the server stops.
    void stream(const Channel& channel, const QByteArray& path, const StreamOptions& options,
                qint64 metaInterval, LoopbackHttpServer::Connection& connection);
    void recordTitle(const QByteArray& path, const QString& title);

    double _rate;
    std::atomic<int> _openStreams{0};
    mutable std::mutex _mutex;
    QHash<QByteArray, QStringList> _titles;  // guarded by _mutex
    // Last, so it stops (and its handlers end) before the members they use go away.
    LoopbackHttpServer _http;
};

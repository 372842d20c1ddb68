// The seam between a stream source and the stream player: the source connects and delivers bytes,
// the player (its delegate) parses and plays them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class AudioDataSourceDelegate {
public:
    virtual ~AudioDataSourceDelegate() = default;
    // The response is known; "mime" holds the stream's content type. Comes before the first bytes.
    virtual void bufferInfo(const QVariantMap& info) = 0;
    // Audio bytes, metadata removed.
    virtual void fillBuffer(const QByteArray& bytes) = 0;
    // A stream title found in the stream.
    virtual void title(const QString& title) = 0;
    // The connection failed or ended.
    virtual void dataSourceError() = 0;
    // Chunks received but not yet played, so a source that can fetch ahead knows when to hold back.
    // Called on the source's thread; 0 when the delegate keeps no count.
    virtual int bufferedChunks() const { return 0; }
    // The most chunks a source that can hold bytes back should let wait here: it hands on more only
    // while bufferedChunks() is below this. 0 when the delegate sets no limit.
    virtual int chunkLimit() const { return 0; }
};

class AudioDataSource {
public:
    virtual ~AudioDataSource() = default;
    // Connects and begins delivering, on the calling thread's event loop.
    virtual void start() = 0;
    // Disconnects; no delegate call follows. Called on the thread that started the source.
    virtual void stop() = 0;
    virtual AudioDataSourceDelegate* delegate() const = 0;
    // May be called from any thread; a cleared delegate gets nothing more.
    virtual void setDelegate(AudioDataSourceDelegate* delegate) = 0;
};

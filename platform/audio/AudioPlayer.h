// A player of one sound item through the project's own audio path: a local file (read whole) or an
// http(s) address (fetched and parsed as it arrives, on a thread of the player's own), split into
// packets by an AudioFileStream and played by an AudioQueue of the player's own into the process-wide
// sink. It works with or without other queues (the radio's) at the same time.
//
// Loading starts when the player is made. A file is ready once it is parsed whole (its duration is
// known then); an address once its format is known and its first packets are at hand, and its
// duration becomes known when the whole answer has arrived. The position counts the frames the sink
// has taken, so on the null and WAV sinks it follows the application clock. It fails (once, from the
// event loop) on an unreadable file, an answer other than 2xx, an item without audio the parser knows,
// or a format the queue cannot decode; it ends (once) when every frame has been played. Destroying the
// player stops the sound at once; no callback runs after that.
#pragma once

#include "MediaPlayer.h"

#include "AudioFormat.h"

#include <memory>

class AudioQueue;
class RunLoopThread;

class AudioPlayer : public MediaPlayer {
    Q_OBJECT
public:
    explicit AudioPlayer(const QUrl& url, QObject* parent = nullptr);
    ~AudioPlayer() override;

    QUrl url() const override { return _url; }
    bool isReady() const override { return _ready; }
    bool hasFailed() const override { return _failed; }
    QString errorString() const override { return _error; }

    // Playing is what was asked for last: true from play() (also while the item is still loading)
    // until pause(), the end or a failure.
    void play() override;
    void pause() override;
    bool isPlaying() const override;

    double position() const override;
    double duration() const override { return _duration; }

    struct Feed;
    struct Loader;

private:
    void formatKnown(const StreamFormat& streamFormat, const QByteArray& cookie);
    void packetsArrived();
    void inputEnded(quint64 frames, bool lengthKnown);
    void inputFailed(const QString& message, quint64 received);
    void queueStopped();
    void becomeReady();
    void startQueue();
    void fail(const QString& message);
    void stopLoading();

    QUrl _url;
    bool _fromFile = false;
    std::shared_ptr<Feed> _feed;
    std::shared_ptr<Loader> _loader;
    std::unique_ptr<RunLoopThread> _thread;
    std::unique_ptr<AudioQueue> _queue;
    double _sampleRate = 0;
    bool _ready = false;
    bool _failed = false;
    bool _ended = false;
    bool _wantPlay = false;
    bool _inputDone = false;
    quint64 _totalFrames = 0;  // of every packet received, once the input is done
    double _duration = unknownDuration();
    QString _error;
};

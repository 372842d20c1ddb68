// A player of one clip (a local file or an http(s) address) on the system's media framework: the
// picture goes to a video widget the caller places (videoView()), the sound to the audio device only
// when the system has one (an output without a device fails the whole clip, so a machine without
// audio still plays the picture). Loading starts when the player is made; it is ready once the media
// is loaded, its duration is known once the framework knows it, and the end and a failure are each
// told once, from the event loop. Destroying the player stops it; no callback runs after that.
#pragma once

#include "platform/audio/MediaPlayer.h"

#include <QPointer>

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

class VideoPlayer : public MediaPlayer {
    Q_OBJECT
public:
    explicit VideoPlayer(const QUrl& url, QObject* parent = nullptr);
    // Stops. The video widget goes too, unless the caller has given it a parent of its own.
    ~VideoPlayer() override;

    QUrl url() const override { return _url; }
    bool isReady() const override { return _ready; }
    bool hasFailed() const override { return _failed; }
    QString errorString() const override { return _error; }

    // Playing is what was asked for last: true from play() (also while the clip is still loading)
    // until pause(), the end or a failure.
    void play() override;
    void pause() override;
    bool isPlaying() const override;

    double position() const override;
    double duration() const override;

    QWidget* videoView() const override;

private:
    void mediaStatusChanged();
    void fail(const QString& message);

    QUrl _url;
    std::unique_ptr<QMediaPlayer> _player;
    std::unique_ptr<QAudioOutput> _audio;
    QPointer<QVideoWidget> _video;
    bool _ready = false;
    bool _failed = false;
    bool _ended = false;
    bool _wantPlay = false;
    QString _error;
};

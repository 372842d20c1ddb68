/*
 * Plays one clip into a video widget and reports at most one outcome, its end or a failure.
 * Loading starts in the constructor; play() and pause() record a wish that mediaStatusChanged()
 * carries out once the clip is ready. Both outcomes are final: the flags they set make later calls
 * and signals do nothing.
 */
#include "VideoPlayer.h"

#include "View.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QVideoWidget>

VideoPlayer::VideoPlayer(const QUrl& url, QObject* parent) : MediaPlayer(parent), _url(url) {
    _video = new QVideoWidget();
    _video->setAspectRatioMode(Qt::KeepAspectRatio);
    View::setBackgroundColor(_video.data(), Qt::black);
    _player = std::make_unique<QMediaPlayer>();
    // With no output device the clip simply plays without sound.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        _audio = std::make_unique<QAudioOutput>();
        _player->setAudioOutput(_audio.get());
    }
    _player->setVideoOutput(_video.data());
    connect(_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this] { mediaStatusChanged(); });
    connect(_player.get(), &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) {
                fail(message.isEmpty() ? QStringLiteral("the clip cannot be played") : message);
            });
    if (!MediaPlayer::isPlayableAddress(url)) {
        const QString message = format(QStringLiteral("cannot play the address %@"), {url.toString()});
        // Not called directly, since fail() reports to the owner, who has no finished object yet.
        RunLoop::performOn(this, [this, message] { fail(message); });
        return;
    }
    _player->setSource(url);
}

VideoPlayer::~VideoPlayer() {
    // Nothing the framework reports while it winds down reaches the callbacks.
    _player->disconnect(this);
    _player->stop();
    // The cast picks one of several pointer overloads.
    _player->setVideoOutput(static_cast<QObject*>(nullptr));
    // A view placed in a parent belongs to that parent.
    if (_video && !_video->parent()) {
        delete _video.data();
    }
    // The player goes first because it still points at the audio output.
    _player.reset();
    _audio.reset();
}

void VideoPlayer::play() {
    if (_failed || _ended) {
        return;
    }
    _wantPlay = true;
    if (_ready) {
        _player->play();
    }
}

void VideoPlayer::pause() {
    _wantPlay = false;
    if (_ready && !_failed && !_ended) {
        _player->pause();
    }
}

bool VideoPlayer::isPlaying() const {
    // True from play() on, even while the clip is loading.
    return _wantPlay && !_failed && !_ended;
}

double VideoPlayer::position() const {
    return double(_player->position()) / 1000.0;
}

double VideoPlayer::duration() const {
    const qint64 milliseconds = _player->duration();
    // Milliseconds become seconds, 1500 giving 1.5; zero means the length is not known yet.
    return milliseconds > 0 ? double(milliseconds) / 1000.0 : unknownDuration();
}

QWidget* VideoPlayer::videoView() const {
    return _video.data();
}

void VideoPlayer::mediaStatusChanged() {
    switch (_player->mediaStatus()) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
            // Only the first of these statuses counts, so later buffering cannot restart a paused
            // clip.
            if (!_ready && !_failed) {
                _ready = true;
                if (_wantPlay) {
                    _player->play();
                }
            }
            break;
        case QMediaPlayer::EndOfMedia:
            if (!_ended && !_failed) {
                _ended = true;
                _wantPlay = false;
                reportEnd();  // may release the player
            }
            break;
        case QMediaPlayer::InvalidMedia:
            fail(_player->errorString().isEmpty() ? QStringLiteral("the clip cannot be played")
                                                  : _player->errorString());
            break;
        default:
            break;
    }
}

void VideoPlayer::fail(const QString& message) {
    if (_failed || _ended) {
        return;
    }
    // Set before stop(), so that a status change it causes, or a second signal for the same error,
    // is ignored.
    _failed = true;
    _ready = false;
    _wantPlay = false;
    _error = message;
    _player->stop();
    reportFailure();  // may release the player
}

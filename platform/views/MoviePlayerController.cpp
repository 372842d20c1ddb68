/*
 * Drives a QMediaPlayer and a black video surface behind the state kept by MoviePlayer. Backend
 * signals arrive through three connections: play state changes are mapped and passed to
 * setPlaybackState(), while the end of the media, invalid media and errors lead to finish(), as
 * does the Done control. finish() takes effect once; afterwards play() and pause() do nothing and
 * backend states are no longer forwarded. The source is set by the first accepted play(), so
 * constructing a player loads nothing.
 */
#include "MoviePlayerController.h"

#include "Button.h"
#include "View.h"
#include "platform/audio/MediaPlayer.h"
#include "platform/foundation/NotificationCenter.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVideoWidget>

const QString MoviePlayerController::PlaybackDidFinishNotification =
    QStringLiteral("MoviePlayerPlaybackDidFinishNotification");

namespace {

// The Done control's strip along the top edge.
constexpr int kDoneHeight = 44;
constexpr int kDoneMargin = 6;

// Black, with the video filling it and the Done control in the top left corner above the video.
class MovieSurface : public QWidget {
public:
    explicit MovieSurface(QWidget* parent = nullptr) : QWidget(parent) {
        View::setBackgroundColor(this, Qt::black);
        video = new QVideoWidget(this);
        video->setAspectRatioMode(Qt::KeepAspectRatio);
        done = new Button(Button::Type::Done, this);
        done->setGeometry(kDoneMargin, 0, done->width(), kDoneHeight);
        done->raise();
    }

    QPointer<QVideoWidget> video;
    QPointer<Button> done;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The video covers the whole surface, so Done is raised again to stay visible and
        // reachable above it.
        video->setGeometry(rect());
        done->raise();
    }
};

// The backend knows three states, so the seeking and interrupted states are not produced here.
MoviePlayer::PlaybackState stateOf(QMediaPlayer::PlaybackState state) {
    switch (state) {
        case QMediaPlayer::PlayingState:
            return MoviePlayer::PlaybackState::Playing;
        case QMediaPlayer::PausedState:
            return MoviePlayer::PlaybackState::Paused;
        case QMediaPlayer::StoppedState:
            break;
    }
    return MoviePlayer::PlaybackState::Stopped;
}

}  // namespace

struct MoviePlayerController::Impl {
    // The surface is the caller's to place, but always goes with the player.
    QPointer<MovieSurface> surface;
    // Member destruction would delete the audio output before the player using it; the
    // controller's destructor therefore resets the two explicitly, player first.
    std::unique_ptr<QMediaPlayer> player;
    std::unique_ptr<QAudioOutput> audio;
    // Set by the first accepted play(); until then pause(), stop() and finish() leave the backend
    // alone.
    bool sourceSet = false;
    // Keeps repeated play() calls on a refused address from queueing more than one failure.
    bool refusalPending = false;
};

MoviePlayerController::MoviePlayerController(const QUrl& contentURL, QObject* parent)
    : MoviePlayer(parent), _impl(std::make_unique<Impl>()), _url(contentURL) {
    _impl->surface = new MovieSurface();
    _impl->surface->done->onTouchUpInside([this](Button&) { pressDone(); });

    _impl->player = std::make_unique<QMediaPlayer>();
    // Without an audio device an attached output fails the whole clip: sound only where it can go.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        _impl->audio = std::make_unique<QAudioOutput>();
        _impl->player->setAudioOutput(_impl->audio.get());
    }
    _impl->player->setVideoOutput(_impl->surface->video.data());

    QMediaPlayer* player = _impl->player.get();
    connect(player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        // finish() sets _finished before it stops the backend, so the stop reported then is
        // ignored here and finish() sets the state itself.
        if (!_finished) {
            setPlaybackState(stateOf(state));
        }
    });
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            finish(FinishReason::PlaybackEnded);
        } else if (status == QMediaPlayer::InvalidMedia) {
            // One failure can be reported both as invalid media and as an error; the first
            // non-empty text is kept, and the second call to finish() returns at once.
            if (_error.isEmpty()) {
                _error = _impl->player->errorString();
            }
            finish(FinishReason::PlaybackError);
        }
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& message) {
        if (_error.isEmpty()) {
            _error = message;
        }
        finish(FinishReason::PlaybackError);
    });
}

MoviePlayerController::~MoviePlayerController() {
    // Nothing the backend reports while it winds down reaches observers; no finish is posted.
    _impl->player->disconnect(this);
    _impl->player->stop();
    // A player that goes while it plays still says it stopped, so no one stays ducked for it.
    setPlaybackState(PlaybackState::Stopped);
    // The video output is detached before its widget is deleted. If a parent already deleted the
    // surface, the guarded pointer is null and the delete does nothing.
    _impl->player->setVideoOutput(static_cast<QObject*>(nullptr));
    delete _impl->surface.data();
    _impl->player.reset();
    _impl->audio.reset();
}

QWidget* MoviePlayerController::view() const {
    return _impl->surface.data();
}

void MoviePlayerController::setControlStyle(ControlStyle style) {
    _controlStyle = style;
    if (_impl->surface && _impl->surface->done) {
        _impl->surface->done->setVisible(style != ControlStyle::None);
    }
}

void MoviePlayerController::play() {
    if (_finished) {
        return;
    }
    if (!MediaPlayer::isPlayableAddress(_url)) {
        if (!_impl->refusalPending) {
            _impl->refusalPending = true;
            _error = QStringLiteral("Unsupported address");
            // The failure is posted from the event loop, after play() has returned. The timer is
            // bound to this player, so destroying it first cancels the call.
            QTimer::singleShot(0, this, [this] { finish(FinishReason::PlaybackError); });
        }
        return;
    }
    // Setting the source again would reload the clip, so later calls only resume or restart it.
    if (!_impl->sourceSet) {
        _impl->sourceSet = true;
        _impl->player->setSource(_url);
    }
    _impl->player->play();
}

void MoviePlayerController::pause() {
    if (!_finished && _impl->sourceSet) {
        _impl->player->pause();
    }
}

// Leaves _finished unset, so play() can start the movie again.
void MoviePlayerController::stop() {
    if (_impl->sourceSet) {
        _impl->player->stop();
    }
    setPlaybackState(PlaybackState::Stopped);
}

void MoviePlayerController::pressDone() {
    finish(FinishReason::UserExited);
}

void MoviePlayerController::finish(FinishReason reason) {
    if (_finished) {
        return;
    }
    // The flag and the reason are stored before anything is posted, so observers read final
    // values; the Stopped change goes out ahead of the finish notification.
    _finished = true;
    _finishReason = reason;
    if (_impl->sourceSet) {
        _impl->player->stop();
    }
    setPlaybackState(PlaybackState::Stopped);
    NotificationCenter::defaultCenter().post(PlaybackDidFinishNotification,
                                             QVariant::fromValue<QObject*>(this));
}

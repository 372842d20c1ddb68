// The full-screen movie player: plays one address (http, https or a local file) into a video view
// with a Done control, on the system's media framework. Its view is the caller's to place (in a view
// controller it presents, sized to fill it). The player's state changes are posted as
// MoviePlayer::PlaybackStateDidChangeNotification, so the radio's ducking hears it; when the movie
// ends, fails or Done is pressed, PlaybackDidFinishNotification is posted once with the player (a
// QObject*, see MoviePlayer::fromNotificationObject) and the state goes to Stopped. Sound goes to an
// output only when the system has one (a machine without audio devices still plays the picture).
#pragma once

#include "MoviePlayer.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class MoviePlayerController : public MoviePlayer {
    Q_OBJECT
public:
    enum class FinishReason { PlaybackEnded, PlaybackError, UserExited };
    Q_ENUM(FinishReason)
    enum class ControlStyle { None, Embedded, Fullscreen };

    // Posted on the default notification centre; the object is the player.
    static const QString PlaybackDidFinishNotification;

    explicit MoviePlayerController(const QUrl& contentURL, QObject* parent = nullptr);
    ~MoviePlayerController() override;  // stops; the view goes with the player

    QUrl contentURL() const { return _url; }
    // The video surface with the Done control; owned by the player (deleted with it) until the caller
    // gives it a parent, and then still deleted with the player.
    QWidget* view() const;

    void setFullscreen(bool fullscreen) { _fullscreen = fullscreen; }
    bool isFullscreen() const { return _fullscreen; }
    void setControlStyle(ControlStyle style);
    ControlStyle controlStyle() const { return _controlStyle; }

    void play();
    void pause();
    // Stops without finishing (no PlaybackDidFinishNotification).
    void stop();

    // Set once finished.
    bool isFinished() const { return _finished; }
    FinishReason finishReason() const { return _finishReason; }
    QString errorString() const { return _error; }

    // Presses Done (what a tap on the control does).
    void pressDone();

private:
    void finish(FinishReason reason);

    struct Impl;
    std::unique_ptr<Impl> _impl;
    QUrl _url;
    bool _fullscreen = false;
    ControlStyle _controlStyle = ControlStyle::Embedded;
    bool _finished = false;
    FinishReason _finishReason = FinishReason::PlaybackEnded;
    QString _error;
};

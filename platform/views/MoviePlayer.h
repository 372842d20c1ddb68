// The playback state every movie player of the application keeps, and the notification it posts on the
// default centre when that state changes. The video pages and the in-ad players own one each (or derive
// from it) and set its state as they play; observers such as the radio's ducking read it from the
// notification's object.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class MoviePlayer : public QObject {
    Q_OBJECT
public:
    enum class PlaybackState { Stopped, Playing, Paused, Interrupted, SeekingForward, SeekingBackward };
    Q_ENUM(PlaybackState)

    // Posted on the default notification centre whenever a player's state changes; the object is the
    // player (a QObject*, see fromNotificationObject).
    static const QString PlaybackStateDidChangeNotification;

    explicit MoviePlayer(QObject* parent = nullptr);
    ~MoviePlayer() override;

    PlaybackState playbackState() const { return _state; }
    // Posts the notification when the state differs from the current one; setting the same state is quiet.
    void setPlaybackState(PlaybackState state);

    // The player a notification was posted with, or none when the object is something else.
    static MoviePlayer* fromNotificationObject(const QVariant& object);

private:
    PlaybackState _state = PlaybackState::Stopped;
};

/*
 * Holds one playback state per player and announces real changes, storing the new state before
 * posting so that an observer reading the player back sees it.
 */
#include "MoviePlayer.h"

#include "platform/foundation/NotificationCenter.h"

const QString MoviePlayer::PlaybackStateDidChangeNotification =
    QStringLiteral("MoviePlayerPlaybackStateDidChangeNotification");

MoviePlayer::MoviePlayer(QObject* parent) : QObject(parent) {}

MoviePlayer::~MoviePlayer() = default;

void MoviePlayer::setPlaybackState(PlaybackState state) {
    if (state == _state) {
        return;
    }
    _state = state;
    NotificationCenter::defaultCenter().post(PlaybackStateDidChangeNotification,
                                             QVariant::fromValue<QObject*>(this));
}

MoviePlayer* MoviePlayer::fromNotificationObject(const QVariant& object) {
    if (!object.canConvert<QObject*>()) {
        return nullptr;
    }
    // A null pointer or a QObject of another class also comes out as null.
    return qobject_cast<MoviePlayer*>(object.value<QObject*>());
}

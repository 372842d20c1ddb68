// The movie players' playback state: a change is posted with the player, the same state again is not.
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/MoviePlayer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using State = MoviePlayer::PlaybackState;

TEST(MoviePlayerTest, PostsEachChangeWithThePlayerAndItsNewState) {
    MoviePlayer player;
    QObject context;
    std::vector<State> seen;
    NotificationCenter::defaultCenter().addObserver(
        &context, MoviePlayer::PlaybackStateDidChangeNotification, [&](const QVariant& object) {
            MoviePlayer* sender = MoviePlayer::fromNotificationObject(object);
            // A failed ASSERT leaves just this callback, so a null sender is never dereferenced
            // below; the state then goes unrecorded and the final comparison fails as well.
            ASSERT_EQ(sender, &player);
            // The state is read during delivery, so the expected list holds only if the player
            // stores its new state before posting and the post arrives before the next set.
            seen.push_back(sender->playbackState());
        });
    EXPECT_EQ(player.playbackState(), State::Stopped);
    // Eight sets give six posts: the second Playing and the second Stopped repeat the current
    // state.
    for (State state : {State::Playing, State::Playing, State::Paused, State::SeekingForward,
                        State::SeekingBackward, State::Interrupted, State::Stopped, State::Stopped}) {
        player.setPlaybackState(state);
        EXPECT_EQ(player.playbackState(), state);
    }
    EXPECT_EQ(seen, (std::vector<State>{State::Playing, State::Paused, State::SeekingForward,
                                        State::SeekingBackward, State::Interrupted, State::Stopped}));
}

TEST(MoviePlayerTest, OtherObjectsAreNoPlayer) {
    QObject other;
    EXPECT_EQ(MoviePlayer::fromNotificationObject(QVariant()), nullptr);
    // A live QObject that is no player must give null too, not a miscast pointer.
    EXPECT_EQ(MoviePlayer::fromNotificationObject(QVariant::fromValue<QObject*>(&other)), nullptr);
    EXPECT_EQ(MoviePlayer::fromNotificationObject(QVariant(3)), nullptr);
}

}  // namespace

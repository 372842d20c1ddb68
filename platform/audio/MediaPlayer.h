// A player of one media item (a sound file, a clip, an http(s) address): it gets ready, plays and
// pauses, and tells its position and duration. Two kinds exist: AudioPlayer (platform/audio, sound
// through the project's own audio path, which works without a device) and VideoPlayer
// (platform/views, a picture with its sound on the system's media framework). Everything happens on
// the main thread; the callbacks carry the player and may release it.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <cmath>
#include <functional>
#include <limits>

class QWidget;

class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(MediaPlayer& player)>;

    explicit MediaPlayer(QObject* parent = nullptr) : QObject(parent) {}
    ~MediaPlayer() override = default;

    // The item the player was made for.
    virtual QUrl url() const = 0;

    // Whether the item can be played: its format is known and enough of it is at hand to start.
    virtual bool isReady() const = 0;
    // Whether the player has failed (the item cannot be read or fetched); then it never gets ready.
    virtual bool hasFailed() const = 0;
    // What went wrong, once failed.
    virtual QString errorString() const = 0;

    // Starts or resumes playing (before ready: playing starts once ready); pauses.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;

    // Seconds played of the item, from 0.
    virtual double position() const = 0;
    // The item's length in seconds; NaN until it is known.
    virtual double duration() const = 0;

    // The picture of a video, to be placed by the caller (a child of the caller's choosing, deleted
    // with the player unless the caller reparents it); none for sound.
    virtual QWidget* videoView() const { return nullptr; }

    // Called once when the item has played to its end, and once when the player fails.
    void onEnd(Callback callback) { _onEnd = std::move(callback); }
    void onFailure(Callback callback) { _onFailure = std::move(callback); }

    static double unknownDuration() { return std::numeric_limits<double>::quiet_NaN(); }

    // Whether a player may open the address: http or https with a host, or a local file.
    static bool isPlayableAddress(const QUrl& url) {
        if (!url.isValid()) {
            return false;
        }
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            return !url.host().isEmpty();
        }
        return url.isLocalFile() && !url.toLocalFile().isEmpty();
    }

protected:
    // For the kinds: tell the callbacks (each at most once per player).
    void reportEnd() {
        if (!_ended && _onEnd) {
            _ended = true;
            Callback callback = _onEnd;
            callback(*this);
        }
    }
    void reportFailure() {
        if (!_failedReported && _onFailure) {
            _failedReported = true;
            Callback callback = _onFailure;
            callback(*this);
        }
    }

private:
    Callback _onEnd;
    Callback _onFailure;
    bool _ended = false;
    bool _failedReported = false;
};

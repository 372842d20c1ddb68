// The channel player: the channel list, playing, stopping and selecting channels, the stream source
// for a channel's address, volume fades and mute, remote-control buttons, audio interruptions, and
// what plays (titles and the album image) announced through notifications.
#pragma once

#include "core/playback/AudioStream.h"

#include <QImage>
#include <QMutex>
#include <QThreadPool>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class MidrollBannerView;
class Timer;
class XMLNode;

class Radio : public QObject {
    Q_OBJECT
public:
    explicit Radio(const QVariantMap& settings, QObject* parent = nullptr);
    ~Radio() override;

    QVariantList channels() const { return _channels; }
    void setChannels(const QVariantList& channels) { _channels = channels; }
    void setChannel(int index);
    int currentChannel() const { return _lastChannel; }
    QString currentChannelURL() const;

    void playChannel(int index);
    void playChannelWithoutPreroll(int index, const QString& withSuffix = QString());
    void playLastChannel();
    void stop();
    bool playing() const;

    QMediaPlayer* externalPlayer() const { return _externalPlayer; }
    void setExternalPlayer(QMediaPlayer* player) { _externalPlayer = player; }

    void slideVolumeTo(float volume);
    void mute(bool on);
    float currentDB() const { return _stream->currentDB(); }
    QImage imageForChannel(int index) const;
    QVariantMap currentSharing() const { return _currentSharing; }

    int currentBufferSize() const { return _currentBufferSize; }
    void setCurrentBufferSize(qint64 size) { _currentBufferSize = qMax<qint64>(0, size); }
    void bufferedBytes(qint64 bytes) { _currentBufferSize += qMax<qint64>(0, bytes); }
    void consumedBytes(qint64 bytes) { _currentBufferSize = qMax<qint64>(0, _currentBufferSize - bytes); }

    // Titles and the album image.
    void newTitle(const QString& title);
    void newAlbum(const QImage& image);
    QString currentTitle() const { return _currentTitle; }
    QString titlePrefix() const { return _titlePrefix; }
    void setTitlePrefix(const QString& prefix) { _titlePrefix = prefix; }
    QImage albumImage() const { return _albumImage; }
    QString albumTag() const { return _albumTag; }
    void setAlbumTag(const QString& tag) { _albumTag = tag; }
    QString facebookURL() const {
        QMutexLocker lock(&_titleMutex);
        return _facebookURL;
    }

    // Title documents: one poll at once, then one every interval, each on a background job. At most one
    // poll of a channel start runs at a time: a tick while it runs is skipped. A stop or the next start
    // cuts a running poll short.
    void startPoll(const QVariant& album);
    void pollChannelInfo(const QVariant& album);
    // Runs on a background job; its requests end early once `cancelled` turns true.
    void pollThread(const QVariantMap& settings, int generation,
                    const std::shared_ptr<std::atomic<bool>>& cancelled = nullptr);
    // The value of the first element of that name below the node (the node itself is not compared).
    static std::optional<QString> findTag(const QString& name, const std::shared_ptr<XMLNode>& from);
    // In-stream ad banners waiting for their title.
    void handleAdswizzMidroll(const QVariantMap& midroll);
    void webViewDidFinishLoad(MidrollBannerView* banner);
    int pendingMidrolls() const { return int(_adswizzMidrolls.size()); }
    static constexpr int kMaxPendingMidrolls = 8;

    QString idleText() const { return _idleText; }
    QString playingText() const { return _playingText; }
    AudioStream* stream() const { return _stream; }
    float volume() const { return _volume; }
    int muteCount() const { return _mute; }

private:
    void streamPlaying(const QVariant& state);
    void remoteEvent(const QVariant& event);
    void streamTitle(const QVariant& title);
    void interruption(bool begins);
    void slideStep();
    void stopTitlePoll();

    QVariantList _channels;
    AudioStream* _stream = nullptr;
    int _lastChannel = 0;
    int _channel = 0;
    bool _playing = false;
    bool _interrupted = false;
    QString _idleText;
    QString _playingText;
    QVariantMap _currentSharing;
    QPointer<QMediaPlayer> _externalPlayer;
    // The volume the radio has when not muted: the last one asked for, or 1.0 since the last start.
    float _volume = 1;
    float _targetVolume = 1;
    float _streamVolume = 1;
    int _mute = 0;
    qint64 _currentBufferSize = 0;
    Timer* _slideTimer = nullptr;

    // The polls of one channel start.
    struct PollSeries {
        std::atomic<bool> busy{false};  // a poll is in flight
        std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    };

    Timer* _pollTimer = nullptr;
    std::shared_ptr<PollSeries> _pollSeries;
    QThreadPool _polls;
    std::atomic<int> _pollGeneration{0};
    mutable QMutex _titleMutex;  // _lastTitle, _titleChanged and _facebookURL, shared with the polls
    QList<QPointer<MidrollBannerView>> _adswizzMidrolls;
    bool _midrollsOffLogged = false;

    QString _currentTitle;
    QString _lastTitle;
    QString _titlePrefix;
    QImage _albumImage;
    QString _albumTag;
    QString _facebookURL;
    bool _titleChanged = false;
};

#include "Radio.h"

#include "core/Globals.h"
#include "core/playback/ShoutcastDataSource.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/Application.h"
#include "platform/views/Event.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

void post(const QString& name, const QVariant& object = QVariant()) {
    NotificationCenter::defaultCenter().post(name, object);
}

}  // namespace

Radio::Radio(const QVariantMap& settings, QObject* parent) : QObject(parent) {
    _albumTag = QStringLiteral("image_200");
    const QString idle = Records::text(settings.value(QStringLiteral("Idle Text")));
    const QString playing = Records::text(settings.value(QStringLiteral("Playing Text")));
    _idleText = settings.contains(QStringLiteral("Idle Text")) ? idle
                                                                : QCoreApplication::translate("Radio", "Please select a channel...");
    _playingText = settings.contains(QStringLiteral("Playing Text")) ? playing
                                                                      : QCoreApplication::translate("Radio", "Now Playing:");
    _stream = new AudioStream(this);
    _slideTimer = new Timer(this);

    const QVariantList urls = Records::list(settings.value(QStringLiteral("Channel URL")));
    const QVariantList names = Records::list(settings.value(QStringLiteral("Channel Name")));
    const QVariantList pictures = Records::list(settings.value(QStringLiteral("Channel Picture")));
    const QVariantList albums = Records::list(settings.value(QStringLiteral("Channel Album")));
    const QVariantList sharing = Records::list(settings.value(QStringLiteral("Channel Sharing")));
    const QVariantList ids = Records::list(settings.value(QStringLiteral("Channel ID")));
    for (int i = 0; i < urls.size(); ++i) {
        QVariantMap record{{QStringLiteral("name"), names.value(i)},
                           {QStringLiteral("picture"), pictures.value(i)},
                           {QStringLiteral("url"), urls.value(i)},
                           {QStringLiteral("index"), i}};
        if (i < albums.size()) record.insert(QStringLiteral("album"), albums[i]);
        if (i < sharing.size()) record.insert(QStringLiteral("sharing"), sharing[i]);
        if (i < ids.size()) record.insert(QStringLiteral("id"), ids[i]);
        _channels.append(record);
    }

    AudioSession::shared().setInterruptionListener(this, [this](bool begins) { interruption(begins); });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("radioFadeIn"), [this](const QVariant&) { slideVolumeTo(1.0f); });
    center.addObserver(this, QStringLiteral("radioFadeOut"), [this](const QVariant&) { slideVolumeTo(0.0f); });
    center.addObserver(this, QStringLiteral("RadioPlaying"), [this](const QVariant& v) { streamPlaying(v); });
    center.addObserver(this, QStringLiteral("StreamTitle"), [this](const QVariant& v) { streamTitle(v); });
    center.addObserver(this, QStringLiteral("remoteEvent"), [this](const QVariant& v) { remoteEvent(v); });
}

Radio::~Radio() {
    NotificationCenter::defaultCenter().removeObserver(this);
    _stream->stop();
}

void Radio::setChannel(int index) {
    if (index != _lastChannel) {
        _lastChannel = index;
        post(QStringLiteral("radioChannelChanged"));
    }
}

QString Radio::currentChannelURL() const {
    return Records::map(_channels.value(_lastChannel)).value(QStringLiteral("url")).toString();
}

bool Radio::playing() const {
    if (_externalPlayer) {
        return _externalPlayer->playbackState() == QMediaPlayer::PlayingState;
    }
    return _playing;
}

void Radio::playChannel(int index) {
    if (_externalPlayer) {
        _externalPlayer->play();
        return;
    }
    // Advertising decides whether play is allowed; without it, it always is.
    Application* app = Application::shared();
    const bool active = !app || app->applicationState() == Application::State::Active;
    if (active && Globals::shared() && Globals::shared()->playPrerollBeforeChannel(index)) {
        return;
    }
    playChannelWithoutPreroll(index);
}

void Radio::playLastChannel() {
    playChannel(_lastChannel);
}

void Radio::playChannelWithoutPreroll(int index, const QString& suffix) {
    if (_externalPlayer || _channels.isEmpty()) {
        return;
    }
    if (index < 0 || index >= _channels.size()) {
        Globals::logShared(format(QStringLiteral("no channel %d"), {index}));
        return;
    }
    _albumImage = QImage();
    _lastTitle.clear();
    _currentTitle.clear();
    _interrupted = false;
    stopTitlePoll();
    AudioSession::shared().setCategory(QStringLiteral("MediaPlayback"));
    AudioSession::shared().setActive(true);
    _stream->setDisableTitleReporting(false);
    if (_stream->isPlaying()) {
        if (Globals* g = Globals::shared()) g->reportStream(_channel, false);
        _stream->stop();
    }
    _playing = true;
    if (index != _lastChannel) {
        _lastChannel = index;
        post(QStringLiteral("radioChannelChanged"));
    }
    _channel = index;
    if (Globals* g = Globals::shared()) g->reportStream(index, true);

    const QVariantMap record = Records::map(_channels.value(index));
    _currentSharing = Records::map(record.value(QStringLiteral("sharing")));
    const QString address = Records::text(record.value(QStringLiteral("url"))) + suffix;
    _stream->setSource(nullptr);
    const QUrl url(address);
    std::shared_ptr<AudioDataSource> source;
    if (QFileInfo(url.path()).suffix() == QLatin1String("m3u8")) {
        Globals::logShared(QStringLiteral("HTTP stream"));
        Globals::logShared(format(QStringLiteral("no live-streaming source in this build: %@"), {address}));
    } else {
        Globals::logShared(QStringLiteral("Shoutcast stream"));
        source = std::make_shared<ShoutcastDataSource>(url);
    }
    Globals::logShared(address);
    _stream->setVolume(_mute > 0 ? 0.0f : 1.0f);
    _streamVolume = _mute > 0 ? 0.0f : 1.0f;
    _stream->setSource(source);
    if (source) {
        _stream->play();
    }
    QString name = Records::text(record.value(QStringLiteral("name")));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    post(QStringLiteral("RadioTitle"), format(QStringLiteral("%@ %@"), {_playingText, name}));
}

void Radio::stop() {
    if (_externalPlayer) {
        _externalPlayer->pause();
        post(QStringLiteral("RadioPlaying"), 0);
        return;
    }
    AudioSession::shared().setActive(false);
    if (!_stream->isPlaying()) {
        return;
    }
    _playing = false;
    if (Globals* g = Globals::shared()) g->reportStream(_channel, false);
    _stream->stop();
    _stream->setSource(nullptr);
    stopTitlePoll();
    post(QStringLiteral("RadioTitle"), _idleText);
    _albumImage = QImage();
}

void Radio::stopTitlePoll() {
    // Title documents are polled by a later part of the player.
}

void Radio::slideVolumeTo(float volume) {
    _volume = std::clamp(volume, 0.0f, 1.0f);
    if (_mute > 0) {
        return;
    }
    _targetVolume = _volume;
    slideStep();
}

void Radio::mute(bool on) {
    _mute = on ? _mute + 1 : qMax(0, _mute - 1);
    _targetVolume = _mute > 0 ? 0.0f : _volume;
    slideStep();
}

void Radio::slideStep() {
    const float step = 0.1f;
    if (_streamVolume < _targetVolume) {
        _streamVolume = std::min(_streamVolume + step, _targetVolume);
    } else {
        _streamVolume = std::max(_streamVolume - step, _targetVolume);
    }
    _stream->setVolume(_streamVolume);
    if (std::abs(_streamVolume - _targetVolume) > 1e-6f) {
        _slideTimer->start(0.1, false, [this]() { slideStep(); });
    } else {
        _streamVolume = _targetVolume;
    }
}

QImage Radio::imageForChannel(int index) const {
    const QVariantMap record = Records::map(_channels.value(index));
    const QVariant image = record.value(QStringLiteral("image"));
    if (image.typeId() == QMetaType::QImage) {
        return image.value<QImage>();
    }
    Globals* g = Globals::shared();
    return g ? g->loadImage(Records::text(record.value(QStringLiteral("picture")))) : QImage();
}

void Radio::streamPlaying(const QVariant& state) {
    _playing = Records::doubleValue(state) != 0;
}

void Radio::remoteEvent(const QVariant& value) {
    if (!value.canConvert<Event>()) {
        return;
    }
    const Event event = value.value<Event>();
    const int count = int(_channels.size());
    switch (event.subtype) {
        case Event::RemoteControlPlay:
            playChannel(_lastChannel);
            break;
        case Event::RemoteControlTogglePlayPause:
            if (playing()) {
                stop();
            } else {
                playChannel(_lastChannel);
            }
            break;
        case Event::RemoteControlPause:
        case Event::RemoteControlStop:
            stop();
            break;
        case Event::RemoteControlNextTrack:
        case Event::RemoteControlPreviousTrack: {
            if (count == 0) {
                return;  // nothing to step through
            }
            const int current = std::clamp(_lastChannel, 0, count - 1);
            const int next = event.subtype == Event::RemoteControlNextTrack ? (current + 1) % count
                                                                               : (current + count - 1) % count;
            playChannel(next);
            post(QStringLiteral("radioChannelChanged"));
            break;
        }
        default:
            break;
    }
}

void Radio::interruption(bool begins) {
    if (begins) {
        if (!_interrupted) {
            _interrupted = playing();
            stop();
        }
    } else if (_interrupted) {
        playLastChannel();
    }
}

void Radio::streamTitle(const QVariant& value) {
    QString title = value.toString();
    const QVariantMap settings = Globals::shared() ? Globals::shared()->settings() : QVariantMap();
    const QString cutter = Records::text(settings.value(QStringLiteral("Title Cutter")));
    if (!cutter.isEmpty()) {
        const qsizetype at = title.indexOf(cutter);
        if (at >= 0) {
            title = title.left(qMax<qsizetype>(0, at - 1));
        }
    }
    newTitle(title);
}

void Radio::newTitle(const QString& title) {
    if (title != _currentTitle) {
        _titleChanged = true;
    }
    _currentTitle = title;
    post(QStringLiteral("RadioTitle"), _titlePrefix + title);
}

void Radio::newAlbum(const QImage& image) {
    _albumImage = image;
    post(QStringLiteral("RadioImage"), image);
}

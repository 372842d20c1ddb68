/*
 * Plays one channel at a time from a configured list and keeps volume, title and picture in step
 * with it. Play requests enter through playChannel, which may leave them to an external player or
 * a preroll, and otherwise end in playChannelWithoutPreroll, which stops the old stream and poll
 * before it sets up the new ones. Title documents are fetched on pool threads; their results
 * return to the main thread and are dropped once the poll generation has moved on. Midroll banners
 * are loaded ahead and announced when a title equal to theirs arrives.
 */
#include "Radio.h"

#include "ads/Ads.h"
#include "core/Globals.h"
#include "core/playback/MidrollBannerView.h"
#include "core/playback/HTTPStreamDataSource.h"
#include "core/playback/ShoutcastDataSource.h"
#include "core/xml/XMLNode.h"
#include "core/xml/XMLParser.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/Fetch.h"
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
    _pollTimer = new Timer(this);
    // A series runs one poll at a time, so the second thread lets a new channel's poll begin while
    // the last channel's cancelled request is still ending.
    _polls.setMaxThreadCount(2);

    const QVariantList urls = Records::list(settings.value(QStringLiteral("Channel URL")));
    const QVariantList names = Records::list(settings.value(QStringLiteral("Channel Name")));
    const QVariantList pictures = Records::list(settings.value(QStringLiteral("Channel Picture")));
    const QVariantList albums = Records::list(settings.value(QStringLiteral("Channel Album")));
    const QVariantList sharing = Records::list(settings.value(QStringLiteral("Channel Sharing")));
    const QVariantList ids = Records::list(settings.value(QStringLiteral("Channel ID")));
    // The settings are parallel lists, and the addresses decide how many channels there are.
    // Missing names and pictures become empty values, but album, sharing and id are left out of
    // the record, since playChannelWithoutPreroll starts a poll whenever the record contains an
    // album.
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
    // Posted on the stream thread; the banner is prepared on the main thread.
    center.addObserver(this, QStringLiteral("adswizzMidroll"), [this](const QVariant& v) {
        QPointer<Radio> self(this);
        const QVariantMap midroll = v.toMap();
        RunLoop::performOnMain([self, midroll]() {
            if (self) self->handleAdswizzMidroll(midroll);
        });
    });
}

// Order matters: observers go first so that no notification starts new work, then the poll is
// cancelled so that the wait for the pool is short. The wait is needed because pollThread uses
// members of this object. Pending banners have no parent and would be left behind if not deleted
// here.
Radio::~Radio() {
    NotificationCenter::defaultCenter().removeObserver(this);
    stopTitlePoll();
    _stream->stop();
    _polls.waitForDone();
    for (const QPointer<MidrollBannerView>& banner : std::as_const(_adswizzMidrolls)) {
        delete banner.data();
    }
}

// Chooses a channel without starting it, so _lastChannel, the choice, may differ from _channel,
// the one last started.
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
    // While a preroll plays the channel is only chosen; the end of the preroll starts the channel it
    // stood before.
    Globals* globals = Globals::shared();
    if (globals && globals->ads() && !globals->ads()->playAllowed()) {
        _lastChannel = index;
        return;
    }
    Application* app = Application::shared();
    // Prerolls are tried only in the active state; a start from the background goes straight to
    // the channel. Without an Application object the state counts as active.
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
    // Refused before anything is touched, so a bad index leaves the running stream playing.
    if (index < 0 || index >= _channels.size()) {
        Globals::logShared(format(QStringLiteral("no channel %d"), {index}));
        return;
    }
    _albumImage = QImage();
    {
        // pollThread reads and writes _lastTitle on a pool thread, hence the lock. It is emptied
        // so that a first title equal to the old channel's can still count as new.
        QMutexLocker lock(&_titleMutex);
        _lastTitle.clear();
    }
    _currentTitle.clear();
    _interrupted = false;
    stopTitlePoll();
    AudioSession::shared().setCategory(QStringLiteral("MediaPlayback"));
    AudioSession::shared().setActive(true);
    // startPoll turns the stream's own titles off for channels whose album setting is a map;
    // without this reset the next channel would inherit that.
    _stream->setDisableTitleReporting(false);
    // A stream between the two halves of a restart still plays for the listener.
    if (_stream->isPlaying() || _stream->restartPending()) {
        // Reported while _channel still names the channel that was playing; it changes further
        // down.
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
    // The extension is taken from the path alone, so "/live.m3u8?id=3" still counts as a playlist.
    // The comparison is case-sensitive, and whatever is not "m3u8" goes to the Shoutcast source.
    if (QFileInfo(url.path()).suffix() == QLatin1String("m3u8")) {
        Globals::logShared(QStringLiteral("HTTP stream"));
        source = std::make_shared<HTTPStreamDataSource>(url);
    } else {
        Globals::logShared(QStringLiteral("Shoutcast stream"));
        source = std::make_shared<ShoutcastDataSource>(url);
    }
    Globals::logShared(address);
    // A start plays at full volume, or silently while muted: full volume is what an unmute comes back to.
    _slideTimer->stop();
    _volume = 1.0f;
    _targetVolume = _mute > 0 ? 0.0f : 1.0f;
    _streamVolume = _targetVolume;
    _stream->setVolume(_streamVolume);
    _stream->setSource(source);
    if (source) {
        _stream->play();
    }
    QString name = Records::text(record.value(QStringLiteral("name")));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    post(QStringLiteral("RadioTitle"), format(QStringLiteral("%@ %@"), {_playingText, name}));
    if (record.contains(QStringLiteral("album"))) {
        startPoll(record.value(QStringLiteral("album")));
    }
}

void Radio::stop() {
    if (_externalPlayer) {
        _externalPlayer->pause();
        post(QStringLiteral("RadioPlaying"), 0);
        return;
    }
    // The audio session is given up even when nothing plays; beyond that, stopping an idle stream
    // changes nothing and reports nothing.
    AudioSession::shared().setActive(false);
    // During a restart the stream is stopped for a moment with its new play still to come: stopping
    // then cancels that play, and the stop is reported as any other.
    if (!_stream->isPlaying() && !_stream->restartPending()) {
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

// Has to run before startPoll, which replaces _pollSeries without cancelling the old one. The
// generation is raised before the flag is set, so a request cut short by the flag finds itself
// stale in pollThread and is not logged as a failure.
void Radio::stopTitlePoll() {
    _pollTimer->stop();
    ++_pollGeneration;  // polls still under way hand nothing on
    if (_pollSeries) {
        _pollSeries->cancelled->store(true);  // and a running request ends now
        _pollSeries.reset();
    }
}

// Fades from the present volume, so a new target in mid-fade turns it round without a jump. From 1
// to 0 takes ten steps of 0.1, the first at once and the others a tenth of a second apart, about
// 0.9 seconds in all.
void Radio::slideVolumeTo(float volume) {
    _volume = std::clamp(volume, 0.0f, 1.0f);
    if (_mute > 0) {
        return;
    }
    _targetVolume = _volume;
    slideStep();
}

// Mutes are counted: after two mutes a single unmute still leaves the target at 0, and an unmute
// too many stops the count at 0.
void Radio::mute(bool on) {
    // Fades asked for while muted only change _volume, so the last unmute slides back to the volume the
    // radio had, or was last asked to have.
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
    // Repeated float steps may end a hair off the target; a rest within the tolerance counts as
    // arrived and needs no further tick.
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
            // Wraps at both ends: with 5 channels, next from 4 gives 5 % 5 = 0 and previous from 0
            // gives 4 % 5 = 4. Adding count before subtracting keeps the left side from going
            // negative.
            const int next = event.subtype == Event::RemoteControlNextTrack ? (current + 1) % count
                                                                               : (current + count - 1) % count;
            playChannel(next);
            // playChannel says nothing about the new choice while a preroll holds it back, so the
            // change is posted here; on the ordinary path observers may hear it twice.
            post(QStringLiteral("radioChannelChanged"));
            break;
        }
        default:
            break;
    }
}

void Radio::interruption(bool begins) {
    if (begins) {
        // A further begin leaves a flag already set alone: the radio has been stopped by then, and
        // asking again would lose the wish to resume. playChannelWithoutPreroll clears the flag
        // when a channel starts.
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
            // The character before the cutter goes too: with the cutter "[", "Artist - Song [x]"
            // has it at 14 and keeps 13 characters, "Artist - Song". A cutter at 0 or 1 leaves an
            // empty title.
            title = title.left(qMax<qsizetype>(0, at - 1));
        }
    }
    newTitle(title);
}

void Radio::newTitle(const QString& title) {
    if (title != _currentTitle) {
        QMutexLocker lock(&_titleMutex);
        // Tells pollThread that a picture may be due even though the document's own title has not
        // changed.
        _titleChanged = true;
    }
    _currentTitle = title;
    post(QStringLiteral("RadioTitle"), _titlePrefix + title);
    for (int i = 0; i < _adswizzMidrolls.size(); ++i) {
        MidrollBannerView* banner = _adswizzMidrolls[i];
        if (!banner) {
            continue;
        }
        if (banner->record().value(QStringLiteral("title")).toString() == title) {
            // Off the list before it is announced, so neither ~Radio nor the limit on pending
            // banners deletes one that has found an owner.
            _adswizzMidrolls.removeAt(i);
            // The parent is looked at as soon as post returns: an observer has to claim the banner
            // before then and must not delete it during the call.
            post(QStringLiteral("adswizz"), QVariant::fromValue<QObject*>(banner));
            // The observer takes the banner over by giving it a parent; an unclaimed one goes.
            if (!banner->parentWidget()) {
                banner->deleteLater();
            }
            break;
        }
    }
}

void Radio::newAlbum(const QImage& image) {
    _albumImage = image;
    post(QStringLiteral("RadioImage"), image);
}

// ---- title documents ----

void Radio::startPoll(const QVariant& album) {
    // A map brings its own tags and interval, and its titles replace the stream's. Plain text is
    // just the document's address: no TitleTag is set, so pollThread finds no title and loads a
    // picture only after newTitle has flagged a change in the stream's title.
    QVariantMap settings;
    double interval = 10;
    if (Records::isMap(album)) {
        settings = Records::map(album);
        _stream->setDisableTitleReporting(true);
        const double given = Records::doubleValue(settings.value(QStringLiteral("Interval")));
        interval = settings.contains(QStringLiteral("Interval")) ? given : 10;
    } else {
        settings = {{QStringLiteral("AlbumTag"), _albumTag.isEmpty() ? QStringLiteral("image_200") : _albumTag},
                    {QStringLiteral("Url"), Records::text(album)}};
    }
    interval = std::max(1.0, interval);  // a document is never polled more than once a second
    _pollSeries = std::make_shared<PollSeries>();
    pollChannelInfo(settings);
    _pollTimer->start(interval, true, [this, settings]() { pollChannelInfo(settings); });
}

void Radio::pollChannelInfo(const QVariant& album) {
    const QVariantMap settings = Records::map(album);
    if (!_pollSeries) {
        _pollSeries = std::make_shared<PollSeries>();
    }
    // The job keeps its own series alive. After stopTitlePoll has dropped it, the busy flag
    // cleared at the end is the old one and has no effect on the next channel's polls.
    const std::shared_ptr<PollSeries> series = _pollSeries;
    if (series->busy.exchange(true)) {
        return;  // the last poll still waits for its server: no second one behind it
    }
    // Read before the job is queued, so a stop that comes while it waits for a thread already
    // makes it stale.
    const int generation = _pollGeneration;
    QPointer<Radio> self(this);
    _polls.start([self, settings, generation, series]() {
        if (self) {
            self->pollThread(settings, generation, series->cancelled);
        }
        series->busy.store(false);
    });
}

// Searches beneath the given node, not the node itself, which is why pollThread compares the
// root's name separately. With children a and b, and t beneath a, the order is a, t, b.
std::optional<QString> Radio::findTag(const QString& name, const XMLNodePtr& from) {
    // Children in order, each followed by its own children; a child of that name answers with its text,
    // and when it has none the search goes on after the level it stood in. Without recursion: pages can
    // nest deeply.
    if (!from || !from->children()) {
        return std::nullopt;
    }
    struct Frame {
        const XMLNodeList* list;
        qsizetype next;
    };
    std::vector<Frame> frames{{&*from->children(), 0}};
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next >= frame.list->size()) {
            frames.pop_back();
            continue;
        }
        const XMLNodePtr& child = frame.list->at(frame.next++);
        if (child->name() == name) {
            if (child->value()) {
                return child->value();
            }
            frames.pop_back();  // no text: its siblings are not looked at
            continue;
        }
        if (child->children()) {
            // The push may move the frames in memory, so `frame` is not to be used after it. Its
            // `next` was advanced above, and the level resumes behind this child.
            frames.push_back({&*child->children(), 0});
        }
    }
    return std::nullopt;
}

namespace {

// Only web addresses are loaded; text that is not a valid address yet gets its escapes added.
QUrl albumAddress(const QString& text, bool escape) {
    QUrl url(text, QUrl::StrictMode);
    // A space in the path, for instance, fails strict parsing; the tolerant mode turns it into
    // %20.
    if (!url.isValid() && escape) {
        url = QUrl(text, QUrl::TolerantMode);
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return QUrl();
    }
    return url;
}

}  // namespace

// Runs on a pool thread: the title state shared with the main thread is kept under _titleMutex,
// and results are handed over by performOnMain. Staleness is checked again after a fetch, since
// the channel may have changed during the wait.
void Radio::pollThread(const QVariantMap& settings, int generation,
                       const std::shared_ptr<std::atomic<bool>>& cancelled) {
    auto stale = [this, generation]() { return generation != _pollGeneration.load(); };
    const QUrl documentUrl = albumAddress(Records::text(settings.value(QStringLiteral("Url"))), false);
    if (!documentUrl.isValid() || stale()) {
        return;
    }
    HttpRequest documentRequest;
    documentRequest.url = documentUrl;
    documentRequest.timeout = 10;
    documentRequest.cancelled = cancelled;
    const HttpResponse document = Fetch::perform(documentRequest);
    if (stale()) {
        return;
    }
    if (!document.succeeded()) {
        qWarning().noquote() << "Radio: title document" << documentUrl.toDisplayString() << "failed:"
                             << (document.completed() ? QStringLiteral("status %1").arg(document.status)
                                                      : document.error);
        return;
    }
    XMLParser parser(document.body);
    const XMLNodePtr root = parser.root();
    if (!root) {
        return;
    }
    auto tag = [&](const char* key) -> std::optional<QString> {
        const QVariant name = settings.value(QLatin1String(key));
        return name.isValid() ? findTag(Records::text(name), root) : std::nullopt;
    };
    const std::optional<QString> artist = tag("ArtistTag");
    const std::optional<QString> title = tag("TitleTag");
    std::optional<QString> album = tag("AlbumTag");
    const std::optional<QString> like = findTag(QStringLiteral("facebookLikeLink"), root);
    const QVariant albumTag = settings.value(QStringLiteral("AlbumTag"));
    if (!album && albumTag.isValid() && root->name() == Records::text(albumTag)) {
        album = root->value();
    }
    const QString shown = artist && title ? format(QStringLiteral("%@ - %@"), {*artist, *title})
                                          : title.value_or(QString());
    QUrl image;
    {
        // Only the decision is made under the lock; the picture is fetched after its release, so
        // newTitle does not wait for the network.
        QMutexLocker lock(&_titleMutex);
        if (like) {
            _facebookURL = *like;
        }
        // A new title loads its picture at once, an old or missing one only if newTitle has
        // flagged a change. When a document first says "A", the picture is loaded and newTitle
        // raises the flag; the next poll, again with "A", loads it once more and clears the flag,
        // and the third loads nothing.
        if (!title || title->isEmpty() || *title == _lastTitle) {
            if (album && _titleChanged) {
                _titleChanged = false;
                image = albumAddress(*album, false);
            }
        } else {
            _lastTitle = *title;
            if (album) {
                image = albumAddress(*album, true);
            }
        }
    }
    if (image.isValid()) {
        HttpRequest request;
        request.url = image;
        request.timeout = 10;
        request.cancelled = cancelled;
        const HttpResponse response = Fetch::perform(request);
        // A failed or undecodable picture becomes a null image, and the one shown before stays.
        const QImage picture = response.succeeded() ? QImage::fromData(response.body) : QImage();
        if (!picture.isNull() && !stale()) {
            QPointer<Radio> self(this);
            RunLoop::performOnMain([self, picture, generation]() {
                if (self && generation == self->_pollGeneration.load()) self->newAlbum(picture);
            });
        }
    }
    // Handed on at each poll, changed or not, and after the picture, so a slow picture holds the
    // title back.
    if (title && !title->isEmpty() && !stale()) {
        QPointer<Radio> self(this);
        RunLoop::performOnMain([self, shown, generation]() {
            if (self && generation == self->_pollGeneration.load()) self->newTitle(shown);
        });
    }
}

// ---- in-stream ads ----

void Radio::handleAdswizzMidroll(const QVariantMap& midroll) {
    // The zone belongs to _channel, the one last started, not to the listener's latest choice.
    const QVariantMap record = Records::map(_channels.value(_channel));
    const QString zone = Records::text(record.value(QStringLiteral("adswizz")));
    const QString cacheBreaker = format(QStringLiteral("%.0f"), {double(Clock::now().toMSecsSinceEpoch()) / 1000.0});
    const QString server = Bundle::main().objectForInfoDictionaryKey(QStringLiteral("AudioAdServer")).toString();
    if (server.isEmpty()) {
        // No built-in ad server: without one in the bundle no banner is asked for.
        if (!_midrollsOffLogged) {
            _midrollsOffLogged = true;
            Globals::logShared(QStringLiteral("in-stream ad banners off: no AudioAdServer in the bundle"));
        }
        return;
    }
    const QUrl base(server);
    QUrl url = base.resolved(QUrl(QStringLiteral("/www/delivery/afr.php")));
    // Zone and context are encoded before they join the query, so an "&" inside one stays part of
    // its value.
    url.setQuery(format(QStringLiteral("zoneid=%@&context=%@&cb=%@"),
                        {PercentEncoding::encode(zone), PercentEncoding::encode(Records::text(midroll.value(QStringLiteral("adswizzcontext")))),
                         cacheBreaker}),
                 QUrl::StrictMode);
    // newTitle later compares this title to recognise the ad; a duration of 30,000 becomes 30
    // seconds.
    const QVariantMap bannerRecord{
        {QStringLiteral("title"), midroll.value(QStringLiteral("title"))},
        {QStringLiteral("seconds"), Records::doubleValue(midroll.value(QStringLiteral("duration"))) * 0.001}};
    // Created without a parent: the radio owns it through the list until an observer claims it.
    // The signal is connected before load() so that the finish cannot be missed.
    auto* banner = new MidrollBannerView(bannerRecord);
    connect(banner, &QWebEngineView::loadFinished, this, [this, banner](bool) { webViewDidFinishLoad(banner); });
    banner->load(url);
    _adswizzMidrolls.append(banner);
    while (_adswizzMidrolls.size() > kMaxPendingMidrolls) {
        // Banners whose title never played do not pile up.
        if (MidrollBannerView* oldest = _adswizzMidrolls.takeFirst()) {
            oldest->deleteLater();
        }
    }
}

// The load's outcome is not asked for: a page without an image, as a failed load may leave,
// measures 0 x 0 and gets the default height.
void Radio::webViewDidFinishLoad(MidrollBannerView* banner) {
    if (banner) {
        banner->fitToPage();
    }
}

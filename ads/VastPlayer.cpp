/*
 * Plays the cached media of one ad, shows its picture or companion page in a BannerView and sends
 * the tracking requests. playVastAd builds the player and the page, then a repeating timer drives
 * audioTimerCall or movieTimerCall, which start playback once the player is ready, report progress
 * and detect the end or a stall. A companion page goes its own way: loaded, measured by script,
 * shown, and taken out after its duration. Reports go out for the ad and its parents. Delegate
 * calls may destroy the player, so code that continues after one checks a guard first.
 */
#include "ads/VastPlayer.h"

#include "ads/WSAd.h"
#include "core/Globals.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"
#include "platform/net/RequestQueue.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"

#if __has_include("platform/audio/AudioPlayer.h")
#include "platform/audio/AudioPlayer.h"
// Defined when the header exists in the build. Otherwise makePlayer has no built-in player for
// sound and returns null, and playVastAd passes over such media.
#define VASTPLAYER_HAS_AUDIO_PLAYER 1
#endif
#if __has_include("platform/views/VideoPlayer.h")
#include "platform/views/VideoPlayer.h"
#define VASTPLAYER_HAS_VIDEO_PLAYER 1
#endif

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Animation words of the container: a quarter turn about the horizontal axis with a fade, up (in) and
// down (out).
constexpr int inAnimation = BannerView::TurnHorizontal | BannerView::Fade | BannerView::Up;     // 147
constexpr int outAnimation = BannerView::TurnHorizontal | BannerView::Fade | BannerView::Down;  // 148

// Seconds the position may fall behind the time played before the play counts as stalled.
constexpr double audioStallSeconds = 4;
constexpr double videoStallSeconds = 2;
// The near-end callback comes this many seconds before the end.
constexpr double nearEndSeconds = 2;
// The companion height when its page shows no image.
constexpr double defaultCompanionHeight = 50;

// Indexed by the level that the timer calls compute, so the order must stay as it is and the last
// index is 4.
const char* const progressEvents[] = {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"};

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The whole part of a finite value as an int, kept within the int range; callers never pass NaN.
int wholePart(double value) {
    // Converting a double outside the int range is undefined, so the value is clamped first.
    // Rounding goes downwards: 7.9 gives 7 and -0.3 gives -1.
    return int(std::clamp(std::floor(value), double(INT_MIN), double(INT_MAX)));
}

// Guards the divisions by duration below. Players may report 0, infinity or NaN while the length
// is not known.
bool knownDuration(double duration) {
    return std::isfinite(duration) && duration > 0;
}

QVariantMap widespaceSettings() {
    Globals* globals = Globals::shared();
    return globals ? Records::map(globals->settings().value(QStringLiteral("Widespace"))) : QVariantMap();
}

// The ad and its parents up to the root, leaf first.
std::vector<std::shared_ptr<VastAd>> chainFrom(const std::shared_ptr<VastAd>& leaf) {
    std::vector<std::shared_ptr<VastAd>> chain;
    // Parents are weakly held, so the walk ends at the root or where a parent has been released.
    // The cap of 64 ends it as well if parent links ever form a circle.
    for (std::shared_ptr<VastAd> ad = leaf; ad && chain.size() < 64; ad = ad->parent.lock()) {
        chain.push_back(ad);
    }
    return chain;
}

std::vector<std::shared_ptr<VastMedia>> mediaOf(const VastAd& ad) {
    std::vector<std::shared_ptr<VastMedia>> found;
    if (ad.ads) {
        for (const auto& creative : *ad.ads) {
            if (auto media = std::dynamic_pointer_cast<VastMedia>(creative)) {
                found.push_back(media);
            }
        }
    }
    return found;
}

}  // namespace

VastPlayer::VastPlayer(QObject* parent) : QObject(parent) {
    // Left unset when the setting is absent; handleTimeRemaining then posts no ticker texts.
    const QVariant ticker = widespaceSettings().value(QStringLiteral("Ticker Text"));
    if (ticker.isValid()) {
        _tickerText = Records::text(ticker);
    }
}

VastPlayer::~VastPlayer() {
    // The holder goes last: stop may first move the picture of a running video into it and then
    // drop the player.
    stop();
    _videoHolder.reset();
}

std::unique_ptr<MediaPlayer> VastPlayer::makePlayer(const QUrl& file, bool video) const {
    // A factory that has been set replaces the built-in players entirely, for sound and video
    // alike.
    if (_playerFactory) {
        return _playerFactory(file, video);
    }
    if (video) {
#ifdef VASTPLAYER_HAS_VIDEO_PLAYER
        return std::make_unique<VideoPlayer>(file);
#endif
    } else {
#ifdef VASTPLAYER_HAS_AUDIO_PLAYER
        return std::make_unique<AudioPlayer>(file);
#endif
    }
    return nullptr;
}

bool VastPlayer::playVastAd(const std::shared_ptr<VastAd>& ad, QWidget* inView, const QRect& frame) {
    // Ends whatever was playing, so that timers, delayed calls and views of the previous ad do not
    // reach into this one.
    stop();
    const double viewWidth = inView ? inView->width() : 0;
    _lastTimeLeft = 0;
    _ad = ad;
    _targetView = inView;
    _targetFrame = frame;
    _companionShown = false;
    if (!ad || !ad->ads) {
        return false;
    }

    double mediaDuration = 0;
    for (const auto& creative : *ad->ads) {
        if (auto media = std::dynamic_pointer_cast<VastMedia>(creative)) {
            const QUrl file = media->cachedURL();
            if (file.isEmpty()) {
                continue;  // never cached: nothing to play
            }
            // Decides between the two paths: sound needs no container, video gets a BannerView
            // below.
            const bool video = media->size.width() > 0;  // sound has no width
            std::unique_ptr<MediaPlayer> player = makePlayer(file, video);
            if (!player) {
                continue;
            }
            _media = media;
            mediaDuration = media->duration;
            // Reached for each playable media in the list, so a later one replaces an earlier one
            // and the last is played.
            dropPlayer();
            _player = std::move(player);
            // One below the first level, so that level 0 counts as progress and "start" is
            // reported.
            _process = -1;
            _willEndCallbackMade = false;
            _animatedIn = false;
            // A negative value means playback has not begun; the stall test waits for a real start
            // time.
            _playStartTime = -1;
            _audio = !video;
            if (_audio) {
                // Playback is not started here. The tick does that once the player reports it is
                // ready.
                _timer.start(tickSeconds, true, [this] { tick(); });
                continue;
            }
            QSizeF size = media->size;
            if (size.width() != viewWidth && size.width() > 0) {
                // Fits the picture to the width of the view and keeps its proportions: 640 x 360
                // in a view 320 wide becomes 320 x 180.
                size = QSizeF(viewWidth, viewWidth * size.height() / size.width());
            }
            _mediaSize = size;
            removeBannerAtOnce();
            // The container is empty for now; movieTimerCall adds the picture and animates it in
            // when the player is ready.
            auto* banner = new BannerView(frame, inView);
            banner->setShadowRadius(0);
            banner->setDelegate(this);
            if (ad->closable) {
                banner->addCloseButton();
            }
            _banner = banner;
            _animatedOut = false;
            _timer.start(tickSeconds, true, [this] { tick(); });
        } else if (auto companion = std::dynamic_pointer_cast<VastBanner>(creative)) {
            // Banners from the reader have duration 0, so a companion normally lasts as long as
            // the playable media before it in the list. With no such media before it, the result
            // is 0.
            const double duration = companion->duration == 0 ? mediaDuration : companion->duration;
            QSizeF size = companion->size;
            if (size.width() > bannerMaxWidth) {
                size = QSizeF(bannerMaxWidth, bannerMaxWidth * size.height() / size.width());
            }
            // Created without a parent and owned here until companionSized hands it to a
            // container, so a page that is not shown in time can simply be released.
            auto webView = std::make_unique<WebView>(WSAd::profile());
            webView->setGeometry(QRect(QPoint(0, 0), size.toSize()));
            webView->setTransparentBackground(true);
            webView->setScrollingEnabled(false);
            // Both callbacks are set before loading starts, so that neither the first navigation
            // nor the end of loading is missed.
            webView->setShouldStartLoad(
                [this](const QUrl& url, WebView::NavigationType type) { return companionLink(url, type); });
            webView->onDidFinishLoad(
                [this, duration](WebView& view) { companionLoaded(&view, duration); });
            if (!companion->url.isEmpty()) {
                webView->loadRequest(companion->url);
            } else {
                const QString base = Records::text(widespaceSettings().value(QStringLiteral("Base URL")));
                // The base address lets relative links inside the HTML resolve.
                webView->loadHTMLString(companion->html, QUrl(base));
            }
            _ownedWebView = std::move(webView);  // an earlier companion's view goes
            _webView = _ownedWebView.get();
            _mediaPlaysAfterClick = companion->mediaPlaysAfterClick;
        }
    }

    // A companion alone does not count as playable: its page is released again and the caller gets
    // false.
    if (!_player) {
        stop();
        return false;
    }
    AudioSession::shared().setCategory(QStringLiteral("MediaPlayback"));
    AudioSession::shared().setActive(true);
    reportImpression();
    return true;
}

// Timers and delayed calls are cancelled first, so that none of them runs on what is taken down
// next. The banner goes before the player so that the picture is moved out of it first. The
// delegate is not told that the ad finished.
void VastPlayer::stop() {
    _timer.stop();
    _bannerOut.cancel();
    _linkOut.cancel();
    _finishCall.cancel();
    removeBannerAtOnce();
    dropPlayer();
    _ownedWebView.reset();
    _webView = nullptr;
}

void VastPlayer::setBannerFrame(const QRect& frame) {
    if (_banner) {
        _banner->setBannerFrame(frame);
    }
}

void VastPlayer::dropPlayer() {
    if (_player) {
        _player->pause();
        _player.reset();
    }
}

// The picture was made a child of the button in the container, and Qt destroys children along with
// their parent. Parking it in a hidden holder lets the container go without taking the picture
// with it.
void VastPlayer::detachPlayerLayer(BannerView* banner) {
    if (!banner) {
        return;
    }
    QWidget* layer = banner->playerLayer();
    banner->setPlayerLayer(nullptr);
    if (layer) {
        if (!_videoHolder) {
            _videoHolder = std::make_unique<QWidget>();
        }
        layer->hide();
        layer->setParent(_videoHolder.get());
    }
}

void VastPlayer::removeBannerAtOnce() {
    if (BannerView* banner = _banner) {
        // Cleared before the view is removed, so that code reached during the removal finds no
        // current banner. The delegate is unset for the same reason: no callbacks from a view on
        // its way out.
        _banner = nullptr;
        detachPlayerLayer(banner);
        banner->setDelegate(nullptr);
        View::removeFromSuperview(banner);
    }
}

// Posts the fade-out of the radio even without a banner; outtis is the counterpart that brings it
// back.
void VastPlayer::innis(BannerView* banner) {
    NotificationCenter::defaultCenter().post(QStringLiteral("radioFadeOut"));
    if (banner) {
        banner->animateIn(inAnimation);
    }
}

void VastPlayer::outtis(BannerView* banner) {
    NotificationCenter::defaultCenter().post(QStringLiteral("radioFadeIn"));
    // The pending exits are dropped because this is the exit; left alone, they would post the
    // fade-in a second time.
    _bannerOut.cancel();
    _linkOut.cancel();
    if (banner) {
        banner->animateOut(outAnimation);
        // The container removes itself after its animation, so the pointer is not kept here.
        banner->setSelfDestruct(true);
    }
    // A delayed call may bring an older banner; the current one is forgotten only if it is the one
    // leaving.
    if (_banner == banner) {
        _banner = nullptr;
    }
}

void VastPlayer::tick() {
    if (_audio) {
        audioTimerCall();
    } else {
        movieTimerCall();
    }
}

void VastPlayer::audioTimerCall() {
    if (!_player) {
        _timer.stop();
        return;
    }
    // The delegate may destroy this object during the near-end call; the guard shows whether
    // members may still be used.
    QPointer<VastPlayer> self(this);
    // A position that is not finite or is negative counts as 0, which keeps the arithmetic below
    // defined.
    const double position = std::max(0.0, std::isfinite(_player->position()) ? _player->position() : 0.0);
    const double duration = _player->duration();
    const bool known = knownDuration(duration);
    if (known) {
        handleTimeRemaining(wholePart(duration - position));
    }
    // Runs once per ad. The clock value taken here is what the stall test measures against.
    if (_player->isReady() && !_animatedIn) {
        _animatedIn = true;
        _player->play();
        _playStartTime = Clock::seconds();
    }
    if (!known) {
        return;  // no progress, no end without a length
    }
    // Runs one second ahead of the position. For 30 seconds: position 0 gives 0.13, so level 0;
    // 6.5 gives 1, 14 gives 2, 21.5 gives 3 and 29 gives 4. A level jumped over between two ticks
    // is not reported.
    const int level = wholePart((position + 1) * 4 / duration);
    if (level > _process) {
        _process = level;
        reportMediaProcess(level);
    }
    // Compared in tenths of a second, with one tenth of tolerance, since a player may stop just
    // short of its length. For 30 seconds, 29.9 gives 299 + 1 >= 300 and ends; 29.8 gives 299 and
    // does not.
    const bool ended = std::round(position * 10) + 1 >= std::round(duration * 10);
    // With playback begun 10 seconds ago, position 5.5 lags by 4.5 and counts as stalled; position
    // 7 lags by 3 and does not.
    const bool stalled = _playStartTime >= 0 && Clock::seconds() - _playStartTime - position > audioStallSeconds;
    // Placed before the end test, so the delegate gets this call even when the same tick finds the
    // end. For 30 seconds it comes once the position passes 28.
    if (!_willEndCallbackMade && position > duration - nearEndSeconds) {
        _willEndCallbackMade = true;
        if (_delegate) {
            _delegate->vastPlayer(this, _ad);
            if (!self) {
                return;
            }
        }
    }
    if (!ended && !stalled) {
        return;
    }
    dropPlayer();
    _timer.stop();
    if (_banner) {
        removeBannerAtOnce();
    } else if (_webView) {
        // The companion never came in: it is let go without telling the player anything more.
        _ownedWebView.reset();
        _webView = nullptr;
    }
    // Told one tick later by a delayed call, which stop and the close button can still cancel.
    _finishCall = DelayedCall::after(this, tickSeconds, [this] { reportFinished(); });
}

void VastPlayer::movieTimerCall() {
    if (!_player) {
        _timer.stop();
        return;
    }
    QPointer<VastPlayer> self(this);
    const double position = std::max(0.0, std::isfinite(_player->position()) ? _player->position() : 0.0);
    const double duration = _player->duration();
    const bool known = knownDuration(duration);
    if (known) {
        handleTimeRemaining(wholePart(duration - position));
    }
    if (_player->isReady() && !_animatedIn) {
        _animatedIn = true;
        // Without a container the video still plays, but with no picture and no button.
        if (BannerView* banner = _banner) {
            const QRect frame(QPoint(0, 0), _mediaSize.toSize());
            // The button lies under the picture as its parent and takes the clicks; the picture's
            // own interaction is switched off below so that they get through to it.
            auto* button = new Button;
            button->setGeometry(frame);
            View::setAutoresizingMask(button, View::FlexibleWidth | View::FlexibleHeight |
                                                  View::FlexibleTopMargin | View::FlexibleBottomMargin);
            button->onTouchUpInside([this](Button&) { mediaClicked(); });
            if (QWidget* picture = _player->videoView()) {
                picture->setParent(button);
                picture->setGeometry(frame);
                View::setAutoresizingMask(picture, View::FlexibleWidth | View::FlexibleHeight);
                View::setUserInteractionEnabled(picture, false);
                picture->show();
                // Remembered by the container so that detachPlayerLayer can find the picture again
                // and save it before the container is destroyed.
                banner->setPlayerLayer(picture);
            }
            banner->addSubview(button);
            innis(banner);
        }
        _playStartTime = Clock::seconds();
        _player->play();
    }
    const bool started = _playStartTime >= 0;
    if (known) {
        const int level = wholePart((position + 1) * 4 / duration);
        if (level > _process) {
            _process = level;
            reportMediaProcess(level);
        }
    }
    const bool ended = known && std::round(position * 10) + 1 >= std::round(duration * 10);
    const bool stalled =
        known && started && Clock::seconds() - _playStartTime - position > videoStallSeconds;
    // A failed player ends the ad even when its length is unknown, which is why there is no early
    // return for an unknown length in this method. The end and stall tests need a known length.
    if (_player->hasFailed() || (!_animatedOut && (ended || stalled))) {
        dropPlayer();
        _timer.stop();
        _animatedOut = true;
        if (_banner) {
            detachPlayerLayer(_banner);
        }
        outtis(_banner);
        if (_delegate) {
            // The last step before returning, because the delegate may start another ad or destroy
            // this object.
            _delegate->vastPlayerFinished(this, _ad);
        }
        return;
    }
    if (known && !_willEndCallbackMade && position > duration - nearEndSeconds) {
        _willEndCallbackMade = true;
        if (_delegate) {
            _delegate->vastPlayer(this, _ad);
        }
    }
}

void VastPlayer::handleTimeRemaining(int seconds) {
    // Ticks come more often than the number changes: 29.4 and 29.1 seconds left both give 29, and
    // the text is posted once.
    if (seconds == _lastTimeLeft) {
        return;
    }
    _lastTimeLeft = seconds;
    if (_tickerText.isNull()) {
        return;
    }
    // Below one second an empty text is posted, which clears the ticker.
    const QString text = seconds < 1 ? QString() : format(_tickerText, {seconds});
    NotificationCenter::defaultCenter().post(QStringLiteral("AdTickerText"), text);
}

void VastPlayer::reportURL(const QUrl& url) {
    if (!isWebAddress(url)) {
        return;
    }
    // A queue set on this player comes first, then the shared one. With neither, the report is
    // dropped silently.
    RequestQueue* queue = _requests;
    if (!queue) {
        Globals* globals = Globals::shared();
        queue = globals ? globals->requestQueue() : nullptr;
    }
    if (queue) {
        queue->get(url, {{QByteArrayLiteral("User-Agent"), Vast::userAgent()}}, 10);
    }
}

void VastPlayer::reportImpression() {
    // Wrappers carry impressions of their own, so the parents' addresses are requested along with
    // those of the ad being played.
    for (const auto& ad : chainFrom(_ad)) {
        if (ad->impressions) {
            for (const QUrl& url : *ad->impressions) {
                reportURL(url);
            }
        }
    }
}

void VastPlayer::reportMediaProcess(int level) {
    // Short media can pass the last level: with a length of 2 seconds, position 1.5 gives 2.5 * 4
    // / 2 = 5, which has no event.
    if (level < 0 || level > 4) {
        return;
    }
    const QString event = QString::fromLatin1(progressEvents[level]);
    for (const auto& ad : chainFrom(_ad)) {
        // Looks at the tracking links of all media at each level, not just those of the one being
        // played, because a wrapper's media carries links but often no file.
        for (const auto& media : mediaOf(*ad)) {
            if (!media->trackingEvents) {
                continue;
            }
            for (const auto& link : *media->trackingEvents) {
                if (link && link->type == event) {
                    reportURL(link->url);
                }
            }
        }
    }
}

void VastPlayer::reportClick() {
    for (const auto& ad : chainFrom(_ad)) {
        for (const auto& media : mediaOf(*ad)) {
            if (!media->videoClicks) {
                continue;
            }
            for (const auto& link : *media->videoClicks) {
                // The ClickThrough link is left out here: it is the page to open and goes to the
                // delegate in mediaClicked.
                if (link && (link->type == QLatin1String("ClickTracking") ||
                             link->type == QLatin1String("CustomClick"))) {
                    reportURL(link->url);
                }
            }
        }
    }
}

void VastPlayer::reportFinished() {
    if (_delegate) {
        _delegate->vastPlayerFinished(this, _ad);
    }
}

void VastPlayer::mediaClicked() {
    QPointer<VastPlayer> self(this);
    if (_media && _media->videoClicks) {
        // A copy, because the delegate may start another ad during the loop and so replace the
        // media the list belongs to.
        const VastLinkList links = *_media->videoClicks;
        for (const auto& link : links) {
            if (!link || link->type != QLatin1String("ClickThrough")) {
                continue;
            }
            if (_delegate) {
                _delegate->vastPlayerRequestsURL(this, link->url);
                if (!self) {
                    return;
                }
                // Tested again, since the call before may have unset the delegate.
                if (_delegate) {
                    _delegate->vastPlayer(this, _ad);
                    if (!self) {
                        return;
                    }
                }
            }
            _clicked = true;
            outtis(_banner);
        }
    }
    // Runs whether or not a ClickThrough was found, so the click is counted even when there is no
    // page to open.
    reportClick();
}

void VastPlayer::companionLoaded(WebView* view, double duration) {
    // Ignores a page that has since been replaced, and further load events once the companion is
    // on screen.
    if (!view || view != _webView || _companionShown) {
        return;
    }
    // The script results arrive after this method has returned, when the player or the page may be
    // gone; each step checks both guards.
    QPointer<VastPlayer> self(this);
    QPointer<WebView> page(view);
    const QString viewport = format(
        QStringLiteral("viewport = document.querySelector('meta[name=viewport]');viewport.setAttribute('content', "
                       "'width=%dpx; initial-scale=1.0; maximum-scale=1.0; user-scalable=0;');"),
        {view->width()});
    // Script results come later, one after the other: the viewport, then the image's width and height.
    view->evaluateJavaScript(viewport, [self, page, duration](const QVariant&) {
        if (!self || !page) {
            return;
        }
        page->evaluateJavaScript(
            QStringLiteral("document.body.getElementsByTagName('img')[0].clientWidth"),
            [self, page, duration](const QVariant& width) {
                if (!self || !page) {
                    return;
                }
                page->evaluateJavaScript(
                    QStringLiteral("document.body.getElementsByTagName('img')[0].clientHeight"),
                    [self, page, duration, width](const QVariant& height) {
                        if (!self || !page) {
                            return;
                        }
                        // A result that is no number, as when the page has no image, converts to
                        // 0, and companionSized then uses the default height.
                        self->companionSized(page, duration, width.toDouble(), height.toDouble());
                    });
            });
    });
}

void VastPlayer::companionSized(WebView* view, double duration, double width, double height) {
    // Checked again because a page may finish loading twice and start two rounds of measuring; the
    // first to arrive here shows the companion.
    if (view != _webView || _companionShown) {
        return;
    }
    if (!std::isfinite(width)) {
        width = 0;
    }
    if (!std::isfinite(height)) {
        height = 0;
    }
    if (width > bannerMaxWidth) {
        // The page is narrowed to the maximum width, so the height shrinks in proportion: an image
        // twice as wide as allowed keeps half its height.
        height = bannerMaxWidth * height / width;
    }
    if (height < 1) {
        height = defaultCompanionHeight;
    }
    // The upper bound keeps a huge height reported by the page from producing an absurd view size.
    const int whole = wholePart(std::min(height, 100000.0));
    view->evaluateJavaScript(format(QStringLiteral("document.body.style.height='%dpx'"), {whole}));
    view->evaluateJavaScript(format(QStringLiteral("document.body.style.width='%dpx'"), {int(bannerMaxWidth)}));
    view->evaluateJavaScript(QStringLiteral("document.body.style.margin='0px'"));
    view->setGeometry(QRect(0, 0, int(bannerMaxWidth), whole));

    _companionShown = true;
    // A video's container may still be up; its picture is parked and the companion takes its
    // place.
    removeBannerAtOnce();
    if (!_targetView) {
        return;
    }
    auto* banner = new BannerView(_targetFrame, _targetView);
    banner->setDelegate(this);
    // The container holds the page from here.
    banner->addSubview(_ownedWebView.release());
    if (_ad && _ad->closable) {
        banner->addCloseButton();
    }
    _banner = banner;
    innis(banner);
    // The container may be destroyed before the delay is over; the guard then hands outtis a null
    // pointer instead of a dead one.
    QPointer<BannerView> out(banner);
    _bannerOut = DelayedCall::after(this, std::max(0.0, duration), [this, out] { outtis(out); });
}

bool VastPlayer::companionLink(const QUrl& url, WebView::NavigationType type) {
    // Loading the page itself and its redirects goes on in the view. A clicked link is refused
    // with false, because the delegate is asked to open it.
    if (type != WebView::NavigationType::LinkClicked) {
        return true;
    }
    // Acted on at the next turn of the event loop, never inside the engine's navigation callback.
    RunLoop::performOn(this, [this, url] {
        _clicked = true;
        QPointer<VastPlayer> self(this);
        // Taken before the delegate is called, which may replace the current banner; the one
        // hidden and animated out is the one that was clicked.
        QPointer<BannerView> banner(_banner);
        if (_delegate) {
            _delegate->vastPlayerRequestsURL(this, url);
            if (!self) {
                return;
            }
        }
        if (banner) {
            banner->hide();
        }
        // The container is hidden right away but leaves a tick later, through the same exit as at
        // the end of its duration.
        _linkOut = DelayedCall::after(this, tickSeconds, [this, banner] { outtis(banner); });
    });
    return false;
}

// Cancels whatever could still report or animate, saves the picture before the player goes, and
// tells the delegate last. With the finish call cancelled, closing reports the end once.
void VastPlayer::bannerViewClosePressed(BannerView* banner) {
    _bannerOut.cancel();
    _linkOut.cancel();
    _finishCall.cancel();
    _timer.stop();
    detachPlayerLayer(banner);
    dropPlayer();
    outtis(banner);
    if (_delegate) {
        _delegate->vastPlayerFinished(this, _ad);
    }
}

void VastPlayer::bannerViewAnimatedOut(BannerView* banner) {
    // The container is about to remove itself, so a picture still in it is moved out now. If that
    // has already happened, this does nothing.
    detachPlayerLayer(banner);
}

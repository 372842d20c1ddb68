// Plays one VAST ad that the reader made ready: the leaf's media as sound or as video, its companion
// banner in a web view, both in an ad container (BannerView) over the view the caller names. While it
// plays it sends the tracking requests of the whole chain (impressions, progress, clicks) through the
// request queue, posts the seconds left for the ticker ("AdTickerText"), fades the radio out and in
// around a visible container ("radioFadeOut", "radioFadeIn") and tells its delegate when the ad is
// about to end, has ended or was clicked through. Everything runs on the main thread, on a 0.1 s tick
// of application time.
#pragma once

#include "ads/BannerView.h"
#include "ads/Vast.h"
#include "platform/audio/MediaPlayer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/WebView.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class VastPlayer;
class RequestQueue;

class VastPlayerDelegate {
public:
    virtual ~VastPlayerDelegate() = default;
    virtual void vastPlayer(VastPlayer* player, const std::shared_ptr<VastAd>& willFinishVastAd) = 0;
    virtual void vastPlayerFinished(VastPlayer* player, const std::shared_ptr<VastAd>& finishedVastAd) = 0;
    virtual void vastPlayerRequestsURL(VastPlayer* player, const QUrl& url) = 0;
};

class VastPlayer : public QObject {
    Q_OBJECT
public:
    // Makes the media player for a media's cached file: an AudioPlayer for sound (width 0), a
    // VideoPlayer otherwise. Tests put in scripted players.
    using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const QUrl& file, bool video)>;

    explicit VastPlayer(QObject* parent = nullptr);
    ~VastPlayer() override;  // stop()

    void setDelegate(VastPlayerDelegate* delegate) { _delegate = delegate; }
    VastPlayerDelegate* delegate() const { return _delegate; }
    void setPlayerFactory(PlayerFactory factory) { _playerFactory = std::move(factory); }
    // Where tracking requests go; the shared queue of Globals unless set.
    void setRequestQueue(RequestQueue* queue) { _requests = queue; }

    // Sets everything up for the leaf and starts the ticks; whether a media was found (else nothing
    // plays and the caller drops the player).
    bool playVastAd(const std::shared_ptr<VastAd>& ad, QWidget* inView, const QRect& frame);
    // Stops the tick and the media, removes the container at once (no animation, no notification).
    void stop();
    void setBannerFrame(const QRect& frame);

    bool clicked() const { return _clicked; }
    bool mediaPlaysAfterClick() const { return _mediaPlaysAfterClick; }
    // For tests and the ad: what is on screen and what plays.
    BannerView* bannerView() const { return _banner; }
    MediaPlayer* mediaPlayer() const { return _player.get(); }
    WebView* companionView() const { return _webView; }

    static constexpr double tickSeconds = 0.1;
    static constexpr double bannerMaxWidth = 640;

private:
    // The steps the Part names, in order of use.
    void innis(BannerView* banner);
    void outtis(BannerView* banner);
    void tick();
    void audioTimerCall();
    void movieTimerCall();
    void handleTimeRemaining(int seconds);
    void reportURL(const QUrl& url);
    void reportMediaProcess(int level);
    void reportImpression();
    void reportClick();
    void reportFinished();
    void mediaClicked();
    // The companion page has loaded: its sizes are read by a chain of scripts, then it comes in.
    void companionLoaded(WebView* view, double duration);
    void companionSized(WebView* view, double duration, double width, double height);
    bool companionLink(const QUrl& url, WebView::NavigationType type);
    // Makes the media player for the file (the factory when set, else the platform's kinds).
    std::unique_ptr<MediaPlayer> makePlayer(const QUrl& file, bool video) const;
    // Takes the player's picture out of the container (kept hidden until the player goes).
    void detachPlayerLayer(BannerView* banner);
    // Takes the container off the screen at once, without animation.
    void removeBannerAtOnce();
    void dropPlayer();

    Q_INVOKABLE void bannerViewClosePressed(BannerView* banner);
    Q_INVOKABLE void bannerViewAnimatedOut(BannerView* banner);

    VastPlayerDelegate* _delegate = nullptr;
    PlayerFactory _playerFactory;
    RequestQueue* _requests = nullptr;

    std::unique_ptr<MediaPlayer> _player;
    Timer _timer;
    int _process = -1;
    bool _animatedIn = false;
    bool _animatedOut = false;
    bool _willEndCallbackMade = false;
    bool _clicked = false;
    QPointer<BannerView> _banner;
    std::shared_ptr<VastAd> _ad;
    std::shared_ptr<VastMedia> _media;
    QSizeF _mediaSize;
    QPointer<WebView> _webView;
    QPointer<QWidget> _targetView;
    QRect _targetFrame;
    double _playStartTime = -1;  // application seconds (Clock) when playback started; -1 before
    bool _mediaPlaysAfterClick = false;
    QString _tickerText;
    int _lastTimeLeft = 0;
    bool _audio = false;

    // The companion's web view until a container holds it.
    std::unique_ptr<WebView> _ownedWebView;
    // The companion page already came in (one container per play).
    bool _companionShown = false;
    // Keeps the player's picture once it has left its container, until the player goes.
    std::unique_ptr<QWidget> _videoHolder;
    DelayedCall _bannerOut;
    DelayedCall _linkOut;
    DelayedCall _finishCall;
};

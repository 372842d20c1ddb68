// The ad scheduler: the splash ad at launch and at every return to the foreground, banners one after
// another in the banner area, the preroll before a channel, and the links tapped in ads. One per run,
// made and kept by the core; pages pause and resume it while they cover the screen.
//
// pause, resume, setBannerFrame, setAdView and webviewRequestsLinkURL, and the notifications
// "adAnimateIn" and "adAnimateOut" (object: the ad as a QObject*, none when the splash ended without
// one) are what the alarm clock, the listener reports and the editions rely on: change them only
// together with those.
//
// Every step runs on the main thread, and every wait (polls, show times, gaps, releases) is in
// application time, so the whole timeline runs on a stepping test clock.
#pragma once

#include "ads/AdBrowser.h"
#include "ads/ScheduledAd.h"
#include "ads/WSAdDelegate.h"
#include "platform/foundation/RunLoop.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>

class AdsDelegate;

class Ads : public QObject, public WSAdDelegate, public AdBrowserDelegate {
    Q_OBJECT
public:
    explicit Ads(QObject* parent = nullptr);
    ~Ads() override;

    // Set-up, in the order the core sends it.
    void setDelegate(AdsDelegate* delegate) { _delegate = delegate; }
    AdsDelegate* delegate() const { return _delegate; }
    void setAppID(const QString& appID) { _appID = appID; }
    QString appID() const override { return _appID; }
    void setApplicationName(const QString& name) { _applicationName = name; }
    QString applicationName() const { return _applicationName; }
    // The ids take effect at the next request of their kind; an empty one means none of that kind.
    void setSplashID(const QString& id) { _splashID = id; }
    void setBannerID(const QString& id) { _bannerID = id; }
    void setPrerollID(const QString& id) { _prerollID = id; }
    QString splashID() const { return _splashID; }
    QString bannerID() const { return _bannerID; }
    QString prerollID() const { return _prerollID; }
    // The view ads appear in (not retained); none: the root view controller's view.
    void setAdView(QWidget* view) { _adView = view; }
    QWidget* adView() const { return _adView; }

    // Makes the ads. Without one they are the ad network client's, asking the settings' Widespace
    // "Engine URL"; when the settings give none, every ad fails at once (logged once per kind).
    void setAdFactory(ScheduledAdFactory factory) { _adFactory = std::move(factory); }
    // The factory every scheduler made from now on starts with (none: the built-in one above). Main
    // thread only; tests script the ads of a whole run with it.
    static void setInitialAdFactory(ScheduledAdFactory factory);
    // Makes the in-app browser for ordinary links; without one such links only log and resume.
    void setAdBrowserFactory(AdBrowserFactory factory) { _adBrowserFactory = std::move(factory); }

    // Starts the splash; the delegate hears adsSplashOver 0.01 s after it ends (also without an ad).
    // A splash ad not ready 5 s after this call ends the splash as a failed one does; one whose show
    // time is 0 or less stays 8 s. Ends a pause that a link opened outside the application set.
    void showSplash();
    // True when a preroll now plays: the caller stops the radio and waits for adsPrerollOver.
    bool playPreroll();
    // False while a preroll plays.
    bool playAllowed() const { return !_prerollPlaying; }

    // The area banners and prerolls are laid out in; passed at once to the ads on screen.
    void setBannerFrame(const QRect& frame);
    QRect bannerFrame() const { return _bannerFrame; }

    // A flag, not a count: pausing twice and resuming once resumes. Pausing hides the banner and keeps
    // the banner timer's time left; resuming shows it and runs that time out.
    void pause();
    void resume();
    bool paused() const { return _paused; }
    // Clears the pause, takes the banner away and fetches the next one at once.
    void requestNewBanner();
    // Starts banner rotation (nothing while a preroll plays).
    void showBanner();
    // The banner slot is emptied at once and rotation stops; the in-app browser goes away. The loading
    // ads, the preroll and the pause flag stay.
    void discardAllAndStop();

    // WSAdDelegate: what the ads report.
    void webviewRequestsLinkURL(const QString& address) override;
    void VastAdStartedPlaying(ScheduledAd* ad) override;
    void VastAdFinishedPlaying(ScheduledAd* ad) override;
    void WSMediaPlayStart() override;
    void WSMediaPlayEnd() override;

    // AdBrowserDelegate: the listener closed the in-app browser.
    void WSAdsWebViewClosed() override;

    // For tests and diagnostics.
    ScheduledAd* bannerSlot() const { return _banner.get(); }
    ScheduledAd* playingPreroll() const { return _preroll.get(); }
    int loadingBanners() const { return int(_banners.size()); }
    int loadingPrerolls() const { return int(_prerolls.size()); }
    double timerSecondsLeft() const { return _timer.isActive() ? _timer.remaining() : _timerSeconds; }
    AdBrowser* adBrowser() const { return _adsWebView; }

    // The extra parameters of every preroll request.
    static QString prerollExtraParams();

private:
    enum class Step { None, SplashPollReady, SplashTimeOver, ShowBanner, BannerPollReady, BannerTimeOver };
    enum class PrerollStep { None, PrerollPollReady, PrerollWatchdog };

    void log(const QString& text) const;
    QWidget* motherView() const;
    std::shared_ptr<ScheduledAd> makeAd(ScheduledAd::Kind kind, const QString& id, const QString& extra,
                                        bool withDelegate);
    // Keeps the ad alive for the seconds (its out-animation), then lets it go.
    void releaseLater(std::shared_ptr<ScheduledAd> ad, double seconds);
    void postAnimate(const QString& name, ScheduledAd* ad);
    void setStatusBarHidden(bool hidden);

    void startTimer();
    void stopTimer();
    void timerCall();
    void startPrerollTimer();
    void stopPrerollTimer();
    void prerollTimerCall();

    void splashPollReady();
    void splashTimeOver();
    void stackBanner();
    void bannerPollReady();
    void bannerTimeOver();
    std::shared_ptr<ScheduledAd> stackPreroll();
    void prerollPollReady();
    bool isCloseLink(const QString& address) const;
    bool isStoreLink(const QString& address) const;
    void openOutside(const QString& address, const QString& what);

    AdsDelegate* _delegate = nullptr;
    QString _appID;
    QString _applicationName;
    QString _splashID;
    QString _bannerID;
    QString _prerollID;
    QPointer<QWidget> _adView;
    QRect _bannerFrame;
    std::deque<std::shared_ptr<ScheduledAd>> _banners;
    std::deque<std::shared_ptr<ScheduledAd>> _prerolls;
    std::shared_ptr<ScheduledAd> _banner;
    std::shared_ptr<ScheduledAd> _preroll;
    bool _prerollPlaying = false;
    bool _paused = false;
    bool _pausedByLink = false;  // set by a link opened outside; the next showSplash ends it
    bool _splashing = false;
    double _splashStarted = 0;  // application seconds of showSplash
    Timer _timer;
    Step _timerSelector = Step::None;
    double _timerSeconds = 0;
    Timer _prerollTimer;
    PrerollStep _prerollTimerSelector = PrerollStep::None;
    double _prerollTimerSeconds = 0;
    std::optional<double> _lastPrerollDate;  // application seconds
    QPointer<AdBrowser> _adsWebView;
    ScheduledAdFactory _adFactory;
    AdBrowserFactory _adBrowserFactory;
    mutable bool _loggedNoClient[3] = {false, false, false};
};

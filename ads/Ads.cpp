/*
 * Runs splash ads, banners and prerolls as two small state machines, each driven by a timer and a
 * stored next step. The first timer carries the splash and then the banner cycle: request, poll
 * until ready, show, take away, wait, request again. The second carries a preroll, so that it can
 * run while the banner timer is held. Steps put the next selector and delay into _timerSelector
 * and _timerSeconds before starting the timer, which lets pause, resume and the preroll's end stop
 * and restart the cycle without knowing where it stands. The splash and the shown banner share the
 * _banner slot, and ads report back through the WSAdDelegate methods.
 */
#include "Ads.h"

#include "AdsDelegate.h"
#include "WSAd.h"
#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"
#include "platform/views/Application.h"
#include "platform/views/ViewController.h"

#include <QUrl>
#include <QVariant>

#include <cmath>

namespace {

// The first look at an ad also comes a full second after the step is set up, not at once.
constexpr double kPollSeconds = 1.0;
// The log text in bannerPollReady spells out this number, so change both together.
constexpr double kFailedBannerSeconds = 60.0;
constexpr double kReleaseSeconds = 1.0;
constexpr double kNewBannerReleaseSeconds = 0.5;
constexpr double kSplashOverSeconds = 0.01;
constexpr double kStatusBarSeconds = 0.5;
constexpr double kShowAgainSeconds = 0.6;
constexpr double kSplashReadyCap = 5.0;   // a splash ad not ready by then ends the splash
constexpr double kSplashLongest = 8.0;    // a splash without a show time stays this long
constexpr double kPrerollOverrun = 10.0;  // a preroll still on this long after its end is ended
constexpr double kLowestPrerollSystem = 4.3;
const QString kOpenInBrowser = QStringLiteral("openInBrowser=true");

QString describe(const QRect& r) {
    return format(QStringLiteral("%d,%d,%d,%d"), {r.x(), r.y(), r.width(), r.height()});
}

QString kindName(ScheduledAd::Kind kind) {
    switch (kind) {
        case ScheduledAd::Kind::Splash:
            return QStringLiteral("splash");
        case ScheduledAd::Kind::Banner:
            return QStringLiteral("banner");
        case ScheduledAd::Kind::Preroll:
            return QStringLiteral("preroll");
    }
    return QString();
}

// The ad made when there is no ad network client to make (no factory, and no engine in the settings):
// ready and failed from the start.
class FailingAd : public ScheduledAd {
public:
    void setApplicationID(const QString& applicationID) override { _applicationID = applicationID; }
    QString applicationID() const override { return _applicationID; }
    void setApplicationName(const QString& applicationName) override { _applicationName = applicationName; }
    QString applicationName() const override { return _applicationName; }
    void setDelegate(WSAdDelegate* delegate) override { _delegate = delegate; }
    WSAdDelegate* delegate() const override { return _delegate; }
    void setMotherView(QWidget* view) override { _motherView = view; }
    QWidget* motherView() const override { return _motherView; }
    void loadAdID(const QString&, const QString&) override {}
    // Ready together with an error is what the poll steps read as failed: the first look ends the
    // splash or sends the banner into its long wait, where an ad that was never ready would be
    // polled on.
    bool ready() const override { return true; }
    int error() const override { return 1; }
    double showTime() const override { return 0; }
    double nextBannerTime() const override { return 60.0; }
    int prerollGapSeconds() const override { return 0; }
    double expectedSeconds() const override { return 30.0; }
    void showInFrame(const QRect&) override {}
    void setBannerFrame(const QRect&) override {}
    void show() override {}
    void hide() override {}
    void remove() override {}
    QString description() const override { return QStringLiteral("no ad network client, failed"); }

private:
    QString _applicationID;
    QString _applicationName;
    WSAdDelegate* _delegate = nullptr;
    // The view is not owned, and the pointer reads null once the view is destroyed.
    QPointer<QWidget> _motherView;
};

// The ad network client works only with an engine to ask.
bool hasAdNetwork() {
    Globals* globals = Globals::shared();
    if (!globals) {
        return false;
    }
    const QVariantMap widespace = Records::map(globals->settings().value(QStringLiteral("Widespace")));
    return !Records::text(widespace.value(QStringLiteral("Engine URL"))).isEmpty();
}

// A function-local static, built at first use and returned by reference so that
// setInitialAdFactory can replace it. The constructor copies it, so a later replacement does not
// reach schedulers that already exist.
ScheduledAdFactory& initialAdFactory() {
    static ScheduledAdFactory factory;
    return factory;
}

}  // namespace

Ads::Ads(QObject* parent) : QObject(parent), _adFactory(initialAdFactory()) {}

void Ads::setInitialAdFactory(ScheduledAdFactory factory) {
    initialAdFactory() = std::move(factory);
}

Ads::~Ads() {
    // Both timers' callbacks capture this, so they are stopped before the members go.
    _timer.stop();
    _prerollTimer.stop();
}

QString Ads::prerollExtraParams() {
    return QStringLiteral("&capabilities=0,1,2,4,5,6,7,10,11,12,13,16,17&capabilitiesRequired={17}");
}

void Ads::log(const QString& text) const {
    Globals::logShared(format(QStringLiteral("ads: %@"), {text}));
}

QWidget* Ads::motherView() const {
    if (_adView) {
        return _adView;
    }
    // The result is null when no ad view was set and there is no root controller; splashPollReady
    // then shows its ad in an empty rectangle.
    Globals* globals = Globals::shared();
    ViewController* controller = globals ? globals->viewController() : nullptr;
    return controller ? controller->view() : nullptr;
}

std::shared_ptr<ScheduledAd> Ads::makeAd(ScheduledAd::Kind kind, const QString& id, const QString& extra,
                                         bool withDelegate) {
    // Never yields null, so callers store the result unchecked: the factory's ad comes first, then
    // the network client, then a FailingAd.
    std::shared_ptr<ScheduledAd> ad = _adFactory ? _adFactory(kind) : nullptr;
    // The network client stands in only when no factory is set. A factory that returns nothing
    // gets a FailingAd, even if the settings name an engine.
    if (!ad && !_adFactory && hasAdNetwork()) {
        ad = std::make_shared<WSAd>();
    }
    if (!ad) {
        // The kind indexes _loggedNoClient, which has three entries; a new kind needs a wider
        // array.
        const int k = int(kind);
        if (!_loggedNoClient[k]) {
            _loggedNoClient[k] = true;
            log(format(QStringLiteral("no ad network client, the %@ ad fails"), {kindName(kind)}));
        }
        ad = std::make_shared<FailingAd>();
    }
    // Identity and delegate are set before loadAdID, so they are in place when the request is
    // made.
    ad->setApplicationID(_appID);
    ad->setApplicationName(_applicationName);
    if (withDelegate) {
        ad->setDelegate(this);
    }
    ad->loadAdID(id, extra);
    return ad;
}

void Ads::releaseLater(std::shared_ptr<ScheduledAd> ad, double seconds) {
    // An empty pointer is ignored, so callers can pass the moved _banner slot without testing it
    // first.
    if (ad) {
        // The call itself may outlive its run (its timer goes later): it lets go of the ad when it runs.
        auto held = std::make_shared<std::shared_ptr<ScheduledAd>>(std::move(ad));
        DelayedCall::after(this, seconds, [held]() { held->reset(); });
    }
}

void Ads::postAnimate(const QString& name, ScheduledAd* ad) {
    // Without an ad the notification carries an invalid QVariant, so observers must test the
    // object before using it.
    NotificationCenter::defaultCenter().post(name, ad ? QVariant::fromValue<QObject*>(ad) : QVariant());
}

void Ads::setStatusBarHidden(bool hidden) {
    if (Application* application = Application::shared()) {
        application->setStatusBarHidden(hidden);
    }
}

// Timers.

void Ads::startTimer() {
    // The delay is taken now but the selector is read when the timer fires, so whichever step is
    // stored by then is the one that runs.
    _timer.start(_timerSeconds, false, [this]() { timerCall(); });
}

void Ads::stopTimer() {
    _timer.stop();
}

void Ads::timerCall() {
    switch (_timerSelector) {
        // Starting the timer with no step stored is harmless: it fires once and nothing follows.
        // resume relies on this after discardAllAndStop.
        case Step::None:
            break;
        case Step::SplashPollReady:
            splashPollReady();
            break;
        case Step::SplashTimeOver:
            splashTimeOver();
            break;
        case Step::ShowBanner:
            showBanner();
            break;
        case Step::BannerPollReady:
            bannerPollReady();
            break;
        case Step::BannerTimeOver:
            bannerTimeOver();
            break;
    }
}

void Ads::startPrerollTimer() {
    _prerollTimer.start(_prerollTimerSeconds, false, [this]() { prerollTimerCall(); });
}

void Ads::stopPrerollTimer() {
    _prerollTimer.stop();
}

void Ads::prerollTimerCall() {
    switch (_prerollTimerSelector) {
        case PrerollStep::None:
            break;
        case PrerollStep::PrerollPollReady:
            prerollPollReady();
            break;
        case PrerollStep::PrerollWatchdog:
            log(QStringLiteral("preroll overran its length, ended"));
            // Takes the same way as an ad that reports its own end, so the delegate still hears
            // adsPrerollOver and the banner comes back.
            VastAdFinishedPlaying(_preroll.get());
            break;
    }
}

// Splash.

void Ads::showSplash() {
    // Ends only a pause marked by openOutside; one without that mark stays in force through the
    // splash.
    if (_pausedByLink) {
        _pausedByLink = false;
        resume();
    }
    // Going through splashTimeOver even without a splash keeps the promise to the delegate and
    // starts the banners, though showBanner holds off while a preroll plays.
    if (_splashID.isEmpty() || _prerollPlaying) {
        log(QStringLiteral("no splash ad"));
        splashTimeOver();
        return;
    }
    setStatusBarHidden(true);
    // The splash takes the banner's slot. It gets no delegate until splashPollReady shows it, so
    // while loading it cannot report to the scheduler.
    _banner = makeAd(ScheduledAd::Kind::Splash, _splashID, QString(), false);
    _splashing = true;
    _splashStarted = Clock::seconds();
    log(QStringLiteral("splash requested"));
    _timerSelector = Step::SplashPollReady;
    _timerSeconds = kPollSeconds;
    startTimer();
}

void Ads::splashPollReady() {
    if (!_banner) {
        splashTimeOver();
        return;
    }
    if (!_banner->ready()) {
        // With a poll each second, the fifth look finds 5.0 s elapsed and gives up. The small
        // tolerance keeps a sum such as 4.9999999 from costing a sixth poll.
        if (Clock::seconds() - _splashStarted >= kSplashReadyCap - 1e-6) {
            log(QStringLiteral("splash ad not ready in time"));
            splashTimeOver();
            return;
        }
        startTimer();
        return;
    }
    if (_banner->error() != 0) {
        log(QStringLiteral("splash ad failed"));
        splashTimeOver();
        return;
    }
    postAnimate(QStringLiteral("adAnimateIn"), _banner.get());
    QWidget* mother = motherView();
    _banner->setMotherView(mother);
    _banner->setDelegate(this);
    // The splash covers the whole mother view, where banners and prerolls get _bannerFrame.
    _banner->showInFrame(mother ? mother->rect() : QRect());
    log(QStringLiteral("splash shown"));
    stopTimer();
    const double showTime = _banner->showTime();
    _timerSeconds = showTime > 0 ? showTime : kSplashLongest;
    _timerSelector = Step::SplashTimeOver;
    startTimer();
}

// Each ending of a splash comes through here (no id, late, failed, time up), so each one restores
// the status bar, tells the delegate and moves on to the banners.
void Ads::splashTimeOver() {
    stopTimer();
    _timerSelector = Step::None;
    _splashing = false;
    postAnimate(QStringLiteral("adAnimateOut"), _banner.get());
    DelayedCall::after(this, kStatusBarSeconds, [this]() { setStatusBarHidden(false); });
    if (_banner) {
        // The slot is emptied before remove runs, so anything called back from there already finds
        // no current ad.
        std::shared_ptr<ScheduledAd> ad = std::move(_banner);
        _banner.reset();
        ad->remove();
        releaseLater(ad, kReleaseSeconds);
    }
    log(QStringLiteral("splash over"));
    // The delegate hears of the end only after showBanner below has run, and it is looked up when
    // the call fires, so a delegate changed in between is the one told.
    DelayedCall::after(this, kSplashOverSeconds, [this]() {
        if (_delegate) {
            _delegate->adsSplashOver();
        }
    });
    showBanner();
}

// Banners.

void Ads::stackBanner() {
    if (_bannerID.isEmpty()) {
        return;
    }
    // Adds at most one request per call: from an empty queue one goes out now and the second a
    // second later. The size test keeps overlapping delayed calls from going beyond two.
    if (_banners.size() < 2) {
        _banners.push_back(makeAd(ScheduledAd::Kind::Banner, _bannerID, QString(), true));
    }
    if (_banners.size() < 2) {
        DelayedCall::after(this, 1.0, [this]() { stackBanner(); });
    }
}

void Ads::showBanner() {
    // Nothing is lost by returning: VastAdFinishedPlaying calls this again if the slot is empty
    // then.
    if (_prerollPlaying) {
        return;
    }
    stackBanner();
    if (_banners.empty()) {
        return;
    }
    _timerSelector = Step::BannerPollReady;
    _timerSeconds = kPollSeconds;
    startTimer();
}

void Ads::bannerPollReady() {
    stopTimer();
    if (_banners.empty()) {
        return;
    }
    std::shared_ptr<ScheduledAd> ad = _banners.front();
    // A banner is waited for without a limit, unlike the splash; the selector and delay are still
    // those of the poll, so restarting the timer is enough.
    if (!ad->ready()) {
        startTimer();
        return;
    }
    // The ad leaves the queue whether it loaded or failed, so a failed one is never tried again;
    // the next showBanner tops the queue up.
    _banners.pop_front();
    if (ad->error() != 0) {
        log(QStringLiteral("banner failed, next attempt in 60 s"));
        releaseLater(std::move(_banner), 0);
        _banner.reset();
        _timerSelector = Step::ShowBanner;
        _timerSeconds = kFailedBannerSeconds;
        startTimer();
        return;
    }
    postAnimate(QStringLiteral("adAnimateIn"), ad.get());
    releaseLater(std::move(_banner), 0);
    _banner = ad;
    ad->setMotherView(motherView());
    ad->setDelegate(this);
    ad->showInFrame(_bannerFrame);
    log(QStringLiteral("banner shown"));
    // Shown first and hidden afterwards, so that the ad is already laid out and resume or the
    // preroll's end needs only show().
    if (_paused || _prerollPlaying) {
        ad->hide();
    }
    const double showTime = ad->showTime();
    // Stored even when the timer is not started below, so a banner that arrives during a pause or
    // a preroll gets its full show time afterwards. A show time of 0 starts no timer here.
    _timerSeconds = showTime;
    _timerSelector = Step::BannerTimeOver;
    if (showTime > 0 && !_paused && !_prerollPlaying) {
        startTimer();
    }
}

void Ads::bannerTimeOver() {
    stopTimer();
    std::shared_ptr<ScheduledAd> ad = std::move(_banner);
    _banner.reset();
    postAnimate(QStringLiteral("adAnimateOut"), ad.get());
    // The interval is taken to include the show time: with 60 and 20 the next request comes 40 s
    // after the banner goes. Without an ad the wait is 0.
    _timerSeconds = ad ? ad->nextBannerTime() - ad->showTime() : 0;
    _timerSelector = Step::ShowBanner;
    if (ad) {
        ad->remove();
        releaseLater(ad, kReleaseSeconds);
    }
    log(QStringLiteral("banner over"));
    startTimer();
}

void Ads::setBannerFrame(const QRect& frame) {
    // Only a change is logged, but the ads are given the frame on each call.
    if (frame != _bannerFrame) {
        _bannerFrame = frame;
        log(format(QStringLiteral("banner frame %@"), {describe(frame)}));
    }
    if (_banner) {
        _banner->setBannerFrame(frame);
    }
    if (_preroll) {
        _preroll->setBannerFrame(frame);
    }
}

void Ads::pause() {
    // A second pause must not go on: it would find the timer stopped and overwrite the time left
    // with 0.
    if (_paused) {
        return;
    }
    _paused = true;
    log(QStringLiteral("paused"));
    if (_banner) {
        _banner->hide();
    }
    // During a preroll the banner timer may already be stopped, and storing its state would lose
    // the seconds kept for after the preroll.
    if (!_prerollPlaying) {
        // Must be read before the timer is stopped: a 30 s banner paused after 12 s keeps 18 s.
        // With no timer running, 0 is stored and resume runs the pending step without a wait.
        _timerSeconds = _timer.isActive() ? _timer.remaining() : 0;
        stopTimer();
    }
}

void Ads::resume() {
    if (!_paused) {
        return;
    }
    _paused = false;
    _pausedByLink = false;
    log(QStringLiteral("resumed"));
    // During a preroll only the flags change; VastAdFinishedPlaying then sees no pause and brings
    // back the banner and its timer itself.
    if (!_prerollPlaying) {
        if (_banner) {
            _banner->show();
        }
        startTimer();
    }
}

void Ads::requestNewBanner() {
    // Clears the flags directly, since resume would show the old banner again and restart its
    // timer.
    _paused = false;
    _pausedByLink = false;
    log(QStringLiteral("new banner requested"));
    if (_banner) {
        std::shared_ptr<ScheduledAd> ad = std::move(_banner);
        _banner.reset();
        ad->remove();
        releaseLater(ad, kNewBannerReleaseSeconds);
    }
    stopTimer();
    showBanner();
}

void Ads::discardAllAndStop() {
    log(QStringLiteral("banner slot emptied"));
    _banner.reset();
    _splashing = false;
    stopTimer();
    // Without a step, a later resume starts a timer that does nothing, so rotation stays off until
    // showBanner.
    _timerSelector = Step::None;
    if (_adsWebView) {
        // This way of closing does not call WSAdsWebViewClosed, so a pause set by the link is left
        // standing.
        _adsWebView->removeFromSuperview();
    }
    _adsWebView = nullptr;
}

// Prerolls.

std::shared_ptr<ScheduledAd> Ads::stackPreroll() {
    if (_prerollID.isEmpty() || Globals::systemVersion() < kLowestPrerollSystem - 1e-9) {
        return nullptr;
    }
    std::shared_ptr<ScheduledAd> readyAd;
    // Looks before topping up, so an ad requested by this call is never returned by it, even one
    // ready at once. The first call on an empty queue therefore yields nothing and playPreroll
    // returns false.
    for (const auto& ad : _prerolls) {
        if (ad->ready()) {
            readyAd = ad;
            break;
        }
    }
    while (_prerolls.size() < 2) {
        _prerolls.push_back(makeAd(ScheduledAd::Kind::Preroll, _prerollID, prerollExtraParams(), true));
    }
    return readyAd;
}

bool Ads::playPreroll() {
    if (_prerollPlaying) {
        return true;
    }
    std::shared_ptr<ScheduledAd> ad = stackPreroll();
    if (!ad) {
        return false;
    }
    // Taken out before the error test, so a failed ad is not found again next time.
    std::erase(_prerolls, ad);
    if (ad->error() != 0) {
        log(QStringLiteral("preroll failed"));
        return false;
    }
    _preroll = ad;
    ad->setDelegate(this);
    // Set at the choice, a second before the ad appears: from here playAllowed is false and
    // showBanner holds off.
    _prerollPlaying = true;
    log(QStringLiteral("preroll chosen"));
    _prerollTimerSelector = PrerollStep::PrerollPollReady;
    _prerollTimerSeconds = kPollSeconds;
    startPrerollTimer();
    return true;
}

void Ads::prerollPollReady() {
    stopPrerollTimer();
    if (!_preroll) {
        return;
    }
    if (_preroll->ready() && _preroll->error() == 0) {
        // With a gap of 60, a preroll 59.9 s after the last counts as 59 and is not shown, while
        // one at 60.0 is. The tolerance lifts a 60 that came out a hair low.
        const double now = Clock::seconds();
        // The gap counts whole seconds, as the network gives it.
        if (_lastPrerollDate && std::floor(now - *_lastPrerollDate + 1e-9) < _preroll->prerollGapSeconds()) {
            log(QStringLiteral("preroll within its gap, not shown"));
            // playPreroll has already answered true, so the caller waits for adsPrerollOver and
            // must get it even though nothing was shown.
            _prerollPlaying = false;
            VastAdFinishedPlaying(_preroll.get());
            return;
        }
        // The gap is measured from the start of one preroll to the start of the next.
        _lastPrerollDate = now;
        postAnimate(QStringLiteral("adAnimateIn"), _preroll.get());
        _preroll->setMotherView(motherView());
        _preroll->showInFrame(_bannerFrame);
        log(QStringLiteral("preroll shown"));
        _prerollTimerSelector = PrerollStep::PrerollWatchdog;
        // An ad expecting 30 s is ended after 40 s; a negative length counts as 0 and leaves 10 s.
        _prerollTimerSeconds = std::max(0.0, _preroll->expectedSeconds()) + kPrerollOverrun;
        startPrerollTimer();
        return;
    }
    log(QStringLiteral("preroll not ready or failed"));
    _prerollPlaying = false;
    VastAdFinishedPlaying(_preroll.get());
}

void Ads::VastAdFinishedPlaying(ScheduledAd* ad) {
    // Lets through only the current preroll, and only once: the slot is emptied below, so a second
    // report or one from an older ad falls out here.
    if (!ad || ad != _preroll.get()) {
        return;
    }
    stopPrerollTimer();
    _prerollTimerSelector = PrerollStep::None;
    postAnimate(QStringLiteral("adAnimateOut"), ad);
    // The flag and the slot are cleared before the delegate is told, because it may call
    // playPreroll at once, which would otherwise just answer that one is playing.
    _prerollPlaying = false;
    // The ad may be the caller: it goes on the next turn.
    releaseLater(std::move(_preroll), 0);
    _preroll.reset();
    log(QStringLiteral("preroll over"));
    if (_delegate) {
        _delegate->adsPrerollOver();
    }
    if (_prerollPlaying) {
        return;  // the delegate chose the next one at once
    }
    if (_banner) {
        // A pause that came meanwhile keeps the banner hidden and its timer for resume.
        if (!_paused) {
            startTimer();
            std::weak_ptr<ScheduledAd> weak = _banner;
            DelayedCall::after(this, kShowAgainSeconds, [this, weak]() {
                auto banner = weak.lock();
                if (banner && banner == _banner && !_paused && !_prerollPlaying) {
                    banner->show();
                }
            });
        }
    } else {
        showBanner();
    }
}

void Ads::VastAdStartedPlaying(ScheduledAd*) {
    // The banner stays visible until the preroll really starts playing, not merely until it is
    // chosen.
    if (_banner) {
        _banner->hide();
    }
}

void Ads::WSMediaPlayStart() {
    // The time left is not saved, so WSMediaPlayEnd runs the pending step's stored seconds from
    // the start: a 30 s banner interrupted after 10 s gets another 30 s.
    stopTimer();
}

void Ads::WSMediaPlayEnd() {
    startTimer();
}

// Links.

bool Ads::isCloseLink(const QString& address) const {
    Globals* globals = Globals::shared();
    if (!globals) {
        return false;
    }
    const QVariantMap widespace = Records::map(globals->settings().value(QStringLiteral("Widespace")));
    const QString base = Records::text(widespace.value(QStringLiteral("Base URL")));
    // Without a base the address to compare would be a bare "/close" with no host, which a
    // relative link could match.
    if (base.isEmpty()) {
        return false;
    }
    const QUrl close(base + QStringLiteral("/close"));
    const QUrl url(address);
    if (!close.isValid() || !url.isValid()) {
        return false;
    }
    auto trimmed = [](QString path) {
        while (path.endsWith(QLatin1Char('/'))) {
            path.chop(1);
        }
        return path;
    };
    // Query and fragment are ignored, and so are trailing slashes: "/close/" matches but "/closed"
    // does not. A port written out differs from one left out, which QUrl reports as -1.
    return url.scheme().compare(close.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(close.host(), Qt::CaseInsensitive) == 0 && url.port() == close.port() &&
           trimmed(url.path()) == trimmed(close.path());
}

bool Ads::isStoreLink(const QString& address) const {
    if (address.startsWith(QStringLiteral("itms-apps:"))) {
        return true;
    }
    Globals* globals = Globals::shared();
    if (!globals) {
        return false;
    }
    const QString host = QUrl(address).host();
    if (host.isEmpty()) {
        return false;
    }
    const QVariantMap widespace = Records::map(globals->settings().value(QStringLiteral("Widespace")));
    for (const QVariant& entry : Records::list(widespace.value(QStringLiteral("Store Hosts")))) {
        const QString prefix = Records::text(entry);
        // Entries match the start of the host: "store." fits any host beginning so, in any letter
        // case. Empty entries are skipped because they would match every host.
        if (!prefix.isEmpty() && host.startsWith(prefix, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void Ads::openOutside(const QString& address, const QString& what) {
    // Marks the pause before leaving the application, so the next showSplash finds the mark and
    // ends it.
    _pausedByLink = true;
    Application* application = Application::shared();
    const bool opened = application && application->openURL(QUrl(address));
    log(format(opened ? QStringLiteral("%@ opened: %@") : QStringLiteral("%@ refused: %@"), {what, address}));
}

void Ads::webviewRequestsLinkURL(const QString& address) {
    // Every link pauses first and the branches differ in how the pause ends: a close link or a
    // missing browser resumes at once, the in-app browser when it is closed, a link opened outside
    // at the next showSplash.
    pause();
    if (isCloseLink(address)) {
        log(QStringLiteral("close link"));
        WSAdsWebViewClosed();
        return;
    }
    // The marker is found anywhere in the address and cut out once before opening:
    // "a=1&openInBrowser=true" goes out as "a=1&". It is tested before the store hosts, so it wins
    // over them.
    const int marker = address.indexOf(kOpenInBrowser);
    if (marker >= 0) {
        QString rest = address;
        rest.remove(marker, kOpenInBrowser.size());
        openOutside(rest, QStringLiteral("system browser"));
        return;
    }
    if (isStoreLink(address)) {
        openOutside(address, QStringLiteral("store link"));
        return;
    }
    AdBrowser* browser = _adBrowserFactory ? _adBrowserFactory() : nullptr;
    if (!browser) {
        log(format(QStringLiteral("no in-app browser for %@"), {address}));
        resume();
        return;
    }
    browser->setDelegate(this);
    browser->presentInWindow();
    // Only a guarded pointer is kept, as the window owns the browser from here on.
    _adsWebView = browser;
    log(format(QStringLiteral("in-app browser for %@"), {address}));
    browser->loadRequest(QUrl(address));
}

void Ads::WSAdsWebViewClosed() {
    _adsWebView = nullptr;
    // Closing the browser, or a close link in an ad, also ends a running preroll, so its watchdog
    // must not fire any more.
    stopPrerollTimer();
    _prerollTimerSelector = PrerollStep::None;
    if (_preroll) {
        std::shared_ptr<ScheduledAd> ad = std::move(_preroll);
        _preroll.reset();
        ad->remove();
        releaseLater(ad, 0);
        _prerollPlaying = false;
        log(QStringLiteral("preroll closed"));
        if (_delegate) {
            _delegate->adsPrerollOver();
        }
    }
    // Comes last: if the delegate has just chosen another preroll, this clears only the pause and
    // leaves the banner hidden.
    resume();
}

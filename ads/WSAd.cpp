#include "WSAd.h"

#include "ads/BannerView.h"
#include "ads/DeviceInformationCache.h"
#include "ads/WSAdCode.h"
#include "ads/WSAdDelegate.h"
#include "ads/WSAdReply.h"
#include "ads/WSPreroll.h"
#include "ads/WSWebView.h"
#include "core/Globals.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Records.h"
#include "platform/net/CookieJar.h"
#include "platform/net/Fetch.h"
#include "platform/views/View.h"

#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QWebEngineProfile>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

namespace {

// The cookies of ad requests: one jar for the whole run, shared by every ad (and its load threads).
std::shared_ptr<const CookieJar> adCookieJar() {
    static const std::shared_ptr<const CookieJar> jar = std::make_shared<CookieJar>();
    return jar;
}

QVariantMap widespaceSettings() {
    Globals* globals = Globals::shared();
    return globals ? Records::map(globals->settings().value(QStringLiteral("Widespace"))) : QVariantMap();
}

}  // namespace

// What a preroll-form code configured: the VAST addresses to try and their terms.
struct WSAd::Preroll {
    QList<QUrl> urls;
    bool closable = false;
    // Whether the code gave a gap (a roll comment without attributes leaves the ad's unchanged).
    bool hasGap = false;
    double gap = 0;
    double maxLength = 0;
    QString forcedBannerHTML;
};

struct WSAd::LoadResult {
    int number = 0;
    std::optional<WSAdReply> reply;
    WSAdCode::Rewrite rewrite;
    std::optional<Preroll> preroll;
    QString failure;  // empty for a sound load
};

std::optional<WSAd::Preroll> WSAd::readPreroll(const WSAdCode::Rewrite& rewrite, const QString& applicationID,
                                               const QString& applicationName,
                                               const std::optional<QString>& delegateAppID,
                                               QString* failure) {
    Preroll preroll;
    if (rewrite.form == WSAdCode::Form::AdConfiguration) {
        WSPreroll configuration;
        configuration.setAppID(applicationID);
        configuration.setApplicationName(applicationName);
        configuration.parseData(rewrite.prerollConfiguration.toUtf8());
        preroll.urls = configuration.urls();
        preroll.closable = configuration.closeable();
        preroll.hasGap = true;
        preroll.gap = configuration.gap();
        preroll.maxLength = configuration.maxLength();
    } else {
        const WSPreroll::Roll roll = WSPreroll::readRoll(rewrite.prerollConfiguration, applicationName, delegateAppID);
        if (roll.failed) {
            *failure = QStringLiteral("the roll comment does not end");
            return std::nullopt;
        }
        if (roll.blacklisted) {
            *failure = QStringLiteral("the roll comment excludes this application");
            return std::nullopt;
        }
        preroll.urls = roll.urls;
        preroll.closable = roll.closable != 0;
        preroll.hasGap = roll.hasAttributes;
        preroll.gap = roll.gap;
        preroll.forcedBannerHTML = roll.forcedBannerHTML;
    }
    if (preroll.urls.isEmpty()) {
        *failure = QStringLiteral("the preroll names no address for this application");
        return std::nullopt;
    }
    return preroll;
}

struct WSAd::Link {
    std::mutex mutex;
    WSAd* ad = nullptr;  // cleared by the ad's destructor, under the mutex
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

WSAd::WSAd(QObject* parent) : ScheduledAd(parent), _link(std::make_shared<Link>()) {
    _link->ad = this;
}

WSAd::~WSAd() {
    _vastStartCheck.cancel();
    if (_vastPlayer) {
        _vastPlayer->stop();
    }
    {
        std::lock_guard<std::mutex> lock(_link->mutex);
        _link->ad = nullptr;
    }
    _link->cancelled->store(true);
    _poll.cancel();
    // A container on screen that was not taken off goes with its ad.
    if (_bannerView && !_ownedBannerView) {
        View::leaveSuperview(_bannerView);
    }
}

QWebEngineProfile* WSAd::profile() {
    // Off the record (no storage name): cookies and storage in memory, apart from every content page's.
    // Left alive on purpose until the process ends: the engine requires a profile to outlive every
    // page made with it, and ad views leave on later turns of the event loop.
    static QWebEngineProfile* const adProfile = new QWebEngineProfile();
    return adProfile;
}

void WSAd::log(const QString& text) const {
    Globals::logShared(format(QStringLiteral("ads: %@"), {text}));
}

void WSAd::fail(const QString& reason) {
    log(format(QStringLiteral("the ad for %@ failed: %@"), {_sid, reason}));
    _nextBannerTime = WSAdReply::failedNextBannerTime;
    _error = 1;
    _ready = true;
}

void WSAd::loadAdID(const QString& adSpaceID, const QString& extraParams) {
    _ready = false;
    _error = 0;
    _sid = adSpaceID;
    _poll.cancel();
    const int number = ++_loadNumber;

    const QVariantMap widespace = widespaceSettings();
    const QString engine = Records::text(widespace.value(QStringLiteral("Engine URL")));
    const QString commandDomain = Records::text(widespace.value(QStringLiteral("Command Domain")));
    // Gathered here, on the main thread, before the job reads it.
    const DeviceInformationCache& cache = DeviceInformationCache::sharedCache();
    const QString address = WSAdReply::requestAddress(engine, adSpaceID, extraParams, cache);
    const int screenHeight = DeviceProfile::current().screenSize.height();
    // For the fixed VAST space the reply's code is not used: its one address is played instead.
    const QString fixedSpaceID = Records::text(widespace.value(QStringLiteral("Fixed VAST Space ID")));
    const bool fixedSpace = !fixedSpaceID.isEmpty() && fixedSpaceID == adSpaceID;
    const QString fixedURL = Records::text(widespace.value(QStringLiteral("Fixed VAST URL")));
    // Read here: the preroll configuration matches them, and the delegate is the scheduler's.
    const QString applicationID = _applicationID;
    const QString applicationName = _applicationName;
    const std::optional<QString> delegateAppID =
        _delegate ? std::optional<QString>(_delegate->appID()) : std::nullopt;

    HttpRequest request;
    request.url = QUrl::fromEncoded(address.toUtf8());
    request.timeout = WSAdReply::requestTimeout;
    request.headers = {{"User-Agent", WSAdReply::userAgent().toUtf8()}, {"Cache-Control", "no-cache"}};
    request.cookieJar = adCookieJar();
    request.bodyLimit = replyLimit;
    request.cancelled = _link->cancelled;

    std::shared_ptr<Link> link = _link;
    auto job = [link, request, commandDomain, screenHeight, number, fixedSpace, fixedURL, applicationID,
                applicationName, delegateAppID]() {
        QThread* thread = QThread::currentThread();
        const QThread::Priority priority = thread->priority();
        thread->setPriority(QThread::LowestPriority);
        auto result = std::make_shared<LoadResult>();
        result->number = number;
        const HttpResponse response = Fetch::perform(request);
        if (!response.completed() && !fixedSpace) {
            result->failure = format(QStringLiteral("the request failed: %@"), {response.error});
        } else {
            QString error;
            result->reply = WSAdReply::parse(response.completed() ? response.body : QByteArray(), &error,
                                             screenHeight);
            if (!result->reply && fixedSpace) {
                // The fixed space plays its address whatever the reply said.
                result->reply = WSAdReply();
            }
            if (!result->reply) {
                result->failure = format(QStringLiteral("the reply was refused: %@"), {error});
            } else {
                const QString code =
                    fixedSpace ? WSPreroll::fixedVastConfiguration(fixedURL) : result->reply->code;
                result->rewrite = WSAdCode::modifyCode(code, result->reply->items, commandDomain);
                if (result->rewrite.isPreroll()) {
                    QString failure;
                    result->preroll =
                        readPreroll(result->rewrite, applicationID, applicationName, delegateAppID, &failure);
                    if (!result->preroll) {
                        result->failure = failure;
                    }
                } else if (result->rewrite.html.isEmpty()) {
                    result->failure = QStringLiteral("the code gave no page");
                } else {
                    // No mother view at load time: the reference width is 320.
                    WSAdReply::sanityCheck(*result->reply, 320, result->rewrite.expandSize,
                                           result->rewrite.collapseSize);
                }
            }
        }
        // Pool threads are shared: give the next job the priority this one found.
        thread->setPriority(priority == QThread::InheritPriority ? QThread::NormalPriority : priority);
        std::lock_guard<std::mutex> lock(link->mutex);
        if (WSAd* ad = link->ad) {
            // Posted to the ad: dropped with it when it is destroyed first.
            RunLoop::performOn(ad, [ad, result]() { ad->loadFinished(*result); });
        }
    };
    QThreadPool::globalInstance()->start(job, -1);
}

void WSAd::loadFinished(const LoadResult& result) {
    if (result.number != _loadNumber) {
        return;  // an earlier load, overtaken by a new one
    }
    if (!result.failure.isEmpty() || !result.reply) {
        fail(result.failure);
        return;
    }
    const WSAdReply& reply = *result.reply;
    _type = reply.type;
    _bannerSize = reply.bannerSize;
    _adID = reply.adID;
    _reqID = reply.reqID;
    _inAnimation = reply.inAnimation;
    _outAnimation = reply.outAnimation;
    _showTime = reply.showTime;
    _nextBannerTime = reply.nextBannerTime;
    _expandSize = result.rewrite.expandSize;
    _collapseSize = result.rewrite.collapseSize;
    _htmlCode = result.rewrite.html;

    // A load again replaces the views of the one before.
    _webView = nullptr;
    _bannerView = nullptr;
    _ownedBannerView.reset();
    if (result.preroll) {
        startPreroll(*result.preroll);
        return;
    }

    _ownedBannerView = std::make_unique<BannerView>(_originalFrame);
    _bannerView = _ownedBannerView.get();
    _bannerView->setExpandSize(_expandSize);
    _bannerView->setCollapseSize(_collapseSize);
    _bannerView->setShadowRadius(0);
    auto* webView = new WSWebView(QRect(QPoint(0, 0), _bannerSize), profile());
    webView->setAd(this);
    _bannerView->addSubview(webView);  // the container's content owns it from here
    _webView = webView;
    _webView->loadAdHTML(_htmlCode);
    pollReady();
}

void WSAd::startPreroll(const Preroll& preroll) {
    if (preroll.hasGap) {
        // Whole seconds, truncated; a gap beyond the int range is held at its end.
        _prerollGap = int(std::clamp(preroll.gap, 0.0, double(std::numeric_limits<int>::max())));
    }
    _prerollMaxLength = preroll.maxLength;
    _forcedBannerHTML = preroll.forcedBannerHTML;
    _vastAd.reset();
    handleVastURLs(preroll.urls, preroll.closable);
}

void WSAd::handleVastURLs(const QList<QUrl>& urls, bool closable) {
    _vastURLs = urls;
    handleVastURLs(closable);
}

void WSAd::handleVastURLs(bool closable) {
    if (_vastURLs.isEmpty()) {
        return;
    }
    const QUrl url = _vastURLs.takeFirst();
    // Until the reader answers, the ad reads not ready and failed.
    _awaitingVast = true;
    _error = 1;
    _ready = false;
    Vast::loadVastAsyncFromURL(url, this, nullptr, closable);
}

void WSAd::VastAdLoaded(const std::shared_ptr<VastAd>& ad) {
    if (!ad || !_awaitingVast) {
        return;
    }
    // The root is kept for the whole play (it owns the chain); the checks apply to the ad that plays.
    const std::shared_ptr<VastAd> leaf = VastAd::leafOf(ad);
    const double length = Vast::durationOfAd(leaf);
    if (_prerollMaxLength != 0 && _prerollMaxLength < length) {
        log(format(QStringLiteral("the VAST ad of %@ is longer than %@ s"), {_sid, QString::number(_prerollMaxLength)}));
        Vast::setAd(leaf, true, true);
    }
    if (leaf->error && !_vastURLs.isEmpty()) {
        handleVastURLs(leaf->closable);
        return;
    }
    if (!_forcedBannerHTML.isEmpty() && leaf->ads) {
        auto& items = *leaf->ads;
        for (auto it = items.end(); it != items.begin();) {
            --it;
            if (dynamic_cast<VastBanner*>(it->get())) {
                it = items.erase(it);
            }
        }
        auto banner = std::make_shared<VastBanner>();
        banner->html = _forcedBannerHTML;
        banner->size = QSizeF(320, 50);
        items.push_back(banner);
        leaf->closable = false;
    }
    _awaitingVast = false;
    _vastAd = ad;
    pollReady();
}

void WSAd::showVastAd(const QRect& frame) {
    _originalFrame = frame;
    const std::shared_ptr<VastAd> leaf = VastAd::leafOf(_vastAd);
    _vastPlayer = std::make_unique<VastPlayer>();
    _vastPlayer->setDelegate(this);
    if (!_vastPlayer->playVastAd(leaf, _motherView, frame)) {
        // Refused: the preroll ends now, so the channel starts.
        log(format(QStringLiteral("the VAST ad of %@ has nothing to play"), {_sid}));
        endVastAd();
        return;
    }
    if (_delegate) {
        _delegate->VastAdStartedPlaying(this);
    }
    _vastStartCheck = DelayedCall::after(this, vastStartLimit, [this]() {
        MediaPlayer* media = _vastPlayer ? _vastPlayer->mediaPlayer() : nullptr;
        if (_vastPlayer && (!media || (!media->isReady() && !media->isPlaying()))) {
            log(format(QStringLiteral("the VAST media of %@ did not start in time"), {_sid}));
            endVastAd();
        }
    });
}

void WSAd::endVastAd() {
    _vastStartCheck.cancel();
    if (_vastPlayer) {
        _vastPlayer->stop();
        // The player may be the caller: it goes on a later turn.
        _vastPlayer.release()->deleteLater();
    }
    _vastAd.reset();
    if (_delegate) {
        _delegate->VastAdFinishedPlaying(this);
    }
}

void WSAd::vastPlayer(VastPlayer*, const std::shared_ptr<VastAd>&) {}

void WSAd::vastPlayerFinished(VastPlayer* player, const std::shared_ptr<VastAd>&) {
    if (player != _vastPlayer.get()) {
        return;
    }
    endVastAd();
}

void WSAd::vastPlayerRequestsURL(VastPlayer*, const QUrl& url) {
    if (_delegate) {
        _delegate->webviewRequestsLinkURL(url.toString(QUrl::FullyEncoded));
    }
}

double WSAd::expectedSeconds() const {
    if (_vastAd) {
        const double length = Vast::durationOfAd(VastAd::leafOf(_vastAd));
        if (length > 0) {
            return length;
        }
    }
    return _showTime > 0 ? _showTime : 30.0;
}

void WSAd::pollReady() {
    if (_awaitingVast) {
        _ready = false;
        _error = 1;
        return;
    }
    bool ready = true;
    bool webFailure = false;
    if (_webView) {
        if (_webView->ready()) {
            webFailure = _webView->error();
        } else {
            ready = false;
        }
    }
    if (_vastAd) {
        ready = _vastAd->ready;
        _error = _vastAd->error ? 1 : 0;
    }
    if (webFailure) {
        log(format(QStringLiteral("the page of the ad for %@ did not load"), {_sid}));
        _error = 1;
    }
    _ready = ready;
    if (!ready) {
        _poll = DelayedCall::after(this, pollSeconds, [this]() { pollReady(); });
    }
}

void WSAd::showInFrame(const QRect& frame) {
    if (_vastAd && !_vastPlayer) {
        showVastAd(frame);
        return;
    }
    if (!_webView || !_bannerView || !_ownedBannerView) {
        return;
    }
    if (!_motherView) {
        // Shown on its own the container would become a window of its own.
        log(QStringLiteral("an ad without a mother view is not shown"));
        return;
    }
    _originalFrame = frame;
    _bannerView->setBannerFrame(frame);
    BannerView* container = _ownedBannerView.release();
    container->setParent(_motherView);
    container->raise();
    _webView = nullptr;
    _bannerView->animateIn(_inAnimation);
}

void WSAd::setBannerFrame(const QRect& frame) {
    if (_bannerView) {
        _bannerView->setBannerFrame(frame);
    }
    if (_vastPlayer) {
        _vastPlayer->setBannerFrame(frame);
    }
}

void WSAd::show() {
    // Only once on screen: before that the container has no superview to show in.
    if (_bannerView && !_ownedBannerView) {
        _bannerView->show();
    }
}

void WSAd::hide() {
    if (_bannerView) {
        _bannerView->hide();
    }
}

void WSAd::takeOff() {
    if (!_bannerView) {
        return;
    }
    QPointer<BannerView> container = _bannerView.data();
    _bannerView = nullptr;
    _webView = nullptr;
    if (_ownedBannerView) {
        // Never shown: nothing to animate or leave, it goes now.
        _ownedBannerView.reset();
        return;
    }
    container->animateOut(_outAnimation);
    // Bound to the container, so it leaves even when its ad is released first.
    DelayedCall::after(container, leaveSeconds, [container]() {
        if (container) {
            View::removeFromSuperview(container);
        }
    });
}

void WSAd::remove() {
    takeOff();
    _vastStartCheck.cancel();
    if (_vastPlayer) {
        _vastPlayer->stop();
        _vastPlayer.release()->deleteLater();
    }
}

QString WSAd::description() const {
    QString text = format(QStringLiteral("WSAd ready=%d error=%d st=%f nt=%f"),
                          {int(_ready.load()), _error.load(), _showTime, _nextBannerTime});
    if (_vastAd) {
        text += format(QStringLiteral(" Vast:%@"), {_vastAd->description()});
    }
    return text;
}

void WSAd::webviewRequestsExpand() {
    if (_bannerView) {
        _bannerView->expand();
    }
}

void WSAd::webviewRequestsCollapse() {
    if (_bannerView) {
        _bannerView->collapse();
    }
}

void WSAd::webviewRequestsClose() {
    // The scheduler is not told: the ad keeps its place until its show time ends.
    takeOff();
}

void WSAd::webviewRequestsCalendarEvent() {
    log(QStringLiteral("calendar entries of ads are not built yet"));
}

void WSAd::webviewRequestsLinkURL(const QString& address) {
    if (_delegate) {
        _delegate->webviewRequestsLinkURL(address);
    }
}

void WSAd::webviewRequestMediaName(const QString& name) {
    log(format(QStringLiteral("in-ad media (%@) are not built yet"), {name}));
}

#include "WSAd.h"

#include "ads/BannerView.h"
#include "ads/DeviceInformationCache.h"
#include "ads/WSAdCode.h"
#include "ads/WSAdDelegate.h"
#include "ads/WSAdReply.h"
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

struct WSAd::LoadResult {
    int number = 0;
    std::optional<WSAdReply> reply;
    WSAdCode::Rewrite rewrite;
    QString failure;  // empty for a sound load
};

struct WSAd::Link {
    std::mutex mutex;
    WSAd* ad = nullptr;  // cleared by the ad's destructor, under the mutex
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

WSAd::WSAd(QObject* parent) : ScheduledAd(parent), _link(std::make_shared<Link>()) {
    _link->ad = this;
}

WSAd::~WSAd() {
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

    HttpRequest request;
    request.url = QUrl::fromEncoded(address.toUtf8());
    request.timeout = WSAdReply::requestTimeout;
    request.headers = {{"User-Agent", WSAdReply::userAgent().toUtf8()}, {"Cache-Control", "no-cache"}};
    request.cookieJar = adCookieJar();
    request.bodyLimit = replyLimit;
    request.cancelled = _link->cancelled;

    std::shared_ptr<Link> link = _link;
    auto job = [link, request, commandDomain, screenHeight, number]() {
        QThread* thread = QThread::currentThread();
        const QThread::Priority priority = thread->priority();
        thread->setPriority(QThread::LowestPriority);
        auto result = std::make_shared<LoadResult>();
        result->number = number;
        const HttpResponse response = Fetch::perform(request);
        if (!response.completed()) {
            result->failure = format(QStringLiteral("the request failed: %@"), {response.error});
        } else {
            QString error;
            result->reply = WSAdReply::parse(response.body, &error, screenHeight);
            if (!result->reply) {
                result->failure = format(QStringLiteral("the reply was refused: %@"), {error});
            } else {
                result->rewrite =
                    WSAdCode::modifyCode(result->reply->code, result->reply->items, commandDomain);
                if (result->rewrite.isPreroll()) {
                    result->failure = QStringLiteral("preroll configurations are not played yet");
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

void WSAd::pollReady() {
    bool ready = true;
    bool webFailure = false;
    if (_webView) {
        if (_webView->ready()) {
            webFailure = _webView->error();
        } else {
            ready = false;
        }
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
}

QString WSAd::description() const {
    return format(QStringLiteral("WSAd ready=%d error=%d st=%f nt=%f"),
                  {int(_ready.load()), _error.load(), _showTime, _nextBannerTime});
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

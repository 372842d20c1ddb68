// One ad of the ad network: a splash, a banner or a preroll. Asked to load for an ad space it requests
// the ad from the network's engine on a low-priority pool thread, reads and clamps the reply and
// rewrites its code (WSAdReply, WSAdCode); back on the main thread it builds its container (BannerView)
// holding the HTML ad view (WSWebView) and polls the view until the page has loaded. Shown, it hands the
// container to its mother view and runs the commands the page sends.
//
// Every deferred step (the load's answer, the polls, the commands) is bound to the ad: an ad released
// with work pending simply drops it. The load thread never waits for the main thread, and a released
// ad cancels its request in flight.
//
// A code that configures a preroll instead hands its VAST addresses to the VAST reader, one after the
// other until one gives a playable ad of an accepted length (the waterfall); shown, the ad plays it
// with a VastPlayer and tells the scheduler when it starts and ends.
#pragma once

#include "ads/BannerView.h"
#include "ads/ScheduledAd.h"
#include "ads/Vast.h"
#include "ads/VastPlayer.h"
#include "ads/WSAdCode.h"
#include "ads/WSWebView.h"
#include "platform/foundation/RunLoop.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

class QWebEngineProfile;

class WSAd : public ScheduledAd, public VastDelegate, public VastPlayerDelegate {
    Q_OBJECT
public:
    explicit WSAd(QObject* parent = nullptr);
    ~WSAd() override;

    void setApplicationID(const QString& applicationID) override { _applicationID = applicationID; }
    QString applicationID() const override { return _applicationID; }
    void setApplicationName(const QString& applicationName) override { _applicationName = applicationName; }
    QString applicationName() const override { return _applicationName; }
    void setDelegate(WSAdDelegate* delegate) override { _delegate = delegate; }
    WSAdDelegate* delegate() const override { return _delegate; }
    void setMotherView(QWidget* view) override { _motherView = view; }
    QWidget* motherView() const override { return _motherView; }

    void loadAdID(const QString& adSpaceID, const QString& extraParams) override;
    bool ready() const override { return _ready; }
    int error() const override { return _error; }
    double showTime() const override { return _showTime; }
    double nextBannerTime() const override { return _nextBannerTime; }
    int prerollGapSeconds() const override { return _prerollGap; }
    double expectedSeconds() const override;

    void showInFrame(const QRect& frame) override;
    void setBannerFrame(const QRect& frame) override;
    void show() override;
    void hide() override;
    void remove() override;

    QString description() const override;

    // The commands of the ad's page (sent by its WSWebView on the main thread).
    Q_INVOKABLE void webviewRequestsExpand();
    Q_INVOKABLE void webviewRequestsCollapse();
    Q_INVOKABLE void webviewRequestsClose();
    Q_INVOKABLE void webviewRequestsCalendarEvent();
    Q_INVOKABLE void webviewRequestsLinkURL(const QString& address);
    Q_INVOKABLE void webviewRequestMediaName(const QString& name);

    // The VAST waterfall: a given list replaces the addresses still to try; the first of them is read in
    // the background. Without a list the next address still held is tried.
    void handleVastURLs(const QList<QUrl>& urls, bool closable);
    void handleVastURLs(bool closable);
    void VastAdLoaded(const std::shared_ptr<VastAd>& ad) override;
    void vastPlayer(VastPlayer* player, const std::shared_ptr<VastAd>& willFinishVastAd) override;
    void vastPlayerFinished(VastPlayer* player, const std::shared_ptr<VastAd>& finishedVastAd) override;
    void vastPlayerRequestsURL(VastPlayer* player, const QUrl& url) override;

    // The VAST side, for tests and diagnostics: the chain read (its root), the player while it plays,
    // the addresses still to try, what the code configured.
    std::shared_ptr<VastAd> vastAd() const { return _vastAd; }
    VastPlayer* vastPlayer() const { return _vastPlayer.get(); }
    QList<QUrl> vastURLs() const { return _vastURLs; }
    bool awaitingVast() const { return _awaitingVast; }
    double prerollMaxLength() const { return _prerollMaxLength; }
    QString forcedBannerHTML() const { return _forcedBannerHTML; }
    // A VAST ad whose media is not playing this long after it was shown ends.
    static constexpr double vastStartLimit = 10.0;

    // What the reply gave, for tests and diagnostics.
    int type() const { return _type; }
    QString sid() const { return _sid; }
    QString adID() const { return _adID; }
    QString reqID() const { return _reqID; }
    int inAnimation() const { return _inAnimation; }
    int outAnimation() const { return _outAnimation; }
    QSize bannerSize() const { return _bannerSize; }
    QSize expandSize() const { return _expandSize; }
    QSize collapseSize() const { return _collapseSize; }
    QRect originalFrame() const { return _originalFrame; }
    QString htmlCode() const { return _htmlCode; }
    // The container (held until shown, then only watched) and the ad view while the ad holds it.
    BannerView* bannerView() const { return _bannerView; }
    WSWebView* webView() const { return _webView; }

    // The in-memory profile every ad view of the run uses; it lives as long as the process.
    static QWebEngineProfile* profile();
    // The most bytes an ad reply may have.
    static constexpr qint64 replyLimit = 1024 * 1024;
    // Seconds between two readiness polls.
    static constexpr double pollSeconds = 1.0;
    // Seconds from the start of an out-animation to the container's leaving.
    static constexpr double leaveSeconds = 0.5;

private:
    struct LoadResult;
    struct Preroll;
    // Shared with the load job: the job hands its result over only while the ad is alive.
    struct Link;

    void log(const QString& text) const;
    void fail(const QString& reason);
    void loadFinished(const LoadResult& result);
    void pollReady();
    // Animates the container out and lets it leave its superview shortly after; the ad forgets it.
    void takeOff();
    void startPreroll(const Preroll& preroll);
    static std::optional<Preroll> readPreroll(const WSAdCode::Rewrite& rewrite, const QString& applicationID,
                                              const QString& applicationName,
                                              const std::optional<QString>& delegateAppID,
                                              QString* failure);
    void showVastAd(const QRect& frame);
    void endVastAd();

    QString _sid;
    QString _applicationID;
    QString _applicationName;
    WSAdDelegate* _delegate = nullptr;
    QPointer<QWidget> _motherView;

    std::atomic<bool> _ready = false;
    std::atomic<int> _error = 0;
    int _type = -400;
    QString _adID;
    QString _reqID;
    double _showTime = 0;
    double _nextBannerTime = 0;
    int _inAnimation = 0;
    int _outAnimation = 0;
    QSize _bannerSize;
    QSize _expandSize;
    QSize _collapseSize;
    QRect _originalFrame;
    QString _htmlCode;

    // Owned until shown; then the mother view owns it and the ad only watches it.
    std::unique_ptr<BannerView> _ownedBannerView;
    QPointer<BannerView> _bannerView;
    // Held (inside the container) until shown.
    QPointer<WSWebView> _webView;

    std::shared_ptr<Link> _link;
    int _loadNumber = 0;
    DelayedCall _poll;

    QList<QUrl> _vastURLs;
    std::shared_ptr<VastAd> _vastAd;
    std::unique_ptr<VastPlayer> _vastPlayer;
    bool _awaitingVast = false;
    QString _forcedBannerHTML;
    int _prerollGap = 0;
    double _prerollMaxLength = 0;
    DelayedCall _vastStartCheck;
};

// The ad scheduler as far as this build has it: the banner area, the pause flag and the splash hand-over,
// with no ads behind them. Every change of the area or the flag goes to the in-app log, so a run shows
// where banners would go and when they would be fetched or paused.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class AdsDelegate;

class Ads : public QObject {
    Q_OBJECT
public:
    explicit Ads(QObject* parent = nullptr);
    ~Ads() override;

    // Set-up, in the order the core sends it.
    void setDelegate(AdsDelegate* delegate) { _delegate = delegate; }
    AdsDelegate* delegate() const { return _delegate; }
    void setAppID(const QString& appID) { _appID = appID; }
    QString appID() const { return _appID; }
    void setApplicationName(const QString& name) { _applicationName = name; }
    QString applicationName() const { return _applicationName; }
    void setSplashID(const QString& id) { _splashID = id; }
    void setBannerID(const QString& id) { _bannerID = id; }
    void setPrerollID(const QString& id) { _prerollID = id; }
    QString splashID() const { return _splashID; }
    QString bannerID() const { return _bannerID; }
    QString prerollID() const { return _prerollID; }

    // No splash ad: the splash is over at once, and the delegate hears it 0.01 s later.
    void showSplash();
    // No preroll is ever played: the caller starts the channel at once.
    bool playPreroll() { return false; }

    // The area banners and prerolls are laid out in.
    void setBannerFrame(const QRect& frame);
    QRect bannerFrame() const { return _bannerFrame; }

    // A flag, not a count: pausing twice and resuming once resumes.
    void pause();
    void resume();
    bool paused() const { return _paused; }
    // Clears the pause and would fetch the next banner at once.
    void requestNewBanner();
    // The banner slot is emptied and rotation stops; the pause flag stays.
    void discardAllAndStop();

private:
    void log(const QString& text) const;

    AdsDelegate* _delegate = nullptr;
    QString _appID;
    QString _applicationName;
    QString _splashID;
    QString _bannerID;
    QString _prerollID;
    QRect _bannerFrame;
    bool _paused = false;
};

// One ad as the scheduler drives it: a splash, a banner or a preroll. It loads on its own once asked,
// reports ready (sound or failed), carries its timing, and shows, hides and takes itself off the screen
// in a mother view. The ad network client is one kind; tests script others.
//
// This interface, with the Ads and BannerView headers, is what the alarm clock, the listener reports
// and the editions rely on of advertising: change it only together with them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class WSAdDelegate;

class ScheduledAd : public QObject {
    Q_OBJECT
public:
    enum class Kind { Splash, Banner, Preroll };

    explicit ScheduledAd(QObject* parent = nullptr) : QObject(parent) {}
    ~ScheduledAd() override = default;

    virtual void setApplicationID(const QString& applicationID) = 0;
    virtual QString applicationID() const = 0;
    virtual void setApplicationName(const QString& applicationName) = 0;
    virtual QString applicationName() const = 0;
    // Not retained.
    virtual void setDelegate(WSAdDelegate* delegate) = 0;
    virtual WSAdDelegate* delegate() const = 0;
    // The view the ad appears in; not retained.
    virtual void setMotherView(QWidget* view) = 0;
    virtual QWidget* motherView() const = 0;

    // Clears ready and starts loading the ad for the ad-space id; the extra query text, when not
    // empty, is appended to the request as it stands. Returns at once.
    virtual void loadAdID(const QString& adSpaceID, const QString& extraParams) = 0;
    // Loaded, or failed (then error() is not 0).
    virtual bool ready() const = 0;
    virtual int error() const = 0;
    // Seconds on screen, and from the ad's start to the next banner.
    virtual double showTime() const = 0;
    virtual double nextBannerTime() const = 0;
    // The least whole seconds between two shown prerolls; 0 for none.
    virtual int prerollGapSeconds() const = 0;
    // How long a shown preroll is expected to play: its video's length, else its show time, else 30.
    virtual double expectedSeconds() const = 0;

    // Shows the ad in its mother view, laid out in the rectangle (mother view coordinates).
    virtual void showInFrame(const QRect& frame) = 0;
    // The area the ad's container lays itself out in from now on.
    virtual void setBannerFrame(const QRect& frame) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Takes the ad off the screen with its out-animation.
    virtual void remove() = 0;

    virtual QString description() const = 0;
};

// Makes the ads the scheduler asks for, one per call, of the kind it is wanted for.
using ScheduledAdFactory = std::function<std::shared_ptr<ScheduledAd>(ScheduledAd::Kind kind)>;

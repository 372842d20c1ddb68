// Ads for tests: each follows a script (when it becomes ready and how, its times, gap and length),
// shows a coloured panel in its mother view and records every call the scheduler makes of it.
#pragma once

#include "ads/BannerView.h"
#include "ads/ScheduledAd.h"
#include "platform/foundation/RunLoop.h"

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QStringList>

#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace testsupport {

struct AdScript {
    // Application seconds from loadAdID to ready; below 0: ready at once; infinity: never.
    double readyAfter = 0.5;
    bool fails = false;
    double showTime = 10;
    double nextBannerTime = 30;
    int prerollGapSeconds = 0;
    double expectedSeconds = 30;
    QColor colour = Qt::red;
    // The panel's size; empty: the whole frame it is shown in.
    QSize size = QSize(320, 50);
    // How its container moves in and out (the ad container's animation flags).
    int inAnimation = 0;
    int outAnimation = 0;

    static constexpr double never = std::numeric_limits<double>::infinity();
};

class ScriptedAd : public ScheduledAd {
public:
    ScriptedAd(ScheduledAd::Kind kind, const AdScript& script, int serial);
    ~ScriptedAd() override;

    void setApplicationID(const QString& applicationID) override;
    QString applicationID() const override { return _applicationID; }
    void setApplicationName(const QString& applicationName) override;
    QString applicationName() const override { return _applicationName; }
    void setDelegate(WSAdDelegate* delegate) override;
    WSAdDelegate* delegate() const override { return _delegate; }
    void setMotherView(QWidget* view) override;
    QWidget* motherView() const override { return _motherView; }

    void loadAdID(const QString& adSpaceID, const QString& extraParams) override;
    bool ready() const override { return _ready; }
    int error() const override { return _ready && _script.fails ? 1 : 0; }
    double showTime() const override { return _script.showTime; }
    double nextBannerTime() const override { return _script.nextBannerTime; }
    int prerollGapSeconds() const override { return _script.prerollGapSeconds; }
    double expectedSeconds() const override { return _script.expectedSeconds; }

    void showInFrame(const QRect& frame) override;
    void setBannerFrame(const QRect& frame) override;
    void show() override;
    void hide() override;
    void remove() override;
    QString description() const override;

    // What the ad would tell its delegate: its video started or finished, a tapped link, media.
    void playVastStarted();
    void playVastFinished();
    void tapLink(const QString& address);
    void playMedia(bool starting);

    ScheduledAd::Kind kind() const { return _kind; }
    int serial() const { return _serial; }
    const QStringList& calls() const { return _calls; }
    // The ad's container while it is on screen (shown or hidden), else none; it holds the coloured
    // panel.
    QWidget* panel() const;
    bool panelVisible() const;
    // Forces readiness now (sound or failed as scripted).
    void becomeReady();

private:

    ScheduledAd::Kind _kind;
    AdScript _script;
    int _serial;
    QString _applicationID;
    QString _applicationName;
    WSAdDelegate* _delegate = nullptr;
    QPointer<QWidget> _motherView;
    QPointer<BannerView> _container;
    QRect _frame;
    bool _ready = false;
    Timer _readyTimer;
    QStringList _calls;
};

// A factory of scripted ads: per kind the next scripts in order, then the kind's standing script.
// Keeps a weak reference to every ad it made, so that tests see what was made and what was let go.
class ScriptedAds {
public:
    void setScript(ScheduledAd::Kind kind, const AdScript& script) { _standing[kind] = script; }
    void queue(ScheduledAd::Kind kind, const AdScript& script) { _queued[kind].push_back(script); }
    ScheduledAdFactory factory();

    int count(ScheduledAd::Kind kind) const;
    // The index-th ad made of the kind, when it still lives.
    std::shared_ptr<ScriptedAd> ad(ScheduledAd::Kind kind, int index) const;
    bool released(ScheduledAd::Kind kind, int index) const { return !ad(kind, index); }

private:
    std::map<ScheduledAd::Kind, AdScript> _standing;
    std::map<ScheduledAd::Kind, std::vector<AdScript>> _queued;
    std::map<ScheduledAd::Kind, std::vector<std::weak_ptr<ScriptedAd>>> _made;
};

}  // namespace testsupport

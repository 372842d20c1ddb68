/*
 * Plays ads by a script for tests and hands them out through a factory. The calls that configure,
 * load, show, move or remove an ad are logged in order, and loading sets when it becomes ready.
 * Showing builds a coloured panel inside a BannerView, which needs the mother view to be set
 * first. The play and tap methods go the other way and pass events to the delegate. The factory
 * chooses each ad's script and remembers the ad by kind without keeping it alive, so a test can
 * look it up later.
 */
#include "ScriptedAd.h"

#include "ads/WSAdDelegate.h"
#include "platform/foundation/Format.h"
#include "platform/views/View.h"

#include <QPalette>

#include <cmath>

namespace testsupport {

namespace {

// Order is x, y, width, height: a 320 by 50 frame at 0, 590 is logged as "0,590,320,50".
QString describe(const QRect& r) {
    return format(QStringLiteral("%d,%d,%d,%d"), {r.x(), r.y(), r.width(), r.height()});
}

}  // namespace

ScriptedAd::ScriptedAd(ScheduledAd::Kind kind, const AdScript& script, int serial)
    : _kind(kind), _script(script), _serial(serial) {}

// A container already on its way out is not deleted here, since remove() has cleared the pointer;
// its delayed call takes it away.
ScriptedAd::~ScriptedAd() {
    delete _container.data();
}

QWidget* ScriptedAd::panel() const {
    return _container;
}

// Asks isHidden and not isVisible, so a mother view that is not on screen does not make the panel
// count as hidden.
bool ScriptedAd::panelVisible() const {
    return _container && !_container->isHidden();
}

void ScriptedAd::setApplicationID(const QString& applicationID) {
    _applicationID = applicationID;
    _calls << format(QStringLiteral("setApplicationID %@"), {applicationID});
}

void ScriptedAd::setApplicationName(const QString& applicationName) {
    _applicationName = applicationName;
    _calls << format(QStringLiteral("setApplicationName %@"), {applicationName});
}

void ScriptedAd::setDelegate(WSAdDelegate* delegate) {
    _delegate = delegate;
    _calls << (delegate ? QStringLiteral("setDelegate") : QStringLiteral("setDelegate none"));
}

void ScriptedAd::setMotherView(QWidget* view) {
    _motherView = view;
    _calls << (view ? QStringLiteral("setMotherView") : QStringLiteral("setMotherView none"));
}

void ScriptedAd::loadAdID(const QString& adSpaceID, const QString& extraParams) {
    _calls << (extraParams.isEmpty() ? format(QStringLiteral("loadAdID %@"), {adSpaceID})
                                     : format(QStringLiteral("loadAdID %@ %@"), {adSpaceID, extraParams}));
    // Each load starts over: the timer of an earlier load must not make this one ready too soon.
    _ready = false;
    _readyTimer.stop();
    // Below 0 is ready within this call, a finite value after that many seconds, and infinity or
    // NaN not until becomeReady() is called.
    if (_script.readyAfter < 0) {
        _ready = true;
    } else if (std::isfinite(_script.readyAfter)) {
        _readyTimer.start(_script.readyAfter, false, [this]() { _ready = true; });
    }
}

void ScriptedAd::becomeReady() {
    _readyTimer.stop();
    _ready = true;
}

// Shown as the ad network's ads are: the panel in a container without shadow band, laid into the
// frame, moving in with the scripted animation.
void ScriptedAd::showInFrame(const QRect& frame) {
    _calls << format(QStringLiteral("showInFrame %@"), {describe(frame)});
    _frame = frame;
    // The call is logged and the frame kept even when nothing is built. Showing again while a
    // container stands does not move it; setBannerFrame does.
    if (!_motherView || _container) {
        return;
    }
    // A scripted size with no width or no height falls back to the frame's size.
    const QSize size = _script.size.isEmpty() ? frame.size() : _script.size;
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("scriptedAd"));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, _script.colour);
    panel->setPalette(palette);
    panel->resize(size);
    _container = new BannerView(frame, _motherView);
    _container->setShadowRadius(0);
    _container->addSubview(panel);
    _container->setBannerFrame(frame);
    _container->animateIn(_script.inAnimation);
}

void ScriptedAd::setBannerFrame(const QRect& frame) {
    _calls << format(QStringLiteral("setBannerFrame %@"), {describe(frame)});
    _frame = frame;
    if (_container) {
        _container->setBannerFrame(frame);
    }
}

void ScriptedAd::show() {
    // Only reveals a container that showInFrame has built; before that the call is just logged.
    _calls << QStringLiteral("show");
    if (_container) {
        _container->show();
    }
}

void ScriptedAd::hide() {
    _calls << QStringLiteral("hide");
    if (_container) {
        _container->hide();
    }
}

// Moves out with the scripted animation and leaves 0.5 s later; the ad forgets it at once.
void ScriptedAd::remove() {
    _calls << QStringLiteral("remove");
    if (!_container) {
        return;
    }
    // Clearing the member first lets showInFrame build a new container while the old one is still
    // moving out.
    QPointer<BannerView> going = _container;
    _container = nullptr;
    going->animateOut(_script.outAnimation);
    // Captures the guarded pointer and not the ad, so the ad may be destroyed during the delay.
    DelayedCall::after(going, 0.5, [going]() {
        if (going) {
            View::removeFromSuperview(going);
        }
    });
}

QString ScriptedAd::description() const {
    return format(QStringLiteral("ScriptedAd ready=%d error=%d st=%f nt=%f"),
                  {int(_ready), error(), _script.showTime, _script.nextBannerTime});
}

void ScriptedAd::playVastStarted() {
    if (_delegate) {
        _delegate->VastAdStartedPlaying(this);
    }
}

void ScriptedAd::playVastFinished() {
    if (_delegate) {
        _delegate->VastAdFinishedPlaying(this);
    }
}

void ScriptedAd::tapLink(const QString& address) {
    if (_delegate) {
        _delegate->webviewRequestsLinkURL(address);
    }
}

void ScriptedAd::playMedia(bool starting) {
    if (!_delegate) {
        return;
    }
    if (starting) {
        _delegate->WSMediaPlayStart();
    } else {
        _delegate->WSMediaPlayEnd();
    }
}

// Queued scripts are used up first, one per ad, then the standing one, then the defaults: with A
// standing and B, C queued, four ads get B, C, A, A. The returned function holds this, so the
// ScriptedAds must outlive it.
ScheduledAdFactory ScriptedAds::factory() {
    return [this](ScheduledAd::Kind kind) -> std::shared_ptr<ScheduledAd> {
        AdScript script = _standing.count(kind) ? _standing[kind] : AdScript();
        auto& queued = _queued[kind];
        if (!queued.empty()) {
            script = queued.front();
            queued.erase(queued.begin());
        }
        auto& made = _made[kind];
        // The serial is the ad's place among those of its kind, the same index that ad() takes.
        auto ad = std::make_shared<ScriptedAd>(kind, script, int(made.size()));
        made.push_back(ad);
        return ad;
    };
}

// Counts ads made, including those destroyed since.
int ScriptedAds::count(ScheduledAd::Kind kind) const {
    auto it = _made.find(kind);
    return it == _made.end() ? 0 : int(it->second.size());
}

// Null both for an index out of range and for an ad that is already gone.
std::shared_ptr<ScriptedAd> ScriptedAds::ad(ScheduledAd::Kind kind, int index) const {
    auto it = _made.find(kind);
    if (it == _made.end() || index < 0 || index >= int(it->second.size())) {
        return nullptr;
    }
    return it->second[size_t(index)].lock();
}

}  // namespace testsupport

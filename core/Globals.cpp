/*
 * Runs the central object of a radio application: it loads settings, starts advertising, builds
 * the radio and the main view, and offers navigation, image, log, download and sleep-timer
 * services. Start-up goes in stages: startWithViewController loads the settings and shows the
 * splash advertisement, then adsSplashOver calls boot, which loads the radio and puts up the main
 * view. Settings, log lines and the creation of the request queue are each guarded by their own
 * mutex. The navigation registry and the download list have no lock, so finished downloads go back
 * to the main thread before they touch the list.
 */
#include "Globals.h"

#include "ads/Ads.h"
#include "ads/Vast.h"
#include "core/EditionTable.h"
#include "core/HubvexReporter.h"
#include "core/PushHandler.h"
#include "core/VersionNumber.h"
#include "core/playback/Radio.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/Responds.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Fetch.h"
#include "platform/net/RequestQueue.h"
#include "platform/services/LocationManager.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/AlertView.h"
#include "platform/views/Slider.h"
#include "platform/views/Animation.h"
#include "platform/views/Application.h"
#include "platform/views/Image.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "ui/NavigationView.h"
#include "ui/Theme.h"
#include "ui/ViewFactory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QVariantAnimation>

namespace {

// Not owned here: setShared stores the pointer, and the destructor clears it so that shared() does
// not return a destroyed object.
Globals* sharedGlobals = nullptr;

// Posted by log with the plain text; the "</br>" goes only into the stored line.
const QString kLogNotification = QStringLiteral("TesmorvelLogNotification");

// Devices that cannot serve the alarm and report pages.
bool isOldDevice(const QString& model) {
    // These names must match the right-hand column of the table in deviceModelFor. The empty
    // string that an unknown machine gets there matches none of them, so such a device does not
    // count as old.
    return model == QLatin1String("iPhone 1G") || model == QLatin1String("iPhone 3G") ||
           model == QLatin1String("iPod Touch 1G");
}

// Maps a machine identifier to a model name, for example "iPhone1,2" to "iPhone 3G". An identifier
// not in the table gives an empty string.
QString deviceModelFor(const QString& machine) {
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("iPhone1,1"), QStringLiteral("iPhone 1G")},
        {QStringLiteral("iPhone1,2"), QStringLiteral("iPhone 3G")},
        {QStringLiteral("iPhone2,1"), QStringLiteral("iPhone 3GS")},
        {QStringLiteral("iPod1,1"), QStringLiteral("iPod Touch 1G")},
        {QStringLiteral("iPod2,1"), QStringLiteral("iPod Touch 2G")},
        {QStringLiteral("i386"), QStringLiteral("iPhone Simulator")},
    };
    for (const auto& [id, model] : table) {
        if (id == machine) {
            return model;
        }
    }
    return QString();
}

}  // namespace

// The name is the key under which the settings cache lies in the user defaults.
// startWithViewController builds the same string again, so the two must change together or the
// later one wins.
Globals::Globals() : _settingsName(QStringLiteral("BrintaveloSettings2.60")) {
    // At most four downloads run at once; further ones wait in the pool.
    _jobs.setMaxThreadCount(4);
}

Globals::~Globals() {
    // Teardown: the radio stops first, then the interface goes, then advertising, then whatever
    // containers a resident main view kept; background jobs are stopped and joined before the rest.
    if (_radio) {
        _radio->stop();
        _radio.reset();
    }
    if (_sleepinTicker) {
        _sleepinTicker->stop();
    }
    _hubvexReporter.reset();
    // Has to come before the advertising object is released, because removeUI still tells it to
    // discard everything and stop.
    removeUI();
    _ads.reset();
    // VAST reads still running end now: they log through this object.
    Vast::stopJobs(10000);
    _pushHandler.reset();
    _requestQueue.reset();
    // A copy is walked because each container reports to naviClosed as it leaves, and that changes
    // _naviList during the loop.
    const auto remaining = _naviList;  // a resident main view kept them; they report back as they leave
    for (const QPointer<NavigationView>& navi : remaining) {
        if (navi) {
            View::removeFromSuperview(navi);
        }
    }
    _naviList.clear();
    _naviStack.clear();
    if (_mainView) {
        View::removeFromSuperview(_mainView);
        _mainView = nullptr;
    }
    // The flag goes up first: running fetches hold it as their cancel flag and queued jobs test it
    // at their start. clear() then drops jobs that have not begun, and waitForDone joins the rest.
    // Waiting before raising the flag could hold teardown for as long as a fetch with its timeout
    // of 60 takes.
    _stopping->store(true);
    _jobs.clear();
    _jobs.waitForDone();
    // Another object may have been made the shared one meanwhile; that registration must stay.
    if (sharedGlobals == this) {
        sharedGlobals = nullptr;
    }
}

Globals* Globals::shared() {
    return sharedGlobals;
}

void Globals::setShared(Globals* globals) {
    sharedGlobals = globals;
}

// ---- start-up and lifecycle ----

void Globals::startWithViewController(ViewController* controller) {
    // The order matters below: _deviceModel must be known before loadSettings, since
    // filterSettings decides by it which pages to drop, and the settings must be loaded before
    // startAds reads its identifiers from them.
    _viewController = controller;
    _privatePath = Files::documentsDirectory();
    _deviceModel = deviceModelFor(DeviceProfile::current().machine);
    _netUserList.clear();
    {
        QMutexLocker lock(&_logMutex);
        _logLines.clear();
    }
    _preferences.clear();
    _naviList.clear();
    _naviStack.clear();
    _dataRequestItems.clear();
    _pushHandler = std::make_unique<PushHandler>();
    _settingsName = format(QStringLiteral("BrintaveloSettings%@"), {QStringLiteral("2.60")});
    loadSettings();
    if (Application* app = Application::shared()) {
        app->beginReceivingRemoteControlEvents();
    }
    // The callback looks up _radio at each call instead of keeping a pointer, because the radio is
    // made later, in loadRadio. Without a radio, or with an index outside the channel list, it
    // returns an invalid QVariant.
    _hubvexReporter = std::make_unique<HubvexReporter>([this](int index) -> QVariant {
        return _radio ? _radio->channels().value(index) : QVariant();  // the channel record
    });
    if (systemVersionAtLeast(QStringLiteral("4.2"))) {
        log(QStringLiteral("alarm clock not available in this build"));
    }
    startAds();
}

// Does nothing once the advertising object exists, or while loadSettings is replacing the settings
// it reads. This object becomes the delegate, so the end of the splash arrives in adsSplashOver
// and the end of a preroll in adsPrerollOver.
void Globals::startAds() {
    if (_ads || _updating) {
        return;
    }
    const QVariantMap s = settings();
    const QString appID = format(QStringLiteral("%d"), {Records::integerValue(s.value(QStringLiteral("Hubvex ID")))});
    QString displayName =
        Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleDisplayName")).toString();
    // Spaces are taken out because the display name becomes part of the application name: "My
    // Radio" with ID 12 and version 2.60 gives "MyRadio-12-2.60".
    displayName.remove(QLatin1Char(' '));
    const QVariantMap widespace = Records::map(s.value(QStringLiteral("Widespace")));
    _ads = std::make_unique<Ads>();
    _ads->setDelegate(this);
    _ads->setBannerFrame(_theme ? _theme->adArea() : QRect());
    _ads->setAppID(appID);
    _ads->setApplicationName(format(QStringLiteral("%@-%@-%@"),
                                    {displayName, appID, Records::text(s.value(QStringLiteral("Application Version")))}));
    _ads->setSplashID(Records::text(widespace.value(QStringLiteral("Splash"))));
    _ads->setBannerID(Records::text(widespace.value(QStringLiteral("Banner"))));
    _ads->setPrerollID(Records::text(widespace.value(QStringLiteral("Preroll"))));
    _ads->showSplash();
}

void Globals::showSplash() {
    if (_ads) {
        _ads->showSplash();
    }
}

// Second stage of start-up: settles the alarm offer, boots, reveals the interface and then
// delivers a waiting notification. The notification comes last so that the radio and the main view
// have been set up by boot before the push handler acts on it.
void Globals::adsSplashOver() {
    bool offerShown = false;
    if (systemVersionAtLeast(QStringLiteral("4.2")) && !isOldDevice(_deviceModel)) {
        const QString marker = format(QStringLiteral("%@/alarmsplash"), {_privatePath});
        const QFileInfo info(marker);
        // A marker file with content means that the decision was taken on an earlier run. An empty
        // file counts as no marker, so the decision is taken again.
        if (!info.exists() || info.size() == 0) {
            // No alarm store in this build: the offer cannot be shown, and the decision is taken
            // once all the same.
            offerShown = false;
            _alarmSplashMutedRadio = offerShown;
            QFile::remove(marker);
            QString error;
            if (!Files::writeAtomically(marker, QByteArrayLiteral("shown"), &error)) {
                log(format(QStringLiteral("alarm offer marker not written: %@"), {error}));
            }
        }
    }
    boot();
    if (_mainView) {
        _mainView->setHidden(false);
    }
    if (Application* app = Application::shared()) {
        app->setStatusBarStyle(1);
        app->setStatusBarHidden(false);
    }
    if (offerShown) {
        return;
    }
    if (!_remoteNotifications.isEmpty()) {
        // The payload is copied and the member emptied before the handler runs, so the same
        // notification is not handled twice even if the handler leads back here.
        const QVariantMap payload = _remoteNotifications;
        _remoteNotifications.clear();
        if (_pushHandler) {
            _pushHandler->handleNotification(payload);
        }
    }
}

// Starts the channel that playPrerollBeforeChannel remembered. The variant without preroll is used
// because the ordinary route could ask for another advertisement before the same channel.
void Globals::adsPrerollOver() {
    if (_radio) {
        _radio->playChannelWithoutPreroll(_prerollChannel, QString());
    }
}

// Returns true when a preroll has taken over; the channel then starts later, from adsPrerollOver.
// The channel is stored before playPreroll is called, so it is already in place however soon the
// advertisement ends. The radio is stopped only after the preroll was accepted, which leaves
// current playback alone when the answer is false.
bool Globals::playPrerollBeforeChannel(int channel) {
    _prerollChannel = channel;
    if (!_ads || !_ads->playPreroll()) {
        return false;  // the caller starts the channel at once
    }
    if (_radio) {
        _radio->stop();
    }
    return true;
}

void Globals::launchToBackground() {
    if (!_radio) {
        return;
    }
    if (Application* app = Application::shared()) {
        app->openURL(QUrl(_radio->currentChannelURL()));
    }
}

void Globals::reportStream(int channel, bool started) {
    if (!_hubvexReporter) {
        return;
    }
    if (started) {
        _hubvexReporter->reportStreamStart(channel);
    } else {
        _hubvexReporter->reportStreamStop(channel);
    }
}

// Safe to run shortly after startWithViewController, since loadSettings returns early when it last
// ran less than a minute ago. The radio and the main view are made before the launch image fades,
// so the interface is already there beneath it.
void Globals::boot() {
    log(QStringLiteral("boot"));
    loadSettings();
    loadRadio();
    if (_splashView) {
        QPointer<QWidget> splash = _splashView;
        // The launch image lies above everything, also above the main view just made.
        splash->raise();
        // The fade waits 1.5 seconds and lasts 0.5, so it ends at 2.0; the removal at 2.1 leaves a
        // small margin after it.
        Animation::animateAlpha(splash, 0, 0.5, 1.5);
        DelayedCall::after(this, 2.1, [splash]() {
            if (splash) {
                View::removeFromSuperview(splash);
            }
        });
        // Cleared at once so that a second boot does not start another fade; the delayed call
        // keeps its own guarded pointer to the image.
        _splashView = nullptr;
    }
}

// Can be called repeatedly: an existing radio and an existing main view are kept, and only what is
// absent gets made. The radio receives the settings as they are when it is created, so later
// changes to the settings do not pass through here to it.
void Globals::loadRadio() {
    if (_updating) {
        return;
    }
    if (!_radio) {
        _radio = std::make_unique<Radio>(settings());
    }
    const QString defaultName = UserDefaults::standard().string(QStringLiteral("defaultChannelName"));
    // The stored default channel is applied only while nothing is playing, so that a repeated load
    // does not switch the listener's station. A name that matches no channel leaves the index at
    // 0, the first channel.
    if (!defaultName.isEmpty() && !_radio->playing()) {
        const QVariantList channels = _radio->channels();
        int index = 0;
        for (int i = 0; i < channels.size(); ++i) {
            if (Records::map(channels[i]).value(QStringLiteral("name")).toString() == defaultName) {
                index = i;
                break;
            }
        }
        _radio->setChannel(index);
    }
    _netUserList.clear();

    QWidget* root = _viewController ? _viewController->view() : nullptr;
    const QRect bounds = root ? root->rect() : QRect();
    // The top 20 rows stay free: a root of 320 by 480 at the origin gives a frame at 0,20 with a
    // size of 320 by 460.
    const QRect frame(bounds.x(), bounds.y() + 20, bounds.width(), bounds.height() - 20);
    if (!_mainView && root) {
        const QVariant ui = Bundle::main().objectForInfoDictionaryKey(QStringLiteral("UI"));
        const Edition* edition = EditionTable::editionForKey(ui);
        // When the edition is unknown, has no make function or returns no view, _mainView stays
        // null. The radio is still loaded, and the next call of loadRadio tries again to make the
        // view.
        if (!edition) {
            log(format(QStringLiteral("no edition for UI \"%@\""), {describe(ui)}));
        } else if (!edition->make) {
            log(format(QStringLiteral("edition %@ not available in this build"), {edition->mainView}));
        } else {
            QWidget* view = edition->make(frame, settings(), root);
            if (view) {
                view->setGeometry(frame);
                view->show();
                _mainView = view;
                log(format(QStringLiteral("main view %@"), {edition->mainView}));
            }
        }
    }
    if (_ads) {
        // startAds ran before the main view was made, so the banner area is passed on again here,
        // from the theme that is set by now; without a theme it is an empty rectangle.
        _ads->setBannerFrame(_theme ? _theme->adArea() : QRect());
    }
    if (_mainView) {
        View::setAlpha(_mainView, 1);
        _mainView->setHidden(false);
    }
    if (root) {
        View::setAlpha(root, 1);
        root->setHidden(false);
    }
    if (Application* app = Application::shared()) {
        const QList<Window*> windows = app->windows();
        if (!windows.isEmpty()) {
            View::setAlpha(windows.first(), 1);
            windows.first()->setHidden(false);
        }
    }
    performRadioHandOver();
}

// Tells the application delegate that the radio is ready, if it responds to "radioLoaded". The
// mute flag suppresses a single hand-over and is reset in doing so, so the next load reports as
// usual. The delegate is held through a QPointer because it may be gone when the call runs.
void Globals::performRadioHandOver() {
    if (_alarmSplashMutedRadio) {
        _alarmSplashMutedRadio = false;
        return;
    }
    Application* app = Application::shared();
    QObject* delegate = app ? dynamic_cast<QObject*>(app->delegate()) : nullptr;
    if (delegate && responds(delegate, "radioLoaded")) {
        Radio* radio = _radio.get();
        RunLoop::performOnMain([delegate = QPointer<QObject>(delegate), radio]() {
            if (delegate) {
                send(delegate.data(), "radioLoaded", static_cast<QObject*>(radio));
            }
        }, true);
    }
}

// A main view that answers true to "resident" survives removeUI together with its containers, and
// keeps loadSettings from replacing settings that are already loaded.
bool Globals::mainViewIsResident() const {
    return _mainView && responds(_mainView, "resident") && send(_mainView.data(), "resident").toBool();
}

// Dismisses a modal controller, then removes the main view and the containers unless the main view
// is resident. Advertising is stopped in both cases.
void Globals::removeUI() {
    if (_viewController && _viewController->modalViewController()) {
        _viewController->dismissModalViewControllerAnimated(false);
    }
    if (!mainViewIsResident()) {
        if (_mainView) {
            View::removeFromSuperview(_mainView);
            _mainView = nullptr;
        }
        const auto containers = _naviList;  // containers report back to the registry as they leave
        for (const QPointer<NavigationView>& navi : containers) {
            if (!navi) {
                continue;
            }
            if (responds(navi, "deactivate")) {
                // Sent while the container is still in its parent, so that it can wind down before
                // it leaves the screen.
                send(navi.data(), "deactivate");
            }
            View::removeFromSuperview(navi);
        }
        _naviList.clear();
        // Copied for the same reason as the registry above: naviClosed also removes entries from
        // the stack while containers are leaving.
        const auto stacked = _naviStack;
        for (const auto& entry : stacked) {
            if (entry.second) {
                View::removeFromSuperview(entry.second);
            }
        }
        _naviStack.clear();
        _netUserList.clear();
    }
    if (_ads) {
        _ads->discardAllAndStop();
    }
    log(QStringLiteral("interface taken down"));
}

// ---- navigation registry and page-load limiter ----

NavigationView* Globals::makeNavi(const QRect& frame, const QString& title, const QString& name, bool closable) {
    // One container per name is registered; an older one that is still alive moves to the stack
    // instead of being closed. Opening "news" twice leaves the second container in _naviList and
    // the first in _naviStack, and naviClosed brings the first back when the second closes. A
    // destroyed container reads as null here and is not stacked.
    if (const QPointer<NavigationView> taken = _naviList.value(name)) {
        _naviStack.append({name, taken});
    }
    auto* navi = new NavigationView(frame, title, _theme ? _theme->naviBarHeight() : NavigationBar::DefaultHeight,
                                    closable);
    navi->setDelegate(this);
    _naviList.insert(name, navi);
    return navi;
}

NavigationView* Globals::newNaviWithFrame(const QRect& frame, const QString& title, const QString& name) {
    return makeNavi(frame, title, name, _theme && _theme->naviClosable());
}

NavigationView* Globals::newClosableNaviWithFrame(const QRect& frame, const QString& title, const QString& name) {
    return makeNavi(frame, title, name, true);
}

NavigationView* Globals::naviViewWithName(const QString& name) const {
    return _naviList.value(name);
}

// Takes a closed container out of the registry and puts a displaced one of the same name back in
// its place. Null is ignored, and a container found neither in the registry nor on the stack
// changes nothing.
void Globals::naviClosed(QWidget* navi) {
    if (!navi) {
        return;
    }
    // Held for the length of the call: taking it off the screen reports here once more.
    const QPointer<QWidget> held(navi);
    QString name;
    bool registered = false;
    for (auto it = _naviList.cbegin(); it != _naviList.cend(); ++it) {
        if (it.value() == navi) {
            name = it.key();
            registered = true;
            break;
        }
    }
    if (!registered) {
        // A displaced container that closes leaves the stack too, so that it never comes back.
        bool stacked = false;
        // Runs backwards so that removeAt does not shift entries still to be visited. The entry
        // leaves the stack before the view leaves its parent, so the repeated report finds nothing
        // and ends.
        for (int i = _naviStack.size() - 1; i >= 0; --i) {
            if (_naviStack[i].second == navi) {
                _naviStack.removeAt(i);
                stacked = true;
            }
        }
        if (stacked && held) {
            View::removeFromSuperview(held);
        }
        return;
    }
    // Looks for the first entry with this name, which is the one displaced earliest.
    int found = -1;
    for (int i = 0; i < _naviStack.size(); ++i) {
        if (_naviStack[i].first == name) {
            found = i;
            break;
        }
    }
    // Must happen before the view is taken off the screen. The repeated report then finds the
    // container unregistered; otherwise it would run through the whole closing again.
    _naviList.remove(name);
    if (held) {
        View::removeFromSuperview(held);
    }
    // Removing the view can re-enter this method and shorten the stack, so the index found earlier
    // is checked again before use.
    if (found >= 0 && found < _naviStack.size() && _naviStack[found].first == name) {
        const QPointer<NavigationView> back = _naviStack.takeAt(found).second;
        // A displaced container that was destroyed meanwhile reads as null; the name then stays
        // free.
        if (back && back != navi) {
            _naviList.insert(name, back);
        }
    }
}

// Returns true when the loader has to wait. Every loader gets a place in the list, also one that
// must wait, and moves up as earlier ones call unlockNetUser or are destroyed. With a limit of 2,
// places 0 and 1 return false and place 2 returns true; asked again after one of the first two has
// left, it returns false. A repeated call keeps the place, and null is never limited.
bool Globals::lockNetUser(QObject* loader) {
    if (!loader) {
        return false;
    }
    // Destroyed loaders turn into null pointers and would otherwise go on taking up places.
    _netUserList.removeAll(QPointer<QObject>());
    int position = -1;
    for (int i = 0; i < _netUserList.size(); ++i) {
        if (_netUserList[i] == loader) {
            position = i;
            break;
        }
    }
    if (position < 0) {
        _netUserList.append(loader);
        position = _netUserList.size() - 1;
    }
    return position >= kMaxNetUsers;
}

void Globals::unlockNetUser(QObject* loader) {
    _netUserList.removeAll(QPointer<QObject>(loader));
    _netUserList.removeAll(QPointer<QObject>());
}

double Globals::systemVersion() {
    return VersionNumber::decimal(DeviceProfile::current().systemVersion);
}

bool Globals::systemVersionAtLeast(const QString& version) {
    return VersionNumber::compare(DeviceProfile::current().systemVersion, version) >= 0;
}

// ---- settings ----

QVariantMap Globals::settings() const {
    // Returns a copy, so callers can read it without holding the mutex. A change to the copy has
    // no effect until it is stored again, as filterSettings does.
    QMutexLocker lock(&_settingsMutex);
    return _settings;
}

// Chooses between the bundled and the cached settings by version, filters the result and writes it
// back to the cache. The main view is removed on the way, and loadRadio makes a new one from the
// new settings.
void Globals::loadSettings() {
    if (!settings().isEmpty() && mainViewIsResident()) {
        return;
    }
    const QDateTime now = Clock::now();
    // Limits loading to once a minute. The date is set before the files are read, so an attempt
    // that found nothing readable also counts.
    if (_settingsDate && _settingsDate->msecsTo(now) < 60'000) {
        return;
    }
    _settingsDate = now;
    // While this is set, startAds and loadRadio return at once, so neither works with
    // half-replaced settings if the steps below lead back to them.
    _updating = true;
    if (_mainView) {
        View::removeFromSuperview(_mainView);
        _mainView = nullptr;
    }
    QVariantMap bundle;
    bool haveBundle = false;
    const QString path = format(QStringLiteral("%@/Settings.plist"), {Bundle::main().resourcePath()});
    if (Bundle::main().isValid() && QFileInfo::exists(path)) {
        QString error;
        const QVariant read = PropertyList::readFile(path, &error);
        if (Records::isMap(read)) {
            bundle = Records::map(read);
            haveBundle = true;
        } else {
            log(format(QStringLiteral("Settings.plist not readable: %@"), {error}));
        }
    }
    const QVariantMap cache = globalSettings();
    const QVariant b = haveBundle ? bundle.value(QStringLiteral("Application Version")) : QVariant();
    // Without a cache the bundle is compared with itself, which is a tie.
    const QVariant c = !cache.isEmpty() ? cache.value(QStringLiteral("Application Version"))
                                        : bundle.value(QStringLiteral("Application Version"));
    // A tie goes to the bundle, so the cache is used only when its version compares higher.
    const bool bundleWins = VersionNumber::compare(b, c) >= 0;
    {
        QMutexLocker lock(&_settingsMutex);
        _settings = bundleWins ? bundle : cache;
    }
    // Filtering comes before saving, so the cache holds the list without the dropped pages.
    filterSettings();
    saveGlobalSettings(settings());
    _updating = false;
}

// An empty map stands for "no cache", whether nothing was stored under the key or something that
// is not a map; loadSettings relies on this.
QVariantMap Globals::globalSettings() const {
    const QVariant cached = UserDefaults::standard().object(_settingsName);
    if (!Records::isMap(cached)) {
        return QVariantMap();
    }
    return Records::map(cached);
}

void Globals::saveGlobalSettings(const QVariantMap& settings) {
    if (!UserDefaults::standard().setObject(_settingsName, settings)) {
        log(QStringLiteral("settings cache not written"));
    }
}

// Removes entries from "Views" that this device cannot use. Below system version 4.2 or on an old
// device, the reporter and alarm pages go; with multitasking, the "local:playbackground" page
// goes. Settings without a list of views are left as they are.
void Globals::filterSettings() {
    QVariantMap current = settings();
    const QVariant views = current.value(QStringLiteral("Views"));
    if (!Records::isList(views)) {
        return;
    }
    const DeviceProfile device = DeviceProfile::current();
    const bool pagesAllowed = systemVersionAtLeast(QStringLiteral("4.2")) && !isOldDevice(_deviceModel);
    const bool multitasking = device.multitasking;
    const QVariantList entries = Records::list(views);
    QVariantList dropped;
    for (const QVariant& entry : entries) {
        const QVariantMap record = Records::map(entry);
        const QString content = Records::text(record.value(QStringLiteral("Content")));
        const QString name = Records::text(record.value(QStringLiteral("Name")));
        bool drop = false;
        if (!pagesAllowed && (content == QLatin1String("local:reporter") || content == QLatin1String("local:alarm") ||
                              name == QLatin1String("alarm"))) {
            drop = true;
        }
        if (multitasking && content == QLatin1String("local:playbackground")) {
            drop = true;
        }
        if (drop) {
            dropped.append(entry);
        }
    }
    if (dropped.isEmpty()) {
        return;
    }
    QVariantList kept;
    for (const QVariant& entry : entries) {
        // Entries are matched by value, not by position. Since the decision depends on the content
        // of the entry alone, equal entries share the same fate.
        const bool isDropped = std::any_of(dropped.begin(), dropped.end(),
                                           [&entry](const QVariant& d) { return Records::equal(d, entry); });
        if (!isDropped) {
            kept.append(entry);
        }
    }
    current.insert(QStringLiteral("Views"), kept);
    // Locked only now, because settings() at the top takes the same mutex, which a thread cannot
    // lock twice.
    QMutexLocker lock(&_settingsMutex);
    _settings = current;
}

// ---- images ----

QImage Globals::loadImage(const QString& name) {
    // Names may carry a folder prefix ("reporter.bundle/x.png") but must stay inside the folders searched.
    const QStringList segments = name.split(QLatin1Char('/'));
    const bool safe = !name.isEmpty() && !name.startsWith(QLatin1Char('/')) &&
                      std::all_of(segments.begin(), segments.end(),
                                  [](const QString& s) { return Bundle::isPlainName(s); });
    if (!safe) {
        log(format(QStringLiteral("image name refused: %@"), {name}));
        return QImage();
    }
    const bool doubleScale = DeviceProfile::current().scale == 2;
    QString name2;
    if (name.size() >= 4) {
        name2 = format(QStringLiteral("%@@2x%@"), {name.left(name.size() - 4), name.right(4)});
    }
    auto tryFile = [](const QString& folder, const QString& file, double scale) -> QImage {
        if (folder.isEmpty() || file.isEmpty()) {
            return QImage();
        }
        const QString path = format(QStringLiteral("%@/%@"), {folder, file});
        if (!QFileInfo(path).isFile()) {
            return QImage();
        }
        return Image::fromFile(path, scale);
    };
    QImage image;
    // The documents folder is searched before the bundles, so a file there takes precedence over a
    // bundled image of the same name. In each folder a display of scale 2 tries the double-size
    // file first and falls back to the plain one at scale 1.
    if (doubleScale) {
        image = tryFile(_privatePath, name2, 2);
    }
    if (image.isNull()) {
        image = tryFile(_privatePath, name, 1);
    }
    for (const char* folder : {"gfx", "icons"}) {
        if (!image.isNull()) {
            break;
        }
        const QString path = Bundle::main().pathForResource(QLatin1String(folder), QStringLiteral("bundle"));
        if (path.isEmpty()) {
            continue;
        }
        if (doubleScale) {
            image = tryFile(path, name2, 2);
        }
        if (image.isNull()) {
            image = tryFile(path, name, 1);
        }
    }
    // Last resort after both folders: the lookup by name in the main bundle. If that fails too,
    // the caller receives a null image and the log an entry.
    if (image.isNull() && Bundle::main().isValid()) {
        image = Image::named(name, Bundle::main().bundlePath(), DeviceProfile::current().scale);
    }
    if (image.isNull()) {
        log(format(QStringLiteral("image not found: %@"), {name}));
    }
    return image;
}

// ---- log ----

void Globals::log(const QString& text) {
    {
        // The lock covers the list only and is released before the notification goes out. An
        // observer that calls log or logString in response would otherwise block on the mutex its
        // own thread holds.
        QMutexLocker lock(&_logMutex);
        _logLines.push_back(format(QStringLiteral("%@</br>"), {text}));
        // Drops the oldest lines once the limit is passed, so the log cannot grow without end.
        while (_logLines.size() > size_t(kMaxLogLines)) {
            _logLines.pop_front();
        }
    }
    NotificationCenter::defaultCenter().post(kLogNotification, text);
}

void Globals::logShared(const QString& text) {
    if (Globals* g = shared()) {
        g->log(text);
    } else {
        // Without a shared object the text goes to Qt's message output. It is passed as an
        // argument to "%s" so that percent signs in it are not read as format codes.
        qInfo("%s", qPrintable(text));
    }
}

QString Globals::logString() const {
    QMutexLocker lock(&_logMutex);
    QString all;
    for (const QString& line : _logLines) {
        all += line;
    }
    return all;
}

// ---- downloads ----

std::optional<QByteArray> Globals::requestCachedDataURL(const QString& url, const QString& name,
                                                        double updateInterval) {
    // The name alone identifies an item: a known name returns its data, or nullopt while none has
    // arrived, and the url and interval of that call are ignored. An unknown name is added and its
    // download started; the caller hears of the result through "requestDataReady" or by asking
    // again.
    for (const QVariant& v : std::as_const(_dataRequestItems)) {
        const QVariantMap item = v.toMap();
        if (item.value(QStringLiteral("name")).toString() == name) {
            if (item.contains(QStringLiteral("data"))) {
                return item.value(QStringLiteral("data")).toByteArray();
            }
            return std::nullopt;
        }
    }
    _dataRequestItems.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("url"), url}});
    // Downloads and timers refer to the item by this index, so items must keep their positions in
    // the list.
    const int index = int(_dataRequestItems.size()) - 1;
    downloadCachedItem(index);
    // A positive interval repeats the download for as long as the timer lives; with 0 the item is
    // requested once.
    if (updateInterval > 0) {
        auto* timer = new Timer(this);
        timer->start(updateInterval, true, [this, index]() { downloadCachedItem(index); });
    }
    return std::nullopt;
}

// Fetches on a pool thread and stores the result on the main thread. The job takes copies of the
// url and the stop flag, so it does not reach into this object while it works.
void Globals::downloadCachedItem(int index) {
    const QVariantMap item = _dataRequestItems.value(index).toMap();
    const QUrl url(item.value(QStringLiteral("url")).toString());
    QPointer<Globals> self(this);
    auto stopping = _stopping;
    _jobs.start([self, stopping, url, index]() {
        if (stopping->load()) {
            return;
        }
        HttpRequest request;
        request.url = url;
        request.timeout = 60;
        request.cancelled = stopping;
        const HttpResponse response = Fetch::perform(request);
        // A failed or cancelled fetch leaves the item untouched, so data from an earlier download
        // stays available.
        if (!response.succeeded() || stopping->load()) {
            return;
        }
        const QByteArray data = response.body;
        RunLoop::performOnMain([self, index, data]() {
            if (!self) {
                return;
            }
            // Read afresh on the main thread, so the data is added to the item as it is now and
            // not to the copy taken when the download began.
            QVariantMap item = self->_dataRequestItems.value(index).toMap();
            item.insert(QStringLiteral("data"), data);
            self->_dataRequestItems[index] = item;
            NotificationCenter::defaultCenter().post(QStringLiteral("requestDataReady"), item);
        });
    });
}

// Calls Fetch::perform directly on the calling thread, unlike downloadCachedItem, and drops the
// response.
void Globals::sendHttpRequest(const QString& url) {
    HttpRequest request;
    request.url = QUrl(url);
    Fetch::perform(request);
}

// ---- small services ----

QString Globals::urlEncode(const QString& text) {
    // The characters written as "%xx", in the order of the published table.
    static constexpr char16_t kEscaped[] = {0x21, 0x2A, 0x27, 0x28, 0x29, 0x3B, 0x3A, 0x40, 0x26, 0x3D, 0x2B, 0x24,
                                            0x2C, 0x2F, 0x3F, 0x23, 0x5B, 0x5D, 0x3C, 0x3E, 0x7E, 0x2E, 0x22, 0x7B,
                                            0x7D, 0x7C, 0x5C, 0x2D, 0x60, 0x5F, 0x5E, 0x25, 0x20, 0x00};
    // Each listed character becomes a percent sign and two lowercase hexadecimal digits, and
    // anything else passes unchanged: "a b/c" gives "a%20b%2fc". One character can grow to three,
    // hence the space reserved.
    QString out;
    out.reserve(text.size() * 3);
    for (const QChar c : text) {
        const bool escape = std::find(std::begin(kEscaped), std::end(kEscaped), c.unicode()) != std::end(kEscaped);
        if (escape) {
            out += QStringLiteral("%%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

QString Globals::MD5FromData(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Returns metres. An invalid coordinate, or one at exactly 0,0, counts as no position and gives
// 1,000,000. That value is not an upper bound, since places more than 1000 km apart give larger
// results.
float Globals::distanceBetween(const QGeoCoordinate& a, const QGeoCoordinate& b) {
    auto atOrigin = [](const QGeoCoordinate& c) { return c.latitude() == 0 && c.longitude() == 0; };
    if (!a.isValid() || !b.isValid() || atOrigin(a) || atOrigin(b)) {
        return 1'000'000.0f;
    }
    return float(a.distanceTo(b));
}

bool Globals::locationServicesEnabled() {
    return LocationManager::locationServicesEnabled();
}

// The radius of 32 is half the side of 64, which makes the backdrop a circle; alpha 51 of 255 is
// one fifth opaque. The view has no parent yet, so the caller has to place it.
ActivityIndicatorView* Globals::activityIndicatorView() {
    auto* indicator = new ActivityIndicatorView(ActivityIndicatorView::Style::WhiteLarge);
    indicator->resize(64, 64);
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator->setBackgroundColor(QColor(0, 0, 0, 51));
    indicator->setCornerRadius(32);
    indicator->setHidesWhenStopped(true);
    return indicator;
}

// Lays a coloured sheet over the view and fades it out. The sheet lets mouse events through, so
// the view stays usable. The animation is a child of the sheet and the connections are bound to
// it, so all of it ends if the sheet is destroyed early.
void Globals::flashView(QWidget* view, const QColor& color) {
    if (!view) {
        return;
    }
    auto* flash = new QWidget(view);
    flash->setGeometry(view->rect());
    flash->setAttribute(Qt::WA_TransparentForMouseEvents);
    View::setBackgroundColor(flash, color);
    flash->show();
    auto* animation = new QVariantAnimation(flash);
    animation->setStartValue(color);
    QColor clear = color;
    // Keeps the red, green and blue of the start colour, so the fade changes opacity and not hue.
    clear.setAlpha(0);
    animation->setEndValue(clear);
    animation->setDuration(Clock::timerMilliseconds(0.5));
    animation->setEasingCurve(QEasingCurve::OutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, flash,
                     [flash](const QVariant& v) { View::setBackgroundColor(flash, v.value<QColor>()); });
    QObject::connect(animation, &QVariantAnimation::finished, flash, [flash]() { View::removeFromSuperview(flash); });
    animation->start();
}

void Globals::transitionFromView(QWidget* from, QWidget* toView, float duration, int /*options*/) {
    if (!toView) {
        return;
    }
    // Made transparent before it is shown, so the new view does not appear at full strength for a
    // moment.
    View::setAlpha(toView, 0);
    if (from && from->parentWidget()) {
        toView->setParent(from->parentWidget());
    }
    // Needed after setParent, because Qt hides a widget that changes its parent.
    toView->show();
    QPointer<QWidget> old(from);
    Animation::animateAlpha(toView, 1, duration, 0, QEasingCurve::Linear, [old]() {
        if (old) {
            View::removeFromSuperview(old);
        }
    });
}

QVariant Globals::getValue(const QString& key) const {
    if (key == QLatin1String("sleepin")) {
        return QVariant(sleepinOn());
    }
    return QVariant();
}

// Handles the key "sleepin" and ignores others. A true value opens the dialog and does not start
// the timer yet; a false value stops a running timer and announces the end.
void Globals::changeValue(const QString& key, const QVariant& value) {
    if (key != QLatin1String("sleepin")) {
        return;
    }
    if (Records::boolValue(value)) {
        setSleepin();
    } else {
        // The end date stays until the next start replaces it.
        if (_sleepinTicker) {
            _sleepinTicker->stop();
            _sleepinTicker->deleteLater();
            _sleepinTicker = nullptr;
        }
        NotificationCenter::defaultCenter().post(QStringLiteral("sleepinend"));
    }
}

bool Globals::sleepinOn() const {
    return _sleepinTicker && _sleepinTicker->isActive();
}

// ---- sleep timer ----

QString Globals::alarmText(const QString& key) const {
    // Builds a path into the settings: the key "ok" reads "Alarm/Dictionary/ok".
    return Records::text(Records::valueAtPath(settings(), QStringLiteral("Alarm/Dictionary/") + key));
}

// Shows the dialog for choosing the minutes. The timer starts only when alertView sees a button
// other than cancel and passes _sleepinMinutes to the overload that takes a number.
void Globals::setSleepin() {
    // The title is a format from the settings: filled safely, with the minutes only.
    auto* alert = new AlertView(format(alarmText(QStringLiteral("sleepInText")), {5}), QStringLiteral(" "),
                                alarmText(QStringLiteral("cancel")), {alarmText(QStringLiteral("ok"))});
    alert->setTag(666);
    auto* slider = new Slider;
    slider->setMinimumValue(5);
    slider->setMaximumValue(60);
    slider->setValue(5);
    QPointer<Globals> self(this);
    QPointer<AlertView> dialog(alert);
    // The dialog and this object are held through guarded pointers, since either may be gone when
    // the slider reports.
    slider->onValueChanged([self, dialog](Slider& s) {
        if (self) {
            self->sleepinSlider(s);
            if (dialog) {
                dialog->setTitle(format(self->alarmText(QStringLiteral("sleepInText")), {self->_sleepinMinutes}));
            }
        }
    });
    alert->addSubview(slider, QRect(137 - 100, 65 - 22, 200, 44));
    alert->onClicked([self](AlertView& a, int index) {
        if (self) self->alertView(a, index);
    });
    // Matches the slider's starting value, so confirming without moving the slider gives 5 minutes
    // and not a value left from an earlier dialog.
    _sleepinMinutes = 5;
    alert->show();
}

// Rounds to a whole minute and then down to a multiple of 5: 23.6 becomes 24 and then 20, while
// 24.5 becomes 25 and stays there.
void Globals::sleepinSlider(Slider& slider) {
    const int rounded = int(std::lround(slider.value()));
    const int minutes = rounded / 5 * 5;
    // The slider is set only when its value differs, so a change report caused by setValue finds
    // the value already in step and goes no further.
    if (float(minutes) != slider.value()) {
        slider.setValue(float(minutes));
    }
    _sleepinMinutes = minutes;
}

void Globals::alertView(AlertView& alert, int index) {
    // The tag ties this handler to the dialog made in setSleepin.
    if (alert.tag() == 666 && index != alert.cancelButtonIndex()) {
        setSleepin(_sleepinMinutes);
    }
}

// Replaces a running timer with a new one. With 0 minutes it only clears the old one, without
// posting "sleepinend".
void Globals::setSleepin(int minutes) {
    _sleepinDate.reset();
    if (_sleepinTicker) {
        _sleepinTicker->stop();
        _sleepinTicker->deleteLater();
        _sleepinTicker = nullptr;
    }
    if (minutes == 0) {
        return;
    }
    // The end is kept as a point in time instead of a count of ticks, so late or lost ticks do not
    // lengthen the wait.
    _sleepinDate = Clock::now().addSecs(qint64(minutes) * 60);
    _sleepinTicker = new Timer(this);
    _sleepinTicker->start(1.0, true, [this]() { sleepinTick(); });
}

// Posts the seconds left on each tick and, when none remain, stops the radio, announces the end
// and shows a message. Because of the truncation, 900 ms left already counts as 0, so the end can
// come just under a second early. The last "sleepintick" comes before "sleepinend" and carries 0
// or less.
void Globals::sleepinTick() {
    if (!_sleepinDate) {
        return;
    }
    const qint64 left = Clock::now().msecsTo(*_sleepinDate) / 1000;  // truncated towards zero
    NotificationCenter::defaultCenter().post(QStringLiteral("sleepintick"), left);
    if (left > 0) {
        return;
    }
    if (_sleepinTicker) {
        _sleepinTicker->stop();
        // This code runs inside the ticker's own callback, so the ticker is deleted later, from
        // the event loop, and not while it is still executing.
        _sleepinTicker->deleteLater();
        _sleepinTicker = nullptr;
    }
    if (_radio) {
        _radio->stop();
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("sleepinend"));
    auto* message = new AlertView(QString(), alarmText(QStringLiteral("sleepInEndText")), QString(), {QStringLiteral("Ok")});
    message->show();
}

// Created on first use. The mutex makes sure that threads asking at the same time get the same
// queue. The queue belongs to this object, and the pointer is valid until the destructor releases
// it.
RequestQueue* Globals::requestQueue() {
    QMutexLocker lock(&_requestQueueMutex);
    if (!_requestQueue) {
        _requestQueue = std::make_unique<RequestQueue>();
    }
    return _requestQueue.get();
}

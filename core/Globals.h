// The application singleton: the settings, the run's course (start, splash, boot, background,
// foreground, termination), the edition's main view and the core's services.
#pragma once

#include "ads/AdsDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/ViewController.h"

#include <QColor>
#include <QDateTime>
#include <QGeoCoordinate>
#include <QImage>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>

class ActivityIndicatorView;
class Ads;
class AlertView;
class NavigationView;
class HubvexReporter;
class PushHandler;
class RequestQueue;
class Slider;
class Radio;
class Theme;
class ViewFactory;

class Globals : public QObject, public AdsDelegate {
    Q_OBJECT
public:
    Globals();
    ~Globals() override;

    // The one process-wide reference, set by the application delegate at launch.
    static Globals* shared();
    static void setShared(Globals* globals);

    // Start-up and lifecycle.
    void startWithViewController(ViewController* controller);
    void startAds();
    void adsSplashOver() override;
    void adsPrerollOver() override;
    void boot();
    void loadRadio();
    void removeUI();
    bool playPrerollBeforeChannel(int channel);
    void launchToBackground();
    // Shows the splash ad (advertising ends it at once when there is none).
    void showSplash();

    // The system version read as a decimal number ("4.2.1" reads 4.2), and the version tests, which
    // compare part by part.
    static double systemVersion();
    static bool systemVersionAtLeast(const QString& version);

    // Settings.
    QVariantMap settings() const;
    void loadSettings();
    QVariantMap globalSettings() const;
    void saveGlobalSettings(const QVariantMap& settings);
    void filterSettings();
    QString settingsName() const { return _settingsName; }

    // Accessors.
    ViewController* viewController() const { return _viewController; }
    void setViewController(ViewController* controller) { _viewController = controller; }
    QString privatePath() const { return _privatePath; }
    QVariantMap preferences() const { return _preferences; }
    QWidget* mainView() const { return _mainView; }
    Radio* radio() const { return _radio.get(); }
    HubvexReporter* hubvexReporter() const { return _hubvexReporter.get(); }
    // Fire-and-forget requests (ad tracking), made on first use; joined when Globals goes.
    RequestQueue* requestQueue();
    PushHandler* pushHandler() const { return _pushHandler.get(); }
    Ads* ads() const { return _ads.get(); }
    // A channel start or stop, for the statistics.
    void reportStream(int channel, bool started);
    ViewFactory* viewFactory() const { return _viewFactory; }
    void setViewFactory(ViewFactory* factory) { _viewFactory = factory; }
    bool debugmode() const { return _debugmode; }
    void setDebugmode(bool on) { _debugmode = on; }
    QString deviceModel() const { return _deviceModel; }
    Theme* theme() const { return _theme.get(); }
    void setTheme(std::shared_ptr<Theme> theme) { _theme = std::move(theme); }
    QWidget* splashView() const { return _splashView; }
    void setSplashView(QWidget* view) { _splashView = view; }
    QVariantMap remoteNotifications() const { return _remoteNotifications; }
    void setRemoteNotifications(const QVariantMap& payload) { _remoteNotifications = payload; }
    QWidget* streamLogView() const { return _streamLogView; }
    void setStreamLogView(QWidget* view) { _streamLogView = view; }

    // Images: the documents folder first, then the "gfx" and "icons" resource folders, then the bundle.
    QImage loadImage(const QString& name);

    // The in-app log: every line followed by "</br>", the newest kMaxLogLines kept.
    static constexpr int kMaxLogLines = 2000;
    void log(const QString& text);
    // Logs through the singleton when there is one (threads may outlive it in tests), else Qt's log.
    static void logShared(const QString& text);
    QString logString() const;

    // Cached downloads that refresh themselves.
    std::optional<QByteArray> requestCachedDataURL(const QString& url, const QString& name, double updateInterval);
    static void sendHttpRequest(const QString& url);

    // Small services.
    static QString urlEncode(const QString& text);
    static QString MD5FromData(const QByteArray& data);
    static float distanceBetween(const QGeoCoordinate& a, const QGeoCoordinate& andLocation);
    static bool locationServicesEnabled();
    static ActivityIndicatorView* activityIndicatorView();
    static void flashView(QWidget* view, const QColor& withColor);
    static void transitionFromView(QWidget* from, QWidget* toView, float duration, int options);
    QVariant getValue(const QString& key) const;
    void changeValue(const QString& key, const QVariant& value);

    // Navigation registry: containers kept under a name so that pages deep inside find them again. A
    // newer container under a taken name displaces the older one until it closes. The container is
    // owned by the caller (its parent once shown); the registry only watches it.
    NavigationView* newNaviWithFrame(const QRect& frame, const QString& title, const QString& name);
    NavigationView* newClosableNaviWithFrame(const QRect& frame, const QString& title, const QString& name);
    NavigationView* naviViewWithName(const QString& name) const;
    // The container leaves the screen: it is unregistered (or, when it was displaced, dropped from the
    // stack) and taken off the screen; the oldest displaced container of its name comes back.
    void naviClosed(QWidget* navi);
    // Page-load limiter: at most four loaders at a time. True means wait and ask again later. Loaders
    // are held weakly: one destroyed before it unlocks gives up its place.
    static constexpr int kMaxNetUsers = 4;
    bool lockNetUser(QObject* loader);
    void unlockNetUser(QObject* loader);

    // Sleep timer.
    bool sleepinOn() const;
    // Opens the dialog that chooses 5 to 60 minutes.
    void setSleepin();
    // Starts the timer for that many minutes, replacing a running one; 0 switches it off silently.
    void setSleepin(int minutes);
    void sleepinSlider(Slider& slider);
    void alertView(AlertView& alert, int clickedButtonAtIndex);
    void sleepinTick();
    int sleepinMinutes() const { return _sleepinMinutes; }
    std::optional<QDateTime> sleepinDate() const { return _sleepinDate; }

private:
    bool mainViewIsResident() const;
    NavigationView* makeNavi(const QRect& frame, const QString& title, const QString& name, bool closable);
    void downloadCachedItem(int index);
    void performRadioHandOver();
    QString alarmText(const QString& key) const;

    std::unique_ptr<Radio> _radio;
    std::unique_ptr<HubvexReporter> _hubvexReporter;
    std::unique_ptr<PushHandler> _pushHandler;
    std::unique_ptr<Ads> _ads;
    std::unique_ptr<RequestQueue> _requestQueue;
    QMutex _requestQueueMutex;
    QString _privatePath;
    QVariantMap _preferences;
    mutable QMutex _settingsMutex;
    QVariantMap _settings;
    QPointer<QWidget> _mainView;
    QPointer<ViewController> _viewController;
    QPointer<QWidget> _streamLogView;
    ViewFactory* _viewFactory = nullptr;
    QMap<QString, QPointer<NavigationView>> _naviList;
    // Oldest first: (name, container).
    QList<QPair<QString, QPointer<NavigationView>>> _naviStack;
    bool _debugmode = false;
    QString _deviceModel;
    QList<QPointer<QObject>> _netUserList;
    QVariantList _dataRequestItems;
    std::shared_ptr<Theme> _theme;
    QPointer<QWidget> _splashView;
    int _sleepinMinutes = 5;
    Timer* _sleepinTicker = nullptr;
    std::optional<QDateTime> _sleepinDate;
    std::optional<QDateTime> _settingsDate;
    bool _alarmSplashMutedRadio = false;
    bool _updating = false;
    QVariantMap _remoteNotifications;
    int _prerollChannel = 0;
    QString _settingsName;

    mutable QMutex _logMutex;
    std::deque<QString> _logLines;

    // Background jobs (cached downloads); joined before the singleton goes.
    QThreadPool _jobs;
    std::shared_ptr<std::atomic<bool>> _stopping = std::make_shared<std::atomic<bool>>(false);
};

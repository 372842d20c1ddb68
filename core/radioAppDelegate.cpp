/*
 * Builds the window, the view controller and the core at launch, and passes later application
 * events on to the core. The core is made after the window and the splash view, and is published
 * through Globals::setShared() before it is started. The flag _canPlay links the notification
 * callbacks to radioLoaded(): a notification clears it, and the next hand-over then does not start
 * the last channel. Most callbacks check _globals first, because termination releases the core
 * while this object lives on.
 */
#include "radioAppDelegate.h"

#include "core/Globals.h"
#include "core/MainViewController.h"
#include "core/PushHandler.h"
#include "core/playback/Radio.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Image.h"
#include "platform/views/ImageView.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"

#include <QLocale>

radioAppDelegate::radioAppDelegate() = default;

radioAppDelegate::~radioAppDelegate() {
    // Views of the window go before the window, the core before both.
    _globals.reset();
    // The shared pointer does not own the core, so it has to be cleared or it would keep pointing
    // at a destroyed object. After applicationWillTerminate() both steps are harmless repeats.
    Globals::setShared(nullptr);
}

QImage radioAppDelegate::launchImage() {
    const DeviceProfile device = DeviceProfile::current();
    const QString bundle = Bundle::main().bundlePath();
    if (bundle.isEmpty()) {
        return QImage();
    }
    QImage image;
    if (device.screenSize.height() > 480) {
        image = Image::named(QStringLiteral("Default-568h.png"), bundle, device.scale);
    }
    if (image.isNull()) {
        image = Image::named(QStringLiteral("Default.png"), bundle, device.scale);
    }
    return image;
}

// Answers null when no launch image was found, so callers must be ready to go on without a splash.
// Otherwise the view belongs to its parent, and the spinner belongs to the view.
QWidget* radioAppDelegate::makeLaunchImageView(QWidget* parent, const QRect& bounds) {
    const QImage image = launchImage();
    if (image.isNull()) {
        return nullptr;
    }
    auto* view = new ImageView(parent);
    view->setImage(image);
    view->setGeometry(bounds);
    auto* spinner = new ActivityIndicatorView(ActivityIndicatorView::Style::WhiteLarge, view);
    // Relative to the view, so only the size of the bounds counts: in a width of 320, a spinner 36
    // wide goes to x = 160 - 18 = 142.
    spinner->move(bounds.width() / 2 - spinner->width() / 2, bounds.height() / 2 - spinner->height() / 2);
    spinner->startAnimating();
    view->show();
    view->raise();
    return view;
}

// Stores the current language as a list of one code, for example "de" for a German locale. Runs at
// launch and again on each return to the foreground, replacing the stored entry.
void radioAppDelegate::setLanguages() {
    QString language = QLocale::languageToCode(QLocale().language());
    // The "C" locale names no real language, so it falls back to English just as an empty code
    // does.
    if (language.isEmpty() || language == QLatin1String("C")) {
        language = QStringLiteral("en");
    }
    UserDefaults::standard().setObject(QStringLiteral("AppleLanguages"), QVariantList{language});
}

bool radioAppDelegate::applicationDidFinishLaunching(Application* application, const QVariantMap& launchOptions) {
    application->setStatusBarHidden(true);
    setLanguages();

    const DeviceProfile device = DeviceProfile::current();
    _window = std::make_unique<Window>(QRect(QPoint(0, 0), device.screenSize));
    application->addWindow(_window.get());
    _window->makeKeyAndVisible();

    _viewController = std::make_unique<MainViewController>();
    _window->setRootViewController(_viewController.get());

    QWidget* root = _viewController->view();
    // May be null; the core is then given a null splash view below.
    QWidget* splash = makeLaunchImageView(root, root->rect());

    _globals = std::make_unique<Globals>();
    // Published before startWithViewController(), so that code reached from the start can already
    // find the core through Globals::shared().
    Globals::setShared(_globals.get());
    _globals->setSplashView(splash);
    _globals->setViewController(_viewController.get());
    _canPlay = true;

    if (Globals::systemVersionAtLeast(QStringLiteral("4.0"))) {
        // Launched from a local notification: the first radioLoaded() then leaves the radio
        // stopped and tells the push handler instead.
        if (launchOptions.contains(Application::LaunchOptionsLocalNotificationKey)) {
            _canPlay = false;
            _launchedByLocalNotification = true;
        }
        // Without a remote notification the value is an invalid QVariant, whose toMap() is empty,
        // so the core gets an empty payload on an ordinary launch.
        const QVariant payload = launchOptions.value(Application::LaunchOptionsRemoteNotificationKey);
        _globals->setRemoteNotifications(payload.toMap());
        application->registerForRemoteNotificationTypes(Application::Badge | Application::Sound |
                                                        Application::Alert);
    }
    // Comes last: the splash, the view controller and the notification payload are all set by now.
    _globals->startWithViewController(_viewController.get());
    return true;
}

void radioAppDelegate::applicationDidEnterBackground(Application* application) {
    application->setStatusBarHidden(true);
    if (_globals) {
        _globals->removeUI();
    }
}

void radioAppDelegate::applicationWillEnterForeground(Application* application) {
    if (!_globals || !_window) {
        return;
    }
    // Unlike at launch, the splash is a child of the window and not of the root view. Without an
    // image the core keeps the splash view it was given before.
    if (QWidget* splash = makeLaunchImageView(_window.get(), _window->rect())) {
        _globals->setSplashView(splash);
    }
    setLanguages();
    QWidget* root = _viewController->view();
    root->setHidden(false);
    View::setAlpha(root, 1);
    _globals->showSplash();
    if (QWidget* main = _globals->mainView()) {
        main->setHidden(false);
    }
    _viewController->becomeFirstResponder();
}

void radioAppDelegate::applicationDidBecomeActive(Application* application) {
    if (_viewController) {
        _viewController->becomeFirstResponder();
    }
}

// Releases only the core. The window and the view controller stay until the delegate is destroyed,
// so callbacks that arrive later find _globals null.
void radioAppDelegate::applicationWillTerminate(Application* application) {
    _globals.reset();
    Globals::setShared(nullptr);
}

void radioAppDelegate::applicationDidReceiveLocalNotification(Application* application,
                                                              const LocalNotification& notification) {
    if (_globals) {
        _globals->log(QStringLiteral("local notification not handled: no alarm store in this build"));
    }
}

void radioAppDelegate::applicationDidRegisterForRemoteNotifications(Application* application,
                                                                    const QByteArray& deviceToken) {
    // The token is dropped when there is no core or no push handler yet; it is not kept for later.
    if (_globals && _globals->pushHandler()) {
        _globals->pushHandler()->registerDeviceToken(deviceToken);
    }
}

void radioAppDelegate::applicationDidFailToRegisterForRemoteNotifications(Application* application,
                                                                          const QString& error) {
    if (_globals) {
        _globals->log(format(QStringLiteral("push notifications register failed: %@"), {error}));
    }
}

void radioAppDelegate::applicationDidReceiveRemoteNotification(Application* application,
                                                               const QVariantMap& payload) {
    if (_globals) {
        _globals->setRemoteNotifications(payload);
    }
    // Cleared even without a core: the next hand-over must not start the last channel over what
    // the notification asks for.
    _canPlay = false;
}

// Plays the last channel only when no notification has cleared _canPlay and the radio is not
// already playing. An object that is not a Radio casts to null: it is never played, but with
// _canPlay cleared the push handler is still called, with null.
void radioAppDelegate::radioLoaded(QObject* object) {
    auto* radio = qobject_cast<Radio*>(object);
    if (!_canPlay || (radio && radio->playing())) {
        if (_globals) {
            _globals->log(QStringLiteral("hand-over without autoplay"));
            if (_globals->pushHandler()) {
                _globals->pushHandler()->radioStarted(radio);
            }
        }
    } else if (radio) {
        radio->playLastChannel();
    }
    // Set again on both paths, so a notification holds back autoplay for one hand-over only.
    _canPlay = true;
}

/*
 * Takes an application's delegate through its life cycle and passes outside events on to it.
 * launch() works once; enterBackground() and enterForeground() then change the state, calling the
 * delegate around each change, and terminate() releases the delegate, after which life cycle and
 * push or local notification calls do nothing. Remote control events go to the first responder
 * instead, and addresses to open are recorded and announced before they reach the desktop.
 */
#include "Application.h"

#include "ViewController.h"
#include "Window.h"

#include "platform/foundation/EventWriter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QtDebug>

#include <array>

const QString Application::LaunchOptionsLocalNotificationKey = QStringLiteral("localNotification");
const QString Application::LaunchOptionsRemoteNotificationKey = QStringLiteral("remoteNotification");
const QString Application::DidReceiveMemoryWarningNotification =
    QStringLiteral("ApplicationDidReceiveMemoryWarningNotification");

namespace {
Application* sharedApplication = nullptr;
const QString DeviceTokenKey = QStringLiteral("platformPushDeviceToken");
constexpr int DeviceTokenLength = 32;
}  // namespace

Application::Application(std::unique_ptr<ApplicationDelegate> delegate, QObject* parent)
    : QObject(parent), _delegate(std::move(delegate)) {
    // The application made last becomes the shared one. The destructor clears the pointer only if
    // it still names this object, so an older application going away leaves a newer one in place.
    sharedApplication = this;
}

Application::~Application() {
    terminate();
    if (sharedApplication == this) {
        sharedApplication = nullptr;
    }
}

Application* Application::shared() {
    return sharedApplication;
}

bool Application::launch(const QVariantMap& launchOptions) {
    if (_launched || !_delegate) {
        return false;
    }
    _launched = true;
    _state = State::Inactive;
    // Runs in the Inactive state; the application becomes Active whatever the delegate answers,
    // and that answer is returned.
    const bool ok = _delegate->applicationDidFinishLaunching(this, launchOptions);
    _state = State::Active;
    emit stateChanged(_state);
    // Checked again because a slot on stateChanged may have called terminate().
    if (_delegate) {
        _delegate->applicationDidBecomeActive(this);
    }
    return ok;
}

void Application::enterBackground() {
    if (!_delegate || _state == State::Background) {
        return;
    }
    // Only an active application resigns first; an inactive one goes straight to the background.
    if (_state == State::Active) {
        _delegate->applicationWillResignActive(this);
    }
    _state = State::Background;
    emit stateChanged(_state);
    _delegate->applicationDidEnterBackground(this);
}

void Application::enterForeground() {
    if (!_delegate || _state != State::Background) {
        return;
    }
    _state = State::Inactive;
    _delegate->applicationWillEnterForeground(this);
    _state = State::Active;
    emit stateChanged(_state);
    _delegate->applicationDidBecomeActive(this);
}

// Also called by the destructor; the flag and the released delegate make a second call do nothing.
// If launch() never ran, the delegate is released without being told.
void Application::terminate() {
    if (_terminated || !_delegate) {
        return;
    }
    _terminated = true;
    if (_launched) {
        _delegate->applicationWillTerminate(this);
    }
    _delegate.reset();
}

void Application::setStatusBarHidden(bool hidden) {
    _statusBarHidden = hidden;
}

QList<Window*> Application::windows() const {
    QList<Window*> list;
    // Destroyed windows leave null entries in _windows, which are skipped here; addWindow() checks
    // for duplicates against this filtered list.
    for (const QPointer<Window>& w : _windows) {
        if (w) {
            list.append(w);
        }
    }
    return list;
}

void Application::addWindow(Window* window) {
    if (window && !windows().contains(window)) {
        _windows.append(window);
    }
}

bool Application::deliverRemoteControlEvent(int subtype) {
    if (!_remoteControl) {
        return false;
    }
    ViewController* responder = ViewController::firstResponder();
    if (!responder) {
        return false;
    }
    Event event;
    event.type = Event::RemoteControl;
    event.subtype = subtype;
    responder->remoteControlReceivedWithEvent(event);
    return true;
}

void Application::registerForRemoteNotificationTypes(int types) {
    _remoteTypes = types;
    const QByteArray token = remoteNotificationDeviceToken();
    // The delegate hears of the token on a later turn of the event loop, not inside this call; it
    // is checked then because terminate() may have run in between.
    QTimer::singleShot(0, this, [this, token]() {
        if (_delegate) {
            _delegate->applicationDidRegisterForRemoteNotifications(this, token);
        }
    });
}

QByteArray Application::remoteNotificationDeviceToken() {
    UserDefaults& defaults = UserDefaults::standard();
    const QVariant kept = defaults.object(DeviceTokenKey);
    // A kept value of another type or length is passed over and a new token made: 8 random words
    // of 4 bytes give the 32 bytes.
    if (kept.typeId() == QMetaType::QByteArray && kept.toByteArray().size() == DeviceTokenLength) {
        return kept.toByteArray();
    }
    // Made once per installation: the first registration keeps it in the user defaults.
    std::array<quint32, DeviceTokenLength / sizeof(quint32)> words;
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray token(reinterpret_cast<const char*>(words.data()), DeviceTokenLength);
    if (!defaults.setObject(DeviceTokenKey, token)) {
        qWarning("push registration: the device token could not be kept");
    }
    return token;
}

void Application::deliverRemoteNotification(const QVariantMap& payload) {
    // Notifications that come before launch() or after terminate() are dropped.
    if (_delegate && _launched) {
        _delegate->applicationDidReceiveRemoteNotification(this, payload);
    }
}

void Application::deliverLocalNotification(const LocalNotification& notification) {
    if (_delegate && _launched) {
        _delegate->applicationDidReceiveLocalNotification(this, notification);
    }
}

void Application::deliverMemoryWarning() {
    // Goes to the notification center, so it needs neither a launch nor a delegate.
    NotificationCenter::defaultCenter().post(DidReceiveMemoryWarningNotification);
}

// Accepts valid http and https addresses that name a host; a mailto address, or an http one
// without a host, is refused.
bool Application::isOpenable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool Application::openURL(const QUrl& url) {
    const bool accepted = isOpenable(url);
    const QString address = QString::fromUtf8(url.toEncoded());
    // Comes before the refusal below, so refused addresses are recorded and signalled too.
    EventWriter::record(QStringLiteral("open"), QJsonObject{{QStringLiteral("address"), address},
                                                            {QStringLiteral("accepted"), accepted}});
    emit openRequested(url, accepted);
    if (!accepted) {
        qWarning("open address refused: %s", qPrintable(url.toDisplayString()));
        return false;
    }
    // Kept even if the desktop then fails to open the address.
    _lastOpenedURL = url;
    const QString platform = QGuiApplication::platformName();
    // These platforms show nothing on a screen, so the address is only logged and counts as
    // opened.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        qInfo("open address: %s", qPrintable(url.toString()));
        return true;
    }
    return QDesktopServices::openUrl(url);
}

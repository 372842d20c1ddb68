// The application object: its delegate, its run state, the status bar, remote-control events, push
// and local notifications, and opening addresses. The system's deliveries (state changes, remote
// buttons, notifications) arrive through the deliver/enter operations, which the executable's
// control input and the tests call.
#pragma once

#include "Event.h"
#include "LocalNotification.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class Application;
class Window;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunching(Application* application, const QVariantMap& launchOptions) = 0;
    virtual void applicationDidEnterBackground(Application* application) {}
    virtual void applicationWillEnterForeground(Application* application) {}
    virtual void applicationDidBecomeActive(Application* application) {}
    virtual void applicationWillResignActive(Application* application) {}
    virtual void applicationWillTerminate(Application* application) {}
    virtual void applicationDidReceiveLocalNotification(Application* application,
                                                        const LocalNotification& notification) {}
    virtual void applicationDidRegisterForRemoteNotifications(Application* application,
                                                              const QByteArray& deviceToken) {}
    virtual void applicationDidFailToRegisterForRemoteNotifications(Application* application,
                                                                    const QString& error) {}
    virtual void applicationDidReceiveRemoteNotification(Application* application, const QVariantMap& payload) {}
};

class Application : public QObject {
    Q_OBJECT
public:
    enum class State { Active, Inactive, Background };

    // Launch option keys.
    static const QString LaunchOptionsLocalNotificationKey;   // a LocalNotification
    static const QString LaunchOptionsRemoteNotificationKey;  // the payload dictionary

    // Posted on the default notification centre (object none) when the system runs short of memory.
    static const QString DidReceiveMemoryWarningNotification;

    // Remote notification types (a mask).
    enum RemoteNotificationType { Badge = 1, Sound = 2, Alert = 4 };

    explicit Application(std::unique_ptr<ApplicationDelegate> delegate, QObject* parent = nullptr);
    ~Application() override;
    static Application* shared();

    ApplicationDelegate* delegate() const { return _delegate.get(); }
    State applicationState() const { return _state; }

    // Runs the launch: the delegate's didFinishLaunching, then becoming active.
    bool launch(const QVariantMap& launchOptions = {});
    void enterBackground();
    void enterForeground();
    // The delegate's willTerminate, once; then the delegate is released.
    void terminate();

    void setStatusBarHidden(bool hidden);
    bool isStatusBarHidden() const { return _statusBarHidden; }
    void setStatusBarStyle(int style) { _statusBarStyle = style; }
    int statusBarStyle() const { return _statusBarStyle; }
    void setIdleTimerDisabled(bool disabled) { _idleTimerDisabled = disabled; }
    bool isIdleTimerDisabled() const { return _idleTimerDisabled; }

    // The windows of the application, oldest first.
    QList<Window*> windows() const;
    void addWindow(Window* window);

    void beginReceivingRemoteControlEvents() { _remoteControl = true; }
    void endReceivingRemoteControlEvents() { _remoteControl = false; }
    bool receivesRemoteControlEvents() const { return _remoteControl; }
    // A remote-control button: to the first responder while remote-control events are received.
    bool deliverRemoteControlEvent(int subtype);

    // Hands the device token to the delegate's didRegisterForRemoteNotifications on the next turn of
    // the event loop.
    void registerForRemoteNotificationTypes(int types);
    // The device token: 32 random bytes made once per installation and kept in the standard user
    // defaults (key "platformPushDeviceToken").
    static QByteArray remoteNotificationDeviceToken();
    int registeredRemoteNotificationTypes() const { return _remoteTypes; }
    void deliverRemoteNotification(const QVariantMap& payload);
    void deliverLocalNotification(const LocalNotification& notification);
    // The system is short of memory: posts DidReceiveMemoryWarningNotification.
    void deliverMemoryWarning();

    // The system's "open address": every call writes an events line {"type":"open","address":…,
    // "accepted":…} and emits openRequested. Only an accepted address (see isOpenable) goes to the
    // desktop's handler, and never under the offscreen or minimal platforms; the answer is whether it
    // was accepted (and, on a desktop, handed on).
    bool openURL(const QUrl& url);
    // An http or https address that is valid and names a host.
    static bool isOpenable(const QUrl& url);
    // The last accepted address.
    QUrl lastOpenedURL() const { return _lastOpenedURL; }

signals:
    void stateChanged(Application::State state);
    // Every openURL call, before the address is handed on.
    void openRequested(const QUrl& url, bool accepted);

private:
    std::unique_ptr<ApplicationDelegate> _delegate;
    State _state = State::Inactive;
    bool _launched = false;
    bool _terminated = false;
    bool _statusBarHidden = false;
    int _statusBarStyle = 0;
    bool _idleTimerDisabled = false;
    bool _remoteControl = false;
    int _remoteTypes = 0;
    QUrl _lastOpenedURL;
    QList<QPointer<Window>> _windows;
};

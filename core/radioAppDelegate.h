// The application delegate: launch, the launch image, background and foreground, notifications,
// the radio hand-over and termination.
#pragma once

#include "platform/views/Application.h"

#include <QObject>
#include <QPointer>

#include <memory>

class Globals;
class MainViewController;
class Window;

class radioAppDelegate : public QObject, public ApplicationDelegate {
    Q_OBJECT
public:
    radioAppDelegate();
    ~radioAppDelegate() override;

    bool applicationDidFinishLaunching(Application* application, const QVariantMap& launchOptions) override;
    void applicationDidEnterBackground(Application* application) override;
    void applicationWillEnterForeground(Application* application) override;
    void applicationDidBecomeActive(Application* application) override;
    void applicationWillResignActive(Application* application) override {}
    void applicationWillTerminate(Application* application) override;
    void applicationDidReceiveLocalNotification(Application* application,
                                                const LocalNotification& notification) override;
    void applicationDidRegisterForRemoteNotifications(Application* application,
                                                      const QByteArray& deviceToken) override;
    void applicationDidFailToRegisterForRemoteNotifications(Application* application,
                                                            const QString& error) override;
    void applicationDidReceiveRemoteNotification(Application* application, const QVariantMap& payload) override;

    // The radio hand-over, sent by the core once the radio is loaded.
    Q_INVOKABLE void radioLoaded(QObject* radio);

    Window* window() const { return _window.get(); }
    MainViewController* viewController() const { return _viewController.get(); }
    bool canPlay() const { return _canPlay; }

    // The launch image for the screen, or a null image: "Default-568h.png" on screens taller than 480
    // points when the bundle has it, else "Default.png".
    static QImage launchImage();

private:
    QWidget* makeLaunchImageView(QWidget* parent, const QRect& bounds);
    static void setLanguages();

    std::unique_ptr<MainViewController> _viewController;
    std::unique_ptr<Window> _window;
    std::unique_ptr<Globals> _globals;
    bool _canPlay = false;
    bool _launchedByLocalNotification = false;
};

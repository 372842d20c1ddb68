// The run's course through the application object: launch, splash, boot, background, foreground,
// notifications and termination.
#include "CoreFixture.h"

#include "ads/Ads.h"
#include "core/MainViewController.h"
#include "core/radioAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Application.h"
#include "platform/views/Event.h"
#include "platform/views/ImageView.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "ui/NavigationView.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>

// Drives an Application and its radioAppDelegate through whole runs and checks what each phase
// leaves in the shared Globals, in files and on the screen. launch() hands the delegate to the
// Application and keeps a bare pointer to it, valid only while app lives. Booting ends after the
// launch call has returned, so tests wait in booted() before they look at the main view or the
// ads. Progress is read from the log in Globals, whose counts add up over a run: the boot after a
// return from the background is number two. The last three tests launch nothing and query the
// classes directly.
class LifecycleTest : public CoreFixture {
protected:
    std::unique_ptr<Application> app;
    radioAppDelegate* delegate = nullptr;

    void SetUp() override {
        CoreFixture::SetUp();
        Clock::setRate(20);
        // The side of 64 pixels is what LaunchImageForTheScreen expects back as the height
        // whenever the ordinary image is chosen.
        writeImage(bundle.path() + QStringLiteral("/Default@2x.png"), 64, Qt::darkBlue);
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{{QStringLiteral("Application Version"), QStringLiteral("1.0")},
                               {QStringLiteral("Views"), QVariantList{QVariantMap{
                                                             {QStringLiteral("Title"), QStringLiteral("Radio")},
                                                             {QStringLiteral("Content"), QStringLiteral("local:player")}}}}});
        // Comes after both files are written; the orientation test keeps the same order and calls
        // it again after each rewritten Info.plist.
        useBundle();
    }

    void TearDown() override {
        // The application, and the delegate it owns, must go before the base fixture takes down
        // what they ran on.
        app.reset();
        CoreFixture::TearDown();
    }

    void launch(const QVariantMap& options = {}) {
        auto owned = std::make_unique<radioAppDelegate>();
        // Taken before the move below, which leaves owned empty.
        delegate = owned.get();
        app = std::make_unique<Application>(std::move(owned));
        ASSERT_TRUE(app->launch(options));
    }

    // Counts a line together with the break that ends it, so "boot" is not found in a longer line
    // that merely starts with it. Text in front is not checked: a line ending in the words counts
    // too. Without a shared Globals the result is 0, so a wait on it simply goes on.
    int logCount(const QString& line) const {
        return Globals::shared() ? int(Globals::shared()->logString().count(line + QStringLiteral("</br>"))) : 0;
    }

    // The number is a total since launch, not since the last call. Waiting for 1 after a second
    // foreground would succeed at once on the first boot's line.
    bool booted(int times) const {
        return testsupport::waitUntil([&]() { return logCount(QStringLiteral("boot")) >= times; });
    }
};

TEST_F(LifecycleTest, LaunchShowsTheLaunchImageThenBootsAndFadesIt) {
    launch();
    Globals* g = Globals::shared();
    ASSERT_NE(g, nullptr);
    // A guarded pointer, because the image outlives its registration: Globals forgets it at the
    // boot, while the widget itself stays until the fade is over. The null test further down
    // therefore sees the real deletion.
    QPointer<QWidget> splash = g->splashView();
    ASSERT_TRUE(splash);
    EXPECT_EQ(splash->parentWidget(), delegate->viewController()->view());
    EXPECT_EQ(splash->geometry(), QRect(0, 0, 320, 480));
    auto* spinner = splash->findChild<ActivityIndicatorView*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(app->isStatusBarHidden());

    ASSERT_TRUE(booted(1));
    EXPECT_EQ(g->splashView(), nullptr);
    EXPECT_FALSE(app->isStatusBarHidden());
    EXPECT_EQ(app->statusBarStyle(), 1);
    // The alarm offer is decided once per installation, the settings are cached, the language noted.
    EXPECT_EQ(Files::read(g->privatePath() + QStringLiteral("/alarmsplash")), "shown");
    EXPECT_EQ(UserDefaults::standard().dictionary(QStringLiteral("BrintaveloSettings2.60"))
                  .value(QStringLiteral("Application Version")).toString(), "1.0");
    EXPECT_EQ(UserDefaults::standard().array(QStringLiteral("AppleLanguages")).size(), 1);
    // The image fades from 1.5 s after the boot and is gone at 2.1 s.
    EXPECT_TRUE(testsupport::waitUntil([&]() { return splash.isNull(); }));
    // The standard edition's main view fills the screen below the status bar; advertising is made
    // once and gets the theme's ad area after the main view, whose own banner area it replaces.
    ASSERT_NE(g->mainView(), nullptr);
    // The screen is 480 high and the status bar takes 20, which leaves 460 starting at y = 20.
    EXPECT_EQ(g->mainView()->geometry(), QRect(0, 20, 320, 460));
    EXPECT_EQ(logCount(QStringLiteral("main view MainView")), 1);
    ASSERT_NE(g->ads(), nullptr);
    // The log line and the accessor are checked against different rectangles. The logged area ends
    // at 62 + 323 = 385, the one in force after the boot at 89 + 295 = 384.
    EXPECT_EQ(logCount(QStringLiteral("ads: banner frame 0,62,320,323")), 1);
    EXPECT_EQ(g->ads()->bannerFrame(), QRect(0, 89, 320, 295));
    EXPECT_EQ(g->ads()->appID(), "0");
}

TEST_F(LifecycleTest, BackgroundTakesTheInterfaceDownAndForegroundBootsAgain) {
    launch();
    ASSERT_TRUE(booted(1));
    QPointer<QWidget> first = Globals::shared()->mainView();
    ASSERT_TRUE(first);
    // A registered container and a displaced one under the same name both leave with the interface.
    QPointer<NavigationView> older = Globals::shared()->newNaviWithFrame(QRect(0, 0, 320, 400), "A", "alarm");
    QPointer<NavigationView> newer = Globals::shared()->newNaviWithFrame(QRect(0, 0, 320, 400), "B", "alarm");
    // As children of the main view both containers are also deleted by Qt when that view is.
    older->setParent(first);
    newer->setParent(first);
    app->enterBackground();
    EXPECT_TRUE(app->isStatusBarHidden());
    EXPECT_EQ(logCount(QStringLiteral("interface taken down")), 1);
    EXPECT_EQ(logCount(QStringLiteral("ads: banner slot emptied")), 1);
    EXPECT_EQ(Globals::shared()->mainView(), nullptr);
    EXPECT_EQ(Globals::shared()->naviViewWithName(QStringLiteral("alarm")), nullptr);
    // deleteLater() takes effect only when its event is delivered, and no event loop runs at this
    // point. Without this flush the three pointers below could still be set although the views
    // were already given up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(older.isNull());
    EXPECT_TRUE(newer.isNull());

    app->enterForeground();
    Globals* g = Globals::shared();
    QPointer<QWidget> splash = g->splashView();
    ASSERT_TRUE(splash);
    // The launch image comes back above everything, on the window.
    EXPECT_EQ(splash->parentWidget(), delegate->window());
    ASSERT_TRUE(booted(2));
    EXPECT_NE(g->mainView(), nullptr);  // made anew
    EXPECT_TRUE(testsupport::waitUntil([&]() { return splash.isNull(); }));
    EXPECT_TRUE(ViewController::firstResponder() == delegate->viewController());
}

TEST_F(LifecycleTest, PushPayloadWhileRunningWaitsForTheNextSplashAndTurnsAutoplayOff) {
    launch({{Application::LaunchOptionsRemoteNotificationKey, QVariantMap{{QStringLiteral("aps"), QVariantMap{}}}}});
    EXPECT_TRUE(delegate->canPlay());  // a payload at launch leaves autoplay on
    ASSERT_TRUE(booted(1));
    EXPECT_TRUE(Globals::shared()->remoteNotifications().isEmpty());  // handled after the first boot
    EXPECT_NE(Globals::shared()->radio(), nullptr);
    EXPECT_EQ(logCount(QStringLiteral("hand-over without autoplay")), 0);

    // Delivered while running, the payload is only stored and autoplay switched off. It takes the
    // trip through background and foreground to bring the boot that handles it.
    app->deliverRemoteNotification({{QStringLiteral("aps"), QVariantMap{{QStringLiteral("ch"), 2}}}});
    EXPECT_FALSE(delegate->canPlay());
    EXPECT_FALSE(Globals::shared()->remoteNotifications().isEmpty());
    app->enterBackground();
    app->enterForeground();
    ASSERT_TRUE(booted(2));
    // One line over two boots: the first hand-over played, the second did not. The switch lasts
    // for a single hand-over, so canPlay() is true again afterwards.
    EXPECT_EQ(logCount(QStringLiteral("hand-over without autoplay")), 1);
    EXPECT_TRUE(delegate->canPlay());
    EXPECT_TRUE(Globals::shared()->remoteNotifications().isEmpty());
}

TEST_F(LifecycleTest, LaunchByLocalNotificationSwitchesAutoplayOffForTheFirstHandOver) {
    launch({{Application::LaunchOptionsLocalNotificationKey, QVariant::fromValue(LocalNotification())}});
    // Unlike a remote payload at launch, which leaves autoplay on, a local notification turns it
    // off before the first boot.
    EXPECT_FALSE(delegate->canPlay());
    ASSERT_TRUE(booted(1));
    EXPECT_EQ(logCount(QStringLiteral("hand-over without autoplay")), 1);
    EXPECT_TRUE(delegate->canPlay());
}

TEST_F(LifecycleTest, AnEmptyMarkerFileTakesTheOfferDecisionAgainAndOldSystemsSkipIt) {
    const QString marker = Files::documentsDirectory() + QStringLiteral("/alarmsplash");
    ASSERT_TRUE(Files::writeAtomically(marker, QByteArray()));
    launch();
    ASSERT_TRUE(booted(1));
    EXPECT_EQ(Files::read(marker), "shown");
    // Assigning a new Application in launch() would construct it before the old one is destroyed,
    // so the old run is ended here first.
    app.reset();

    // With the file gone, its absence at the end shows that the run on system 4.1 wrote none.
    QFile::remove(marker);
    useDevice(QStringLiteral("phone:system=4.1"));
    launch();
    ASSERT_TRUE(booted(1));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(LifecycleTest, RemoteButtonsArePostedAsRemoteEvents) {
    launch();
    QObject observer;
    QList<int> subtypes;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("remoteEvent"), [&](const QVariant& v) {
        subtypes << v.value<Event>().subtype;
    });
    EXPECT_TRUE(app->deliverRemoteControlEvent(Event::RemoteControlTogglePlayPause));
    EXPECT_TRUE(app->deliverRemoteControlEvent(Event::RemoteControlNextTrack));
    // Compared without any waiting, so the observer has to be called during delivery. 103 and 104
    // are the subtypes of the two buttons, in the order pressed.
    EXPECT_EQ(subtypes, (QList<int>{103, 104}));
}

TEST_F(LifecycleTest, TerminationReleasesTheCore) {
    launch();
    ASSERT_TRUE(booted(1));
    // Tells apart a core that is merely no longer shared from one that is destroyed; termination
    // has to do both.
    QPointer<Globals> g = Globals::shared();
    app->terminate();
    EXPECT_EQ(Globals::shared(), nullptr);
    EXPECT_TRUE(g.isNull());
}

TEST_F(LifecycleTest, LaunchImageForTheScreen) {
    struct Case {
        const char* device;
        bool tallImage;
        int expectedHeight;  // pixels; 0 for none
    };
    const Case cases[] = {
        {"phone-tall", true, 1136},
        {"phone-tall", false, 64},
        {"phone", true, 64},
    };
    for (const Case& c : cases) {
        const QString tall = bundle.path() + QStringLiteral("/Default-568h@2x.png");
        // Clears what the row before left behind: the second row needs the tall image absent, and
        // the first has just written it.
        QFile::remove(tall);
        if (c.tallImage) {
            QImage image(640, 1136, QImage::Format_ARGB32);
            image.fill(Qt::white);
            ASSERT_TRUE(image.save(tall));
        }
        useDevice(QString::fromLatin1(c.device));
        EXPECT_EQ(radioAppDelegate::launchImage().height(), c.expectedHeight) << c.device << " " << c.tallImage;
    }
    // The tall image from the last row is still there, but the device is the ordinary "phone",
    // which does not use it. Removing the ordinary image therefore leaves nothing to show.
    QFile::remove(bundle.path() + QStringLiteral("/Default@2x.png"));
    EXPECT_TRUE(radioAppDelegate::launchImage().isNull());
}

TEST_F(LifecycleTest, OrientationsFromTheBundle) {
    const QString p = QStringLiteral("UIInterfaceOrientationPortrait");
    const QString u = QStringLiteral("UIInterfaceOrientationPortraitUpsideDown");
    const QString r = QStringLiteral("UIInterfaceOrientationLandscapeRight");
    const QString l = QStringLiteral("UIInterfaceOrientationLandscapeLeft");
    writePlist(QStringLiteral("Info.plist"),
               QVariantMap{{QStringLiteral("UISupportedInterfaceOrientations"), QVariantList{p, r, QStringLiteral("Sideways"), l}}});
    useBundle();
    {
        MainViewController controller;
        // Four entries, of which "Sideways" is no known orientation and is dropped: 3 remain.
        // Upside down, number 2, is not listed and so is refused below.
        EXPECT_EQ(controller.numOris(), 3);
        EXPECT_TRUE(controller.shouldAutorotateToInterfaceOrientation(1));
        EXPECT_TRUE(controller.shouldAutorotateToInterfaceOrientation(4));
        EXPECT_FALSE(controller.shouldAutorotateToInterfaceOrientation(2));
    }
    writePlist(QStringLiteral("Info.plist"),
               QVariantMap{{QStringLiteral("UISupportedInterfaceOrientations"), QVariantList{p, u, r, l, p}}});
    useBundle();
    MainViewController controller;
    // Five entries with portrait given twice: a duplicate counts once, which makes 4.
    EXPECT_EQ(controller.numOris(), 4);
    // 26 is 2 + 8 + 16, the mask bits of portrait, landscape right and landscape left. Upside down
    // would add 4 and is left out even though the list names it.
    EXPECT_EQ(MainViewController::supportedInterfaceOrientations(), 26);
}

TEST_F(LifecycleTest, DeviceModelFromTheMachineIdentifier) {
    struct Case {
        const char* machine;
        const char* model;
    };
    // The last two rows give an empty model: one identifier is not known, the other differs from a
    // known one only in the case of a letter.
    const Case cases[] = {{"iPhone2,1", "iPhone 3GS"}, {"iPod1,1", "iPod Touch 1G"}, {"i386", "iPhone Simulator"},
                          {"iPhone3,1", ""}, {"iphone2,1", ""}};
    for (const Case& c : cases) {
        useDevice(QStringLiteral("phone:machine=") + QString::fromLatin1(c.machine));
        Globals globals;
        globals.startWithViewController(nullptr);
        EXPECT_EQ(globals.deviceModel(), QString::fromLatin1(c.model)) << c.machine;
    }
}

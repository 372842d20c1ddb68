// The scheduler under test: a fresh core with advertising settings, a 320 × 480 key window, scripted
// ads, the stepping clock, and a record of the notifications and delegate calls with their instants
// (application seconds since the fixture started).
#pragma once

#include "ads/AdBrowser.h"
#include "ads/Ads.h"
#include "ads/AdsDelegate.h"
#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Application.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/radio/ScriptedAd.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

// SetUp builds the surroundings once per test and ends in restart(), which makes the scheduler. A
// test then scripts ads, moves time with runFor() and reads events, recorder and the log. Time
// stands still between steps, so the recorded instants are repeatable.
class AdsFixture : public CoreFixture {
protected:
    // The longest single advance of the clock in runFor(), and so the resolution of what its
    // callback can observe.
    static constexpr double kStep = 0.05;

    struct LaunchOnly : ApplicationDelegate {
        bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
    };

    // The ad is the bare pointer the notification carried, neither owned nor tracked: compare it,
    // but don't dereference it once the ad may be gone.
    struct Event {
        QString name;
        double time;
        QObject* ad;
    };

    // `now` must be set before the first delegate call, because calling an empty std::function
    // throws. SetUp sets it before any scheduler exists.
    struct Recorder : AdsDelegate {
        std::function<double()> now;
        std::vector<double> splashOvers;
        std::vector<double> prerollOvers;
        std::function<void()> onPrerollOver;
        void adsSplashOver() override { splashOvers.push_back(now()); }
        void adsPrerollOver() override {
            prerollOvers.push_back(now());
            if (onPrerollOver) {
                onPrerollOver();
            }
        }
    };

    std::unique_ptr<Application> application;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
    testsupport::ScriptedAds scripted;
    Recorder recorder;
    std::vector<Event> events;
    std::unique_ptr<QObject> observer;
    std::unique_ptr<Ads> ads;
    double start = 0;

    void SetUp() override {
        CoreFixture::SetUp();
        writePlist(
            QStringLiteral("Settings.plist"),
            QVariantMap{
                {QStringLiteral("Application Version"), QStringLiteral("1.0")},
                {QStringLiteral("Widespace"),
                 QVariantMap{{QStringLiteral("Base URL"), QStringLiteral("http://127.0.0.1:9/ws")},
                             {QStringLiteral("Store Hosts"),
                              QVariantList{QStringLiteral("store."), QStringLiteral("apps.shop.")}}}}});
        useBundle();
        application = std::make_unique<Application>(std::make_unique<LaunchOnly>());
        showPhoneWindow(window, root);
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
        globals->setViewController(root.get());
        // Reads `start` at each call, so it follows every restart() without being set again.
        recorder.now = [this] { return Clock::seconds() - start; };
        // Switched on before restart() takes the start time, so that all instants are measured on
        // the stepped clock.
        Clock::setStepping(true);
        restart();
    }

    void TearDown() override {
        // The scheduler goes first, while everything it was given still exists. Globals then lets
        // go of the controller before the controller is destroyed, and the shared pointer is
        // cleared before Globals itself is freed.
        ads.reset();
        observer.reset();
        Clock::setStepping(false);
        globals->setViewController(nullptr);
        Globals::setShared(nullptr);
        globals.reset();
        root.reset();
        window.reset();
        application.reset();
        CoreFixture::TearDown();
    }

    // A new scheduler and a new record, with time counted from now.
    void restart() {
        // Destroyed before the records are cleared, so anything the old scheduler reports while it
        // goes does not appear in the new ones.
        ads.reset();
        scripted = testsupport::ScriptedAds();
        events.clear();
        recorder.splashOvers.clear();
        recorder.prerollOvers.clear();
        recorder.onPrerollOver = nullptr;
        start = Clock::seconds();
        observer = std::make_unique<QObject>();
        for (const QString& name : {QStringLiteral("adAnimateIn"), QStringLiteral("adAnimateOut")}) {
            NotificationCenter::defaultCenter().addObserver(
                observer.get(), name, [this, name](const QVariant& v) {
                    events.push_back({name, Clock::seconds() - start, v.value<QObject*>()});
                });
        }
        ads = std::make_unique<Ads>();
        ads->setDelegate(&recorder);
        ads->setAdFactory(scripted.factory());
        // The bottom 100 points of the 480 point high window.
        ads->setBannerFrame(QRect(0, 380, 320, 100));
        ads->setAppID(QStringLiteral("1234"));
        ads->setApplicationName(QStringLiteral("Brand-Radio-1.0"));
    }

    // Application time moves on in small steps; `each` runs after every step.
    void runFor(double seconds, const std::function<void()>& each = {}) {
        const double end = Clock::seconds() + seconds;
        // The tolerance keeps rounding in the summed steps from adding a tiny extra one. The last
        // step is cut to what remains: runFor(0.12) advances by 0.05, 0.05 and 0.02.
        while (Clock::seconds() < end - 1e-9) {
            Clock::step(std::min(kStep, end - Clock::seconds()));
            if (each) {
                each();
            }
        }
    }

    double now() const { return Clock::seconds() - start; }

    std::vector<double> times(const QString& name) const {
        std::vector<double> found;
        for (const Event& e : events) {
            if (e.name == name) {
                found.push_back(e.time);
            }
        }
        return found;
    }

    // Counts whole entries, from the prefix to the line end, so "paused" does not match a longer
    // line that begins with it. The log belongs to Globals and is not cleared by restart();
    // compare counts before and after.
    int logged(const QString& line) const {
        return int(globals->logString().count(QStringLiteral("ads: ") + line + QStringLiteral("</br>")));
    }

    static testsupport::AdScript banner(double showTime, double nextBannerTime) {
        testsupport::AdScript script;
        script.showTime = showTime;
        script.nextBannerTime = nextBannerTime;
        script.colour = Qt::green;
        return script;
    }

    static testsupport::AdScript splash(double showTime) {
        testsupport::AdScript script;
        script.showTime = showTime;
        script.size = QSize();
        script.colour = Qt::blue;
        return script;
    }

    static testsupport::AdScript preroll(int gap, double expectedSeconds = 30) {
        testsupport::AdScript script;
        script.readyAfter = -1;
        script.prerollGapSeconds = gap;
        script.expectedSeconds = expectedSeconds;
        script.size = QSize(320, 100);
        script.colour = Qt::magenta;
        return script;
    }
};

// A small in-app browser that records what it is asked and can be closed as the listener would.
class TestAdBrowser : public AdBrowser {
public:
    AdBrowserDelegate* browserDelegate = nullptr;
    bool presented = false;
    bool removed = false;
    QUrl loaded;
    void setDelegate(AdBrowserDelegate* delegate) override { browserDelegate = delegate; }
    void presentInWindow() override {
        presented = true;
        // The key window becomes the parent and so deletes the browser with itself. Setting a
        // parent hides a widget, hence the show() afterwards.
        if (Window* key = Window::keyWindow()) {
            setParent(key);
            show();
        }
    }
    void loadRequest(const QUrl& address) override { loaded = address; }
    // Only hides and takes note; the object stays, so that a test can still read its flags.
    void removeFromSuperview() override {
        removed = true;
        hide();
    }
    // The delegate is told last, so nothing here touches the browser after the delegate may have
    // let it go.
    void closeByListener() {
        hide();
        if (browserDelegate) {
            browserDelegate->WSAdsWebViewClosed();
        }
    }
};

// A fresh home, bundle and device for each core test.
#pragma once

#include "ads/Ads.h"
#include "core/Globals.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

class CoreFixture : public ::testing::Test {
protected:
    QTemporaryDir home;
    QTemporaryDir bundle;

    void SetUp() override {
        Clock::reset();
        ASSERT_TRUE(home.isValid() && bundle.isValid());
        Files::setHomeDirectory(home.path());
        UserDefaults::setStandardPath(home.path() + QStringLiteral("/Library/Preferences/test.plist"));
        useDevice(QStringLiteral("phone"));
        useBundle();
    }

    void TearDown() override {
        Clock::reset();
        Globals::setShared(nullptr);
        Bundle::setMainBundlePath(QString());
    }

    void useDevice(const QString& description) {
        auto device = DeviceProfile::named(description);
        ASSERT_TRUE(device.has_value()) << description.toStdString();
        DeviceProfile::setCurrent(*device);
    }

    // The core as a page's tests need it, made shared: the bundle's settings, advertising whose splash
    // tells no one, and the radio.
    static std::unique_ptr<Globals> startCoreWithRadio() {
        auto globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
        globals->startAds();
        globals->ads()->setDelegate(nullptr);
        globals->loadRadio();
        return globals;
    }

    // The interface as a page's tests need it: the bundle read again, a 320 × 480 key window with a root
    // controller, the core started on it with advertising whose splash tells no one, and the radio.
    void startInterfaceWithRadio(std::unique_ptr<Window>& window, std::unique_ptr<ViewController>& root,
                                 std::unique_ptr<Globals>& globals) {
        useBundle();
        showPhoneWindow(window, root);
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->startWithViewController(root.get());
        globals->ads()->setDelegate(nullptr);  // the splash hand-over would boot the whole run
        globals->loadRadio();
    }

    // A 320 × 480 key window, shown, with a root controller.
    static void showPhoneWindow(std::unique_ptr<Window>& window, std::unique_ptr<ViewController>& root) {
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        root = std::make_unique<ViewController>();
        window->setRootViewController(root.get());
        window->makeKeyAndVisible();
    }

    // Re-reads the bundle folder (its Info.plist is read when the bundle is set).
    void useBundle() { Bundle::setMainBundlePath(bundle.path()); }

    void writePlist(const QString& relative, const QVariant& value) {
        const QString path = bundle.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(PropertyList::writeFile(path, value));
    }

    // A small PNG of one colour; its size tells which file was read.
    static void writeImage(const QString& path, int size, const QColor& colour) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path, "PNG"));
    }
};

// Advertising in a whole run of the standard demo bundle, on the stepping clock with scripted ads: the
// splash ad over the window before the boot, a banner sliding into the theme's ad area, and the
// channel list hiding the banner, which comes back with the time it had left.
#include "CoreFixture.h"

#include "ads/Ads.h"
#include "core/radioAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Application.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/radio/ScriptedAd.h"
#include "ui/ChannelListView.h"

#include <QDirIterator>
#include <QFile>

namespace {

using Kind = ScheduledAd::Kind;

const QColor kSplashColour(255, 0, 255);
const QColor kBannerColour(0, 200, 0);

bool near(const QColor& seen, const QColor& wanted) {
    return std::abs(seen.red() - wanted.red()) < 40 && std::abs(seen.green() - wanted.green()) < 40 &&
           std::abs(seen.blue() - wanted.blue()) < 40;
}

class AdsOnScreenTest : public CoreFixture {
protected:
    std::unique_ptr<Application> app;
    radioAppDelegate* delegate = nullptr;
    testsupport::ScriptedAds scripted;
    double start = 0;
    QList<QPair<QString, double>> notes;  // "adAnimateIn"/"adAnimateOut" and when
    QObject observer;

    void SetUp() override {
        CoreFixture::SetUp();
        copyStandardBundle();
        useBundle();
        testsupport::AdScript splash;
        splash.readyAfter = 1.5;
        splash.showTime = 3;
        splash.size = QSize();  // the whole window
        splash.colour = kSplashColour;
        scripted.setScript(Kind::Splash, splash);
        testsupport::AdScript banner;
        banner.readyAfter = 2.5;
        banner.showTime = 20;
        banner.nextBannerTime = 40;
        banner.colour = kBannerColour;
        banner.inAnimation = 3;   // up from below the area's bottom edge
        banner.outAnimation = 4;  // down again
        scripted.setScript(Kind::Banner, banner);
        Ads::setInitialAdFactory(scripted.factory());
        for (const char* name : {"adAnimateIn", "adAnimateOut"}) {
            const QString n = QString::fromLatin1(name);
            NotificationCenter::defaultCenter().addObserver(&observer, n, [this, n](const QVariant&) {
                notes.append({n, Clock::seconds() - start});
            });
        }
        Clock::setStepping(true);
        start = Clock::seconds();
    }

    void TearDown() override {
        app.reset();
        Ads::setInitialAdFactory({});
        CoreFixture::TearDown();
    }

    // The demo bundle with ad-space ids for the splash and banners, and the channel list as selector.
    void copyStandardBundle() {
        const QString from = testsupport::sourcePath(QStringLiteral("bundles/standard"));
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString target = bundle.path() + path.mid(from.size());
            QDir().mkpath(QFileInfo(target).absolutePath());
            ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
        }
        QVariantMap settings = PropertyList::readFile(from + QStringLiteral("/Settings.plist")).toMap();
        ASSERT_FALSE(settings.isEmpty());
        QVariantMap widespace = settings.value(QStringLiteral("Widespace")).toMap();
        widespace.insert(QStringLiteral("Splash"), QStringLiteral("splash-space"));
        widespace.insert(QStringLiteral("Banner"), QStringLiteral("banner-space"));
        settings.insert(QStringLiteral("Widespace"), widespace);
        settings.insert(QStringLiteral("Channel List"), true);
        QFile::remove(bundle.path() + QStringLiteral("/Settings.plist"));
        writePlist(QStringLiteral("Settings.plist"), settings);
    }

    void launch() {
        auto owned = std::make_unique<radioAppDelegate>();
        delegate = owned.get();
        app = std::make_unique<Application>(std::move(owned));
        ASSERT_TRUE(app->launch({}));
    }

    // Application time since the launch.
    double now() const { return Clock::seconds() - start; }
    void stepTo(double t) {
        while (now() < t - 1e-9) {
            Clock::step(std::min(0.05, t - now()));
            QCoreApplication::processEvents();
        }
    }
    double firstNote(const QString& name, double after = -1) const {
        for (const auto& [n, t] : notes) {
            if (n == name && t > after) {
                return t;
            }
        }
        return -1;
    }

    QImage shot(const QString& name) const {
        const QImage image = delegate->window()->snapshot(2);
        image.save(testsupport::outputPath(name));
        return image;
    }
    // The colour at a point of the window, in points.
    static QColor at(const QImage& image, int x, int y) { return image.pixelColor(x * 2 + 1, y * 2 + 1); }
    // The banner container's frame in window points.
    QRect bannerOnWindow(const testsupport::ScriptedAd& ad) const {
        QWidget* panel = ad.panel();
        return panel ? QRect(panel->mapTo(delegate->window(), QPoint(0, 0)), panel->size()) : QRect();
    }
};

}  // namespace

TEST_F(AdsOnScreenTest, TheSplashCoversTheWindowThenABannerSlidesInAndTheChannelListHidesIt) {
    launch();
    Globals* g = Globals::shared();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(app->isStatusBarHidden());

    // The splash ad is polled every second: ready at 1.5 s, shown at the poll of 2 s over the whole
    // window, above the launch image.
    stepTo(3.0);
    EXPECT_NEAR(firstNote(QStringLiteral("adAnimateIn")), 2.0, 0.06);
    const QImage splash = shot(QStringLiteral("ads-splash.png"));
    for (const QPoint& p : {QPoint(160, 240), QPoint(5, 5), QPoint(315, 475)}) {
        EXPECT_TRUE(near(at(splash, p.x(), p.y()), kSplashColour)) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(app->isStatusBarHidden());
    EXPECT_EQ(g->mainView(), nullptr);  // no boot before the splash ends

    // Its show time ends at 5 s: out it goes, and the boot 0.01 s later brings the status bar back;
    // the launch image fades and is gone 2.1 s after the boot.
    stepTo(5.3);
    EXPECT_NEAR(firstNote(QStringLiteral("adAnimateOut")), 5.0, 0.06);
    ASSERT_NE(g->mainView(), nullptr);
    EXPECT_FALSE(app->isStatusBarHidden());
    stepTo(7.4);
    EXPECT_EQ(g->splashView(), nullptr);
    const QImage mainScreen = shot(QStringLiteral("ads-main-screen.png"));
    EXPECT_FALSE(near(at(mainScreen, 160, 240), kSplashColour));

    // Rotation starts at the end of the splash: the first banner is ready 2.5 s after its request
    // (7.5 s) and comes in at the poll of 8 s, sliding up into the bottom of the theme's ad area over
    // 0.5 s after a 0.3 s delay.
    const QRect area = g->ads()->bannerFrame();
    ASSERT_FALSE(area.isEmpty());
    stepTo(8.3);
    auto banner = scripted.ad(Kind::Banner, 0);
    ASSERT_TRUE(banner);
    EXPECT_NEAR(firstNote(QStringLiteral("adAnimateIn"), 5.0), 8.0, 0.06);
    const QRect slot = bannerOnWindow(*banner);
    ASSERT_EQ(slot.size(), QSize(320, 50));
    EXPECT_EQ(slot.bottom(), banner->panel()->parentWidget()->mapTo(delegate->window(), area.bottomLeft()).y());
    const QImage before = shot(QStringLiteral("ads-banner-0.png"));
    EXPECT_FALSE(near(at(before, 160, slot.top() + 40), kBannerColour));  // still below the edge
    stepTo(8.55);
    const QImage halfway = shot(QStringLiteral("ads-banner-1.png"));
    EXPECT_FALSE(near(at(halfway, 160, slot.top() + 5), kBannerColour));
    EXPECT_TRUE(near(at(halfway, 160, slot.bottom() - 5), kBannerColour));
    stepTo(9.0);
    const QImage in = shot(QStringLiteral("ads-banner-2.png"));
    EXPECT_TRUE(near(at(in, 160, slot.top() + 2), kBannerColour));
    EXPECT_TRUE(near(at(in, 160, slot.bottom() - 2), kBannerColour));
    EXPECT_FALSE(near(at(in, 160, slot.top() - 3), kBannerColour));

    // At 12 s the channel list opens over the player: the ads pause, the banner hides and keeps the
    // 16 s of its show time that are left, however long the list stays.
    auto* list = g->mainView()->findChild<ChannelListView*>();
    ASSERT_NE(list, nullptr);
    stepTo(12.0);
    list->buttonPressed();
    EXPECT_TRUE(g->ads()->paused());
    stepTo(40.0);
    EXPECT_FALSE(banner->panelVisible());
    const QImage covered = shot(QStringLiteral("ads-banner-paused.png"));
    EXPECT_FALSE(near(at(covered, 160, slot.center().y()), kBannerColour));
    EXPECT_EQ(firstNote(QStringLiteral("adAnimateOut"), 6.0), -1);

    // The list closes at 40 s: the banner is back and goes out 16 s later, at 56 s.
    list->closeList();
    EXPECT_FALSE(g->ads()->paused());
    stepTo(41.0);
    EXPECT_TRUE(banner->panelVisible());
    const QImage back = shot(QStringLiteral("ads-banner-back.png"));
    EXPECT_TRUE(near(at(back, 160, slot.center().y()), kBannerColour));
    stepTo(57.0);
    EXPECT_NEAR(firstNote(QStringLiteral("adAnimateOut"), 6.0), 56.0, 0.06);
}

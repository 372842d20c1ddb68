// The channel wheel on the stepping clock: the layout's places and transforms, taps, drags, snaps and
// flings, the click bounce, pick reports, the album card's fades and flips, the wheel position kept
// small, the picture loader (also a wheel going away while it runs) and what the wheel paints.
#include "ui/WheelView.h"

#include "ads/Ads.h"
#include "core/playback/Radio.h"
#include "platform/views/Animator.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QPointer>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A page around the wheel answering the pick report, as the player page does.
class PickHost : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QPointer<WheelView> wheel;
    struct Pick {
        bool repeated;
        int channel;
    };
    std::vector<Pick> picks;

    Q_INVOKABLE void channelIconClicked(bool repeated) {
        picks.push_back({repeated, wheel ? wheel->channel() : -1});
    }
};

QColor colourOf(int channel) {
    static const QColor colours[] = {QColor(220, 30, 30),  QColor(30, 200, 40),  QColor(30, 60, 220),
                                     QColor(230, 200, 20), QColor(200, 40, 200), QColor(20, 200, 200),
                                     QColor(250, 130, 20), QColor(120, 60, 20)};
    return colours[channel % 8];
}

bool near(const QColor& a, const QColor& b, int tolerance = 14) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() > 230;
}

const QRect kFrame(0, 0, 320, 366);  // the player page's channel area on the phone
constexpr double kS = 200;           // icon size on a 320-point wheel

class WheelViewTest : public CoreFixture {
protected:
    std::unique_ptr<Window> window;
    std::unique_ptr<Globals> globals;
    QPointer<PickHost> grandparent;
    QPointer<PickHost> parent;
    QPointer<WheelView> wheel;

    void SetUp() override {
        CoreFixture::SetUp();
        Clock::setStepping(true);
    }

    void TearDown() override {
        delete wheel.data();
        window.reset();
        Globals::setShared(nullptr);
        globals.reset();
        CoreFixture::TearDown();
    }

    // A core with n channels, each with a square picture of its own colour, the current channel
    // given; the wheel inside two pages that answer the pick report, in a window.
    WheelView* start(int n, int current = 0, QVariantMap settings = {}, int pictureSize = 100) {
        QVariantList names, urls, pictures;
        for (int i = 0; i < n; ++i) {
            names << QStringLiteral("Channel %1").arg(i);
            urls << QStringLiteral("http://127.0.0.1:1/stream%1").arg(i);
            const QString picture = QStringLiteral("channel%1.png").arg(i);
            QImage image(pictureSize, pictureSize, QImage::Format_ARGB32);
            image.fill(colourOf(i));
            EXPECT_TRUE(image.save(bundle.path() + QLatin1Char('/') + picture, "PNG"));
            pictures << picture;
        }
        settings.insert(QStringLiteral("Channel Name"), names);
        settings.insert(QStringLiteral("Channel URL"), urls);
        settings.insert(QStringLiteral("Channel Picture"), pictures);
        writePlist(QStringLiteral("Settings.plist"), settings);
        useBundle();
        globals = startCoreWithRadio();
        globals->radio()->setChannel(current);

        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        grandparent = new PickHost(window.get());
        grandparent->setGeometry(0, 20, 320, 460);
        parent = new PickHost(grandparent);
        parent->setGeometry(0, 44, 320, 366);
        wheel = new WheelView(kFrame, parent);
        parent->wheel = wheel;
        grandparent->wheel = wheel;
        window->makeKeyAndVisible();
        return wheel;
    }

    // The icon view showing the channel, or -1.
    int viewShowing(int channel) const {
        for (int i = 0; i < wheel->iconViewCount(); ++i) {
            if (wheel->iconState(i).shown == channel) {
                return i;
            }
        }
        return -1;
    }

    // A drag of the finger by dx points in `moves` equal moves, starting at x.
    void drag(double dx, int moves = 1, double x = 160) {
        wheel->touchesBegan(QPointF(x, 200));
        for (int i = 0; i < moves; ++i) {
            wheel->touchesMoved(QPointF(x + dx * i / moves, 200), QPointF(x + dx * (i + 1) / moves, 200));
        }
        wheel->touchesEnded(QPointF(x + dx, 200));
    }

    // Turns the event loop until the loader has handed over every picture.
    bool waitForLoader() {
        return testsupport::waitUntil([this]() { return wheel && wheel->loaderFinished(); }, 20000);
    }
};

TEST_F(WheelViewTest, LayoutPlacesFiveViewsByPosition) {
    start(8, 3);
    ASSERT_EQ(wheel->iconViewCount(), 5);
    EXPECT_TRUE(wheel->flippingEnabled());
    EXPECT_EQ(wheel->iconSize(), kS);
    EXPECT_EQ(wheel->targetPosition(), -3);

    struct Place {
        int shown;
        double x;
    };
    struct Case {
        double T;
        int channel;
        std::vector<Place> places;
    };
    const Case cases[] = {
        {-3, 3, {{1, -2}, {2, -1}, {3, 0}, {4, 1}, {5, 2}}},
        {-3.3, 4, {{2, -1.3}, {3, -0.3}, {4, 0.7}, {5, 1.7}, {6, 2.7}}},
    };
    for (const Case& c : cases) {
        wheel->setTargetPosition(c.T);
        wheel->updateSubviews();
        EXPECT_EQ(wheel->channel(), c.channel) << c.T;
        for (const Place& p : c.places) {
            const int i = viewShowing(p.shown);
            ASSERT_GE(i, 0) << "T " << c.T << " channel " << p.shown;
            const WheelView::IconState st = wheel->iconState(i);
            EXPECT_NEAR(st.x, p.x, 1e-9) << c.T << " " << p.shown;
            EXPECT_EQ(st.slot, int(std::floor(p.x)) + 2) << c.T << " " << p.shown;
            EXPECT_NEAR(st.X, 260 * p.x, 1e-6);
            const double z = -100 * std::abs(p.x);
            EXPECT_NEAR(st.z, z, 1e-6);
            EXPECT_TRUE(st.hasImage);
            const WheelView::Matrix4& m = st.matrix;
            EXPECT_NEAR(m.m(4, 1), 0.9 * 260 * p.x, 1e-6);
            EXPECT_NEAR(m.m(4, 2), 366 / 2.0 + kS / 4, 1e-9);
            EXPECT_NEAR(m.m(4, 3), z, 1e-6);
            EXPECT_NEAR(m.m(4, 4), 1 - z / 512, 1e-9);
            EXPECT_NEAR(m.m(3, 4), -1.0 / 512, 1e-12);
            EXPECT_EQ(m.m(1, 1), 1);
            EXPECT_EQ(m.m(2, 2), 1);
            EXPECT_EQ(m.m(3, 3), 1);
            EXPECT_EQ(m.m(1, 4), 0);
        }
        if (c.T == -3) {
            EXPECT_EQ(wheel->iconState(viewShowing(3)).X, 0);
            EXPECT_EQ(wheel->iconState(viewShowing(3)).z, 0);
            for (int i = 0; i < 5; ++i) {
                EXPECT_FALSE(wheel->iconState(i).hidden) << "resting, nothing wraps: " << i;
            }
        } else {
            // The view that wrapped from the left end to the right one does not fly across the front.
            EXPECT_TRUE(wheel->iconState(viewShowing(6)).hidden);
            EXPECT_FALSE(wheel->iconState(viewShowing(3)).hidden);
            EXPECT_FALSE(wheel->iconState(viewShowing(2)).hidden);
        }
    }
}

TEST_F(WheelViewTest, OneChannelHasOneViewAlwaysInFront) {
    start(1);
    ASSERT_EQ(wheel->iconViewCount(), 1);
    EXPECT_FALSE(wheel->flippingEnabled());
    EXPECT_EQ(wheel->iconViewSize(), QSizeF(kFrame.size()));
    for (const double dx : {-130.0, 75.0, 300.0}) {
        drag(dx, 10);
        Clock::step(1);
        const WheelView::IconState st = wheel->iconState(0);
        EXPECT_EQ(st.x, 0) << dx;
        EXPECT_EQ(st.shown, 0);
        EXPECT_FALSE(st.hidden);
        EXPECT_EQ(wheel->paintedMatrix(0).m(4, 1), 0);
        EXPECT_EQ(wheel->channel(), 0);
    }
    wheel->showAlbum(QImage(QSize(50, 50), QImage::Format_ARGB32));
    EXPECT_FALSE(wheel->albumTimerActive());  // no flipping
}

TEST_F(WheelViewTest, MirrorDecidesTheViewSizeAndReflections) {
    struct Case {
        QVariant mirror;
        QSizeF view;
    };
    for (const Case& c : {Case{QVariant(), QSizeF(kS, 1.5 * kS)}, Case{QVariant(false), QSizeF(kS, kS)},
                          Case{QVariant(true), QSizeF(kS, 1.5 * kS)}}) {
        QVariantMap settings;
        if (c.mirror.isValid()) {
            settings.insert(QStringLiteral("Channel Picture Mirror"), c.mirror);
        }
        start(5, 0, settings, 200);
        EXPECT_EQ(wheel->mirror(), c.view.height() > kS);
        EXPECT_EQ(wheel->iconViewSize(), c.view);
        // The placeholder, and the pictures the loader brings, are as tall as the views.
        ASSERT_TRUE(wheel->isPlaceholder(2));
        EXPECT_EQ(wheel->icon(2).deviceIndependentSize(), c.view);
        wheel->setChannels();
        Clock::step(1);
        ASSERT_TRUE(waitForLoader());
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(wheel->isPlaceholder(i)) << i;
        }
        EXPECT_EQ(wheel->icon(2).deviceIndependentSize(), c.view);
        if (wheel->mirror()) {
            const QImage picture = wheel->icon(2);
            const double r = picture.devicePixelRatio();
            EXPECT_GT(picture.pixelColor(int(100 * r), int(210 * r)).alpha(), 0) << "the reflection";
        }
        delete wheel.data();
        window.reset();
        Globals::setShared(nullptr);
        globals.reset();
    }
}

TEST_F(WheelViewTest, TapsAndDragsByTheFingersDrift) {
    start(8, 3);
    struct Case {
        double drift;
        bool tap;
    };
    for (const Case c :
         {Case{15, true}, Case{-15, true}, Case{19.9, true}, Case{20, false}, Case{-20, false}}) {
        wheel->radioChannelChanged();
        Clock::step(1);
        const size_t picks = parent->picks.size();
        drag(c.drift, 5);
        Clock::step(1);
        EXPECT_EQ(parent->picks.size() - picks, c.tap ? 1u : 0u) << c.drift;
        // A tap settles on the front channel; a drag of 20 points snaps a whole channel on.
        EXPECT_EQ(wheel->channel(), c.tap ? 3 : (c.drift > 0 ? 2 : 4)) << c.drift;
        EXPECT_EQ(wheel->targetPosition(), -wheel->channel()) << c.drift;
    }
}

TEST_F(WheelViewTest, PickReportsGoToBothPagesAboveWithTheRepeatedFlag) {
    start(8, 3);
    struct Step {
        double dragBefore;  // finger movement before the tap (0: none)
        int channel;
        bool repeated;
    };
    // The first pick of the radio's channel repeats; a drift of one point to the left still picks
    // the channel in front, not its right neighbour.
    const Step steps[] = {{-1, 3, true}, {-60, 4, false}, {0, 4, true}, {60, 3, false}, {1, 3, true}};
    for (const Step& s : steps) {
        if (std::abs(s.dragBefore) >= 20) {
            drag(s.dragBefore, 6);
            Clock::step(1);
            drag(0);
        } else {
            drag(s.dragBefore);
        }
        Clock::step(1);
    }
    ASSERT_EQ(parent->picks.size(), std::size(steps));
    ASSERT_EQ(grandparent->picks.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(parent->picks[i].channel, steps[i].channel) << i;
        EXPECT_EQ(parent->picks[i].repeated, steps[i].repeated) << i;
        EXPECT_EQ(grandparent->picks[i].channel, steps[i].channel) << i;
        EXPECT_EQ(grandparent->picks[i].repeated, steps[i].repeated) << i;
    }
    EXPECT_EQ(wheel->lastChannel(), 3);
}

TEST_F(WheelViewTest, MouseTapsAndDragsAreTouches) {
    start(8, 0);
    ASSERT_TRUE(window->tap(QPointF(160, 20 + 44 + 183)));
    ASSERT_EQ(parent->picks.size(), 1u);
    EXPECT_TRUE(parent->picks[0].repeated);
    bool done = false;
    ASSERT_TRUE(window->drag(QPointF(220, 247), QPointF(60, 247), 0.5, [&done]() { done = true; }));
    for (int i = 0; i < 40 && !done; ++i) {
        Clock::step(1.0 / 60);
    }
    Clock::step(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(wheel->channel(), 1);
    EXPECT_EQ(wheel->targetPosition(), -1);
    EXPECT_EQ(parent->picks.size(), 1u);
}

TEST_F(WheelViewTest, SlowDragSnapsOneChannelOverHalfASecondEasingOut) {
    start(8, 3);
    drag(80, 8);                             // 0.4 channel widths to the right, slowly
    EXPECT_EQ(wheel->targetPosition(), -2);  // the model at once
    EXPECT_EQ(wheel->channel(), 2);
    EXPECT_FALSE(wheel->stepping());
    const int front = viewShowing(2);
    ASSERT_GE(front, 0);
    const double from = 0.9 * 260 * -0.6;
    EXPECT_EQ(wheel->iconState(front).matrix.m(4, 1), 0);
    EXPECT_NEAR(wheel->paintedMatrix(front).m(4, 1), from, 1e-6);
    Clock::step(0.25);
    const double progress = 1 - wheel->paintedMatrix(front).m(4, 1) / from;
    EXPECT_GT(progress, 0.6) << "ease-out is past half way at half time";
    EXPECT_LT(progress, 0.95);
    Clock::step(0.25);
    EXPECT_NEAR(wheel->paintedMatrix(front).m(4, 1), 0, 1e-9);
}

TEST_F(WheelViewTest, FlingSettlesTheFractionThenStepsWholeChannels) {
    start(8, 0);
    // 280 points to the left, then the finger slows: released 3.6 channels from where it lands.
    wheel->touchesBegan(QPointF(300, 200));
    wheel->touchesMoved(QPointF(300, 200), QPointF(20, 200));
    wheel->touchesMoved(QPointF(20, 200), QPointF(20, 200));
    wheel->touchesMoved(QPointF(20, 200), QPointF(20, 200));
    EXPECT_NEAR(wheel->targetPosition(), -1.4, 1e-9);
    wheel->touchesEnded(QPointF(20, 200));
    struct Step {
        double after;     // seconds since the previous row
        double position;  // T once the step has begun
    };
    // 0.6 over 0.03 s, then 1 and 1 at 0.05 s each, then the last one.
    const Step steps[] = {{0, -2}, {0.03, -3}, {0.05, -4}, {0.05, -5}};
    for (const Step& s : steps) {
        Clock::step(s.after);
        EXPECT_NEAR(wheel->targetPosition(), s.position, 1e-9) << s.after;
        EXPECT_TRUE(wheel->stepping()) << s.position;
    }
    // The last channel eases in over 0.4 s: more than half of it at 0.2 s.
    const int front = viewShowing(5);
    ASSERT_GE(front, 0);
    const double from = wheel->paintedMatrix(front).m(4, 1);
    EXPECT_NEAR(from, 0.9 * 260, 1e-6);
    Clock::step(0.2);
    EXPECT_LT(wheel->paintedMatrix(front).m(4, 1), 0.4 * from);
    EXPECT_GT(wheel->paintedMatrix(front).m(4, 1), 0);
    EXPECT_TRUE(wheel->stepping());
    Clock::step(0.19);
    EXPECT_TRUE(wheel->stepping());
    Clock::step(0.01);
    EXPECT_FALSE(wheel->stepping());
    EXPECT_EQ(wheel->targetPosition(), -5);
    EXPECT_EQ(wheel->channel(), 5);
    EXPECT_NEAR(wheel->paintedMatrix(viewShowing(5)).m(4, 1), 0, 1e-9);
}

TEST_F(WheelViewTest, BounceWobblesTheFrontPictureForNineteenTicks) {
    start(8, 3);
    wheel->bounce();
    Clock::step(0.02);  // tick 0: sin 0
    EXPECT_EQ(wheel->clickStrength(), 0);
    Clock::step(0.02);  // tick 1
    const double w = double(float(std::sin(0.5) * 15));
    const double expected = double(float((std::cos(0.1) * 0.5 + 0.5) * w));
    EXPECT_EQ(wheel->clickStrength(), expected);
    EXPECT_NEAR(wheel->iconState(viewShowing(3)).z, -expected, 1e-6);
    EXPECT_EQ(wheel->iconState(viewShowing(4)).z, -100);  // only the front channel
    for (int tick = 2; tick < 18; ++tick) {
        Clock::step(0.02);
    }
    EXPECT_EQ(wheel->clickCounter(), 18);
    EXPECT_TRUE(wheel->clickRunning());
    EXPECT_NE(wheel->clickStrength(), 0);
    Clock::step(0.02);  // tick 18, the nineteenth: the bounce rests
    EXPECT_EQ(wheel->clickCounter(), 19);
    EXPECT_FALSE(wheel->clickRunning());
    EXPECT_EQ(wheel->clickStrength(), 0);
    EXPECT_EQ(wheel->iconState(viewShowing(3)).z, 0);
    Clock::step(0.2);
    EXPECT_EQ(wheel->clickCounter(), 19);
}

TEST_F(WheelViewTest, PositionStaysWithinTheChannelCountHoweverFarItTurns) {
    start(8, 3);
    for (int turn = 1; turn <= 12; ++turn) {
        drag(-120, 12);  // 0.6 channel to the left, slowly: snaps one on
        Clock::step(0.6);
        EXPECT_EQ(wheel->channel(), (3 + turn) % 8) << turn;
        EXPECT_GT(wheel->targetPosition(), -8) << turn;
        EXPECT_LE(wheel->targetPosition(), 0) << turn;
    }
    EXPECT_EQ(wheel->targetPosition(), -7);
    for (int turn = 1; turn <= 10; ++turn) {
        drag(120, 12);
        Clock::step(0.6);
        EXPECT_EQ(wheel->channel(), (7 - turn + 80) % 8) << turn;
        EXPECT_GT(wheel->targetPosition(), -8) << turn;
        EXPECT_LE(wheel->targetPosition(), 0) << turn;
    }
    // A reduced position lays out the same places.
    EXPECT_EQ(wheel->channel(), 5);
    for (int x = -2; x <= 2; ++x) {
        const int i = viewShowing((5 + x + 8) % 8);
        ASSERT_GE(i, 0) << x;
        EXPECT_EQ(wheel->iconState(i).x, x);
        // Only a view that has just wrapped round (at an outer end) may be hidden.
        EXPECT_TRUE(!wheel->iconState(i).hidden || std::abs(x) == 2) << x;
    }
}

TEST_F(WheelViewTest, AlbumCardFadesInAndFlips) {
    start(8, 3);
    QImage art(QSize(300, 300), QImage::Format_ARGB32);
    art.fill(QColor(250, 250, 250));
    wheel->showAlbum(art);
    EXPECT_EQ(wheel->albumTag(), 3);
    EXPECT_FALSE(wheel->albumHidden());
    EXPECT_EQ(wheel->albumAlpha(), 1);
    EXPECT_EQ(wheel->albumChannelAlpha(), 0);  // the model at once
    EXPECT_EQ(wheel->albumArtAlpha(), 1);
    EXPECT_EQ(wheel->iconState(viewShowing(3)).alpha, 0);  // the card takes its place
    EXPECT_EQ(wheel->albumArtImage().deviceIndependentSize(), QSizeF(200, 300));

    // The first art waits 5 s, then fades in over 0.5 s.
    Clock::step(4.9);
    EXPECT_EQ(wheel->paintedAlbumArtAlpha(), 0);
    EXPECT_EQ(wheel->paintedAlbumChannelAlpha(), 1);
    Clock::step(0.35);
    EXPECT_GT(wheel->paintedAlbumArtAlpha(), 0.2);
    EXPECT_LT(wheel->paintedAlbumArtAlpha(), 0.8);
    Clock::step(0.25);
    EXPECT_EQ(wheel->paintedAlbumArtAlpha(), 1);
    EXPECT_EQ(wheel->paintedAlbumChannelAlpha(), 0);

    const auto cardWidth = [this]() {
        const QImage image = View::snapshot(wheel, 1);
        return testsupport::inkBounds(image,
                                      [](const QColor& c) {
                                          return near(c, QColor(250, 250, 250), 30) ||
                                                 near(c, colourOf(3), 30);
                                      })
            .width();
    };
    const int rest = cardWidth();
    EXPECT_GT(rest, 180);

    // Flips: to the channel picture at 20 s (for 3 s), back to the art, 20 s again.
    EXPECT_TRUE(wheel->albumTimerActive());
    EXPECT_EQ(wheel->albumTimerInterval(), 20);
    Clock::step(20 - 5.5 - 0.01);
    EXPECT_EQ(wheel->albumTimerInterval(), 20);
    Clock::step(0.02);
    EXPECT_EQ(wheel->albumTimerInterval(), 3);
    EXPECT_EQ(wheel->albumChannelAlpha(), 1);
    EXPECT_EQ(wheel->albumArtAlpha(), 0);
    Clock::step(1);
    const int midway = cardWidth();
    View::snapshot(wheel, 2).save(testsupport::outputPath("wheel-card-midflip.png"), "PNG");
    EXPECT_LT(midway, rest / 2) << "turned edge-on half way";
    Clock::step(1);
    EXPECT_EQ(wheel->paintedAlbumChannelAlpha(), 1);
    const QImage shown = View::snapshot(wheel, 1);
    EXPECT_TRUE(near(shown.pixelColor(160, 183), colourOf(3))) << "the channel face, front side up";
    Clock::step(1);
    EXPECT_EQ(wheel->albumTimerInterval(), 20);
    EXPECT_EQ(wheel->albumArtAlpha(), 1);
    Clock::step(2);
    EXPECT_TRUE(near(View::snapshot(wheel, 1).pixelColor(160, 183), QColor(250, 250, 250)));

    // Later art fades in at once; showChannel ends the card.
    wheel->showAlbum(art);
    Clock::step(0.25);
    EXPECT_GT(wheel->paintedAlbumArtAlpha(), 0.2);
    EXPECT_LT(wheel->paintedAlbumArtAlpha(), 0.8);
    wheel->showChannel();
    EXPECT_FALSE(wheel->albumTimerActive());
    EXPECT_EQ(wheel->albumTag(), -1);
    EXPECT_EQ(wheel->albumAlpha(), 0);
    EXPECT_EQ(wheel->iconState(viewShowing(3)).alpha, 1);

    // A tap hides the card at once.
    wheel->showAlbum(art);
    drag(0);
    EXPECT_TRUE(wheel->albumHidden());
    EXPECT_EQ(wheel->albumTag(), -1);
    EXPECT_TRUE(wheel->albumTimerActive());  // until showChannel

    // Leaving the screen stops the flips.
    View::removeFromSuperview(wheel);
    EXPECT_FALSE(wheel->albumTimerActive());
    EXPECT_TRUE(wheel->isHidden());
}

TEST_F(WheelViewTest, LoaderFillsThePicturesLastChannelFirst) {
    start(8, 3);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(wheel->isPlaceholder(i), i < 2 || i > 4)
            << "only the front and its neighbours at first: " << i;
    }
    std::vector<int> order;
    QObject::connect(wheel.data(), &WheelView::iconChanged, wheel.data(),
                     [&order](int i) { order.push_back(i); });
    wheel->setChannels();
    Clock::step(0.99);
    EXPECT_FALSE(wheel->loaderRunning());
    Clock::step(0.01);
    ASSERT_TRUE(waitForLoader());
    EXPECT_EQ(order, (std::vector<int>{7, 0, 1, 5, 6}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(wheel->isPlaceholder(i)) << i;
        // The loader sizes its pictures to the views; those made at creation keep their size.
        const QImage picture = wheel->icon(i);
        const QSizeF size = i >= 2 && i <= 4 ? QSizeF(100, 150) : QSizeF(200, 300);
        EXPECT_EQ(picture.deviceIndependentSize(), size) << i;
        const double r = picture.devicePixelRatio();
        EXPECT_TRUE(
            near(picture.pixelColor(int(size.width() / 2 * r), int(size.width() / 2 * r)), colourOf(i)))
            << i;
    }
}

TEST_F(WheelViewTest, WheelGoingAwayWhileItsLoaderRunsIsSafe) {
    for (const int handedOver : {0, 1, 3}) {
        start(12, 0);
        int loaded = 0;
        QObject::connect(wheel.data(), &WheelView::iconChanged, wheel.data(), [&loaded](int) { ++loaded; });
        wheel->setChannels();
        Clock::step(1);
        ASSERT_TRUE(testsupport::waitUntil([&]() { return loaded >= handedOver; }));
        EXPECT_FALSE(wheel->loaderFinished());
        delete wheel.data();  // the worker waits for a hand-over, or is making one
        QCoreApplication::processEvents();
        window.reset();
        Globals::setShared(nullptr);
        globals.reset();
    }
}

TEST_F(WheelViewTest, PaintsTheFrontPictureLargeAndItsNeighboursSmallerAtTheSides) {
    start(5, 0, {}, 200);
    const QImage image = View::snapshot(wheel, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(testsupport::outputPath("wheel.png"), "PNG"));
    EXPECT_TRUE(near(image.pixelColor(160, 183), colourOf(0)));
    // The reflection below it, fainter.
    const QColor reflection = image.pixelColor(160, 300);
    EXPECT_GT(reflection.alpha(), 20);
    EXPECT_LT(reflection.alpha(), 200);
    // Channel 1 recedes on the right, channel 4 on the left, both smaller.
    EXPECT_TRUE(near(image.pixelColor(305, 160), colourOf(1)));
    EXPECT_TRUE(near(image.pixelColor(15, 160), colourOf(4)));
    const QRect front = testsupport::inkBounds(image, [](const QColor& c) { return near(c, colourOf(0)); });
    const QRect right = testsupport::inkBounds(image, [](const QColor& c) { return near(c, colourOf(1)); });
    EXPECT_NEAR(front.height(), 196, 3);
    EXPECT_NEAR(front.center().x(), 160, 2);
    EXPECT_NEAR(front.center().y(), 183, 2);
    EXPECT_LT(right.height(), front.height() - 20);
    EXPECT_GT(right.left(), front.right());

    wheel->setWheelHidden(true);
    EXPECT_EQ(qAlpha(View::snapshot(wheel, 1).pixel(160, 183)), 0);
}

}  // namespace

#include "WheelViewTest.moc"

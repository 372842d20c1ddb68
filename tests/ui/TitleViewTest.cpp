// The title bar: its gradient and centred title by pixels, its height under a theme's bar picture, the
// label's shrinking and margin, and the debug gesture driven through the window.
#include "ui/TitleView.h"

#include "core/Globals.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"
#include "ui/BasicTheme.h"

#include <gtest/gtest.h>

#include <QObject>

#include <functional>
#include <memory>

namespace {

using testsupport::inkBounds;

// Half the font size per character, and the font size plus 4 high.
QSizeF formula(const QString& text, const QFont& font) {
    const double size = Fonts::pointSize(font);
    return QSizeF(text.size() * size / 2, size + 4);
}

// The standard look with a red bar picture of 320 × 30 points at scale 2.
class BarTheme : public BasicTheme {
public:
    QImage barImage() const override {
        QImage image(640, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        image.setDevicePixelRatio(2);
        return image;
    }
};

class TitleViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Globals::setShared(&globals);
        globals.setTheme(std::make_shared<BasicTheme>());
    }
    void TearDown() override {
        Globals::setShared(nullptr);
        Fonts::setMeasure({});
    }

    Globals globals;
};

TEST_F(TitleViewTest, BlackBarWithAGreyGradientOverItsTopHalfAndACentredWhiteTitle) {
    TitleView bar(QRect(0, 0, 320, 44));
    bar.setText(QStringLiteral("Channel One"));
    const QImage image = View::snapshot(&bar, 1);
    ASSERT_TRUE(image.save(testsupport::outputPath(QStringLiteral("title-bar.png"))));
    ASSERT_EQ(image.size(), QSize(320, 44));
    // Grey 0.5 at the top to 0.2 at 22 points (pixel centres: 127.5 - 76.5 (y + 0.5) / 22), black below.
    struct Probe {
        int y;
        int grey;
        int tolerance;
    };
    for (const Probe p : {Probe{0, 126, 2}, Probe{11, 88, 3}, Probe{21, 53, 2}, Probe{22, 0, 0},
                          Probe{30, 0, 0}, Probe{43, 0, 0}}) {
        const QColor colour = image.pixelColor(4, p.y);
        EXPECT_NEAR(qGray(colour.rgb()), p.grey, p.tolerance) << "y " << p.y;
        EXPECT_EQ(colour.red(), colour.blue()) << "y " << p.y;
        EXPECT_EQ(colour.alpha(), 255) << "y " << p.y;
    }
    // The title: pure white ink, centred across the bar and inside it.
    const QRect ink = inkBounds(image, [](const QColor& c) { return c.red() > 240 && c.blue() > 240; });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, 160, 3);
    EXPECT_GT(ink.top(), 4);
    EXPECT_LT(ink.bottom(), 40);
    EXPECT_EQ(bar.label()->textColor(), QColor(Qt::white));
    EXPECT_EQ(bar.label()->shadowOffset(), QSizeF(0, -1));
}

TEST_F(TitleViewTest, FramesWithAndWithoutABarPicture) {
    struct Case {
        bool barPicture;
        QRect frame;
        QRect bar;
        QRect label;
    };
    const Case cases[] = {
        // The picture's 30 points around the frame's centre; the label keeps the frame's size.
        {true, QRect(0, 0, 320, 44), QRect(0, 7, 320, 30), QRect(0, 0, 320, 44)},
        {true, QRect(0, 100, 320, 44), QRect(0, 107, 320, 30), QRect(0, 0, 320, 44)},
        // Away from the origin the label still sits at the bar's own origin.
        {false, QRect(10, 100, 300, 44), QRect(10, 100, 300, 44), QRect(0, 0, 300, 44)},
    };
    for (const Case& c : cases) {
        if (c.barPicture) {
            globals.setTheme(std::make_shared<BarTheme>());
        } else {
            globals.setTheme(std::make_shared<BasicTheme>());
        }
        QWidget page;
        page.resize(320, 200);
        auto* bar = new TitleView(c.frame, &page);
        bar->setText(QStringLiteral("Title"));
        EXPECT_EQ(bar->geometry(), c.bar) << c.frame.y();
        EXPECT_EQ(bar->label()->geometry(), c.label) << c.frame.y();
        const QImage image = View::snapshot(bar, 1);
        const QColor top = image.pixelColor(4, 1);
        const QColor bottom = image.pixelColor(4, image.height() - 1);
        if (c.barPicture) {
            ASSERT_EQ(image.height(), 30);
            EXPECT_EQ(top.rgb(), QColor(Qt::red).rgb());
            EXPECT_EQ(bottom.rgb(), QColor(Qt::red).rgb());
        } else {
            EXPECT_GT(qGray(top.rgb()), 100);
            EXPECT_EQ(bottom.rgb(), QColor(Qt::black).rgb());
        }
    }
    // Without any theme the bar draws its own gradient too.
    Globals::setShared(nullptr);
    TitleView plain(QRect(0, 0, 320, 44));
    EXPECT_EQ(plain.geometry(), QRect(0, 0, 320, 44));
    EXPECT_GT(qGray(View::snapshot(&plain, 1).pixel(4, 1)), 100);
}

TEST_F(TitleViewTest, LongTitlesShrinkToTheLabelWidthAndTheMarginNarrowsIt) {
    Fonts::setMeasure(formula);
    TitleView bar(QRect(0, 0, 320, 44));
    EXPECT_EQ(Fonts::pointSize(bar.label()->font()), 20);
    bar.setText(QString(40, QLatin1Char('x')));  // 400 points at size 20
    EXPECT_EQ(bar.text(), QString(40, QLatin1Char('x')));
    EXPECT_DOUBLE_EQ(bar.label()->actualFontSize(), 20.0 * 320 / 400);
    bar.setMargin(10);
    EXPECT_EQ(bar.margin(), 10);
    EXPECT_EQ(bar.label()->geometry(), QRect(10, 0, 300, 44));
    EXPECT_DOUBLE_EQ(bar.label()->actualFontSize(), 20.0 * 300 / 400);
    bar.setText(QStringLiteral("short"));
    EXPECT_DOUBLE_EQ(bar.label()->actualFontSize(), 20);
    bar.setFont(Fonts::fontWithName(QStringLiteral("Helvetica-Bold"), 16));
    EXPECT_EQ(Fonts::pointSize(bar.label()->font()), 16);
}

TEST_F(TitleViewTest, ATouchLiftedMoreThan420PointsBelowTheBarAsksForTheDebugPages) {
    ViewController root;
    Window window(QRect(0, 0, 320, 480));
    window.setRootViewController(&root);
    // Away from the window's origin: the bar's own coordinates decide.
    auto* bar = new TitleView(QRect(0, 20, 320, 44), root.view());
    bar->setText(QStringLiteral("Title"));
    auto* below = new QWidget(root.view());
    below->setGeometry(0, 64, 320, 416);
    window.makeKeyAndVisible();

    QObject observer;
    int posts = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("zorp_debug_on"),
                                                    [&posts](const QVariant& object) {
                                                        EXPECT_FALSE(object.isValid());
                                                        ++posts;
                                                    });
    struct Case {
        QPointF from;
        double releaseY;  // in the bar's coordinates
        int posts;
    };
    const Case cases[] = {
        {QPointF(160, 40), 420.0, 0},
        {QPointF(160, 40), 420.5, 1},
        {QPointF(160, 40), 30, 0},      // lifted on the bar
        {QPointF(160, 100), 440.5, 0},  // started below the bar
    };
    for (const Case& c : cases) {
        posts = 0;
        bool finished = false;
        ASSERT_EQ(window.hitTest(c.from) == bar, c.from.y() < 64);
        ASSERT_TRUE(
            window.drag(c.from, QPointF(100, 20 + c.releaseY), 0.05, [&finished]() { finished = true; }));
        ASSERT_TRUE(testsupport::waitUntil([&] { return finished; }));
        EXPECT_EQ(posts, c.posts) << c.releaseY;
    }
}

}  // namespace

// The navigation bar: the item stack and what it shows at once, the push and pop slides on the stepping
// clock, the delegate's veto, the back button's title and press, the title's room between the side
// items (by a measure formula), and the bar's looks by rendered pixels.
#include "platform/foundation/Clock.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationBar.h"
#include "platform/views/View.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <memory>
#include <vector>

namespace {

// Half the font size per character, and the font size plus 4 high.
QSizeF formula(const QString& text, const QFont& font) {
    const double size = Fonts::pointSize(font);
    return QSizeF(text.size() * size / 2, size + 4);
}

void click(QWidget* widget) {
    const QPointF point(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget->mapToGlobal(point), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

QColor pixelAt(const QImage& image, int x, int y) {
    return image.pixelColor(int(x * image.devicePixelRatio()), int(y * image.devicePixelRatio()));
}

// A widget of a fixed size, for left, right and title items.
QWidget* block(double width, double height) {
    auto* widget = new QWidget;
    widget->resize(int(width), int(height));
    return widget;
}

class Delegate : public NavigationBarDelegate {
public:
    bool shouldPopItem(NavigationBar&, NavigationItem& item) override {
        asked.append(item.title());
        return allow;
    }
    bool allow = true;
    QStringList asked;
};

class NavigationBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fonts::setMeasure(formula);
        Clock::reset();
        Clock::setStepping(true);
    }
    void TearDown() override {
        Clock::reset();
        Fonts::setMeasure({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void save(const QImage& image, const QString& name) {
        image.save(testsupport::outputPath(name), "PNG");
    }

    static constexpr double Half = NavigationBar::TransitionDuration / 2;
    static constexpr double Slide = NavigationBar::DefaultWidth / 2;
};

// "First" (50 wide at size 20) alone: centred at (320 - 50) / 2. "Second" (60 wide) above it: centred
// at (320 - 60) / 2, clear of the back button "First" (5 * 6 + 12 + 7 = 49 wide from x 5).
constexpr double FirstX = 135;
constexpr double SecondX = 130;

TEST_F(NavigationBarTest, PushShowsTheNewItemAtOnceAndSlidesTheTitlesOnTheClock) {
    NavigationBar bar;
    auto* first = new NavigationItem(QStringLiteral("First"), &bar);
    bar.pushNavigationItem(first, false);
    ASSERT_EQ(bar.topItem(), first);
    EXPECT_EQ(bar.backItem(), nullptr);
    EXPECT_EQ(bar.backButton(first), nullptr);
    QWidget* firstTitle = bar.titleWidget(first);
    ASSERT_NE(firstTitle, nullptr);
    EXPECT_EQ(firstTitle->geometry(), QRect(int(FirstX), 0, 50, 44));

    auto* second = new NavigationItem(QStringLiteral("Second"), &bar);
    bar.pushNavigationItem(second, true);

    // The model: at once.
    EXPECT_EQ(bar.topItem(), second);
    EXPECT_EQ(bar.backItem(), first);
    EXPECT_EQ(bar.items(), (QList<NavigationItem*>{first, second}));
    Button* back = bar.backButton(second);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->currentTitle(), QStringLiteral("First"));
    EXPECT_EQ(Animator::frame(back), QRectF(5, 7, 49, 30));
    QWidget* secondTitle = bar.titleWidget(second);
    EXPECT_EQ(static_cast<Label*>(secondTitle)->text(), QStringLiteral("Second"));
    EXPECT_EQ(Animator::frame(secondTitle), QRectF(SecondX, 0, 60, 44));
    EXPECT_EQ(View::alpha(secondTitle), 1);

    // Painted: the new title starts half the bar to the right, invisible; the old one is in place.
    EXPECT_EQ(secondTitle->x(), int(SecondX + Slide));
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(secondTitle), 0);
    EXPECT_EQ(firstTitle->x(), int(FirstX));

    // Half way (ease-in-out is at one half there): both titles half way, half faded.
    Clock::step(Half);
    save(View::snapshot(&bar, 2), QStringLiteral("navigationbar-push-half.png"));
    EXPECT_NEAR(secondTitle->x(), SecondX + Slide / 2, 1);
    EXPECT_NEAR(firstTitle->x(), FirstX - Slide / 2, 1);
    EXPECT_NEAR(Animator::paintedAlpha(secondTitle), 0.5, 0.01);
    EXPECT_NEAR(Animator::paintedAlpha(firstTitle), 0.5, 0.01);
    EXPECT_NEAR(Animator::paintedAlpha(back), 0.5, 0.01);

    // At the end the old item's widgets are put away and the new ones rest.
    Clock::step(Half);
    Clock::step(0);
    EXPECT_EQ(secondTitle->geometry(), QRect(int(SecondX), 0, 60, 44));
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(secondTitle), 1);
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(back), 1);
    EXPECT_NE(firstTitle->parentWidget(), &bar);
    EXPECT_FALSE(firstTitle->isVisibleTo(&bar));
    save(View::snapshot(&bar, 2), QStringLiteral("navigationbar-pushed.png"));
}

TEST_F(NavigationBarTest, PopAsksTheDelegateAndSlidesTheOtherWay) {
    NavigationBar bar;
    Delegate delegate;
    bar.setDelegate(&delegate);
    auto* first = new NavigationItem(QStringLiteral("First"), &bar);
    auto* second = new NavigationItem(QStringLiteral("Second"), &bar);
    bar.pushNavigationItem(first, false);
    bar.pushNavigationItem(second, false);
    QWidget* firstTitle = bar.titleWidget(first);
    QWidget* secondTitle = bar.titleWidget(second);

    // A veto leaves everything as it was.
    delegate.allow = false;
    EXPECT_FALSE(bar.popNavigationItem(true));
    EXPECT_EQ(delegate.asked, QStringList{QStringLiteral("Second")});
    EXPECT_EQ(bar.topItem(), second);
    EXPECT_EQ(bar.items().size(), 2);
    EXPECT_EQ(Animator::animationCount(secondTitle), 0);
    EXPECT_EQ(secondTitle->geometry(), QRect(int(SecondX), 0, 60, 44));
    EXPECT_EQ(firstTitle->parentWidget() == &bar, false);

    delegate.allow = true;
    QPointer<NavigationItem> popped = second;
    EXPECT_TRUE(bar.popNavigationItem(true));
    EXPECT_EQ(bar.topItem(), first);
    EXPECT_EQ(bar.backItem(), nullptr);
    EXPECT_EQ(Animator::frame(firstTitle), QRectF(FirstX, 0, 50, 44));
    EXPECT_EQ(firstTitle->x(), int(FirstX - Slide));
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(firstTitle), 0);

    Clock::step(Half);
    EXPECT_NEAR(firstTitle->x(), FirstX - Slide / 2, 1);
    EXPECT_NEAR(secondTitle->x(), SecondX + Slide / 2, 1);
    EXPECT_NEAR(Animator::paintedAlpha(secondTitle), 0.5, 0.01);

    Clock::step(Half);
    Clock::step(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popped.isNull());
    EXPECT_EQ(firstTitle->geometry(), QRect(int(FirstX), 0, 50, 44));
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(firstTitle), 1);

    // The last item pops too; an empty bar has nothing to pop and does not ask.
    EXPECT_TRUE(bar.popNavigationItem(false));
    EXPECT_EQ(bar.topItem(), nullptr);
    delegate.asked.clear();
    EXPECT_FALSE(bar.popNavigationItem(true));
    EXPECT_TRUE(delegate.asked.isEmpty());
}

TEST_F(NavigationBarTest, TheBackButtonTakesTheTitleFromTheItemBelowAndPopsThroughTheDelegate) {
    struct Case {
        const char* backTitle;
        const char* title;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"Zurück", "Start", "Zurück"},
        {"", "Start", "Start"},
        {"", "", "Back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        NavigationBar bar;
        Delegate delegate;
        bar.setDelegate(&delegate);
        auto* below = new NavigationItem(QString::fromUtf8(c.title), &bar);
        below->setBackButtonTitle(QString::fromUtf8(c.backTitle));
        auto* top = new NavigationItem(QStringLiteral("Top"), &bar);
        bar.pushNavigationItem(below, false);
        bar.pushNavigationItem(top, false);
        Button* back = bar.backButton(top);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->currentTitle(), QString::fromUtf8(c.shown));
        EXPECT_EQ(NavigationBar::backTitleOf(below), QString::fromUtf8(c.shown));
        // Title width at size 12 plus the insets.
        EXPECT_EQ(back->geometry(), QRect(5, 7, int(QString::fromUtf8(c.shown).size() * 6 + 19), 30));
        EXPECT_TRUE(back->isVisibleTo(&bar));

        delegate.allow = false;
        click(back);
        EXPECT_EQ(delegate.asked.size(), 1);
        EXPECT_EQ(bar.topItem(), top);
        delegate.allow = true;
        click(back);
        EXPECT_EQ(bar.topItem(), below);
    }

    // A left item or hidesBackButton leaves no back button; a root item never has one.
    NavigationBar bar;
    auto* root = new NavigationItem(QStringLiteral("Root"), &bar);
    auto* top = new NavigationItem(QStringLiteral("Top"), &bar);
    bar.pushNavigationItem(root, false);
    bar.pushNavigationItem(top, false);
    ASSERT_NE(bar.backButton(top), nullptr);
    QPointer<Button> back = bar.backButton(top);
    QWidget* close = block(44, 44);
    top->setLeftItem(close);
    EXPECT_EQ(bar.backButton(top), nullptr);
    EXPECT_EQ(bar.leftWidget(top), close);
    EXPECT_FALSE(back->isVisibleTo(&bar));
    EXPECT_EQ(close->geometry(), QRect(5, 0, 44, 44));
    top->setLeftItem(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(bar.backButton(top), back);
    top->setHidesBackButton(true);
    EXPECT_EQ(bar.backButton(top), nullptr);
    EXPECT_FALSE(back->isVisibleTo(&bar));
}

TEST_F(NavigationBarTest, TheTitleIsCentredInTheRoomBetweenTheSideItemsAndShrinksToFit) {
    struct Case {
        const char* name;
        QString title;
        double left;   // width of a 30-high left item; 0: none
        double right;  // width of a 30-high right item; 0: none
        QRectF frame;
        double fontSize;
    };
    const std::vector<Case> cases = {
        {"centred", QStringLiteral("Hello"), 0, 0, QRectF(135, 0, 50, 44), 20},
        {"centred beside a left item", QStringLiteral("Hello"), 100, 0, QRectF(135, 0, 50, 44), 20},
        // The room starts at 5 + 150 + 5.
        {"pushed right by a wide left item", QStringLiteral("Hello"), 150, 0, QRectF(160, 0, 50, 44), 20},
        // The room ends at 320 - 5 - 150 - 5.
        {"pushed left by a wide right item", QStringLiteral("Hello"), 0, 150, QRectF(110, 0, 50, 44), 20},
        // 300 wide in a room of 70..250: shrunk by 180 / 300.
        {"shrunk", QString(30, QLatin1Char('x')), 60, 60, QRectF(70, 0, 180, 44), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavigationBar bar;
        auto* item = new NavigationItem(c.title, &bar);
        if (c.left > 0) {
            item->setLeftItem(block(c.left, 30));
        }
        if (c.right > 0) {
            item->setRightItem(block(c.right, 30));
        }
        bar.pushNavigationItem(item, false);
        auto* title = static_cast<Label*>(bar.titleWidget(item));
        EXPECT_EQ(QRectF(title->geometry()), c.frame);
        EXPECT_DOUBLE_EQ(title->actualFontSize(), c.fontSize);
        if (c.left > 0) {
            EXPECT_EQ(item->leftItem()->geometry(), QRect(5, 7, int(c.left), 30));
        }
        if (c.right > 0) {
            EXPECT_EQ(item->rightItem()->geometry(), QRect(int(315 - c.right), 7, int(c.right), 30));
        }
    }

    // A title view stands in the title's place, centred both ways; the label is put away.
    NavigationBar bar;
    auto* item = new NavigationItem(QStringLiteral("Hidden"), &bar);
    bar.pushNavigationItem(item, false);
    QWidget* label = bar.titleWidget(item);
    QWidget* view = block(100, 30);
    item->setTitleView(view);
    EXPECT_EQ(bar.titleWidget(item), view);
    EXPECT_EQ(view->geometry(), QRect(110, 7, 100, 30));
    EXPECT_FALSE(label->isVisibleTo(&bar));

    // Changes of the top item show at once: a right item, a new title.
    QWidget* done = new Button(Button::Type::Done);
    item->setRightItem(done);
    EXPECT_TRUE(done->isVisibleTo(&bar));
    EXPECT_EQ(done->geometry().right() + 1, 315);
    item->setTitleView(nullptr);
    item->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(bar.titleWidget(item), label);
    EXPECT_EQ(static_cast<Label*>(label)->text(), QStringLiteral("Renamed"));
    EXPECT_TRUE(label->isVisibleTo(&bar));
}

TEST_F(NavigationBarTest, TheBlackStyleAndTheBackgroundImageByPixels) {
    NavigationBar bar;
    bar.setBarStyle(NavigationBar::BarStyle::Black);
    QImage image = View::snapshot(&bar, 2);
    save(image, QStringLiteral("navigationbar-black.png"));
    // A light top line, a dark grey gradient getting darker downwards, a black bottom line.
    const QColor top = pixelAt(image, 160, 0);
    const QColor upper = pixelAt(image, 160, 4);
    const QColor lower = pixelAt(image, 160, 40);
    const QColor bottom = pixelAt(image, 160, 43);
    EXPECT_EQ(top, QColor(96, 96, 96));
    for (const QColor& color : {upper, lower}) {
        EXPECT_EQ(color.red(), color.green());
        EXPECT_EQ(color.green(), color.blue());
    }
    EXPECT_GT(upper.red(), lower.red());
    EXPECT_LE(upper.red(), 56);
    EXPECT_GE(lower.red(), 12);
    EXPECT_LT(upper.red(), top.red());
    EXPECT_EQ(bottom, QColor(0, 0, 0));
    EXPECT_EQ(pixelAt(image, 0, 22), pixelAt(image, 319, 22));

    // The default style is blue-grey.
    NavigationBar plain;
    const QColor blueGrey = pixelAt(View::snapshot(&plain, 2), 160, 22);
    EXPECT_GT(blueGrey.blue(), blueGrey.red() + 20);

    // An image covers the whole bar instead: green over blue, stretched to the bar.
    QImage texture(4, 4, QImage::Format_ARGB32_Premultiplied);
    texture.fill(QColor(0, 200, 0));
    for (int x = 0; x < 4; ++x) {
        texture.setPixelColor(x, 2, QColor(0, 0, 200));
        texture.setPixelColor(x, 3, QColor(0, 0, 200));
    }
    bar.setBackgroundImage(texture);
    image = View::snapshot(&bar, 2);
    save(image, QStringLiteral("navigationbar-image.png"));
    for (int x : {0, 160, 319}) {
        EXPECT_EQ(pixelAt(image, x, 0), QColor(0, 200, 0));
        EXPECT_EQ(pixelAt(image, x, 10), QColor(0, 200, 0));
        EXPECT_EQ(pixelAt(image, x, 33), QColor(0, 0, 200));
        EXPECT_EQ(pixelAt(image, x, 43), QColor(0, 0, 200));
    }
}

TEST_F(NavigationBarTest, ARightItemAddedDuringThePushShowsAtOnceAndTheSlideGoesOn) {
    NavigationBar bar;
    bar.pushNavigationItem(new NavigationItem(QStringLiteral("First"), &bar), false);
    auto* second = new NavigationItem(QStringLiteral("Second"), &bar);
    bar.pushNavigationItem(second, true);
    QWidget* title = bar.titleWidget(second);
    QWidget* tool = block(60, 30);
    second->setRightItem(tool);
    EXPECT_EQ(tool->geometry(), QRect(255, 7, 60, 30));
    EXPECT_TRUE(tool->isVisibleTo(&bar));
    EXPECT_GT(Animator::animationCount(title), 0);
    Clock::step(Half);
    EXPECT_NEAR(title->x(), SecondX + Slide / 2, 1);
    Clock::step(Half);
    Clock::step(0);
    EXPECT_EQ(title->geometry(), QRect(int(SecondX), 0, 60, 44));
    EXPECT_EQ(tool->geometry(), QRect(255, 7, 60, 30));
}

TEST_F(NavigationBarTest, ItemsAndWidgetsEndWithTheBarEvenInMidSlide) {
    QPointer<QWidget> right;
    QPointer<NavigationItem> first;
    {
        NavigationBar bar;
        first = new NavigationItem(QStringLiteral("First"), &bar);
        right = block(40, 30);
        first->setRightItem(right);
        bar.pushNavigationItem(first, false);
        bar.pushNavigationItem(new NavigationItem(QStringLiteral("Second"), &bar), true);
        Clock::step(Half);
        // Pushing an item twice is refused.
        bar.pushNavigationItem(first, true);
        EXPECT_EQ(bar.items().size(), 2);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(right.isNull());
    Clock::step(1);
}

}  // namespace

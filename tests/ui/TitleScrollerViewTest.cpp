// The ticker on the stepping clock: pass length and place, which text each pass shows, waiting titles,
// fading, the ad countdown and stop; and its painting (upright gradient, only the part in the window).
#include "ui/TitleScrollerView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Animator.h"
#include "platform/views/Fonts.h"
#include "platform/views/View.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testsupport::inkBounds;

// Half the font size per character, and the font size plus 4 high.
QSizeF formula(const QString& text, const QFont& font) {
    const double size = Fonts::pointSize(font);
    return QSizeF(text.size() * size / 2, size + 4);
}

class Source : public TitleScrollerViewDataSource {
public:
    QString text;
    int asked = 0;
    QString titleScrollerRequestsTitle() override {
        ++asked;
        return text;
    }
};

class TitleScrollerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::reset();
        Clock::setStepping(true);
        Fonts::setMeasure(formula);
        strip.resize(320, 30);
        ticker = new TitleScrollerView(QRect(0, 5, 320, 20), &strip);
        ticker->setFont(Fonts::systemFontOfSize(20));  // 10 points a character
    }
    void TearDown() override {
        Fonts::setMeasure({});
        Clock::reset();
    }

    // Steps to the end of the pass in progress.
    void endPass() { Clock::step((320 + ticker->titleSize().width()) / 60); }

    static QString chars(int count, char c = 'x') { return QString(count, QLatin1Char(c)); }

    QWidget strip;
    TitleScrollerView* ticker = nullptr;
};

TEST_F(TitleScrollerViewTest, APassCrossesTheSuperviewAtSixtyPointsASecond) {
    EXPECT_EQ(Fonts::pointSize(TitleScrollerView(QRect()).font()), 16);
    EXPECT_EQ(TitleScrollerView(QRect()).fontColor(), QColor::fromRgbF(0.8, 0.8, 0.8, 1));

    ticker->setTitle(chars(26));  // 260 points, 270 with the extra 10
    EXPECT_EQ(ticker->title(), chars(26));
    EXPECT_EQ(ticker->shownText(), chars(26));
    EXPECT_EQ(ticker->titleSize(), QSizeF(270, 24));
    // The model frame at the end of the pass, the painted one at its start.
    EXPECT_EQ(Animator::frame(ticker), QRectF(-270, 5, 270, 20));
    Clock::step(0);
    EXPECT_EQ(ticker->geometry(), QRect(320, 5, 270, 20));

    const double pass = (320.0 + 270) / 60;  // 9.83 s
    Clock::step(pass / 2);
    EXPECT_NEAR(ticker->geometry().x(), 25, 1);
    Clock::step(pass / 2 - 0.01);
    EXPECT_EQ(ticker->showCounter(), 0);
    EXPECT_NEAR(ticker->geometry().x(), -270 + 0.6, 1);
    Clock::step(0.02);  // the second pass has begun 0.01 s ago
    EXPECT_EQ(ticker->showCounter(), 1);
    EXPECT_NEAR(ticker->geometry().x(), 320 - 0.6, 1);
    EXPECT_EQ(Animator::frame(ticker), QRectF(-270, 5, 270, 20));
}

TEST_F(TitleScrollerViewTest, EveryThirdPassShowsTheTitleAndTheOthersTheDataSource) {
    Source source;
    source.text = chars(50, 'n');  // 510 wide, much longer than the title
    ticker->setDataSource(&source);
    ticker->setTitle(chars(26));
    const QString title = chars(26);
    const QString expected[] = {source.text, title, source.text, source.text, title, source.text};
    for (int pass = 1; pass <= 6; ++pass) {
        endPass();
        ASSERT_EQ(ticker->showCounter(), pass);
        const QString& shown = expected[pass - 1];
        EXPECT_EQ(ticker->shownText(), shown) << "after pass " << pass;
        // As wide as what it shows plus 10, also right after a longer text.
        EXPECT_EQ(Animator::frame(ticker).width(), shown.size() * 10 + 10) << "after pass " << pass;
        EXPECT_EQ(ticker->title(), title);
    }
    EXPECT_EQ(source.asked, 4);  // not at the end of passes 2 and 5

    // An empty answer counts as none: the title shows.
    source.text.clear();
    endPass();
    EXPECT_EQ(ticker->shownText(), title);
}

TEST_F(TitleScrollerViewTest, ATitleGivenDuringAPassWaitsAndALaterOneReplacesIt) {
    ticker->setTitle(QStringLiteral("first"));
    Clock::step(1);
    ticker->setTitle(QStringLiteral("second title"));
    ticker->setTitle(QStringLiteral("third"));
    EXPECT_EQ(ticker->title(), QStringLiteral("first"));
    EXPECT_EQ(ticker->shownText(), QStringLiteral("first"));
    Clock::step((320 + 60) / 60.0 - 1);
    EXPECT_EQ(ticker->showCounter(), 1);
    EXPECT_EQ(ticker->title(), QStringLiteral("third"));
    EXPECT_EQ(ticker->shownText(), QStringLiteral("third"));
    EXPECT_EQ(Animator::frame(ticker).width(), 60);
    endPass();
    EXPECT_EQ(ticker->shownText(), QStringLiteral("third"));  // stays until another comes
}

TEST_F(TitleScrollerViewTest, AnEmptyTitleFadesTickerAndSuperviewOutAfterOneAndAHalfSeconds) {
    ticker->setTitle(QStringLiteral("song"));
    EXPECT_EQ(View::alpha(ticker), 1);
    ticker->setTitle(QString());
    // The model at once, the painted alpha after the delay.
    EXPECT_EQ(View::alpha(ticker), 0);
    EXPECT_EQ(View::alpha(&strip), 0);
    Clock::step(1.5);
    EXPECT_EQ(Animator::paintedAlpha(ticker), 1);
    EXPECT_EQ(Animator::paintedAlpha(&strip), 1);
    Clock::step(0.25);
    EXPECT_GT(Animator::paintedAlpha(&strip), 0.1);
    EXPECT_LT(Animator::paintedAlpha(&strip), 0.9);
    Clock::step(0.25);
    EXPECT_EQ(Animator::paintedAlpha(ticker), 0);
    EXPECT_EQ(Animator::paintedAlpha(&strip), 0);

    // Hidden: another empty title changes nothing; a non-empty one fades both in without delay.
    ticker->setTitle(QString());
    EXPECT_EQ(Animator::animationCount(ticker), 1);  // the slide alone
    ticker->setTitle(QStringLiteral("next"));
    EXPECT_EQ(View::alpha(ticker), 1);
    EXPECT_EQ(View::alpha(&strip), 1);
    Clock::step(0.25);
    EXPECT_GT(Animator::paintedAlpha(ticker), 0.1);
    EXPECT_LT(Animator::paintedAlpha(ticker), 0.9);
    Clock::step(0.25);
    EXPECT_EQ(Animator::paintedAlpha(ticker), 1);
    EXPECT_EQ(Animator::paintedAlpha(&strip), 1);
}

TEST_F(TitleScrollerViewTest, TheAdCountdownResizesAtOnceAndThePassGoesOn) {
    ticker->setTitle(chars(26));
    Clock::step(2);  // 120 points travelled
    EXPECT_NEAR(ticker->geometry().x(), 200, 1);
    NotificationCenter::defaultCenter().post(QStringLiteral("AdTickerText"), QStringLiteral("Ad ends in 15"));
    EXPECT_EQ(ticker->shownText(), QStringLiteral("Ad ends in 15"));
    EXPECT_EQ(ticker->titleSize().width(), 140);
    EXPECT_EQ(Animator::frame(ticker), QRectF(-270, 5, 140, 20));  // x, y and height unchanged
    EXPECT_EQ(ticker->geometry().width(), 140);
    EXPECT_NEAR(ticker->geometry().x(), 200, 1);
    Clock::step(1);
    EXPECT_NEAR(ticker->geometry().x(), 140, 1);  // same speed
    EXPECT_EQ(ticker->geometry().width(), 140);
    EXPECT_EQ(ticker->showCounter(), 0);

    // The pass ends when it was due; the next one shows the title again.
    Clock::step((320.0 + 270) / 60 - 3 + 0.001);
    EXPECT_EQ(ticker->showCounter(), 1);
    EXPECT_EQ(ticker->shownText(), chars(26));
    EXPECT_EQ(Animator::frame(ticker).width(), 270);
}

TEST_F(TitleScrollerViewTest, StopSlidesToTheLeftEdgeAndANewTitleStartsAgain) {
    ticker->setTitle(chars(26));
    ticker->setTitle(QStringLiteral("waiting"));
    Clock::step(3);  // at x = 140
    ticker->stop();
    EXPECT_TRUE(ticker->title().isEmpty());
    Clock::step(0.05);
    EXPECT_NEAR(ticker->geometry().x(), 70, 1);  // linearly from where it was
    Clock::step(0.05);
    EXPECT_EQ(ticker->geometry(), QRect(0, 5, 270, 20));
    Clock::step(60);
    EXPECT_EQ(ticker->showCounter(), 0);
    EXPECT_EQ(ticker->geometry().x(), 0);

    ticker->setTitle(QStringLiteral("again"));
    EXPECT_EQ(ticker->title(), QStringLiteral("again"));
    EXPECT_EQ(ticker->shownText(), QStringLiteral("again"));
    Clock::step(0);
    EXPECT_EQ(ticker->geometry(), QRect(320, 5, 60, 20));
    endPass();
    EXPECT_EQ(ticker->showCounter(), 1);
    EXPECT_EQ(ticker->title(), QStringLiteral("waiting"));  // kept through the stop
}

TEST_F(TitleScrollerViewTest, PaintsItsTextUprightInTheFontColourOrTheGradient) {
    Fonts::setMeasure({});
    strip.resize(320, 40);
    ticker->setGeometry(0, 0, 320, 40);
    ticker->setFont(Fonts::boldSystemFontOfSize(30));
    ticker->setFontColor(Qt::green);
    ticker->setTitle(QStringLiteral("HHHHHH"));
    // At the left edge after 320 points.
    Clock::step(320.0 / 60);
    ASSERT_EQ(ticker->geometry().x(), 0);

    QImage image = View::snapshot(&strip, 2);
    ASSERT_TRUE(image.save(testsupport::outputPath(QStringLiteral("ticker-plain.png"))));
    const auto inked = [](const QColor& c) { return c.alpha() > 200; };
    const QRect plain = inkBounds(image, inked);
    ASSERT_FALSE(plain.isEmpty());
    // Solid ink is pure font colour.
    const auto solidNotGreen = [](const QColor& c) {
        return c.alpha() == 255 && c.rgb() != QColor(Qt::green).rgb();
    };
    EXPECT_TRUE(inkBounds(image, solidNotGreen).isEmpty());
    EXPECT_LT(plain.left(), 20);
    // Centred vertically by the measured height.
    EXPECT_NEAR((plain.top() + plain.bottom()) / 2.0, 40, 8);

    // Red at the top, blue at the bottom: the top row of the letters is red, the bottom row blue.
    ticker->setGradientColors({Qt::red, Qt::blue});
    ticker->setGradientPoints({0, 1});
    ticker->update();
    image = View::snapshot(&strip, 2);
    ASSERT_TRUE(image.save(testsupport::outputPath(QStringLiteral("ticker-gradient.png"))));
    const QRect ink = inkBounds(image, inked);
    EXPECT_NEAR(ink.left(), plain.left(), 1);
    EXPECT_NEAR(ink.top(), plain.top(), 1);
    EXPECT_NEAR(ink.right(), plain.right(), 1);
    EXPECT_NEAR(ink.bottom(), plain.bottom(), 1);
    const QColor top = image.pixelColor(ink.left() + 2, ink.top() + 1);
    const QColor bottom = image.pixelColor(ink.left() + 2, ink.bottom() - 1);
    EXPECT_GT(top.red(), top.blue());
    EXPECT_GT(bottom.blue(), bottom.red());
    EXPECT_LT(top.green(), 10);
}

TEST_F(TitleScrollerViewTest, AHugeHeadlinePaintsOnlyWhatTheWindowShows) {
    // Five million points wide: a full-width image of it would not fit in memory.
    Source source;
    source.text = chars(500000, 'W');
    ticker->setDataSource(&source);
    ticker->setGradientColors({Qt::white, Qt::white});
    ticker->setTitle(QStringLiteral("t"));
    endPass();
    ASSERT_EQ(ticker->shownText().size(), 500000);
    EXPECT_EQ(Animator::frame(ticker).width(), 5000010);
    Clock::step(320.0 / 60);
    ASSERT_EQ(ticker->geometry().x(), 0);
    Fonts::setMeasure({});
    const QImage image = View::snapshot(&strip, 2);
    const QRect ink = inkBounds(image, [](const QColor& c) { return c.alpha() > 200; });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.left(), 20);
    EXPECT_GT(ink.right(), 600);
}

}  // namespace

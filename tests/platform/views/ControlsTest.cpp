// Labels, buttons, switches, stretchable images and fonts: layout by formula (through a measure the
// tests install), what they paint (rendered and probed), and how they answer touches.
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/StretchableImage.h"
#include "platform/views/Switch.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <optional>

namespace {

using testsupport::inkBounds;

// A left-button mouse event at a point in the widget's coordinates, sent straight to it.
void mouse(QWidget* widget, QEvent::Type type, const QPointF& point) {
    // Qt reports in buttons() the state after the event, so a release carries no held button,
    // while a press and a move carry the left one. The button that caused the event is a separate
    // argument, and a move has none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget->mapToGlobal(point),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers synchronously, so the handlers have run by the time this returns. That is
    // why the event can live on the stack and why the tests can check state straight after a call.
    QApplication::sendEvent(widget, &event);
}

// The event goes to the given widget without any hit test, so a point outside its bounds still
// reaches it. The tests for releases outside a control depend on that.
void press(QWidget* widget, const QPointF& point) {
    mouse(widget, QEvent::MouseButtonPress, point);
}

void moveTo(QWidget* widget, const QPointF& point) {
    mouse(widget, QEvent::MouseMove, point);
}

void release(QWidget* widget, const QPointF& point) {
    mouse(widget, QEvent::MouseButtonRelease, point);
}

void click(QWidget* widget, const QPointF& point) {
    press(widget, point);
    release(widget, point);
}

// Half the font size per character, and the font size plus 4 high.
QSizeF formula(const QString& text, const QFont& font) {
    // The size is read back through Fonts, so a font that was shrunk or rounded is measured at its
    // real size. "abcd" at 20 gives 4 x 20 / 2 = 40 wide and 24 high.
    const double size = Fonts::pointSize(font);
    return QSizeF(text.size() * size / 2, size + 4);
}

class ControlsTest : public ::testing::Test {
protected:
    // The formula makes layout results independent of the glyphs of the installed font, so tests
    // can state exact numbers. Tests that paint text and probe it switch back to the real measure
    // first.
    void SetUp() override { Fonts::setMeasure(formula); }
    // An empty function restores the default measure. The measure is shared by the whole process,
    // so without this the formula would leak into whatever test runs next.
    void TearDown() override { Fonts::setMeasure({}); }

    // A failed save is reported but does not stop the test, so the probes that follow still run.
    static void save(const QImage& image, const QString& name) {
        EXPECT_TRUE(image.save(testsupport::outputPath(name), "PNG")) << name.toStdString();
    }
};

// Takes a position in points and reads the pixel it falls in. At scale 2 the point (58.5, 18.5) is
// pixel (117, 37), so half points reach the second pixel of a point. The position must lie inside
// the image.
QColor pixelAt(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(std::floor(x * scale)), int(std::floor(y * scale)));
}

// Compares channel by channel, alpha included, so one channel that is off by more than the
// tolerance fails even if the rest match exactly.
bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// Bands of consecutive pixel rows holding ink.
int inkBands(const QImage& image) {
    // A band is counted on the step from an empty row to an inked one. Rows of ink, ink, empty,
    // ink therefore give 2, and an image without ink gives 0. Lines of text count separately as
    // long as at least one empty row parts them.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) {
            // The threshold skips faint antialiased pixels, which could otherwise bridge the gap
            // between two lines. The loop condition ends the row at its first inked pixel.
            ink = image.pixelColor(x, y).alpha() > 100;
        }
        if (ink && !inBand) {
            ++bands;
        }
        inBand = ink;
    }
    return bands;
}

// The size is in pixels. Setting the ratio leaves the pixels alone and changes just the size in
// points: 60 x 60 pixels at scale 2 draw as 30 x 30 points.
QImage filled(const QSize& pixels, const QColor& color, double scale) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    image.setDevicePixelRatio(scale);
    return image;
}

// A 5 x 5 point image at scale 2 whose nine regions (with caps of 2 points) have their own colours:
// columns 0-1 | 2 | 3-4 and rows 0-1 | 2 | 3-4.
QColor regionColor(int column, int row) {
    // Red tells the column and green the row (40, 140 or 240), so no two regions share a colour
    // and a probe identifies its region. Blue is raised on the diagonal: region (1, 1) is (140,
    // 140, 200).
    return QColor(40 + 100 * column, 40 + 100 * row, column == row ? 200 : 60);
}

QImage ninePatch() {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Works in pixels, two to a point: 0 to 3 are the first cap, 4 and 5 the one-point
            // middle, 6 to 9 the last cap.
            const auto region = [](int pixel) { return pixel < 4 ? 0 : pixel < 6 ? 1 : 2; };
            image.setPixelColor(x, y, regionColor(region(x), region(y)));
        }
    }
    image.setDevicePixelRatio(2);
    return StretchableImage::stretchableImage(image, 2, 2);
}

// The region a point of a W x H drawing of the nine-patch falls in: caps of 2 points at each edge.
int regionAt(double position, double length) {
    // The caps keep their 2 points whatever the length, and the middle takes the rest: 2 to 3 for
    // a length of 5, 2 to 38 for a length of 40. The far edge of each region belongs to the next
    // one.
    return position < 2 ? 0 : position < length - 2 ? 1 : 2;
}

}  // namespace

// ---- Fonts -------------------------------------------------------------------------------------

TEST_F(ControlsTest, PlatformNamesMapToNimbusSans) {
    const struct {
        std::optional<QString> name;  // none: the system font; "bold": the bold system font
        // Read just for the system font. A named font keeps false here even when it is bold, as
        // its name alone has to produce the expected weight.
        bool bold;
        QFont::Weight weight;
        bool italic;
    } cases[] = {
        {QStringLiteral("Helvetica"), false, QFont::Normal, false},
        {QStringLiteral("Helvetica-Bold"), false, QFont::Bold, false},
        {QStringLiteral("Helvetica-Oblique"), false, QFont::Normal, true},
        {QStringLiteral("HelveticaNeue"), false, QFont::Normal, false},
        {QStringLiteral("HelveticaNeue-Bold"), false, QFont::Bold, false},
        {QStringLiteral("HelveticaNeue-Light"), false, QFont::Light, false},
        {QStringLiteral("NoSuchFont"), false, QFont::Normal, false},
        {std::nullopt, false, QFont::Normal, false},
        {std::nullopt, true, QFont::Bold, false},
    };
    for (const auto& c : cases) {
        const QFont font = c.name ? Fonts::fontWithName(*c.name, 17)
                                  : (c.bold ? Fonts::boldSystemFontOfSize(17) : Fonts::systemFontOfSize(17));
        const std::string what = c.name ? c.name->toStdString() : (c.bold ? "bold system" : "system");
        EXPECT_EQ(font.family(), QStringLiteral("Nimbus Sans")) << what;
        EXPECT_EQ(font.weight(), c.weight) << what;
        EXPECT_EQ(font.italic(), c.italic) << what;
        EXPECT_EQ(Fonts::pointSize(font), 17) << what;
        // The face that really draws is the installed one.
        EXPECT_TRUE(QFontInfo(font).family().contains(QStringLiteral("Nimbus Sans"))) << what;
    }
    // An unknown name still yields a usable font, as the table shows, so asking knowsName is how a
    // caller tells a real match from the fallback.
    EXPECT_FALSE(Fonts::knowsName(QStringLiteral("NoSuchFont")));
    EXPECT_TRUE(Fonts::knowsName(QStringLiteral("HelveticaNeue-Bold")));
    // Sizes are whole points and at least 1.
    EXPECT_EQ(Fonts::pointSize(Fonts::systemFontOfSize(12.6)), 13);
    EXPECT_EQ(Fonts::pointSize(Fonts::systemFontOfSize(0)), 1);
}

TEST_F(ControlsTest, MeasuringGoesThroughTheReplaceableMeasure) {
    const QFont font = Fonts::fontWithName(QStringLiteral("Helvetica"), 20);
    // By the installed formula: 4 characters x 20 / 2 = 40, and 20 + 4 = 24.
    EXPECT_EQ(Fonts::sizeWithFont(QStringLiteral("abcd"), font), QSizeF(40, 24));
    Fonts::setMeasure({});
    const QSizeF real = Fonts::sizeWithFont(QStringLiteral("abcd"), font);
    EXPECT_EQ(real, Fonts::defaultMeasure(QStringLiteral("abcd"), font));
    // The default measure gives whole widths. Comparing the value with its own ceiling checks this
    // without depending on the glyphs.
    EXPECT_EQ(real.width(), std::ceil(real.width()));
    EXPECT_GT(real.height(), 0);
    EXPECT_EQ(Fonts::sizeWithFont(QString(), font).width(), 0);
}

// ---- Label -------------------------------------------------------------------------------------

TEST_F(ControlsTest, LabelShrinksItsFontToFitTheWidth) {
    // A 200 x 44 label with Helvetica 20: a text of n characters measures 10 n x 24.
    const struct {
        int characters;
        bool adjusts;
        double minimum;
        int lines;
        double size;
    } cases[] = {
        {10, true, 0, 1, 20},   // 100 wide: fits
        {20, true, 0, 1, 20},   // exactly 200: fits
        {40, true, 0, 1, 10},   // 400 wide: 20 x 200 / 400
        {40, true, 12, 1, 12},  // stops at the minimum
        {40, false, 0, 1, 20},  // no shrinking asked for
        {40, true, 0, 2, 20},   // several lines never shrink
    };
    for (const auto& c : cases) {
        Label label(QRect(0, 0, 200, 44));
        label.setFont(Fonts::fontWithName(QStringLiteral("Helvetica"), 20));
        label.setText(QString(c.characters, QLatin1Char('x')));
        label.setAdjustsFontSizeToFitWidth(c.adjusts);
        label.setMinimumFontSize(c.minimum);
        label.setNumberOfLines(c.lines);
        // The size is a quotient and need not be whole, so this compares with floating-point
        // tolerance.
        EXPECT_DOUBLE_EQ(label.actualFontSize(), c.size) << c.characters << " " << c.minimum;
        if (c.lines == 1) {
            // The expected box is the full-size measure scaled down, not a new measure at the
            // smaller size. At size 10 the factor is 0.5 and the height 12, where the formula
            // itself would give 14.
            const double factor = c.size / 20;
            const QRectF text = label.textRect();
            // The box is also cut to the label when shrinking stops early: 40 characters at the
            // minimum of 12 would take 400 x 0.6 = 240, so 200 remains. Its height is then 14.4
            // and its top (44 - 14.4) / 2 = 14.8.
            EXPECT_DOUBLE_EQ(text.width(), std::min(200.0, c.characters * 10 * factor)) << c.characters;
            EXPECT_DOUBLE_EQ(text.height(), 24 * factor) << c.characters;
            EXPECT_DOUBLE_EQ(text.top(), (44 - 24 * factor) / 2) << c.characters;
        }
    }
}

TEST_F(ControlsTest, LabelAlignsItsTextAndSizesToFit) {
    const struct {
        Label::TextAlignment alignment;
        double x;
    } cases[] = {{Label::TextAlignment::Left, 0},
                 {Label::TextAlignment::Center, 50},
                 {Label::TextAlignment::Right, 100}};
    for (const auto& c : cases) {
        Label label(QRect(10, 20, 200, 30));
        label.setFont(Fonts::systemFontOfSize(20));
        label.setText(QStringLiteral("0123456789"));
        label.setTextAlignment(c.alignment);
        // The rectangle is in the label's own coordinates, so the label's position of (10, 20)
        // does not show in it. Ten characters take 100 of the 200 points, and the 24-point line is
        // centred in 30, which gives the top of 3.
        EXPECT_EQ(label.textRect(), QRectF(c.x, 3, 100, 24)) << int(c.alignment);
    }
    Label label(QRect(10, 20, 200, 30));
    label.setFont(Fonts::systemFontOfSize(20));
    label.setText(QStringLiteral("0123"));
    // Takes the size of the text and keeps the top left corner: four characters at 20 become 40 x
    // 24.
    label.sizeToFit();
    EXPECT_EQ(label.geometry(), QRect(10, 20, 40, 24));
}

// A title bar's label with the real glyphs: a long title shrinks until it fits the bar's width
// instead of being cut off.
TEST_F(ControlsTest, LongTitleShrinksIntoTheBar) {
    Fonts::setMeasure({});
    QWidget bar;
    bar.resize(320, 44);
    View::setBackgroundColor(&bar, Qt::black);
    // The bar owns the label as its child and deletes it, so it needs no delete here.
    auto* label = new Label(QRect(0, 0, 320, 44), &bar);
    label->setFont(Fonts::fontWithName(QStringLiteral("Helvetica"), 20));
    label->setTextColor(Qt::white);
    label->setTextAlignment(Label::TextAlignment::Center);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setText(QStringLiteral("A very long channel name that will never fit in one bar"));
    const double measured = Fonts::sizeWithFont(label->text(), label->font()).width();
    // Everything below assumes a title too wide for the bar. If it fitted, no shrinking would take
    // place and the later checks would prove nothing, so the test stops here.
    ASSERT_GT(measured, 320);
    EXPECT_NEAR(label->actualFontSize(), 20 * 320 / measured, 1e-9);

    const QImage image = View::snapshot(&bar, 2);
    save(image, QStringLiteral("controls-long-title.png"));
    // The title is white on a black bar that fills the image, so ink is told by lightness. Alpha
    // would count the bar as well.
    const QRect ink = inkBounds(image, [](const QColor& c) { return c.lightness() > 128; });
    ASSERT_FALSE(ink.isEmpty());
    // Shrunk, not cut: the text spans nearly the whole bar and keeps inside it, and it is lower
    // than a 20-point line would be.
    EXPECT_GE(ink.left(), 0);
    // The bar is 320 points wide and drawn at scale 2, so its last pixel column is 639.
    EXPECT_LE(ink.right(), 639);
    EXPECT_GT(ink.width(), 600);
    // The limit is two pixels for each point of the shrunk font size, plus 4 pixels to spare. The
    // ink of a single line stays below that.
    EXPECT_LT(ink.height(), 2 * 20 * label->actualFontSize() / 20 + 4);
}

TEST_F(ControlsTest, LabelPaintsItsShadowAtTheOffset) {
    Fonts::setMeasure({});
    Label label(QRect(0, 0, 120, 40));
    label.setFont(Fonts::boldSystemFontOfSize(24));
    label.setText(QStringLiteral("Shadow"));
    label.setTextColor(QColor(0, 0, 255));
    label.setShadowColor(QColor(255, 0, 0));
    label.setShadowOffset(QSizeF(3, 2));
    const QImage image = View::snapshot(&label, 2);
    save(image, QStringLiteral("controls-label-shadow.png"));
    // Text and shadow use pure blue and pure red, so each can be picked out by its channels. The
    // high alpha limit leaves out the soft edges, where the two may blend with each other or with
    // the transparent ground.
    const auto blue = [](const QColor& c) { return c.alpha() > 200 && c.blue() > 200 && c.red() < 40; };
    const auto red = [](const QColor& c) { return c.alpha() > 200 && c.red() > 200 && c.blue() < 40; };
    const QRect text = inkBounds(image, blue);
    const QRect shadow = inkBounds(image, red);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_FALSE(shadow.isEmpty());
    // The shadow shows where the text does not cover it: its right and bottom edges are the text's
    // moved by the offset (in pixels at scale 2).
    EXPECT_NEAR(shadow.right() - text.right(), 6, 1);
    // One pixel of tolerance covers antialiased edges, which may fall on either side of the colour
    // limits.
    EXPECT_NEAR(shadow.bottom() - text.bottom(), 4, 1);

    // An invalid colour turns the shadow off, even though the offset is still set.
    label.setShadowColor(QColor());
    EXPECT_TRUE(inkBounds(View::snapshot(&label, 2), red).isEmpty());
}

TEST_F(ControlsTest, LabelWrapsOntoItsNumberOfLines) {
    Fonts::setMeasure({});
    // The text holds two line breaks, so it has three lines of its own. A limit of 1 or 2 paints
    // that many, and 0 means no limit, which gives all three.
    const struct {
        int lines;
        int bands;
    } cases[] = {{1, 1}, {2, 2}, {0, 3}};
    for (const auto& c : cases) {
        Label label(QRect(0, 0, 150, 90));
        label.setFont(Fonts::fontWithName(QStringLiteral("Helvetica"), 18));
        label.setText(QStringLiteral("one two\nthree four\nfive six"));
        label.setNumberOfLines(c.lines);
        const QImage image = View::snapshot(&label, 1);
        save(image, QStringLiteral("controls-label-lines-%1.png").arg(c.lines));
        EXPECT_EQ(inkBands(image), c.bands) << c.lines;
    }
}

// ---- Button ------------------------------------------------------------------------------------

TEST_F(ControlsTest, ButtonPlacesImageAndTitleByInsetsAndAlignment) {
    using H = Button::HorizontalAlignment;
    const struct {
        const char* what;
        QSize frame;
        // An empty size means that the button gets no image at all.
        QSizeF image;  // points, at scale 2
        QString title;
        double fontSize;
        // The insets are ordered top, left, bottom, right. A negative value widens the area: in
        // "title under image" the title's left inset of -30 takes back the 30 points that the
        // image's width had pushed it along.
        Button::EdgeInsets content, title_, image_;
        H alignment;
        // For "title under image" the image's area is 42 - 20 = 22 wide and 66 - 24 = 42 high, so
        // the 30-point image lands at (-4, 6), partly outside. The title's area runs from 0 to 42
        // across and from 30 to 66 down, so its 20 x 14 lands at (11, 41).
        QRectF imageRect, titleRect;
    } cases[] = {
        {"image only", {44, 44}, {20, 20}, {}, 15, {}, {}, {}, H::Center, {12, 12, 20, 20}, {}},
        // Title (20 x 14) below the image by insets: its area starts after the image (30) and is
        // moved back by the left inset; the image's area loses the title's width on the right.
        {"title under image",
         {42, 66},
         {30, 30},
         QStringLiteral("Play"),
         10,
         {},
         {30, -30, 0, 0},
         {0, 0, 24, 0},
         H::Center,
         {-4, 6, 30, 30},
         {11, 41, 20, 14}},
        // Left-aligned row: image 5 from the left, title 10 after the image's width.
        {"row",
         {320, 45},
         {30, 30},
         QStringLiteral("Row"),
         15,
         {},
         {0, 10, 0, 0},
         {0, 5, 0, 0},
         H::Left,
         {5, 7, 30, 30},
         {40, 13, 22.5, 19}},
        {"content insets",
         {100, 40},
         {},
         QStringLiteral("abcd"),
         10,
         {0, 10, 0, 50},
         {},
         {},
         H::Center,
         {},
         {20, 13, 20, 14}},
        // A title wider than its area is cut to it.
        {"cut title",
         {40, 20},
         {},
         QStringLiteral("abcdefghijklmnop"),
         10,
         {},
         {},
         {},
         H::Center,
         {},
         {0, 3, 40, 14}},
        {"shrunk image", {20, 20}, {40, 20}, {}, 15, {}, {}, {}, H::Center, {0, 5, 20, 10}, {}},
    };
    for (const auto& c : cases) {
        Button button;
        button.resize(c.frame);
        if (!c.image.isEmpty()) {
            // The table gives points, so the pixel size is doubled to go with the scale of 2.
            button.setImage(filled((c.image * 2).toSize(), Qt::red, 2));
        }
        button.setTitle(c.title);
        // The font is set on the inner label, and the button measures its title with it. The
        // formula looks at the size alone, so the bold face does not change the numbers.
        button.titleLabel()->setFont(Fonts::boldSystemFontOfSize(c.fontSize));
        button.setContentEdgeInsets(c.content);
        button.setTitleEdgeInsets(c.title_);
        button.setImageEdgeInsets(c.image_);
        button.setContentHorizontalAlignment(c.alignment);
        // Images that fit keep their size, and larger ones shrink in proportion: 40 x 20 in a 20 x
        // 20 button becomes 20 x 10. Positions come out whole: centring 30 in the 45-point row
        // gives 7.5, and 7 is expected.
        EXPECT_EQ(button.imageRect(), c.imageRect) << c.what;
        // With content insets of 10 and 50 the 100-point button keeps an area from 10 to 50, and
        // the 20-point title is centred in it at 20. Title widths may stay fractional: "Row" at 15
        // is 3 x 7.5 = 22.5.
        EXPECT_EQ(button.titleRect(), c.titleRect) << c.what;
    }
}

TEST_F(ControlsTest, ButtonStatesFallBackToSelectedThenNormal) {
    Button button;
    button.setTitle(QStringLiteral("normal"));
    button.setTitle(QStringLiteral("selected"), Button::Selected);
    button.setTitle(QStringLiteral("pressed"), Button::Highlighted);
    button.setTitle(QStringLiteral("both"), Button::Selected | Button::Highlighted);
    // No title is set for the disabled state, so the disabled rows expect the title that the
    // remaining state gives: "normal", or "selected" when the button is selected.
    const struct {
        bool selected, highlighted, enabled;
        const char* title;
    } cases[] = {
        {false, false, true, "normal"}, {true, false, true, "selected"}, {false, true, true, "pressed"},
        {true, true, true, "both"},     {false, false, false, "normal"}, {true, false, false, "selected"},
    };
    for (const auto& c : cases) {
        button.setSelected(c.selected);
        button.setEnabled(c.enabled);
        button.setHighlighted(c.highlighted);
        EXPECT_EQ(button.currentTitle(), QString::fromLatin1(c.title))
            << c.selected << c.highlighted << c.enabled;
        // The inner label has to follow each state change, as it holds the text that callers see
        // besides currentTitle.
        EXPECT_EQ(button.titleLabel()->text(), QString::fromLatin1(c.title));
    }
    // The last row of the table left the button disabled, which would be part of the state looked
    // up below.
    button.setEnabled(true);
    // An empty title removes the entry for the combined state. The lookup then falls to the
    // selected title, although a highlighted one is set too: selected comes first.
    button.setTitle(QString(), Button::Selected | Button::Highlighted);
    button.setSelected(true);
    button.setHighlighted(true);
    EXPECT_EQ(button.currentTitle(), QStringLiteral("selected"));
    // Images follow the same rule.
    button.setImage(filled({4, 4}, Qt::green, 1), Button::Selected);
    // The button is still selected and highlighted here. Setting the normal image last shows that
    // the state decides which image is current, not the order of the calls.
    button.setImage(filled({4, 4}, Qt::red, 1));
    EXPECT_EQ(button.currentImage().pixelColor(0, 0), QColor(Qt::green));
    button.setSelected(false);
    button.setHighlighted(false);
    EXPECT_EQ(button.currentImage().pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(ControlsTest, TouchUpInsideRunsOnlyForAReleaseInside) {
    // The button covers 60 x 40 points, so (70, 10) lies past its right edge and (30, 45) below
    // it. The disabled case releases inside, which shows that being disabled is enough to block
    // the call.
    const struct {
        const char* what;
        QPoint release;
        bool enabled;
        int calls;
    } cases[] = {
        {"inside", {30, 10}, true, 1},
        {"outside", {70, 10}, true, 0},
        {"below", {30, 45}, true, 0},
        {"disabled", {30, 10}, false, 0},
    };
    for (const auto& c : cases) {
        QWidget container;
        container.resize(200, 100);
        auto* button = new Button(&container);
        button->setGeometry(0, 0, 60, 40);
        button->setEnabled(c.enabled);
        int calls = 0;
        button->onTouchUpInside([&](Button& sender) {
            EXPECT_EQ(&sender, button);
            // The highlight must be gone before the handler runs, so a handler that looks at the
            // button or repaints it sees it at rest.
            EXPECT_FALSE(sender.isHighlighted());
            ++calls;
        });
        container.show();
        press(button, QPointF(10, 10));
        EXPECT_EQ(button->isHighlighted(), c.enabled) << c.what;
        moveTo(button, QPointF(c.release));
        // Dragging out drops the highlight before the release. The expected call count serves as
        // the flag here, since it is 1 exactly when the button is enabled and the point is inside.
        EXPECT_EQ(button->isHighlighted(), c.calls > 0) << c.what;
        release(button, QPointF(c.release));
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_FALSE(button->isHighlighted()) << c.what;
    }
}

// A label laid over a button takes no touches: a tap on it reaches the button.
TEST_F(ControlsTest, TapsOnALabelInsideAButtonReachTheButton) {
    Window window(QRect(0, 0, 320, 480));
    auto* button = new Button(&window);
    button->setGeometry(10, 400, 64, 50);
    auto* label = new Label(QRect(0, 36, 64, 16), button);
    label->setText(QStringLiteral("Alarm"));
    int calls = 0;
    button->onTouchUpInside([&](Button&) { ++calls; });
    // The point lies on the label, which starts at y = 400 + 36 = 436 in the window. The hit test
    // must pass over it and give the button beneath.
    EXPECT_EQ(window.hitTest(QPointF(30, 440)), button);
    EXPECT_TRUE(window.tap(QPointF(30, 440)));
    EXPECT_EQ(calls, 1);
}

TEST_F(ControlsTest, HighlightedImagesDarkenUnlessToldNot) {
    // Darkening takes the red from 200 to 114, about 57 percent. An image set for the highlighted
    // state is drawn as it is, even with darkening on, so its green stays at 200.
    const QColor red(200, 0, 0);
    const struct {
        const char* what;
        bool adjusts;
        bool highlightedImage;
        bool highlighted;
        QColor centre;
    } cases[] = {
        {"normal", true, false, false, red},
        {"darkened", true, false, true, QColor(114, 0, 0)},
        {"no darkening", false, false, true, red},
        {"own highlighted image", true, true, true, QColor(0, 200, 0)},
    };
    for (const auto& c : cases) {
        Button button;
        button.resize(40, 40);
        // 40 pixels at scale 2 are 20 points, centred in the 40-point button from 10 to 30. The
        // probe at (20, 20) is therefore on the image and the one at (2, 2) beside it.
        button.setImage(filled({40, 40}, red, 2));
        if (c.highlightedImage) {
            button.setImage(filled({40, 40}, QColor(0, 200, 0), 2), Button::Highlighted);
        }
        button.setAdjustsImageWhenHighlighted(c.adjusts);
        button.setHighlighted(c.highlighted);
        const QImage image = View::snapshot(&button, 2);
        EXPECT_TRUE(near(pixelAt(image, 20, 20), c.centre, 3))
            << c.what << " " << pixelAt(image, 20, 20).name().toStdString();
        // Transparent around the 20-point image.
        EXPECT_EQ(pixelAt(image, 2, 2).alpha(), 0) << c.what;
    }
}

TEST_F(ControlsTest, ButtonPaintsBackgroundTitleAndGlow) {
    Fonts::setMeasure({});
    Button button;
    button.resize(120, 44);
    button.setBackgroundImage(ninePatch());
    button.setTitle(QStringLiteral("Go"));
    button.setTitleColor(QColor(255, 255, 0), Button::Selected);
    // The yellow is set for the selected state alone, so the title has to be drawn in that state
    // to be found by its colour.
    button.setSelected(true);
    QImage image = View::snapshot(&button, 2);
    save(image, QStringLiteral("controls-button.png"));
    // The stretchable background keeps its corners and stretches its middle.
    EXPECT_EQ(pixelAt(image, 1, 1), regionColor(0, 0));
    EXPECT_EQ(pixelAt(image, 118.5, 42.5), regionColor(2, 2));
    // This point is in the stretched middle but well left of the short centred title, so no glyph
    // covers it.
    EXPECT_EQ(pixelAt(image, 10, 22), regionColor(1, 1));
    const auto yellow = [](const QColor& c) { return c.red() > 230 && c.green() > 230 && c.blue() < 40; };
    const QRect title = inkBounds(image, yellow);
    ASSERT_FALSE(title.isEmpty());
    // Ink bounds are in pixels and titleRect is in points, so they are halved before the
    // comparison. The one point of slack below allows for glyph edges that reach slightly past the
    // measured box.
    const QRectF inPoints(title.x() / 2.0, title.y() / 2.0, title.width() / 2.0, title.height() / 2.0);
    EXPECT_TRUE(button.titleRect().adjusted(-1, -1, 1, 1).contains(inPoints));

    button.setSelected(false);
    button.setShowsTouchWhenHighlighted(true);
    // Darkening is off so that any change of colour can come from the glow alone. The title is
    // emptied for the same reason: no glyph may lie under the probe in the centre.
    button.setAdjustsImageWhenHighlighted(false);
    button.setTitle(QString());
    button.setHighlighted(true);
    image = View::snapshot(&button, 2);
    save(image, QStringLiteral("controls-button-glow.png"));
    // The background here is (140, 140, 200), a lightness of 170, so a value above 220 shows that
    // the glow was painted. The next probe, 50 points to the left, must keep the plain background.
    EXPECT_GT(pixelAt(image, 60, 22).lightness(), 220);
    EXPECT_EQ(pixelAt(image, 10, 22), regionColor(1, 1));
}

TEST_F(ControlsTest, DoneButtonIsABorderedBlueButton) {
    Fonts::setMeasure({});
    Button done(Button::Type::Done);
    EXPECT_EQ(done.type(), Button::Type::Done);
    EXPECT_EQ(done.currentTitle(), QStringLiteral("Done"));
    EXPECT_EQ(done.height(), 30);
    const double title = Fonts::sizeWithFont(QStringLiteral("Done"), done.titleLabel()->font()).width();
    // The width is the title plus 20 points, at least 48, rounded up to a whole point. A 25-point
    // title would give 48 and one of 30.5 would give 51.
    EXPECT_EQ(done.width(), int(std::ceil(std::max(48.0, title + 20))));
    const QImage image = View::snapshot(&done, 2);
    save(image, QStringLiteral("controls-done.png"));
    // The corner is transparent because the body is rounded. The body is probed at half height
    // near the left edge, where the title does not reach.
    EXPECT_EQ(pixelAt(image, 0, 0).alpha(), 0);
    const QColor body = pixelAt(image, 4, 15);
    EXPECT_GT(body.blue(), body.red() + 80);
    const auto white = [](const QColor& c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; };
    EXPECT_FALSE(inkBounds(image, white).isEmpty());
    int calls = 0;
    done.onTouchUpInside([&](Button&) { ++calls; });
    // The button has no parent and was not shown. Events sent straight to it still run the whole
    // touch path.
    click(&done, QPointF(10, 15));
    EXPECT_EQ(calls, 1);
}

// ---- Switch ------------------------------------------------------------------------------------

TEST_F(ControlsTest, SwitchKeepsItsSize) {
    QWidget cell;
    cell.resize(320, 80);
    auto* control = new Switch(QRect(5, 6, 200, 100), &cell);
    EXPECT_EQ(control->geometry(), QRect(5, 6, 79, 27));
    // The position is taken but the size is ignored, whether the requested one is larger, as in
    // the constructor, or smaller, as here.
    control->setGeometry(10, 20, 30, 40);
    EXPECT_EQ(control->geometry(), QRect(10, 20, 79, 27));
    // Placed the way list cells place it: centred vertically, its right edge 10 from the cell's.
    control->move(QPoint(320 - Switch::Width - 10, (80 - Switch::Height) / 2));
    // QRect::right() is the last column inside, x + width - 1, hence the extra 1. With x = 320 -
    // 79 - 10 = 231 the right edge is 309, and 320 - 309 - 1 = 10.
    EXPECT_EQ(cell.width() - control->geometry().right() - 1, 10);
}

TEST_F(ControlsTest, SwitchTogglesOnTouchUpInsideAndTellsItsTarget) {
    QWidget container;
    container.resize(200, 100);
    auto* control = new Switch(&container);
    // One list for both handlers, so that the order between them can be checked as well as the
    // values they saw.
    std::vector<std::pair<std::string, bool>> heard;
    control->onValueChanged([&](Switch& sender) { heard.emplace_back("changed", sender.isOn()); });
    control->onTouchUpInside([&](Switch& sender) { heard.emplace_back("up inside", sender.isOn()); });
    container.show();

    // Setting the value from code changes the state without calling any handler. Otherwise a
    // handler that sets the switch could trigger itself.
    control->setOn(true);
    EXPECT_TRUE(control->isOn());
    EXPECT_TRUE(heard.empty());

    click(control, QPointF(40, 13));
    EXPECT_FALSE(control->isOn());
    // The entries are read by index next, so a wrong count has to stop the test.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair(std::string("changed"), false));
    // The value changes first, then its handler runs, then the touch handler. Both therefore see
    // the new state.
    EXPECT_EQ(heard[1], std::make_pair(std::string("up inside"), false));

    // Released outside: nothing changes, nobody hears.
    press(control, QPointF(40, 13));
    // A press highlights the switch but does not toggle it. The value waits for the release, so
    // dragging out can still cancel.
    EXPECT_TRUE(control->isHighlighted());
    moveTo(control, QPointF(40, 60));
    EXPECT_FALSE(control->isHighlighted());
    release(control, QPointF(40, 60));
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(heard.size(), 2u);

    click(control, QPointF(70, 20));
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(heard.size(), 4u);
}

TEST_F(ControlsTest, SwitchPaintsItsState) {
    Fonts::setMeasure({});
    for (const bool on : {false, true}) {
        Switch control;
        control.setOn(on);
        const QImage image = View::snapshot(&control, 2);
        save(image, QStringLiteral("controls-switch-%1.png").arg(on ? "on" : "off"));
        // 79 x 27 points at scale 2. The pixel probes below rely on this size, so the test stops
        // if it differs.
        ASSERT_EQ(image.size(), QSize(158, 54));
        // The knob is a square as high as the switch and sits flush with one end: 79 - 27 = 52
        // when on, 0 when off.
        EXPECT_EQ(control.knobRect(), on ? QRectF(52, 0, 27, 27) : QRectF(0, 0, 27, 27));
        // The knob is white-grey, the uncovered track blue when on and light grey when off.
        const QColor knob = pixelAt(image, control.knobRect().center().x(), 8);
        EXPECT_GT(knob.lightness(), 220) << on;
        // The track shows on the side that the knob has left: at x = 8 when the knob starts at 52,
        // and at 71 when it ends at 27.
        const QColor track = pixelAt(image, on ? 8 : 71, 20);
        if (on) {
            EXPECT_GT(track.blue(), track.red() + 100);
        } else {
            EXPECT_GT(track.lightness(), 200);
            // Nearly equal red and blue means grey. Lightness alone would also accept a pale blue.
            EXPECT_LT(std::abs(track.blue() - track.red()), 10);
        }
        EXPECT_EQ(pixelAt(image, 0, 0).alpha(), 0) << on;
    }
}

// ---- Stretchable images ------------------------------------------------------------------------

TEST_F(ControlsTest, StretchableImagesKeepCornersAndStretchTheMiddle) {
    const QImage patch = ninePatch();
    EXPECT_TRUE(StretchableImage::isStretchable(patch));
    EXPECT_EQ(StretchableImage::leftCapWidth(patch), 2);
    EXPECT_EQ(StretchableImage::topCapHeight(patch), 2);
    // Caps travel with copies of the image.
    const QImage copy = patch;
    EXPECT_EQ(StretchableImage::leftCapWidth(copy), 2);

    // The sizes cover stretching both ways, the image's own size, where nothing stretches, and a
    // wide, low one whose middle is 7 - 4 = 3 points high.
    const struct { QSizeF size; } cases[] = {{{40, 30}}, {{5, 5}}, {{100, 7}}};
    for (const auto& c : cases) {
        const QImage drawn = StretchableImage::render(patch, c.size);
        save(drawn, QStringLiteral("controls-ninepatch-%1x%2.png").arg(c.size.width()).arg(c.size.height()));
        ASSERT_EQ(drawn.size(), (c.size * 2).toSize());
        // Every pixel shows the colour of the region it falls in.
        int wrong = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // Half a pixel is added to test the pixel's centre, then the sum is halved to give
                // points. At a width of 5, pixel 3 is at 1.75, in the left cap, and pixel 4 at
                // 2.25, in the middle.
                const QColor expected = regionColor(regionAt((x + 0.5) / 2, c.size.width()),
                                                    regionAt((y + 0.5) / 2, c.size.height()));
                // The comparison is exact, so smoothing that blended neighbouring regions at a
                // seam would count as wrong. Counting first gives one failure for each size
                // instead of one for each pixel.
                wrong += drawn.pixelColor(x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << c.size.width() << " x " << c.size.height();
    }
}

TEST_F(ControlsTest, CapsOfZeroAndPlainImagesScaleAsAWhole) {
    QImage plain(2, 1, QImage::Format_ARGB32_Premultiplied);
    plain.setPixelColor(0, 0, Qt::red);
    plain.setPixelColor(1, 0, Qt::blue);
    EXPECT_FALSE(StretchableImage::isStretchable(plain));
    const struct {
        const char* what;
        QImage image;
    } cases[] = {
        {"plain", plain},
        {"caps of zero", StretchableImage::stretchableImage(plain, 0, 0)},
    };
    for (const auto& c : cases) {
        const QImage drawn = StretchableImage::render(c.image, QSizeF(20, 4));
        // The two pixels stretch to ten columns each. Columns 4 and 15 are well away from the
        // border at 10, where smoothing could mix the colours.
        EXPECT_EQ(drawn.pixelColor(4, 2), QColor(Qt::red)) << c.what;
        EXPECT_EQ(drawn.pixelColor(15, 2), QColor(Qt::blue)) << c.what;
    }
    // Caps are clamped to the image.
    const QImage clamped = StretchableImage::stretchableImage(plain, 9, -3);
    // The image is 2 pixels wide, so a cap of 9 becomes 2, and the negative one becomes 0.
    EXPECT_EQ(StretchableImage::leftCapWidth(clamped), 2);
    EXPECT_EQ(StretchableImage::topCapHeight(clamped), 0);
    // A null image comes back null, so a failed load can be passed through and noticed afterwards.
    EXPECT_TRUE(StretchableImage::stretchableImage(QImage(), 1, 1).isNull());
}

TEST_F(ControlsTest, ImageViewsDrawStretchableImagesByTheirCaps) {
    ImageView view(ninePatch());
    view.resize(60, 20);
    const QImage image = View::snapshot(&view, 2);
    save(image, QStringLiteral("controls-imageview-ninepatch.png"));
    EXPECT_EQ(pixelAt(image, 1, 1), regionColor(0, 0));
    EXPECT_EQ(pixelAt(image, 30, 10), regionColor(1, 1));
    // The right column with the top row has its own colour, (240, 40, 60), so an image drawn with
    // its axes swapped would fail here. The probes on the diagonal would not notice.
    EXPECT_EQ(pixelAt(image, 58.5, 1), regionColor(2, 0));
    EXPECT_EQ(pixelAt(image, 58.5, 18.5), regionColor(2, 2));
}

// View helpers, images and image views, checked on rendered pixels.
#include "platform/views/Image.h"
#include "platform/views/ImageView.h"
#include "platform/views/View.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QGraphicsEffect>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace {

// The pixel under a point given in points of an image made at some scale.
QColor pixelAt(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

// Compares each channel, alpha included, on its own. Blending rounds differently along different
// paint paths, so mixed colours need some slack; plain fills are compared exactly.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// The pixel ratio stays at 1, so width and height are points as well as pixels until a test sets
// another ratio.
QImage solid(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// One pass is enough here, as the removed view is itself what was posted for deletion.
void deletePostedObjects() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(View, SnapshotOfHiddenUnparentedViewHasItsSubviewsAtScale) {
    QWidget root;
    root.resize(40, 30);
    auto* child = new QWidget(&root);
    child->setGeometry(10, 5, 20, 10);
    View::setBackgroundColor(child, Qt::red);
    auto* grandchild = new QWidget(child);
    // The frame is in the child's coordinates. In the root it covers (15, 10) to (20, 15), which
    // is why the blue is looked for at (17, 12).
    grandchild->setGeometry(5, 5, 5, 5);
    View::setBackgroundColor(grandchild, Qt::blue);

    const QImage image = View::snapshot(&root, 2);
    image.save(testsupport::outputPath("views-snapshot.png"));
    EXPECT_EQ(image.size(), QSize(80, 60));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    // The root has no background: transparent around the child.
    EXPECT_EQ(pixelAt(image, 2, 2).alpha(), 0);
    EXPECT_EQ(pixelAt(image, 12, 7), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 17, 12), QColor(Qt::blue));
    // The child ends at x = 30 and y = 15. Point (29.5, 14.5) is pixel (59, 29), its very last
    // one, while x = 30.5 is pixel 61, already outside. Half points thus check the edge to within
    // a pixel.
    EXPECT_EQ(pixelAt(image, 29.5, 14.5), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 30.5, 14.5).alpha(), 0);
}

TEST(View, SnapshotOfEmptyViewIsNull) {
    QWidget empty;
    // One side of zero is enough to make the view empty, whatever the other side is.
    empty.resize(0, 10);
    EXPECT_TRUE(View::snapshot(&empty, 2).isNull());
    EXPECT_TRUE(View::snapshot(nullptr, 2).isNull());
}

TEST(View, HalfTransparentViewsBlendWithWhatLiesBeneath) {
    QWidget root;
    root.resize(30, 10);
    View::setBackgroundColor(&root, Qt::white);
    // A black view at alpha 0.5, and a view whose own colour is half transparent.
    auto* faded = new QWidget(&root);
    faded->setGeometry(0, 0, 10, 10);
    View::setBackgroundColor(faded, Qt::black);
    View::setAlpha(faded, 0.5);
    auto* tinted = new QWidget(&root);
    tinted->setGeometry(10, 0, 10, 10);
    // An alpha of 128 is 128/255, or 0.502, so white shows through as 255 × 0.498 = 127. The faded
    // view beside it gives 255 × 0.5 = 127.5, expected as 128.
    View::setBackgroundColor(tinted, QColor(0, 0, 0, 128));
    // Alpha 0 hides the view's painting entirely.
    auto* invisible = new QWidget(&root);
    invisible->setGeometry(20, 0, 10, 10);
    View::setBackgroundColor(invisible, Qt::black);
    View::setAlpha(invisible, 0);

    const QImage image = View::snapshot(&root, 2);
    image.save(testsupport::outputPath("views-alpha.png"));
    EXPECT_TRUE(near(pixelAt(image, 5, 5), QColor(128, 128, 128)))
        << pixelAt(image, 5, 5).name().toStdString();
    EXPECT_TRUE(near(pixelAt(image, 15, 5), QColor(127, 127, 127)))
        << pixelAt(image, 15, 5).name().toStdString();
    EXPECT_EQ(pixelAt(image, 25, 5), QColor(Qt::white));

    // Alone, the faded view renders half transparent.
    const QImage alone = View::snapshot(faded, 2);
    EXPECT_NEAR(pixelAt(alone, 5, 5).alpha(), 128, 3);
}

// Alpha is carried by a QGraphicsEffect, which makes Qt draw the view through an offscreen
// picture. A fully opaque view therefore has none, both at the start and after going back to 1.
TEST(View, AlphaIsClampedAndTheEffectGoesAtOne) {
    QWidget view;
    EXPECT_EQ(View::alpha(&view), 1.0);
    EXPECT_EQ(view.graphicsEffect(), nullptr);

    View::setAlpha(&view, 0.4);
    EXPECT_DOUBLE_EQ(View::alpha(&view), 0.4);
    ASSERT_NE(view.graphicsEffect(), nullptr);
    // Values outside 0 to 1 are pulled to the nearer end, so -2 reads back as 0 and 7 as 1.
    View::setAlpha(&view, -2);
    EXPECT_EQ(View::alpha(&view), 0.0);
    View::setAlpha(&view, 7);
    EXPECT_EQ(View::alpha(&view), 1.0);
    EXPECT_EQ(view.graphicsEffect(), nullptr);
}

// The order is root, first, deep, second. Both deep and second carry tag 5, and deep wins although
// it lies a level further down; a search level by level would find second.
TEST(View, ViewWithTagSearchesDepthFirstFromTheRoot) {
    QWidget root;
    auto* first = new QWidget(&root);
    auto* deep = new QWidget(first);
    auto* second = new QWidget(&root);
    View::setTag(deep, 5);
    View::setTag(second, 5);
    View::setTag(first, 3);

    EXPECT_EQ(View::tag(&root), 0);
    EXPECT_EQ(View::viewWithTag(&root, 5), deep);
    EXPECT_EQ(View::viewWithTag(&root, 3), first);
    // The search includes the view it starts from, and an untagged view has tag 0, so looking for
    // 0 ends at the untagged root.
    EXPECT_EQ(View::viewWithTag(&root, 0), &root);
    EXPECT_EQ(View::viewWithTag(second, 5), second);
    EXPECT_EQ(View::viewWithTag(&root, 9), nullptr);
    EXPECT_EQ(View::viewWithTag(nullptr, 0), nullptr);
}

TEST(View, RemoveFromSuperviewHidesAndDeletesLater) {
    QWidget root;
    QPointer<QWidget> child = new QWidget(&root);
    // The view leaves the tree at once but stays alive until its deletion is delivered, so
    // pointers to it still work for the rest of the current event.
    View::removeFromSuperview(child);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->isHidden());
    EXPECT_EQ(child->parentWidget(), nullptr);
    EXPECT_TRUE(root.findChildren<QWidget*>().isEmpty());
    deletePostedObjects();
    EXPECT_TRUE(child.isNull());
}

// Each file has its own size, so the size of a loaded image tells which variant was picked. The
// logo has both variants, plain only the single one and star only the double one; outside.png lies
// beside the bundle to test names that lead out of it.
class ImageNamed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        ASSERT_TRUE(QDir(_dir.path()).mkpath("bundle/icons"));
        _bundle = _dir.filePath("bundle");
        save("bundle/logo.png", solid(10, 6, Qt::red));
        save("bundle/logo@2x.png", solid(20, 12, Qt::blue));
        save("bundle/plain.png", solid(8, 8, Qt::green));
        save("bundle/photo.jpg", solid(4, 4, Qt::white));
        save("bundle/icons/star@2x.png", solid(6, 6, Qt::yellow));
        save("outside.png", solid(5, 5, Qt::black));
    }

    // A failed ASSERT returns only from this helper, so SetUp goes on to the next file. The
    // failure is still fatal, and the test body is then not run.
    void save(const QString& relative, const QImage& image) {
        ASSERT_TRUE(image.save(_dir.filePath(relative))) << relative.toStdString();
    }

    // Deletes the folder with all its files when the fixture is destroyed.
    QTemporaryDir _dir;
    QString _bundle;
};

TEST_F(ImageNamed, PicksTheVariantForTheScreen) {
    struct Case {
        const char* name;
        double screenScale;
        QSize pixels;  // empty: no image
        double ratio;
    };
    // At scale 2 the double variant comes first, then the plain file with ratio 1. At scale 1
    // there is no way up: star, which has only a double variant, gives nothing. Names with ".."
    // are refused even where the path would end inside the bundle, as icons/../logo does.
    const Case cases[] = {
        {"logo", 2, {20, 12}, 2},
        {"logo", 1, {10, 6}, 1},
        {"logo.png", 2, {20, 12}, 2},
        {"plain", 2, {8, 8}, 1},
        {"photo.jpg", 2, {4, 4}, 1},
        {"icons/star", 2, {6, 6}, 2},
        {"icons/star", 1, {}, 0},
        {"missing", 2, {}, 0},
        {"../outside", 1, {}, 0},
        {"icons/../logo", 1, {}, 0},
        {"", 1, {}, 0},
    };
    for (const Case& c : cases) {
        // Adds the name and scale to each failure message; otherwise a failure in the loop would
        // not tell which row it came from.
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.screenScale));
        const QImage image = Image::named(QString::fromUtf8(c.name), _bundle, c.screenScale);
        if (c.pixels.isEmpty()) {
            EXPECT_TRUE(image.isNull());
            continue;
        }
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.pixels);
        EXPECT_EQ(image.devicePixelRatio(), c.ratio);
        // The logo's double variant is 20×12 pixels at ratio 2, so 10×6 points, the same as the
        // single one: layout does not change with the variant.
        EXPECT_EQ(Image::pointSize(image), QSizeF(c.pixels) / c.ratio);
    }
    // An absolute path is no name.
    EXPECT_TRUE(Image::named(_dir.filePath("outside.png"), _bundle, 1).isNull());
}

TEST_F(ImageNamed, FromFileSetsTheScaleAndRefusesWhatItCannotRead) {
    const QImage image = Image::fromFile(_dir.filePath("bundle/logo@2x.png"), 2);
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(Image::pointSize(image), QSizeF(10, 6));

    // A .png name with other content, to show that the bytes must decode as well. Closing the file
    // writes out the buffered text before the image code reads it.
    QFile text(_dir.filePath("bundle/broken.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    EXPECT_TRUE(Image::fromFile(text.fileName()).isNull());
    EXPECT_TRUE(Image::fromFile(_dir.filePath("none.png")).isNull());
    EXPECT_TRUE(Image::pointSize(QImage()).isEmpty());
}

TEST(ImageViewTest, AspectFitLeavesTheMarginsToTheBackground) {
    ImageView view;
    view.resize(40, 20);
    View::setBackgroundColor(&view, Qt::green);
    view.setImage(solid(10, 10, Qt::red));
    // The 10×10 image grows by the smaller of 40/10 and 20/10, so to 20×20, centred from x = 10 to
    // 30. The points at 5 and 35 lie in the margins, those at 11 and 28.5 just inside the image.
    view.setContentMode(ImageView::ContentMode::AspectFit);

    const QImage image = View::snapshot(&view, 2);
    image.save(testsupport::outputPath("views-imageview-aspectfit.png"));
    EXPECT_EQ(pixelAt(image, 5, 10), QColor(Qt::green));
    EXPECT_EQ(pixelAt(image, 11, 1), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 20, 10), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 28.5, 19), QColor(Qt::red));
    EXPECT_EQ(pixelAt(image, 35, 10), QColor(Qt::green));

    // Stretched, the image covers the background.
    view.setContentMode(ImageView::ContentMode::ScaleToFill);
    const QImage filled = View::snapshot(&view, 2);
    EXPECT_EQ(pixelAt(filled, 1, 1), QColor(Qt::red));
    EXPECT_EQ(pixelAt(filled, 39, 19), QColor(Qt::red));
}

TEST(ImageViewTest, ContentModesPlaceTheImageInPoints) {
    using Mode = ImageView::ContentMode;
    QImage image = solid(20, 10, Qt::red);
    image.setDevicePixelRatio(2);  // 10x5 points
    // Made from an image, the view takes its size in points: 20×10 pixels at ratio 2 give 10×5.
    ImageView view(image);
    EXPECT_EQ(view.size(), QSize(10, 5));
    view.resize(40, 20);
    // Center, Top and Bottom keep the 10×5 size: x = (40 - 10) / 2 = 15, and centred y = (20 - 5)
    // / 2 = 7.5, left unrounded. Image and view are both 2:1 here, so AspectFit fills the view
    // just as ScaleToFill does.
    const struct {
        Mode mode;
        QRectF rect;
    } cases[] = {
        {Mode::ScaleToFill, {0, 0, 40, 20}}, {Mode::AspectFit, {0, 0, 40, 20}},
        {Mode::Center, {15, 7.5, 10, 5}},    {Mode::Top, {15, 0, 10, 5}},
        {Mode::Bottom, {15, 15, 10, 5}},
    };
    for (const auto& c : cases) {
        view.setContentMode(c.mode);
        EXPECT_EQ(view.imageRect(), c.rect) << int(c.mode);
    }
    // A square view sets the two aspect modes apart. Fit scales by 20/10 = 2 to 20×10, leaving 5
    // above and below; fill scales by 20/5 = 4 to 40×20, so 10 points stick out on either side and
    // x is -10.
    view.resize(20, 20);
    view.setContentMode(Mode::AspectFit);
    EXPECT_EQ(view.imageRect(), QRectF(0, 5, 20, 10));
    view.setContentMode(Mode::AspectFill);
    EXPECT_EQ(view.imageRect(), QRectF(-10, 0, 40, 20));
    // With no image there is nothing to scale, and the rectangle must come out empty whatever the
    // mode; AspectFill is still set here.
    view.setImage(QImage());
    EXPECT_TRUE(view.imageRect().isEmpty());
}

// The Animation calls are checked with the animator (AnimatorTest).

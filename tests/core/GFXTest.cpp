// The drawing helpers: pixel sizes and scale on screens of scale 1 and 2, and probe pixels of the look
// each image is meant to have. Every result is saved as PNG in the test output for a person to look at.
#include "core/GFX.h"

#include "platform/foundation/DeviceProfile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentMap>

#include <vector>

namespace {

// Draws with the GFX helpers on a device of known scale and reads single pixels back from the
// finished QImage. A drawing is begun, filled through its painter or its path, and ended by moving
// the context into endImageContext, which gives the image. Drawings count rows from the bottom and
// QImage counts them from the top, so height y is read at row h - 1 - y. The current device is
// global: tests choose it before they draw, and SetUp and TearDown put the phone back. Most probes
// keep a pixel or more away from edges that smoothing may blend.
class GFXTest : public ::testing::Test {
protected:
    void SetUp() override { useDevice("phone"); }
    void TearDown() override { useDevice("phone"); }

    static void useDevice(const char* name) {
        auto device = DeviceProfile::named(QString::fromLatin1(name));
        // Guards the dereference below: an unknown name leaves the current device unchanged.
        ASSERT_TRUE(device.has_value()) << name;
        DeviceProfile::setCurrent(*device);
    }

    static void save(const QImage& image, const QString& name) {
        // An image that can't be saved fails the test but lets the pixel probes go on.
        EXPECT_TRUE(image.save(testsupport::outputPath(name), "PNG")) << name.toStdString();
    }

    // The size is in pixels and scale only sets the ratio: 40 × 40 pixels cover 40 points at scale
    // 1 and 20 points at scale 2.
    static QImage solid(const QSize& size, const QColor& colour, double scale = 1) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        image.setDevicePixelRatio(scale);
        return image;
    }

    // Left half red, right half blue: shows where a picture landed and whether it kept its proportions.
    static QImage halves(const QSize& size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        // The right part takes the remainder of an odd width: 5 pixels give 2 red and 3 blue.
        painter.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()),
                         Qt::blue);
        return image;
    }

    static int alphaAt(const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha(); }
    // A plain sum of the channels, from 0 for black to 765 for white, good enough to compare
    // brightness.
    static int lightness(const QColor& c) { return c.red() + c.green() + c.blue(); }
};

struct Screen {
    const char* device;
    double scale;
};
// The scale each device has to report; the first test compares it with GFX::scale(), and the later
// ones derive their pixel positions from it.
const Screen kScreens[] = {{"phone", 2}, {"tablet", 1}};

TEST_F(GFXTest, ScaleFollowsTheDeviceAndDrawingsCarryIt) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.device);
        useDevice(screen.device);
        EXPECT_EQ(GFX::scale(), screen.scale);

        auto context = GFX::beginImageContext(QSizeF(30, 20.5));
        // The half point shows how sizes are cut to whole pixels: 20.5 points are 41 rows at scale
        // 2 and 20 rows at scale 1.
        const QSize pixels(int(30 * screen.scale), int(20.5 * screen.scale));
        EXPECT_EQ(context->pixelSize(), pixels);
        EXPECT_EQ(GFX::colorSpace(context.get()), QColorSpace(QColorSpace::SRgb));
        // The painter draws in unscaled pixels from the bottom left.
        context->painter().fillRect(QRect(0, 0, pixels.width(), 1), Qt::green);

        const QImage image = GFX::endImageContext(std::move(context));
        EXPECT_EQ(image.size(), pixels);
        EXPECT_EQ(image.devicePixelRatio(), screen.scale);
        EXPECT_EQ(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_EQ(image.pixelColor(pixels.width() - 1, pixels.height() - 1), QColor(Qt::green));
        // The row above the green one is clear, so the fill was one pixel high and not one point,
        // which would cover two rows on the phone.
        EXPECT_EQ(alphaAt(image, 0, pixels.height() - 2), 0);
    }
}

// Drawings use bottom-up coordinates: y = 0 is the image's bottom row, in pixels or, after scaling the
// painter by the screen scale, in points; pictures drawn through the drawing stay upright.
TEST_F(GFXTest, DrawingsHaveTheirOriginAtTheBottomLeft) {
    // Top half cyan, bottom half magenta: shows whether a picture came out upright.
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    // The temporary painter ends with this statement, so the picture is finished before it is
    // drawn anywhere.
    QPainter(&picture).fillRect(QRect(0, 0, 8, 4), Qt::cyan);

    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.device);
        useDevice(screen.device);
        const int s = int(screen.scale);
        auto context = GFX::beginImageContext(QSizeF(40, 30));
        const int w = 40 * s, h = 30 * s;
        ASSERT_EQ(context->pixelSize(), QSize(w, h));

        QPainter& painter = context->painter();
        painter.fillRect(QRectF(0, 0, 10, 10), Qt::red);  // pixels 0 to 10 from the bottom
        // save() and restore() keep the scaling to the blue rectangle; what follows is measured in
        // pixels again.
        painter.save();
        painter.scale(s, s);
        painter.fillRect(QRectF(0, 20, 10, 5), Qt::blue);  // points 20 to 25 from the bottom
        painter.restore();
        // This only lays the path into the context; fillPath() on the next line paints it.
        GFX::createRoundedRect(QRectF(w - 10, 0, 10, 4), 1, context.get());
        context->fillPath(Qt::green);
        context->drawImage(QRectF(w / 2, 12, 16, 16), picture);  // pixels 12 to 28 from the bottom

        const QImage image = GFX::endImageContext(std::move(context));
        save(image, QStringLiteral("gfx-origin-%1.png").arg(screen.device));
        ASSERT_EQ(image.size(), QSize(w, h));

        EXPECT_EQ(image.pixelColor(5, h - 1), QColor(Qt::red));
        // Row h - 10 is the tenth from the bottom and the last red one, at both scales, because
        // the painter starts out unscaled.
        EXPECT_EQ(image.pixelColor(5, h - 10), QColor(Qt::red));
        EXPECT_EQ(alphaAt(image, 5, h - 11), 0);
        EXPECT_EQ(alphaAt(image, 11, h - 1), 0);
        EXPECT_EQ(alphaAt(image, 5, 0), 0);

        // Points 20 to 25 from the bottom are rows 10 to 19 of 60 on the phone and rows 5 to 9 of
        // 30 on the tablet. Both end rows are probed, then the clear rows just outside them.
        EXPECT_EQ(image.pixelColor(5 * s, h - 25 * s), QColor(Qt::blue));
        EXPECT_EQ(image.pixelColor(5 * s, h - 20 * s - 1), QColor(Qt::blue));
        EXPECT_EQ(alphaAt(image, 5 * s, h - 25 * s - 1), 0);
        EXPECT_EQ(alphaAt(image, 5 * s, h - 20 * s), 0);
        // Column 10 * s is the first one to the right of the blue rectangle.
        EXPECT_EQ(alphaAt(image, 10 * s, h - 22 * s), 0);

        EXPECT_EQ(image.pixelColor(w - 5, h - 1), QColor(Qt::green));
        EXPECT_EQ(image.pixelColor(w - 5, h - 4), QColor(Qt::green));
        EXPECT_EQ(alphaAt(image, w - 5, h - 5), 0);

        // The picture's upper edge lies 28 pixels above the bottom, which is row h - 28: 32 on the
        // phone, 2 on the tablet. Its 8 rows are stretched to 16, so cyan covers the first 8 and
        // magenta the rest; the probes stay clear of the blended rows where they meet.
        const int x = w / 2 + 8, top = h - 28;
        EXPECT_EQ(alphaAt(image, x, top - 1), 0);
        EXPECT_EQ(image.pixelColor(x, top + 1), QColor(Qt::cyan));
        EXPECT_EQ(image.pixelColor(x, top + 6), QColor(Qt::cyan));
        EXPECT_EQ(image.pixelColor(x, top + 10), QColor(Qt::magenta));
        EXPECT_EQ(image.pixelColor(x, top + 14), QColor(Qt::magenta));
        EXPECT_EQ(alphaAt(image, x, top + 16), 0);
    }
}

TEST_F(GFXTest, NoDrawingOrAnEmptyOneGivesNothing) {
    EXPECT_FALSE(GFX::colorSpace(nullptr).isValid());
    EXPECT_TRUE(GFX::endImageContext(nullptr).isNull());
    // There is no result to compare: the call only has to return when it is given no context.
    GFX::createRoundedRect(QRectF(0, 0, 10, 10), 2, nullptr);

    // One zero side is enough to make the drawing empty, even with a height of 12.
    auto context = GFX::beginImageContext(QSizeF(0, 12));
    EXPECT_TRUE(context->pixelSize().isEmpty());
    GFX::createRoundedRect(QRectF(0, 0, 10, 10), 2, context.get());
    context->fillPath(Qt::red);
    EXPECT_TRUE(GFX::endImageContext(std::move(context)).isNull());
    EXPECT_TRUE(GFX::roundedImage(QImage(), 16, 2, 1, Qt::black).isNull());
    // The size is fine here, but a panel also takes a third and a fourth colour for its edge
    // lines, so two colours give a null image.
    EXPECT_TRUE(GFX::panelImageOfSize(QSizeF(10, 10), {Qt::red, Qt::blue}).isNull());
}

TEST_F(GFXTest, TwoDrawingsOpenAtOnceStayIndependent) {
    // Both drawings use the phone's scale of 2, which makes them 20 × 20 and 40 × 10 pixels.
    auto first = GFX::beginImageContext(QSizeF(10, 10));
    auto second = GFX::beginImageContext(QSizeF(20, 5));
    GFX::createRoundedRect(QRectF(0, 0, 20, 20), 4, first.get());
    first->fillPath(Qt::red);
    second->painter().fillRect(QRect(0, 0, 40, 10), Qt::blue);
    // This path is never filled, so the blue rectangle keeps its square corners, as the probes at
    // (0, 0) and (39, 9) show.
    GFX::createRoundedRect(QRectF(0, 0, 40, 10), 2, second.get());
    first->fillPath(Qt::green);  // the path went with the first fill: nothing to draw

    // Ended in the other order than begun.
    const QImage b = GFX::endImageContext(std::move(second));
    const QImage a = GFX::endImageContext(std::move(first));
    EXPECT_EQ(a.size(), QSize(20, 20));
    EXPECT_EQ(b.size(), QSize(40, 10));
    EXPECT_EQ(a.pixelColor(10, 10), QColor(Qt::red));
    // The corner is cut by the radius of 4, so the fill followed the first context's own path and
    // not the one laid into the second.
    EXPECT_EQ(alphaAt(a, 0, 0), 0);
    EXPECT_EQ(b.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(b.pixelColor(39, 9), QColor(Qt::blue));
}

TEST_F(GFXTest, RoundedPicturesOnWorkerThreadsWhileTheMainThreadDraws) {
    // This drawing stays open while the workers run and is continued afterwards, so any drawing
    // state shared between threads would show up in its pixels.
    auto open = GFX::beginImageContext(QSizeF(10, 10));
    open->painter().fillRect(QRect(0, 0, 20, 10), Qt::yellow);

    const std::vector<QColor> colours = {Qt::red,     Qt::green, Qt::blue,    Qt::cyan,
                                         Qt::magenta, Qt::gray,  Qt::darkRed, Qt::darkGreen};
    // blockingMapped() returns when all results are there and keeps the order of the input, so
    // rounded[i] belongs to colours[i].
    const std::vector<QImage> rounded =
        QtConcurrent::blockingMapped<std::vector<QImage>>(colours, [](const QColor& colour) {
            // Runs on pool threads. The source is 40 points wide at scale 1, which gives 80 pixels
            // at the phone's scale.
            return GFX::roundedImage(solid(QSize(40, 40), colour), 16, 4, 2, Qt::black);
        });

    open->painter().fillRect(QRect(0, 10, 20, 10), Qt::cyan);
    const QImage drawn = GFX::endImageContext(std::move(open));
    EXPECT_EQ(drawn.pixelColor(5, 15), QColor(Qt::yellow));  // y 0 to 10: the lower half
    EXPECT_EQ(drawn.pixelColor(5, 5), QColor(Qt::cyan));
    ASSERT_EQ(rounded.size(), colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(rounded[i].size(), QSize(80, 80));
        EXPECT_EQ(rounded[i].pixelColor(40, 40), colours[i]) << i;
    }
}

TEST_F(GFXTest, RoundedRectPathCanBeFilled) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.device);
        useDevice(screen.device);
        const double s = screen.scale;
        auto context = GFX::beginImageContext(QSizeF(40, 30));
        // Paths are measured in pixels, so size and radius are both multiplied by the scale;
        // without that the shape would fill only a quarter of the phone's image.
        GFX::createRoundedRect(QRectF(0, 0, 40 * s, 30 * s), 10 * s, context.get());
        context->fillPath(QColor(0, 128, 255));
        const QImage image = GFX::endImageContext(std::move(context));
        save(image, QStringLiteral("gfx-rounded-rect-%1.png").arg(screen.device));

        const int w = image.width(), h = image.height();
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
            EXPECT_EQ(alphaAt(image, corner.x(), corner.y()), 0) << corner.x() << "," << corner.y();
        }
        for (const QPoint edge :
             {QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)}) {
            // The exact colour in the outermost pixels means that the path reaches all four sides
            // without a margin or a blended edge.
            EXPECT_EQ(image.pixelColor(edge), QColor(0, 128, 255)) << edge.x() << "," << edge.y();
        }
    }
}

TEST_F(GFXTest, RoundedRectWithoutRadiusIsARectangle) {
    // At scale 1 points and pixels are the same, so the coordinates below need no conversion.
    useDevice("tablet");
    auto context = GFX::beginImageContext(QSizeF(20, 20));
    GFX::createRoundedRect(QRectF(2, 3, 10, 6), 0, context.get());
    context->fillPath(Qt::red);
    const QImage image = GFX::endImageContext(std::move(context));
    // Pixels 2 to 12 across and 3 to 9 up from the bottom, square corners included.
    for (const QPoint inside :
         {QPoint(2, 19 - 3), QPoint(11, 19 - 3), QPoint(2, 19 - 8), QPoint(11, 19 - 8)}) {
        // 19 - y turns a height into a row of the 20 pixel high image: height 3 is row 16 and
        // height 8 is row 11.
        EXPECT_EQ(image.pixelColor(inside), QColor(Qt::red)) << inside.x() << "," << inside.y();
    }
    // One pixel beyond each side in turn: left, right, below and above.
    for (const QPoint outside :
         {QPoint(1, 19 - 3), QPoint(12, 19 - 3), QPoint(2, 19 - 2), QPoint(2, 19 - 9)}) {
        EXPECT_EQ(alphaAt(image, outside.x(), outside.y()), 0) << outside.x() << "," << outside.y();
    }
}

TEST_F(GFXTest, RoundedImageCutsCornersInsideTheMargin) {
    struct Case {
        const char* device;
        double margin;
        // All three are in pixels. On the phone a margin of 2 points is 4 pixels, half of it 2,
        // and a radius of 16 points is 32 pixels, half of it 16. The tablet's margin of 4 gives
        // the same inset of 2, with a corner of 8.
        int pixels, inset, corner;
    };
    // 60 × 60 points with radius 16: the visible part is inset by half the margin with corners of half
    // the radius, both in pixels of the screen.
    const Case cases[] = {{"phone", 2, 120, 2, 16}, {"tablet", 4, 60, 2, 8}};
    const QColor orange(255, 140, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        useDevice(c.device);
        // The fourth argument is 0 for no shadow, so the margin has to be fully clear.
        const QImage image = GFX::roundedImage(solid(QSize(60, 60), orange), 16, c.margin, 0, Qt::black);
        save(image, QStringLiteral("gfx-rounded-%1.png").arg(c.device));
        ASSERT_EQ(image.size(), QSize(c.pixels, c.pixels));
        EXPECT_EQ(image.devicePixelRatio(), GFX::scale());

        const int mid = c.pixels / 2, i = c.inset, q = c.corner;
        EXPECT_EQ(image.pixelColor(mid, mid), orange);
        // i - 2 is the outermost row and i + 1 lies just inside the visible part; the rows between
        // them may be blended.
        EXPECT_EQ(alphaAt(image, mid, i - 2), 0);
        EXPECT_EQ(alphaAt(image, mid, i + 1), 255);
        EXPECT_EQ(alphaAt(image, i - 2, mid), 0);
        EXPECT_EQ(alphaAt(image, c.pixels - i + 1, mid), 0);
        // Corner cut: the inset's corner pixel is clear, two pixels inside the arc is not.
        EXPECT_EQ(alphaAt(image, i, i), 0);
        // The arc's centre is at i + q on both axes, and this point lies on the diagonal q - 2
        // pixels from it. On the phone that is 18 - 14 / 1.414 = 8.1, cut to 8; on the tablet 10 -
        // 6 / 1.414 = 5.8, cut to 5.
        const int onArc = int(i + q - (q - 2) / std::sqrt(2.0));
        EXPECT_EQ(alphaAt(image, onArc, onArc), 255);
        EXPECT_EQ(alphaAt(image, c.pixels - 1 - onArc, c.pixels - 1 - onArc), 255);
    }
}

TEST_F(GFXTest, RoundedImageCastsItsShadowDownwards) {
    const QImage image = GFX::roundedImage(solid(QSize(60, 60), Qt::white), 16, 8, 3, Qt::darkGreen);
    save(image, QStringLiteral("gfx-rounded-shadow.png"));
    ASSERT_EQ(image.size(), QSize(120, 120));
    const int inset = 8;  // half the margin at scale 2

    // The picture covers rows 8 to 111, so row 114 shows nothing but shadow.
    const QColor below = image.pixelColor(60, 120 - inset + 2);
    EXPECT_GT(below.alpha(), 100);
    // Comparing green with red rules out a grey or black shadow, because dark green has no red in
    // it.
    EXPECT_GT(below.green(), 2 * below.red());
    // Row 6 lies above the picture and has to be almost clear: the shadow falls to the bottom of
    // the image, although drawings count upwards.
    EXPECT_LT(alphaAt(image, 60, inset - 2), 20);
    EXPECT_EQ(image.pixelColor(60, 60), QColor(Qt::white));
}

TEST_F(GFXTest, FitImageCentresThePictureAndKeepsItsProportions) {
    struct Case {
        const char* device;
        QSize picture;
        QRect drawn;  // where the picture lands, in pixels of the 200 × 200 point result
    };
    // The smaller of the two factors wins and the rest is split evenly. 100 × 50 grows by 2 to 200
    // × 100, which leaves 50 above and below; 300 × 600 shrinks by 3 to 100 × 200, which leaves 50
    // at each side. The phone doubles all of these numbers.
    const Case cases[] = {
        {"tablet", QSize(100, 50), QRect(0, 50, 200, 100)},
        {"phone", QSize(100, 50), QRect(0, 100, 400, 200)},
        {"tablet", QSize(300, 600), QRect(50, 0, 100, 200)},
        {"phone", QSize(300, 600), QRect(100, 0, 200, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.picture.width() << "x" << c.picture.height());
        useDevice(c.device);
        const QImage image = GFX::fitImage(halves(c.picture), QSizeF(200, 200));
        save(image, QStringLiteral("gfx-fit-%1-%2x%3.png")
                        .arg(c.device)
                        .arg(c.picture.width())
                        .arg(c.picture.height()));
        const int side = int(200 * GFX::scale());
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(image.devicePixelRatio(), GFX::scale());

        const QRect r = c.drawn;
        const QPoint centre = r.center();
        // A gap at the top means a wide picture with clear bands above and below; otherwise the
        // bands are at the sides.
        if (r.top() > 0) {
            EXPECT_EQ(alphaAt(image, centre.x(), r.top() - 2), 0);
            // QRect::bottom() is the last row inside the rectangle, so + 2 skips one row that
            // smoothing may touch.
            EXPECT_EQ(alphaAt(image, centre.x(), r.bottom() + 2), 0);
        } else {
            EXPECT_EQ(alphaAt(image, r.left() - 2, centre.y()), 0);
            EXPECT_EQ(alphaAt(image, r.right() + 2, centre.y()), 0);
        }
        EXPECT_EQ(alphaAt(image, centre.x(), r.top() + 1), 255);
        EXPECT_EQ(alphaAt(image, centre.x(), r.bottom() - 1), 255);
        EXPECT_EQ(alphaAt(image, r.left() + 1, centre.y()), 255);
        EXPECT_EQ(alphaAt(image, r.right() - 1, centre.y()), 255);
        // The colour boundary sits in the middle of the drawn rectangle.
        EXPECT_EQ(image.pixelColor(r.left() + r.width() / 2 - 4, centre.y()), QColor(Qt::red));
        // Four pixels to either side of the middle keep away from the blend that scaling makes
        // between the halves.
        EXPECT_EQ(image.pixelColor(r.left() + r.width() / 2 + 4, centre.y()), QColor(Qt::blue));
    }
}

TEST_F(GFXTest, ResizeImageStretchesAtThePicturesOwnScale) {
    struct Case {
        const char* device;
        double pictureScale;
        int pixels;
    };
    // Pixels are 100 points times the picture's own scale, whatever the device: a picture of scale
    // 2 gives 200 on the tablet as well.
    const Case cases[] = {{"phone", 2, 200}, {"tablet", 2, 200}, {"phone", 1, 100}, {"tablet", 1, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " picture scale " << c.pictureScale);
        useDevice(c.device);
        // Four times as wide as high, but the target is square, so the proportions have to give
        // way.
        QImage picture = halves(QSize(40, 10));
        picture.setDevicePixelRatio(c.pictureScale);
        const QImage image = GFX::resizeImage(picture, QSizeF(100, 100));
        save(image, QStringLiteral("gfx-resize-%1-%2.png").arg(c.device).arg(c.pictureScale));
        ASSERT_EQ(image.size(), QSize(c.pixels, c.pixels));
        EXPECT_EQ(image.devicePixelRatio(), c.pictureScale);

        const int p = c.pixels;
        EXPECT_EQ(image.pixelColor(p / 4, p / 2), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(3 * p / 4, p / 2), QColor(Qt::blue));
        // Opaque opposite corners mean that the picture fills the whole result, without the bands
        // fitImage leaves.
        EXPECT_EQ(alphaAt(image, 0, 0), 255);
        EXPECT_EQ(alphaAt(image, p - 1, p - 1), 255);
    }
}

TEST_F(GFXTest, ResizeAndShadowInsetsThePictureInASoftShadow) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.device);
        useDevice(screen.device);
        const QImage image =
            GFX::resizeAndShadowImage(solid(QSize(50, 50), Qt::red), Qt::blue, QSizeF(100, 100), 10);
        save(image, QStringLiteral("gfx-shadowed-%1.png").arg(screen.device));
        // m is the margin of 10 points in pixels: 20 of 200 on the phone, 10 of 100 on the tablet.
        const int side = int(100 * screen.scale), m = int(10 * screen.scale), mid = side / 2;
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_EQ(image.devicePixelRatio(), screen.scale);

        EXPECT_EQ(image.pixelColor(mid, mid), QColor(Qt::red));
        // Solid red this close to the corner shows that the inset picture keeps square corners.
        EXPECT_EQ(image.pixelColor(m + 1, m + 1), QColor(Qt::red));
        // Around the picture on all sides: the shadow colour, fading outwards.
        for (const QPoint out :
             {QPoint(m - 2, mid), QPoint(side - m + 1, mid), QPoint(mid, m - 2), QPoint(mid, side - m + 1)}) {
            const QColor c = image.pixelColor(out);
            EXPECT_GT(c.alpha(), 30) << out.x() << "," << out.y();
            // No red here means that the colour comes from the blue shadow alone and the picture
            // does not spill into the margin.
            EXPECT_EQ(c.red(), 0);
            EXPECT_EQ(c.green(), 0);
        }
        EXPECT_GT(alphaAt(image, m - 2, mid), alphaAt(image, m / 2, mid));
        // Equality is allowed because the shadow may have faded out completely before the edge.
        EXPECT_GE(alphaAt(image, m / 2, mid), alphaAt(image, 0, mid));
        EXPECT_LT(alphaAt(image, 0, 0), 10);
    }
}

TEST_F(GFXTest, ResizeAndShadowWithoutPictureIsClear) {
    const QImage image = GFX::resizeAndShadowImage(QImage(), Qt::blue, QSizeF(30, 40), 5);
    // Without a picture the result still has the size asked for, 30 × 40 points at the phone's
    // scale, but no shadow is drawn.
    ASSERT_EQ(image.size(), QSize(60, 80));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // ASSERT stops at the first pixel that is not clear; EXPECT could report up to 4800 of
            // them.
            ASSERT_EQ(alphaAt(image, x, y), 0) << x << "," << y;
        }
    }
}

TEST_F(GFXTest, PanelShowsGradientOverEdgeLines) {
    // Gradient top, gradient bottom, line along the top, line along the bottom. The gradient
    // colours are half transparent, yet the finished body has to be opaque.
    const QList<QColor> colors = {QColor(255, 0, 0, 128), QColor(0, 0, 255, 128), Qt::black, Qt::white};
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.device);
        useDevice(screen.device);
        const QImage image = GFX::panelImageOfSize(QSizeF(200, 40), colors);
        save(image, QStringLiteral("gfx-panel-%1.png").arg(screen.device));
        const int s = int(screen.scale), w = 200 * s, h = 40 * s, mid = w / 2;
        ASSERT_EQ(image.size(), QSize(w, h));
        EXPECT_EQ(image.devicePixelRatio(), screen.scale);

        // Rounded corners are clear, the body is opaque.
        EXPECT_EQ(alphaAt(image, 0, 0), 0);
        EXPECT_EQ(alphaAt(image, w - 1, h - 1), 0);
        EXPECT_EQ(alphaAt(image, mid, h / 2), 255);

        // The gradient: red towards the top, blue towards the bottom.
        const QColor top = image.pixelColor(mid, s + 1);
        // s + 1 rows in from either end, past the one point edge line: rows 3 and 76 of 80 on the
        // phone.
        const QColor bottom = image.pixelColor(mid, h - s - 2);
        EXPECT_GT(top.red(), top.blue() + 80);
        EXPECT_GT(bottom.blue(), bottom.red() + 80);

        // One point along the top shows the third colour under the black veil: darker than the body.
        // One point along the bottom shows the fourth colour without the veil: a lighter edge line.
        const QColor topLine = image.pixelColor(mid, 0);
        const QColor bottomLine = image.pixelColor(mid, h - 1);
        EXPECT_LT(lightness(topLine), lightness(top) - 100);
        EXPECT_GT(lightness(bottomLine), lightness(bottom) + 100);
        // Row h - s is the upper row of the bottom line on the phone and has to match the lowest
        // one, so the line is a whole point thick. On the tablet both are the same row.
        EXPECT_NEAR(lightness(image.pixelColor(mid, h - s)), lightness(bottomLine), 6);
    }
}

TEST_F(GFXTest, DetailIconIsAChevronInTheTextColour) {
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.device);
        useDevice(screen.device);
        const double s = screen.scale;
        // Two different colours, so an icon with a fixed colour could not pass.
        for (const QColor& colour : {QColor(Qt::white), QColor(200, 30, 30)}) {
            const QImage image = GFX::detailIcon(colour);
            // mid(1) drops the "#" that QColor::name() puts in front, which keeps it out of the
            // file name.
            save(image, QStringLiteral("gfx-detail-%1-%2.png").arg(screen.device, colour.name().mid(1)));
            ASSERT_EQ(image.size(), QSize(int(15 * s), int(22 * s)));
            EXPECT_EQ(image.devicePixelRatio(), s);

            EXPECT_EQ(image.pixelColor(int(10 * s), int(11 * s)), colour);  // the tip
            // The arms are probed 4 points above and below the tip's height of 11, at the same x,
            // so the chevron has to be symmetrical and point to the right.
            EXPECT_EQ(image.pixelColor(int(7 * s), int(7 * s)), colour);    // upper arm
            EXPECT_EQ(image.pixelColor(int(7 * s), int(15 * s)), colour);   // lower arm
            EXPECT_EQ(alphaAt(image, int(2 * s), int(11 * s)), 0);          // open side
            EXPECT_EQ(alphaAt(image, int(14 * s), int(21 * s)), 0);         // lower right
        }
    }
}

}  // namespace

// Icon looks: the reflection's geometry, its fade row by row in whole bytes, scales and transparency.
#include "ui/IconImageView.h"

#include "platform/foundation/DeviceProfile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

// A picture whose every pixel differs: red by column, green by row, blue constant, opaque.
QImage gradientPicture(int pixels, double scale) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels; ++y) {
        for (int x = 0; x < pixels; ++x) {
            image.setPixel(x, y, qRgba(x % 256, y % 256, 77, 255));
        }
    }
    image.setDevicePixelRatio(scale);
    return image;
}

// Each byte of the pixel times m, shifted right by 8.
QRgb faded(QRgb p, int m) {
    return qRgba(qRed(p) * m >> 8, qGreen(p) * m >> 8, qBlue(p) * m >> 8, qAlpha(p) * m >> 8);
}

class IconImageViewTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceProfile::setCurrent(*DeviceProfile::named(QStringLiteral("phone"))); }
};

TEST_F(IconImageViewTest, ReflectionIsHalfAsTallAgainAndFadesRowByRow) {
    const QImage picture = gradientPicture(200, 2);  // 100 x 100 points at scale 2
    const QImage mirrored = IconImageView::mirroredImageFromImage(picture);
    ASSERT_FALSE(mirrored.isNull());
    EXPECT_TRUE(mirrored.save(testsupport::outputPath("icon-mirrored.png"), "PNG"));
    EXPECT_EQ(mirrored.size(), QSize(200, 300));
    EXPECT_EQ(mirrored.devicePixelRatio(), 2);
    EXPECT_EQ(mirrored.deviceIndependentSize(), QSizeF(100, 150));

    // The picture stands unchanged in the top 200 rows.
    for (const int y : {0, 57, 199}) {
        for (const int x : {0, 99, 199}) {
            EXPECT_EQ(mirrored.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
        }
    }
    // Row 200 + i mirrors row 199 - i at m = int(255 * (0.5 - i * 0.005)) / 256.
    struct Row {
        int row, source, m;
    };
    for (const Row r : {Row{200, 199, 127}, Row{201, 198, 126}, Row{250, 149, 63}, Row{299, 100, 1}}) {
        for (const int x : {0, 13, 199}) {
            EXPECT_EQ(mirrored.pixel(x, r.row), faded(picture.pixel(x, r.source), r.m))
                << "row " << r.row << " x " << x;
        }
    }
}

TEST_F(IconImageViewTest, ScaleOneStaysOneAndTransparentCornersStayTransparent) {
    QImage picture(40, 40, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::red);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(0, 0, 40, 40));
    }
    const QImage mirrored = IconImageView::mirroredImageFromImage(picture);
    EXPECT_EQ(mirrored.size(), QSize(40, 60));
    EXPECT_EQ(mirrored.devicePixelRatio(), 1);
    for (const QPoint p : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 40), QPoint(39, 40), QPoint(1, 42)}) {
        EXPECT_EQ(qAlpha(mirrored.pixel(p)), 0) << p.x() << "," << p.y();
    }
    EXPECT_GT(qAlpha(mirrored.pixel(20, 40)), 100);  // the seam, at about half strength
    EXPECT_LT(qAlpha(mirrored.pixel(20, 40)), 140);
}

TEST_F(IconImageViewTest, NoPictureGivesNoImage) {
    EXPECT_TRUE(IconImageView::mirroredImageFromImage(QImage()).isNull());
    EXPECT_TRUE(IconImageView::roundedImageFromImage(QImage()).isNull());
}

TEST_F(IconImageViewTest, RoundedIconsHaveTransparentCornersInsideTheirMargin) {
    const QImage rounded = IconImageView::roundedImageFromImage(gradientPicture(120, 2));
    ASSERT_FALSE(rounded.isNull());
    EXPECT_TRUE(rounded.save(testsupport::outputPath("icon-rounded.png"), "PNG"));
    EXPECT_EQ(rounded.deviceIndependentSize(), QSizeF(60, 60));
    EXPECT_EQ(qAlpha(rounded.pixel(3, 3)), 0);     // corner outside the curve
    EXPECT_EQ(qAlpha(rounded.pixel(60, 60)), 255);  // the middle
}

}  // namespace

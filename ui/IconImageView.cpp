#include "IconImageView.h"

#include "core/GFX.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

QImage IconImageView::roundedImageFromImage(const QImage& image) {
    if (image.isNull()) {
        return QImage();
    }
    return GFX::roundedImage(image, 16, 2, 0, QColor());
}

QImage IconImageView::mirroredImageFromImage(const QImage& image) {
    if (image.isNull()) {
        return QImage();
    }
    const double s = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    const double w = image.width() / s;
    const double h = image.height() / s;
    const int width = int(s * w);
    const int rows = int(s * h);            // the picture's rows
    const int height = int(s * h * 1.5);    // picture and reflection
    auto context = std::make_unique<GFX::ImageContext>(QSize(width, height), s > 1 ? s : 1);
    // Bottom-up coordinates: the picture fills the top rows (an odd row count leaves it half a pixel
    // higher, cut at the top).
    context->drawImage(QRectF(0, rows / 2.0, width, rows), image);
    QImage bitmap = GFX::endImageContext(std::move(context));
    if (bitmap.isNull()) {
        return QImage();
    }
    if (bitmap.format() != QImage::Format_ARGB32_Premultiplied) {
        bitmap = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Each reflection row is the picture's row as far above the seam, every byte scaled by a factor
    // in 256ths that falls by the same step from row to row; premultiplied, that fades it out.
    const int reflected = height - rows;
    for (int i = 0; i < reflected && rows - 1 - i >= 0; ++i) {
        const double g = 0.5 - i * 0.5 / reflected;
        const uint32_t m = uint32_t(std::clamp(int(255 * g), 0, 255));
        const auto* from = reinterpret_cast<const uint32_t*>(bitmap.constScanLine(rows - 1 - i));
        auto* to = reinterpret_cast<uint32_t*>(bitmap.scanLine(rows + i));
        for (int x = 0; x < width; ++x) {
            const uint32_t p = from[x];
            // Two bytes at a time: bytes 0 and 2, then bytes 1 and 3.
            const uint32_t even = ((p & 0x00ff00ffu) * m >> 8) & 0x00ff00ffu;
            const uint32_t odd = (((p >> 8) & 0x00ff00ffu) * m) & 0xff00ff00u;
            to[x] = even | odd;
        }
    }
    return bitmap;
}

/*
 * Draws an image so that its corners keep their size while the middle stretches to fill a target.
 * The cap sizes are stored as text inside the QImage, so they travel with its copies and need no
 * separate type. When drawing, each axis is split into three spans, and their combinations give up
 * to nine pieces. An image without caps is simply scaled as a whole.
 */
#include "StretchableImage.h"

#include "Image.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QString LeftCapKey = QStringLiteral("StretchableImage.leftCapWidth");
const QString TopCapKey = QStringLiteral("StretchableImage.topCapHeight");

// A missing or unreadable entry counts as 0, which means no cap on that axis.
int capFrom(const QImage& image, const QString& key) {
    bool ok = false;
    const int value = image.text(key).toInt(&ok);
    return ok ? value : 0;
}

// The three spans of one axis, in source pixels and in target units: the leading cap, the stretched
// middle and the trailing cap.
struct Spans {
    double source[4];
    double target[4];
};

// Takes the cap in points and the image in pixels. For a cap of 10 at scale 2, 48 pixels and a
// target of 100 from 0, the source edges are 0, 20, 22, 48 and the target edges 0, 10, 87, 100.
Spans spansFor(int capPoints, double scale, int sourcePixels, double targetStart, double targetLength) {
    Spans spans{};
    // Without a cap both outer spans are empty and the whole axis stretches as the middle.
    if (capPoints <= 0) {
        spans.source[0] = spans.source[1] = 0;
        spans.source[2] = spans.source[3] = sourcePixels;
        spans.target[0] = spans.target[1] = targetStart;
        spans.target[2] = spans.target[3] = targetStart + targetLength;
        return spans;
    }
    const double leading = std::min<double>(capPoints * scale, sourcePixels);
    // The stretched middle is one point wide, rounded up to whole pixels, and no wider than what
    // the leading cap leaves.
    const double middle = std::min<double>(std::ceil(scale), sourcePixels - leading);
    const double trailing = sourcePixels - leading - middle;
    spans.source[0] = 0;
    spans.source[1] = leading;
    spans.source[2] = leading + middle;
    spans.source[3] = sourcePixels;
    // Caps in points; when they do not fit, they share the length in proportion.
    double leadingPoints = leading / scale;
    double trailingPoints = trailing / scale;
    const double caps = leadingPoints + trailingPoints;
    if (caps > targetLength && caps > 0) {
        // Caps of 10 and 13 points in a length of 11.5 become 5 and 6.5. The trailing one takes
        // the remainder, so the two meet and the middle is empty.
        leadingPoints = targetLength * leadingPoints / caps;
        trailingPoints = targetLength - leadingPoints;
    }
    spans.target[0] = targetStart;
    spans.target[1] = targetStart + leadingPoints;
    spans.target[2] = targetStart + targetLength - trailingPoints;
    spans.target[3] = targetStart + targetLength;
    return spans;
}

}  // namespace

QImage StretchableImage::stretchableImage(const QImage& image, int leftCapWidth, int topCapHeight) {
    if (image.isNull()) {
        return {};
    }
    const QSizeF size = Image::pointSize(image);
    // QImage shares its data until written to, so setText changes this copy and leaves the
    // caller's image as it was.
    QImage result = image;
    // Negative caps become 0 and large ones stop at the image's size in whole points.
    result.setText(LeftCapKey, QString::number(std::clamp(leftCapWidth, 0, int(size.width()))));
    result.setText(TopCapKey, QString::number(std::clamp(topCapHeight, 0, int(size.height()))));
    return result;
}

int StretchableImage::leftCapWidth(const QImage& image) {
    return capFrom(image, LeftCapKey);
}

int StretchableImage::topCapHeight(const QImage& image) {
    return capFrom(image, TopCapKey);
}

bool StretchableImage::isStretchable(const QImage& image) {
    return leftCapWidth(image) > 0 || topCapHeight(image) > 0;
}

void StretchableImage::draw(QPainter& painter, const QRectF& target, const QImage& image) {
    if (image.isNull() || target.isEmpty()) {
        return;
    }
    if (!isStretchable(image)) {
        painter.drawImage(target, image, QRectF(image.rect()));
        return;
    }
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const Spans columns = spansFor(leftCapWidth(image), scale, image.width(), target.left(), target.width());
    const Spans rows = spansFor(topCapHeight(image), scale, image.height(), target.top(), target.height());
    // Saved so that the caller's own smoothing setting comes back afterwards.
    painter.save();
    // Each piece is drawn on its own, so a stretched piece never blends in its neighbours' pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF source(QPointF(columns.source[column], rows.source[row]),
                                QPointF(columns.source[column + 1], rows.source[row + 1]));
            const QRectF piece(QPointF(columns.target[column], rows.target[row]),
                               QPointF(columns.target[column + 1], rows.target[row + 1]));
            // Axes without a cap and squeezed middles yield empty pieces. They must be skipped, as
            // QPainter takes an empty source rectangle to mean the rest of the image.
            if (source.isEmpty() || piece.isEmpty()) {
                continue;
            }
            painter.drawImage(piece, image, source);
        }
    }
    painter.restore();
}

QImage StretchableImage::render(const QImage& image, const QSizeF& size) {
    if (image.isNull() || size.isEmpty()) {
        return {};
    }
    const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    // Rounded up so that a fraction of a pixel is not cut off: 10.3 points at scale 2 need 21
    // pixels.
    QImage result(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, so that draw can work in points.
    result.setDevicePixelRatio(scale);
    // A new QImage has undefined contents, and the pieces may be partly transparent.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    draw(painter, QRectF(QPointF(), size), image);
    return result;
}

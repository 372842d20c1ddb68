/*
 * Renders pictures, shadows and panels off screen, working in pixels with y pointing upwards. A
 * drawing function opens an ImageContext, paints through it and ends in finish(), which hands over
 * the image and stamps it with its scale. Shadowed pictures are first composed on a separate
 * transparent layer, whose alpha shadowOf turns into the shadow painted beneath it. A context
 * without pixels never starts its painter, so its drawing methods do nothing and finish() returns
 * a null image.
 */
#include "GFX.h"

#include "platform/foundation/DeviceProfile.h"

#include <QLinearGradient>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// shadowOf reads and writes pixels of this format directly as QRgb, so another format would need
// changes there too.
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// Points times scale in whole pixels, rounded down (a hair of tolerance keeps 0.1-step arithmetic from
// losing a pixel); 0 for sizes that are not positive or not sensible.
int pixels(double points, double scale) {
    // Ten steps of 0.1 add up to 0.9999999999999999, which at scale 2 still gives 2 pixels, while
    // 10.3 points at scale 2 give 20.
    const double value = points * scale;
    // Written as a negation so that NaN also yields 0; the upper limit keeps the conversion to int
    // in range.
    if (!(value > 0) || value > 1e6) {
        return 0;
    }
    return int(std::floor(value + 1e-6));
}

QSize pixelSize(const QSizeF& points, double scale) {
    return QSize(pixels(points.width(), scale), pixels(points.height(), scale));
}

QImage transparentImage(const QSize& size) {
    QImage image(size, kFormat);
    // A new QImage has uninitialised pixels, so it must be cleared before anything is blended onto
    // it.
    if (!image.isNull()) {
        image.fill(Qt::transparent);
    }
    return image;
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // A 100 × 20 rectangle with radius 15 gets radius 10, which makes its short ends half circles.
    const double r = std::clamp(radius, 0.0, std::min(w, h) / 2);
    const double d = 2 * r;
    QPainterPath path;
    path.moveTo(x, y + h - r);
    if (d <= 0) {
        // Square corners (arcTo of an empty rectangle would add nothing).
        path.lineTo(x, y);
        path.lineTo(x + w, y);
        path.lineTo(x + w, y + h);
        path.lineTo(x, y + h);
        return path;
    }
    // arcTo first draws a line from the current point to the start of the arc, which supplies the
    // straight sides. The last arc ends where the path began.
    path.arcTo(QRectF(x, y, d, d), 180, -90);
    path.arcTo(QRectF(x + w - d, y, d, d), 90, -90);
    path.arcTo(QRectF(x + w - d, y + h - d, d, d), 0, -90);
    path.arcTo(QRectF(x, y + h - d, d, d), 270, -90);
    return path;
}

// One pass of a normalised Gaussian kernel along rows (step 1) or columns (step width); samples outside
// the image count as transparent.
void blurPass(const std::vector<float>& in, std::vector<float>& out, int width, int height, bool rows,
              const std::vector<float>& kernel) {
    // The kernel has an odd length, 2 × radius + 1, with its centre at this index. The input and
    // output must be different vectors, because later samples still read the unblurred neighbours.
    const int radius = int(kernel.size() / 2);
    const int length = rows ? width : height;
    const int lines = rows ? height : width;
    const size_t step = rows ? 1 : size_t(width);
    for (int line = 0; line < lines; ++line) {
        const size_t base = rows ? size_t(line) * width : size_t(line);
        for (int i = 0; i < length; ++i) {
            // With length 10, radius 3 and i = 1, samples 0 to 4 are used with kernel entries 2 to
            // 6. The weights are not rescaled at the border, so the blur fades there.
            const int from = std::max(0, i - radius);
            const int to = std::min(length - 1, i + radius);
            float sum = 0;
            for (int j = from; j <= to; ++j) {
                sum += kernel[j - i + radius] * in[base + j * step];
            }
            out[base + i * step] = sum;
        }
    }
}

}  // namespace

// Blurs rows and then columns, which gives the same result as a two-dimensional Gaussian for far
// fewer samples per pixel. The layer must be a 32-bit ARGB image, since its lines are read as
// QRgb.
QImage GFX::shadowOf(const QImage& layer, const QColor& colour, double blur) {
    const int width = layer.width(), height = layer.height();
    std::vector<float> alpha(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            alpha[size_t(y) * width + x] = qAlpha(line[x]) / 255.f;
        }
    }
    const double sigma = blur / 2;
    // Below this limit a neighbour would weigh less than about 0.000004 of the centre, so the blur
    // is skipped; this also avoids dividing by zero when the blur is 0.
    if (sigma >= 0.2) {
        // Three standard deviations hold nearly all of the curve. A blur of 4 gives sigma 2,
        // radius 6 and 13 kernel entries.
        const int radius = int(std::ceil(3 * sigma));
        std::vector<float> kernel(2 * radius + 1);
        float total = 0;
        for (int i = -radius; i <= radius; ++i) {
            kernel[i + radius] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
            total += kernel[i + radius];
        }
        // Weights that sum to 1 keep the inside of large opaque areas opaque.
        for (float& k : kernel) {
            k /= total;
        }
        std::vector<float> across(alpha.size());
        blurPass(alpha, across, width, height, true, kernel);
        blurPass(across, alpha, width, height, false, kernel);
    }
    const QColor rgb = colour.toRgb();
    const float strength = float(rgb.alphaF());
    const float red = float(rgb.redF()), green = float(rgb.greenF()), blue = float(rgb.blueF());
    QImage shadow(width, height, kFormat);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The colour channels are multiplied by this value because the format is
            // premultiplied. A blurred alpha of 0.5 and a colour alpha of 0.8 give 0.4, so full
            // red is stored as 102 with alpha 102.
            const float a = std::clamp(alpha[size_t(y) * width + x] * strength, 0.f, 1.f);
            line[x] = qRgba(qRound(red * a * 255), qRound(green * a * 255), qRound(blue * a * 255),
                            qRound(a * 255));
        }
    }
    return shadow;
}

namespace {

// Draws a layer covering the whole drawing over the shadow it casts, moved by the offset (pixels, y
// upwards).
void drawWithShadow(GFX::ImageContext& context, const QImage& layer, const QPointF& offset, double blur,
                    const QColor& colour) {
    const QSizeF size = layer.size();
    // An invalid or fully transparent colour means no shadow, which also saves the blur.
    if (colour.isValid() && colour.alpha() > 0) {
        context.drawImage(QRectF(offset, size), GFX::shadowOf(layer, colour, blur));
    }
    context.drawImage(QRectF(QPointF(0, 0), size), layer);
}

}  // namespace

// On an empty size or a failed allocation the painter stays inactive, and the other methods test
// for that instead of reporting an error.
GFX::ImageContext::ImageContext(const QSize& pixelSize, double scale)
    : _colorSpace(QColorSpace::SRgb), _scale(scale > 0 ? scale : 1) {
    if (pixelSize.isEmpty()) {
        qWarning("GFX: drawing of empty size %dx%d", pixelSize.width(), pixelSize.height());
        return;
    }
    _image = transparentImage(pixelSize);
    if (_image.isNull()) {
        qWarning("GFX: cannot allocate a drawing of %dx%d pixels", pixelSize.width(), pixelSize.height());
        return;
    }
    _painter.begin(&_image);
    _painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Bottom-up coordinates: y = 0 is the bottom edge of the image.
    _painter.setWorldTransform(QTransform(1, 0, 0, -1, 0, pixelSize.height()));
}

// In an image 100 pixels high, the rectangle (10, 20, 30, 40) moves the origin to y = 60, which is
// row 40 from the top. The second flip cancels the base one, so the picture runs down from row 40
// to row 80.
void GFX::ImageContext::drawImage(const QRectF& rect, const QImage& image) {
    if (!_painter.isActive() || image.isNull()) {
        return;
    }
    // Flipped back around the rectangle, the picture's top row lands at the rectangle's top edge.
    _painter.save();
    _painter.translate(rect.x(), rect.y() + rect.height());
    _painter.scale(1, -1);
    _painter.drawImage(QRectF(0, 0, rect.width(), rect.height()), image);
    _painter.restore();
}

void GFX::ImageContext::fillPath(const QBrush& brush) {
    if (_painter.isActive()) {
        _painter.fillPath(_path, brush);
    }
    // Emptied even when nothing could be painted, so the next figure starts afresh in either case.
    _path = QPainterPath();
}

void GFX::ImageContext::strokePath(const QPen& pen) {
    if (_painter.isActive()) {
        _painter.strokePath(_path, pen);
    }
    _path = QPainterPath();
}

void GFX::ImageContext::clipToPath() {
    if (_painter.isActive()) {
        // Each clip narrows the one before it; only a save() and restore() around it brings back
        // the wider area.
        _painter.setClipPath(_path, Qt::IntersectClip);
    }
    _path = QPainterPath();
}

QImage GFX::ImageContext::finish() {
    if (_painter.isActive()) {
        // The painter refers to _image, so it has to end before the image is moved out.
        _painter.end();
    }
    if (_image.isNull()) {
        return QImage();
    }
    QImage image = std::move(_image);
    image.setColorSpace(_colorSpace);
    // Set only after painting; on an image that already carried the ratio, QPainter would scale
    // all coordinates by it.
    image.setDevicePixelRatio(_scale);
    return image;
}

double GFX::scale() {
    const double s = DeviceProfile::current().scale;
    return s > 0 ? s : 1.0;
}

std::unique_ptr<GFX::ImageContext> GFX::beginImageContext(const QSizeF& size) {
    const double s = scale();
    return std::make_unique<ImageContext>(pixelSize(size, s), s);
}

QColorSpace GFX::colorSpace(const ImageContext* context) {
    return context ? context->colorSpace() : QColorSpace();
}

QImage GFX::endImageContext(std::unique_ptr<ImageContext> context) {
    return context ? context->finish() : QImage();
}

void GFX::createRoundedRect(const QRectF& rect, double radius, ImageContext* inContext) {
    if (inContext) {
        inContext->path().addPath(roundedPath(rect, radius));
    }
}

// The picture's pixel size matters only for its proportions. A 200 × 100 picture in 50 × 50 points
// at scale 2 shrinks to 100 × 50 pixels and is drawn at (0, 25). A 10 × 20 picture first grows to
// 100 × 200, then shrinks to 50 × 100.
QImage GFX::fitImage(const QImage& image, const QSizeF& toSize) {
    auto context = beginImageContext(toSize);
    if (image.isNull() || context->pixelSize().isEmpty()) {
        return endImageContext(std::move(context));
    }
    const double s = context->scale();
    const double tw = toSize.width() * s, th = toSize.height() * s;
    double pw = image.width(), ph = image.height();
    // Grow until both sides reach the target, then shrink until neither exceeds it.
    if (pw < tw) {
        ph *= tw / pw;
        pw = tw;
    }
    if (ph < th) {
        pw *= th / ph;
        ph = th;
    }
    if (pw > tw) {
        ph *= tw / pw;
        pw = tw;
    }
    if (ph > th) {
        pw *= th / ph;
        ph = th;
    }
    context->drawImage(QRectF((tw - pw) / 2, (th - ph) / 2, pw, ph), image);
    return endImageContext(std::move(context));
}

QImage GFX::resizeImage(const QImage& image, const QSizeF& size) {
    // A ratio below 1 counts as 1. A picture of ratio 2 resized to 20 × 10 points becomes 40 × 20
    // pixels.
    const double e = image.devicePixelRatio() > 1 ? image.devicePixelRatio() : 1.0;
    ImageContext context(pixelSize(size, e), e);
    if (!image.isNull() && !context.pixelSize().isEmpty()) {
        context.drawImage(QRectF(0, 0, size.width() * e, size.height() * e), image);
    }
    return context.finish();
}

QImage GFX::resizeAndShadowImage(const QImage& image, const QColor& color, const QSizeF& toSize,
                                 double margin) {
    auto context = beginImageContext(toSize);
    const double s = context->scale();
    const double m = margin * s;
    // For 40 × 40 points, a margin of 4 and scale 2, this is (8, 8, 64, 64). The blur is then 4
    // pixels and reaches 6, so the shadow fits in the 8-pixel margin. A margin that leaves no room
    // gives a transparent image.
    const QRectF target(m, m, toSize.width() * s - 2 * m, toSize.height() * s - 2 * m);
    if (image.isNull() || context->pixelSize().isEmpty() || target.isEmpty()) {
        return endImageContext(std::move(context));
    }
    QImage layer = transparentImage(context->pixelSize());
    {
        // Scoped so that the painter has ended before the layer is read for its shadow.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }
    drawWithShadow(*context, layer, QPointF(0, 0), m / 2, color);
    return endImageContext(std::move(context));
}

QImage GFX::roundedImage(const QImage& image, double radius, double margin, int border,
                         const QColor& borderColor) {
    if (image.isNull()) {
        return QImage();
    }
    const double s = scale();
    // Taking the size in points makes a 100-pixel picture of ratio 2 count as 50 points, whatever
    // the screen scale.
    const QSizeF points = image.deviceIndependentSize();
    ImageContext context(pixelSize(points, s), s);
    const QSize size = context.pixelSize();
    if (size.isEmpty()) {
        return context.finish();
    }

    // The mask: a rounded rectangle inset by half the margin with corners of half the radius, filled
    // and outlined with a one-pixel line.
    const double inset = margin * s / 2;
    // With radius 10, margin 4 and scale 2, the inset is 4 pixels and the corner radius 10.
    const double corner = radius * s / 2;
    QImage mask = transparentImage(size);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape =
            roundedPath(QRectF(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset), corner);
        painter.fillPath(shape, Qt::white);
        painter.strokePath(shape, QPen(Qt::white, 1));
    }

    QImage layer = transparentImage(size);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, points.width() * s, points.height() * s), image);
        // Multiplies the picture by the alpha of the mask: everything outside the shape
        // disappears, and the antialiased edge carries over to the picture.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(QPointF(0, 0), mask);
    }
    drawWithShadow(context, layer, QPointF(0, -border), border, borderColor);
    return context.finish();
}

QImage GFX::panelImageOfSize(const QSizeF& size, const QList<QColor>& colors) {
    if (colors.size() < 4) {
        qWarning("GFX: a panel needs four colours, got %d", int(colors.size()));
        return QImage();
    }
    auto context = beginImageContext(size);
    if (context->pixelSize().isEmpty()) {
        return endImageContext(std::move(context));
    }
    const double s = context->scale();
    const QSize px = context->pixelSize();
    const QPainterPath shape = roundedPath(QRectF(0, 0, px.width(), px.height()), 8 * s);
    QPainter& painter = context->painter();
    // Keeps the two shifted copies below from spilling over the rounded outline.
    painter.setClipPath(shape);
    painter.fillPath(shape, colors[2]);
    painter.save();
    painter.translate(0, -s);  // one point lower
    painter.fillPath(shape, colors[3]);
    // Moves are cumulative: from one point below, two points up end one point above. With opaque
    // colours, the top strip shows the third colour darkened, the middle the fourth darkened, and
    // the bottom strip the fourth undarkened.
    painter.translate(0, 2 * s);  // one point higher
    painter.fillPath(shape, QColor(0, 0, 0, 128));
    painter.restore();
    // The gradient starts at the full height because y = 0 is the bottom edge here.
    QLinearGradient gradient(0, px.height(), 0, 0);  // from the top edge down
    gradient.setColorAt(0, colors[0]);
    gradient.setColorAt(1, colors[1]);
    painter.fillRect(QRectF(0, 0, px.width(), px.height()), gradient);
    return endImageContext(std::move(context));
}

QImage GFX::detailIcon(const QColor& textColor) {
    auto context = beginImageContext(QSizeF(15, 22));
    const double s = context->scale();
    QPainterPath& path = context->path();
    path.moveTo(4 * s, 4 * s);
    path.lineTo(15 * s - 4 * s, 11 * s);
    // Starts a second figure at the tip, so the two strokes meet with their square caps instead of
    // a line join. At scale 2 they run (8, 8) to (22, 22) and (22, 22) to (8, 36) in 30 × 44
    // pixels.
    path.moveTo(15 * s - 4 * s, 11 * s);
    path.lineTo(4 * s, 22 * s - 4 * s);
    QPen pen(textColor, 4 * s);
    pen.setCapStyle(Qt::SquareCap);
    context->strokePath(pen);
    return endImageContext(std::move(context));
}

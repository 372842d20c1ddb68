/*
 * Draws a small icon in two layers. The white shapes are painted as vectors into a transparent
 * image, that image's alpha is blurred into a black shadow, and the shapes are then painted over
 * the shadow. Coordinates are in points until the painter scales them, whereas the blur and the
 * final composition work in pixels. No state is kept, so each call draws the icon anew.
 */
#include "ads/WSGfx.h"

#include "platform/foundation/DeviceProfile.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Side of the square that the coordinates in drawShapes are laid out in.
constexpr double Points = 20;
// In points; iconImageStyled halves it and multiplies by the scale to get the sigma.
constexpr double ShadowBlur = 2;

// A separable Gaussian blur of the alpha channel; sigma in pixels.
std::vector<float> blurredAlpha(const QImage& image, double sigma) {
    const int w = image.width();
    const int h = image.height();
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            alpha[size_t(y) * w + x] = float(qAlpha(line[x])) / 255.0f;
        }
    }
    if (sigma <= 0) {
        return alpha;
    }
    // Three sigmas to each side hold about 99.7% of the curve. At scale 2 the sigma is 2, the
    // radius 6 and the kernel 13 entries long.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += kernel[size_t(i + radius)];
    }
    // The weights are made to sum to 1, so the inside of a large solid area keeps its alpha.
    for (float& k : kernel) {
        k /= sum;
    }
    // Rows are blurred into a second buffer, then columns back into the first. Blurring in place
    // would mix already blurred neighbours into the next pixels.
    std::vector<float> pass(alpha.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float value = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int sx = x + i;
                // Pixels beyond the edge count as transparent: their weight is dropped, not shared
                // out, so the shadow fades towards the border.
                if (sx >= 0 && sx < w) {
                    value += kernel[size_t(i + radius)] * alpha[size_t(y) * w + sx];
                }
            }
            pass[size_t(y) * w + x] = value;
        }
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float value = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int sy = y + i;
                if (sy >= 0 && sy < h) {
                    value += kernel[size_t(i + radius)] * pass[size_t(sy) * w + x];
                }
            }
            alpha[size_t(y) * w + x] = value;
        }
    }
    return alpha;
}

// The shapes of a style in points, origin at the bottom left and y up (the painter flips).
void drawShapes(QPainter& painter, int style) {
    const QColor white(Qt::white);
    const auto lines = [&](double width, const QLineF& a, const QLineF& b) {
        painter.setPen(QPen(white, width, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(a);
        painter.drawLine(b);
    };
    switch (style) {
        case 0:
        case 1: {
            const QPolygonF triangle = style == 0
                                           ? QPolygonF({QPointF(15, 2), QPointF(5, 10), QPointF(15, 18)})
                                           : QPolygonF({QPointF(5, 2), QPointF(15, 10), QPointF(5, 18)});
            painter.setPen(Qt::NoPen);
            painter.setBrush(white);
            painter.drawPolygon(triangle);
            break;
        }
        case 2:
            lines(3, QLineF(5, 5, 15, 15), QLineF(15, 5, 5, 15));
            break;
        case 3:
            painter.setClipRect(QRectF(0, 0, Points, Points));
            painter.setPen(QPen(white, 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(8, 15, 4, 4));
            // The two large circles span x from -5 to 25, wider than the icon, so just their lower
            // arcs show inside the clip.
            painter.drawEllipse(QRectF(-5, 10, 30, 30));
            painter.drawEllipse(QRectF(-5, 5, 30, 30));
            break;
        case 4:
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 128));
            painter.drawEllipse(QRectF(1, 1, 18, 18));
            lines(3, QLineF(6, 6, 14, 14), QLineF(14, 6, 6, 14));
            // The ring is drawn last, over the edge of the half-transparent disc.
            painter.setPen(QPen(white, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(1, 1, 18, 18));
            break;
        default:
            break;
    }
}

}  // namespace

QImage WSGfx::iconImageStyled(int style) {
    double scale = DeviceProfile::current().scale;
    // Written as a negation so that NaN is caught along with 0 and negative scales.
    if (!(scale > 0)) {
        scale = 1;
    }
    const int pixels = std::max(1, int(std::floor(Points * scale)));
    QImage layer(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and both the shapes and the shadow rely on a
    // transparent ground.
    layer.fill(Qt::transparent);
    {
        // The block ends this painter before the layer's pixels are read for the blur.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // Moves the origin to the bottom edge, after which the negative scale turns y upwards: a
        // point at y = 2 lands 18 points below the top.
        painter.translate(0, Points);
        painter.scale(1, -1);
        drawShapes(painter, style);
    }

    // The shadow: the layer's alpha blurred, in black, under the layer.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    const std::vector<float> shadow = blurredAlpha(layer, ShadowBlur * scale / 2);
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            const int a = std::clamp(int(std::lround(shadow[size_t(y) * pixels + x] * 255)), 0, 255);
            // Black has colour parts of 0 at every alpha, so the value already fits the
            // premultiplied format.
            line[x] = qRgba(0, 0, 0, a);
        }
    }
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, layer);
    }
    // Set after the painting: on an image that already carried the ratio, the painter would work
    // in points and enlarge the layer.
    image.setDevicePixelRatio(scale);
    return image;
}

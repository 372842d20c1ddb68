// Stretchable images: an image with a left cap width and a top cap height (in points) that draws at
// any size with its four corners kept. The column just right of the left cap and the row just below
// the top cap, one point each, are stretched to fill; the right cap is what lies right of that
// column and the bottom cap what lies below that row. A cap of 0 stretches the whole image along
// that axis. The caps travel with the image (as image texts), so a stretchable image goes wherever
// an image goes: image views, button backgrounds, painters.
#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

class StretchableImage {
public:
    // A copy of the image carrying the caps; caps are clamped to the image's size in points. A null
    // image stays null.
    static QImage stretchableImage(const QImage& image, int leftCapWidth, int topCapHeight);
    // 0 for a plain image.
    static int leftCapWidth(const QImage& image);
    static int topCapHeight(const QImage& image);
    static bool isStretchable(const QImage& image);

    // Draws the image into the target rectangle: by its caps when it has them, else scaled to fill.
    // When the target is smaller than the caps, the caps shrink in proportion.
    static void draw(QPainter& painter, const QRectF& target, const QImage& image);

    // The image drawn at the size (in points) at the image's own scale, transparent where nothing is
    // drawn. Null for a null image or an empty size.
    static QImage render(const QImage& image, const QSizeF& size);
};

// Drawing helpers shared by the whole application: the screen scale, off-screen drawings at that scale and
// ready-made images (rounded pictures with a shadow, stretched, fitted and shadowed pictures, translucent
// panels, the chevron of list rows).
//
// Every drawing is its own ImageContext owning its image, painter and colour space; nothing is shared
// between drawings, so any number may be open at once, on any thread. Images made here carry their scale
// as device pixel ratio.
#pragma once

#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <memory>

class GFX {
public:
    // An off-screen drawing: a transparent ARGB image (8 bits per component, premultiplied alpha) and a
    // painter on it. The painter works in pixels, not scaled, in bottom-up coordinates: the origin is
    // at the bottom left of the image and y grows upwards. That is its base transform, so callers
    // change it with save() and restore() rather than resetTransform(). It antialiases and smooths
    // scaled pictures. A drawing of an empty size, or one too large to allocate, has no pixels and
    // ends as a null image.
    class ImageContext {
    public:
        ImageContext(const QSize& pixelSize, double scale);
        ImageContext(const ImageContext&) = delete;
        ImageContext& operator=(const ImageContext&) = delete;

        QPainter& painter() { return _painter; }
        QSize pixelSize() const { return _image.size(); }
        // The scale the finished image carries.
        double scale() const { return _scale; }
        // The drawing's own device RGB colour space, for the colours drawn into it.
        const QColorSpace& colorSpace() const { return _colorSpace; }

        // The path being built (createRoundedRect adds to it). Filling, stroking or clipping to it
        // uses it up, leaving an empty path for the next one.
        QPainterPath& path() { return _path; }
        void fillPath(const QBrush& brush);
        void strokePath(const QPen& pen);
        void clipToPath();

        // Draws the picture upright into the rectangle (drawing coordinates, (x, y) its bottom left
        // corner), stretched to fill it. The painter's own drawImage would show it upside down.
        void drawImage(const QRectF& rect, const QImage& image);

    private:
        friend class GFX;
        QImage finish();

        QImage _image;
        QPainter _painter;  // after _image: ends before the image goes
        QColorSpace _colorSpace;
        QPainterPath _path;
        double _scale;
    };

    GFX() = delete;

    // The screen scale of the current device; 1 when it names none.
    static double scale();

    // A new drawing of size × scale pixels (whole pixels, rounded down).
    static std::unique_ptr<ImageContext> beginImageContext(const QSizeF& size);
    // The drawing's colour space; none without a drawing.
    static QColorSpace colorSpace(const ImageContext* context);
    // The drawing's pixels as an image carrying the drawing's scale; the drawing is gone afterwards.
    // Null for no drawing or one without pixels.
    static QImage endImageContext(std::unique_ptr<ImageContext> context);

    // Adds a rounded rectangle (corner radius clamped to half the shorter side) to the drawing's path,
    // as an open figure from the left edge round all four corners; the caller fills, strokes or clips.
    static void createRoundedRect(const QRectF& rect, double radius, ImageContext* inContext);

    // The picture as large as fits inside the size (points), proportions kept, centred on a
    // transparent ground, at screen scale. Without a picture, a transparent image of the size.
    static QImage fitImage(const QImage& image, const QSizeF& toSize);

    // The picture stretched to fill the size (points), proportions not kept, at the picture's own scale.
    static QImage resizeImage(const QImage& image, const QSizeF& size);

    // The picture inset by the margin (points) on every side of the size with a soft shadow of the
    // colour around it (no offset, blurred by half the margin), at screen scale. Without a picture,
    // a transparent image of the size.
    static QImage resizeAndShadowImage(const QImage& image, const QColor& color, const QSizeF& toSize,
                                       double margin);

    // The picture at its point size and screen scale, cut to a rectangle inset by half the margin on
    // every side with corners of half the radius (both in points times the scale, as pixels), with a
    // shadow of the border colour offset downwards by the border and blurred by the border (pixels).
    // Null without a picture.
    static QImage roundedImage(const QImage& image, double radius, double margin, int border,
                               const QColor& borderColor);

    // The shadow a drawing casts: its alpha blurred with a Gaussian of standard deviation half the blur
    // (pixels) and tinted with the colour, as a premultiplied image of the drawing's size.
    static QImage shadowOf(const QImage& layer, const QColor& colour, double blur);

    // A panel of the size (points) at screen scale with 8-point corners: the shape filled with the
    // third colour, again one point lower with the fourth and one point higher in half-transparent
    // black, all under a vertical gradient from the first colour (top) to the second (bottom). With
    // translucent gradient colours this shows a dark line along the top and a light one along the
    // bottom. Null (with a warning) unless four colours are given.
    static QImage panelImageOfSize(const QSizeF& size, const QList<QColor>& colors);

    // The chevron of list rows: a ">" of 15 × 22 points at screen scale stroked in the text colour.
    static QImage detailIcon(const QColor& textColor);
};

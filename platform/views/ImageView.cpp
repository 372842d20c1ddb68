/*
 * Shows an image in a widget, placed by the content mode. imageRect() computes the target from the
 * bounds and the image's size in points, and paintEvent() draws into it. Changing the image or
 * mode schedules a repaint but doesn't resize the view; sizeToFit() does that.
 */
#include "ImageView.h"

#include "Image.h"
#include "StretchableImage.h"

#include <QPainter>

#include <cmath>

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

ImageView::ImageView(const QImage& image, QWidget* parent) : QWidget(parent), _image(image) {
    sizeToFit();
}

void ImageView::setImage(const QImage& image) {
    _image = image;
    // The size hint depends on the image, so a layout has to ask for it again.
    updateGeometry();
    update();
}

void ImageView::setContentMode(ContentMode mode) {
    if (_contentMode != mode) {
        _contentMode = mode;
        update();
    }
}

void ImageView::sizeToFit() {
    resize(sizeHint());
}

QSize ImageView::sizeHint() const {
    const QSizeF size = Image::pointSize(_image);
    // Rounds up so that no part of a point is lost: 75 pixels at a ratio of 2 are 37.5 points and
    // give 38.
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QRectF ImageView::imageRect() const {
    const QRectF bounds(rect());
    const QSizeF size = Image::pointSize(_image);
    if (size.isEmpty() || bounds.isEmpty()) {
        return {};
    }
    switch (_contentMode) {
        case ContentMode::ScaleToFill:
            return bounds;
        case ContentMode::AspectFit:
        case ContentMode::AspectFill: {
            // An image of 100 by 50 in bounds of 200 by 200 becomes 200 by 100 at y 50 with
            // AspectFit, and 400 by 200 at x -100 with AspectFill, where the sides are clipped.
            const QSizeF scaled = size.scaled(bounds.size(), _contentMode == ContentMode::AspectFit
                                                                 ? Qt::KeepAspectRatio
                                                                 : Qt::KeepAspectRatioByExpanding);
            QRectF target(QPointF(), scaled);
            target.moveCenter(bounds.center());
            return target;
        }
        case ContentMode::Center: {
            QRectF target(QPointF(), size);
            target.moveCenter(bounds.center());
            return target;
        }
        case ContentMode::Top:
            return QRectF(bounds.center().x() - size.width() / 2, 0, size.width(), size.height());
        case ContentMode::Bottom:
            return QRectF(bounds.center().x() - size.width() / 2, bounds.height() - size.height(),
                          size.width(), size.height());
    }
    return bounds;
}

void ImageView::paintEvent(QPaintEvent*) {
    const QRectF target = imageRect();
    // Covers a null image and empty bounds, for which imageRect() gives an empty rectangle.
    if (target.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    StretchableImage::draw(painter, target, _image);
}

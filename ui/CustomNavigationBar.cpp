/*
 * Paints one picture over the whole bar, or leaves the painting to the base class when the picture
 * is null.
 */
#include "CustomNavigationBar.h"

#include "platform/views/StretchableImage.h"
#include "platform/views/View.h"

#include <QPainter>

CustomNavigationBar::CustomNavigationBar(const QRect& frame, const QImage& image, QWidget* parent)
    : NavigationBar(frame, parent), _image(image) {
    // Qt must repaint what lies behind the bar and fill in no background itself, or transparent
    // parts would not show it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_NoSystemBackground, true);
    View::setBackgroundColor(this, Qt::transparent);
}

void CustomNavigationBar::paintEvent(QPaintEvent* event) {
    if (_image.isNull()) {
        NavigationBar::paintEvent(event);
        return;
    }
    // Nothing of the bar's own background: the picture alone, upright, over the whole bar.
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    StretchableImage::draw(painter, QRectF(rect()), _image);
}

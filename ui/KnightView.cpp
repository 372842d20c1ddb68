#include "KnightView.h"

#include "platform/views/Animator.h"
#include "platform/views/View.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

KnightView::KnightView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
}

void KnightView::setNeedsDisplay() {
    // Full: above two segments short of the scale. The alpha read is the model value, so a fade-out
    // still waiting for its delay counts as hidden and a falling level brings the bar back.
    const bool full = _value > _maxValue - 2;
    const bool shown = View::alpha(this) > 0;
    if (full && shown) {
        Animator::animate(0.5, 1.5, Animator::curve(Animator::Curve::EaseInOut),
                          [this]() { Animator::setAlpha(this, 0); });
    } else if (!full && !shown) {
        Animator::Options options;
        options.duration = 0.5;
        // From what is on screen: the bar may still be showing while its fade-out waits.
        options.beginFromCurrentState = true;
        Animator::animate(options, [this]() { Animator::setAlpha(this, 1); });
    }
    update();
}

void KnightView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = rect();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, QColor::fromRgbF(0, 0, 0, 0.3));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double lit = std::trunc(_value);
    if (lit < 1 || _maxValue <= 0) {
        return;
    }
    const double pitch = bounds.width() / _maxValue;
    const double h = bounds.height();
    // Past the right edge the painter's clip cuts the segments off.
    for (int i = 0; i < int(std::min(lit, 100000.0)); ++i) {
        const double red = std::clamp(1.5 - i / _maxValue, 0.0, 1.0);
        const double green = std::clamp(1.5 * i / _maxValue, 0.0, 1.0);
        painter.fillRect(QRectF(1 + i * pitch, 1, pitch - 2, h - 2), QColor::fromRgbF(red, green, 0, 1));
        if (1 + (i + 1) * pitch > bounds.width()) {
            break;
        }
    }
}

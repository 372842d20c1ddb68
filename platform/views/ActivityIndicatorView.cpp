/*
 * Paints a ring of fading spokes and advances the leading one from a repeating timer. Two separate
 * decisions drive it: updateVisibility() shows or hides the widget from the animating and
 * hides-when-stopped flags, and updateTurning() runs the timer only while the widget is both
 * animating and visible. Show and hide events feed back into the second, so the timer follows the
 * pages around the widget. The current step is kept when the spinner stops, and a new start goes
 * on from there.
 */
#include "ActivityIndicatorView.h"

#include "platform/foundation/RunLoop.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int SpokeCount = 12;
// The faintest spoke, just behind the leading one.
constexpr double FaintestOpacity = 0.2;

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(Style style, QWidget* parent)
    : QWidget(parent),
      _style(style),
      _color(style == Style::Gray ? QColor(128, 128, 128) : QColor(Qt::white)),
      _timer(new Timer(this)) {
    // Clicks pass through to whatever lies beneath the spinner.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeForStyle(style));
    updateVisibility();
}

ActivityIndicatorView::~ActivityIndicatorView() = default;

QSize ActivityIndicatorView::sizeForStyle(Style style) {
    return style == Style::WhiteLarge ? QSize(37, 37) : QSize(20, 20);
}

QSize ActivityIndicatorView::sizeHint() const {
    return sizeForStyle(_style);
}

void ActivityIndicatorView::startAnimating() {
    if (_animating) {
        return;
    }
    // The flag is set first because both calls below read it. If showing the widget already
    // started the timer through showEvent(), updateTurning() finds it active and leaves its rhythm
    // alone.
    _animating = true;
    updateVisibility();
    updateTurning();
    update();
}

void ActivityIndicatorView::updateTurning() {
    // Only while it can be seen: a spinner on a hidden page costs nothing.
    if (!_animating || !isVisible()) {
        _timer->stop();
        return;
    }
    if (!_timer->isActive()) {
        _timer->start(1.0 / SpokeCount, true, [this]() {
            // Hidden with a superview that was never shown, it hears of no hide: it looks itself.
            if (!isVisible()) {
                _timer->stop();
                return;
            }
            // Wraps from 11 back to 0, which keeps the step a valid spoke index.
            _step = (_step + 1) % SpokeCount;
            update();
        });
    }
}

void ActivityIndicatorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTurning();
}

void ActivityIndicatorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTurning();
}

void ActivityIndicatorView::stopAnimating() {
    if (!_animating) {
        return;
    }
    _animating = false;
    _timer->stop();
    updateVisibility();
    update();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    _hidesWhenStopped = hides;
    updateVisibility();
}

void ActivityIndicatorView::setBackgroundColor(const QColor& color) {
    _backgroundColor = color;
    update();
}

void ActivityIndicatorView::setCornerRadius(double radius) {
    // A negative, infinite or NaN radius becomes 0, meaning square corners. The upper limit
    // depends on the size and is applied when painting.
    _cornerRadius = std::isfinite(radius) && radius > 0 ? radius : 0;
    update();
}

void ActivityIndicatorView::setColor(const QColor& color) {
    _color = color;
    update();
}

void ActivityIndicatorView::updateVisibility() {
    if (_hidesWhenStopped && !_animating) {
        // Stopping before there is a parent also cancels the postponed show, so a later parent
        // does not bring up a stopped spinner.
        _showWhenParented = false;
        hide();
        return;
    }
    // Showing a widget without a parent would open a window of its own: wait for the superview.
    if (parentWidget()) {
        _showWhenParented = false;
        show();
    } else {
        _showWhenParented = true;
    }
}

void ActivityIndicatorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Completes the show that updateVisibility() postponed. Other parent changes are left alone.
    if (event->type() == QEvent::ParentChange && _showWhenParented && parentWidget()) {
        updateVisibility();
    }
}

void ActivityIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_backgroundColor.isValid() && _backgroundColor.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(_backgroundColor);
        // A radius above half the shorter side is cut to that half, which gives fully rounded
        // ends.
        const double radius = std::min({_cornerRadius, width() / 2.0, height() / 2.0});
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }

    // The spokes keep the style's proportions whatever the bounds, centred in them.
    const double side = sizeForStyle(_style).width();
    const double spokeWidth = side * 0.095;
    // The round cap adds half the pen's width, so the line ends that much earlier. At side 20 the
    // pen is 1.9 wide and the line runs from 5 to 9.05, its cap just touching 10.
    const double outer = side / 2 - spokeWidth / 2;
    const double inner = side * 0.25;
    painter.translate(QRectF(rect()).center());
    QPen pen(_color, spokeWidth, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < SpokeCount; ++i) {
        // How many steps this spoke trails the leading one.
        const int behind = (_step - i + SpokeCount) % SpokeCount;
        QColor color = _color;
        color.setAlphaF(float(_color.alphaF() * (1.0 - behind * (1.0 - FaintestOpacity) / (SpokeCount - 1))));
        pen.setColor(color);
        painter.setPen(pen);
        // Each rotation is undone before the next, so the angles count from the top instead of
        // adding up.
        painter.save();
        painter.rotate(i * 360.0 / SpokeCount);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        painter.restore();
    }
}

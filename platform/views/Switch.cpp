/*
 * Paints a fixed-size sliding switch and turns mouse input into value changes. Press, move and
 * release share two flags: _tracking lasts from a left press to its release, and _highlighted
 * follows whether the pointer is inside during that time. Painting depends on _on and
 * _highlighted, so code that changes either one also schedules a repaint.
 */
#include "Switch.h"

#include "Fonts.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

const QColor OnColor(0, 127, 234);
const QColor OnColorLight(70, 160, 245);
const QColor OffColor(238, 238, 238);
const QColor OffColorDark(216, 216, 216);
const QColor BorderColor(150, 150, 150);
const QColor OffTextColor(128, 128, 128);

}  // namespace

Switch::Switch(QWidget* parent) : QWidget(parent) {
    setFixedSize(Width, Height);
}

Switch::Switch(const QRect& frame, QWidget* parent) : Switch(parent) {
    move(frame.topLeft());
}

void Switch::setOn(bool on, bool) {
    if (_on != on) {
        _on = on;
        update();
    }
}

// Height doubles as the knob's diameter. Off puts the knob at x 0, on at 79 - 27 = 52.
QRectF Switch::knobRect() const {
    const double size = Height;
    return QRectF(_on ? Width - size : 0, 0, size, size);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Moved in by half a point so that the one-point border pen stays inside the widget instead of
    // losing its outer half.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QPainterPath outline;
    outline.addRoundedRect(track, radius, radius);

    const QRectF knob = knobRect();
    // The two track colours meet under the knob's centre, which hides the seam: x 65.5 when on (52
    // + 13.5), 13.5 when off.
    const double split = knob.center().x();
    painter.save();
    painter.setClipPath(outline);
    QLinearGradient on(0, 0, 0, Height);
    on.setColorAt(0, OnColor);
    on.setColorAt(1, OnColorLight);
    painter.fillRect(QRectF(0, 0, split, Height), on);
    QLinearGradient off(0, 0, 0, Height);
    off.setColorAt(0, OffColorDark);
    off.setColorAt(1, OffColor);
    painter.fillRect(QRectF(split, 0, Width - split, Height), off);

    QFont font = Fonts::boldSystemFontOfSize(16);
    painter.setFont(font);
    // The word is centred in the part the knob leaves free: x 0 to 52 for ON, 27 to 79 for OFF.
    if (_on) {
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, knob.left(), Height), Qt::AlignCenter, QStringLiteral("ON"));
    } else {
        painter.setPen(OffTextColor);
        painter.drawText(QRectF(knob.right(), 0, Width - knob.right(), Height), Qt::AlignCenter,
                         QStringLiteral("OFF"));
    }
    painter.restore();

    painter.setPen(QPen(BorderColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    QLinearGradient knobFill(0, 0, 0, Height);
    knobFill.setColorAt(0, _highlighted ? QColor(220, 220, 220) : QColor(Qt::white));
    knobFill.setColorAt(1, _highlighted ? QColor(190, 190, 190) : QColor(226, 226, 226));
    painter.setBrush(knobFill);
    painter.setPen(QPen(BorderColor, 1));
    painter.drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
}

void Switch::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _tracking = true;
    _highlighted = true;
    update();
    event->accept();
}

void Switch::mouseMoveEvent(QMouseEvent* event) {
    if (_tracking) {
        // Qt keeps sending moves to the pressed widget when the pointer leaves it, so the
        // highlight can go off and come back within one press.
        const bool inside = QRectF(rect()).contains(event->position());
        if (inside != _highlighted) {
            _highlighted = inside;
            update();
        }
    }
    event->accept();
}

void Switch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_tracking) {
        event->ignore();
        return;
    }
    _tracking = false;
    _highlighted = false;
    // update() only schedules the paint, so this one call also shows the value flipped further
    // down.
    update();
    event->accept();
    if (!QRectF(rect()).contains(event->position())) {
        return;
    }
    _on = !_on;
    // Copies, so an action that replaces the other or deletes the switch finishes safely.
    const Action valueChanged = _valueChanged;
    const Action touchUpInside = _touchUpInside;
    // Becomes null if the first action deletes the switch, and the second action is then skipped.
    QPointer<Switch> self(this);
    if (valueChanged) {
        valueChanged(*this);
    }
    if (self && touchUpInside) {
        touchUpInside(*self);
    }
}

void Switch::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Disabling drops a press in progress, so a later release finds _tracking false and flips
    // nothing.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        _tracking = false;
        _highlighted = false;
        update();
    }
}

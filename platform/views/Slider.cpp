/*
 * Maps a float range onto the whole-number positions of a QSlider. Changes from code are clamped
 * and passed to the control by placeThumb; changes from the control come back through
 * controlMoved. The _placing flag keeps the first path from setting off the second.
 */
#include "Slider.h"

#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

const char* const SliderStyle =
    "QSlider { background: transparent; }"
    "QSlider::groove:horizontal { height: 9px; border-radius: 4px; border: 1px solid rgba(0,0,0,110);"
    " background: white; }"
    "QSlider::sub-page:horizontal { height: 9px; border-radius: 4px; border: 1px solid rgba(0,0,0,110);"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6fa3f5, stop:1 #1f5fd8); }"
    "QSlider::handle:horizontal { width: 21px; height: 21px; margin: -7px 0; border-radius: 11px;"
    " border: 1px solid rgba(0,0,0,90);"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white, stop:1 #d6d6d6); }";

}  // namespace

Slider::Slider(QWidget* parent) : QWidget(parent), _control(new QSlider(Qt::Horizontal, this)) {
    _control->setRange(0, Steps);
    _control->setStyleSheet(QLatin1String(SliderStyle));
    _control->setFocusPolicy(Qt::NoFocus);
    connect(_control, &QSlider::valueChanged, this, &Slider::controlMoved);
    connect(_control, &QSlider::sliderReleased, this, &Slider::controlReleased);
    resize(sizeHint());
}

Slider::~Slider() = default;

QSize Slider::sizeHint() const {
    return QSize(118, 23);
}

void Slider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _control->setGeometry(rect());
}

// NaN and infinities are ignored here and in the range setters, so they never reach the clamping
// or the rounding.
void Slider::setValue(float value) {
    if (!std::isfinite(value)) {
        return;
    }
    _value = value;
    clampValue();
    placeThumb();
}

void Slider::setMinimumValue(float minimum) {
    if (!std::isfinite(minimum)) {
        return;
    }
    _minimum = minimum;
    // A minimum above the maximum pushes the maximum up: with 0 to 1, a minimum of 5 gives 5 to 5.
    // std::clamp needs this order.
    _maximum = std::max(_maximum, _minimum);
    clampValue();
    placeThumb();
}

void Slider::setMaximumValue(float maximum) {
    if (!std::isfinite(maximum)) {
        return;
    }
    _maximum = std::max(maximum, _minimum);
    clampValue();
    placeThumb();
}

void Slider::clampValue() {
    _value = std::clamp(_value, _minimum, _maximum);
}

void Slider::placeThumb() {
    const float span = _maximum - _minimum;
    // In a range of 0 to 50, the value 12.5 lands on position 2500. An empty range puts the thumb
    // at 0 instead of dividing by zero.
    const int position = span > 0 ? int(std::lround((_value - _minimum) / span * Steps)) : 0;
    // setValue emits valueChanged at once; without the flag, controlMoved would replace 0.33333 by
    // the rounded 0.3333 and run the callback.
    _placing = true;
    _control->setValue(position);
    _placing = false;
}

void Slider::controlMoved(int position) {
    if (_placing) {
        return;
    }
    _value = _minimum + (_maximum - _minimum) * float(position) / float(Steps);
    clampValue();
    if (!_continuous && _control->isSliderDown()) {
        // The value is already up to date during the drag; just the callback waits for
        // controlReleased.
        _changedWhileDragging = true;
        return;
    }
    if (_valueChanged) {
        _valueChanged(*this);
    }
}

void Slider::controlReleased() {
    // A press and release without movement reports nothing.
    if (_changedWhileDragging) {
        _changedWhileDragging = false;
        if (_valueChanged) {
            _valueChanged(*this);
        }
    }
}

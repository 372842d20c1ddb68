// A horizontal slider with a continuous value between a minimum and a maximum (0 and 1 by default).
// The value callback runs when a person moves the thumb, never for setValue.
#pragma once

#include <QWidget>

#include <functional>

class QSlider;

class Slider : public QWidget {
    Q_OBJECT
public:
    using ValueChanged = std::function<void(Slider& slider)>;

    // Thumb positions along the track.
    static constexpr int Steps = 10000;

    explicit Slider(QWidget* parent = nullptr);
    ~Slider() override;

    // Clamped to the range. Exactly the value given reads back, though the thumb moves in steps.
    void setValue(float value);
    float value() const { return _value; }

    // The value is clamped into the new range; a maximum below the minimum is raised to it.
    void setMinimumValue(float minimum);
    float minimumValue() const { return _minimum; }
    void setMaximumValue(float maximum);
    float maximumValue() const { return _maximum; }

    // While continuous (the default) the callback runs as the thumb moves; otherwise once it is let go.
    void setContinuous(bool continuous) { _continuous = continuous; }
    bool isContinuous() const { return _continuous; }

    void onValueChanged(ValueChanged callback) { _valueChanged = std::move(callback); }

    // The control underneath, for driving it as a person would.
    QSlider* control() const { return _control; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeThumb();
    void controlMoved(int position);
    void controlReleased();
    void clampValue();

    QSlider* _control = nullptr;
    float _value = 0;
    float _minimum = 0;
    float _maximum = 1;
    bool _continuous = true;
    bool _placing = false;
    bool _changedWhileDragging = false;
    ValueChanged _valueChanged;
};

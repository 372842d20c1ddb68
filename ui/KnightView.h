// The buffer bar: a thin strip of segments, red at the left turning yellow and green, lit up to the
// current level of the stream's buffer. It fades in while the level is low and fades out, after a
// pause, once it is nearly full, so a healthy stream shows no bar.
#pragma once

#include <QWidget>

class KnightView : public QWidget {
    Q_OBJECT
public:
    explicit KnightView(const QRect& frame, QWidget* parent = nullptr);

    // Lit segments: the whole part of the value.
    double value() const { return _value; }
    void setValue(double value) { _value = value; }
    // Room for this many segments across the bar.
    double maxValue() const { return _maxValue; }
    void setMaxValue(double maxValue) { _maxValue = maxValue; }

    // The redraw request after new values: paints them and fades the bar in or out by the level.
    void setNeedsDisplay();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _value = 0;
    double _maxValue = 0;
};

// The on/off switch: a painted 79 x 27 point control (any other size given is ignored). A press
// released inside it flips the value, then runs the value-changed action and the touch-up-inside
// action, in that order, with the new value readable from the sender. A release outside changes
// nothing and runs nothing. setOn never runs the actions.
#pragma once

#include <QWidget>

#include <functional>

class Switch : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 79;
    static constexpr int Height = 27;

    using Action = std::function<void(Switch& sender)>;

    explicit Switch(QWidget* parent = nullptr);
    // Only the frame's origin counts.
    explicit Switch(const QRect& frame, QWidget* parent = nullptr);

    // The knob moves at once; the animated flag is accepted for callers that pass it.
    void setOn(bool on, bool animated = false);
    bool isOn() const { return _on; }

    // On while a press is held inside the switch.
    bool isHighlighted() const { return _highlighted; }

    void onValueChanged(Action action) { _valueChanged = std::move(action); }
    void onTouchUpInside(Action action) { _touchUpInside = std::move(action); }

    // Where the knob is drawn, in the switch's coordinates.
    QRectF knobRect() const;

    QSize sizeHint() const override { return QSize(Width, Height); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool _on = false;
    bool _tracking = false;
    bool _highlighted = false;
    Action _valueChanged;
    Action _touchUpInside;
};

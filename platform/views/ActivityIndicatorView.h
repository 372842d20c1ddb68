// The spinner: twelve spokes around the centre, the leading one opaque and the ones behind it fading,
// stepping one spoke every twelfth of a second while animating.
#pragma once

#include <QColor>
#include <QWidget>

class Timer;

class ActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    enum class Style { WhiteLarge, White, Gray };

    // The frame takes the style's size: 37x37 points for WhiteLarge, 20x20 for the others.
    explicit ActivityIndicatorView(Style style = Style::White, QWidget* parent = nullptr);
    ~ActivityIndicatorView() override;

    Style style() const { return _style; }
    static QSize sizeForStyle(Style style);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return _animating; }

    // While set (the default) the indicator is hidden whenever it is stopped.
    void setHidesWhenStopped(bool hides);
    bool hidesWhenStopped() const { return _hidesWhenStopped; }

    // Painted as a rounded rectangle over the whole bounds; transparent by default.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return _backgroundColor; }
    void setCornerRadius(double radius);
    double cornerRadius() const { return _cornerRadius; }

    // The spokes' colour: white for the white styles, grey for Gray.
    QColor color() const { return _color; }
    void setColor(const QColor& color);

    // The spoke drawn opaque, 0..11 clockwise from the top.
    int leadingSpoke() const { return _step; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTurning();
    void updateVisibility();

    Style _style;
    QColor _color;
    QColor _backgroundColor = Qt::transparent;
    double _cornerRadius = 0;
    bool _animating = false;
    bool _hidesWhenStopped = true;
    bool _showWhenParented = false;
    int _step = 0;
    Timer* _timer = nullptr;
};

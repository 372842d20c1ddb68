// A button: per state an image, a background image, a title, a title colour and a title shadow
// colour; content, title and image edge insets; content alignment; a selected flag; and one action,
// run on touch-up-inside (a press and a release inside the bounds; a release outside runs nothing).
//
// Layout inside the bounds less the content insets (the content rectangle): the image sits left of
// the title. The title's area is the content rectangle less the title insets and less the image's
// width on the left; the image's area is the content rectangle less the image insets and less the
// title's width on the right. Each is placed in its area by the content alignment (centred by
// default), the title cut to its area's width, an image larger than the content rectangle shrunk
// with its aspect kept. The background image fills the bounds (stretchable images by their caps).
//
// A state without a value of its own falls back to the selected state's value (when selected), then
// to the normal state's. While highlighted without a highlighted image of its own, images darken
// unless adjustsImageWhenHighlighted is off; showsTouchWhenHighlighted paints a white glow.
#pragma once

#include <QColor>
#include <QFlags>
#include <QImage>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class Label;

class Button : public QWidget {
    Q_OBJECT
public:
    enum StateFlag { Normal = 0, Highlighted = 1 << 0, Disabled = 1 << 1, Selected = 1 << 2 };
    Q_DECLARE_FLAGS(State, StateFlag)

    // Custom: nothing drawn but what the button is given. Done: the bar's system "Done" button, a
    // bordered blue button with a white bold title, sized to its title and 30 points high.
    enum class Type { Custom, Done };

    enum class HorizontalAlignment { Center, Left, Right, Fill };
    enum class VerticalAlignment { Center, Top, Bottom, Fill };

    // In the platform's order.
    struct EdgeInsets {
        double top = 0;
        double left = 0;
        double bottom = 0;
        double right = 0;
    };

    using Action = std::function<void(Button& sender)>;

    explicit Button(QWidget* parent = nullptr);
    explicit Button(Type type, QWidget* parent = nullptr);
    ~Button() override;

    Type type() const { return _type; }

    void setImage(const QImage& image, State state = Normal);
    QImage image(State state = Normal) const;
    void setBackgroundImage(const QImage& image, State state = Normal);
    QImage backgroundImage(State state = Normal) const;
    void setTitle(const QString& title, State state = Normal);
    QString title(State state = Normal) const;
    // Default: white.
    void setTitleColor(const QColor& color, State state = Normal);
    QColor titleColor(State state = Normal) const;
    // Default: none.
    void setTitleShadowColor(const QColor& color, State state = Normal);
    QColor titleShadowColor(State state = Normal) const;

    // What the current state shows.
    QImage currentImage() const { return image(state()); }
    QImage currentBackgroundImage() const { return backgroundImage(state()); }
    QString currentTitle() const { return title(state()); }

    // The title's label: font (default the bold system font of size 15), shadow offset, lines, line
    // break mode. Its text and colours follow the state.
    Label* titleLabel() const { return _titleLabel; }

    void setContentEdgeInsets(const EdgeInsets& insets);
    EdgeInsets contentEdgeInsets() const { return _contentEdgeInsets; }
    void setTitleEdgeInsets(const EdgeInsets& insets);
    EdgeInsets titleEdgeInsets() const { return _titleEdgeInsets; }
    void setImageEdgeInsets(const EdgeInsets& insets);
    EdgeInsets imageEdgeInsets() const { return _imageEdgeInsets; }

    void setContentHorizontalAlignment(HorizontalAlignment alignment);
    HorizontalAlignment contentHorizontalAlignment() const { return _horizontal; }
    void setContentVerticalAlignment(VerticalAlignment alignment);
    VerticalAlignment contentVerticalAlignment() const { return _vertical; }

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    // On while a press is held inside the button.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return _highlighted; }
    // Normal, or the flags of highlighted, disabled (QWidget::isEnabled false) and selected.
    State state() const;

    // Default: on.
    void setAdjustsImageWhenHighlighted(bool adjusts);
    bool adjustsImageWhenHighlighted() const { return _adjustsImageWhenHighlighted; }
    // Default: on; disabled images draw at a third of their strength.
    void setAdjustsImageWhenDisabled(bool adjusts);
    bool adjustsImageWhenDisabled() const { return _adjustsImageWhenDisabled; }
    // Default: off.
    void setShowsTouchWhenHighlighted(bool shows);
    bool showsTouchWhenHighlighted() const { return _showsTouchWhenHighlighted; }

    // Runs on touch-up-inside; replaces any action set before. The action may delete the button
    // (through View::removeFromSuperview).
    void onTouchUpInside(Action action) { _touchUpInside = std::move(action); }
    // Runs the action as a finished touch would.
    void sendTouchUpInside();

    // Where the current state's content goes, in the button's coordinates.
    QRectF contentRect() const;
    QRectF titleRect() const;
    QRectF imageRect() const;

    // The content's size plus the content insets; Done buttons keep their own size.
    QSize sizeHint() const override;
    void sizeToFit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    template <typename T>
    static T lookUp(const QMap<int, T>& values, State state);
    template <typename T>
    static T exact(const QMap<int, T>& values, State state);

    QSizeF imageSize() const;
    QSizeF titleSize(double room) const;
    void stateChanged();
    void makeDone();

    Type _type = Type::Custom;
    Label* _titleLabel = nullptr;
    QMap<int, QImage> _images;
    QMap<int, QImage> _backgroundImages;
    QMap<int, QString> _titles;
    QMap<int, QColor> _titleColors;
    QMap<int, QColor> _titleShadowColors;
    EdgeInsets _contentEdgeInsets;
    EdgeInsets _titleEdgeInsets;
    EdgeInsets _imageEdgeInsets;
    HorizontalAlignment _horizontal = HorizontalAlignment::Center;
    VerticalAlignment _vertical = VerticalAlignment::Center;
    bool _selected = false;
    bool _highlighted = false;
    bool _tracking = false;
    bool _adjustsImageWhenHighlighted = true;
    bool _adjustsImageWhenDisabled = true;
    bool _showsTouchWhenHighlighted = false;
    Action _touchUpInside;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Button::State)

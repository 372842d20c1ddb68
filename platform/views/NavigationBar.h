// A navigation bar: a stack of navigation items, the top one shown as a centred title between a left
// and a right item.
//
// Items. A NavigationItem carries a title, an optional title view shown in place of the title, a left
// and a right item (a Button or any widget) and the title its back button has on the item above it.
// The item owns the widgets given to it (they live in a hidden holder while the item is not shown);
// a widget replaced by another one is deleted. An item pushed onto a bar belongs to the bar; a popped
// item is deleted on a later turn of the event loop, once its animation has ended.
//
// Layout of the top item, in a bar of width W and height H: the left widget at x = Margin, the right
// widget at x = W - Margin - its width, both at their own size (their size hint when they have none)
// and centred vertically. The left widget is the item's left item, or else, when an item lies below
// it and the back button is not hidden, the back button: its title is the item below's
// backButtonTitle, else its title, else "Back". Pressing the back button pops the top item. The title
// (white bold system font of size 20, black shadow one point up) or the title view is centred on the
// bar and moved inwards to stay Gap points clear of the left and right widgets; a title wider than the
// room between them fills that room and shrinks its font to fit (down to MinimumTitleFontSize).
//
// Push and pop. The model state changes at once: topItem(), backItem(), the widgets of the new top
// item are in place (their model frames and alphas) right after the call. When animated, only the
// painted values move, on the application clock for TransitionDuration seconds (ease-in-out): on a
// push the old title slides half the bar's width to the left while it fades out and the new one comes
// in from half the bar's width to the right while it fades in; the side widgets cross-fade. A pop
// runs the other way. Every pop asks the delegate first (shouldPopItem) and does nothing when it says
// no.
//
// Look: the default style is a blue-grey gradient, the black style the platform's black bar (a dark
// gradient under a light top line, with a black bottom line); a tint colour makes the gradient from
// that colour. A background image replaces all of it: it is drawn over the whole bar (stretchable
// images by their caps, others scaled to fill), and the bar itself paints nothing else.
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class Button;
class Label;
class NavigationBar;
class NavigationItem;

class NavigationBarDelegate {
public:
    NavigationBarDelegate() = default;
    NavigationBarDelegate(const NavigationBarDelegate&) = delete;
    NavigationBarDelegate& operator=(const NavigationBarDelegate&) = delete;
    virtual ~NavigationBarDelegate() = default;

    // Asked before every pop, with the item that would go; false leaves the bar as it is. By default yes.
    virtual bool shouldPopItem(NavigationBar& bar, NavigationItem& item);

private:
    friend class NavigationBar;
    std::shared_ptr<char> _alive = std::make_shared<char>();
};

class NavigationItem : public QObject {
    Q_OBJECT
public:
    explicit NavigationItem(const QString& title = {}, QObject* parent = nullptr);
    ~NavigationItem() override;

    void setTitle(const QString& title);
    QString title() const { return _title; }

    // Shown in place of the title; nullptr (the default) shows the title.
    void setTitleView(QWidget* view);
    QWidget* titleView() const { return _titleView; }

    // nullptr (the default): none; without a left item the bar shows the back button.
    void setLeftItem(QWidget* item);
    QWidget* leftItem() const { return _leftItem; }
    void setRightItem(QWidget* item);
    QWidget* rightItem() const { return _rightItem; }

    // The back button's title on the item pushed above this one; empty (the default) uses the title.
    void setBackButtonTitle(const QString& title);
    QString backButtonTitle() const { return _backButtonTitle; }

    // Default: off.
    void setHidesBackButton(bool hides);
    bool hidesBackButton() const { return _hidesBackButton; }

    // The bar the item is on, nullptr when none.
    NavigationBar* navigationBar() const { return _bar; }

private:
    friend class NavigationBar;
    void replace(QPointer<QWidget>& slot, QWidget* widget);
    void changed();

    QString _title;
    QString _backButtonTitle;
    bool _hidesBackButton = false;
    // Parent of the item's widgets while the bar does not show them.
    std::unique_ptr<QWidget> _holder;
    QPointer<QWidget> _titleView;
    QPointer<QWidget> _leftItem;
    QPointer<QWidget> _rightItem;
    // Made by the bar.
    QPointer<Label> _titleLabel;
    QPointer<Button> _backButton;
    // Whether the bar shows the back button as the left widget.
    bool _showsBack = false;
    QPointer<NavigationBar> _bar;
};

class NavigationBar : public QWidget {
    Q_OBJECT
public:
    enum class BarStyle { Default, Black };

    static constexpr double DefaultHeight = 44;
    static constexpr double DefaultWidth = 320;
    static constexpr double Margin = 5;
    static constexpr double Gap = 5;
    static constexpr double TitleFontSize = 20;
    static constexpr double MinimumTitleFontSize = 12;
    static constexpr double BackButtonHeight = 30;
    static constexpr double BackButtonFontSize = 12;
    // Room left and right of the back button's title (the left one holds the arrow point).
    static constexpr double BackButtonLeftInset = 12;
    static constexpr double BackButtonRightInset = 7;
    static constexpr double TransitionDuration = 0.35;

    // DefaultWidth (or the parent's width) by DefaultHeight.
    explicit NavigationBar(QWidget* parent = nullptr);
    explicit NavigationBar(const QRect& frame, QWidget* parent = nullptr);
    ~NavigationBar() override;

    void setDelegate(NavigationBarDelegate* delegate);
    NavigationBarDelegate* delegate() const;

    // The item becomes the top item and belongs to the bar. An item already on a bar is refused.
    void pushNavigationItem(NavigationItem* item, bool animated);
    // Pops the top item unless the stack is empty or the delegate says no; answers whether it popped.
    bool popNavigationItem(bool animated);

    NavigationItem* topItem() const;
    // The item below the top one; nullptr when there is none.
    NavigationItem* backItem() const;
    QList<NavigationItem*> items() const;

    // What the bar shows (or showed last) for an item: its title view or title label, its left widget
    // (left item or back button), its right item, and its back button (nullptr while it shows none).
    QWidget* titleWidget(const NavigationItem* item) const;
    QWidget* leftWidget(const NavigationItem* item) const;
    Button* backButton(const NavigationItem* item) const;

    // The back button title the item shows on the item above it: its back title, else its title,
    // else "Back".
    static QString backTitleOf(const NavigationItem* item);

    void setBarStyle(BarStyle style);
    BarStyle barStyle() const { return _barStyle; }
    // Invalid (the default): the style's colours.
    void setTintColor(const QColor& color);
    QColor tintColor() const { return _tintColor; }
    // Default: off. A translucent bar paints its background at TranslucentAlpha.
    static constexpr double TranslucentAlpha = 0.8;
    void setTranslucent(bool translucent);
    bool isTranslucent() const { return _translucent; }
    // Null (the default): the style's gradient.
    void setBackgroundImage(const QImage& image);
    QImage backgroundImage() const { return _backgroundImage; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class NavigationItem;
    struct Frames {
        QRectF left;
        QRectF title;
        QRectF right;
    };

    void itemChanged(NavigationItem* item);
    void itemDestroyed(NavigationItem* item);
    // Makes the bar's own widgets of the item and sets their looks.
    void prepare(NavigationItem* item);
    QWidget* leftOf(const NavigationItem* item) const;
    QWidget* titleOf(const NavigationItem* item) const;
    Frames framesOf(const NavigationItem* item) const;
    // Puts the item's widgets into the bar, shown, at once at their frames (the title moved by
    // titleDx) and at the alpha; the item's widgets it does not show go back to its holder. With
    // keepMoving, widgets already in the bar are left as they are.
    void attach(NavigationItem* item, double titleDx, double alpha, bool keepMoving = false);
    void detach(NavigationItem* item);
    // Moves (inside an animation: animates) the item's widgets to their frames (the title moved by
    // titleDx) and to the alpha.
    void place(NavigationItem* item, double titleDx, double alpha);
    void transition(NavigationItem* from, NavigationItem* to, bool forward, bool animated);
    // Ends every transition: the top item shown at rest, every other item's widgets put away, popped
    // items deleted.
    void settle();
    QImage backButtonImage() const;
    QColor baseColor() const;

    QList<QPointer<NavigationItem>> _items;
    QList<QPointer<NavigationItem>> _leaving;
    NavigationBarDelegate* _delegate = nullptr;
    std::weak_ptr<char> _delegateAlive;
    BarStyle _barStyle = BarStyle::Default;
    QColor _tintColor;
    bool _translucent = false;
    QImage _backgroundImage;
    QImage _backImage;
    int _generation = 0;
    bool _transitionRunning = false;
    // The bar's size when the items were last put at rest.
    QSize _layoutSize;
};

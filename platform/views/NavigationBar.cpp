/*
 * Keeps a stack of navigation items and shows the top one's left widget, title and right widget
 * over a painted background. An item's widgets live in its hidden holder; attach() moves the shown
 * ones onto the bar and detach() returns them. Push and pop change the stack first, then
 * transition() slides and fades between the old and new top, and settle() puts the bar at rest and
 * releases popped items. A generation counter keeps the end of a superseded transition from
 * disturbing a newer one. Changes to an item come in through itemChanged(), which refreshes the
 * items with prepare() before laying out the top.
 */
#include "NavigationBar.h"

#include "Animator.h"
#include "Button.h"
#include "Fonts.h"
#include "Label.h"
#include "StretchableImage.h"
#include "View.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The default style's colour; the other bar colours derive from it (or from the tint).
const QColor DefaultBaseColor(109, 132, 162);

// The black style.
const QColor BlackTopLine(96, 96, 96);
const QColor BlackGradientTop(56, 56, 56);
const QColor BlackGradientBottom(12, 12, 12);
const QColor BlackBottomLine(0, 0, 0);

const QColor TitleShadowColor(0, 0, 0, 128);

// The back button's background: a bordered bar with a point at the left, at scale 2, stretchable
// by its caps.
constexpr double BackImageWidth = 24;
constexpr int BackImageLeftCap = 14;
constexpr int BackImageTopCap = 14;
constexpr double BackArrowWidth = 11;

// A zero width or height makes a valid size hint stand in for the whole size; without a valid hint
// the widget's own size is kept.
QSizeF sizeOf(const QWidget* widget) {
    QSizeF size = widget->size();
    if (size.isEmpty() && widget->sizeHint().isValid()) {
        size = widget->sizeHint();
    }
    return size;
}

}  // namespace

bool NavigationBarDelegate::shouldPopItem(NavigationBar&, NavigationItem&) {
    return true;
}

// NavigationItem

NavigationItem::NavigationItem(const QString& title, QObject* parent)
    : QObject(parent), _title(title), _holder(std::make_unique<QWidget>()) {
    // The holder stays hidden, so widgets parked in it have an owner without appearing on screen.
    _holder->hide();
}

NavigationItem::~NavigationItem() {
    // Widgets the bar shows go back to the holder, so they end with it.
    for (QWidget* widget :
         {_titleView.data(), _leftItem.data(), _rightItem.data(), static_cast<QWidget*>(_titleLabel.data()),
          static_cast<QWidget*>(_backButton.data())}) {
        // A widget that has since been moved to some other parent is left there and outlives the
        // item.
        if (widget && _bar && widget->parentWidget() == _bar) {
            Animator::removeAllAnimations(widget);
            widget->setParent(_holder.get());
        }
    }
    if (_bar) {
        _bar->itemDestroyed(this);
    }
}

// Swaps the widget in a slot. The old one is deleted only while the holder or the bar still
// parents it, and with deleteLater(), so it can be replaced from within its own handler. The new
// one moves to the holder unless it is already there or on the bar; changed() then lets the bar
// lay it out. A null widget just empties the slot.
void NavigationItem::replace(QPointer<QWidget>& slot, QWidget* widget) {
    if (slot == widget) {
        return;
    }
    QWidget* old = slot;
    slot = widget;
    if (old && (old->parentWidget() == _holder.get() || (_bar && old->parentWidget() == _bar))) {
        Animator::removeAllAnimations(old);
        old->hide();
        old->deleteLater();
    }
    if (widget && widget->parentWidget() != _holder.get() && !(_bar && widget->parentWidget() == _bar)) {
        widget->setParent(_holder.get());
    }
    changed();
}

void NavigationItem::changed() {
    if (_bar) {
        _bar->itemChanged(this);
    }
}

void NavigationItem::setTitle(const QString& title) {
    if (title == _title) {
        return;
    }
    _title = title;
    changed();
}

void NavigationItem::setTitleView(QWidget* view) {
    replace(_titleView, view);
}

void NavigationItem::setLeftItem(QWidget* item) {
    replace(_leftItem, item);
}

void NavigationItem::setRightItem(QWidget* item) {
    replace(_rightItem, item);
}

void NavigationItem::setBackButtonTitle(const QString& title) {
    if (title == _backButtonTitle) {
        return;
    }
    _backButtonTitle = title;
    changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    if (hides == _hidesBackButton) {
        return;
    }
    _hidesBackButton = hides;
    changed();
}

// NavigationBar

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
    resize(int(parent ? parent->width() : DefaultWidth), int(DefaultHeight));
    // The image is drawn once and kept; setBarStyle() and setTintColor() draw it anew.
    _backImage = backButtonImage();
}

NavigationBar::NavigationBar(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    _backImage = backButtonImage();
}

NavigationBar::~NavigationBar() {
    // The items go with the bar's children; they must not report back to a bar half gone.
    for (const auto& list : {_items, _leaving}) {
        for (const QPointer<NavigationItem>& item : list) {
            if (item) {
                item->_bar = nullptr;
            }
        }
    }
    _items.clear();
    _leaving.clear();
}

// The raw pointer is paired with a weak reference to the delegate's _alive token. Once the token
// has expired, delegate() returns null, so a delegate may be destroyed without unregistering.
void NavigationBar::setDelegate(NavigationBarDelegate* delegate) {
    _delegate = delegate;
    _delegateAlive = delegate ? std::weak_ptr<char>(delegate->_alive) : std::weak_ptr<char>();
}

NavigationBarDelegate* NavigationBar::delegate() const {
    return _delegateAlive.expired() ? nullptr : _delegate;
}

NavigationItem* NavigationBar::topItem() const {
    return _items.isEmpty() ? nullptr : _items.last().data();
}

NavigationItem* NavigationBar::backItem() const {
    return _items.size() < 2 ? nullptr : _items.at(_items.size() - 2).data();
}

QList<NavigationItem*> NavigationBar::items() const {
    QList<NavigationItem*> result;
    for (const QPointer<NavigationItem>& item : _items) {
        if (item) {
            result.append(item);
        }
    }
    return result;
}

// A null item also gives "Back". An item titled "Inbox" without a back title gives "Inbox".
QString NavigationBar::backTitleOf(const NavigationItem* item) {
    if (item && !item->backButtonTitle().isEmpty()) {
        return item->backButtonTitle();
    }
    if (item && !item->title().isEmpty()) {
        return item->title();
    }
    return QStringLiteral("Back");
}

// The bar becomes the item's parent and so owns it. An item just popped is refused as well while
// its transition runs, because its _bar is cleared only in settle().
void NavigationBar::pushNavigationItem(NavigationItem* item, bool animated) {
    if (!item || item->_bar) {
        qWarning() << "NavigationBar: an item can be on one bar only";
        return;
    }
    // The old top is read before the append. It is null for the first item, which makes
    // transition() settle at once without animating.
    NavigationItem* from = topItem();
    item->setParent(this);
    item->_bar = this;
    _items.append(item);
    // Must follow the append: prepare() finds the item below through the item's index in _items.
    prepare(item);
    transition(from, item, true, animated);
}

bool NavigationBar::popNavigationItem(bool animated) {
    // Guarded, because the delegate asked below may delete the item or change the stack.
    QPointer<NavigationItem> top = topItem();
    if (!top) {
        return false;
    }
    if (NavigationBarDelegate* d = delegate(); d && !d->shouldPopItem(*this, *top)) {
        return false;
    }
    if (!top || topItem() != top) {
        // The delegate changed the stack itself.
        return false;
    }
    _items.removeLast();
    // The item enters _leaving before transition(), which may settle at once; settle() releases
    // just the items in that list. The last remaining item can be popped too, leaving an empty bar
    // without animation.
    _leaving.append(top);
    transition(top, topItem(), false, animated);
    return true;
}

QWidget* NavigationBar::titleWidget(const NavigationItem* item) const {
    return item ? titleOf(item) : nullptr;
}

QWidget* NavigationBar::leftWidget(const NavigationItem* item) const {
    return item ? leftOf(item) : nullptr;
}

Button* NavigationBar::backButton(const NavigationItem* item) const {
    return item && item->_showsBack ? item->_backButton.data() : nullptr;
}

// The argument is not used: the whole stack is refreshed, so setBarStyle() and setTintColor() can
// pass null to hand out a new back image.
void NavigationBar::itemChanged(NavigationItem* item) {
    Q_UNUSED(item);
    // A change of one item can change the back button of the item above it.
    for (const QPointer<NavigationItem>& each : _items) {
        if (each) {
            prepare(each);
        }
    }
    NavigationItem* top = topItem();
    if (!top) {
        return;
    }
    if (_transitionRunning) {
        // Widgets in motion keep going; the end of the transition puts everything at rest.
        attach(top, 0, 1, true);
        // Returning before the loop below leaves the item covered by a running push on the bar;
        // detaching it now would cut its slide short.
        return;
    }
    attach(top, 0, 1);
    for (const QPointer<NavigationItem>& each : _items) {
        if (each && each != top) {
            detach(each);
        }
    }
}

// Called from the item's destructor, when guarded pointers to it are not cleared yet, so the entry
// is matched by address as well as by null. settle() then shows whichever item is on top now.
void NavigationBar::itemDestroyed(NavigationItem* item) {
    _items.removeIf([item](const QPointer<NavigationItem>& each) { return !each || each == item; });
    _leaving.removeIf([item](const QPointer<NavigationItem>& each) { return !each || each == item; });
    settle();
}

// Can be called repeatedly: the label and back button are created on first need, while the title,
// the back flag and the button's text, image and width are refreshed. The item should already be
// in _items, since an index of -1 is treated like the bottom item and gets no back button.
void NavigationBar::prepare(NavigationItem* item) {
    if (!item->_titleLabel) {
        item->_titleLabel = new Label(item->_holder.get());
        item->_titleLabel->setFont(Fonts::boldSystemFontOfSize(TitleFontSize));
        item->_titleLabel->setTextColor(Qt::white);
        item->_titleLabel->setShadowColor(TitleShadowColor);
        item->_titleLabel->setShadowOffset(QSizeF(0, -1));
        item->_titleLabel->setTextAlignment(Label::TextAlignment::Center);
        item->_titleLabel->setAdjustsFontSizeToFitWidth(true);
        item->_titleLabel->setMinimumFontSize(MinimumTitleFontSize);
    }
    item->_titleLabel->setText(item->title());

    const qsizetype index = _items.indexOf(item);
    // A left item of its own takes the back button's place, even when there is an item below.
    item->_showsBack = index > 0 && !item->_leftItem && !item->_hidesBackButton;
    if (!item->_showsBack) {
        return;
    }
    if (!item->_backButton) {
        item->_backButton = new Button(item->_holder.get());
        Button* button = item->_backButton;
        button->titleLabel()->setFont(Fonts::boldSystemFontOfSize(BackButtonFontSize));
        button->titleLabel()->setShadowOffset(QSizeF(0, -1));
        button->setTitleShadowColor(TitleShadowColor);
        button->setContentEdgeInsets({0, BackButtonLeftInset, 0, BackButtonRightInset});
        button->onTouchUpInside(
            [bar = QPointer<NavigationBar>(this), owner = QPointer<NavigationItem>(item)](Button&) {
                // A tap counts only while the button's item is on top, so tapping a back button
                // that is fading out after a pop does not pop a second item.
                if (bar && owner && bar->topItem() == owner) {
                    bar->popNavigationItem(true);
                }
            });
    }
    Button* button = item->_backButton;
    const QString title = backTitleOf(_items.at(index - 1));
    button->setTitle(title);
    button->setBackgroundImage(_backImage);
    const double titleWidth = std::ceil(Fonts::sizeWithFont(title, button->titleLabel()->font()).width());
    // The button takes at most a third of the width between the margins, but the last step keeps
    // it at least as wide as its two insets, even on a very narrow bar.
    const double widest = std::floor((width() - 2 * Margin) / 3);
    const double buttonWidth = std::min(titleWidth + BackButtonLeftInset + BackButtonRightInset, widest);
    button->resize(int(std::max(buttonWidth, BackButtonLeftInset + BackButtonRightInset)),
                   int(BackButtonHeight));
}

QWidget* NavigationBar::leftOf(const NavigationItem* item) const {
    if (item->_leftItem) {
        return item->_leftItem;
    }
    return item->_showsBack ? item->_backButton.data() : nullptr;
}

QWidget* NavigationBar::titleOf(const NavigationItem* item) const {
    if (item->_titleView) {
        return item->_titleView;
    }
    return item->_titleLabel;
}

// The side widgets are placed first and the title gets the room between them. Works on the item's
// current widgets and flags, so prepare() has to run beforehand.
NavigationBar::Frames NavigationBar::framesOf(const NavigationItem* item) const {
    const double w = width();
    const double h = height();
    Frames frames;
    if (const QWidget* left = leftOf(item)) {
        const QSizeF size = sizeOf(left);
        frames.left = QRectF(Margin, std::round((h - size.height()) / 2), size.width(), size.height());
    }
    if (const QWidget* right = item->_rightItem) {
        const QSizeF size = sizeOf(right);
        frames.right = QRectF(w - Margin - size.width(), std::round((h - size.height()) / 2), size.width(),
                              size.height());
    }
    const double low = frames.left.isNull() ? Margin : frames.left.right() + Gap;
    const double high = frames.right.isNull() ? w - Margin : frames.right.left() - Gap;
    const double room = std::max(0.0, high - low);
    double titleWidth = 0;
    // A title label spans the bar's full height and centres its text itself; a title view keeps
    // its own height.
    double titleHeight = h;
    if (const QWidget* view = item->_titleView) {
        const QSizeF size = sizeOf(view);
        titleWidth = size.width();
        titleHeight = size.height();
    } else if (item->_titleLabel) {
        titleWidth = std::ceil(Fonts::sizeWithFont(item->title(), item->_titleLabel->font()).width());
    }
    const double y = std::round((h - titleHeight) / 2);
    // A title as wide as the room or wider fills it exactly, and the label then shrinks or cuts
    // its text. Handling that case here also keeps the bounds of the clamp below in order, even
    // when the side widgets overlap and the room is 0.
    if (titleWidth >= room) {
        frames.title = QRectF(low, y, room, titleHeight);
    } else {
        // Centred on the whole bar, then pushed aside just enough to clear the side widgets. With
        // a bar 320 wide, a title of 100, low 130 and high 315, the centred x of 110 becomes 130.
        const double x = std::clamp(std::round((w - titleWidth) / 2), low, high - titleWidth);
        frames.title = QRectF(x, y, titleWidth, titleHeight);
    }
    return frames;
}

// Puts an item's shown widgets on the bar at their resting frames, with the title moved by titleDx
// and everything at the given alpha. With keepMoving, widgets already on the bar are left
// untouched, and only those newly arrived are placed.
void NavigationBar::attach(NavigationItem* item, double titleDx, double alpha, bool keepMoving) {
    QWidget* left = leftOf(item);
    QWidget* title = titleOf(item);
    QWidget* right = item->_rightItem;
    // What the item does not show now goes back to its holder.
    for (QWidget* widget :
         {item->_titleView.data(), item->_leftItem.data(), item->_rightItem.data(),
          static_cast<QWidget*>(item->_titleLabel.data()), static_cast<QWidget*>(item->_backButton.data())}) {
        // This catches, for example, a back button whose place a new left item has taken.
        if (widget && widget != left && widget != title && widget != right &&
            widget->parentWidget() == this) {
            Animator::removeAllAnimations(widget);
            widget->setParent(item->_holder.get());
            Animator::setAlpha(widget, 1);
        }
    }
    const Frames frames = framesOf(item);
    const auto put = [&](QWidget* widget, const QRectF& frame) {
        if (!widget) {
            return;
        }
        if (widget->parentWidget() == this && keepMoving) {
            return;
        }
        // Changing the parent hides a widget in Qt, hence the show() further down.
        if (widget->parentWidget() != this) {
            widget->setParent(this);
        }
        Animator::setFrame(widget, frame);
        Animator::setAlpha(widget, alpha);
        widget->show();
        widget->raise();
    };
    put(left, frames.left);
    put(title, frames.title.translated(titleDx, 0));
    put(right, frames.right);
}

// The reverse of attach(). Stops running animations and restores full alpha, so a widget caught
// halfway through a fade does not stay faint. Widgets that are not on the bar are skipped, which
// makes repeated calls harmless.
void NavigationBar::detach(NavigationItem* item) {
    for (QWidget* widget :
         {item->_titleView.data(), item->_leftItem.data(), item->_rightItem.data(),
          static_cast<QWidget*>(item->_titleLabel.data()), static_cast<QWidget*>(item->_backButton.data())}) {
        if (widget && widget->parentWidget() == this) {
            Animator::removeAllAnimations(widget);
            widget->setParent(item->_holder.get());
            Animator::setAlpha(widget, 1);
        }
    }
}

// Sets frames and alphas only. Unlike attach() it changes no parent, visibility or stacking, as
// transition() uses it to describe where the animation ends.
void NavigationBar::place(NavigationItem* item, double titleDx, double alpha) {
    const Frames frames = framesOf(item);
    if (QWidget* left = leftOf(item)) {
        Animator::setFrame(left, frames.left);
        Animator::setAlpha(left, alpha);
    }
    if (QWidget* title = titleOf(item)) {
        Animator::setFrame(title, frames.title.translated(titleDx, 0));
        Animator::setAlpha(title, alpha);
    }
    if (QWidget* right = item->_rightItem) {
        Animator::setFrame(right, frames.right);
        Animator::setAlpha(right, alpha);
    }
}

void NavigationBar::transition(NavigationItem* from, NavigationItem* to, bool forward, bool animated) {
    // Raising the number first makes the completion of a transition still running do nothing.
    const int generation = ++_generation;
    if (!animated || !from || !to || from == to) {
        settle();
        return;
    }
    // Items between the two (left over from a transition still running) go away at once.
    for (const QPointer<NavigationItem>& each : _items) {
        if (each && each != from && each != to) {
            detach(each);
        }
    }
    // On a bar 320 wide, a push starts the new title 160 to the right of its resting place and
    // moves the old one 160 to the left; a pop runs the other way.
    const double slide = width() / 2.0;
    const double sign = forward ? 1 : -1;
    prepare(to);
    attach(to, sign * slide, 0);
    // Normally the old item is on the bar already. Attaching it regardless would snap widgets
    // still moving from an earlier transition to their resting places.
    if (QWidget* title = titleOf(from); title && title->parentWidget() != this) {
        attach(from, 0, 1);
    }
    Animator::Options options;
    options.duration = TransitionDuration;
    options.curve = Animator::curve(Animator::Curve::EaseInOut);
    options.context = this;
    // Set before animate(), so that a settle() at the end of the animation is what clears it.
    // Meanwhile itemChanged() leaves moving widgets alone.
    _transitionRunning = true;
    Animator::animate(
        options,
        [&]() {
            // Only the titles travel; the side widgets fade in their resting places.
            place(to, 0, 1);
            place(from, -sign * slide, 0);
        },
        [this, generation](bool) {
            // After a newer push, pop or resize the numbers differ, and settling here would cut
            // short what that call started.
            if (generation == _generation) {
                settle();
            }
        });
}

// Brings the bar to rest from whatever state it is in: popped items are released, covered ones
// detached and the top one laid out at full alpha. The list is emptied before the loop, so each
// popped item is released once.
void NavigationBar::settle() {
    _transitionRunning = false;
    const QList<QPointer<NavigationItem>> leaving = std::exchange(_leaving, {});
    for (const QPointer<NavigationItem>& item : leaving) {
        if (item) {
            // Detaching comes first, because once _bar is null the item's destructor neither takes
            // widgets back from the bar nor calls itemDestroyed().
            detach(item);
            item->_bar = nullptr;
            item->deleteLater();
        }
    }
    NavigationItem* top = topItem();
    for (const QPointer<NavigationItem>& item : _items) {
        if (item && item != top) {
            detach(item);
        }
    }
    if (top) {
        // Prepared again, because the back button's width depends on the bar's width and its title
        // on the item below.
        prepare(top);
        attach(top, 0, 1);
    }
    // Lets resizeEvent() recognise a size the items are already laid out for.
    _layoutSize = size();
}

void NavigationBar::setBarStyle(BarStyle style) {
    if (style == _barStyle) {
        return;
    }
    _barStyle = style;
    // The image is rebuilt before itemChanged(), since prepare() hands the current one to the back
    // buttons. update() then repaints the bar's own gradient.
    _backImage = backButtonImage();
    itemChanged(nullptr);
    update();
}

void NavigationBar::setTintColor(const QColor& color) {
    if (color == _tintColor) {
        return;
    }
    _tintColor = color;
    _backImage = backButtonImage();
    itemChanged(nullptr);
    update();
}

void NavigationBar::setTranslucent(bool translucent) {
    _translucent = translucent;
    update();
}

void NavigationBar::setBackgroundImage(const QImage& image) {
    _backgroundImage = image;
    update();
}

QSize NavigationBar::sizeHint() const {
    return QSize(int(DefaultWidth), int(DefaultHeight));
}

QColor NavigationBar::baseColor() const {
    return _tintColor.isValid() ? _tintColor : DefaultBaseColor;
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds = rect();
    // A background image replaces all the drawing below, and since the opacity is set later, the
    // translucent setting does not affect it.
    if (!_backgroundImage.isNull()) {
        StretchableImage::draw(painter, bounds, _backgroundImage);
        return;
    }
    if (_translucent) {
        painter.setOpacity(TranslucentAlpha);
    }
    // A valid tint overrides the black style, here and in the back button's image.
    const bool black = _barStyle == BarStyle::Black && !_tintColor.isValid();
    const QColor base = baseColor();
    const QColor topLine = black ? BlackTopLine : base.lighter(150);
    const QColor bottomLine = black ? BlackBottomLine : base.darker(200);
    // The gradient runs between the two edge lines: at a height of 44 it covers y 1 to 43, with
    // the lines at 0 to 1 and 43 to 44.
    QLinearGradient fill(0, 1, 0, bounds.height() - 1);
    fill.setColorAt(0, black ? BlackGradientTop : base.lighter(125));
    fill.setColorAt(1, black ? BlackGradientBottom : base.darker(125));
    painter.fillRect(bounds.adjusted(0, 1, 0, -1), fill);
    painter.fillRect(QRectF(0, 0, bounds.width(), 1), topLine);
    painter.fillRect(QRectF(0, bounds.height() - 1, bounds.width(), 1), bottomLine);
}

void NavigationBar::resizeEvent(QResizeEvent*) {
    // Qt reports a hidden widget's resizing late (when it is shown or rendered); only a size the
    // items are not laid out for yet counts.
    if (topItem() && size() != _layoutSize) {
        // The running transition was computed for the old size, so its completion is made void and
        // settle() lays out the end state right away.
        ++_generation;
        settle();
    }
}

QImage NavigationBar::backButtonImage() const {
    constexpr double scale = 2;
    const double h = BackButtonHeight;
    const double w = BackImageWidth;
    // Two pixels per point: the width of 24 points makes 48 pixels. With the device pixel ratio
    // set, the path below is still given in points.
    QImage image(QSize(int(w * scale), int(h * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The straight edges run on half points so that the outline, one point wide, stays inside the
    // image: centred on 23.5, the right edge covers 23 to 24.
    path.moveTo(1, h / 2);
    path.lineTo(BackArrowWidth, 0.5);
    path.lineTo(w - 4.5, 0.5);
    path.quadTo(w - 0.5, 0.5, w - 0.5, 4.5);
    path.lineTo(w - 0.5, h - 4.5);
    path.quadTo(w - 0.5, h - 0.5, w - 4.5, h - 0.5);
    path.lineTo(BackArrowWidth, h - 0.5);
    path.closeSubpath();
    const bool black = _barStyle == BarStyle::Black && !_tintColor.isValid();
    const QColor base = baseColor();
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, black ? QColor(78, 78, 78) : base.lighter(110));
    fill.setColorAt(1, black ? QColor(26, 26, 26) : base.darker(130));
    painter.fillPath(path, fill);
    painter.setPen(QPen(black ? QColor(0, 0, 0) : base.darker(250), 1));
    painter.drawPath(path);
    // The painter is ended before the image is handed on, as it must not still be painting on an
    // image that gets shared.
    painter.end();
    return StretchableImage::stretchableImage(image, BackImageLeftCap, BackImageTopCap);
}

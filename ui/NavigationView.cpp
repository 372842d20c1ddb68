/*
 * Implements a container with a navigation bar over a stack of pages, and a popup that slides up
 * over the whole window. The page stack is the child order of _contentView, last on top, while the
 * bar keeps a separate stack of items that pushes and pops have to keep in step. A back press goes
 * through the bar, which asks shouldPopItem, which calls popView; a page may also call popView
 * itself, and _popping and _barPopping keep one pop from setting off another. Pages are reached by
 * method name through responds and send, so each offers only the hooks it wants. An
 * application-wide event filter redirects presses that follow each other closely to the earlier
 * point.
 */
#include "NavigationView.h"

#include "CustomNavigationBar.h"
#include "Theme.h"
#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Responds.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/Image.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/StretchableImage.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"

#include <QApplication>
#include <QMouseEvent>

#include <cmath>

namespace {

// pushView posts the first on each push, popView the second once fewer than two pages are left;
// the third is posted as the container starts to close.
const QString kNeedsTitlebar = QStringLiteral("NavigationNeedsTitlebar");
const QString kFreesTitlebar = QStringLiteral("NavigationFreesTitlebar");
const QString kClosed = QStringLiteral("NavigationClosed");

// The view a close button closes: the container, or the popup container for the popup's button. The
// button lives inside that view, so the view outlives it.
constexpr const char* kClosesViewProperty = "closesView";
// Set on a popup container sliding out.
constexpr const char* kClosingProperty = "closingPopup";

// The popup stops below the status bar.
constexpr double kPopupTop = 20;

// The custom back button: bold 11-point title, inset 10 from the left and 5 from the right, 6 points
// lower than the bar; its width is the title's plus the back image's less 20.
constexpr double kBackFontSize = 11;
constexpr double kBackWidthAdjust = 20;
constexpr double kBackHeightAdjust = 6;

// Direct child widgets in QObject order, which is also Qt's stacking order. Raising or lowering a
// page therefore changes its place in the page stack.
QList<QWidget*> widgetChildren(const QWidget* view) {
    QList<QWidget*> result;
    if (!view) {
        return result;
    }
    for (QObject* child : view->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            result.append(widget);
        }
    }
    return result;
}

// The fallback is for a page without a title method; an empty title it returns is kept.
QString titleOf(QWidget* page, const QString& fallback) {
    return responds(page, "title") ? send(page, "title").toString() : fallback;
}

// A page leaves the stack: through its own removal when it has one, and all the same when that keeps it.
void leave(const QPointer<QWidget>& page) {
    if (!page) {
        return;
    }
    View::removeFromSuperview(page);
    // The removal may have deleted the page, so the QPointer is tested again before its parent is
    // looked at.
    if (page && page->parentWidget()) {
        View::leaveSuperview(page);
    }
}

// Tells receiver that another view is about to go. The receiver may be null, as when the stack has
// no page to tell.
void tellClosing(QWidget* receiver, QWidget* leaving) {
    if (receiver && responds(receiver, "subviewWillClose")) {
        send(receiver, "subviewWillClose", leaving);
    }
}

Animator::Options options(double duration, QObject* context,
                          Animator::Curve curve = Animator::Curve::EaseInOut) {
    Animator::Options result;
    result.duration = duration;
    result.curve = Animator::curve(curve);
    result.context = context;
    return result;
}

}  // namespace

NavigationView::NavigationView(const QRect& frame, const QString& title, double barHeight, bool closable,
                               QWidget* parent)
    : QWidget(parent) {
    setGeometry(frame);
    Globals* globals = Globals::shared();
    const Theme* theme = globals ? globals->theme() : nullptr;
    const int w = frame.width();
    const int h = frame.height();
    const int b = int(std::lround(barHeight));

    // The bar, from the theme's picture when it has one.
    const QRect barFrame(0, 0, w, b);
    const QImage barImage = theme ? theme->contentbarImage() : QImage();
    if (barImage.isNull()) {
        // Both kinds of bar are driven through NavigationBar from here on, with this container as
        // the delegate that answers shouldPopItem.
        _naviBar = new NavigationBar(barFrame, this);
    } else {
        _naviBar = new CustomNavigationBar(barFrame, barImage, this);
    }
    _naviBar->setDelegate(this);
    _naviBar->setTranslucent(false);
    _naviBar->setBarStyle(NavigationBar::BarStyle::Black);

    // The footer under the content.
    int footerHeight = 0;
    if (const QImage footer = theme ? theme->contentbarFooterImage() : QImage(); !footer.isNull()) {
        const QSizeF size = Image::pointSize(footer);
        footerHeight = int(std::lround(size.height()));
        auto* footerView = new ImageView(footer, this);
        footerView->setGeometry(0, h - footerHeight, int(std::lround(size.width())), footerHeight);
        // The footer, like the side pictures below, is decoration and must not take presses.
        View::setUserInteractionEnabled(footerView, false);
    }

    // The first item, which stays under every page's item.
    auto* item = new NavigationItem(title);
    if (closable) {
        item->setLeftItem(makeCloseButton(this, b));
    }
    _naviBar->pushNavigationItem(item, false);
    _topItem = item;

    // The content area holding the page stack.
    _contentView = new QWidget(this);
    // The content fills what the bar and footer leave: with a height of 460, a bar of 44 and a
    // footer of 20, it is 396 high.
    _contentView->setGeometry(0, b, w, h - b - footerHeight);
    View::setAutoresizingMask(_contentView, View::FlexibleHeight);

    if (globals) {
        const QImage back = globals->loadImage(QStringLiteral("navigation_back.png"));
        if (!back.isNull()) {
            const QSizeF size = Image::pointSize(back);
            // The fixed edges are half the picture: 15 and 15 for one of 30 by 30, so that only
            // its middle stretches to the width of the title.
            _backImage =
                StretchableImage::stretchableImage(back, int(size.width() / 2), int(size.height() / 2));
        }
    }

    // The pictures beside the content.
    const QRect content = _contentView->geometry();
    // Runs after the content view is made, so the pictures lie above the pages. They must stay
    // outside _contentView, where each child widget counts as a page.
    const auto side = [this, &content](const QImage& image, bool left) {
        if (image.isNull()) {
            return;
        }
        const int sideWidth = int(std::lround(Image::pointSize(image).width()));
        auto* view = new ImageView(image, this);
        view->setContentMode(ImageView::ContentMode::ScaleToFill);
        view->setGeometry(left ? 0 : content.width() - sideWidth - 1, content.y(), sideWidth,
                          content.height());
        View::setAutoresizingMask(view, View::FlexibleHeight);
        View::setUserInteractionEnabled(view, false);
    };
    if (theme) {
        side(theme->contentLeftImage(), true);
        side(theme->contentRightImage(), false);
    }

    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Installed on the application, the filter sees mouse events before their receivers do;
        // filterPress narrows them down to this container.
        app->installEventFilter(this);
    }
}

NavigationView::~NavigationView() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    // The popup lives in the window, not in the container.
    delete _popupView.data();
}

QList<QWidget*> NavigationView::pages() const {
    return widgetChildren(_contentView);
}

QWidget* NavigationView::topPage() const {
    const QList<QWidget*> stack = pages();
    return stack.isEmpty() ? nullptr : stack.last();
}

// Returns a button without a parent, which the caller hands to a navigation item. The view to
// close travels in a property, which closePressed reads back.
Button* NavigationView::makeCloseButton(QWidget* closes, double size) {
    auto* button = new Button;
    button->resize(int(std::lround(size)), int(std::lround(size)));
    if (Globals* globals = Globals::shared()) {
        button->setImage(globals->loadImage(QStringLiteral("close.png")));
    }
    button->setProperty(kClosesViewProperty, QVariant::fromValue<QObject*>(closes));
    button->onTouchUpInside([self = QPointer<NavigationView>(this)](Button& sender) {
        if (self) {
            self->closePressed(&sender);
        }
    });
    return button;
}

// ---- the page stack ----

void NavigationView::setView(QWidget* view) {
    if (!view) {
        return;
    }
    // pages() returns a list of its own, so taking pages out does not disturb the loop. A view
    // that is already in the stack stays.
    for (const QPointer<QWidget> page : pages()) {
        if (page != view) {
            leave(page);
        }
    }
    // No bar item is pushed: the item made in the constructor stands for this first page, and each
    // pushView adds one more.
    view->setParent(_contentView);
    Animator::setFrame(view, contentBounds());
    view->show();
}

void NavigationView::pushView(QWidget* view, QWidget* fromView) {
    Q_UNUSED(fromView);
    pushView(view);
}

void NavigationView::pushView(QWidget* view) {
    if (!view) {
        return;
    }
    // Off until the slide ends, so that a press in between cannot push or pop again.
    View::setUserInteractionEnabled(this, false);
    // Must be read before the new view gets its parent; afterwards topPage would return the new
    // view.
    const QPointer<QWidget> previous = topPage();
    if (previous && responds(previous, "willAddChild")) {
        send(previous.data(), "willAddChild", view);
    }

    auto* item = new NavigationItem(titleOf(view, QStringLiteral("no title")));
    if (!_backImage.isNull()) {
        // Also read before the push, since the back button bears the title of the item it leads
        // back to.
        const NavigationItem* previousItem = _naviBar->topItem();
        const QString previousTitle = previousItem ? previousItem->title() : QString();
        const QFont font = Fonts::boldSystemFontOfSize(kBackFontSize);
        // A title 60 wide and a back image 30 wide give 60 + 30 - 20 = 70. An empty title with an
        // image of 14 would give -6, which the resize below raises to 0.
        const double width = Fonts::sizeWithFont(previousTitle, font).width() +
                             Image::pointSize(_backImage).width() - kBackWidthAdjust;
        auto* back = new Button;
        back->resize(int(std::ceil(std::max(0.0, width))),
                     int(std::lround(_naviBar->height() - kBackHeightAdjust)));
        back->setTitle(previousTitle);
        back->titleLabel()->setFont(font);
        back->titleLabel()->setShadowOffset(QSizeF(0, -1));
        back->setTitleShadowColor(Qt::black);
        back->setTitleEdgeInsets({0, 10, 0, 5});
        back->setBackgroundImage(_backImage);
        back->onTouchUpInside([self = QPointer<NavigationView>(this)](Button&) {
            if (self) {
                self->backPressed();
            }
        });
        item->setLeftItem(back);
    }
    _naviBar->pushNavigationItem(item, true);
    _topItem = item;
    NotificationCenter::defaultCenter().post(kNeedsTitlebar);

    const QRect content = contentBounds();
    const double cw = content.width();
    view->setParent(_contentView);
    // The new page starts one width to the right. With a content width of 320 it slides from 320
    // to 0 while the previous page goes from 0 to -320, where it stays until a pop brings it back.
    Animator::setFrame(view, QRectF(cw, content.y(), cw, content.height()));
    view->show();
    Animator::animate(
        options(kSlideDuration, this),
        [&]() {
            Animator::setFrame(view, content);
            if (previous) {
                Animator::setFrame(previous, QRectF(-cw, content.y(), cw, content.height()));
            }
        },
        [this](bool) { View::setUserInteractionEnabled(this, true); });
    // A page pushed while the container is shown is shown too: it learns so as the others did.
    if (_active && responds(view, "activate")) {
        send(view, "activate");
    }
}

void NavigationView::popView() {
    // An open popup takes the pop for itself and the page stack stays as it is.
    if (_popupView) {
        closePopupView();
        return;
    }
    View::setUserInteractionEnabled(this, false);
    const QList<QWidget*> stack = pages();
    if (stack.size() < 2) {
        // The container closes; interaction stays off.
        NotificationCenter::defaultCenter().post(kClosed);
        if (Globals* globals = Globals::shared()) {
            globals->naviClosed(this);
        }
        return;
    }
    const QPointer<QWidget> top = stack.last();
    const QPointer<QWidget> below = stack.at(stack.size() - 2);
    // The page below hears of it before anything moves, while the leaving page is still in place.
    tellClosing(below, top);
    // Called by a page rather than through the bar's back button: the page's item goes with it.
    if (!_barPopping && _naviBar->items().size() > 1 && _naviBar->items().size() >= stack.size()) {
        // Popping the bar's item makes the bar ask shouldPopItem; the flag keeps that from
        // starting a second popView.
        _popping = true;
        _naviBar->popNavigationItem(true);
        _popping = false;
    }
    const QRect content = contentBounds();
    const double cw = content.width();
    Animator::animate(
        options(kSlideDuration, this),
        [&]() {
            if (below) {
                Animator::setFrame(below, content);
            }
            if (top) {
                Animator::setFrame(top, QRectF(cw, content.y(), cw, content.height()));
            }
        },
        [this, top](bool) {
            // The page may have been removed or moved elsewhere during the slide; it is taken out
            // only if it is still in the stack.
            if (top && top->parentWidget() == _contentView) {
                leave(top);
            }
            // Counted after the page has left: going from two pages to one frees the title bar,
            // going from three to two does not.
            if (pages().size() < 2) {
                NotificationCenter::defaultCenter().post(kFreesTitlebar);
            }
            View::setUserInteractionEnabled(this, true);
        });
}

// Takes pages off from the top, without animation, until one gives the name as its navigationName.
// The matching page stays; if none matches, the loop runs down through the whole stack.
void NavigationView::popTo(const QString& name) {
    // Keeps shouldPopItem from answering each popped item with a popView of its own.
    _popping = true;
    const QPointer<QWidget> first = topPage();
    QList<QPointer<QWidget>> stack;
    for (QWidget* page : pages()) {
        stack.append(page);
    }
    while (!stack.isEmpty()) {
        const QPointer<QWidget> page = stack.takeLast();
        // A page that has already gone, perhaps along with another, is passed over without popping
        // a bar item for it.
        if (!page || page->parentWidget() != _contentView) {
            continue;
        }
        if (responds(page, "navigationName") && send(page.data(), "navigationName").toString() == name) {
            tellClosing(page, first);
            // The push above it left this page one width to the left, so it has to be put back
            // into view.
            Animator::setFrame(page, contentBounds());
            break;
        }
        _naviBar->popNavigationItem(false);
        leave(page);
    }
    _popping = false;
}

void NavigationView::popToFirst() {}

void NavigationView::backPressed() {
    // Only the bar is told here; the page follows when the bar asks shouldPopItem.
    _naviBar->popNavigationItem(true);
}

bool NavigationView::shouldPopItem(NavigationBar& bar, NavigationItem& item) {
    Q_UNUSED(item);
    // The container is also the delegate of the popup's bar, whose items have no page in the
    // stack, so only the main bar leads to popView.
    if (&bar == _naviBar && !_popping) {
        // Tells popView that the bar is already removing the item, so that it does not pop one
        // more.
        _barPopping = true;
        popView();
        _barPopping = false;
    }
    return true;
}

// ---- popup ----

void NavigationView::popupView(QWidget* view) {
    popupView(view, 0);
}

void NavigationView::popupView(QWidget* view, int style) {
    if (!view) {
        return;
    }
    QWidget* screen = window();
    const QRect bounds = popupBounds();
    const int wx = bounds.x();
    const int wy = bounds.y();
    const int ww = bounds.width();
    const int wh = bounds.height();
    const int b = _naviBar->height();

    auto* popup = new QWidget(screen);
    // Starts just below the window: with 320 by 480 the popup is 460 high at y 480 and slides up
    // to y 20.
    popup->setGeometry(wx, wy + wh, ww, wh - int(kPopupTop));

    auto* bar = new NavigationBar(QRect(0, 0, width(), b), popup);
    bar->setDelegate(this);
    bar->setTranslucent(false);
    bar->setBarStyle(NavigationBar::BarStyle::Black);
    auto* item = new NavigationItem(titleOf(view, QStringLiteral("popup")));
    Button* button = nullptr;
    // Style 0 gives the square close button, any other style a Done button. Both carry the popup
    // in the property and end in closePressed.
    if (style != 0) {
        button = new Button(Button::Type::Done);
        button->setProperty(kClosesViewProperty, QVariant::fromValue<QObject*>(popup));
        button->onTouchUpInside([self = QPointer<NavigationView>(this)](Button& sender) {
            if (self) {
                self->closePressed(&sender);
            }
        });
    } else {
        button = makeCloseButton(popup, b);
    }
    item->setLeftItem(button);
    bar->pushNavigationItem(item, false);
    _topItem = item;

    // Added after the bar, so that it is the popup's last child; closePopupView finds the page by
    // that.
    view->setParent(popup);
    // Fills the popup below its bar: with a window height of 480 and a bar of 44 it is 480 - 20 -
    // 44 = 416 high.
    Animator::setFrame(view, QRectF(wx, b, ww, wh - kPopupTop - b));
    view->show();
    popup->show();
    popup->raise();
    _popupView = popup;
    _popupBar = bar;
    Animator::animate(options(kPopupDuration, this, Animator::Curve::EaseOut),
                      [&]() { Animator::setFrame(popup, QRectF(wx, kPopupTop, ww, wh - kPopupTop)); });
}

void NavigationView::closePopupView() {
    const QPointer<QWidget> popup = _popupView;
    if (!popup || popup->property(kClosingProperty).toBool()) {
        return;
    }
    // Marked, so that a second close during the slide does nothing.
    popup->setProperty(kClosingProperty, true);
    const QList<QWidget*> children = widgetChildren(popup);
    QWidget* page = children.isEmpty() ? nullptr : children.last();
    // The top page of the stack is told, since it comes back into view.
    tellClosing(topPage(), page);
    QRectF frame = Animator::frame(popup);
    // Moves the top edge to the bottom of the parent, so that the popup ends up fully out of
    // sight.
    frame.moveTop(popup->parentWidget() ? popup->parentWidget()->height() : popupBounds().height());
    Animator::animate(
        options(kPopupDuration, this, Animator::Curve::EaseOut), [&]() { Animator::setFrame(popup, frame); },
        [this, popup](bool) {
            if (popup) {
                View::removeFromSuperview(popup);
            }
            // Another popup may have been opened during the slide; its pointers must not be
            // cleared.
            if (_popupView == popup) {
                _popupView = nullptr;
                _popupBar = nullptr;
                _topItem = _naviBar->topItem();
            }
        });
}

void NavigationView::closePressed(Button* button) {
    // While a popup is open, any close press closes that first, whichever button it came from.
    if (_popupView) {
        closePopupView();
        return;
    }
    if (_closing) {
        return;
    }
    // Closing runs once; a further press during the slide is dropped above.
    _closing = true;
    // The container itself is closed unless the button's property names another view.
    QPointer<QWidget> closes = this;
    if (button) {
        if (auto* view = qobject_cast<QWidget*>(button->property(kClosesViewProperty).value<QObject*>())) {
            closes = view;
        }
    }
    NotificationCenter::defaultCenter().post(kClosed);
    View::setUserInteractionEnabled(this, false);
    // Counted now, before the notification's receivers and the delayed removal can change the
    // stack.
    const bool lastPage = pages().size() <= 1;
    QRectF frame = Animator::frame(closes);
    // Slides down by the window's height, or by its own when the container is itself the window.
    frame.moveTop(window() != this ? window()->height() : height());
    Animator::animate(options(kPopupDuration, this, Animator::Curve::EaseOut),
                      [&]() { Animator::setFrame(closes, frame); });
    // The removal is timed to the length of the slide, and the QPointer covers a view that goes
    // earlier.
    DelayedCall::after(this, kPopupDuration, [closes]() {
        if (closes) {
            View::removeFromSuperview(closes);
        }
    });
    if (lastPage) {
        if (Globals* globals = Globals::shared()) {
            globals->naviClosed(this);
        }
    }
}

// ---- other operations ----

void NavigationView::addToolButton(QWidget* item) {
    // The button goes to the popup's item while a popup is open, else to the item on top of the
    // main bar; setTitle chooses the same way.
    NavigationItem* current = _popupView && _popupBar ? _popupBar->topItem() : _naviBar->topItem();
    if (current) {
        current->setRightItem(item);
    } else if (item && !item->parent()) {
        // With no item to take it, a widget without a parent would have no owner left, so it is
        // deleted here.
        delete item;
    }
}

void NavigationView::setTitle(const QString& title) {
    NavigationItem* current = _popupView && _popupBar ? _popupBar->topItem() : _naviBar->topItem();
    if (current) {
        current->setTitle(title);
    }
}

QWidget* NavigationView::topView() const {
    if (_popupView) {
        // This is the popup's container with its bar, not the page inside it.
        return _popupView;
    }
    return topPage();
}

QRect NavigationView::contentBounds() const {
    return _contentView->rect();
}

QRect NavigationView::popupBounds() const {
    return window()->rect();
}

void NavigationView::activate() {
    // Remembered for later: pushView activates a new page at once while this is set.
    _active = true;
    for (QWidget* page : pages()) {
        if (responds(page, "activate")) {
            send(page, "activate");
        }
    }
}

void NavigationView::deactivate() {
    _active = false;
    for (QWidget* page : pages()) {
        if (responds(page, "deactivate")) {
            send(page, "deactivate");
        }
    }
}

void NavigationView::removeFromSuperview() {
    if (_removing) {
        return;
    }
    // Set before naviClosed, so that a call that leads back here returns at once.
    _removing = true;
    if (Globals* globals = Globals::shared()) {
        globals->naviClosed(this);
    }
    View::leaveSuperview(this);
}

// ---- hit testing ----

QPointF NavigationView::hitTest(const QPointF& point, double time) {
    // Each call renews the time but keeps the answered point, so a run of quick presses stays at
    // its first point. If kHitInterval were 0.5, presses at 0, 0.3 and 0.6 seconds would all get
    // the first point, although the last comes 0.6 after it.
    const QPointF used = _hasHit && std::abs(time - _lastHitTime) < kHitInterval ? _lastHitPoint : point;
    _hasHit = true;
    _lastHitTime = time;
    _lastHitPoint = used;
    return used;
}

bool NavigationView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The copies sent by deliver pass through this filter too; without _resending they would be
    // redirected again.
    if (_resending || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
                       type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        return filterPress(widget, mouse);
    }
    if (_redirect.active && _redirect.source == widget) {
        // The rest of a redirected press (moves, the double-click report of a second press, the
        // release) follows it, shifted by the same offset.
        QWidget* top = widget->window();
        const QPointF windowPoint = widget->mapTo(top, mouse->position()) + _redirect.offset;
        if (type == QEvent::MouseButtonRelease) {
            // Ended before the release is delivered, so that events raised by its handler are no
            // longer redirected.
            _redirect.active = false;
            _press = {};
        }
        if (QWidget* target = _redirect.target) {
            deliver(target, *mouse, windowPoint);
        }
        // The original is held back even if there is no target to pass it to, so the source does
        // not see half a press.
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        // The press is over; the next one must not be taken for a copy of it.
        _press = {};
    }
    return false;
}

bool NavigationView::filterPress(QWidget* receiver, QMouseEvent* event) {
    // Only presses on the container or inside it are looked at, though the filter sees the whole
    // application's.
    if (receiver != this && !isAncestorOf(receiver)) {
        return false;
    }
    // When the container is itself the window, the popup is among its descendants and would
    // otherwise be included.
    if (_popupView && (receiver == _popupView || _popupView->isAncestorOf(receiver))) {
        return false;
    }
    QWidget* top = receiver->window();
    const QPointF windowPoint = receiver->mapTo(top, event->position());
    // Qt hands an unaccepted press on to the receiver's ancestors as copies: one press, one hit test.
    if (_press.receiver && receiver->isAncestorOf(_press.receiver) && _press.windowPoint == windowPoint &&
        _press.timestamp == event->timestamp()) {
        return false;
    }
    _press = {receiver, windowPoint, event->timestamp()};
    _redirect.active = false;
    const QPointF answered = hitTest(windowPoint, Clock::seconds());
    // The point is unchanged, so Qt delivers the press as usual.
    if (answered == windowPoint) {
        return false;
    }
    QWidget* target = nullptr;
    if (auto* screen = qobject_cast<Window*>(top)) {
        target = screen->hitTest(answered);
    } else {
        target = top->childAt(answered.toPoint());
        // childAt finds nothing where the window has no child; the window itself then takes the
        // press.
        if (!target) {
            target = top;
        }
    }
    if (!target) {
        return false;
    }
    // A press at (110, 58) answered with (100, 50) gives the offset (-10, -8), so a later move to
    // (115, 60) is delivered at (105, 52).
    _redirect = {receiver, target, answered - windowPoint, true};
    deliver(target, *event, answered);
    return true;
}

void NavigationView::deliver(QWidget* target, const QMouseEvent& event, const QPointF& windowPoint) {
    QWidget* top = target->window();
    // mapFrom needs a parent of the widget, so a target that is itself the window takes the point
    // unmapped.
    const QPointF local = target == top ? windowPoint : target->mapFrom(top, windowPoint);
    QMouseEvent copy(event.type(), local, windowPoint, top->mapToGlobal(windowPoint), event.button(),
                     event.buttons(), event.modifiers());
    copy.setTimestamp(event.timestamp());
    // Handling the event may delete the container; the flag is reset only if it still exists.
    const QPointer<NavigationView> self(this);
    _resending = true;
    QApplication::sendEvent(target, &copy);
    if (self) {
        _resending = false;
    }
}

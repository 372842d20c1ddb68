/*
 * Keeps a view's extras (alpha, tag, colour, mask) as dynamic properties on the widget itself, so
 * plain QWidgets carry them without a subclass. Autoresizing runs on one shared event filter:
 * setting a mask makes it remember the superview's size, and a later resize, new child or
 * layoutSubviews call compares that with the present size and reframes the masked subviews. The
 * remembered size is overwritten before the reframing, so one change is taken up once. A snapshot
 * first brings the whole tree up to date this way, then renders it.
 */
#include "View.h"

#include "platform/foundation/Responds.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A property never set reads back as an invalid QVariant, which the getters turn into their
// defaults.
const char* const AlphaProperty = "_viewAlpha";
const char* const TagProperty = "_viewTag";
const char* const BackgroundColorProperty = "_viewBackgroundColor";
// True only while a view's own removeFromSuperview runs; it tells the nested call from the first
// one.
const char* const RemovingProperty = "_viewRemoving";
const char* const AutoresizingMaskProperty = "_viewAutoresizingMask";
const char* const AutoresizesSubviewsProperty = "_viewAutoresizesSubviews";
// On a superview: the size its subviews' frames are made for.
const char* const LayoutSizeProperty = "_viewLayoutSize";

// One axis of a frame: leading margin, size and trailing margin take up the change of the superview's
// length, shared between the flexible ones in proportion to their lengths before it. Edges are rounded
// on their own so that a view ending at its superview's edge keeps ending there.
std::pair<int, int> resizedAxis(int position, int length, int oldSuper, int newSuper, bool flexibleLead,
                                bool flexibleLength, bool flexibleTrail) {
    // Example with flexible lead and length: position 20, length 60, superview 100 growing to 140.
    // The weights are 20 and 60, so of the 40 gained the lead takes 10 and the length 30, giving
    // position 30 and length 90; the trailing margin stays 20.
    const int count = int(flexibleLead) + int(flexibleLength) + int(flexibleTrail);
    if (count == 0 || oldSuper == newSuper) {
        return {position, length};
    }
    double lead = position;
    double size = length;
    const double trail = double(oldSuper) - position - length;
    const double delta = double(newSuper) - oldSuper;
    // A negative margin (a view overhanging its superview) weighs nothing; as a negative weight it
    // would move against the change and could bring the total to zero.
    const double leadWeight = flexibleLead ? std::max(0.0, lead) : 0;
    const double sizeWeight = flexibleLength ? std::max(0.0, size) : 0;
    const double trailWeight = flexibleTrail ? std::max(0.0, trail) : 0;
    const double total = leadWeight + sizeWeight + trailWeight;
    if (total > 0) {
        lead += delta * leadWeight / total;
        size += delta * sizeWeight / total;
    } else {
        // With no lengths to weigh by, the flexible parts share equally: an empty view at 0 in a
        // superview growing from 0 to 100, both margins flexible, lands at 50. The early return
        // has made sure that count is not zero here.
        lead += flexibleLead ? delta / count : 0;
        size += flexibleLength ? delta / count : 0;
    }
    const int start = int(std::lround(lead));
    const int end = int(std::lround(lead + size));
    // A fixed margin can use up more than the shrunken superview has: position 10, length 20 with
    // only the length flexible, 100 shrinking to 50, gives an end of -20, so the length is held at
    // 0.
    return {start, std::max(0, end - start)};
}

// The axes are independent: the left, width and right flags act on x, the top, height and bottom
// flags on y.
QRect resizedFrame(const QRect& frame, int mask, const QSize& oldSuper, const QSize& newSuper) {
    const auto [x, width] = resizedAxis(frame.x(), frame.width(), oldSuper.width(), newSuper.width(),
                                        mask & View::FlexibleLeftMargin, mask & View::FlexibleWidth,
                                        mask & View::FlexibleRightMargin);
    const auto [y, height] = resizedAxis(frame.y(), frame.height(), oldSuper.height(), newSuper.height(),
                                         mask & View::FlexibleTopMargin, mask & View::FlexibleHeight,
                                         mask & View::FlexibleBottomMargin);
    return QRect(x, y, width, height);
}

// Reframes the subviews (but `except`) of a superview whose size changed since they were framed.
void applyAutoresizing(QWidget* superview, const QObject* except = nullptr) {
    // No stored size means that the superview is not tracked, so there is no earlier size to
    // measure a change from.
    const QVariant stored = superview->property(LayoutSizeProperty);
    const QSize now = superview->size();
    if (!stored.isValid() || stored.toSize() == now) {
        return;
    }
    const QSize before = stored.toSize();
    // Stored before any subview moves, so a nested call during the reframing finds nothing left to
    // do. It is stored even when autoresizing is off: that change is dropped, not saved up for
    // when it is turned on again.
    superview->setProperty(LayoutSizeProperty, now);
    if (!View::autoresizesSubviews(superview)) {
        return;
    }
    // Collected first and held weakly, because setGeometry can send events at once whose handlers
    // may delete subviews or move them elsewhere; the loop below checks both again.
    QList<QPointer<QWidget>> subviews;
    for (QObject* child : superview->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Child windows such as dialogs are positioned on the screen, not inside this widget, so
        // they are left out.
        if (widget && widget != except && !widget->isWindow() && View::autoresizingMask(widget) != 0) {
            subviews.append(widget);
        }
    }
    for (const QPointer<QWidget>& subview : subviews) {
        if (subview && subview->parentWidget() == superview) {
            const QRect frame =
                resizedFrame(subview->geometry(), View::autoresizingMask(subview), before, now);
            if (frame != subview->geometry()) {
                subview->setGeometry(frame);
            }
        }
    }
}

// Watches superviews of views with an autoresizing mask (their resizing and new subviews) and those
// views themselves (their moving to another superview).
class AutoresizingWatcher : public QObject {
public:
    static AutoresizingWatcher* shared() {
        // The application owns the watcher and deletes it when it goes; the QPointer then turns
        // null, and a later call makes a new one instead of using a dangling pointer.
        static QPointer<AutoresizingWatcher> watcher;
        if (!watcher) {
            watcher = new AutoresizingWatcher(QCoreApplication::instance());
        }
        return watcher;
    }

    // Starts watching the superview, or brings its subviews up to its size (but `except`, which joins).
    void track(QWidget* superview, const QObject* except) {
        if (!superview) {
            return;
        }
        // Already tracked: the others take up any pending change now, while the joining view keeps
        // its frame, which was made for the present size.
        if (superview->property(LayoutSizeProperty).isValid()) {
            applyAutoresizing(superview, except);
            return;
        }
        // The stored size also marks the superview as watched, so the filter is installed on it
        // once however many masked subviews it gets.
        superview->setProperty(LayoutSizeProperty, superview->size());
        superview->installEventFilter(this);
    }

protected:
    using QObject::QObject;

    // One widget can be both a superview and a masked subview, so the event type decides which
    // role is served. The answer is false throughout, so the widget still receives its events.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) {
            return false;
        }
        switch (event->type()) {
            case QEvent::Resize:
                // A resize event arrives when the widget already has its new size, so size() can
                // be compared with the stored one.
                applyAutoresizing(widget);
                break;
            case QEvent::ChildAdded:
                // What the superview's earlier size change owes its other subviews comes first.
                applyAutoresizing(widget, static_cast<QChildEvent*>(event)->child());
                break;
            // Sent after the move, so parentWidget() is already the new superview, which may not
            // have been tracked before.
            case QEvent::ParentChange:
                if (View::autoresizingMask(widget) != 0 && !widget->isWindow()) {
                    track(widget->parentWidget(), widget);
                }
                break;
            default:
                break;
        }
        return false;
    }
};

// The view and its subviews brought up to their sizes, top down.
void layoutTree(QWidget* view) {
    // The view goes before its children: its reframing sets their sizes, and those sizes decide
    // how the children's own subviews are framed.
    View::layoutSubviews(view);
    for (QObject* child : view->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow()) {
            layoutTree(widget);
        }
    }
}

}  // namespace

void View::setAlpha(QWidget* view, double alpha) {
    if (!view) {
        return;
    }
    // NaN would pass through the clamp unchanged, so a value that is not finite counts as opaque.
    if (!std::isfinite(alpha)) {
        alpha = 1;
    }
    alpha = std::clamp(alpha, 0.0, 1.0);
    view->setProperty(AlphaProperty, alpha);
    if (alpha >= 1) {
        // Only an opacity effect is removed here; an effect of another kind stays. Below 1,
        // though, installing the opacity effect makes Qt delete whatever effect the widget had.
        if (qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())) {
            view->setGraphicsEffect(nullptr);
        }
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

double View::alpha(const QWidget* view) {
    if (!view) {
        return 1;
    }
    // Read from the property and not from the effect, since at 1 there is no effect to ask. The
    // value is the clamped one: after setAlpha(view, 1.7) this gives 1.
    const QVariant value = view->property(AlphaProperty);
    return value.isValid() ? value.toDouble() : 1.0;
}

void View::setTag(QWidget* view, int tag) {
    if (view) {
        view->setProperty(TagProperty, tag);
    }
}

int View::tag(const QWidget* view) {
    if (!view) {
        return 0;
    }
    return view->property(TagProperty).toInt();
}

QWidget* View::viewWithTag(QWidget* root, int tag) {
    if (!root) {
        return nullptr;
    }
    // An untagged view counts as tag 0, so a search for 0 returns the root itself unless the root
    // carries another tag.
    if (View::tag(root) == tag) {
        return root;
    }
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // A child window is not a subview, so neither it nor what it contains is searched.
        if (!widget || widget->isWindow()) {
            continue;
        }
        if (QWidget* found = viewWithTag(widget, tag)) {
            return found;
        }
    }
    return nullptr;
}

void View::removeFromSuperview(QWidget* view) {
    if (!view) {
        return;
    }
    // While its own operation runs, a call for the same view is the plain removal.
    if (!view->property(RemovingProperty).toBool() && responds(view, "removeFromSuperview")) {
        // The view's own operation may delete it, so the mark is cleared only if the view is still
        // there.
        QPointer<QWidget> guard(view);
        view->setProperty(RemovingProperty, true);
        send(view, "removeFromSuperview");
        if (guard) {
            // An invalid QVariant removes the property, so a view that chose to stay is asked
            // again next time.
            guard->setProperty(RemovingProperty, QVariant());
        }
        return;
    }
    leaveSuperview(view);
}

void View::leaveSuperview(QWidget* view) {
    if (!view) {
        return;
    }
    // Hidden before it loses its parent, because a widget without a parent is a window of its own.
    // The deletion waits for the event loop, so a handler of the view that is still running can
    // return first.
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

void View::setAutoresizingMask(QWidget* view, int mask) {
    if (!view) {
        return;
    }
    // Bits outside the six flags are dropped, so what is stored is zero exactly when no part is
    // flexible.
    mask &= FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin | FlexibleTopMargin | FlexibleHeight |
            FlexibleBottomMargin;
    AutoresizingWatcher* watcher = AutoresizingWatcher::shared();
    if (mask != 0) {
        if (!view->property(AutoresizingMaskProperty).isValid()) {
            view->installEventFilter(watcher);
        }
        if (!view->isWindow()) {
            // The superview's size so far is the one this view's frame is made for.
            watcher->track(view->parentWidget(), view);
        }
    }
    // With a mask of 0 the superview stays tracked and its stored size current; this view is
    // merely passed over when the subviews are reframed.
    view->setProperty(AutoresizingMaskProperty, mask);
}

int View::autoresizingMask(const QWidget* view) {
    return view ? view->property(AutoresizingMaskProperty).toInt() : AutoresizingNone;
}

void View::setAutoresizesSubviews(QWidget* view, bool autoresizes) {
    if (view) {
        view->setProperty(AutoresizesSubviewsProperty, autoresizes);
    }
}

bool View::autoresizesSubviews(const QWidget* view) {
    if (!view) {
        return false;
    }
    const QVariant value = view->property(AutoresizesSubviewsProperty);
    // Unset counts as on, so a plain toBool(), which gives false for an invalid value, would not
    // do.
    return !value.isValid() || value.toBool();
}

void View::layoutSubviews(QWidget* view) {
    if (view) {
        applyAutoresizing(view);
    }
}

void View::setUserInteractionEnabled(QWidget* view, bool enabled) {
    if (view) {
        view->setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
    }
}

bool View::isUserInteractionEnabled(const QWidget* view) {
    return view && !view->testAttribute(Qt::WA_TransparentForMouseEvents);
}

void View::setBackgroundColor(QWidget* view, const QColor& color) {
    if (!view) {
        return;
    }
    // The colour is kept apart from the palette because an invalid colour goes into the palette as
    // transparent and could not be told from a real one afterwards.
    view->setProperty(BackgroundColorProperty, color);
    QPalette palette = view->palette();
    palette.setColor(view->backgroundRole(), color.isValid() ? color : QColor(Qt::transparent));
    view->setPalette(palette);
    // A fully transparent colour has nothing to fill, so the background is then left unpainted.
    view->setAutoFillBackground(color.isValid() && color.alpha() > 0);
    view->update();
}

QColor View::backgroundColor(const QWidget* view) {
    if (!view) {
        return {};
    }
    return view->property(BackgroundColorProperty).value<QColor>();
}

QImage View::snapshot(QWidget* view, double scale) {
    if (!view || view->width() <= 0 || view->height() <= 0) {
        return {};
    }
    // Hidden views have not been told of their resizing yet.
    layoutTree(view);
    // Written as a negation so that NaN, for which each comparison is false, is caught along with
    // zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale)) {
        qWarning("View::snapshot: scale %g is not usable, rendering at 1", scale);
        scale = 1;
    }
    // Rounded up so that a fractional last column or row still has a pixel: a width of 101 at
    // scale 1.5 is 151.5, so 152 pixels.
    const QSize pixels(int(std::ceil(view->width() * scale)), int(std::ceil(view->height() * scale)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        qWarning("View::snapshot: no memory for a %dx%d image", pixels.width(), pixels.height());
        return {};
    }
    // Set before painting, so that the painter works in the view's own units and the scaling
    // happens underneath.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);

    // The widget being rendered does not apply its own opacity effect: render it opaque, then lay the
    // result down at its alpha. Effects further down the tree apply as usual.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    const bool faded = effect && effect->isEnabled();
    QImage opaque;
    if (faded) {
        opaque = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        opaque.setDevicePixelRatio(scale);
        opaque.fill(Qt::transparent);
        effect->setEnabled(false);
    }
    QPainter painter(faded ? &opaque : &image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Without the window background: what the view does not paint stays transparent.
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // Ended before the image is read or drawn elsewhere.
    painter.end();
    if (faded) {
        // The effect belongs to the live view, so it is switched back on once the render is done;
        // otherwise the view would show opaque on the screen.
        effect->setEnabled(true);
        QPainter blend(&image);
        blend.setOpacity(effect->opacity());
        blend.drawImage(QPointF(), opaque);
    }
    return image;
}

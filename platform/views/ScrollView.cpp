/*
 * Moves a content view under a fixed window by drag, fling, paging, animation or wheel. Mouse
 * events over the content come in through an event filter, those on the bare view through its own
 * handlers, and both feed press(), move() and release() in this view's coordinates. A release
 * hands its speed to settle(), which may start a motion that tick() advances from the clock until
 * endMotion(). Every change of offset goes through applyOffset(), which moves the content view,
 * shows the indicators and then tells the delegate.
 */
#include "ScrollView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <deque>

void ScrollViewDelegate::scrollViewDidScroll(ScrollView&) {}
void ScrollViewDelegate::scrollViewWillBeginDragging(ScrollView&) {}
void ScrollViewDelegate::scrollViewDidEndDragging(ScrollView&, bool) {}
void ScrollViewDelegate::scrollViewDidEndDecelerating(ScrollView&) {}
void ScrollViewDelegate::scrollViewDidEndScrollingAnimation(ScrollView&) {}

namespace {

constexpr double kFrame = 1.0 / 60;
// Share of the finger's movement the content follows beyond its ends.
constexpr double kRubberBand = 1.0 / 3;
// Speed lost per second of a fling: v(t) = v0 · kDecay^t.
constexpr double kDecay = 0.135;
// Below this speed (points per second) a fling stops.
constexpr double kStopSpeed = 8;
// The finger's speed is measured over its last moves within this time.
constexpr double kVelocityWindow = 0.1;
// A paging release at this speed or more moves one page on even before the half-way point.
constexpr double kPagingFlickSpeed = 250;
constexpr double kIndicatorWidth = 3;
constexpr double kIndicatorInset = 2;
constexpr double kIndicatorMinLength = 20;
constexpr double kIndicatorLinger = 0.3;

// The thin bars that show where the visible part lies, above the content while it moves.
class ScrollIndicators : public QWidget {
public:
    // The overlay covers the whole view, so it must let the mouse through or it would take the
    // presses meant for the content.
    explicit ScrollIndicators(ScrollView* scrollView) : QWidget(scrollView), _scrollView(scrollView) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 115));
        const QSizeF content = _scrollView->contentSize();
        const QPointF offset = _scrollView->contentOffset();
        const double w = width();
        const double h = height();
        // Answers the bar's start and length along its track. With 480 of 960 points visible, a
        // track of 476 and the offset at 240, the length is 238 and the start (476 - 238) * 0.5 =
        // 119. The share is clamped, so the bar stays within its track while the content is pulled
        // beyond an end.
        const auto bar = [](double visible, double total, double at, double track) {
            const double length = std::max(kIndicatorMinLength, track * visible / total);
            const double range = std::max(0.0, total - visible);
            const double share = range > 0 ? std::clamp(at / range, 0.0, 1.0) : 0;
            return std::pair<double, double>((track - length) * share, length);
        };
        if (_scrollView->showsHorizontalScrollIndicator() && content.width() > w) {
            const auto [x, length] = bar(w, content.width(), offset.x(), w - 2 * kIndicatorInset);
            painter.drawRoundedRect(QRectF(kIndicatorInset + x, h - kIndicatorInset - kIndicatorWidth, length,
                                           kIndicatorWidth),
                                    kIndicatorWidth / 2, kIndicatorWidth / 2);
        }
        if (_scrollView->showsVerticalScrollIndicator() && content.height() > h) {
            const auto [y, length] = bar(h, content.height(), offset.y(), h - 2 * kIndicatorInset);
            painter.drawRoundedRect(QRectF(w - kIndicatorInset - kIndicatorWidth, kIndicatorInset + y,
                                           kIndicatorWidth, length),
                                    kIndicatorWidth / 2, kIndicatorWidth / 2);
        }
    }

private:
    ScrollView* _scrollView;
};

}  // namespace

// The finger part counts from press() to release(). The rest describes the one movement that can
// run at a time, and kind says which fields matter: velocity and last for a fling, from, to, start
// and duration for an animation.
struct ScrollView::Motion {
    // The finger.
    bool pressed = false;
    // Both are fixed at the press: move() works out each offset from them and not from the
    // previous move, so rubber-banding does not add up.
    QPointF pressPoint;
    QPointF pressOffset;
    // 0 free, 1 horizontal only, 2 vertical only.
    int lock = 0;
    // The widget the press went to, which is told the press ended elsewhere once it becomes a drag.
    QPointer<QWidget> pressedWidget;
    std::deque<std::pair<double, QPointF>> samples;

    // Moving by itself.
    enum class Kind { None, Fling, Animation } kind = Kind::None;
    QPointF velocity;
    QPointF from;
    QPointF to;
    double start = 0;
    double duration = 0;
    double last = 0;
    bool reportsDeceleration = false;
};

ScrollView::ScrollView(QWidget* parent) : QWidget(parent), _motion(std::make_unique<Motion>()) {
    build();
}

ScrollView::ScrollView(const QRect& frame, QWidget* parent) : ScrollView(parent) {
    // A hidden widget gets its resize event only when it is shown, so the layout is done here at
    // once.
    setGeometry(frame);
    layoutContentView();
}

// Defined here, where Motion is a complete type, as the unique pointer needs to delete it.
ScrollView::~ScrollView() = default;

void ScrollView::build() {
    _contentView = new QWidget(this);
    watch(_contentView);
    _indicators = new ScrollIndicators(this);
    _timer = new Timer(this);
    _indicatorTimer = new Timer(this);
    layoutContentView();
}

// Filters the whole widget tree below the object; widgets added later are caught by the ChildAdded
// case of eventFilter(). Installing the filter again on a watched widget only moves it, so no
// event is reported twice.
void ScrollView::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType()) {
            watch(child);
        }
    }
}

void ScrollView::addSubview(QWidget* view) {
    if (!view) {
        return;
    }
    // The new parent owns the view, and its ChildAdded event makes the filter watch it. Changing
    // the parent hides a widget, hence show().
    view->setParent(_contentView);
    view->show();
}

void ScrollView::setContentSize(const QSizeF& size) {
    _contentSize = QSizeF(std::max(0.0, size.width()), std::max(0.0, size.height()));
    layoutContentView();
    _indicators->update();
}

// Takes the offset as it is, without clamping it to the content.
void ScrollView::setContentOffset(const QPointF& offset, bool animated) {
    stopMotion();
    if (!animated) {
        applyOffset(offset);
        return;
    }
    startAnimation(offset, ScrollAnimationDuration, false);
}

void ScrollView::scrollRectToVisible(const QRectF& rect, bool animated) {
    QPointF offset = _contentOffset;
    // Moves as little as it can: in a window of 100 at 0, a span from 150 to 180 gives 80, which
    // puts its end at the window's end. A span at least as long as the window is shown from its
    // start.
    const auto fit = [](double at, double visible, double low, double length) {
        if (length >= visible || low < at) {
            return low;
        }
        if (low + length > at + visible) {
            return low + length - visible;
        }
        return at;
    };
    offset.setX(fit(offset.x(), width(), rect.left(), rect.width()));
    offset.setY(fit(offset.y(), height(), rect.top(), rect.height()));
    offset.setX(std::clamp(offset.x(), 0.0, maxOffset().x()));
    offset.setY(std::clamp(offset.y(), 0.0, maxOffset().y()));
    if (offset != _contentOffset) {
        setContentOffset(offset, animated);
    }
}

void ScrollView::setPagingEnabled(bool enabled) {
    _pagingEnabled = enabled;
}

void ScrollView::setBounces(bool bounces) {
    _bounces = bounces;
}

void ScrollView::setDirectionalLockEnabled(bool enabled) {
    _directionalLock = enabled;
}

void ScrollView::setShowsHorizontalScrollIndicator(bool shows) {
    _horizontalIndicator = shows;
    _indicators->update();
}

void ScrollView::setShowsVerticalScrollIndicator(bool shows) {
    _verticalIndicator = shows;
    _indicators->update();
}

void ScrollView::setScrollEnabled(bool enabled) {
    _scrollEnabled = enabled;
    // Ends a drag under way without a call to the delegate. A motion running by itself goes on.
    if (!enabled) {
        _motion->pressed = false;
        _dragging = false;
    }
}

void ScrollView::setDelegate(ScrollViewDelegate* delegate) {
    _delegate = delegate;
    // The token belongs to the delegate and goes with it, so delegate() answers nullptr after its
    // destruction and not a stale pointer.
    _delegateAlive = delegate ? std::weak_ptr<char>(delegate->_alive) : std::weak_ptr<char>();
}

ScrollViewDelegate* ScrollView::delegate() const {
    return _delegateAlive.expired() ? nullptr : _delegate;
}

QPointF ScrollView::maxOffset() const {
    return QPointF(std::max(0.0, _contentSize.width() - width()), std::max(0.0, _contentSize.height() - height()));
}

bool ScrollView::scrollsHorizontally() const {
    return _contentSize.width() > width();
}

bool ScrollView::scrollsVertically() const {
    return _contentSize.height() > height();
}

void ScrollView::layoutContentView() {
    // The content view's origin is the content's origin; it reaches at least to the far edge of what
    // is in sight, wherever the offset stands.
    const double w = std::max(_contentSize.width(), _contentOffset.x() + width());
    // With content 500 high, a view of 320 and an offset pulled to 200, the height is 520. The
    // offset keeps its fractions; only the widget's position is rounded.
    const double h = std::max(_contentSize.height(), _contentOffset.y() + height());
    _contentView->setGeometry(int(std::lround(-_contentOffset.x())), int(std::lround(-_contentOffset.y())),
                              std::max(0, int(std::ceil(w))), std::max(0, int(std::ceil(h))));
    _indicators->setGeometry(rect());
    _indicators->raise();
}

void ScrollView::applyOffset(const QPointF& offset) {
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y())) {
        return;
    }
    if (offset == _contentOffset) {
        return;
    }
    _contentOffset = offset;
    layoutContentView();
    showIndicators();
    // Comes last, with offset and layout in place, because the delegate may read them, scroll
    // again or delete this view. That is why tick() checks a QPointer before it goes on.
    if (ScrollViewDelegate* d = delegate()) {
        QPointer<ScrollView> self(this);
        d->scrollViewDidScroll(*this);
        if (!self) {
            return;
        }
    }
}

void ScrollView::showIndicators() {
    if (!_horizontalIndicator && !_verticalIndicator) {
        return;
    }
    _indicators->show();
    _indicators->raise();
    _indicators->update();
    // The bars stay while a finger or a motion moves the content; the countdown to hide them
    // starts only at rest. So release() and endMotion() must clear _dragging and kind before they
    // call this.
    if (!_dragging && _motion->kind == Motion::Kind::None) {
        _indicatorTimer->start(kIndicatorLinger, false, [this] { _indicators->hide(); });
    } else {
        _indicatorTimer->stop();
    }
}

// The finger.

void ScrollView::press(const QPointF& point) {
    if (!_scrollEnabled) {
        return;
    }
    const bool wasMoving = _motion->kind != Motion::Kind::None;
    stopMotion();
    Motion& m = *_motion;
    m.pressed = true;
    m.pressPoint = point;
    m.pressOffset = _contentOffset;
    m.lock = 0;
    m.samples.clear();
    m.samples.emplace_back(Clock::seconds(), point);
    // A touch that stops moving content is a drag from the start: it never taps what lies under it.
    if (wasMoving) {
        beginDragging();
    }
}

void ScrollView::move(const QPointF& point) {
    Motion& m = *_motion;
    if (!m.pressed) {
        return;
    }
    const double now = Clock::seconds();
    m.samples.emplace_back(now, point);
    // At least two samples stay, so a speed can be measured however long the finger waited. After
    // a rest of half a second the pair left is the last stop and the release at the same place,
    // which gives speed 0.
    while (m.samples.size() > 2 && now - m.samples.front().first > kVelocityWindow) {
        m.samples.pop_front();
    }
    QPointF moved = point - m.pressPoint;
    if (!_dragging) {
        if (std::abs(moved.x()) <= DragDistance && std::abs(moved.y()) <= DragDistance) {
            return;
        }
        // The direction is chosen once, as the drag starts, and holds until the next press. A drag
        // that began by catching moving content does not come here and stays free.
        if (_directionalLock) {
            m.lock = std::abs(moved.x()) >= std::abs(moved.y()) ? 1 : 2;
        }
        beginDragging();
        // The delegate may have turned scrolling off in its callback, which clears _dragging.
        if (!_dragging) {
            return;
        }
    }
    if (m.lock == 1 || !scrollsVertically()) {
        moved.setY(0);
    }
    if (m.lock == 2 || !scrollsHorizontally()) {
        moved.setX(0);
    }
    const QPointF max = maxOffset();
    // With a limit of 500 and bounces on, a wanted 560 gives 520 and a wanted -30 gives -10;
    // without bounces they give 500 and 0.
    const auto follow = [this](double wanted, double limit) {
        if (wanted < 0) {
            return _bounces ? wanted * kRubberBand : 0.0;
        }
        if (wanted > limit) {
            return _bounces ? limit + (wanted - limit) * kRubberBand : limit;
        }
        return wanted;
    };
    const QPointF wanted = m.pressOffset - moved;
    applyOffset(QPointF(moved.x() != 0 ? follow(wanted.x(), max.x()) : _contentOffset.x(),
                        moved.y() != 0 ? follow(wanted.y(), max.y()) : _contentOffset.y()));
}

bool ScrollView::release(const QPointF& point) {
    Motion& m = *_motion;
    if (!m.pressed) {
        return false;
    }
    // Counts the last position too, for the offset and for the speed. It must come while pressed
    // is still true, or move() would return at once.
    move(point);
    m.pressed = false;
    if (!_dragging) {
        return false;
    }
    _dragging = false;
    QPointF velocity;
    if (m.samples.size() >= 2) {
        const auto& [t0, p0] = m.samples.front();
        const auto& [t1, p1] = m.samples.back();
        if (t1 - t0 > 1e-6) {
            // The offset grows as the finger moves back: 50 points to the left in 0.1 seconds give
            // a velocity of +500.
            velocity = -(p1 - p0) / (t1 - t0);
        }
    }
    if (m.lock == 1 || !scrollsVertically()) {
        velocity.setY(0);
    }
    if (m.lock == 2 || !scrollsHorizontally()) {
        velocity.setX(0);
    }
    QPointer<ScrollView> self(this);
    // The motion starts before the delegate hears of the drag's end, so the delegate learns
    // whether more movement follows and may replace it with its own setContentOffset().
    const bool moves = settle(velocity, true);
    if (ScrollViewDelegate* d = delegate()) {
        d->scrollViewDidEndDragging(*this, moves);
    }
    if (self && !moves) {
        showIndicators();
    }
    return true;
}

void ScrollView::beginDragging() {
    _dragging = true;
    _decelerating = false;
    // What the press went to learns that the finger left it, so it sends no tap.
    if (QWidget* pressed = _motion->pressedWidget) {
        _motion->pressedWidget = nullptr;
        const QPointF away(-1e6, -1e6);
        QMouseEvent release(QEvent::MouseButtonRelease, away, pressed->mapToGlobal(away), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        // Keeps eventFilter() from taking this release for the finger's own, which would end the
        // drag just begun.
        _forwarding = true;
        QCoreApplication::sendEvent(pressed, &release);
        _forwarding = false;
    }
    if (ScrollViewDelegate* d = delegate()) {
        d->scrollViewWillBeginDragging(*this);
    }
    showIndicators();
}

// Moving by itself.

QPointF ScrollView::clampedOffset(const QPointF& offset) const {
    const QPointF max = maxOffset();
    return QPointF(std::clamp(offset.x(), 0.0, max.x()), std::clamp(offset.y(), 0.0, max.y()));
}

// Tries a page, then the way back from beyond an end, then a fling. Answers false when the content
// is to stay where it is.
bool ScrollView::settle(const QPointF& velocity, bool fromDrag) {
    if (_pagingEnabled && width() > 0 && height() > 0) {
        const QPointF page(width(), height());
        const auto target = [&](double at, double pressAt, double speed, double size, double limit) {
            // With pages of 320, pressed at 320 and let go at 400, start and wanted are both 1. At
            // a speed of 300 the flick makes it 2 and the target 640; at a speed of 100 the
            // content goes back to 320.
            const double start = std::round(pressAt / size);
            double wanted = std::round(at / size);
            if (std::abs(speed) >= kPagingFlickSpeed && wanted == start) {
                wanted = start + (speed > 0 ? 1 : -1);
            }
            // At most one page from where the drag began.
            wanted = std::clamp(wanted, start - 1, start + 1);
            // The far end is rounded down to a whole page: a limit of 680 allows 640.
            return std::clamp(wanted * size, 0.0, std::max(0.0, std::floor(limit / size) * size));
        };
        const QPointF pressAt = fromDrag ? _motion->pressOffset : _contentOffset;
        const QPointF max = maxOffset();
        const QPointF to(scrollsHorizontally() ? target(_contentOffset.x(), pressAt.x(), velocity.x(), page.x(),
                                                        std::max(max.x(), 0.0))
                                               : clampedOffset(_contentOffset).x(),
                         scrollsVertically() ? target(_contentOffset.y(), pressAt.y(), velocity.y(), page.y(),
                                                      std::max(max.y(), 0.0))
                                             : clampedOffset(_contentOffset).y());
        if (to == _contentOffset) {
            return false;
        }
        startAnimation(to, ScrollAnimationDuration, true);
        return true;
    }
    const bool outside = clampedOffset(_contentOffset) != _contentOffset;
    if (outside) {
        startAnimation(clampedOffset(_contentOffset), ScrollAnimationDuration, true);
        return true;
    }
    if (std::hypot(velocity.x(), velocity.y()) < kStopSpeed) {
        return false;
    }
    Motion& m = *_motion;
    m.kind = Motion::Kind::Fling;
    m.velocity = velocity;
    m.last = Clock::seconds();
    m.reportsDeceleration = true;
    _decelerating = true;
    _timer->start(kFrame, true, [this] { tick(); });
    return true;
}

// Replaces any motion under way, with no end call for the one replaced, so a fling that turns into
// its way back reports one end and not two.
void ScrollView::startAnimation(const QPointF& to, double duration, bool deceleration) {
    Motion& m = *_motion;
    m.kind = Motion::Kind::Animation;
    m.from = _contentOffset;
    m.to = to;
    m.start = Clock::seconds();
    m.duration = duration;
    m.reportsDeceleration = deceleration;
    _decelerating = deceleration;
    _timer->start(kFrame, true, [this] { tick(); });
}

void ScrollView::tick() {
    Motion& m = *_motion;
    const double now = Clock::seconds();
    QPointer<ScrollView> self(this);
    if (m.kind == Motion::Kind::Animation) {
        const double t = m.duration > 0 ? std::clamp((now - m.start) / m.duration, 0.0, 1.0) : 1.0;
        const double eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
        applyOffset(t >= 1 ? m.to : m.from + (m.to - m.from) * eased);
        if (self && t >= 1) {
            endMotion();
        }
        return;
    }
    if (m.kind != Motion::Kind::Fling) {
        return;
    }
    const double dt = std::max(0.0, now - m.last);
    m.last = now;
    // Travel of an exponentially slowing speed over dt.
    const double k = -std::log(kDecay);
    // The decay integrated over dt: at dt = 1/60, k is about 2.0 and travel about 0.0164, so a
    // fling at 1000 points per second moves 16.4 points and slows to about 967. Late or uneven
    // ticks therefore do not change the path.
    const double travel = (1 - std::exp(-k * dt)) / k;
    QPointF next = _contentOffset + m.velocity * travel;
    m.velocity *= std::exp(-k * dt);
    const QPointF clamped = clampedOffset(next);
    if (clamped != next) {
        if (!_bounces) {
            applyOffset(clamped);
            if (self) {
                endMotion();
            }
            return;
        }
        // Over the edge: a short overshoot, then back.
        const QPointF over = next - clamped;
        next = clamped + over * kRubberBand;
        applyOffset(next);
        if (self) {
            startAnimation(clamped, ScrollAnimationDuration, true);
        }
        return;
    }
    applyOffset(next);
    if (self && std::hypot(m.velocity.x(), m.velocity.y()) < kStopSpeed) {
        endMotion();
    }
}

void ScrollView::endMotion() {
    Motion& m = *_motion;
    const bool deceleration = m.reportsDeceleration;
    m.kind = Motion::Kind::None;
    _timer->stop();
    _decelerating = false;
    showIndicators();
    // Called last because the delegate may start a new motion, which nothing here must then undo.
    if (ScrollViewDelegate* d = delegate()) {
        if (deceleration) {
            d->scrollViewDidEndDecelerating(*this);
        } else {
            d->scrollViewDidEndScrollingAnimation(*this);
        }
    }
}

void ScrollView::stopMotion() {
    _motion->kind = Motion::Kind::None;
    _timer->stop();
    _decelerating = false;
}

// Events.

bool ScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            watch(child);
        }
        return false;
    }
    if (_forwarding || !watched->isWidgetType()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !_scrollEnabled) {
            return false;
        }
        // Mapped to this view, whose coordinates stay put; those of the widget shift with the
        // content as it scrolls.
        press(mapFromGlobal(mouse->globalPosition()));
        if (_dragging) {
            return true;
        }
        // A press the widget ignores goes on to its parent and through this filter again, so this
        // ends as the widget that took it.
        _motion->pressedWidget = widget;
        // The widget takes the press as usual (a button highlights); a plain area lets it through to us.
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!_motion->pressed) {
            return false;
        }
        move(mapFromGlobal(mouse->globalPosition()));
        return _dragging;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !_motion->pressed) {
            return false;
        }
        // A release that ends a drag is kept from the widget; after a mere tap it goes on, so a
        // button can click.
        _motion->pressedWidget = nullptr;
        return release(mapFromGlobal(mouse->globalPosition()));
    }
    default:
        return false;
    }
}

void ScrollView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_scrollEnabled) {
        event->ignore();
        return;
    }
    // A press the content let through arrives here after the filter has seen it.
    if (!_motion->pressed) {
        press(event->position());
    }
    _motion->pressedWidget = nullptr;
    event->accept();
}

void ScrollView::mouseMoveEvent(QMouseEvent* event) {
    if (!_motion->pressed) {
        event->ignore();
        return;
    }
    move(event->position());
    event->accept();
}

void ScrollView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_motion->pressed) {
        event->ignore();
        return;
    }
    release(event->position());
    event->accept();
}

void ScrollView::wheelEvent(QWheelEvent* event) {
    if (!_scrollEnabled) {
        event->ignore();
        return;
    }
    const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta())
                                                        : QPointF(event->angleDelta()) / 120.0 * WheelStep;
    // Turning the wheel towards the user gives a negative delta and so a positive step. Where the
    // content scrolls only sideways, a plain vertical wheel moves it sideways.
    QPointF step(scrollsHorizontally() ? -(delta.x() != 0 ? delta.x() : (scrollsVertically() ? 0 : delta.y())) : 0,
                 scrollsVertically() ? -delta.y() : 0);
    if (step.isNull()) {
        event->ignore();
        return;
    }
    event->accept();
    if (_pagingEnabled && width() > 0 && height() > 0) {
        // While an animation runs the step counts from its target: with pages of 320, a second
        // notch on the way from 0 to 320 aims at 640 and not at a point between pages.
        const QPointF base = _motion->kind == Motion::Kind::Animation ? _motion->to : _contentOffset;
        const QPointF page(step.x() > 0 ? width() : step.x() < 0 ? -width() : 0,
                           step.y() > 0 ? height() : step.y() < 0 ? -height() : 0);
        const QPointF to = clampedOffset(base + page);
        if (to != base) {
            startAnimation(to, ScrollAnimationDuration, true);
        }
        return;
    }
    // A motion left running would overwrite the new offset at its next tick. The wheel's offset is
    // clamped, so no way back is needed.
    stopMotion();
    applyOffset(clampedOffset(_contentOffset + step));
}

void ScrollView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The offset stays as it is; the content view's reach and the indicators follow the new size.
    layoutContentView();
}

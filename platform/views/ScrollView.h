// A view that shows a part of a larger content area and scrolls it under the listener's finger: the
// content view holds the subviews in content coordinates, the content offset is the content point at
// the view's top left. Dragging moves the content with the finger; on release it flings on and
// decelerates, all on the application clock (tests drive it with Clock stepping and Window::drag). With
// paging on, it comes to rest on a multiple of the view's size instead. Beyond the ends the content
// follows the finger at a third of its movement and springs back on release when bouncing is on (else
// it stops at the ends). Taps (a press and release that moved less than DragDistance) reach the
// subview under the finger as usual; a drag that starts on a button scrolls and never presses it.
#pragma once

#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QWidget>

#include <memory>

class ScrollView;
class Timer;

// Every operation is optional.
class ScrollViewDelegate {
public:
    ScrollViewDelegate() = default;
    ScrollViewDelegate(const ScrollViewDelegate&) = delete;
    ScrollViewDelegate& operator=(const ScrollViewDelegate&) = delete;
    virtual ~ScrollViewDelegate() = default;

    // The content offset changed (by a drag, a fling, a bounce, paging or setContentOffset).
    virtual void scrollViewDidScroll(ScrollView& scrollView);
    // A drag began.
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView);
    // The finger was lifted; `decelerate` when the content moves on by itself.
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool decelerate);
    // The content came to rest after moving by itself (fling, bounce or paging).
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView);
    // An animated setContentOffset ended.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView);

private:
    friend class ScrollView;
class Timer;
    std::shared_ptr<char> _alive = std::make_shared<char>();
};

class ScrollView : public QWidget {
    Q_OBJECT
public:
    // Points a finger must move before a press becomes a drag.
    static constexpr double DragDistance = 10;
    // Length of an animated setContentOffset and of paging to rest, in application seconds.
    static constexpr double ScrollAnimationDuration = 0.3;
    // Points a wheel notch scrolls.
    static constexpr double WheelStep = 40;

    explicit ScrollView(QWidget* parent = nullptr);
    explicit ScrollView(const QRect& frame, QWidget* parent = nullptr);
    ~ScrollView() override;

    // The parent of everything scrolled; its geometry is (−offset, content size) in this view. Use
    // addSubview or make views with contentView() as their parent.
    QWidget* contentView() const { return _contentView; }
    void addSubview(QWidget* view);

    QSizeF contentSize() const { return _contentSize; }
    void setContentSize(const QSizeF& size);

    QPointF contentOffset() const { return _contentOffset; }
    // Not kept within the content: callers may place it anywhere (as paging code does while laying
    // out). Animated: moves there over ScrollAnimationDuration, reporting every step.
    void setContentOffset(const QPointF& offset, bool animated = false);
    // Shows the rectangle (content coordinates), moving as little as needed.
    void scrollRectToVisible(const QRectF& rect, bool animated = false);

    bool isPagingEnabled() const { return _pagingEnabled; }
    void setPagingEnabled(bool enabled);
    bool bounces() const { return _bounces; }
    void setBounces(bool bounces);
    // A drag that starts mostly along one axis moves along that axis only.
    bool isDirectionalLockEnabled() const { return _directionalLock; }
    void setDirectionalLockEnabled(bool enabled);
    bool showsHorizontalScrollIndicator() const { return _horizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows);
    bool showsVerticalScrollIndicator() const { return _verticalIndicator; }
    void setShowsVerticalScrollIndicator(bool shows);
    bool isScrollEnabled() const { return _scrollEnabled; }
    void setScrollEnabled(bool enabled);

    bool isDragging() const { return _dragging; }
    bool isDecelerating() const { return _decelerating; }

    // Not owned; cleared when the delegate goes.
    void setDelegate(ScrollViewDelegate* delegate);
    ScrollViewDelegate* delegate() const;

    // Feeds a finger by hand, in this view's coordinates (what the mouse events do; for views that
    // paint their own content and hit-test taps themselves). release() answers whether the finger had
    // become a drag (false: it was a tap).
    void press(const QPointF& point);
    void move(const QPointF& point);
    bool release(const QPointF& point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Motion;

    void build();
    void watch(QObject* object);
    void layoutContentView();
    void applyOffset(const QPointF& offset);
    void showIndicators();
    void beginDragging();
    QPointF maxOffset() const;
    QPointF clampedOffset(const QPointF& offset) const;
    bool scrollsHorizontally() const;
    bool scrollsVertically() const;
    // After a drag (or on its own): pages, springs back or flings; false when nothing moves.
    bool settle(const QPointF& velocity, bool fromDrag);
    void startAnimation(const QPointF& to, double duration, bool deceleration);
    void tick();
    void endMotion();
    void stopMotion();

    QWidget* _contentView = nullptr;
    QSizeF _contentSize;
    QPointF _contentOffset;
    bool _pagingEnabled = false;
    bool _bounces = true;
    bool _directionalLock = false;
    bool _horizontalIndicator = true;
    bool _verticalIndicator = true;
    bool _scrollEnabled = true;
    bool _dragging = false;
    bool _decelerating = false;
    ScrollViewDelegate* _delegate = nullptr;
    std::weak_ptr<char> _delegateAlive;
    std::unique_ptr<Motion> _motion;
    QWidget* _indicators = nullptr;
    Timer* _timer = nullptr;
    Timer* _indicatorTimer = nullptr;
    // While the filter sends an event of its own.
    bool _forwarding = false;
};

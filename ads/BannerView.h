// The container of one ad on screen: it lays the ad at the bottom (or, with the user default
// "adAnchorUp", the top) of its area with a band of shadow space beside it, animates it in and out,
// expands and collapses it, offers a round close button and, while a video plays, turns with the device.
//
// The interface the ad views and the editions build on (changed only by agreement):
// BannerView(frame), addSubview, addCloseButton, setDelegate (bannerViewClosePressed,
// bannerViewAnimatedOut), setSelfDestruct, animateIn, animateOut (with and without afterSeconds), the
// banner animation flags below, the notifications "bannerShow" and "bannerHide" and the user default
// "adAnchorUp".
//
// Banner animation flags: the low four bits give the direction (1 left, 2 right, 3 up, 4 down, any
// other value none), 0x10 fade, 0x20 zoom in (pushed back along z, painted smaller), 0x40 zoom out
// (brought forward, painted larger; zoom in wins), 0x80 a quarter turn about the horizontal axis,
// 0x100 a quarter turn about the vertical axis. 0: no move and no effect.
//
// Painting. The web engine's views cannot be transformed, so while the content moves under a 3-D
// transform (the animations, a turn with the device) the container hides the live content and paints a
// grab of it, taken when the move starts, through the projected transform and with the painted alpha.
// At rest the live content shows. The container also paints the content's soft shadow in its shadow
// space.
#pragma once

#include "platform/foundation/RunLoop.h"

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QTransform>
#include <QWidget>

class Button;

class BannerView : public QWidget {
    Q_OBJECT
    // The progress of the running animation's 3-D transform, 0 at its start, 1 at its end; it drives
    // the painting of the grab.
    Q_PROPERTY(qreal transformProgress READ transformProgress WRITE setTransformProgress)
public:
    enum Flag {
        DirectionMask = 0x000F,
        Left = 1,
        Right = 2,
        Up = 3,
        Down = 4,
        Fade = 0x0010,
        ZoomIn = 0x0020,
        ZoomOut = 0x0040,
        TurnHorizontal = 0x0080,
        TurnVertical = 0x0100
    };

    // Hidden, clipping, clear, resizing in width and height with its superview; black shadow of
    // radius 10 (shadow space 20); anchored at the top when the user default "adAnchorUp" says so.
    explicit BannerView(const QRect& frame, QWidget* parent = nullptr);
    ~BannerView() override;

    // The content view itself goes into the container; any other view goes into the content view and
    // its size becomes the banner size.
    void addSubview(QWidget* view);
    // Lays the container and its content into the area: the content stands on the area's bottom (or
    // hangs from its top) with the shadow band above (or below) it.
    void setBannerFrame(const QRect& area);
    // Shows the container and moves the content in: 0.5 s after a 0.3 s delay. Posts "bannerShow"
    // with the size (container width, content height).
    void animateIn(int flags);
    // Cancels a scheduled out-animation, posts "bannerHide" and moves the content out in 0.5 s; then
    // tells the delegate (bannerViewAnimatedOut) and, with selfDestruct, leaves the superview.
    void animateOut(int flags);
    // Schedules animateOut(flags) on the application clock, replacing an earlier schedule.
    void animateOut(int flags, double afterSeconds);
    // Lays the content out at expandSize or collapseSize, at the bottom of the area, without animation.
    void expand();
    void collapse();
    // A 40 × 40 round close button at the top right, above the content.
    void addCloseButton();
    // Tells the delegate (bannerViewClosePressed with the container, else without argument), then
    // takes the close button away.
    void closePressed();
    // Shows the status bar again when it is hidden, then leaves the superview.
    Q_INVOKABLE void removeFromSuperview();
    // Follows a device turn while a player layer is set.
    void orientationChanged();

    double shadowRadius() const { return _shadowRadius; }
    // Also sets the shadow space to twice the radius.
    void setShadowRadius(double radius);
    QColor shadowColor() const { return _shadowColor; }
    void setShadowColor(const QColor& color);
    double shadowSpace() const { return _shadowSpace; }
    // The video widget while a video plays (not owned); the container then follows device turns.
    QWidget* playerLayer() const { return _playerLayer; }
    void setPlayerLayer(QWidget* layer) { _playerLayer = layer; }
    QSize expandSize() const { return _expandSize; }
    void setExpandSize(const QSize& size) { _expandSize = size; }
    QSize collapseSize() const { return _collapseSize; }
    void setCollapseSize(const QSize& size) { _collapseSize = size; }
    bool selfDestruct() const { return _selfDestruct; }
    void setSelfDestruct(bool selfDestruct) { _selfDestruct = selfDestruct; }
    // Not owned. Informal operations, each sent only when the delegate answers it:
    // bannerViewAnimatedOut(BannerView*), bannerViewClosePressed(BannerView*), bannerViewClosePressed().
    QObject* delegate() const { return _delegate; }
    void setDelegate(QObject* delegate) { _delegate = delegate; }

    // The first view in the content view, or nullptr.
    QWidget* content() const;
    QWidget* contentView() const { return _contentView; }
    QSize bannerSize() const { return _bannerSize; }
    QRect originalFrame() const { return _originalFrame; }
    bool anchorUp() const { return _anchorUp; }
    Button* closeButton() const;
    // True from the start of an animation until its end.
    bool isAnimating() const { return _animating; }

    qreal transformProgress() const { return _transformProgress; }
    void setTransformProgress(qreal progress);

    // Geometry of the animations and the layout, in the container's coordinates.
    // The container's frame for content of the height in the area.
    static QRect layoutFrame(const QRect& area, int contentHeight, int shadowSpace, bool anchorUp);
    // 1 to 4 from the low four bits, else 0.
    static int direction(int flags);
    // The content's frame at the start of an in-animation: container of the size, content of the
    // container's width and the height, resting at restingY.
    static QRect inStartFrame(int flags, const QSize& container, int contentHeight, int restingY,
                              double shadowRadius);
    // The content's frame at the end of an out-animation.
    static QRect outEndFrame(int flags, const QSize& container, const QSize& content, double shadowRadius);
    // Identity with the perspective entry that makes w = 1 + z / 512.
    static QMatrix4x4 baseTransform();
    // The base transform moved and turned by the flags' effects, scaled by amount (1: the whole start
    // or end transform; 0: the base transform).
    static QMatrix4x4 effectTransform(int flags, double amount);
    static QMatrix4x4 startTransform(int flags) { return effectTransform(flags, 1); }
    // The 2-D projective transform that paints a flat layer of the size under the matrix, about the
    // layer's centre.
    static QTransform projected(const QMatrix4x4& matrix, const QSizeF& layerSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The expand and collapse layout: the content of the size at the bottom of the original area.
    void layOutAtBottom(const QSize& size);
    enum class Move { None, In, Out, Turn };

    void beginGrabPainting(Move move, int flags);
    void endGrabPainting();
    void inAnimationReady();
    void outAnimationReady();
    // The content's painted frame in the container's coordinates.
    QRect paintedContentFrame() const;
    void paintShadow(QPainter& painter, const QRectF& rect) const;

    QPointer<QWidget> _contentView;
    QSize _bannerSize;
    QRect _originalFrame;
    QPointF _center;
    QRect _bounds;
    double _shadowRadius = 10;
    QColor _shadowColor = Qt::black;
    double _shadowSpace = 20;
    bool _anchorUp = false;
    QSize _expandSize;
    QSize _collapseSize;
    QPointer<QWidget> _playerLayer;
    bool _selfDestruct = false;
    QPointer<QObject> _delegate;
    // The delegate held from the start of an out-animation to its end.
    QPointer<QObject> _outDelegate;
    Timer _outAnimationTimer;
    QPointer<Button> _closeButton;

    bool _shadowShown = false;
    bool _animating = false;
    Move _move = Move::None;
    int _moveFlags = 0;
    qreal _transformProgress = 0;
    QImage _grab;
};

/*
 * Holds one piece of ad content, lays it out at the top or bottom of an area and moves it in and
 * out with slide, fade, zoom and turn effects. During a move the live content is masked or hidden,
 * and paintEvent draws a grabbed still of it through a perspective matrix instead.
 * beginGrabPainting and endGrabPainting bracket such a stretch, _move tells the painting which
 * kind it is, and the animator advances transformProgress from 0 to 1. The content sits in an
 * inner _contentView, while the close button is a direct child of the banner. With a player layer
 * set, the view also follows the device's orientation, turning itself to fill the window.
 */
#include "ads/BannerView.h"

#include "ads/WSGfx.h"
#include "platform/foundation/DeviceOrientation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Responds.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/views/Animator.h"
#include "platform/views/Application.h"
#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"

#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

namespace {

constexpr double InDelay = 0.3;
constexpr double MoveDuration = 0.5;
constexpr double TurnDuration = 0.3;
// A point at depth z is divided by 1 + z/512, so positive depths look smaller: at 100 the content
// shrinks to about 0.84 of its size, at -100 it grows to about 1.24.
constexpr double Perspective = 1.0 / 512.0;
constexpr double ZoomDistance = 100;
const QString AnchorUpKey = QStringLiteral("adAnchorUp");

bool isIdentity(const QTransform& transform) {
    return transform.isIdentity();
}

// Whether the object has an invokable method of the name taking that many arguments.
bool answers(const QObject* object, const char* name, int arguments) {
    if (!object) {
        return false;
    }
    const QMetaObject* meta = object->metaObject();
    // The count spans the base classes too, so inherited methods are found; signals and
    // constructors are passed over.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if ((method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot) &&
            method.name() == name && method.parameterCount() == arguments) {
            return true;
        }
    }
    return false;
}

}  // namespace

BannerView::BannerView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    // Stays hidden until animateIn shows it.
    hide();
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    setGeometry(frame);
    _anchorUp = UserDefaults::standard().boolean(AnchorUpKey);
    _originalFrame = frame;
    // Centre and bounds are the upright place that orientationChanged returns to; animateIn
    // updates them.
    _center = QRectF(frame).center();
    _bounds = QRect(QPoint(0, 0), frame.size());

    auto* contentView = new QWidget;
    contentView->setGeometry(rect());
    View::setAutoresizingMask(contentView, View::FlexibleWidth | View::FlexibleHeight);
    View::setAutoresizesSubviews(contentView, true);
    // Must be set before addSubview, which recognises the inner view by this pointer and would
    // otherwise not attach it to the banner itself.
    _contentView = contentView;
    addSubview(contentView);

    NotificationCenter::defaultCenter().addObserver(this, DeviceOrientation::DidChangeNotification,
                                                    [this](const QVariant&) { orientationChanged(); });
}

BannerView::~BannerView() {
    // The timer's callback captures this, and so does the observer removed below.
    _outAnimationTimer.stop();
    NotificationCenter::defaultCenter().removeObserver(this);
}

void BannerView::addSubview(QWidget* view) {
    // A null view only clears the remembered size; content already inside stays.
    if (!view) {
        _bannerSize = QSize();
        return;
    }
    if (view == _contentView) {
        view->setParent(this);
        // Kept at the bottom, so that direct children such as the close button lie above the ad.
        view->lower();
        view->show();
        return;
    }
    if (_contentView) {
        // QWidget::setParent hides the widget, so its state is read before the move and put back
        // after it.
        const bool shown = !view->isHidden();
        view->setParent(_contentView);
        view->setVisible(shown);
    }
    _bannerSize = view->size();
}

QWidget* BannerView::content() const {
    if (!_contentView) {
        return nullptr;
    }
    // The first child widget that is not a window counts as the ad; further ones are ignored by
    // layout and animation.
    for (QObject* child : _contentView->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) {
            return widget;
        }
    }
    return nullptr;
}

void BannerView::setShadowRadius(double radius) {
    _shadowRadius = radius;
    // The room kept for the shadow is twice the radius: a radius of 5 reserves 10 pixels above
    // bottom-anchored content.
    _shadowSpace = 2 * radius;
    update();
}

void BannerView::setShadowColor(const QColor& color) {
    _shadowColor = color;
    update();
}

// The animator drives this through the property of the same name, so each step of a move comes
// here and repaints.
void BannerView::setTransformProgress(qreal progress) {
    _transformProgress = progress;
    if (_move == Move::In) {
        // Content shown for the first time (a web page) paints a while after it is shown: the still
        // follows it through the move.
        QWidget* view = content();
        if (view && !view->size().isEmpty()) {
            _grab = view->grab().toImage();
        }
    }
    update();
}

QRect BannerView::layoutFrame(const QRect& area, int contentHeight, int shadowSpace, bool anchorUp) {
    const int height = contentHeight + shadowSpace;
    // For an area at y 400 with height 100, content of 50 and a shadow of 10, the frame is 60 high
    // and starts at 440, or at 400 when anchored up. Content taller than the area grows upward
    // from the bottom edge.
    const int y = anchorUp ? area.y() : area.y() + area.height() - height;
    return QRect(area.x(), y, area.width(), height);
}

int BannerView::direction(int flags) {
    const int value = flags & DirectionMask;
    // A value outside Left to Down becomes 0, which the frame methods treat as no slide. The range
    // test needs the four directions to be consecutive.
    return value >= Left && value <= Down ? value : 0;
}

QRect BannerView::inStartFrame(int flags, const QSize& container, int contentHeight, int restingY,
                               double shadowRadius) {
    const int d = int(std::lround(2 * shadowRadius));
    const int w = container.width();
    // The direction is that of travel, so Left starts beyond the right edge. The extra d keeps the
    // shadow out of sight too: in a container 320 wide with radius 5, Left starts at x 330 and
    // Right at -330.
    switch (direction(flags)) {
        case Left:
            return QRect(container.width() + d, restingY, w, contentHeight);
        case Right:
            return QRect(-w - d, restingY, w, contentHeight);
        case Up:
            return QRect(0, container.height() + d, w, contentHeight);
        case Down:
            return QRect(0, -contentHeight - d, w, contentHeight);
        default:
            return QRect(0, restingY, w, contentHeight);
    }
}

QRect BannerView::outEndFrame(int flags, const QSize& container, const QSize& content, double shadowRadius) {
    const int d = int(std::lround(2 * shadowRadius));
    const int cw = content.width();
    const int ch = content.height();
    const int h = container.height();
    // The mirror of inStartFrame, except that the content keeps its own width: 320 wide with
    // radius 5, it leaves to the left until x is -330. Without a direction it rests at the
    // container's bottom edge, and only fade, zoom or turn is seen.
    switch (direction(flags)) {
        case Left:
            return QRect(-cw - d, h - ch, cw, ch);
        case Right:
            return QRect(container.width() + d, h - ch, cw, ch);
        case Up:
            return QRect(0, -ch - d, cw, ch);
        case Down:
            return QRect(0, container.height() + d, cw, ch);
        default:
            return QRect(0, h - ch, cw, ch);
    }
}

QMatrix4x4 BannerView::baseTransform() {
    QMatrix4x4 matrix;
    // QMatrix4x4 maps column vectors, so the entry that feeds z into w sits in row 3, column 2.
    matrix(3, 2) = float(Perspective);
    return matrix;
}

QMatrix4x4 BannerView::effectTransform(int flags, double amount) {
    // An amount of 0 is the resting view, up to the base perspective, and 1 the full effect. Moves
    // in run it from 1 to 0, moves out from 0 to 1.
    QMatrix4x4 matrix = baseTransform();
    // If both zoom bits are set, ZoomIn wins. At full amount it puts the content 100 deep, where
    // it looks smaller.
    if (flags & ZoomIn) {
        matrix.translate(0, 0, float(ZoomDistance * amount));
    } else if (flags & ZoomOut) {
        matrix.translate(0, 0, float(-ZoomDistance * amount));
    }
    // A full amount turns the content 90 degrees, edge-on and so invisible. Both turns can be
    // combined.
    if (flags & TurnHorizontal) {
        matrix.rotate(float(90 * amount), 1, 0, 0);
    }
    if (flags & TurnVertical) {
        matrix.rotate(float(90 * amount), 0, 1, 0);
    }
    return matrix;
}

QTransform BannerView::projected(const QMatrix4x4& m, const QSizeF& layerSize) {
    // A point (x, y, 0, 1) of the layer: x' = m(0,0) x + m(0,1) y + m(0,3), y' likewise with row 1 and
    // w with row 3 (QMatrix4x4's (row, column) is column-vector convention).
    const QTransform flat(m(0, 0), m(1, 0), m(3, 0), m(0, 1), m(1, 1), m(3, 1), m(0, 3), m(1, 3), m(3, 3));
    const double cx = layerSize.width() / 2;
    const double cy = layerSize.height() / 2;
    // QTransform products apply from left to right: the centre goes to the origin, the effect is
    // applied, and the centre goes back, so zoom and turn pivot about the middle instead of the
    // top left corner.
    return QTransform::fromTranslate(-cx, -cy) * flat * QTransform::fromTranslate(cx, cy);
}

void BannerView::setBannerFrame(const QRect& area) {
    // Remembered because expand and collapse measure from the bottom edge of this area.
    _originalFrame = area;
    // Without content, the height noted by the last addSubview stands in.
    int height = _bannerSize.height();
    if (QWidget* view = content()) {
        Animator::setFrame(view, QRectF(0, _shadowSpace, view->width(), view->height()));
        if (_playerLayer) {
            _playerLayer->setGeometry(QRect(QPoint(0, 0), view->size()));
        }
        height = view->height();
    }
    Animator::setFrame(this, layoutFrame(area, height, int(std::lround(_shadowSpace)), _anchorUp));
    View::layoutSubviews(this);
    update();
}

void BannerView::animateIn(int flags) {
    // Only the low 16 bits are taken as effect flags.
    flags &= 0xFFFF;
    QWidget* view = content();
    _shadowShown = true;
    Animator::setAlpha(this, (flags & Fade) ? 0 : 1);

    const int space = int(std::lround(_shadowSpace));
    const int h = view ? view->height() : 0;
    QRect frame = Animator::frame(this).toRect();
    int restingY = 0;
    if (_anchorUp) {
        frame.setHeight(h + space);
    } else {
        // Shrinks the container to content plus shadow while keeping its lower edge: y 400 and
        // height 100 with content 50 and space 10 become y 440 and height 60, the content resting
        // at 10.
        frame = QRect(frame.x(), frame.y() + frame.height() - h - space, frame.width(), h + space);
        restingY = space;
    }
    const int w = frame.width();
    Animator::setFrame(this, frame);
    View::layoutSubviews(this);
    _center = QRectF(frame).center();
    _bounds = QRect(0, 0, frame.width(), frame.height());

    _moveFlags = flags;
    // Progress goes back to 0 before the move is painted, so the first still appears with the full
    // effect and not at the end state of an earlier move.
    setTransformProgress(0);
    raise();
    if (view) {
        // The content takes the container's width here, and it must be placed and shown before
        // beginGrabPainting takes the still at that size.
        Animator::setFrame(view, inStartFrame(flags, frame.size(), h, restingY, _shadowRadius));
        view->show();
    }
    show();
    // Sent before the movement starts, with the content's size and without the shadow's share.
    NotificationCenter::defaultCenter().post(QStringLiteral("bannerShow"), QVariant::fromValue(QSizeF(w, h)));
    beginGrabPainting(Move::In, flags);

    Animator::Options options;
    options.duration = MoveDuration;
    options.delay = InDelay;
    options.context = this;
    QPointer<QWidget> moving = view;
    Animator::animate(
        options,
        [&]() {
            if (moving) {
                Animator::setFrame(moving, QRectF(0, restingY, w, h));
            }
            if (flags & Fade) {
                Animator::setAlpha(this, 1);
            }
            Animator::setProperty(this, "transformProgress", 1.0);
        },
        [this](bool) { inAnimationReady(); });
}

void BannerView::inAnimationReady() {
    // From here the live content is seen and can be touched again.
    endGrabPainting();
    _shadowShown = true;
    update();
    if (auto* web = qobject_cast<QWebEngineView*>(content())) {
        // The typeof test lets pages without a resetAd function pass without a script error.
        web->page()->runJavaScript(QStringLiteral("if (typeof resetAd === 'function') resetAd();"));
    }
}

void BannerView::animateOut(int flags) {
    flags &= 0xFFFF;
    NotificationCenter::defaultCenter().post(QStringLiteral("bannerHide"));
    // Cancels a delayed call still waiting, so the move out does not run a second time.
    _outAnimationTimer.stop();
    _shadowShown = false;

    QWidget* view = content();
    const QSize contentSize = view ? view->size() : QSize();
    const QRect frame = Animator::frame(this).toRect();
    _moveFlags = flags;
    setTransformProgress(0);
    raise();
    beginGrabPainting(Move::Out, flags);
    // The delegate at the start of the move is the one told of its end, even if another is set
    // meanwhile.
    _outDelegate = _delegate;

    Animator::Options options;
    options.duration = MoveDuration;
    options.context = this;
    QPointer<QWidget> moving = view;
    Animator::animate(
        options,
        [&]() {
            if (moving) {
                if (flags & Fade) {
                    // Fades the content, where animateIn fades the container; paintEvent reads
                    // this alpha for the still.
                    Animator::setAlpha(moving, 0);
                }
                Animator::setFrame(moving, outEndFrame(flags, frame.size(), contentSize, _shadowRadius));
            }
            Animator::setProperty(this, "transformProgress", 1.0);
        },
        [this](bool) { outAnimationReady(); });
}

void BannerView::animateOut(int flags, double afterSeconds) {
    // A direct animateOut before the time is up stops this timer.
    _outAnimationTimer.start(afterSeconds, false, [this, flags]() { animateOut(flags); });
}

void BannerView::outAnimationReady() {
    // The content keeps its end transform: the grab stays painted where the move left it.
    _animating = false;
    // The delegate may delete the view in its answer, so nothing of it is touched afterwards
    // without testing self.
    QPointer<BannerView> self = this;
    QPointer<QObject> delegate = _outDelegate;
    if (delegate && responds(delegate, "bannerViewAnimatedOut")) {
        send(delegate.data(), "bannerViewAnimatedOut", this);
    }
    if (!self) {
        return;
    }
    if (_selfDestruct) {
        View::removeFromSuperview(this);
    }
    _outDelegate = nullptr;
}

void BannerView::beginGrabPainting(Move move, int flags) {
    _move = move;
    _moveFlags = flags;
    _animating = move == Move::In || move == Move::Out;
    QWidget* view = content();
    // The still is taken before the content is masked or hidden. Without content it is a null
    // image, which paintEvent leaves out.
    _grab = view && !view->size().isEmpty() ? view->grab().toImage() : QImage();
    if (_contentView) {
        if (move == Move::In) {
            // Coming in, the content stays shown, so that what has not painted yet (a web page) goes
            // on painting for the stills, but it is masked out of sight and out of reach.
            _contentView->setMask(QRegion(-2, -2, 1, 1));
        } else {
            // Moves out and turns hide the content altogether, as setTransformProgress refreshes
            // the still only on the way in.
            _contentView->hide();
        }
    }
    update();
}

void BannerView::endGrabPainting() {
    _move = Move::None;
    _animating = false;
    _grab = QImage();
    if (_contentView) {
        // Undoes both ways of putting the content out of sight, whichever was used.
        _contentView->clearMask();
        _contentView->show();
    }
    update();
}

void BannerView::expand() {
    layOutAtBottom(_expandSize);
}

void BannerView::collapse() {
    layOutAtBottom(_collapseSize);
}

void BannerView::layOutAtBottom(const QSize& size) {
    const QRect o = _originalFrame;
    const int space = int(std::lround(_shadowSpace));
    Animator::setFrame(
        this, QRect(o.x(), o.y() + o.height() - (space + size.height()), o.width(), space + size.height()));
    View::layoutSubviews(this);
    if (QWidget* view = content()) {
        Animator::setFrame(view, QRect(0, space, size.width(), size.height()));
    }
}

void BannerView::addCloseButton() {
    // A child of the banner and not of _contentView, so it stays usable while the content is
    // masked or hidden, and content() does not mistake it for the ad.
    auto* button = new Button(this);
    button->setGeometry(width() - 40, 0, 40, 40);
    View::setAutoresizingMask(button, View::FlexibleLeftMargin);
    button->setImage(WSGfx::iconImageStyled(4));
    button->onTouchUpInside([this](Button&) { closePressed(); });
    button->raise();
    button->show();
    _closeButton = button;
}

void BannerView::closePressed() {
    // The delegate may delete the banner on hearing of the press, hence the guarded pointer tested
    // below.
    QPointer<BannerView> self = this;
    QPointer<QObject> delegate = _delegate;
    if (delegate) {
        // The two operations share a name; the one that takes the container comes first.
        if (answers(delegate, "bannerViewClosePressed", 1)) {
            send(delegate.data(), "bannerViewClosePressed", this);
        } else if (answers(delegate, "bannerViewClosePressed", 0)) {
            send(delegate.data(), "bannerViewClosePressed");
        }
    }
    if (self && _closeButton) {
        // The button serves for one press; addCloseButton makes a new one.
        View::leaveSuperview(_closeButton);
        _closeButton = nullptr;
    }
}

void BannerView::removeFromSuperview() {
    // A landscape turn in orientationChanged hides the status bar, so a view leaving in that state
    // has to bring it back.
    if (Application* application = Application::shared(); application && application->isStatusBarHidden()) {
        application->setStatusBarHidden(false);
    }
    View::leaveSuperview(this);
}

void BannerView::orientationChanged() {
    // Only a banner with a player layer follows the device; others are left to the ordinary
    // layout.
    if (!_playerLayer) {
        return;
    }
    Window* window = qobject_cast<Window*>(this->window());
    if (!window) {
        window = Window::keyWindow();
    }
    ViewController* root = window ? window->rootViewController() : nullptr;
    // When the interface itself is landscape, the root view already lies the right way, so filling
    // it is enough and no turn is applied.
    if (root && DeviceOrientation::isLandscape(root->interfaceOrientation())) {
        if (QWidget* rootView = root->view()) {
            Animator::setFrame(this, QRectF(QPointF(0, 0), QSizeF(rootView->size())));
            View::layoutSubviews(this);
        }
        _playerLayer->setGeometry(QRect(QPoint(0, 0), Animator::bounds(this).size().toSize()));
        return;
    }

    const int orientation = DeviceOrientation::current();
    Application* application = Application::shared();
    QTransform turn;
    bool changes = true;
    QRectF bounds;
    QPointF center;
    if (DeviceOrientation::isPortrait(orientation)) {
        if (application) {
            application->setStatusBarHidden(false);
        }
        center = _center;
        bounds = _bounds;
    } else if (DeviceOrientation::isLandscape(orientation) && window) {
        if (application) {
            application->setStatusBarHidden(true);
        }
        const QPointF windowCenter = QRectF(window->rect()).center();
        center = parentWidget() ? parentWidget()->mapFrom(window, windowCenter.toPoint()) : windowCenter;
        // Width and height are swapped because the view itself is turned: in a window of 320 by
        // 480 the bounds are 480 by 320, and a quarter turn about the window's centre makes them
        // cover it.
        bounds = QRectF(0, 0, window->height(), window->width());
        turn.rotate(orientation == DeviceOrientation::LandscapeLeft ? 90 : -90);
    } else {
        // Any other orientation, or landscape without a window, leaves the view as it is.
        changes = false;
    }

    if (changes) {
        QWidget* view = content();
        const bool turned = !isIdentity(turn);
        // Turning from one landscape side to the other goes on with the painting already begun.
        if (turned && _move != Move::Turn) {
            beginGrabPainting(Move::Turn, 0);
        }
        Animator::animate(
            TurnDuration,
            [&]() {
                Animator::setCenter(this, center);
                Animator::setBounds(this, bounds);
                Animator::setTransform(this, turn);
                if (view) {
                    if (turned) {
                        Animator::setFrame(view, bounds);
                    } else {
                        // Back upright, the content returns to the bottom of the stored bounds:
                        // with bounds 60 high and a banner of 50 it sits at y 10.
                        Animator::setFrame(view, QRectF(0, _bounds.height() - _bannerSize.height(), 320,
                                                        _bannerSize.height()));
                    }
                }
                Animator::setBackgroundColor(this, turned ? QColor(Qt::black) : QColor(Qt::transparent));
            },
            [this, turned](bool) {
                // If a move in or out has taken over during the turn, its still and state are left
                // alone.
                if (_move != Move::Turn) {
                    return;
                }
                // Live content returns only if the view really is upright now; a new turn begun
                // meanwhile keeps the stills.
                if (!turned && Animator::transform(this).isIdentity()) {
                    endGrabPainting();
                } else if (QWidget* view = content(); view && !view->size().isEmpty()) {
                    // A still of the content at its turned size.
                    _grab = view->grab().toImage();
                    update();
                }
            });
        View::layoutSubviews(this);
    }
    _playerLayer->setGeometry(QRect(QPoint(0, 0), Animator::bounds(this).size().toSize()));
}

QRect BannerView::paintedContentFrame() const {
    QWidget* view = content();
    if (!view || !_contentView) {
        return {};
    }
    // The content's geometry is relative to _contentView, so it is shifted into the banner's own
    // coordinates, in which paintEvent works.
    return view->geometry().translated(_contentView->pos());
}

void BannerView::paintShadow(QPainter& painter, const QRectF& rect) const {
    if (_shadowRadius <= 0 || !_shadowColor.isValid() || rect.isEmpty()) {
        return;
    }
    // A soft edge of a few translucent rounded rectangles growing out to the radius.
    constexpr int Rings = 5;
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int ring = Rings; ring >= 1; --ring) {
        // A radius of 10 gives rings of 10, 8, 6, 4 and 2 pixels. Each has 0.07 of the colour's
        // alpha, and where all five overlap at the content's edge they add up to about 0.3 for an
        // opaque colour.
        const double spread = _shadowRadius * ring / Rings;
        QColor colour = _shadowColor;
        colour.setAlphaF(float(_shadowColor.alphaF() * 0.35 / Rings));
        painter.setBrush(colour);
        painter.drawRoundedRect(rect.adjusted(-spread, -spread, spread, spread), spread, spread);
    }
    painter.restore();
}

void BannerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor background = Animator::paintedBackgroundColor(this);
    if (background.isValid() && background.alpha() > 0) {
        painter.fillRect(rect(), background);
    }
    const QRect frame = paintedContentFrame();
    if (frame.isEmpty()) {
        return;
    }
    // At rest the content widget paints itself, so only the shadow is drawn here.
    if (_move == Move::None) {
        if (_shadowShown) {
            paintShadow(painter, frame);
        }
        return;
    }
    if (_move == Move::Turn) {
        // The container's own turn, about its centre.
        const QTransform turn = Animator::paintedTransform(this);
        const QPointF c = QRectF(rect()).center();
        painter.setTransform(QTransform::fromTranslate(-c.x(), -c.y()) * turn *
                             QTransform::fromTranslate(c.x(), c.y()));
    }
    QMatrix4x4 matrix;  // the turn paints the content flat
    if (_move == Move::In) {
        matrix = effectTransform(_moveFlags, 1 - _transformProgress);
    } else if (_move == Move::Out) {
        matrix = effectTransform(_moveFlags, _transformProgress);
    }
    // Moves the origin to the content's corner first, because projected works in the layer's own
    // coordinates; the matrix is then combined with this shift instead of replacing it.
    painter.translate(frame.topLeft());
    painter.setTransform(projected(matrix, QSizeF(frame.size())), true);
    if (_shadowShown || _move == Move::In) {
        paintShadow(painter, QRectF(QPointF(0, 0), QSizeF(frame.size())));
    }
    QWidget* view = content();
    // Set after the shadow is painted, so the content's alpha applies to the still alone.
    painter.setOpacity(view ? Animator::paintedAlpha(view) : 1);
    if (!_grab.isNull()) {
        // The still is stretched to the content's current frame, so it still fits when the size
        // changes during a move.
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(frame.size())), _grab);
    }
}

Button* BannerView::closeButton() const {
    return _closeButton;
}

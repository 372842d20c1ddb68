#include "Window.h"

#include "View.h"
#include "ViewController.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWebEngineView>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

QPointer<Window> s_keyWindow;

// Half-open, as points on the far edges belong to the next view.
bool inside(const QRect& rect, const QPointF& point) {
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top() &&
           point.y() < rect.top() + rect.height();
}

// The deepest view at the point (in the view's coordinates), the topmost sibling first.
QWidget* deepestAt(QWidget* view, const QPointF& point) {
    const QObjectList& children = view->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (!child || child->isWindow() || child->isHidden() ||
            child->testAttribute(Qt::WA_TransparentForMouseEvents) || !inside(child->geometry(), point)) {
            continue;
        }
        return deepestAt(child, point - QPointF(child->pos()));
    }
    return view;
}

// A point of the window in the target's coordinates, also once the target has left the window.
QPointF localPoint(const Window* window, const QWidget* target, const QPointF& point) {
    if (target == window) {
        return point;
    }
    if (target->window() == window) {
        return target->mapFrom(window, point);
    }
    return target->mapFromGlobal(window->mapToGlobal(point));
}

void sendMouse(Window* window, QWidget* target, QEvent::Type type, const QPointF& point) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, localPoint(window, target, point), point, window->mapToGlobal(point), button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A drag under way: moves on the application clock, then the release, to the view that got the press.
class Drag : public QObject {
public:
    Drag(Window* window, QWidget* target, const QPointF& from, const QPointF& to, double seconds,
         std::function<void()> finished, bool steady)
        : QObject(window),
          _steady(steady),
          _window(window),
          _target(target),
          _from(from),
          _to(to),
          _seconds(seconds),
          _start(Clock::seconds()),
          _finished(std::move(finished)),
          _timer(new Timer(this)) {
        schedule(0);
    }

    ~Drag() override {
        // The window went before the release.
        if (_finished) {
            std::function<void()> finished = std::move(_finished);
            _finished = nullptr;
            finished();
        }
    }

private:
    // The last tick is aimed a hair before the end, so that stepping the clock by the drag's length
    // always reaches the release.
    static constexpr double Interval = 1.0 / 60;
    static constexpr double Slack = 1e-6;

    void schedule(double elapsed) {
        const double left = _seconds - elapsed;
        _timer->start(left > Interval + Slack ? Interval : std::max(0.0, left - Slack / 2), false,
                      [this]() { step(); });
    }

    // Steady: the moves of the ticks up to `elapsed` not sent yet, each at its own point.
    void catchUp(double elapsed) {
        const int due = int(std::floor(std::min(elapsed, _seconds) / Interval));
        while (_target && _sentTicks < due) {
            ++_sentTicks;
            const double t = std::clamp(_sentTicks * Interval / _seconds, 0.0, 1.0);
            sendMouse(_window, _target, QEvent::MouseMove, _from + (_to - _from) * t);
        }
    }

    void step() {
        const double elapsed = Clock::seconds() - _start;
        if (_target && elapsed < _seconds - Slack) {
            if (_steady) {
                catchUp(elapsed);
            } else {
                const double t = std::clamp(elapsed / _seconds, 0.0, 1.0);
                sendMouse(_window, _target, QEvent::MouseMove, _from + (_to - _from) * t);
            }
            if (_target) {
                schedule(elapsed);
                return;
            }
        }
        if (_steady && _seconds > 0) {
            catchUp(_seconds);
        }
        if (_target) {
            sendMouse(_window, _target, QEvent::MouseMove, _to);
        }
        if (_target) {
            sendMouse(_window, _target, QEvent::MouseButtonRelease, _to);
        }
        std::function<void()> finished = std::move(_finished);
        _finished = nullptr;
        deleteLater();
        if (finished) {
            finished();
        }
    }

    bool _steady;
    int _sentTicks = 0;
    Window* _window;
    QPointer<QWidget> _target;
    QPointF _from;
    QPointF _to;
    double _seconds;
    double _start;
    std::function<void()> _finished;
    Timer* _timer;
};

}  // namespace

Window::Window(const QRect& bounds, QWidget* parent) : QWidget(parent) {
    setGeometry(bounds);
    setFixedSize(bounds.size());
    View::setBackgroundColor(this, Qt::black);
}

Window::~Window() {
    if (s_keyWindow == this) {
        s_keyWindow = nullptr;
    }
}

void Window::setRootViewController(ViewController* controller) {
    if (_rootViewController == controller && (!controller || controller->view() == _rootView)) {
        return;
    }
    if (_rootView && _rootView->parentWidget() == this) {
        // The old controller keeps its view.
        _rootView->hide();
        _rootView->setParent(nullptr);
    }
    _rootViewController = controller;
    _rootView = nullptr;
    if (!controller) {
        return;
    }
    QWidget* view = controller->view();
    if (!view) {
        return;
    }
    _rootView = view;
    view->setParent(this);
    view->setGeometry(rect());
    view->lower();
    view->show();
}

void Window::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_rootView && _rootView->parentWidget() == this) {
        _rootView->setGeometry(rect());
    }
}

void Window::makeKeyAndVisible() {
    show();
    activateWindow();
    s_keyWindow = this;
}

bool Window::isKeyWindow() const {
    return s_keyWindow == this;
}

Window* Window::keyWindow() {
    return s_keyWindow;
}

QImage Window::snapshot(double scale) const {
    return View::snapshot(const_cast<Window*>(this), scale);
}

bool Window::saveScreenshot(const QString& path, double scale) const {
    const QImage image = snapshot(scale);
    if (image.isNull() || !image.save(path, "PNG")) {
        qWarning() << "Window: cannot save the screenshot to" << path;
        return false;
    }
    return true;
}

QWidget* Window::hitTest(const QPointF& point) const {
    if (!inside(rect(), point)) {
        return nullptr;
    }
    return deepestAt(const_cast<Window*>(this), point);
}

bool Window::tap(const QPointF& point) {
    QPointer<QWidget> target = hitTest(point);
    if (!target) {
        return false;
    }
    // A web view takes input through its focus proxy, which hands it to the page as the listener's own
    // (trusted) clicks.
    for (QWidget* view = target; view; view = view->parentWidget()) {
        if (auto* webView = qobject_cast<QWebEngineView*>(view)) {
            if (webView->focusProxy()) {
                target = webView->focusProxy();
            }
            break;
        }
    }
    sendMouse(this, target, QEvent::MouseButtonPress, point);
    // The press may have moved or hidden things; the release goes to the same view.
    if (target) {
        sendMouse(this, target, QEvent::MouseButtonRelease, point);
    }
    return true;
}

bool Window::drag(const QPointF& from, const QPointF& to, double seconds, std::function<void()> finished,
                  Moves moves) {
    QPointer<QWidget> target = hitTest(from);
    if (!target) {
        return false;
    }
    sendMouse(this, target, QEvent::MouseButtonPress, from);
    // The drag's own object, so that it ends with the window.
    new Drag(this, target, from, to, std::isfinite(seconds) ? seconds : 0, std::move(finished),
             moves == Moves::Steady);
    return true;
}

#include "Window.h"

#include "View.h"
#include "ViewController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtDebug>

namespace {

QPointer<Window> s_keyWindow;

// The deepest view at the point (in the view's coordinates), the topmost sibling first.
QWidget* deepestAt(QWidget* view, const QPoint& point) {
    const QObjectList& children = view->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto* child = qobject_cast<QWidget*>(*it);
        if (!child || child->isWindow() || child->isHidden() ||
            child->testAttribute(Qt::WA_TransparentForMouseEvents) || !child->geometry().contains(point)) {
            continue;
        }
        return deepestAt(child, point - child->pos());
    }
    return view;
}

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
    const QPoint p = point.toPoint();
    if (!rect().contains(p)) {
        return nullptr;
    }
    return deepestAt(const_cast<Window*>(this), p);
}

bool Window::tap(const QPointF& point) {
    QPointer<QWidget> target = hitTest(point);
    if (!target) {
        return false;
    }
    const QPointF local = target->mapFrom(this, point);
    const QPointF global = mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, local, point, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    if (!target) {
        return true;
    }
    // The press may have moved or hidden things; the release goes to the same view.
    const QPointF localAfter = target->mapFrom(this, point);
    QMouseEvent release(QEvent::MouseButtonRelease, localAfter, point, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    return true;
}

// The device screen: a top-level view of a fixed size in points holding the root controller's view.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "ViewController.h"

class Window : public QWidget {
    Q_OBJECT
public:
    // Fixed to the bounds' size in points, on a black background.
    explicit Window(const QRect& bounds, QWidget* parent = nullptr);
    ~Window() override;

    QRect bounds() const { return rect(); }

    // Not owned; its view becomes a child filling the window, below anything presented over it.
    void setRootViewController(ViewController* controller);
    ViewController* rootViewController() const { return _rootViewController; }

    // Shows the window and makes it the key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    // nullptr when none; cleared when that window is destroyed.
    static Window* keyWindow();

    QImage snapshot(double scale) const;
    // The snapshot as PNG; false (with a warning) when it cannot be written.
    bool saveScreenshot(const QString& path, double scale) const;

    // Synthesises a tap (left button pressed, then released) at a point in window coordinates on the
    // deepest view there that is not hidden and takes mouse events; false when there is none.
    bool tap(const QPointF& point);
    // The view a tap at the point would reach.
    QWidget* hitTest(const QPointF& point) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<ViewController> _rootViewController;
    QPointer<QWidget> _rootView;
};

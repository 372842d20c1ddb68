// The device screen: a top-level view of a fixed size in points holding the root controller's view.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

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
    // Synthesises a drag: the left button pressed at `from` on the view hitTest finds there, mouse moves
    // along the straight line to `to` every 1/60 s of application time for `seconds`, then the release
    // at `to`, all to that view (wherever the moves go, outside the window too) and at the exact,
    // unrounded points. Returns at once; `finished` is called from the event loop after the release
    // (or when the window goes first). False, without calling it, when nothing is at `from`.
    // With `steady` the moves come as a touch screen reports them: one per 1/60 s of the drag, however
    // late the event loop gets to them (a late turn sends the moves it missed, each at its own point).
    enum class Moves { PerTick, Steady };
    bool drag(const QPointF& from, const QPointF& to, double seconds, std::function<void()> finished = {},
              Moves moves = Moves::PerTick);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<ViewController> _rootViewController;
    QPointer<QWidget> _rootView;
};

// Helpers every view shares: alpha, tag, background colour, removal from the superview and rendering
// into an image at a screen scale.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class View {
public:
    // Clamped to 0..1. Below 1 the view draws through an opacity effect; at 1 the effect is removed.
    static void setAlpha(QWidget* view, double alpha);
    // 1 when never set.
    static double alpha(const QWidget* view);

    static void setTag(QWidget* view, int tag);
    // 0 when never set.
    static int tag(const QWidget* view);
    // The root itself or its first descendant (depth first) carrying the tag; nullptr when none does.
    static QWidget* viewWithTag(QWidget* root, int tag);

    // Hides the view, takes it out of its superview and deletes it on the next turn of the event loop.
    static void removeFromSuperview(QWidget* view);

    // Fills the view's bounds with the colour before it paints; translucent colours blend with what
    // lies beneath.
    static void setBackgroundColor(QWidget* view, const QColor& color);
    // The colour set with setBackgroundColor; invalid when never set.
    static QColor backgroundColor(const QWidget* view);

    // The view and its subviews rendered into an ARGB32 premultiplied image of size * scale pixels
    // whose device pixel ratio is the scale. Works for hidden and unparented views; null for an
    // empty view.
    static QImage snapshot(QWidget* view, double scale);
};

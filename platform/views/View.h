// Helpers every view shares: alpha, tag, background colour, autoresizing, user interaction, removal from
// the superview and rendering into an image at a screen scale.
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

    // Takes the view out of its superview. A view that answers an invokable removeFromSuperview() (see
    // Responds.h) is sent that, so it can tidy up or report its leaving first, and ends it with
    // leaveSuperview(this) (a view that does not, stays); any other view leaves as leaveSuperview says.
    static void removeFromSuperview(QWidget* view);
    // Hides the view, takes it out of its superview and deletes it on the next turn of the event loop.
    static void leaveSuperview(QWidget* view);

    // Which parts of a view's frame take up a change of its superview's size. Along each axis the
    // change is shared between the flexible parts in proportion to their sizes before it (equally when
    // those are all zero); with no flexible part on an axis the view keeps its place and size on it.
    enum Autoresizing {
        AutoresizingNone = 0,
        FlexibleLeftMargin = 1 << 0,
        FlexibleWidth = 1 << 1,
        FlexibleRightMargin = 1 << 2,
        FlexibleTopMargin = 1 << 3,
        FlexibleHeight = 1 << 4,
        FlexibleBottomMargin = 1 << 5
    };
    // A combination of Autoresizing flags; AutoresizingNone when never set. It applies from the next
    // change of the superview's size on, also after the view moves to another superview.
    static void setAutoresizingMask(QWidget* view, int mask);
    static int autoresizingMask(const QWidget* view);
    // Whether a change of the view's size reframes its subviews by their masks; true when never set.
    static void setAutoresizesSubviews(QWidget* view, bool autoresizes);
    static bool autoresizesSubviews(const QWidget* view);
    // Reframes the subviews for a size change not yet taken up. Qt reports the resizing of a hidden
    // view only when it is shown or rendered, so its subviews follow then; this applies it now.
    static void layoutSubviews(QWidget* view);

    // Off: touches pass through the view and its subviews to whatever lies behind (the view still
    // draws and is not disabled). True when never set.
    static void setUserInteractionEnabled(QWidget* view, bool enabled);
    static bool isUserInteractionEnabled(const QWidget* view);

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

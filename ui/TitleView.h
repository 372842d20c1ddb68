// The title bar at the top of a page: a centred white label over the theme's bar picture, or over a
// grey gradient on black when the theme has none. A touch that starts on the bar and is lifted far
// below it (more than 420 points under the bar's top edge) posts "zorp_debug_on", which switches the
// main screen's debug pages on.
#pragma once

#include <QFont>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

class Label;

class TitleView : public QWidget {
    Q_OBJECT
public:
    // A touch lifted below this many points under the bar's top edge asks for the debug pages.
    static constexpr double kDebugGestureDepth = 420.0;

    // With a bar picture the bar takes the picture's height around the frame's centre. The label takes
    // the frame's size at the bar's own origin.
    explicit TitleView(const QRect& frame, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    void setFont(const QFont& font);

    // The label's inset from the left and right edges: it spans x = margin to width - margin, its y
    // and height unchanged.
    double margin() const { return _margin; }
    void setMargin(double margin);

    Label* label() const { return _label; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Label* _label = nullptr;
    double _margin = 0;
    // The top half of the label's first bounds; empty when a bar picture is shown.
    QRectF _gradientRect;
};

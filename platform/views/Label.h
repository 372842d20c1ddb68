// A painted text label. The text block is centred vertically in the bounds and aligned left, centred
// or right; it draws in the text colour over an optional shadow (the same text in the shadow colour,
// moved by the shadow offset). One line by default, or wrapped onto a number of lines (0: as many as
// needed). A one-line label that adjusts its font size to fit the width draws a text wider than the
// bounds in a font shrunk in proportion, down to the minimum font size; what still does not fit is
// cut as the line break mode says. Sizes come from Fonts::sizeWithFont.
//
// A label takes no touches: they go to the view under it (WA_TransparentForMouseEvents). The
// background is clear unless View::setBackgroundColor gives one.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

class Label : public QWidget {
    Q_OBJECT
public:
    enum class TextAlignment { Left, Center, Right };
    enum class LineBreakMode { WordWrap, CharacterWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

    explicit Label(QWidget* parent = nullptr);
    explicit Label(const QRect& frame, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return _text; }

    // Default: the system font of size 17.
    void setFont(const QFont& font);
    QFont font() const { return _font; }

    // Default: black.
    void setTextColor(const QColor& color);
    QColor textColor() const { return _textColor; }

    // Invalid (the default) draws no shadow.
    void setShadowColor(const QColor& color);
    QColor shadowColor() const { return _shadowColor; }
    // Default: (0, -1), one point up.
    void setShadowOffset(const QSizeF& offset);
    QSizeF shadowOffset() const { return _shadowOffset; }

    // Default: left.
    void setTextAlignment(TextAlignment alignment);
    TextAlignment textAlignment() const { return _alignment; }

    // Default: 1. 0 means no limit.
    void setNumberOfLines(int lines);
    int numberOfLines() const { return _numberOfLines; }

    // Default: truncate the tail. Lines always wrap between words, or anywhere with CharacterWrap;
    // the mode says how the last line that fits is cut.
    void setLineBreakMode(LineBreakMode mode);
    LineBreakMode lineBreakMode() const { return _lineBreakMode; }

    // One-line labels only. Default: off; the minimum font size defaults to 0 (no lower bound).
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    bool adjustsFontSizeToFitWidth() const { return _adjustsFontSizeToFitWidth; }
    void setMinimumFontSize(double size);
    double minimumFontSize() const { return _minimumFontSize; }

    // The font size the text draws at in the current bounds: the font's size, or the shrunk size.
    double actualFontSize() const;
    // Where a one-line text draws in the label's coordinates: its measured size times the shrink,
    // at most as wide as the bounds, aligned and centred vertically. Empty for an empty text.
    QRectF textRect() const;

    // The size the text needs within the size given: one line is its measured size; several lines
    // wrap at the width given.
    QSizeF sizeThatFits(const QSizeF& size) const;
    // Resizes the label to the size the text needs, keeping its origin.
    void sizeToFit();
    QSize sizeHint() const override;

    // Draws the label's text into the painter's coordinates (the label's own), without background.
    // Containers that paint labels of their own call it.
    void drawText(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double shrinkFactor() const;
    void drawLines(QPainter& painter, const QColor& color, const QPointF& offset) const;
    void drawSingleLine(QPainter& painter, const QColor& color, const QPointF& offset) const;
    void changed();

    QString _text;
    QFont _font;
    QColor _textColor = Qt::black;
    QColor _shadowColor;
    QSizeF _shadowOffset = QSizeF(0, -1);
    TextAlignment _alignment = TextAlignment::Left;
    LineBreakMode _lineBreakMode = LineBreakMode::TruncateTail;
    int _numberOfLines = 1;
    bool _adjustsFontSizeToFitWidth = false;
    double _minimumFontSize = 0;
};

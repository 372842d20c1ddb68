/*
 * Measures and paints text as one line or as wrapped lines. With a line limit of exactly 1,
 * newlines become spaces and the text may shrink before it is cut; any other limit goes through
 * wrap(), which both sizeThatFits() and drawLines() use so that the measured and painted lines
 * follow the same rules. Sizes come from Fonts::sizeWithFont(), which can be replaced, while
 * cutting and wrapping use Qt's own font metrics. Painting draws the shadow first and the text
 * over it.
 */
#include "Label.h"

#include "Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Texts narrower than the room by less than this count as fitting.
constexpr double Tolerance = 0.01;

Qt::Alignment horizontal(Label::TextAlignment alignment) {
    switch (alignment) {
        case Label::TextAlignment::Left:
            return Qt::AlignLeft;
        case Label::TextAlignment::Center:
            return Qt::AlignHCenter;
        case Label::TextAlignment::Right:
            return Qt::AlignRight;
    }
    return Qt::AlignLeft;
}

// With a room of 100 and a text 60 wide, the left edge is at 0, 20 or 40 for left, centre and
// right.
double alignedX(Label::TextAlignment alignment, double room, double width) {
    switch (alignment) {
        case Label::TextAlignment::Left:
            return 0;
        case Label::TextAlignment::Center:
            return (room - width) / 2;
        case Label::TextAlignment::Right:
            return room - width;
    }
    return 0;
}

// The text cut to the width as the mode says; wrapping modes cut nothing (the painter clips).
QString cut(const QString& text, const QFont& font, double width, Label::LineBreakMode mode) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width + Tolerance) {
        return text;
    }
    switch (mode) {
        case Label::LineBreakMode::TruncateHead:
            return metrics.elidedText(text, Qt::ElideLeft, width);
        case Label::LineBreakMode::TruncateMiddle:
            return metrics.elidedText(text, Qt::ElideMiddle, width);
        case Label::LineBreakMode::TruncateTail:
            return metrics.elidedText(text, Qt::ElideRight, width);
        case Label::LineBreakMode::WordWrap:
        case Label::LineBreakMode::CharacterWrap:
        case Label::LineBreakMode::Clip:
            return text;
    }
    return text;
}

QString oneLine(QString text) {
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// The lines a text wraps onto at the width, the last one cut when the limit leaves text over.
std::vector<QString> wrap(const QString& text, const QFont& font, double width, int limit,
                          Label::LineBreakMode mode) {
    std::vector<QString> lines;
    if (text.isEmpty()) {
        return lines;
    }
    QString prepared = text;
    // QTextLayout doesn't break lines at '\n', but does at the Unicode line separator. Both are
    // one character, so positions stay the same.
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(mode == Label::LineBreakMode::CharacterWrap
                           ? QTextOption::WrapAnywhere
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int consumed = 0;
    // A limit of 0 or less means no limit; the loop then ends when the layout has no text left.
    while (limit <= 0 || int(lines.size()) < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        QString part = prepared.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
        // The space or separator at a break belongs to the line before it. Left in, it would widen
        // the measured line and shift centred or right-aligned text.
        while (!part.isEmpty() && (part.back().isSpace() || part.back() == QChar::LineSeparator)) {
            part.chop(1);
        }
        lines.push_back(part);
    }
    layout.endLayout();
    if (consumed < prepared.size() && !lines.empty()) {
        // Text is left over: a truncating mode runs the rest into the last line and cuts it there, or
        // marks the cut with an ellipsis when the rest starts on a line of its own. Other modes
        // show the last line as it wrapped.
        const bool truncates = mode == Label::LineBreakMode::TruncateHead ||
                               mode == Label::LineBreakMode::TruncateMiddle ||
                               mode == Label::LineBreakMode::TruncateTail;
        if (truncates) {
            // With a limit of 2, if "three" is the last line and "four" is left over, "three four"
            // is joined and cut to the width, so the line shows as much of the rest as fits.
            QString rest = lines.back() + QLatin1Char(' ') + prepared.mid(consumed).trimmed();
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QString shown = cut(rest, font, width, mode);
            // When the joined text fits uncut, the break came from a newline: "a\nb\nc" with a
            // limit of 2 gives "b c", which would hide that break. The last line then becomes "b"
            // with an ellipsis, cut again if that is too wide.
            lines.back() = shown != rest ? shown : cut(lines.back() + QChar(0x2026), font, width, mode);
        }
    }
    return lines;
}

}  // namespace

Label::Label(QWidget* parent) : QWidget(parent), _font(Fonts::systemFontOfSize(17)) {
    // Mouse events pass through to the widget beneath, so a label on top of a control doesn't
    // block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

Label::Label(const QRect& frame, QWidget* parent) : Label(parent) {
    setGeometry(frame);
}

// For changes that can alter the size hint: the layout is told as well as the painter. Setters for
// colours, shadow and alignment need only the repaint.
void Label::changed() {
    updateGeometry();
    update();
}

void Label::setText(const QString& text) {
    if (_text != text) {
        _text = text;
        changed();
    }
}

void Label::setFont(const QFont& font) {
    _font = font;
    changed();
}

void Label::setTextColor(const QColor& color) {
    _textColor = color;
    update();
}

void Label::setShadowColor(const QColor& color) {
    _shadowColor = color;
    update();
}

void Label::setShadowOffset(const QSizeF& offset) {
    _shadowOffset = offset;
    update();
}

void Label::setTextAlignment(TextAlignment alignment) {
    _alignment = alignment;
    update();
}

void Label::setNumberOfLines(int lines) {
    // 0 stands for any number of lines, and negative values are treated as 0.
    _numberOfLines = std::max(0, lines);
    changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    _lineBreakMode = mode;
    update();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    _adjustsFontSizeToFitWidth = adjusts;
    update();
}

void Label::setMinimumFontSize(double size) {
    _minimumFontSize = std::isfinite(size) ? std::max(0.0, size) : 0.0;
    update();
}

// The scale that makes a single line fit, from 1 down to the minimum font size. A text 200 wide in
// a room of 150 gives 0.75, so a font of size 20 is drawn at 15. With a minimum of 10 the factor
// stops at 0.5, even in a room of 50.
double Label::shrinkFactor() const {
    if (!_adjustsFontSizeToFitWidth || _numberOfLines != 1 || _text.isEmpty()) {
        return 1;
    }
    const double width = Fonts::sizeWithFont(oneLine(_text), _font).width();
    const double room = this->width();
    if (width <= room + Tolerance || width <= 0) {
        return 1;
    }
    const double size = Fonts::pointSize(_font);
    if (size <= 0) {
        return 1;
    }
    // The minimum is at least 1 point and at most the font's own size. This keeps the lower bound
    // from passing 1, as std::clamp requires.
    const double smallest = std::min(size, std::max(_minimumFontSize, 1.0)) / size;
    return std::clamp(std::max(room, 0.0) / width, smallest, 1.0);
}

double Label::actualFontSize() const {
    return Fonts::pointSize(_font) * shrinkFactor();
}

// The box of the text taken as one line, after shrinking, centred vertically and never wider than
// the label. drawSingleLine() takes its top and height from here.
QRectF Label::textRect() const {
    if (_text.isEmpty()) {
        return {};
    }
    const double factor = shrinkFactor();
    const QSizeF measured = Fonts::sizeWithFont(oneLine(_text), _font) * factor;
    const double width = std::min(measured.width(), double(this->width()));
    const double x = alignedX(_alignment, this->width(), width);
    return QRectF(x, (height() - measured.height()) / 2, width, measured.height());
}

// A limit of one line ignores the given size, as nothing wraps. Otherwise the width given is the
// room to wrap in, and the height is the number of lines times the height of a space, the same
// line height drawLines() uses.
QSizeF Label::sizeThatFits(const QSizeF& size) const {
    if (_text.isEmpty()) {
        return QSizeF(0, 0);
    }
    const double lineHeight = Fonts::sizeWithFont(QStringLiteral(" "), _font).height();
    if (_numberOfLines == 1) {
        const QSizeF measured = Fonts::sizeWithFont(oneLine(_text), _font);
        return QSizeF(measured.width(), std::max(measured.height(), lineHeight));
    }
    // A width of 0 or less stands for unlimited room.
    const double room = size.width() > 0 ? size.width() : std::numeric_limits<double>::max() / 4;
    const std::vector<QString> lines = wrap(_text, _font, room, _numberOfLines, _lineBreakMode);
    double width = 0;
    for (const QString& line : lines) {
        width = std::max(width, Fonts::sizeWithFont(line, _font).width());
    }
    return QSizeF(std::min(width, room), lineHeight * double(lines.size()));
}

void Label::sizeToFit() {
    // A label that can wrap keeps its current width as the limit and may end up narrower; a width
    // of 0 lets it grow freely.
    const QSizeF size = sizeThatFits(QSizeF(_numberOfLines == 1 ? 0 : width(), 0));
    resize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize Label::sizeHint() const {
    // A default QSizeF is -1 by -1, so the hint is for text with no width limit.
    const QSizeF size = sizeThatFits(QSizeF());
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void Label::drawSingleLine(QPainter& painter, const QColor& color, const QPointF& offset) const {
    const QRectF rect = textRect();
    const double factor = shrinkFactor();
    painter.save();
    painter.setFont(_font);
    painter.setPen(color);
    // Moving before scaling keeps the shadow offset in the label's own points, whatever the shrink
    // factor.
    painter.translate(QPointF(0, rect.top()) + offset);
    painter.scale(factor, factor);
    // The text is cut to the bounds, not to its measured size, and aligned in them.
    const QRectF box(0, 0, width() / factor, rect.height() / factor);
    // Dividing by the factor undoes the painter's scale: a label 150 wide at 0.75 has a box of
    // 200. Text still too wide at the smallest size is cut here.
    const QString shown = cut(oneLine(_text), _font, box.width(), _lineBreakMode);
    painter.drawText(box, int(horizontal(_alignment) | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter.restore();
}

void Label::drawLines(QPainter& painter, const QColor& color, const QPointF& offset) const {
    const std::vector<QString> lines = wrap(_text, _font, width(), _numberOfLines, _lineBreakMode);
    const double lineHeight = Fonts::sizeWithFont(QStringLiteral(" "), _font).height();
    // The block of lines is centred. Three lines of 20 in a height of 40 start at -10, so the
    // first and the last are each clipped by half.
    const double top = (height() - lineHeight * double(lines.size())) / 2;
    painter.save();
    painter.setFont(_font);
    painter.setPen(color);
    painter.translate(offset);
    for (size_t i = 0; i < lines.size(); ++i) {
        const QRectF box(0, top + lineHeight * double(i), width(), lineHeight);
        painter.drawText(box, int(horizontal(_alignment) | Qt::AlignVCenter | Qt::TextSingleLine), lines[i]);
    }
    painter.restore();
}

void Label::drawText(QPainter& painter) const {
    if (_text.isEmpty()) {
        return;
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    const auto draw = [&](const QColor& color, const QPointF& offset) {
        if (_numberOfLines == 1) {
            drawSingleLine(painter, color, offset);
        } else {
            drawLines(painter, color, offset);
        }
    };
    // An invalid or fully transparent colour means no shadow, which saves a second layout of the
    // text.
    if (_shadowColor.isValid() && _shadowColor.alpha() > 0) {
        draw(_shadowColor, QPointF(_shadowOffset.width(), _shadowOffset.height()));
    }
    draw(_textColor, QPointF());
}

void Label::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawText(painter);
}

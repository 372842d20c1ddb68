/*
 * Keeps per-state pictures, titles and colours in maps keyed by the state's integer value, and
 * paints them as one tappable control. The setters for those values and for the selected and
 * highlighted flags end in stateChanged, which loads the current title and colours into a hidden
 * label and asks for new geometry and a repaint. The label is both ruler and pen: sizeHint and
 * titleRect measure with it, and paintEvent draws its text, so it must hold the current state's
 * text before either runs. The mouse handlers drive the highlighted flag and run the action when a
 * tracked press ends inside.
 */
#include "Button.h"

#include "Fonts.h"
#include "Image.h"
#include "Label.h"
#include "StretchableImage.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// How dark a highlighted image turns, and how faint a disabled one is.
constexpr int DarkeningAlpha = 110;
// Applies to the image and the background; the title is painted at full opacity even when
// disabled.
constexpr double DisabledOpacity = 1.0 / 3.0;
constexpr double GlowRadius = 20;

// The system Done button.
constexpr double DoneHeight = 30;
constexpr double DoneMinimumWidth = 48;
constexpr double DoneTitlePadding = 10;
constexpr double DoneFontSize = 12;

// Insets larger than the rectangle give a negative width or height, so callers must cope with an
// empty result.
QRectF inset(const QRectF& rect, const Button::EdgeInsets& insets) {
    return rect.adjusted(insets.left, insets.top, -insets.right, -insets.bottom);
}

// SourceAtop lays the black over the picture while keeping the picture's own alpha, so transparent
// parts stay transparent. With alpha 110 a white pixel of 255 drops to about 145. The conversion
// gives the painter a format it can draw on and leaves the caller's image untouched.
QImage darkened(const QImage& image) {
    if (image.isNull()) {
        return image;
    }
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(QPointF(), Image::pointSize(result)), QColor(0, 0, 0, DarkeningAlpha));
    painter.end();
    return result;
}

// The Done button's background: a rounded, bordered blue bar at scale 2, stretchable by its caps.
QImage doneBackground() {
    constexpr double scale = 2;
    constexpr double width = 11;
    QImage image(QSize(int(width * scale), int(DoneHeight * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset keeps the one-point border inside the image: the outline runs from 0.5
    // to 10.5 across, so its stroke covers 0 to 11.
    const QRectF outer(0.5, 0.5, width - 1, DoneHeight - 1);
    QLinearGradient fill(0, 0, 0, DoneHeight);
    fill.setColorAt(0, QColor(134, 168, 228));
    fill.setColorAt(0.5, QColor(70, 115, 210));
    // Stops this close together make a nearly hard edge in the middle of the bar, between 15 and
    // 15.3 points down.
    fill.setColorAt(0.51, QColor(48, 96, 200));
    fill.setColorAt(1, QColor(42, 88, 196));
    QPainterPath path;
    path.addRoundedRect(outer, 5, 5);
    painter.fillPath(path, fill);
    painter.setPen(QPen(QColor(28, 52, 110), 1));
    painter.drawPath(path);
    painter.end();
    return StretchableImage::stretchableImage(image, 5, 14);
}

}  // namespace

Button::Button(QWidget* parent) : QWidget(parent), _titleLabel(new Label(this)) {
    // Stays hidden because paintEvent draws the text itself; a visible child would paint a second
    // copy on top.
    _titleLabel->hide();
    _titleLabel->setFont(Fonts::boldSystemFontOfSize(15));
    _titleLabel->setTextAlignment(Label::TextAlignment::Center);
    _titleLabel->setLineBreakMode(Label::LineBreakMode::TruncateMiddle);
    _titleLabel->setShadowOffset(QSizeF(0, 0));
    _titleColors.insert(Normal, QColor(Qt::white));
}

Button::Button(Type type, QWidget* parent) : Button(parent) {
    // Must be set before makeDone, whose sizeToFit relies on sizeHint taking the Done branch.
    _type = type;
    if (type == Type::Done) {
        makeDone();
    }
}

Button::~Button() = default;

// The font is set before sizeToFit, since the width comes from measuring the title in that font.
// setTitle passes the text to the label through stateChanged, so the label is ready to be measured
// by then.
void Button::makeDone() {
    setBackgroundImage(doneBackground());
    _titleLabel->setFont(Fonts::boldSystemFontOfSize(DoneFontSize));
    _titleLabel->setShadowOffset(QSizeF(0, -1));
    setTitleShadowColor(QColor(0, 0, 0, 128));
    setTitle(QStringLiteral("Done"));
    sizeToFit();
}

template <typename T>
T Button::exact(const QMap<int, T>& values, State state) {
    return values.value(int(state));
}

// Highlighted and Selected together make key 5, which tries 5, then 4, then 0. Highlighted with
// Disabled makes 3 and goes straight to 0; entries under 1 or 2 are not consulted. If nothing is
// found the result is a null image, a null string or an invalid colour.
template <typename T>
T Button::lookUp(const QMap<int, T>& values, State state) {
    auto found = values.constFind(int(state));
    if (found == values.constEnd() && state.testFlag(Selected)) {
        found = values.constFind(int(Selected));
    }
    if (found == values.constEnd()) {
        found = values.constFind(int(Normal));
    }
    return found == values.constEnd() ? T() : *found;
}

void Button::setImage(const QImage& image, State state) {
    if (image.isNull()) {
        _images.remove(int(state));
    } else {
        _images.insert(int(state), image);
    }
    stateChanged();
}

QImage Button::image(State state) const {
    return lookUp(_images, state);
}

void Button::setBackgroundImage(const QImage& image, State state) {
    if (image.isNull()) {
        _backgroundImages.remove(int(state));
    } else {
        _backgroundImages.insert(int(state), image);
    }
    stateChanged();
}

QImage Button::backgroundImage(State state) const {
    return lookUp(_backgroundImages, state);
}

void Button::setTitle(const QString& title, State state) {
    // Only a null string removes the entry. An empty but non-null string is stored and blocks the
    // fallback, so that state shows no title.
    if (title.isNull()) {
        _titles.remove(int(state));
    } else {
        _titles.insert(int(state), title);
    }
    stateChanged();
}

QString Button::title(State state) const {
    return lookUp(_titles, state);
}

void Button::setTitleColor(const QColor& color, State state) {
    // An invalid colour removes the state's entry, which lets the fallback apply again.
    if (color.isValid()) {
        _titleColors.insert(int(state), color);
    } else {
        _titleColors.remove(int(state));
    }
    stateChanged();
}

QColor Button::titleColor(State state) const {
    return lookUp(_titleColors, state);
}

void Button::setTitleShadowColor(const QColor& color, State state) {
    if (color.isValid()) {
        _titleShadowColors.insert(int(state), color);
    } else {
        _titleShadowColors.remove(int(state));
    }
    stateChanged();
}

QColor Button::titleShadowColor(State state) const {
    return lookUp(_titleShadowColors, state);
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
    _contentEdgeInsets = insets;
    update();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
    _titleEdgeInsets = insets;
    update();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
    _imageEdgeInsets = insets;
    update();
}

// A repaint is enough: the rectangles are worked out afresh on each paint, and sizeHint does not
// depend on alignment.
void Button::setContentHorizontalAlignment(HorizontalAlignment alignment) {
    _horizontal = alignment;
    update();
}

void Button::setContentVerticalAlignment(VerticalAlignment alignment) {
    _vertical = alignment;
    update();
}

void Button::setSelected(bool selected) {
    // Mouse moves call the highlight setter repeatedly, so unchanged values in these two setters
    // skip the relayout and repaint.
    if (_selected != selected) {
        _selected = selected;
        stateChanged();
    }
}

void Button::setHighlighted(bool highlighted) {
    if (_highlighted != highlighted) {
        _highlighted = highlighted;
        stateChanged();
    }
}

Button::State Button::state() const {
    State state = Normal;
    if (_highlighted) {
        state |= Highlighted;
    }
    if (!isEnabled()) {
        state |= Disabled;
    }
    if (_selected) {
        state |= Selected;
    }
    return state;
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts) {
    _adjustsImageWhenHighlighted = adjusts;
    update();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
    _adjustsImageWhenDisabled = adjusts;
    update();
}

void Button::setShowsTouchWhenHighlighted(bool shows) {
    _showsTouchWhenHighlighted = shows;
    update();
}

// The label is filled first because the size hint, which updateGeometry tells the layout to ask
// for again, is measured from it.
void Button::stateChanged() {
    const State current = state();
    _titleLabel->setText(title(current));
    _titleLabel->setTextColor(titleColor(current));
    _titleLabel->setShadowColor(titleShadowColor(current));
    updateGeometry();
    update();
}

void Button::sendTouchUpInside() {
    // A copy, so an action that replaces itself or deletes the button finishes safely.
    const Action action = _touchUpInside;
    // Calling an empty std::function would throw, so a button without an action does nothing here.
    if (action) {
        action(*this);
    }
}

QRectF Button::contentRect() const {
    return inset(QRectF(rect()), _contentEdgeInsets);
}

// An image that fits keeps its size and is never enlarged. A 100 by 50 image in a 60 by 60 content
// rectangle becomes 60 by 30. The image insets play no part in this size; they only move the area
// in which imageRect places it.
QSizeF Button::imageSize() const {
    const QSizeF size = Image::pointSize(currentImage());
    const QSizeF room = contentRect().size();
    if (size.isEmpty() || room.isEmpty()) {
        return QSizeF(0, 0);
    }
    if (size.width() <= room.width() && size.height() <= room.height()) {
        return size;
    }
    return size.scaled(room, Qt::KeepAspectRatio);
}

QSizeF Button::titleSize(double room) const {
    if (currentTitle().isEmpty()) {
        return QSizeF(0, 0);
    }
    // Measuring gets at least one point of width, while the result is still cut to the real room:
    // with room -5 the width comes out as 0. The inner max also keeps the upper bound of the clamp
    // from falling below its lower bound, which std::clamp does not allow.
    const QSizeF size = _titleLabel->sizeThatFits(QSizeF(std::max(room, 1.0), 0));
    return QSizeF(std::clamp(size.width(), 0.0, std::max(room, 0.0)), size.height());
}

namespace {

// Centring rounds the offset down to whole points: a width of 45 in an area of 100 starts at 27,
// not 27.5. Fill replaces the given size with the area's, and never lets it go negative.
QRectF place(const QSizeF& size, const QRectF& area, Button::HorizontalAlignment horizontal,
             Button::VerticalAlignment vertical) {
    QRectF result(area.topLeft(), size);
    switch (horizontal) {
        case Button::HorizontalAlignment::Center:
            result.moveLeft(area.left() + std::floor((area.width() - size.width()) / 2));
            break;
        case Button::HorizontalAlignment::Left:
            break;
        case Button::HorizontalAlignment::Right:
            result.moveLeft(area.right() - size.width());
            break;
        case Button::HorizontalAlignment::Fill:
            result.setWidth(std::max(area.width(), 0.0));
            break;
    }
    switch (vertical) {
        case Button::VerticalAlignment::Center:
            result.moveTop(area.top() + std::floor((area.height() - size.height()) / 2));
            break;
        case Button::VerticalAlignment::Top:
            break;
        case Button::VerticalAlignment::Bottom:
            result.moveTop(area.bottom() - size.height());
            break;
        case Button::VerticalAlignment::Fill:
            result.setHeight(std::max(area.height(), 0.0));
            break;
    }
    return result;
}

}  // namespace

// Uses imageSize, not imageRect, because imageRect calls this method and the two would otherwise
// recurse. Centred example without insets, content 100 wide, image 20, title 40: the title's area
// is 20 to 100, so the title takes 40 to 80. The image's area then ends at 60, which puts the
// image at 20 to 40, touching the title, with the pair centred.
QRectF Button::titleRect() const {
    if (currentTitle().isEmpty()) {
        return {};
    }
    QRectF area = inset(contentRect(), _titleEdgeInsets);
    area.setLeft(area.left() + imageSize().width());
    return place(titleSize(area.width()), area, _horizontal, _vertical);
}

QRectF Button::imageRect() const {
    const QSizeF size = imageSize();
    if (size.isEmpty()) {
        return {};
    }
    QRectF area = inset(contentRect(), _imageEdgeInsets);
    area.setRight(area.right() - titleRect().width());
    return place(size, area, _horizontal, _vertical);
}

QSize Button::sizeHint() const {
    const QSizeF image = currentImage().isNull() ? QSizeF(0, 0) : Image::pointSize(currentImage());
    const QSizeF title = currentTitle().isEmpty() ? QSizeF(0, 0) : _titleLabel->sizeThatFits(QSizeF());
    double width = image.width() + title.width() + _contentEdgeInsets.left + _contentEdgeInsets.right;
    double height =
        std::max(image.height(), title.height()) + _contentEdgeInsets.top + _contentEdgeInsets.bottom;
    // A Done button ignores the image and the content insets. A title 20 wide needs 40 with
    // padding and gets the minimum of 48; one 30 wide gets 50.
    if (_type == Type::Done) {
        width = std::max(DoneMinimumWidth, title.width() + 2 * DoneTitlePadding);
        height = DoneHeight;
    }
    // Rounded up so that a fractional title width is not cut short.
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void Button::sizeToFit() {
    resize(sizeHint());
}

// Paints from back to front: background, image, title, glow.
void Button::paintEvent(QPaintEvent*) {
    const State current = state();
    const bool darken = current.testFlag(Highlighted) && _adjustsImageWhenHighlighted;
    const bool dim = current.testFlag(Disabled) && _adjustsImageWhenDisabled;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);

    QImage background = backgroundImage(current);
    // The test is for an entry under the exact state, not for what the lookup returned. A picture
    // supplied for this very state is drawn as given, while one borrowed by fallback is darkened
    // or dimmed. The image below follows the same rule.
    if (darken && !_backgroundImages.contains(int(current))) {
        background = darkened(background);
    }
    if (!background.isNull()) {
        painter.setOpacity(dim && !_backgroundImages.contains(int(current)) ? DisabledOpacity : 1.0);
        StretchableImage::draw(painter, QRectF(rect()), background);
    }

    QImage image = currentImage();
    if (!image.isNull()) {
        if (darken && !_images.contains(int(current))) {
            image = darkened(image);
        }
        painter.setOpacity(dim && !_images.contains(int(current)) ? DisabledOpacity : 1.0);
        StretchableImage::draw(painter, imageRect(), image);
    }
    // Undoes any dimming before the title and the glow are painted.
    painter.setOpacity(1.0);

    const QRectF title = titleRect();
    if (!title.isEmpty()) {
        // The label takes the computed size, and the painter moves to the title's corner, so that
        // the text lands in titleRect. The restore returns to button coordinates for the glow.
        _titleLabel->resize(int(std::ceil(title.width())), int(std::ceil(title.height())));
        painter.save();
        painter.translate(title.topLeft());
        _titleLabel->drawText(painter);
        painter.restore();
    }

    if (_showsTouchWhenHighlighted && current.testFlag(Highlighted)) {
        const QPointF centre = QRectF(rect()).center();
        QRadialGradient glow(centre, GlowRadius);
        glow.setColorAt(0, QColor(255, 255, 255, 230));
        glow.setColorAt(0.5, QColor(255, 255, 255, 120));
        // Fully transparent at the radius, so the circle has no visible rim. On a button smaller
        // than 40 points the widget's bounds clip the glow.
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(centre, GlowRadius, GlowRadius);
    }
}

void Button::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void Button::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _tracking = true;
    setHighlighted(true);
    event->accept();
}

// Tracking survives leaving the bounds: dragging out turns the highlight off, and dragging back in
// turns it on again until the release.
void Button::mouseMoveEvent(QMouseEvent* event) {
    if (_tracking) {
        setHighlighted(QRectF(rect()).contains(event->position()));
    }
    event->accept();
}

void Button::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_tracking) {
        event->ignore();
        return;
    }
    // Tracking, highlight and event are all settled before the action runs, because the action may
    // delete the button. Nothing may touch a member after sendTouchUpInside.
    _tracking = false;
    const bool inside = QRectF(rect()).contains(event->position());
    setHighlighted(false);
    event->accept();
    if (inside) {
        sendTouchUpInside();
    }
}

void Button::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Disabling in mid-press drops the press, so a later release runs no action. The flag is
        // written directly because the stateChanged below covers both changes at once.
        if (!isEnabled()) {
            _tracking = false;
            _highlighted = false;
        }
        stateChanged();
    }
}

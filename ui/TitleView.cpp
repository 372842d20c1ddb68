/*
 * Builds a page's title bar in one of two looks, chosen once in the constructor. With a theme
 * picture, an image view fills the bar; without one, the constructor sets _gradientRect and
 * paintEvent fills that. The text, font and margin setters pass through to the one label, and the
 * mouse handlers turn a long downward drag into a notification.
 */
#include "TitleView.h"

#include "core/Globals.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Fonts.h"
#include "platform/views/Image.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/Theme.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A missing Globals or theme gives a null image, which the constructor treats like a theme without
// a picture.
QImage currentBarImage() {
    Globals* globals = Globals::shared();
    Theme* theme = globals ? globals->theme() : nullptr;
    return theme ? theme->barImage() : QImage();
}

}  // namespace

TitleView::TitleView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    const QImage barImage = currentBarImage();
    if (!barImage.isNull()) {
        // The picture's height around the same centre.
        const int height = qRound(Image::pointSize(barImage).height());
        // A picture 60 high in a frame at y 0 and 44 high gives y = (44 - 60) / 2 = -8, so the bar
        // reaches from -8 to 52.
        setGeometry(frame.x(), qRound(frame.y() + (frame.height() - height) / 2.0), frame.width(), height);
        auto* imageView = new ImageView(barImage, this);
        imageView->setGeometry(0, 0, frame.width(), height);
        View::setUserInteractionEnabled(imageView, false);
    }

    _label = new Label(QRect(QPoint(0, 0), frame.size()), this);
    _label->setTextColor(Qt::white);
    _label->setShadowColor(QColor::fromRgbF(0.5, 0.5, 0.5, 1));
    _label->setShadowOffset(QSizeF(0, -1));
    _label->setFont(Fonts::fontWithName(QStringLiteral("Helvetica"), 20));
    _label->setTextAlignment(Label::TextAlignment::Center);
    _label->setAdjustsFontSizeToFitWidth(true);

    if (barImage.isNull()) {
        // Black, with the gradient over the top half of the label, behind it.
        View::setBackgroundColor(this, Qt::black);
        _gradientRect = QRectF(0, 0, frame.width(), frame.height() / 2.0);
    }
    _label->raise();
    View::setUserInteractionEnabled(this, true);
}

void TitleView::setText(const QString& text) {
    _label->setText(text);
}

QString TitleView::text() const {
    return _label->text();
}

void TitleView::setFont(const QFont& font) {
    _label->setFont(font);
}

void TitleView::setMargin(double margin) {
    _margin = margin;
    const QRect frame = _label->geometry();
    // Works from the bar's width and not from the label's present one, so repeated calls don't add
    // up: margin 10 in a bar 320 wide gives x 10 and width 300.
    _label->setGeometry(qRound(margin), frame.y(), qRound(width() - 2 * margin), frame.height());
}

void TitleView::paintEvent(QPaintEvent*) {
    if (_gradientRect.isEmpty()) {
        return;
    }
    QPainter painter(this);
    QLinearGradient gradient(_gradientRect.topLeft(), _gradientRect.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.5, 0.5, 0.5, 1));
    gradient.setColorAt(1, QColor::fromRgbF(0.2, 0.2, 0.2, 1));
    painter.fillRect(_gradientRect, gradient);
}

void TitleView::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes here wherever it happens.
    event->accept();
}

void TitleView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The position is relative to the bar's own top edge; a release at exactly kDebugGestureDepth
    // doesn't count.
    if (event->position().y() > kDebugGestureDepth) {
        NotificationCenter::defaultCenter().post(QStringLiteral("zorp_debug_on"));
    }
}

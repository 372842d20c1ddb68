/*
 * Slides one line of text from right to left across the parent view, pass after pass. move()
 * starts the slide and a timer of equal length; when it fires, moveStop() chooses the next text
 * and calls move() again, until stop() ends the loop. setTitle() starts the loop or queues a
 * title, and adTextNotification() swaps the text in the middle of a pass. Whoever changes the text
 * must call measure() first, because the width decides the distance, the duration and the frame.
 */
#include "TitleScrollerView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/Animator.h"
#include "platform/views/Fonts.h"
#include "platform/views/View.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

TitleScrollerView::TitleScrollerView(const QRect& frame, QWidget* parent)
    : QWidget(parent),
      _font(Fonts::systemFontOfSize(16)),
      _fontColor(QColor::fromRgbF(0.8, 0.8, 0.8, 1)),
      _timer(new Timer(this)) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    View::setUserInteractionEnabled(this, true);
    NotificationCenter::defaultCenter().addObserver(
        this, QStringLiteral("AdTickerText"), [this](const QVariant& object) { adTextNotification(object); });
}

TitleScrollerView::~TitleScrollerView() {
    // The observer's lambda holds this object, so it must be gone before the object is.
    NotificationCenter::defaultCenter().removeObserver(this);
    _timer->stop();
}

void TitleScrollerView::setTitle(const QString& title) {
    // Not null, so that an absent title still counts as one that is shown.
    const QString text = title.isNull() ? QString("") : title;
    if (!_hasTitle) {
        _title = text;
        _hasTitle = true;
        measure(_title);
        setNeedsDisplay();
        move();
    } else {
        // A title set during the loop waits for a pass end that shows the title; of several set
        // meanwhile, the last one wins.
        _newTitle = text;
        _hasNewTitle = true;
    }

    // The alpha read is the model value: a fade-out still waiting for its delay counts as hidden.
    const bool visible = View::alpha(this) > 0;
    QWidget* superview = parentWidget();
    // The parent fades along, so the strip around the text disappears with it.
    const auto fadeTo = [this, superview](double alpha) {
        Animator::setAlpha(this, alpha);
        if (superview) {
            Animator::setAlpha(superview, alpha);
        }
    };
    const QEasingCurve curve = Animator::curve(Animator::Curve::EaseInOut);
    if (text.isEmpty() && visible) {
        // The block captures locals by reference, so it relies on being run before animate()
        // returns.
        Animator::animate(0.5, 1.5, curve, [&]() { fadeTo(0); });
    } else if (!text.isEmpty() && !visible) {
        Animator::animate(0.5, 0, curve, [&]() { fadeTo(1); });
    }
}

void TitleScrollerView::stop() {
    _title.clear();
    // Makes the next setTitle() start a new loop instead of queueing its title.
    _hasTitle = false;
    Animator::Options options;
    options.duration = 0.1;
    options.curve = Animator::curve(Animator::Curve::Linear);
    options.beginFromCurrentState = true;
    Animator::animate(options, [this]() {
        QRectF frame = Animator::frame(this);
        frame.moveLeft(0);
        Animator::setFrame(this, frame);
    });
    _timer->stop();
    _moving = false;
}

void TitleScrollerView::move() {
    // Setting the frame at once ends the slide still running.
    _timer->stop();
    const QRectF frame = Animator::frame(this);
    const double width = _titleSize.width();
    // Starts just beyond the parent's right edge and ends once the whole text has left on the
    // left.
    _startX = superviewWidth();
    _endX = -width;
    Animator::setFrame(this, QRectF(_startX, frame.y(), width, frame.height()));

    // A parent 320 wide and a text 280 wide make 600 points of travel. Dividing by kSpeed keeps
    // the speed equal for all lengths, so long texts take longer.
    _passDuration = (_startX + width) / kSpeed;
    // Kept with the two end points so that adTextNotification() can work out how far the slide has
    // come.
    _passStart = Clock::seconds();
    _moving = true;
    Animator::Options options;
    options.duration = _passDuration;
    options.curve = Animator::curve(Animator::Curve::Linear);
    Animator::animate(options,
                      [&]() { Animator::setFrame(this, QRectF(_endX, frame.y(), width, frame.height())); });
    _timer->start(_passDuration, false, [this]() { moveStop(); });
}

void TitleScrollerView::moveStop() {
    _timer->stop();
    _moving = false;
    ++_showCounter;
    // Every third pass shows the title whatever the data source has.
    QString text;
    // The data source is not asked when the counter is 2, 5, 8 and so on. An empty answer from it
    // also falls back to the title.
    if (_showCounter % 3 != 2 && _dataSource) {
        text = _dataSource->titleScrollerRequestsTitle();
    }
    if (!text.isEmpty()) {
        _textToDraw = text;
        measure(text);
    } else {
        if (_hasNewTitle) {
            _title = _newTitle;
            _newTitle.clear();
            _hasNewTitle = false;
        }
        measure(_title);
    }
    setNeedsDisplay();
    move();
}

void TitleScrollerView::adTextNotification(const QVariant& object) {
    _textToDraw = object.toString();
    measure(_textToDraw);
    const QRectF frame = Animator::frame(this);
    const double width = _titleSize.width();
    if (_moving) {
        // The slide goes on at the same speed towards the same place, with the new width.
        const double now = Clock::seconds();
        // With 4 of 10 seconds gone this is 0.4, so a slide from 320 to -280 stands at 320 - 600 ·
        // 0.4 = 80. A pass of no length counts as finished.
        const double done =
            _passDuration > 0 ? std::clamp((now - _passStart) / _passDuration, 0.0, 1.0) : 1.0;
        const double x = _startX + (_endX - _startX) * done;
        Animator::setFrame(this, QRectF(x, frame.y(), width, frame.height()));
        Animator::Options options;
        // Only the time left, 6 seconds in that example. The timer from move() keeps running and
        // still ends the pass on schedule.
        options.duration = _passStart + _passDuration - now;
        options.curve = Animator::curve(Animator::Curve::Linear);
        Animator::animate(
            options, [&]() { Animator::setFrame(this, QRectF(_endX, frame.y(), width, frame.height())); });
    } else {
        Animator::setFrame(this, QRectF(frame.x(), frame.y(), width, frame.height()));
    }
    setNeedsDisplay();
}

void TitleScrollerView::measure(const QString& text) {
    _titleSize = Fonts::sizeWithFont(text, _font) + QSizeF(kExtraWidth, 0);
}

void TitleScrollerView::setNeedsDisplay() {
    // Null, not empty, means that no other text is waiting, so an empty ad text blanks the line.
    // Clearing it afterwards makes the override last until the next call only.
    _shownText = _textToDraw.isNull() ? _title : _textToDraw;
    _textToDraw = QString();
    update();
}

double TitleScrollerView::superviewWidth() const {
    QWidget* superview = parentWidget();
    return superview ? Animator::frame(superview).width() : 0;
}

void TitleScrollerView::paintEvent(QPaintEvent* event) {
    // Only what lies inside the window: the view may be far wider than the screen.
    QRectF dirty = event->rect();
    // mapFrom() gives the window's origin in this view's coordinates, which limits the gradient
    // layer below to what can be seen.
    if (QWidget* top = window(); top != this) {
        dirty = dirty.intersected(QRectF(mapFrom(top, QPoint(0, 0)), top->size()));
    }
    if (dirty.isEmpty() || _shownText.isEmpty()) {
        return;
    }
    const double height = this->height();
    const QRectF textRect(0, (height - _titleSize.height()) / 2, width(), _titleSize.height());
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    QPainter painter(this);
    if (_gradientColors.isEmpty()) {
        painter.setClipRect(dirty);
        painter.setFont(_font);
        painter.setPen(_fontColor);
        painter.drawText(textRect, flags, _shownText);
        return;
    }

    // The text as a mask over the dirty part, filled with the gradient from the top to the bottom.
    const double scale = devicePixelRatioF();
    // Sized in device pixels and rounded up, so no edge is lost: 101 points at scale 1.5 need 152
    // pixels.
    QImage layer(QSize(int(std::ceil(dirty.width() * scale)), int(std::ceil(dirty.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        return;
    }
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    QPainter mask(&layer);
    // Lets the text and the gradient use the view's coordinates, so a partial repaint lines up
    // with what is already on screen.
    mask.translate(-dirty.topLeft());
    mask.setFont(_font);
    mask.setPen(_fontColor);
    mask.drawText(textRect, flags, _shownText);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, height));
    const qsizetype count = _gradientColors.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Without a point of its own a colour takes its place in an even spread.
        const double point = i < _gradientPoints.size() ? _gradientPoints[i]
                                                        : (count > 1 ? double(i) / double(count - 1) : 0.0);
        // Three colours without points land at 0, 0.5 and 1, a single one at 0. The clamp is
        // needed because QGradient ignores stops outside 0 to 1.
        gradient.setColorAt(std::clamp(point, 0.0, 1.0), _gradientColors[i]);
    }
    // From here on, painting keeps the gradient only where the text has left alpha, so the text
    // must be drawn first. The pen's colour is replaced, but its alpha still counts.
    mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
    mask.fillRect(dirty, gradient);
    mask.end();
    painter.drawImage(dirty.topLeft(), layer);
}

/*
 * Lays out a title, a message, the caller's views and the buttons in one column of fixed width,
 * and lets the column's end decide the alert's height. Each change to the contents runs the whole
 * layout again, and a shown alert is then centred anew over its host. Showing attaches the alert
 * to the key window first, then sizes, places and opens it, since each step uses the result of the
 * one before. Button presses go through pressButton() and come back to the caller by way of
 * clicked().
 */
#include "AlertView.h"

#include "Window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int SideMargin = 12;
// 284 - 2 * 12 = 260 points, shared by the labels and full-width buttons.
constexpr int ContentWidth = AlertView::Width - 2 * SideMargin;
constexpr int TopMargin = 18;
constexpr int TitleMessageGap = 6;
constexpr int MessageGap = 14;
constexpr int SubviewGap = 12;
constexpr int ButtonHeight = 43;
constexpr int ButtonGap = 8;
constexpr int ButtonRowGap = 6;
constexpr int BottomMargin = 14;
constexpr double CornerRadius = 10;

// The cancel button gets the lower alpha values, so it looks dimmer than the others against the
// panel.
QString buttonStyle(bool cancel) {
    const char* top = cancel ? "rgba(255,255,255,70)" : "rgba(255,255,255,110)";
    const char* bottom = cancel ? "rgba(255,255,255,25)" : "rgba(255,255,255,45)";
    return QStringLiteral(
               "QPushButton { color: white; font-weight: bold; font-size: 17px;"
               " border: 1px solid rgba(0,0,0,120); border-radius: 6px;"
               " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }"
               "QPushButton:pressed { background: rgba(255,255,255,150); }")
        .arg(QLatin1String(top), QLatin1String(bottom));
}

QLabel* makeLabel(QWidget* parent, int pixelSize, bool bold) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Wrapping lets heightForWidth() report the height of text broken over several lines, which
    // the layout relies on.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

}  // namespace

AlertView::AlertView(const QString& title, const QString& message, const QString& cancelButtonTitle,
                     const QStringList& otherButtonTitles)
    : _title(title), _message(message) {
    // Cancel takes index 0 here whatever its place on screen; layoutContents() alone moves it to
    // the bottom of a stack.
    _hasCancel = !cancelButtonTitle.isEmpty();
    if (_hasCancel) {
        _buttonTitles.append(cancelButtonTitle);
    }
    _buttonTitles.append(otherButtonTitles);

    _titleLabel = makeLabel(this, 17, true);
    _messageLabel = makeLabel(this, 15, false);
    _titleLabel->setText(title);
    _messageLabel->setText(message);
    for (int i = 0; i < _buttonTitles.size(); ++i) {
        auto* button = new QPushButton(_buttonTitles[i], this);
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(buttonStyle(_hasCancel && i == 0));
        // The index is captured by value, so it stays tied to this button's place in the title
        // list.
        connect(button, &QPushButton::clicked, this, [this, i]() { pressButton(i); });
        _buttons.append(button);
    }
    layoutContents();
}

AlertView::~AlertView() = default;

// Does nothing when the caller set no callback.
void AlertView::clicked(int index) {
    if (_clicked) {
        _clicked(*this, index);
    }
}

void AlertView::setTitle(const QString& title) {
    _title = title;
    _titleLabel->setText(title);
    layoutContents();
}

void AlertView::setMessage(const QString& message) {
    _message = message;
    _messageLabel->setText(message);
    layoutContents();
}

void AlertView::addSubview(QWidget* view, const QRect& frame) {
    if (!view) {
        return;
    }
    // Changing the parent hides a widget, so it must be shown again. Otherwise the layout would
    // count it as hidden and leave no room for it.
    view->setParent(this);
    view->setGeometry(frame);
    view->show();
    _subviews.append(view);
    layoutContents();
}

int AlertView::customAreaTop() const {
    return _customTop;
}

QRect AlertView::buttonFrame(int index) const {
    if (index < 0 || index >= _buttons.size()) {
        return {};
    }
    return _buttons[index]->geometry();
}

// Walks down with y, each part starting where the last one ended. Empty texts are hidden and take
// no height, but the gap before the custom area is kept.
void AlertView::layoutContents() {
    int y = TopMargin;
    _titleLabel->setVisible(!_title.isEmpty());
    if (!_title.isEmpty()) {
        const int height = _titleLabel->heightForWidth(ContentWidth);
        _titleLabel->setGeometry(SideMargin, y, ContentWidth, height);
        y += height + TitleMessageGap;
    }
    _messageLabel->setVisible(!_message.isEmpty());
    if (!_message.isEmpty()) {
        const int height = _messageLabel->heightForWidth(ContentWidth);
        _messageLabel->setGeometry(SideMargin, y, ContentWidth, height);
        y += height;
    }
    y += MessageGap;
    // Taken before the caller's views are measured, so their own frames do not shift the top
    // reported to the caller.
    _customTop = y;

    // Views destroyed elsewhere have turned into null pointers; they go first because the loop
    // below uses each entry unchecked.
    _subviews.removeAll(nullptr);
    for (const QPointer<QWidget>& view : std::as_const(_subviews)) {
        // A view moved to another parent no longer counts. isHidden() is asked rather than
        // isVisible(), which would be false for every child until the alert itself is on screen.
        if (view->parentWidget() == this && !view->isHidden()) {
            // QRect::bottom() is the last row inside, hence the + 1. A view at top 100 with height
            // 30 pushes the buttons to at least 142, while one that ends higher up changes
            // nothing.
            y = std::max(y, view->geometry().bottom() + 1 + SubviewGap);
        }
    }

    const int count = _buttons.size();
    if (count == 2) {
        // (260 - 6) / 2 = 127 for each button. The second is placed from the right edge, at 12 +
        // 260 - 127 = 145, which leaves the gap of 6.
        const int width = (ContentWidth - ButtonRowGap) / 2;
        _buttons[0]->setGeometry(SideMargin, y, width, ButtonHeight);
        _buttons[1]->setGeometry(SideMargin + ContentWidth - width, y, width, ButtonHeight);
        y += ButtonHeight;
    } else if (count > 0) {
        // The other buttons top down, the cancel button last.
        QList<int> order;
        for (int i = _hasCancel ? 1 : 0; i < count; ++i) {
            order.append(i);
        }
        if (_hasCancel) {
            order.append(0);
        }
        for (int k = 0; k < order.size(); ++k) {
            if (k > 0) {
                y += ButtonGap;
            }
            _buttons[order[k]]->setGeometry(SideMargin, y, ContentWidth, ButtonHeight);
            y += ButtonHeight;
        }
    }
    y += BottomMargin;
    setFixedSize(Width, y);
    // The new height moved the centre, so a shown alert is placed again. Before showing, show()
    // does this itself.
    if (isShown()) {
        placeOverHost();
    }
    update();
}

void AlertView::placeOverHost() {
    QWidget* host = parentWidget();
    if (!host) {
        return;
    }
    // Works in global coordinates because the alert is a window of its own. A host centred at
    // (400, 300) puts an alert of 284 by 200 at (258, 200).
    const QPoint centre = host->mapToGlobal(host->rect().center());
    move(centre - QPoint(width() / 2, height() / 2));
}

void AlertView::show() {
    if (!beginShowing()) {
        return;
    }
    Window* window = Window::keyWindow();
    if (window) {
        // Passing the current flags keeps the alert a separate window; setParent() without them
        // would turn it into a child drawn inside the key window.
        setParent(window, windowFlags());
    }
    // The size has to be final before placing, as the centring takes half the width and height.
    layoutContents();
    placeOverHost();
    openModal();
}

AlertView* AlertView::frontmost() {
    return newest<AlertView>();
}

QList<AlertView*> AlertView::visibleAlerts() {
    return open<AlertView>();
}

void AlertView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 2 wide and reaches 1 point outside its path, so the inset of 1.5 keeps it
    // from being clipped at the edge.
    const QRectF panel = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(panel, CornerRadius, CornerRadius);
    QLinearGradient fill(panel.topLeft(), panel.bottomLeft());
    fill.setColorAt(0, QColor(60, 83, 131, 240));
    fill.setColorAt(1, QColor(16, 31, 76, 240));
    painter.fillPath(path, fill);
    // The gloss over the upper part.
    QPainterPath gloss;
    // Lifting the bottom edge by 60% of the height leaves the gloss on roughly the upper two
    // fifths; its radius is 1 smaller to follow the inset corner.
    gloss.addRoundedRect(panel.adjusted(1, 1, -1, -panel.height() * 0.6), CornerRadius - 1, CornerRadius - 1);
    painter.fillPath(gloss, QColor(255, 255, 255, 28));
    painter.setPen(QPen(QColor(255, 255, 255, 210), 2));
    painter.drawPath(path);
}

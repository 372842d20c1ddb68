/*
 * Builds a bottom sheet from a title and a fixed list of buttons, stacks them in a panel and
 * slides that panel up over a dimmed window. The constructor settles the button order once, and
 * the index methods, the styling and the layout all work from that order. A press goes through
 * pressButton() with the index bound at construction, and clicked() hands it to the caller's
 * callback. The layout depends on the sheet's current size, so it runs again on showing and after
 * a title change.
 */
#include "ActionSheet.h"

#include "Animation.h"
#include "View.h"
#include "Window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int SideMargin = 20;
constexpr int TopMargin = 14;
constexpr int TitleGap = 12;
constexpr int ButtonHeight = 44;
constexpr int ButtonGap = 8;
constexpr int CancelGap = 14;
constexpr int BottomMargin = 16;
// Without a window to cover, the sheet is a phone screen wide.
constexpr int DefaultWidth = 320;

enum class Kind { Other, Destructive, Cancel };

// The three colours fill the template by number: %1 and %2 are the gradient's top and bottom, %3
// the text colour, although %3 stands first in the string. The pressed look is the same for every
// kind.
QString buttonStyle(Kind kind) {
    QString top = QStringLiteral("#fdfdfd");
    QString bottom = QStringLiteral("#d0d0d0");
    QString text = QStringLiteral("#1c1c1c");
    if (kind == Kind::Destructive) {
        top = QStringLiteral("#f0705f");
        bottom = QStringLiteral("#c8161a");
        text = QStringLiteral("white");
    } else if (kind == Kind::Cancel) {
        top = QStringLiteral("#5d5d5d");
        bottom = QStringLiteral("#2b2b2b");
        text = QStringLiteral("white");
    }
    return QStringLiteral(
               "QPushButton { color: %3; font-weight: bold; font-size: 19px;"
               " border: 1px solid rgba(0,0,0,160); border-radius: 10px;"
               " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }"
               "QPushButton:pressed { background: #3f73d9; color: white; }")
        .arg(top, bottom, text);
}

}  // namespace

ActionSheet::ActionSheet(const QString& title, const QString& cancelButtonTitle,
                         const QString& destructiveButtonTitle, const QStringList& otherButtonTitles)
    : _title(title) {
    // Both flags and the full title list must be in place before the button loop below, because
    // the index methods it calls are computed from them.
    _hasDestructive = !destructiveButtonTitle.isEmpty();
    _hasCancel = !cancelButtonTitle.isEmpty();
    if (_hasDestructive) {
        _buttonTitles.append(destructiveButtonTitle);
    }
    _buttonTitles.append(otherButtonTitles);
    if (_hasCancel) {
        _buttonTitles.append(cancelButtonTitle);
    }

    _panel = new QWidget(this);
    View::setBackgroundColor(_panel, QColor(24, 24, 28, 225));
    _titleLabel = new QLabel(_panel);
    // Plain text keeps any markup in a caller's title from being interpreted.
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setWordWrap(true);
    _titleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = _titleLabel->font();
    font.setPixelSize(13);
    _titleLabel->setFont(font);
    QPalette palette = _titleLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(220, 220, 220));
    _titleLabel->setPalette(palette);
    _titleLabel->setText(title);

    for (int i = 0; i < _buttonTitles.size(); ++i) {
        const Kind kind = i == destructiveButtonIndex() ? Kind::Destructive
                          : i == cancelButtonIndex()    ? Kind::Cancel
                                                        : Kind::Other;
        auto* button = new QPushButton(_buttonTitles[i], _panel);
        // Neither the Enter key's automatic default nor keyboard focus may settle on a button, so
        // none is pressed by accident.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(buttonStyle(kind));
        connect(button, &QPushButton::clicked, this, [this, i]() { pressButton(i); });
        _buttons.append(button);
    }
    resize(DefaultWidth, 480);
    layoutPanel();
}

ActionSheet::~ActionSheet() = default;

// The callback is optional; calling an empty std::function would throw.
void ActionSheet::clicked(int index) {
    if (_clicked) {
        _clicked(*this, index);
    }
}

void ActionSheet::setTitle(const QString& title) {
    _title = title;
    _titleLabel->setText(title);
    layoutPanel();
}

int ActionSheet::cancelButtonIndex() const {
    return _hasCancel ? _buttonTitles.size() - 1 : -1;
}

// Counts what is left after the destructive and cancel buttons. Four titles with both present
// leave 4 - 1 - 1 = 2 others, starting at index 1; with only those two buttons nothing is left and
// the answer is -1.
int ActionSheet::firstOtherButtonIndex() const {
    const int first = _hasDestructive ? 1 : 0;
    const int others = _buttonTitles.size() - first - (_hasCancel ? 1 : 0);
    return others > 0 ? first : -1;
}

QRect ActionSheet::panelFrame() const {
    return _panel->geometry();
}

QRect ActionSheet::buttonFrame(int index) const {
    if (index < 0 || index >= _buttons.size()) {
        return {};
    }
    // A button's geometry is relative to the panel, so the panel's position is added to get the
    // sheet's points.
    return _buttons[index]->geometry().translated(_panel->pos());
}

// Stacks from the top and derives the panel's height from where the stack ends. Without a title, a
// destructive, one other and a cancel button give 14 + 44 + 8 + 44 + 14 + 44 + 16 = 184, so in a
// sheet 480 high the panel starts at 296.
void ActionSheet::layoutPanel() {
    const int width = this->width();
    const int contentWidth = width - 2 * SideMargin;
    int y = TopMargin;
    _titleLabel->setVisible(!_title.isEmpty());
    if (!_title.isEmpty()) {
        const int height = _titleLabel->heightForWidth(contentWidth);
        _titleLabel->setGeometry(SideMargin, y, contentWidth, height);
        y += height + TitleGap;
    }
    for (int i = 0; i < _buttons.size(); ++i) {
        // The gap goes before a button, never before the first, so a lone cancel button gets no
        // extra space.
        if (i > 0) {
            y += i == cancelButtonIndex() ? CancelGap : ButtonGap;
        }
        _buttons[i]->setGeometry(SideMargin, y, contentWidth, ButtonHeight);
        y += ButtonHeight;
    }
    y += BottomMargin;
    // Resting at the bottom edge; showInView() starts it below the edge.
    _panel->setGeometry(0, height() - y, width, y);
    update();
}

void ActionSheet::showInView(QWidget* view) {
    if (!beginShowingOver(view)) {
        return;
    }
    // The constructor laid the panel out for its provisional size; it has to fit the sheet's
    // present size before the slide begins.
    layoutPanel();
    slideUpAndOpen(_panel, SlideDuration);
}

ActionSheet* ActionSheet::frontmost() {
    return newest<ActionSheet>();
}

QList<ActionSheet*> ActionSheet::visibleSheets() {
    return open<ActionSheet>();
}

void ActionSheet::paintEvent(QPaintEvent* event) {
    // The dimmed window behind the panel.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

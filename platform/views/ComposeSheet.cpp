/*
 * Builds a dimmed sheet with a card near its top that holds two buttons, a title, an editor and,
 * when given, an image preview and a link. The constructor makes the child widgets once;
 * layoutCard() places them from the current width, and runs again on showing and on resizing. A
 * press goes through the base class's pressButton() to clicked(), which records a posted message
 * and then calls the finished callback. Positions in _buttonTitles and _buttons are the button
 * indexes, so both lists must keep the same order.
 */
#include "ComposeSheet.h"

#include "View.h"
#include "Window.h"

#include "platform/foundation/EventWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr int Margin = 8;
constexpr int TopGap = 24;
constexpr int BarHeight = 44;
constexpr int ButtonWidth = 70;
constexpr int ButtonHeight = 30;
constexpr int EditorHeight = 120;
constexpr int ImageSize = 72;
constexpr int LinkHeight = 20;
constexpr int DefaultWidth = 320;

QString buttonStyle(bool post) {
    return QStringLiteral(
               "QPushButton { color: white; font-weight: bold; font-size: 13px;"
               " border: 1px solid rgba(0,0,0,140); border-radius: 5px;"
               " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); }"
               "QPushButton:pressed { background: #2a4f9a; }")
        .arg(post ? QStringLiteral("#6e9ae6") : QStringLiteral("#9a9a9a"),
             post ? QStringLiteral("#2f62c8") : QStringLiteral("#5f5f5f"));
}

}  // namespace

ComposeSheet::ComposeSheet(const QString& text, const QImage& image, const QUrl& link)
    : _image(image), _link(link) {
    _hasCancel = true;
    // The order fixes the indexes: "Cancel" must stay at 0, the answer of cancelButtonIndex(), and
    // "Post" at 1, PostButtonIndex.
    _buttonTitles = {QStringLiteral("Cancel"), QStringLiteral("Post")};

    _card = new QWidget(this);
    View::setBackgroundColor(_card, QColor(246, 246, 240));

    _titleLabel = new QLabel(_card);
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setAlignment(Qt::AlignCenter);
    QFont font = _titleLabel->font();
    font.setPixelSize(17);
    font.setBold(true);
    _titleLabel->setFont(font);

    _editor = new QPlainTextEdit(_card);
    _editor->setPlainText(text);
    _editor->setFrameShape(QFrame::NoFrame);
    _editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: #1c1c1c; }"));

    _imageLabel = new QLabel(_card);
    _imageLabel->setAlignment(Qt::AlignCenter);
    _imageLabel->setVisible(!_image.isNull());
    if (!_image.isNull()) {
        QPixmap preview = QPixmap::fromImage(_image);
        const qreal ratio = preview.devicePixelRatio();
        // Scales in device pixels: at a ratio of 2 the preview is fitted into 144 by 144 pixels,
        // which the ratio set below shows as 72 points. Smaller images are enlarged too.
        preview = preview.scaled(QSize(ImageSize, ImageSize) * ratio, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        preview.setDevicePixelRatio(ratio);
        _imageLabel->setPixmap(preview);
    }

    _linkLabel = new QLabel(_card);
    _linkLabel->setTextFormat(Qt::PlainText);
    _linkLabel->setVisible(!_link.isEmpty());
    _linkLabel->setText(_link.toDisplayString());
    QPalette palette = _linkLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(50, 90, 170));
    _linkLabel->setPalette(palette);

    for (int i = 0; i < _buttonTitles.size(); ++i) {
        auto* button = new QPushButton(_buttonTitles[i], _card);
        // An auto-default button in a QDialog can be pressed by the Return key. Refusing focus as
        // well keeps the keyboard in the editor when a button is clicked.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(buttonStyle(i == PostButtonIndex));
        connect(button, &QPushButton::clicked, this, [this, i]() { pressButton(i); });
        _buttons.append(button);
    }
    resize(DefaultWidth, 480);
    // Qt holds back the resize event of a hidden widget, so the card is placed here to give
    // cardFrame() and buttonFrame() real values before showing. Both buttons must exist by now.
    layoutCard();
}

ComposeSheet::~ComposeSheet() = default;

void ComposeSheet::setTitle(const QString& title) {
    _title = title;
    _titleLabel->setText(title);
}

QString ComposeSheet::text() const {
    return _editor->toPlainText();
}

void ComposeSheet::setText(const QString& text) {
    _editor->setPlainText(text);
}

void ComposeSheet::clicked(int index) {
    const bool posted = index == PostButtonIndex;
    if (posted) {
        // The text is read from the editor at the press, so edits are included. The image is
        // recorded as its width and height in pixels, or as null.
        QJsonObject fields{{QStringLiteral("text"), text()},
                           {QStringLiteral("link"), QString::fromUtf8(_link.toEncoded())}};
        fields.insert(QStringLiteral("image"), _image.isNull()
                                                   ? QJsonValue(QJsonValue::Null)
                                                   : QJsonValue(QJsonArray{_image.width(), _image.height()}));
        EventWriter::record(QStringLiteral("compose"), fields);
    }
    if (_finished) {
        _finished(*this, posted);
    }
}

QRect ComposeSheet::cardFrame() const {
    return _card->geometry();
}

// A button's geometry is relative to the card, so the card's position is added: in a sheet 320
// wide, "Post" starts at 226 in the card and at 234 in the sheet. An index out of range gives a
// null rectangle.
QRect ComposeSheet::buttonFrame(int index) const {
    if (index < 0 || index >= _buttons.size()) {
        return {};
    }
    return _buttons[index]->geometry().translated(_card->pos());
}

// For a sheet 320 wide the card is 304: "Cancel" spans 8 to 78, the title 86 to 218 and "Post" 226
// to 296. An image narrows the editor from 288 to 208. The card is 172 high, or 192 with a link.
void ComposeSheet::layoutCard() {
    const int width = this->width() - 2 * Margin;
    const int buttonTop = (BarHeight - ButtonHeight) / 2;
    _buttons[0]->setGeometry(Margin, buttonTop, ButtonWidth, ButtonHeight);
    _buttons[1]->setGeometry(width - Margin - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight);
    _titleLabel->setGeometry(2 * Margin + ButtonWidth, 0, width - 4 * Margin - 2 * ButtonWidth, BarHeight);
    int y = BarHeight;
    const int imageWidth = _image.isNull() ? 0 : ImageSize + Margin;
    _editor->setGeometry(Margin, y, width - 2 * Margin - imageWidth, EditorHeight);
    if (!_image.isNull()) {
        _imageLabel->setGeometry(width - Margin - ImageSize, y + Margin, ImageSize, ImageSize);
    }
    y += EditorHeight;
    if (!_link.isEmpty()) {
        _linkLabel->setGeometry(Margin, y, width - 2 * Margin, LinkHeight);
        y += LinkHeight;
    }
    _card->setGeometry(Margin, TopGap, width, y + Margin);
    update();
}

void ComposeSheet::resizeEvent(QResizeEvent* event) {
    ChoiceDialog::resizeEvent(event);
    layoutCard();
}

void ComposeSheet::showInView(QWidget* view) {
    if (!beginShowingOver(view)) {
        return;
    }
    // The sheet has just been put over its window, so the card must follow the new width before it
    // opens.
    layoutCard();
    openModal();
}

ComposeSheet* ComposeSheet::frontmost() {
    return newest<ComposeSheet>();
}

QList<ComposeSheet*> ComposeSheet::visibleSheets() {
    return open<ComposeSheet>();
}

void ComposeSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 120));
}

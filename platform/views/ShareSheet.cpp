/*
 * Builds a panel of preview, tiles and Cancel once in the constructor, then places it by hand in
 * layoutPanel. Titles, buttons and indexes share one order: the activities, then Copy, then
 * Cancel; the layout and the click handling both rely on it. A button passes its index to
 * pressButton of the base class, while clicked turns an index into an action and an activity type
 * for the finished callback. Showing goes through the base class first, then a new layout, then
 * the slide.
 */
#include "ShareSheet.h"

#include "Animation.h"
#include "View.h"
#include "Window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

const QString ShareSheet::CopyActivityType = QStringLiteral("copyToPasteboard");

namespace {

constexpr int SideMargin = 20;
constexpr int TopMargin = 14;
constexpr int PreviewSize = 64;  // the image, and the text's least height beside it
constexpr int PreviewGap = 12;
constexpr int TileWidth = 70;
constexpr int TileHeight = 82;
constexpr int TileGap = 6;
constexpr int SectionGap = 14;
constexpr int CancelHeight = 44;
constexpr int BottomMargin = 16;
constexpr int DefaultWidth = 320;
constexpr int TextLines = 4;

// The "Copy" tile's picture: two sheets of paper, one over the other.
QImage copyImage() {
    // The picture has 96 by 96 pixels at ratio 2, so the painter below works in 48 by 48 points
    // and the lines stay sharp on dense screens.
    QImage image(QSize(48, 48) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 1.5));
    painter.setBrush(QColor(236, 236, 236));
    painter.drawRoundedRect(QRectF(8, 6, 24, 30), 3, 3);
    painter.drawRoundedRect(QRectF(16, 12, 24, 30), 3, 3);
    return image;
}

QString tileStyle() {
    return QStringLiteral(
        "QToolButton { color: #f0f0f0; font-size: 11px; border: none; border-radius: 10px;"
        " background: transparent; }"
        "QToolButton:pressed { background: rgba(63,115,217,200); }");
}

QString cancelStyle() {
    return QStringLiteral(
        "QPushButton { color: white; font-weight: bold; font-size: 19px;"
        " border: 1px solid rgba(0,0,0,160); border-radius: 10px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5d5d5d, stop:1 #2b2b2b); }"
        "QPushButton:pressed { background: #3f73d9; }");
}

}  // namespace

// The titles are gathered first, since the button loop runs over them and the index of a title
// becomes the index of its button. The panel is laid out at a provisional size at the end, so the
// frames can be asked for before the sheet is shown.
ShareSheet::ShareSheet(const QString& text, const QImage& image, const QList<Activity>& activities)
    : _text(text), _image(image), _activities(activities) {
    _hasCancel = true;
    for (const Activity& activity : _activities) {
        _buttonTitles.append(activity.title);
    }
    _buttonTitles.append(QStringLiteral("Copy"));
    _buttonTitles.append(QStringLiteral("Cancel"));

    _panel = new QWidget(this);
    View::setBackgroundColor(_panel, QColor(24, 24, 28, 225));

    _textLabel = new QLabel(_panel);
    // Shared text may contain markup characters; as plain text they appear as typed instead of
    // being interpreted.
    _textLabel->setTextFormat(Qt::PlainText);
    _textLabel->setWordWrap(true);
    _textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font = _textLabel->font();
    font.setPixelSize(13);
    _textLabel->setFont(font);
    QPalette palette = _textLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    _textLabel->setPalette(palette);
    _textLabel->setText(_text);

    _imageLabel = new QLabel(_panel);
    _imageLabel->setAlignment(Qt::AlignCenter);
    if (!_image.isNull()) {
        QPixmap preview = QPixmap::fromImage(_image);
        const qreal ratio = preview.devicePixelRatio();
        // Scaling counts device pixels, so the box is multiplied by the ratio and the ratio is set
        // again afterwards. At ratio 2 a 400 by 200 pixel image is fitted into 128 by 128, becomes
        // 128 by 64, and shows as 64 by 32 points.
        preview = preview.scaled(QSize(PreviewSize, PreviewSize) * ratio, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        preview.setDevicePixelRatio(ratio);
        _imageLabel->setPixmap(preview);
    }

    for (int i = 0; i < _buttonTitles.size(); ++i) {
        QAbstractButton* button = nullptr;
        if (i == cancelButtonIndex()) {
            auto* push = new QPushButton(_buttonTitles[i], _panel);
            // Otherwise the Enter key could press this button when it sits in a QDialog.
            push->setAutoDefault(false);
            push->setStyleSheet(cancelStyle());
            button = push;
        } else {
            auto* tile = new QToolButton(_panel);
            tile->setText(_buttonTitles[i]);
            tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            tile->setIconSize(QSize(48, 48));
            // The Copy index lies one past the last activity, so it must be tested before
            // _activities is indexed.
            const QImage picture = i == copyButtonIndex() ? copyImage() : _activities[i].image;
            if (!picture.isNull()) {
                tile->setIcon(QIcon(QPixmap::fromImage(picture)));
            }
            tile->setStyleSheet(tileStyle());
            button = tile;
        }
        button->setFocusPolicy(Qt::NoFocus);
        // The index is captured by value, because i changes as the loop goes on.
        connect(button, &QAbstractButton::clicked, this, [this, i]() { pressButton(i); });
        _buttons.append(button);
    }
    resize(DefaultWidth, 480);
    layoutPanel();
}

ShareSheet::~ShareSheet() = default;

// The work is done before the callback runs, so the callback can count on it. Cancel matches
// neither branch and leaves the type empty. An activity without a perform function is still
// reported by its type.
void ShareSheet::clicked(int index) {
    QString type;
    if (index < _activities.size()) {
        type = _activities[index].type;
        if (_activities[index].perform) {
            _activities[index].perform();
        }
    } else if (index == copyButtonIndex()) {
        type = CopyActivityType;
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            // Just the text is copied; a shared image stays out of the clipboard.
            clipboard->setText(_text);
        }
    }
    if (_finished) {
        _finished(*this, type);
    }
}

QRect ShareSheet::panelFrame() const {
    return _panel->geometry();
}

// Buttons are placed relative to the panel, so the panel's position is added to get sheet
// coordinates. An index out of range gives an empty rectangle.
QRect ShareSheet::buttonFrame(int index) const {
    if (index < 0 || index >= _buttons.size()) {
        return {};
    }
    return _buttons[index]->geometry().translated(_panel->pos());
}

QRect ShareSheet::imageFrame() const {
    // isVisible() is false until the sheet itself is on screen, so the image is tested too; this
    // gives the frame before showing as well.
    return _imageLabel->isVisible() || !_image.isNull() ? _imageLabel->geometry().translated(_panel->pos())
                                                        : QRect();
}

// Works downwards with y as the next free line inside the panel; at the end y is the panel's
// height. It reads the sheet's current width and height, so it must run after the sheet has got
// its size.
void ShareSheet::layoutPanel() {
    const int width = this->width();
    const int contentWidth = width - 2 * SideMargin;
    int y = TopMargin;

    // The preview: the image on the left, the text beside it (up to a few lines).
    const bool hasImage = !_image.isNull();
    const bool hasText = !_text.isEmpty();
    _imageLabel->setVisible(hasImage);
    _textLabel->setVisible(hasText);
    if (hasImage || hasText) {
        int textLeft = SideMargin;
        if (hasImage) {
            _imageLabel->setGeometry(SideMargin, y, PreviewSize, PreviewSize);
            textLeft += PreviewSize + PreviewGap;
        }
        int textHeight = 0;
        if (hasText) {
            const int textWidth = width - SideMargin - textLeft;
            const int most = _textLabel->fontMetrics().lineSpacing() * TextLines;
            // Long text is cut to TextLines lines. The label is aligned to the top, so the
            // beginning of the text is what stays visible.
            textHeight = qMin(_textLabel->heightForWidth(textWidth), most);
            _textLabel->setGeometry(textLeft, y, textWidth, textHeight);
        }
        // The taller of image and text decides where the tiles start; with neither, this block is
        // skipped and they start at TopMargin.
        y += qMax(hasImage ? PreviewSize : 0, textHeight) + SectionGap;
    }

    // The tiles, as many to a row as fit.
    const int perRow = qMax(1, (contentWidth + TileGap) / (TileWidth + TileGap));
    const int tiles = int(_buttons.size()) - 1;
    for (int i = 0; i < tiles; ++i) {
        const int column = i % perRow;
        const int row = i / perRow;
        _buttons[i]->setGeometry(SideMargin + column * (TileWidth + TileGap),
                                 y + row * (TileHeight + TileGap), TileWidth, TileHeight);
    }
    // Rounds up so that a part-filled row counts: five tiles at three to a row give (5 + 2) / 3 =
    // 2 rows, which take 2 * 82 + 6 = 170 points. Copy is always there, so there is at least one
    // row.
    const int rows = (tiles + perRow - 1) / perRow;
    y += rows * TileHeight + (rows - 1) * TileGap + SectionGap;
    _buttons.last()->setGeometry(SideMargin, y, contentWidth, CancelHeight);
    y += CancelHeight + BottomMargin;
    // Sits on the bottom edge. With no preview and one row of tiles y ends at 170, so in a sheet
    // 480 high the panel's top is at 310.
    _panel->setGeometry(0, height() - y, width, y);
    update();
}

void ShareSheet::showInView(QWidget* view) {
    if (!beginShowingOver(view)) {
        return;
    }
    // Laid out again because the constructor used a provisional size; the slide must start from
    // the final geometry.
    layoutPanel();
    slideUpAndOpen(_panel, SlideDuration);
}

ShareSheet* ShareSheet::frontmost() {
    return newest<ShareSheet>();
}

QList<ShareSheet*> ShareSheet::visibleSheets() {
    return open<ShareSheet>();
}

void ShareSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

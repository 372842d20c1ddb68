/*
 * Builds a table row from a fixed set of layers and works out their geometry by hand, with no Qt
 * layout object involved. The constructor makes the permanent layers; the labels and the image
 * view are made when first asked for and live in the content view. Whatever adds a part or changes
 * the accessory ends in layoutSubviews(), which derives the frames from the cell's current size
 * and then has restack() order the layers. Selection only shows or hides a coloured layer, so it
 * needs no layout pass.
 */
#include "TableViewCell.h"

#include "Image.h"
#include "ImageView.h"
#include "View.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor SelectedBlue(5, 140, 245);
const QColor SelectedGray(198, 198, 198);
const QColor AccessoryGray(128, 128, 128);
const QColor CheckmarkBlue(50, 79, 133);
const QColor DetailGray(128, 128, 128);

constexpr int TextMargin = 10;
constexpr int TextPixelSize = 20;
constexpr int SubtitleTextPixelSize = 18;
constexpr int DetailPixelSize = 14;

// A plain filled rectangle whose colour does not follow palette changes of the cell or the table.
class Fill : public QWidget {
public:
    // Mouse events pass this widget by, so neither the highlight nor the separator swallows a
    // press meant for the row.
    explicit Fill(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    void setColor(const QColor& color) {
        // The separator colour is set again each time the table places the cell; skipping an equal
        // colour spares a repaint.
        if (_color != color) {
            _color = color;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), _color);
    }

private:
    QColor _color;
};

// The chevron or check mark drawn in the accessory area.
class AccessoryView : public QWidget {
public:
    explicit AccessoryView(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setType(TableViewCell::AccessoryType type) {
        _type = type;
        setVisible(type != TableViewCell::AccessoryType::None);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Both marks are drawn as offsets from the centre, so they keep their size whatever the
        // row height.
        const QPointF c(width() / 2.0, height() / 2.0);
        QPainterPath path;
        if (_type == TableViewCell::AccessoryType::DisclosureIndicator) {
            path.moveTo(c + QPointF(-2.5, -5));
            path.lineTo(c + QPointF(2.5, 0));
            path.lineTo(c + QPointF(-2.5, 5));
            painter.setPen(QPen(AccessoryGray, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        } else if (_type == TableViewCell::AccessoryType::Checkmark) {
            path.moveTo(c + QPointF(-6, 0));
            path.lineTo(c + QPointF(-2, 5));
            path.lineTo(c + QPointF(6, -6));
            painter.setPen(QPen(CheckmarkBlue, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
        painter.drawPath(path);
    }

private:
    TableViewCell::AccessoryType _type = TableViewCell::AccessoryType::None;
};

QLabel* makeLabel(QWidget* parent, int pixelSize, bool bold, const QColor& color) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    label->show();
    return label;
}

}  // namespace

TableViewCell::TableViewCell(CellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent),
      _style(style),
      _reuseIdentifier(reuseIdentifier),
      _contentView(new QWidget(this)),
      _selectedBackground(new Fill(this)),
      _accessoryView(new AccessoryView(this)),
      _separator(new Fill(this)) {
    View::setBackgroundColor(this, Qt::white);
    // The field is a plain QWidget pointer; the cast holds because the initialiser list made it a
    // Fill.
    static_cast<Fill*>(_selectedBackground)->setColor(SelectedBlue);
    _selectedBackground->hide();
    _accessoryView->hide();
    _separator->hide();
    resize(320, 44);
    // A hidden widget gets its resize event only when it is shown, so the first layout is run by
    // hand. Called from a constructor, this is the class's own version, not an override.
    layoutSubviews();
}

TableViewCell::~TableViewCell() = default;

QLabel* TableViewCell::textLabel() {
    if (!_textLabel) {
        const bool subtitle = _style == CellStyle::Subtitle;
        // The pointer is stored before layoutSubviews() runs, so an override that calls
        // textLabel() gets this label back instead of making another.
        _textLabel =
            makeLabel(_contentView, subtitle ? SubtitleTextPixelSize : TextPixelSize, true, Qt::black);
        layoutSubviews();
    }
    return _textLabel;
}

QLabel* TableViewCell::detailTextLabel() {
    if (_style != CellStyle::Subtitle) {
        return nullptr;
    }
    if (!_detailTextLabel) {
        _detailTextLabel = makeLabel(_contentView, DetailPixelSize, false, DetailGray);
        layoutSubviews();
    }
    return _detailTextLabel;
}

ImageView* TableViewCell::imageView() {
    if (!_imageView) {
        _imageView = new ImageView(_contentView);
        _imageView->setAttribute(Qt::WA_TransparentForMouseEvents);
        _imageView->show();
        // Layout reads the image as it is at that moment; one set on the returned view afterwards
        // gets its place at the next layout pass.
        layoutSubviews();
    }
    return _imageView;
}

void TableViewCell::setBackgroundView(QWidget* view) {
    // Without this return the view already held would be removed as the old one and then stored
    // again.
    if (view == _backgroundView) {
        return;
    }
    if (_backgroundView) {
        View::removeFromSuperview(_backgroundView);
    }
    _backgroundView = view;
    if (view) {
        view->setParent(this);
        // setParent() hides the widget it moves.
        view->show();
    }
    restack();
    layoutSubviews();
}

void TableViewCell::setSelectionStyle(SelectionStyle style) {
    _selectionStyle = style;
    static_cast<Fill*>(_selectedBackground)
        ->setColor(style == SelectionStyle::Gray ? SelectedGray : SelectedBlue);
    // The style may change while the cell is selected, so visibility is worked out again from both
    // conditions.
    _selectedBackground->setVisible(_selected && style != SelectionStyle::None);
}

void TableViewCell::setSelected(bool selected) {
    _selected = selected;
    _selectedBackground->setVisible(selected && _selectionStyle != SelectionStyle::None);
}

void TableViewCell::setAccessoryType(AccessoryType type) {
    _accessoryType = type;
    static_cast<AccessoryView*>(_accessoryView)->setType(type);
    layoutSubviews();
}

void TableViewCell::prepareForReuse() {
    setSelected(false);
}

void TableViewCell::setSeparator(bool visible, const QColor& color) {
    static_cast<Fill*>(_separator)->setColor(color);
    _separator->setVisible(visible);
    // Parts a caller added since the last restack() lie above the line until it is raised again.
    _separator->raise();
}

bool TableViewCell::separatorVisible() const {
    // Asked relative to the cell, so the answer does not depend on whether the cell or its table
    // is on screen.
    return _separator->isVisibleTo(this);
}

void TableViewCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void TableViewCell::restack() {
    // Parts added by callers stay where they were in the stack; only the built-in layers are ordered.
    _contentView->lower();
    // Each lower() goes to the very bottom, so the calls run front to back and the last one, the
    // background view, ends up rearmost.
    _selectedBackground->lower();
    if (_backgroundView) {
        _backgroundView->lower();
    }
    _accessoryView->raise();
    _separator->raise();
}

void TableViewCell::layoutSubviews() {
    const int w = width();
    const int h = height();
    // A cell 320 wide with an accessory gives the content 290 and the accessory 30; without one
    // the accessory's width is 0. Below 30 the content gets 0, not a negative width.
    const int contentWidth = std::max(0, _accessoryType == AccessoryType::None ? w : w - AccessoryWidth);
    if (_backgroundView) {
        _backgroundView->setGeometry(0, 0, w, h);
    }
    _selectedBackground->setGeometry(0, 0, w, h);
    _contentView->setGeometry(0, 0, contentWidth, h);
    _accessoryView->setGeometry(contentWidth, 0, w - contentWidth, h);
    _separator->setGeometry(0, h - 1, w, 1);

    int textX = TextMargin;
    if (_imageView) {
        const QSizeF size = Image::pointSize(_imageView->image());
        const bool shown = !size.isEmpty();
        _imageView->setVisible(shown);
        if (shown) {
            // Fractions round up, and only the height is capped by the row. A 40 by 60 image in a
            // row 44 high gets 40 by 44 at y = 0, and the text starts at x = 50.
            const int iw = int(std::ceil(size.width()));
            const int ih = std::min(h, int(std::ceil(size.height())));
            _imageView->setGeometry(0, (h - ih) / 2, iw, ih);
            textX = iw + TextMargin;
        }
    }
    const int textWidth = std::max(0, contentWidth - textX - TextMargin);
    if (_style == CellStyle::Subtitle) {
        const int half = h / 2;
        if (_textLabel) {
            _textLabel->setGeometry(textX, 0, textWidth, half);
            _textLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        }
        if (_detailTextLabel) {
            // The detail label takes the remainder, so an odd height loses nothing: 45 splits into
            // 22 and 23. The alignments make the two texts meet at the dividing line.
            _detailTextLabel->setGeometry(textX, half, textWidth, h - half);
            _detailTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
    } else if (_textLabel) {
        _textLabel->setGeometry(textX, 0, textWidth, h);
        _textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    restack();
}

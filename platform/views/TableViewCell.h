// One row of a TableView. A cell is a widget with a reuse identifier: when its row scrolls out of
// sight the table keeps it in a pool under that identifier and hands it back, exactly as it was left,
// to the next data source that asks for one (TableView::dequeueReusableCellWithIdentifier).
//
// Stacking, back to front: the background view, the selected background (only while selected and
// highlighting), the content view (which holds the image view and the text labels) and the
// accessory. Callers add parts of their own to the cell or to its content view and find them again
// by tag (View::setTag, View::viewWithTag).
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ImageView;
class QLabel;

class TableViewCell : public QWidget {
    Q_OBJECT
public:
    // Default: the image at the left edge, the text label beside it. Subtitle: the text label over a
    // smaller grey detail label.
    enum class CellStyle { Default, Subtitle };
    // The cells of this kit never highlight unless asked to.
    enum class SelectionStyle { None, Blue, Gray };
    enum class AccessoryType { None, DisclosureIndicator, Checkmark };

    // A cell made without a parent is adopted by the table it is handed to; the table's viewport
    // owns it from then on, in the pool too.
    TableViewCell(CellStyle style, const QString& reuseIdentifier, QWidget* parent = nullptr);
    ~TableViewCell() override;

    CellStyle cellStyle() const { return _style; }
    QString reuseIdentifier() const { return _reuseIdentifier; }

    // Made on first use.
    QLabel* textLabel();
    // Only the Subtitle style has one; nullptr otherwise.
    QLabel* detailTextLabel();
    // Shown at the image's size in points, centred vertically; hidden while it has no image.
    ImageView* imageView();
    // Fills the cell less the accessory area.
    QWidget* contentView() const { return _contentView; }

    // The cell takes the view (and deletes the one it had); it fills the cell behind everything else.
    void setBackgroundView(QWidget* view);
    QWidget* backgroundView() const { return _backgroundView; }

    void setSelectionStyle(SelectionStyle style);
    SelectionStyle selectionStyle() const { return _selectionStyle; }
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

    void setAccessoryType(AccessoryType type);
    AccessoryType accessoryType() const { return _accessoryType; }

    // Width kept free at the right edge for an accessory.
    static constexpr int AccessoryWidth = 30;

    // Sent by the table when it hands the cell out of the pool; by default it only drops the
    // selection, so everything the last use set stays as it was.
    virtual void prepareForReuse();

    // Places the built-in parts for the current bounds; the table calls it each time it places the
    // cell. Parts added by callers keep their frames.
    virtual void layoutSubviews();

    // A one-point line along the bottom edge, above everything; the table sets it from its separator
    // style and colour each time it places the cell.
    void setSeparator(bool visible, const QColor& color);
    bool separatorVisible() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restack();

    CellStyle _style;
    QString _reuseIdentifier;
    QWidget* _contentView = nullptr;
    QPointer<QWidget> _backgroundView;
    QPointer<QLabel> _textLabel;
    QPointer<QLabel> _detailTextLabel;
    QPointer<ImageView> _imageView;
    QWidget* _selectedBackground = nullptr;
    QWidget* _accessoryView = nullptr;
    QWidget* _separator = nullptr;
    SelectionStyle _selectionStyle = SelectionStyle::None;
    AccessoryType _accessoryType = AccessoryType::None;
    bool _selected = false;
};

// A scrolling list of rows in sections, drawn with widget cells. Only the cells of rows in sight
// exist as widgets; a cell whose row leaves the sight goes into a reuse pool under its reuse
// identifier, and the data source takes it back from there with dequeueReusableCellWithIdentifier,
// exactly as it was left. The data source tells the sections, rows and cells; the delegate tells row
// heights, header and footer views and hears about taps.
//
// Geometry is in content coordinates: the first section starts at y = 0; a section is its header,
// its rows and its footer, one after another. The content offset is the content point shown at the
// top left of the table. Headers of a plain table stay pinned to the top while their section scrolls
// under them. Titles of a section index, when the data source gives them, stand in a strip at the
// right edge; touching a title scrolls its section to the top.
#pragma once

#include "TableViewCell.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <compare>
#include <memory>
#include <vector>

class TableView;

// A row's place: its section and its row within the section.
struct IndexPath {
    int section = 0;
    int row = 0;

    static IndexPath indexPathForRow(int row, int section) { return IndexPath{section, row}; }
    bool isValid() const { return section >= 0 && row >= 0; }
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

// The table asks its data source for what it shows. A table does not own its data source; a data
// source that goes away while the table lives simply stops being asked.
class TableViewDataSource {
public:
    TableViewDataSource() = default;
    TableViewDataSource(const TableViewDataSource&) = delete;
    TableViewDataSource& operator=(const TableViewDataSource&) = delete;
    virtual ~TableViewDataSource() = default;

    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    // A new cell (adopted by the table) or one from dequeueReusableCellWithIdentifier. nullptr leaves
    // the row empty.
    virtual TableViewCell* cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;

    virtual int numberOfSectionsInTableView(TableView& tableView);
    // Empty: the section has no standard header.
    virtual QString titleForHeaderInSection(TableView& tableView, int section);
    // Empty: the table has no section index.
    virtual QStringList sectionIndexTitlesForTableView(TableView& tableView);
    // The section a touched index title scrolls to; by default the title's position in the index.
    virtual int sectionForSectionIndexTitle(TableView& tableView, const QString& title, int index);

private:
    friend class TableView;
    std::shared_ptr<char> _alive = std::make_shared<char>();
};

// Looks and taps. Every operation is optional.
class TableViewDelegate {
public:
    TableViewDelegate() = default;
    TableViewDelegate(const TableViewDelegate&) = delete;
    TableViewDelegate& operator=(const TableViewDelegate&) = delete;
    virtual ~TableViewDelegate() = default;

    // By default the table's rowHeight.
    virtual double heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath);
    // 0 or less: the standard height, which is StandardHeaderHeight when the section has a header
    // title or view, else 0.
    virtual double heightForHeaderInSection(TableView& tableView, int section);
    // 0 or less: no footer unless the section has a footer view, which then is StandardHeaderHeight high.
    virtual double heightForFooterInSection(TableView& tableView, int section);
    // A view the table adopts as the section's header in place of the standard one; nullptr: the
    // standard header showing titleForHeaderInSection. Header and footer views are asked for on every
    // reloadData; the table deletes the ones it had.
    virtual QWidget* viewForHeaderInSection(TableView& tableView, int section);
    // A view the table adopts as the section's footer; nullptr: none.
    virtual QWidget* viewForFooterInSection(TableView& tableView, int section);
    // A tap on a row (not on a control inside it) selected it.
    virtual void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath);
    // The content offset changed.
    virtual void scrollViewDidScroll(TableView& tableView);

private:
    friend class TableView;
    std::shared_ptr<char> _alive = std::make_shared<char>();
};

class TableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class SeparatorStyle { None, SingleLine };
    enum class ScrollPosition { None, Top, Middle, Bottom };
    // Changes happen at once; the animation argument is accepted for the callers' sake.
    enum class RowAnimation { None, Fade, Right, Left, Top, Bottom, Middle };

    static constexpr double DefaultRowHeight = 44;
    static constexpr double StandardHeaderHeight = 22;
    static constexpr int IndexStripWidth = 20;
    // Height of one title in the section index; the titles stand as a column centred vertically and
    // share the height evenly when they do not all fit.
    static constexpr double IndexEntryHeight = 16;
    // Movement in points after which a press becomes a drag and no longer selects a row.
    static constexpr double DragDistance = 10;

    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource* dataSource);
    TableViewDataSource* dataSource() const;
    void setDelegate(TableViewDelegate* delegate);
    TableViewDelegate* delegate() const;

    void setRowHeight(double height);
    double rowHeight() const { return _rowHeight; }

    void setSeparatorStyle(SeparatorStyle style);
    SeparatorStyle separatorStyle() const { return _separatorStyle; }
    void setSeparatorColor(const QColor& color);
    QColor separatorColor() const { return _separatorColor; }

    // Asks the data source for everything again; visible cells go into the pool first. The content
    // offset is kept, pulled back into the content when the content got shorter.
    void reloadData();
    // Asks the data source again for the cells of these rows when they are in sight; the row counts
    // must be unchanged (heights may change).
    void reloadRowsAtIndexPaths(const QList<IndexPath>& indexPaths,
                                RowAnimation animation = RowAnimation::None);
    // The data source has already dropped the rows; the table reloads.
    void deleteRowsAtIndexPaths(const QList<IndexPath>& indexPaths,
                                RowAnimation animation = RowAnimation::None);

    // A cell from the pool with that identifier (the stale cell, untouched but for prepareForReuse),
    // or nullptr when the pool has none.
    TableViewCell* dequeueReusableCellWithIdentifier(const QString& identifier);

    int numberOfSections();
    int numberOfRowsInSection(int section);

    // Content coordinates; empty for a row or section that does not exist.
    QRectF rectForRowAtIndexPath(const IndexPath& indexPath);
    QRectF rectForSection(int section);
    QRectF rectForHeaderInSection(int section);
    QRectF rectForFooterInSection(int section);
    // The row under a point in content coordinates; {-1, -1} when none.
    IndexPath indexPathForRowAtPoint(const QPointF& point);

    // The cell of a row in sight, nullptr otherwise.
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
    QList<TableViewCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    // The header view of a section (standard or the delegate's), nullptr when it has none.
    QWidget* headerViewForSection(int section);

    void setContentOffset(const QPointF& offset);
    QPointF contentOffset() const { return _contentOffset; }
    // Width of the table by the height of all sections.
    QSizeF contentSize();
    void scrollToRowAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated = false);

    // Selection by code never tells the delegate.
    void selectRowAtIndexPath(const IndexPath& indexPath, bool animated = false,
                              ScrollPosition position = ScrollPosition::None);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated = false);
    // {-1, -1} when no row is selected.
    IndexPath indexPathForSelectedRow() const { return _selected; }

    // The section index strip; nullptr while the data source gives no index titles.
    QWidget* sectionIndexView() const;
    QStringList sectionIndexTitles() const { return _indexTitles; }
    // Where an index title stands, in the table's own coordinates.
    QRectF rectForSectionIndexTitle(int index) const;
    // Scrolls to the section of the index title at that position, as a touch on it does.
    void scrollToSectionIndexTitle(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Section {
        double top = 0;
        double headerHeight = 0;
        double footerHeight = 0;
        // Row tops relative to the end of the header, one more than rows: the last is the rows' height.
        std::vector<double> rowTops;
        QPointer<QWidget> header;
        QPointer<QWidget> footer;
        int rows() const { return int(rowTops.size()) - 1; }
        double height() const { return headerHeight + rowTops.back() + footerHeight; }
    };
    class IndexStrip;

    void ensureLoaded();
    void rebuildSections();
    void dropSectionViews();
    void layoutCells();
    void placeCell(TableViewCell* cell, const IndexPath& indexPath);
    TableViewCell* makeCell(const IndexPath& indexPath);
    void enqueue(TableViewCell* cell);
    double maxOffsetY();
    void setOffsetY(double y);
    void updateIndexStrip();

    TableViewDataSource* _dataSource = nullptr;
    std::weak_ptr<char> _dataSourceAlive;
    TableViewDelegate* _delegate = nullptr;
    std::weak_ptr<char> _delegateAlive;

    double _rowHeight = DefaultRowHeight;
    SeparatorStyle _separatorStyle = SeparatorStyle::SingleLine;
    QColor _separatorColor = QColor(224, 224, 224);
    QPointF _contentOffset;

    bool _needsReload = true;
    bool _laying = false;
    bool _reloadRequested = false;
    std::vector<Section> _sections;
    QMap<IndexPath, QPointer<TableViewCell>> _visible;
    QHash<QString, QList<QPointer<TableViewCell>>> _pool;
    IndexPath _selected{-1, -1};
    QStringList _indexTitles;
    IndexStrip* _indexStrip = nullptr;

    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressPosition;
    double _pressOffsetY = 0;
};

/*
 * Shows sectioned rows using cell widgets for the rows in sight, placed by a content offset
 * instead of scroll bars. A reload reads counts, heights, headers and footers from the data source
 * and delegate into _sections, and the geometry queries work from that, loading it on demand
 * through ensureLoaded. Scrolls, resizes and setting changes end in layoutCells, which pools cells
 * that left the view, asks for missing ones and pins the headers. A reload requested during such a
 * pass waits for its end. Drags, the wheel and the index strip all move the table through
 * setOffsetY.
 */
#include "TableView.h"

#include "View.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor HeaderTop(144, 159, 171);
const QColor HeaderBottom(184, 193, 201);
const QColor HeaderText(Qt::white);
const QColor HeaderTextShadow(111, 123, 136);
const QColor IndexText(97, 106, 120);

constexpr int HeaderTextX = 12;
constexpr int HeaderPixelSize = 18;
constexpr int IndexPixelSize = 12;
constexpr double WheelStep = 40;

// The plain table's section header: a grey-blue band with the title in bold white.
class StandardHeader : public QWidget {
public:
    StandardHeader(const QString& title, QWidget* parent) : QWidget(parent), _title(title) {
        // Presses on the title band go through to what lies beneath, so a drag of the table can
        // start on a header.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QString title() const { return _title; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, HeaderBottom);
        gradient.setColorAt(1, HeaderTop);
        painter.fillRect(rect(), gradient);
        QFont font = painter.font();
        font.setPixelSize(HeaderPixelSize);
        font.setBold(true);
        painter.setFont(font);
        const QRect textRect(HeaderTextX, 0, std::max(0, width() - 2 * HeaderTextX), height());
        // The shadow is drawn first and one point lower, so the white text covers all but its
        // lower edge.
        painter.setPen(HeaderTextShadow);
        painter.drawText(textRect.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, _title);
        painter.setPen(HeaderText);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, _title);
    }

private:
    QString _title;
};

}  // namespace

// The section index at the table's right edge: titles in a column; a touch or a drag along it scrolls
// to the title's section.
class TableView::IndexStrip : public QWidget {
public:
    explicit IndexStrip(TableView* table) : QWidget(table), _table(table) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont font = painter.font();
        font.setPixelSize(IndexPixelSize);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(IndexText);
        const QStringList titles = _table->sectionIndexTitles();
        for (int i = 0; i < titles.size(); ++i) {
            // The table gives the title's rectangle in its own coordinates. The strip is a child
            // of the table, so subtracting pos() turns them into the strip's.
            const QRectF r = _table->rectForSectionIndexTitle(i).translated(-pos());
            painter.drawText(r, Qt::AlignCenter, titles[i]);
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        touch(event->position().y());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton) {
            touch(event->position().y());
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    // Finds the title by dividing the distance from the first title's top by the entry height.
    // With the first top at 100 and entries 14 high, y 130 gives floor(30 / 14) = 2, the third
    // title. Touches above or below the column clamp to the first or last title.
    void touch(double y) {
        const QStringList titles = _table->sectionIndexTitles();
        if (titles.isEmpty()) {
            return;
        }
        const QRectF first = _table->rectForSectionIndexTitle(0).translated(-pos());
        const double entry = first.height();
        // Written as a negated test so that NaN is turned away along with zero, before the
        // division below.
        if (!(entry > 0)) {
            return;
        }
        const int index = std::clamp(int(std::floor((y - first.top()) / entry)), 0, int(titles.size()) - 1);
        _table->scrollToSectionIndexTitle(index);
    }

    TableView* _table;
};

int TableViewDataSource::numberOfSectionsInTableView(TableView&) {
    return 1;
}

QString TableViewDataSource::titleForHeaderInSection(TableView&, int) {
    return {};
}

QStringList TableViewDataSource::sectionIndexTitlesForTableView(TableView&) {
    return {};
}

// By default title n leads to section n. A data source whose titles don't match its sections one
// to one has to override this.
int TableViewDataSource::sectionForSectionIndexTitle(TableView&, const QString&, int index) {
    return index;
}

// A delegate that leaves this alone gets the table's uniform row height, the same value the table
// uses with no delegate.
double TableViewDelegate::heightForRowAtIndexPath(TableView& tableView, const IndexPath&) {
    return tableView.rowHeight();
}

// 0 does not hide a header: rebuildSections gives a section that has a header view the standard
// height when the delegate answers 0.
double TableViewDelegate::heightForHeaderInSection(TableView&, int) {
    return 0;
}

double TableViewDelegate::heightForFooterInSection(TableView&, int) {
    return 0;
}

QWidget* TableViewDelegate::viewForHeaderInSection(TableView&, int) {
    return nullptr;
}

QWidget* TableViewDelegate::viewForFooterInSection(TableView&, int) {
    return nullptr;
}

void TableViewDelegate::didSelectRowAtIndexPath(TableView&, const IndexPath&) {}

void TableViewDelegate::scrollViewDidScroll(TableView&) {}

TableView::TableView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    // The table paints its background colour itself (View::setBackgroundColor); the viewport is
    // see-through so a clear table shows what lies beneath.
    viewport()->setAutoFillBackground(false);
    View::setBackgroundColor(this, Qt::white);
    // A child of the table and not of the viewport, so the strip stays put while cells move. It is
    // hidden until a reload brings index titles.
    _indexStrip = new IndexStrip(this);
    _indexStrip->hide();
}

TableView::~TableView() = default;

void TableView::setDataSource(TableViewDataSource* dataSource) {
    _dataSource = dataSource;
    // The weak pointer watches the data source's _alive token. Once the data source is destroyed
    // the token expires and dataSource() answers null instead of a dangling pointer. The delegate
    // is tracked the same way.
    _dataSourceAlive = dataSource ? std::weak_ptr<char>(dataSource->_alive) : std::weak_ptr<char>();
    reloadData();
}

TableViewDataSource* TableView::dataSource() const {
    return _dataSourceAlive.expired() ? nullptr : _dataSource;
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    _delegate = delegate;
    _delegateAlive = delegate ? std::weak_ptr<char>(delegate->_alive) : std::weak_ptr<char>();
    reloadData();
}

TableViewDelegate* TableView::delegate() const {
    return _delegateAlive.expired() ? nullptr : _delegate;
}

void TableView::setRowHeight(double height) {
    // A NaN, infinite or negative height would spoil the running sums in rowTops, so the old
    // height stays. Zero is accepted.
    if (!std::isfinite(height) || height < 0) {
        return;
    }
    _rowHeight = height;
    reloadData();
}

void TableView::setSeparatorStyle(SeparatorStyle style) {
    _separatorStyle = style;
    // The layout pass hands the separator settings to each cell it places, so cells in sight
    // change without a reload.
    layoutCells();
}

void TableView::setSeparatorColor(const QColor& color) {
    _separatorColor = color;
    layoutCells();
}

void TableView::reloadData() {
    // A layout pass is walking _sections and _visible, and clearing them now would pull them from
    // under its loops. The flag makes layoutCells run the reload once it has finished.
    if (_laying) {
        _reloadRequested = true;
        return;
    }
    // The pool hands out the last cell put in first: pooled bottom row first, each row in sight
    // gets its own cell back when the data source dequeues in row order.
    for (auto it = _visible.end(); it != _visible.begin();) {
        --it;
        if (it.value()) {
            enqueue(it.value());
        }
    }
    _visible.clear();
    _needsReload = true;
    ensureLoaded();
    // The content may have become shorter, so the offset is pulled back to the new end. It is
    // written directly, so the delegate gets no scrollViewDidScroll for this.
    _contentOffset.setY(std::min(_contentOffset.y(), maxOffsetY()));
    layoutCells();
}

// Asks again for the heights and cells of the given rows without reading the section or row
// counts. Paths out of range are skipped. The rows' cells go to the pool and their _visible
// entries are removed, so layoutCells requests them afresh from the data source.
void TableView::reloadRowsAtIndexPaths(const QList<IndexPath>& indexPaths, RowAnimation) {
    if (_laying) {
        _reloadRequested = true;
        return;
    }
    ensureLoaded();
    TableViewDelegate* d = delegate();
    bool heightsChanged = false;
    QList<TableViewCell*> leaving;
    for (const IndexPath& path : indexPaths) {
        if (path.section < 0 || path.section >= int(_sections.size())) {
            continue;
        }
        Section& section = _sections[size_t(path.section)];
        if (path.row < 0 || path.row >= section.rows()) {
            continue;
        }
        const double old = section.rowTops[size_t(path.row) + 1] - section.rowTops[size_t(path.row)];
        double height = d ? d->heightForRowAtIndexPath(*this, path) : _rowHeight;
        height = std::isfinite(height) ? std::max(0.0, height) : _rowHeight;
        if (height != old) {
            heightsChanged = true;
            const double delta = height - old;
            // rowTops holds running sums, so a changed height moves all later tops in the section
            // and the tops of all later sections. If row 0 of {0, 44, 88} grows to 60, delta is 16
            // and the tops become {0, 60, 104}.
            for (size_t r = size_t(path.row) + 1; r < section.rowTops.size(); ++r) {
                section.rowTops[r] += delta;
            }
            for (size_t s = size_t(path.section) + 1; s < _sections.size(); ++s) {
                _sections[s].top += delta;
            }
        }
        const auto found = _visible.find(path);
        if (found != _visible.end()) {
            if (*found) {
                leaving.append(*found);
            }
            _visible.erase(found);
        }
    }
    // The lowest cell is pooled first, for the same reason as in reloadData. Sorting by y is
    // needed because the paths come in the caller's order.
    std::sort(leaving.begin(), leaving.end(),
              [](TableViewCell* a, TableViewCell* b) { return a->y() > b->y(); });
    for (TableViewCell* cell : std::as_const(leaving)) {
        enqueue(cell);
    }
    if (heightsChanged) {
        _contentOffset.setY(std::min(_contentOffset.y(), maxOffsetY()));
    }
    layoutCells();
}

// The paths are not used: a full reload reads the new counts, so the data source must have dropped
// the rows before this call.
void TableView::deleteRowsAtIndexPaths(const QList<IndexPath>&, RowAnimation) {
    reloadData();
}

// Takes the most recently pooled cell with this identifier and resets it through prepareForReuse.
// Null entries are thrown away on the way. Null is returned when nothing is left, and the caller
// then has to create a cell.
TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& identifier) {
    const auto found = _pool.find(identifier);
    if (found == _pool.end()) {
        return nullptr;
    }
    auto& cells = found.value();
    while (!cells.isEmpty()) {
        TableViewCell* cell = cells.takeLast();
        if (cell) {
            cell->prepareForReuse();
            return cell;
        }
    }
    return nullptr;
}

int TableView::numberOfSections() {
    ensureLoaded();
    return int(_sections.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= int(_sections.size())) {
        return 0;
    }
    return _sections[size_t(section)].rows();
}

// The rectangle is in content coordinates, so subtract _contentOffset to get a place in the
// viewport. With section top 100, header 23 and rowTops {0, 44, 104}, row 1 starts at 100 + 23 +
// 44 = 167 and is 60 high. A bad path gives an empty rectangle.
QRectF TableView::rectForRowAtIndexPath(const IndexPath& indexPath) {
    ensureLoaded();
    if (indexPath.section < 0 || indexPath.section >= int(_sections.size())) {
        return {};
    }
    const Section& section = _sections[size_t(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= section.rows()) {
        return {};
    }
    const double top = section.top + section.headerHeight + section.rowTops[size_t(indexPath.row)];
    const double height = section.rowTops[size_t(indexPath.row) + 1] - section.rowTops[size_t(indexPath.row)];
    return QRectF(0, top, contentsRect().width(), height);
}

QRectF TableView::rectForSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= int(_sections.size())) {
        return {};
    }
    const Section& s = _sections[size_t(section)];
    return QRectF(0, s.top, contentsRect().width(), s.height());
}

QRectF TableView::rectForHeaderInSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= int(_sections.size())) {
        return {};
    }
    const Section& s = _sections[size_t(section)];
    return QRectF(0, s.top, contentsRect().width(), s.headerHeight);
}

QRectF TableView::rectForFooterInSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= int(_sections.size())) {
        return {};
    }
    const Section& s = _sections[size_t(section)];
    return QRectF(0, s.top + s.headerHeight + s.rowTops.back(), contentsRect().width(), s.footerHeight);
}

// Takes a point in content coordinates and looks at its y alone. Points on a header, on a footer
// or past the content give the path {-1, -1}.
IndexPath TableView::indexPathForRowAtPoint(const QPointF& point) {
    ensureLoaded();
    const double y = point.y();
    for (size_t s = 0; s < _sections.size(); ++s) {
        const Section& section = _sections[s];
        const double rowsTop = section.top + section.headerHeight;
        if (y < rowsTop || y >= rowsTop + section.rowTops.back()) {
            continue;
        }
        // The first row top past the point, less one, is the row holding it.
        const auto past = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), y - rowsTop);
        const int row = int(past - section.rowTops.begin()) - 1;
        if (row >= 0 && row < section.rows()) {
            return IndexPath{int(s), row};
        }
    }
    return IndexPath{-1, -1};
}

// Answers from the rows laid out last and never creates a cell, so a valid row that is out of
// sight gives null.
TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const {
    const auto found = _visible.find(indexPath);
    return found == _visible.end() ? nullptr : found->data();
}

QList<TableViewCell*> TableView::visibleCells() const {
    QList<TableViewCell*> cells;
    for (const auto& cell : _visible) {
        if (cell) {
            cells.append(cell);
        }
    }
    return cells;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const {
    QList<IndexPath> paths;
    for (auto it = _visible.begin(); it != _visible.end(); ++it) {
        if (it.value()) {
            paths.append(it.key());
        }
    }
    return paths;
}

QWidget* TableView::headerViewForSection(int section) {
    ensureLoaded();
    if (section < 0 || section >= int(_sections.size())) {
        return nullptr;
    }
    return _sections[size_t(section)].header;
}

// Finite offsets are taken as they are, even beyond the content; the scrolling methods clamp
// before they call. An unchanged offset returns early, so the delegate is not told of a scroll
// that didn't happen.
void TableView::setContentOffset(const QPointF& offset) {
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()) || offset == _contentOffset) {
        return;
    }
    _contentOffset = offset;
    // The cells are laid out before the delegate is called, so its callback can ask for the rows
    // now in sight.
    layoutCells();
    if (TableViewDelegate* d = delegate()) {
        d->scrollViewDidScroll(*this);
    }
}

QSizeF TableView::contentSize() {
    ensureLoaded();
    const double height = _sections.empty() ? 0 : _sections.back().top + _sections.back().height();
    return QSizeF(contentsRect().width(), height);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool) {
    // numberOfRowsInSection answers 0 for a section past the end, so the row test rejects those
    // paths too.
    if (indexPath.section < 0 || indexPath.row < 0 ||
        indexPath.row >= numberOfRowsInSection(indexPath.section)) {
        return;
    }
    const QRectF row = rectForRowAtIndexPath(indexPath);
    const double visible = contentsRect().height();
    const double top = _contentOffset.y();
    double y = top;
    switch (position) {
        case ScrollPosition::Top:
            y = row.top();
            break;
        // For a row from 440 to 484 in a view 400 high, Middle gives 462 - 200 = 262, Bottom gives
        // 84 and Top gives 440, before the clamp at the end.
        case ScrollPosition::Middle:
            y = row.center().y() - visible / 2;
            break;
        case ScrollPosition::Bottom:
            y = row.bottom() - visible;
            break;
        case ScrollPosition::None:
            // Just far enough to bring the row into sight.
            if (row.top() < top) {
                y = row.top();
            } else if (row.bottom() > top + visible) {
                y = row.bottom() - visible;
            }
            break;
    }
    setOffsetY(std::clamp(y, 0.0, maxOffsetY()));
}

// Keeps a single selected row. Its path is stored in _selected, so a row out of sight can be
// selected and its cell picks up the state when placeCell runs. Here a position of None means no
// scrolling at all, and the delegate is not told; mouseReleaseEvent does that for taps.
void TableView::selectRowAtIndexPath(const IndexPath& indexPath, bool animated, ScrollPosition position) {
    if (indexPath.section < 0 || indexPath.row < 0 ||
        indexPath.row >= numberOfRowsInSection(indexPath.section)) {
        return;
    }
    if (TableViewCell* previous = cellForRowAtIndexPath(_selected)) {
        previous->setSelected(false);
    }
    _selected = indexPath;
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath)) {
        cell->setSelected(true);
    }
    if (position != ScrollPosition::None) {
        scrollToRowAtIndexPath(indexPath, position, animated);
    }
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool) {
    if (indexPath != _selected) {
        return;
    }
    if (TableViewCell* cell = cellForRowAtIndexPath(indexPath)) {
        cell->setSelected(false);
    }
    _selected = IndexPath{-1, -1};
}

QWidget* TableView::sectionIndexView() const {
    return _indexTitles.isEmpty() ? nullptr : _indexStrip;
}

// Entries shrink below IndexEntryHeight when the titles would not fit, and the column is centred
// vertically. Ten entries of 15 in an area 400 high take 150 and start 125 down. An empty title
// list returns early, so n is not zero in the division.
QRectF TableView::rectForSectionIndexTitle(int index) const {
    const int n = int(_indexTitles.size());
    if (index < 0 || index >= n) {
        return {};
    }
    const QRectF area(contentsRect());
    const double entry = std::min(IndexEntryHeight, area.height() / n);
    const double top = area.top() + (area.height() - entry * n) / 2;
    return QRectF(area.right() - IndexStripWidth, top + entry * index, IndexStripWidth, entry);
}

void TableView::scrollToSectionIndexTitle(int index) {
    TableViewDataSource* ds = dataSource();
    if (!ds || index < 0 || index >= _indexTitles.size()) {
        return;
    }
    // The data source decides which section a title leads to. An answer outside the loaded
    // sections scrolls nowhere.
    const int section = ds->sectionForSectionIndexTitle(*this, _indexTitles[index], index);
    ensureLoaded();
    if (section < 0 || section >= int(_sections.size())) {
        return;
    }
    setOffsetY(std::clamp(_sections[size_t(section)].top, 0.0, maxOffsetY()));
}

void TableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateIndexStrip();
    layoutCells();
}

void TableView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    layoutCells();
}

void TableView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _pressed = true;
    _dragging = false;
    _pressPosition = event->position();
    // Drags are measured from this offset and the press position, not from move to move. After a
    // pull beyond the end, the content is thus still lined up with the pointer when it comes back.
    _pressOffsetY = _contentOffset.y();
    event->accept();
}

void TableView::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) {
        event->ignore();
        return;
    }
    const QPointF moved = event->position() - _pressPosition;
    // Small movements still count as a tap. Once the distance is passed, _dragging stays on until
    // the release, even if the pointer returns to where it started.
    if (!_dragging && (std::abs(moved.x()) > DragDistance || std::abs(moved.y()) > DragDistance)) {
        _dragging = true;
    }
    if (_dragging) {
        // Content follows the pointer: with a start offset of 100, moving 30 down gives 70.
        setOffsetY(std::clamp(_pressOffsetY - moved.y(), 0.0, maxOffsetY()));
    }
    event->accept();
}

void TableView::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    _pressed = false;
    event->accept();
    // A release that ends a drag selects nothing.
    if (_dragging) {
        _dragging = false;
        return;
    }
    // The event position is relative to the viewport; adding the offset turns it into the content
    // coordinates the lookup expects.
    const IndexPath path = indexPathForRowAtPoint(event->position() + _contentOffset);
    if (!path.isValid()) {
        return;
    }
    selectRowAtIndexPath(path);
    if (TableViewDelegate* d = delegate()) {
        d->didSelectRowAtIndexPath(*this, path);
    }
}

void TableView::wheelEvent(QWheelEvent* event) {
    // Exact pixel distances are used when the device sends them. Otherwise one notch of 120 angle
    // units moves 120 / 120 * 40 = 40 points. A positive delta lowers the offset, towards the top.
    const double dy =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120.0 * WheelStep;
    setOffsetY(std::clamp(_contentOffset.y() - dy, 0.0, maxOffsetY()));
    event->accept();
}

void TableView::scrollContentsBy(int, int) {
    // The table has no scroll bars; the content offset places the cells.
}

void TableView::ensureLoaded() {
    if (_needsReload) {
        rebuildSections();
    }
}

// The sections hold the table's record of these views, so the views must be detached before the
// list is cleared.
void TableView::dropSectionViews() {
    for (Section& section : _sections) {
        if (section.header) {
            View::removeFromSuperview(section.header);
        }
        if (section.footer) {
            View::removeFromSuperview(section.footer);
        }
    }
    _sections.clear();
}

// Reads the whole structure anew: for each section its header, footer, heights and row tops, then
// the index titles. Sections are stacked from 0 down, each starting where the one before ended.
// With no data source the table is empty.
void TableView::rebuildSections() {
    // Cleared first because the code below, and callbacks that query the table, reach ensureLoaded
    // again and would otherwise start another rebuild without end.
    _needsReload = false;
    dropSectionViews();
    TableViewDataSource* ds = dataSource();
    TableViewDelegate* d = delegate();
    const int count = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    _sections.resize(size_t(count));
    double top = 0;
    for (int s = 0; s < count; ++s) {
        Section& section = _sections[size_t(s)];
        section.top = top;

        QWidget* header = d ? d->viewForHeaderInSection(*this, s) : nullptr;
        // A view from the delegate wins; the title is asked for only when there is none.
        if (!header) {
            const QString title = ds->titleForHeaderInSection(*this, s);
            if (!title.isEmpty()) {
                header = new StandardHeader(title, viewport());
            }
        }
        double headerHeight = d ? d->heightForHeaderInSection(*this, s) : 0;
        // The negated comparison catches NaN as well as zero and negatives, and the second test
        // catches infinity. A valid height with no view is kept and leaves a blank band.
        if (!(headerHeight > 0) || !std::isfinite(headerHeight)) {
            headerHeight = header ? StandardHeaderHeight : 0;
        }
        QWidget* footer = d ? d->viewForFooterInSection(*this, s) : nullptr;
        double footerHeight = d ? d->heightForFooterInSection(*this, s) : 0;
        if (!(footerHeight > 0) || !std::isfinite(footerHeight)) {
            footerHeight = footer ? StandardHeaderHeight : 0;
        }
        for (QWidget* view : {header, footer}) {
            if (view) {
                // setParent hides a widget, so show() has to follow it.
                view->setParent(viewport());
                view->show();
            }
        }
        section.header = header;
        section.footer = footer;
        section.headerHeight = headerHeight;
        section.footerHeight = footerHeight;

        const int rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        // One entry more than there are rows: each entry is a row's top measured from the header's
        // bottom, and the last is the height of all rows. Heights 44 and 60 give {0, 44, 104}.
        section.rowTops.assign(size_t(rows) + 1, 0);
        for (int r = 0; r < rows; ++r) {
            double height = d ? d->heightForRowAtIndexPath(*this, IndexPath{s, r}) : _rowHeight;
            height = std::isfinite(height) ? std::max(0.0, height) : _rowHeight;
            section.rowTops[size_t(r) + 1] = section.rowTops[size_t(r)] + height;
        }
        top += section.height();
    }
    // Drops a selection whose row no longer exists. The empty selection {-1, -1} passes both tests
    // and stays as it is.
    if (_selected.section >= count || _selected.row >= numberOfRowsInSection(_selected.section)) {
        _selected = IndexPath{-1, -1};
    }
    _indexTitles = ds ? ds->sectionIndexTitlesForTableView(*this) : QStringList();
    updateIndexStrip();
}

// 0 when the content is shorter than the view, which also keeps the upper bound of the std::clamp
// calls from falling below their lower bound of 0.
double TableView::maxOffsetY() {
    return std::max(0.0, contentSize().height() - contentsRect().height());
}

void TableView::setOffsetY(double y) {
    setContentOffset(QPointF(_contentOffset.x(), y));
}

void TableView::updateIndexStrip() {
    if (_indexTitles.isEmpty()) {
        _indexStrip->hide();
        return;
    }
    const QRect area = contentsRect();
    // QRect::right() is the last column inside the rectangle, one less than left plus width, hence
    // the + 1. rectForSectionIndexTitle uses QRectF, whose right() is the true edge.
    _indexStrip->setGeometry(area.right() + 1 - IndexStripWidth, area.top(), IndexStripWidth, area.height());
    _indexStrip->show();
    // The viewport is a sibling of the strip and would otherwise be able to cover it.
    _indexStrip->raise();
    _indexStrip->update();
}

void TableView::enqueue(TableViewCell* cell) {
    cell->hide();
    // A cell without an identifier is not kept for reuse. deleteLater waits for the event loop, so
    // code further up the call stack can still finish with the cell.
    if (cell->reuseIdentifier().isEmpty()) {
        cell->deleteLater();
        return;
    }
    auto& cells = _pool[cell->reuseIdentifier()];
    // A cell listed twice would be dequeued for two rows at once.
    if (!cells.contains(cell)) {
        cells.append(cell);
    }
}

// Gets the row's cell from the data source and makes the viewport its parent. The cell is taken
// out of the pool and out of any other row first, so it has one place at a time. If one cell is
// returned for two rows, the later row keeps it. Null means the row stays blank in this pass.
TableViewCell* TableView::makeCell(const IndexPath& indexPath) {
    TableViewDataSource* ds = dataSource();
    if (!ds) {
        return nullptr;
    }
    TableViewCell* cell = ds->cellForRowAtIndexPath(*this, indexPath);
    if (!cell) {
        return nullptr;
    }
    // A data source may hand back a pooled cell without dequeuing it, or a cell another row shows.
    if (auto pooled = _pool.find(cell->reuseIdentifier()); pooled != _pool.end()) {
        pooled->removeAll(cell);
    }
    for (auto it = _visible.begin(); it != _visible.end(); ++it) {
        if (it.value() == cell) {
            _visible.erase(it);
            break;
        }
    }
    if (cell->parentWidget() != viewport()) {
        cell->setParent(viewport());
    }
    return cell;
}

void TableView::placeCell(TableViewCell* cell, const IndexPath& indexPath) {
    const QRectF row = rectForRowAtIndexPath(indexPath);
    // Both edges are rounded and the height is their difference, so neighbouring rows meet without
    // gaps or overlaps. A row from 10.4 to 20.8 covers 10 to 21, and the next one starts at 21.
    const int top = int(std::lround(row.top() - _contentOffset.y()));
    const int bottom = int(std::lround(row.bottom() - _contentOffset.y()));
    cell->setGeometry(int(std::lround(-_contentOffset.x())), top, int(row.width()), bottom - top);
    cell->setSeparator(_separatorStyle == SeparatorStyle::SingleLine, _separatorColor);
    // A reused cell may carry another row's state, so selection is set anew on each placement.
    cell->setSelected(indexPath == _selected);
    cell->layoutSubviews();
    cell->show();
}

// Brings the cells, headers and footers in line with the current offset in three steps: list the
// rows in sight, pool the cells that left, then create and place the rest. Cells whose rows stay
// in sight are kept and only moved. A call made while a pass is running returns at once.
void TableView::layoutCells() {
    if (_laying) {
        return;
    }
    _laying = true;
    ensureLoaded();
    // The scroll area fits its viewport only on resize events, which a hidden table does not get yet.
    if (viewport()->geometry() != contentsRect()) {
        viewport()->setGeometry(contentsRect());
    }
    const double top = _contentOffset.y();
    const double bottom = top + contentsRect().height();

    QList<IndexPath> wanted;
    for (size_t s = 0; s < _sections.size(); ++s) {
        const Section& section = _sections[s];
        const double rowsTop = section.top + section.headerHeight;
        if (section.rows() == 0 || rowsTop >= bottom || rowsTop + section.rowTops.back() <= top) {
            continue;
        }
        // Jumps to the row holding the top edge instead of walking from row 0. With rowTops {0,
        // 44, 104} and the edge 50 into the rows this gives row 1. When the rows start below the
        // edge the search gives -1, which is raised to 0.
        const auto first = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), top - rowsTop);
        for (int r = std::max(0, int(first - section.rowTops.begin()) - 1); r < section.rows(); ++r) {
            const double rowTop = rowsTop + section.rowTops[size_t(r)];
            const double rowBottom = rowsTop + section.rowTops[size_t(r) + 1];
            if (rowTop >= bottom) {
                break;
            }
            if (rowBottom > top) {
                wanted.append(IndexPath{int(s), r});
            }
        }
    }

    // Cells leaving the sight go into the pool before any new row asks for one.
    for (auto it = _visible.begin(); it != _visible.end();) {
        // Entries whose cell has become null are removed too, so the loop below makes a new cell
        // for that row.
        if (!it.value() || !wanted.contains(it.key())) {
            if (it.value()) {
                enqueue(it.value());
            }
            it = _visible.erase(it);
        } else {
            ++it;
        }
    }
    for (const IndexPath& path : std::as_const(wanted)) {
        TableViewCell* cell = cellForRowAtIndexPath(path);
        if (!cell) {
            cell = makeCell(path);
            if (!cell) {
                continue;
            }
            // Stored only after makeCell has returned, because makeCell may erase other entries of
            // _visible.
            _visible.insert(path, cell);
        }
        placeCell(cell, path);
    }

    // Headers stay pinned to the top while the rest of their section is in sight; footers scroll.
    const int width = contentsRect().width();
    for (const Section& section : _sections) {
        const double rowsBottom = section.top + section.headerHeight + section.rowTops.back();
        if (section.header) {
            double y = section.top;
            if (top > y) {
                // The header stops at its section's last row and is then pushed out. With section
                // top 0, header 23 and rows of 100, rowsBottom is 123: offset 50 pins it at view y
                // 0, while offset 110 gives min(110, 100) - 110 = -10.
                y = std::min(top, rowsBottom - section.headerHeight);
            }
            const int headerTop = int(std::lround(y - top));
            section.header->setGeometry(int(std::lround(-_contentOffset.x())), headerTop, width,
                                        int(std::lround(y + section.headerHeight - top)) - headerTop);
            // Cells created in this pass lie above older siblings, so the header is raised over
            // them again.
            section.header->raise();
        }
        if (section.footer) {
            const int footerTop = int(std::lround(rowsBottom - top));
            section.footer->setGeometry(
                int(std::lround(-_contentOffset.x())), footerTop, width,
                int(std::lround(rowsBottom + section.footerHeight - top)) - footerTop);
        }
    }
    // Must be reset before the call below, or reloadData would only set the request flag again.
    // That flag is cleared first as well, since reloadData runs another layout pass that checks
    // it.
    _laying = false;
    if (_reloadRequested) {
        _reloadRequested = false;
        reloadData();
    }
}

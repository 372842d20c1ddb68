// The table view: cell reuse, row and header geometry across sections, the section index strip,
// taps and drags, and what the default cell paints.
#include "platform/views/ImageView.h"
#include "platform/views/TableView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdlib>
#include <map>
#include <ostream>
#include <vector>

void PrintTo(const IndexPath& path, std::ostream* out) {
    *out << "{section " << path.section << ", row " << path.row << "}";
}

namespace {

constexpr int LabelTag = 2;

QColor pixelAt(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QImage solid(int width, int height, const QColor& color, double scale = 1) {
    QImage image(int(width * scale), int(height * scale), QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(color);
    return image;
}

// Presses and releases (optionally moving in between) as a finger would: the events go to the
// deepest widget under the point and travel up to whoever takes them.
void sendMouse(QWidget* root, QEvent::Type type, const QPointF& at) {
    QWidget* target = root->childAt(at.toPoint());
    if (!target) {
        target = root;
    }
    const QPointF local = target->mapFrom(root, at);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, root->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void tap(QWidget* root, const QPointF& at) {
    sendMouse(root, QEvent::MouseButtonPress, at);
    sendMouse(root, QEvent::MouseButtonRelease, at);
}

void drag(QWidget* root, const QPointF& from, const QPointF& to) {
    sendMouse(root, QEvent::MouseButtonPress, from);
    for (int step = 1; step <= 4; ++step) {
        sendMouse(root, QEvent::MouseMove, from + (to - from) * step / 4.0);
    }
    sendMouse(root, QEvent::MouseButtonRelease, to);
}

// A list page in miniature: sections of numbered rows whose label (tag 2) is written only when a
// cell is made, so a reused cell shows what its last row left.
struct Rows : TableViewDataSource, TableViewDelegate {
    struct SectionSpec {
        QString title;
        int rows = 0;
    };
    std::vector<SectionSpec> sections;
    QStringList index;
    std::map<IndexPath, double> heights;
    bool writeEveryTime = false;
    bool indexToFirstSectionOfTitle = false;

    int asked = 0;
    int made = 0;
    std::vector<IndexPath> selected;

    int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView&, int section) override { return sections[size_t(section)].rows; }
    QString titleForHeaderInSection(TableView&, int section) override {
        return sections[size_t(section)].title;
    }
    QStringList sectionIndexTitlesForTableView(TableView&) override { return index; }
    int sectionForSectionIndexTitle(TableView& table, const QString& title, int position) override {
        if (indexToFirstSectionOfTitle) {
            return int(index.indexOf(title));
        }
        return TableViewDataSource::sectionForSectionIndexTitle(table, title, position);
    }

    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        ++asked;
        TableViewCell* cell = table.dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell) {
            ++made;
            cell = new TableViewCell(TableViewCell::CellStyle::Default, QStringLiteral("row"), &table);
            auto* label = new QLabel(cell);
            View::setTag(label, LabelTag);
            label->setGeometry(85, 10, 220, 24);
            label->setText(name(path));
        } else if (writeEveryTime) {
            labelOf(cell)->setText(name(path));
        }
        return cell;
    }
    double heightForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        const auto found = heights.find(path);
        return found != heights.end() ? found->second
                                      : TableViewDelegate::heightForRowAtIndexPath(table, path);
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& path) override { selected.push_back(path); }

    static QString name(const IndexPath& path) {
        return QStringLiteral("%1.%2").arg(path.section).arg(path.row);
    }
    static QLabel* labelOf(QWidget* cell) { return qobject_cast<QLabel*>(View::viewWithTag(cell, LabelTag)); }
};

}  // namespace

TEST(TableViewTest, ReusedCellComesBackStale) {
    Rows rows;
    rows.sections = {{QString(), 20}};
    TableView table;
    table.resize(320, 220);
    table.setDataSource(&rows);
    table.setDelegate(&rows);

    // 220 points of 44-point rows: rows 0 to 4 exist as cells, nothing else.
    ASSERT_EQ(table.visibleCells().size(), 5);
    EXPECT_EQ(rows.made, 5);
    EXPECT_EQ(table.indexPathsForVisibleRows().front(), IndexPath::indexPathForRow(0, 0));
    EXPECT_EQ(table.indexPathsForVisibleRows().back(), IndexPath::indexPathForRow(4, 0));
    TableViewCell* first = table.cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Rows::labelOf(first)->text(), "0.0");
    EXPECT_EQ(table.dequeueReusableCellWithIdentifier(QStringLiteral("row")), nullptr);

    // Row 0 leaves, row 5 arrives in the very cell row 0 had, label untouched.
    table.setContentOffset(QPointF(0, 44));
    EXPECT_EQ(rows.made, 5);
    EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0)), nullptr);
    TableViewCell* fifth = table.cellForRowAtIndexPath(IndexPath::indexPathForRow(5, 0));
    EXPECT_EQ(fifth, first);
    EXPECT_EQ(Rows::labelOf(fifth)->text(), "0.0");
    EXPECT_EQ(fifth->geometry(), QRect(0, 176, 320, 44));
    EXPECT_EQ(fifth->parentWidget(), table.viewport());

    // A part offset between rows puts six rows in sight; scrolling back takes a cell from the pool.
    table.setContentOffset(QPointF(0, 22));
    EXPECT_EQ(table.visibleCells().size(), 6);
    EXPECT_EQ(rows.made, 6);
    table.setContentOffset(QPointF(0, 440));
    EXPECT_EQ(rows.made, 6);
    EXPECT_EQ(table.visibleCells().size(), 5);

    // Reloading one row asks only for that row, and it gets its own cell back unchanged.
    TableViewCell* twelve = table.cellForRowAtIndexPath(IndexPath::indexPathForRow(12, 0));
    ASSERT_NE(twelve, nullptr);
    const QString before = Rows::labelOf(twelve)->text();
    const int asked = rows.asked;
    table.reloadRowsAtIndexPaths({IndexPath::indexPathForRow(12, 0)});
    EXPECT_EQ(rows.asked, asked + 1);
    EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(12, 0)), twelve);
    EXPECT_EQ(Rows::labelOf(twelve)->text(), before);

    // A row out of sight is not asked for.
    table.reloadRowsAtIndexPaths({IndexPath::indexPathForRow(0, 0)});
    EXPECT_EQ(rows.asked, asked + 1);

    // A full reload asks again for every row in sight, from the pool; a data source that writes its
    // cells every time then shows the right texts.
    rows.writeEveryTime = true;
    table.reloadData();
    EXPECT_EQ(rows.asked, asked + 6);
    EXPECT_EQ(rows.made, 6);
    for (int r = 10; r < 15; ++r) {
        TableViewCell* cell = table.cellForRowAtIndexPath(IndexPath::indexPathForRow(r, 0));
        ASSERT_NE(cell, nullptr) << r;
        EXPECT_EQ(Rows::labelOf(cell)->text(), QStringLiteral("0.%1").arg(r));
        EXPECT_EQ(cell->geometry().top(), r * 44 - 440);
    }
}

TEST(TableViewTest, RowRectanglesAcrossSections) {
    Rows rows;
    rows.sections = {
        {QStringLiteral("A"), 2}, {QString(), 3}, {QStringLiteral("C"), 1}, {QStringLiteral("D"), 0}};
    rows.heights[IndexPath::indexPathForRow(1, 1)] = 80;
    TableView table;
    table.resize(320, 150);
    table.setDataSource(&rows);
    table.setDelegate(&rows);

    // A titled section starts with a 22-point header; the untitled one has none; an empty titled
    // section is its header alone.
    const struct {
        IndexPath path;
        double y;
        double height;
    } cases[] = {
        {{0, 0}, 22, 44},  {{0, 1}, 66, 44},  {{1, 0}, 110, 44},
        {{1, 1}, 154, 80}, {{1, 2}, 234, 44}, {{2, 0}, 300, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Rows::name(c.path).toStdString());
        EXPECT_EQ(table.rectForRowAtIndexPath(c.path), QRectF(0, c.y, 320, c.height));
        EXPECT_EQ(table.indexPathForRowAtPoint(QPointF(10, c.y)), c.path);
        EXPECT_EQ(table.indexPathForRowAtPoint(QPointF(10, c.y + c.height - 0.5)), c.path);
    }
    EXPECT_EQ(table.rectForHeaderInSection(0), QRectF(0, 0, 320, 22));
    EXPECT_EQ(table.rectForHeaderInSection(1), QRectF(0, 110, 320, 0));
    EXPECT_EQ(table.rectForSection(2), QRectF(0, 278, 320, 66));
    EXPECT_EQ(table.rectForSection(3), QRectF(0, 344, 320, 22));
    EXPECT_EQ(table.contentSize(), QSizeF(320, 366));
    EXPECT_EQ(table.rectForRowAtIndexPath(IndexPath::indexPathForRow(2, 0)), QRectF());
    EXPECT_EQ(table.rectForRowAtIndexPath(IndexPath::indexPathForRow(0, 4)), QRectF());
    EXPECT_FALSE(table.indexPathForRowAtPoint(QPointF(10, 5)).isValid());    // header A
    EXPECT_FALSE(table.indexPathForRowAtPoint(QPointF(10, 290)).isValid());  // header C
    EXPECT_FALSE(table.indexPathForRowAtPoint(QPointF(10, 400)).isValid());  // past the end

    // Cells in sight stand at their rectangle less the offset; the header of the section on top is
    // pinned there until the end of its rows pushes it up.
    const struct {
        double offset;
        std::vector<IndexPath> visible;
        int headerA;
        int headerC;
    } offsets[] = {
        {0, {{0, 0}, {0, 1}, {1, 0}}, 0, 278},
        {30, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, 0, 248},
        {80, {{0, 1}, {1, 0}, {1, 1}}, 0, 198},
        {100, {{0, 1}, {1, 0}, {1, 1}, {1, 2}}, -12, 178},
        {200, {{1, 1}, {1, 2}, {2, 0}}, -112, 78},
        {240, {{1, 2}, {2, 0}}, -152, 38},
        {300, {{2, 0}}, -212, 0},
    };
    for (const auto& o : offsets) {
        SCOPED_TRACE(o.offset);
        table.setContentOffset(QPointF(0, o.offset));
        EXPECT_EQ(table.contentOffset(), QPointF(0, o.offset));
        EXPECT_EQ(table.indexPathsForVisibleRows(), QList<IndexPath>(o.visible.begin(), o.visible.end()));
        for (const IndexPath& path : o.visible) {
            const QRectF rect = table.rectForRowAtIndexPath(path);
            EXPECT_EQ(table.cellForRowAtIndexPath(path)->geometry(), rect.translated(0, -o.offset).toRect());
        }
        EXPECT_EQ(table.headerViewForSection(0)->y(), o.headerA);
        EXPECT_EQ(table.headerViewForSection(2)->y(), o.headerC);
    }
    EXPECT_EQ(table.headerViewForSection(1), nullptr);

    // A taller row, reloaded alone, moves everything after it.
    table.setContentOffset(QPointF(0, 0));
    rows.heights[IndexPath::indexPathForRow(0, 0)] = 64;
    table.reloadRowsAtIndexPaths({IndexPath::indexPathForRow(0, 0)});
    EXPECT_EQ(table.rectForRowAtIndexPath(IndexPath::indexPathForRow(0, 0)), QRectF(0, 22, 320, 64));
    EXPECT_EQ(table.rectForRowAtIndexPath(IndexPath::indexPathForRow(1, 0)), QRectF(0, 86, 320, 44));
    EXPECT_EQ(table.rectForRowAtIndexPath(IndexPath::indexPathForRow(0, 2)), QRectF(0, 320, 320, 44));
    EXPECT_EQ(table.contentSize().height(), 386);
    EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(1, 0))->geometry(),
              QRect(0, 86, 320, 44));

    // With no delegate every row has the table's row height.
    table.setDelegate(nullptr);
    table.setRowHeight(30);
    EXPECT_EQ(table.rectForRowAtIndexPath(IndexPath::indexPathForRow(1, 1)), QRectF(0, 112, 320, 30));
    EXPECT_EQ(table.contentSize().height(), 22 + 60 + 90 + 22 + 30 + 22);
}

TEST(TableViewTest, IndexStripScrollsToTheSectionOfATitle) {
    // Names sorted by plain comparison (upper case first) give the sections A, B, Z and again A.
    Rows rows;
    rows.sections = {{"A", 5}, {"B", 5}, {"Z", 5}, {"A", 5}};
    rows.index = {"A", "B", "Z", "A"};
    TableView table;
    table.resize(320, 300);
    table.setDataSource(&rows);
    table.setDelegate(&rows);

    ASSERT_NE(table.sectionIndexView(), nullptr);
    EXPECT_TRUE(table.sectionIndexView()->isVisibleTo(&table));
    EXPECT_EQ(table.sectionIndexView()->geometry(), QRect(300, 0, 20, 300));
    // Four 16-point titles in a column centred in the 300-point height.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table.rectForSectionIndexTitle(i), QRectF(300, 118 + 16 * i, 20, 16)) << i;
    }

    // Sections are 22 + 5 × 44 = 242 high; the last can only come as far up as the content allows.
    const struct {
        int title;
        bool firstOfTitle;
        double offset;
    } cases[] = {
        {1, false, 242}, {2, false, 484}, {0, false, 0}, {3, false, 968 - 300}, {3, true, 0}, {2, true, 484},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        rows.indexToFirstSectionOfTitle = c.firstOfTitle;
        tap(&table, table.rectForSectionIndexTitle(c.title).center());
        EXPECT_EQ(table.contentOffset(), QPointF(0, c.offset));
        // The section's header is on top (the last section's stands lower: the content ends there).
        const int section = c.firstOfTitle ? int(rows.index.indexOf(rows.index[c.title])) : c.title;
        EXPECT_EQ(table.headerViewForSection(section)->y(),
                  int(table.rectForSection(section).top() - c.offset));
    }
    EXPECT_TRUE(rows.selected.empty());

    // A touch above or below the column counts as its first or last title; a finger sliding down
    // the strip passes through the sections on the way.
    rows.indexToFirstSectionOfTitle = false;
    tap(&table, QPointF(310, 10));
    EXPECT_EQ(table.contentOffset(), QPointF(0, 0));
    drag(&table, QPointF(310, 110), QPointF(310, 160));
    EXPECT_EQ(table.contentOffset(), QPointF(0, 484));
    EXPECT_TRUE(rows.selected.empty());

    // A data source without index titles has no strip.
    rows.index.clear();
    table.reloadData();
    EXPECT_EQ(table.sectionIndexView(), nullptr);
}

TEST(TableViewTest, TapSelectsDragScrollsControlsKeepTheirTouches) {
    Rows rows;
    rows.sections = {{"A", 3}, {"B", 10}};
    TableView table;
    table.resize(320, 300);
    table.setDataSource(&rows);
    table.setDelegate(&rows);

    // A tap on the row's label (which takes no part in it) selects the row.
    tap(&table, QPointF(100, 22 + 44 + 20));
    ASSERT_EQ(rows.selected.size(), 1u);
    EXPECT_EQ(rows.selected[0], IndexPath::indexPathForRow(1, 0));
    EXPECT_EQ(table.indexPathForSelectedRow(), IndexPath::indexPathForRow(1, 0));
    EXPECT_TRUE(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(1, 0))->isSelected());

    // Headers take no taps.
    tap(&table, QPointF(100, 5));
    EXPECT_EQ(rows.selected.size(), 1u);

    // A drag scrolls by the finger's way and selects nothing; it stops at the content's ends.
    drag(&table, QPointF(100, 250), QPointF(100, 150));
    EXPECT_EQ(table.contentOffset(), QPointF(0, 100));
    EXPECT_EQ(rows.selected.size(), 1u);
    drag(&table, QPointF(100, 100), QPointF(100, 280));
    EXPECT_EQ(table.contentOffset(), QPointF(0, 0));
    table.setContentOffset(QPointF(0, 200));
    drag(&table, QPointF(100, 290), QPointF(100, 10));
    EXPECT_EQ(table.contentOffset(), QPointF(0, 22 * 2 + 13 * 44 - 300));

    // Scrolled: a tap lands on the row under the finger where it is now.
    const QRectF row = table.rectForRowAtIndexPath(IndexPath::indexPathForRow(8, 1));
    tap(&table, QPointF(100, row.center().y() - table.contentOffset().y()));
    ASSERT_EQ(rows.selected.size(), 2u);
    EXPECT_EQ(rows.selected[1], IndexPath::indexPathForRow(8, 1));
    EXPECT_FALSE(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(1, 0)));

    // A button inside a cell takes its own touches.
    TableViewCell* cell = table.cellForRowAtIndexPath(IndexPath::indexPathForRow(9, 1));
    auto* button = new QPushButton(cell);
    button->setGeometry(250, 5, 60, 34);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    tap(&table, QPointF(cell->x() + 280, cell->y() + 20));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(rows.selected.size(), 2u);

    table.deselectRowAtIndexPath(IndexPath::indexPathForRow(8, 1));
    EXPECT_FALSE(table.indexPathForSelectedRow().isValid());
    EXPECT_FALSE(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(8, 1))->isSelected());
}

namespace {

// Two 60-point rows of default cells: row 0 with a green background view and a red image, row 1 a
// plain white cell that highlights blue.
struct Painted : TableViewDataSource, TableViewDelegate {
    int numberOfRowsInSection(TableView&, int) override { return 2; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
        auto* cell = new TableViewCell(TableViewCell::CellStyle::Default, QString(), &table);
        if (path.row == 0) {
            cell->setBackgroundView(new ImageView(solid(320, 60, Qt::green, 2)));
            cell->imageView()->setImage(solid(40, 40, Qt::red, 2));
            cell->textLabel()->setText(QStringLiteral("Zero"));
        } else {
            cell->setSelectionStyle(TableViewCell::SelectionStyle::Blue);
            cell->textLabel()->setText(QStringLiteral("One"));
            cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        }
        return cell;
    }
};

}  // namespace

TEST(TableViewTest, DefaultCellPaintsImageTextAndBackgroundWithoutHighlight) {
    Painted painted;
    QWidget page;
    page.resize(320, 200);
    View::setBackgroundColor(&page, Qt::magenta);
    auto* table = new TableView(&page);
    table->setGeometry(0, 0, 320, 200);
    table->setRowHeight(60);
    table->setDataSource(&painted);
    table->setDelegate(&painted);

    TableViewCell* zero = table->cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0));
    TableViewCell* one = table->cellForRowAtIndexPath(IndexPath::indexPathForRow(1, 0));
    ASSERT_TRUE(zero && one);
    // The default layout: the image at the left edge, centred vertically; the text beside it.
    EXPECT_EQ(zero->imageView()->geometry(), QRect(0, 10, 40, 40));
    EXPECT_EQ(zero->textLabel()->geometry().left(), 50);
    EXPECT_EQ(one->textLabel()->geometry().left(), 10);
    EXPECT_EQ(one->contentView()->width(), 320 - TableViewCell::AccessoryWidth);
    EXPECT_EQ(zero->detailTextLabel(), nullptr);
    EXPECT_EQ(zero->selectionStyle(), TableViewCell::SelectionStyle::None);

    tap(table, QPointF(200, 30));
    tap(table, QPointF(200, 90));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::indexPathForRow(1, 0));
    tap(table, QPointF(200, 30));
    EXPECT_TRUE(zero->isSelected());

    View::setBackgroundColor(table, Qt::transparent);
    QImage image = View::snapshot(&page, 2);
    image.save(testsupport::outputPath("views-table-default-cells.png"));
    // Row 0, selected, shows no highlight: its green background stays, the image is at the left.
    EXPECT_TRUE(near(pixelAt(image, 300, 5), Qt::green));
    EXPECT_TRUE(near(pixelAt(image, 20, 30), Qt::red));
    EXPECT_TRUE(near(pixelAt(image, 20, 5), Qt::green));
    // The separator line along each row's bottom edge.
    EXPECT_TRUE(near(pixelAt(image, 300, 59.5), table->separatorColor()));
    EXPECT_TRUE(near(pixelAt(image, 300, 58.5), Qt::green));
    // Row 1 is white; below the rows a clear table shows the page.
    EXPECT_TRUE(near(pixelAt(image, 200, 70), Qt::white));
    EXPECT_TRUE(near(pixelAt(image, 200, 150), Qt::magenta));

    // Selected, the highlighting cell turns blue; without separators row 0 is green to its edge.
    table->selectRowAtIndexPath(IndexPath::indexPathForRow(1, 0));
    table->setSeparatorStyle(TableView::SeparatorStyle::None);
    image = View::snapshot(&page, 2);
    image.save(testsupport::outputPath("views-table-selected.png"));
    const QColor highlight = pixelAt(image, 200, 70);
    EXPECT_GT(highlight.blue(), 200);
    EXPECT_LT(highlight.red(), 60);
    EXPECT_TRUE(near(pixelAt(image, 300, 59.5), Qt::green));
    EXPECT_FALSE(zero->isSelected());

    // A cell made clear stays clear when the table's colour changes afterwards.
    View::setBackgroundColor(one, Qt::transparent);
    View::setBackgroundColor(table, Qt::white);
    View::setBackgroundColor(table, Qt::transparent);
    table->deselectRowAtIndexPath(IndexPath::indexPathForRow(1, 0));
    image = View::snapshot(&page, 2);
    EXPECT_TRUE(near(pixelAt(image, 200, 70), Qt::magenta));
}

TEST(TableViewTest, SectionHeadersAndIndexRender) {
    Rows rows;
    rows.sections = {{"A", 2}, {"B", 2}};
    rows.index = {"A", "B"};
    TableView table;
    table.resize(320, 200);
    table.setDataSource(&rows);
    const QImage image = View::snapshot(&table, 2);
    image.save(testsupport::outputPath("views-table-sections.png"));
    // The standard header band is grey-blue, the rows white, and the index strip leaves the rows'
    // white behind its titles.
    const QColor header = pixelAt(image, 200, 11);
    EXPECT_LT(header.red(), header.blue());
    EXPECT_LT(header.blue(), 230);
    EXPECT_TRUE(near(pixelAt(image, 200, 40), Qt::white));
    EXPECT_TRUE(near(pixelAt(image, 310, 40), Qt::white));
    EXPECT_EQ(table.rectForHeaderInSection(1), QRectF(0, 110, 320, 22));
}

TEST(TableViewTest, ForgetsADataSourceThatWentAway) {
    TableView table;
    table.resize(320, 200);
    {
        Rows rows;
        rows.sections = {{"A", 3}};
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        EXPECT_EQ(table.visibleCells().size(), 3);
    }
    EXPECT_EQ(table.dataSource(), nullptr);
    EXPECT_EQ(table.delegate(), nullptr);
    table.reloadData();
    EXPECT_EQ(table.numberOfSections(), 0);
    EXPECT_TRUE(table.visibleCells().isEmpty());
    tap(&table, QPointF(100, 30));
}

// The standard look: row backgrounds by pixel rows, cells and their reuse through a real table, the
// switch cell's placement and target, and the ad area following the root view.
#include "ui/BasicTheme.h"

#include "core/Globals.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Switch.h"
#include "platform/views/TableView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QMouseEvent>

namespace {

// Feeds a real table with cells made by the theme. The public fields are read at each cell
// request, so a test can change them between reloads; the theme is held by reference and must
// outlive the source.
class ThemeRows : public TableViewDataSource {
public:
    ThemeRows(BasicTheme& theme, int rows) : _theme(theme), _rows(rows) {}
    double height = 60;
    bool switches = false;
    QObject* target = nullptr;

    int numberOfRowsInSection(TableView&, int) override { return _rows; }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath&) override {
        return switches ? _theme.switchCellForTableView(&table, height, target)
                        : _theme.cellForTableView(&table, height);
    }

private:
    BasicTheme& _theme;
    int _rows;
};

// Gives the background's height in points, the pixel height divided by the image's device pixel
// ratio. A cell whose background is no ImageView yields -1, which matches no real row height.
double backgroundHeight(TableViewCell* cell) {
    auto* view = qobject_cast<ImageView*>(cell->backgroundView());
    return view ? view->image().deviceIndependentSize().height() : -1;
}

class SwitchTarget : public QObject {
    Q_OBJECT
public:
    int changes = 0;
    // Being invokable, this can be called by name through the meta-object, which matters because
    // ThemeRows passes the target on as a plain QObject.
    Q_INVOKABLE void switchChange(QObject* sender) {
        ++changes;
        last = sender;
    }
    QObject* last = nullptr;
};

class BasicThemeTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceProfile::setCurrent(*DeviceProfile::named(QStringLiteral("phone"))); }
    // The ad area test shares a Globals that lives on its own stack, so the pointer is cleared
    // here before another test can pick it up.
    void TearDown() override { Globals::setShared(nullptr); }
};

TEST_F(BasicThemeTest, RowBackgroundRampsFromBlackAtTheBottomToWhiteAtTheTop) {
    BasicTheme theme;
    const QImage row = theme.backImage(80);
    EXPECT_TRUE(row.save(testsupport::outputPath("basic-theme-row.png"), "PNG"));
    // An 80-point row is drawn at two pixels per point: 160 pixel rows, 640 across for 320 points.
    ASSERT_EQ(row.size(), QSize(640, 160));
    const auto grey = [&](int y) { return qGray(row.pixel(100, y)); };
    EXPECT_GT(grey(0), 230);    // the top edge, ramping to white
    EXPECT_LT(grey(159), 100);  // the bottom edge, ramping to black
    EXPECT_NEAR(grey(2), 219, 2);
    EXPECT_NEAR(grey(157), 180, 2);
    // The edge rows are checked by value above; this covers the slope between them. Equal
    // neighbours must pass, since grey falls only about 39 levels (219 to 180) over 155 steps.
    for (int y = 3; y < 157; ++y) {
        EXPECT_GE(grey(y - 1), grey(y)) << "row " << y;  // lighter upwards
    }
}

TEST_F(BasicThemeTest, CellsAreReusedAsTheyWereAndANewHeightRebuildsTheBackground) {
    BasicTheme theme;
    ThemeRows rows(theme, 20);
    TableView table;
    table.setGeometry(0, 0, 320, 300);
    table.setRowHeight(60);
    table.setDataSource(&rows);
    table.reloadData();
    const QList<TableViewCell*> first = table.visibleCells();
    // 300 points of table hold exactly five rows of 60.
    ASSERT_EQ(first.size(), 5);
    for (TableViewCell* cell : first) {
        EXPECT_EQ(backgroundHeight(cell), 60);
        ASSERT_TRUE(qobject_cast<ImageView*>(View::viewWithTag(cell, BasicTheme::ImageTag)));
        auto* label = qobject_cast<Label*>(View::viewWithTag(cell, BasicTheme::LabelTag));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->geometry(), QRect(85, 10, 220, 60));
        EXPECT_EQ(label->numberOfLines(), 2);
        EXPECT_EQ(View::viewWithTag(cell, BasicTheme::ImageTag)->geometry(), QRect(5, 5, 70, 70));
    }
    // Marks one cell so that it can be recognised after the reload.
    qobject_cast<Label*>(View::viewWithTag(first.at(0), BasicTheme::LabelTag))->setText(QStringLiteral("left"));

    // Taller rows in a taller table: the five cells come back as they were (60-point backgrounds, the
    // old text), and the two more that are needed are new, with 90-point backgrounds.
    rows.height = 90;
    // The table's row height and the source's height are separate values: one lays out the rows,
    // the other goes to the theme for the background, so both have to change.
    table.setRowHeight(90);
    table.resize(320, 600);
    table.reloadData();
    const QList<TableViewCell*> second = table.visibleCells();
    // 600 / 90 is about 6.7, so a seventh row shows in part: five old cells and two new ones.
    ASSERT_EQ(second.size(), 7);
    int reused = 0;
    bool stale = false;
    for (TableViewCell* cell : second) {
        if (first.contains(cell)) {
            ++reused;
            EXPECT_EQ(backgroundHeight(cell), 60);
        } else {
            EXPECT_EQ(backgroundHeight(cell), 90);
        }
        // Gathered over all cells, because the marked one may come back at a different row.
        stale = stale || qobject_cast<Label*>(View::viewWithTag(cell, BasicTheme::LabelTag))->text() == "left";
    }
    EXPECT_EQ(reused, 5);
    EXPECT_TRUE(stale);
}

TEST_F(BasicThemeTest, SwitchCellsKeepTheirSwitchTenPointsFromTheRightAndReportToTheTarget) {
    BasicTheme theme;
    TableView table;
    table.setGeometry(0, 0, 320, 300);
    ThemeRows rows(theme, 1);
    SwitchTarget target;
    rows.switches = true;
    rows.height = 80;
    // Has to be set before reloadData, as the target is handed to the theme when the cell is
    // requested.
    rows.target = &target;
    table.setRowHeight(80);
    table.setDataSource(&rows);
    table.reloadData();
    ASSERT_EQ(table.visibleCells().size(), 1);
    TableViewCell* cell = table.visibleCells().at(0);
    auto* toggle = qobject_cast<Switch*>(View::viewWithTag(cell, BasicTheme::SwitchTag));
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(View::viewWithTag(cell, BasicTheme::ImageTag));
    // With no image in front of it, the label starts at 5 instead of 85 and keeps its size.
    EXPECT_EQ(View::viewWithTag(cell, BasicTheme::LabelTag)->geometry(), QRect(5, 10, 220, 60));
    EXPECT_EQ(cell->width() - (toggle->x() + toggle->width()), 10);
    // Half of the 80-point row; the half-point tolerance allows for whole-number positions when
    // the heights differ by an odd amount.
    EXPECT_NEAR(toggle->y() + toggle->height() / 2.0, 40, 0.5);

    // Made taller, the cell keeps the switch in its middle: both vertical margins are flexible.
    table.show();
    // Qt holds back resize events for hidden widgets, so the table is shown first. The new middle
    // is 120 / 2 = 60.
    cell->resize(cell->width(), 120);
    EXPECT_NEAR(toggle->y() + toggle->height() / 2.0, 60, 0.5);

    const QPointF inside(toggle->width() / 2.0, toggle->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, toggle->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, toggle->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the count can be checked straight after the release
    // without running an event loop.
    QCoreApplication::sendEvent(toggle, &press);
    QCoreApplication::sendEvent(toggle, &release);
    EXPECT_EQ(target.changes, 1);
    EXPECT_EQ(target.last, toggle);
}

TEST_F(BasicThemeTest, AdAreaFollowsTheRootViewAsItIsNow) {
    Globals globals;
    Globals::setShared(&globals);
    ViewController controller;
    globals.setViewController(&controller);
    controller.view()->resize(320, 480);
    BasicTheme theme;
    // 89 points are left out above and 96 below: 480 - 89 - 96 = 295.
    EXPECT_EQ(theme.adArea(), QRect(0, 89, 320, 295));
    controller.view()->resize(320, 568);
    // The same theme object gives 568 - 89 - 96 = 383, so the area cannot be a value kept from
    // construction or from the first call.
    EXPECT_EQ(theme.adArea(), QRect(0, 89, 320, 383));
}

TEST_F(BasicThemeTest, ContainersGetNoFooterAndNoSideImages) {
    BasicTheme theme;
    // Calls go through the base class, so the answers checked are those that code holding only a
    // Theme receives.
    const Theme& asTheme = theme;
    EXPECT_TRUE(asTheme.contentbarFooterImage().isNull());
    EXPECT_TRUE(asTheme.contentLeftImage().isNull());
    EXPECT_TRUE(asTheme.contentRightImage().isNull());
    EXPECT_TRUE(asTheme.barImage().isNull());
    EXPECT_FALSE(asTheme.alarmStyle().has_value());
    EXPECT_EQ(asTheme.naviBarHeight(), 44);
    EXPECT_FALSE(asTheme.naviClosable());
    EXPECT_EQ(asTheme.listColor(), QColor(Qt::black));
    // The tolerance admits a half stored in eight bits, where 128 / 255 is about 0.502.
    EXPECT_NEAR(asTheme.textShadowColor().redF(), 0.5, 0.005);
    EXPECT_EQ(asTheme.textShadowColor().alphaF(), 1);
}

}  // namespace

#include "BasicThemeTest.moc"

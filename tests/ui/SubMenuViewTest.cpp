// The sub-menu page: its rows' layout, switch rows bound to core values, and rows that open pages in
// the sub-menu's container, through the standard main view's factory.
#include "ui/SubMenuView.h"
#include "ui/ZELGalleryList.h"

#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Responds.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Switch.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "ui/MainView.h"
#include "ui/NavigationView.h"
#include "ui/htmlView.h"

#include <QObject>

#include <cmath>

#include <memory>

namespace {

// Strong red, so the rendering test can pick the icon out of a snapshot by colour alone: 230, 20,
// 20 passes its test for red above 200 with green and blue below 60.
const QColor kIcon(230, 20, 20);

// The extra keys are copied first and the three standard ones inserted over them, so a Title,
// Content or Image passed in more is replaced.
QVariantMap item(const QString& title, const QString& content, const QVariantMap& more = {}) {
    QVariantMap i = more;
    i.insert(QStringLiteral("Title"), title);
    i.insert(QStringLiteral("Content"), content);
    i.insert(QStringLiteral("Image"), QStringLiteral("icon_red.png"));
    return i;
}

// The tests address these rows by index: 0 opens a page and is marked heavy, 1 carries a switch, 2
// has content that leads to no page. Changing the order breaks them.
QVariantList threeItems() {
    return {item(QStringLiteral("Web"), QStringLiteral("http://127.0.0.1:1/page"),
                 {{QStringLiteral("Heavy"), true}}),
            item(QStringLiteral("Sleep"), QStringLiteral("switch:sleepin")),
            item(QStringLiteral("Nothing"), QStringLiteral("unknown:x"))};
}

// Gives null when the tagged view is absent or is not a Switch, which is how the tests recognise a
// row without one.
Switch* switchOf(QWidget* row) {
    return qobject_cast<Switch*>(View::viewWithTag(row, SubMenuView::kSwitchTag));
}

// The row's title label (not the button's own, unused one).
Label* labelOf(Button* row) {
    if (!row) {
        return nullptr;
    }
    // Only direct children are searched, so labels nested deeper, such as inside a switch, are not
    // taken for the title.
    for (Label* label : row->findChildren<Label*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label != row->titleLabel()) {
            return label;
        }
    }
    return nullptr;
}

class SubMenuViewTest : public CoreFixture {
protected:
    // All three are filled by startInterfaceWithRadio in SetUp and released by hand in TearDown,
    // where the order matters.
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
    // The main view is a child of the root view, so a guarded pointer is kept: it turns null if
    // the parent deletes the view first, and the delete in TearDown then does nothing.
    QPointer<MainView> main;

    void SetUp() override {
        CoreFixture::SetUp();
        // From here time moves only through Clock::step, so slides, tap intervals and the sleep
        // timer give the same result on each run.
        Clock::setStepping(true);
        const QString b = bundle.path() + QLatin1Char('/');
        // A square of one solid colour, so its painted bounds show both where the icon lands and
        // whether its proportions are kept.
        QImage icon(40, 40, QImage::Format_ARGB32);
        icon.fill(kIcon);
        ASSERT_TRUE(icon.save(b + QStringLiteral("icon_red.png"), "PNG"));
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{{QStringLiteral("Views"), QVariantList{}},
                               {QStringLiteral("Channel Name"), QVariantList{QStringLiteral("One")}},
                               {QStringLiteral("Channel URL"),
                                QVariantList{QStringLiteral("http://127.0.0.1:1/s")}}});
        writePlist(QStringLiteral("Info.plist"),
                   QVariantMap{{QStringLiteral("UI"), QStringLiteral("no-such-edition")}});
        startInterfaceWithRadio(window, root, globals);
        // The standard main view installs its theme and is the view factory.
        main = new MainView(QRect(0, 20, 320, 460), globals->settings(), root->view());
        main->show();
        Clock::step(0.11);
    }

    // Views go first, while the globals they were made with still exist. The shared pointer is
    // cleared before the globals are destroyed so that it never points at a dead object, and the
    // base fixture is torn down last.
    void TearDown() override {
        for (QPointer<QWidget>& view : made) {
            // An entry whose view has already been destroyed is null here, and deleting null is
            // harmless.
            delete view.data();
        }
        delete main.data();
        Globals::setShared(nullptr);
        globals.reset();
        window.reset();
        root.reset();
        CoreFixture::TearDown();
    }

    // Containers made by a test, whether by the helper below or by the factory. A test that
    // creates one appends it here so that TearDown deletes it.
    QList<QPointer<QWidget>> made;

    // A container registered under the name, shown in the window, with the sub-menu as its page.
    NavigationView* container(const QString& name, SubMenuView** menu, const QVariantList& items) {
        NavigationView* navi =
            globals->newNaviWithFrame(QRect(0, 20, 320, 460), QStringLiteral("Menu"), name);
        made.append(navi);
        navi->setParent(root->view());
        navi->show();
        // The page takes the container's content area, not its whole frame, which leaves the
        // navigation bar free.
        auto* page = new SubMenuView(navi->contentBounds());
        // The page gets the same name the container was registered under. A row tap finds the
        // container through this name, so the two must match.
        page->setName(name);
        page->setItems(items);
        navi->setView(page);
        *menu = page;
        return navi;
    }

    // Taps the middle of the view's rectangle (in its own coordinates), after the hit-test interval.
    void tap(QWidget* view, const QRect& area) {
        Clock::step(0.2);
        // QRect::center rounds down to a whole pixel, and the added half point aims at that
        // pixel's middle. A failed assertion leaves only this helper: the calling test carries on
        // without the final step.
        ASSERT_TRUE(window->tap(view->mapTo(window.get(), QPointF(area.center()) + QPointF(0.5, 0.5))));
        Clock::step(1);  // any slide is over
    }
};

TEST_F(SubMenuViewTest, RowsShareThePageHeightFromTheTop) {
    struct Case {
        int items;
        int height;
        int rowHeight;
    };
    // The row height is the page height divided by the number of rows, rounded down: 416 / 3 = 138
    // with 2 points left over, 411 / 5 = 82 with 1 left, 415 / 2 = 207 with 1 left. The remainder
    // stays empty below the last row.
    for (const Case& c : {Case{3, 416, 138}, Case{1, 416, 416}, Case{5, 411, 82}, Case{2, 415, 207}}) {
        SCOPED_TRACE(c.items);
        QVariantList items;
        for (int i = 0; i < c.items; ++i) {
            items.append(item(QStringLiteral("Row %1").arg(i), QStringLiteral("unknown:%1").arg(i)));
        }
        SubMenuView menu(QRect(0, 0, 320, c.height));
        menu.setItems(items);
        ASSERT_NE(menu.scrollView(), nullptr);
        EXPECT_EQ(menu.scrollView()->geometry(), QRect(0, 0, 320, c.height));
        const QList<Button*> rows = menu.rowButtons();
        ASSERT_EQ(rows.size(), c.items);
        for (int i = 0; i < c.items; ++i) {
            EXPECT_EQ(rows[i]->geometry(), QRect(0, i * c.rowHeight, 320, c.rowHeight));
            Label* title = labelOf(rows[i]);
            ASSERT_NE(title, nullptr);
            // The title starts at 70 and runs to the page's right edge, 320 - 70 = 250 wide. It is
            // 30 high and centred: in a row of 138 it begins at (138 - 30) / 2 = 54.
            EXPECT_EQ(title->geometry(), QRect(70, (c.rowHeight - 30) / 2, 250, 30));
            EXPECT_EQ(title->text(), QStringLiteral("Row %1").arg(i));
            EXPECT_EQ(switchOf(rows[i]), nullptr);
        }
    }
}

TEST_F(SubMenuViewTest, NoItemsMakeNoRowsAndARebuildReplacesTheRows) {
    SubMenuView menu(QRect(0, 0, 320, 416));
    menu.setItems(threeItems());
    // A guarded pointer, because the test later checks that the replaced scroll view is really
    // destroyed and not just detached.
    QPointer<QWidget> before = menu.scrollView();
    EXPECT_EQ(menu.rowButtons().size(), 3);

    menu.setItems({});
    EXPECT_TRUE(menu.rowButtons().isEmpty());
    ASSERT_NE(menu.scrollView(), nullptr);
    // An empty list still builds a scroll view, and it is a new one: the old view is not reused
    // with its rows removed.
    EXPECT_NE(menu.scrollView(), before.data());
    EXPECT_EQ(View::backgroundColor(menu.scrollView()), QColor(Qt::black));  // the theme's background
    // Only the new scroll view is left on the page.
    EXPECT_EQ(menu.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    menu.activate();
    EXPECT_TRUE(menu.rowButtons().isEmpty());
    QCoreApplication::processEvents();
    // processEvents does not carry out deleteLater requests made at this loop level, so the
    // deferred deletes are sent explicitly before the old view is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());

    // A page never given a list stays empty on activate.
    SubMenuView empty(QRect(0, 0, 320, 416));
    empty.activate();
    // No list at all differs from an empty list: here not even a scroll view is made.
    EXPECT_EQ(empty.scrollView(), nullptr);
}

TEST_F(SubMenuViewTest, ASwitchForAKeyTheCoreDoesNotKnowShowsOffAndStillFlips) {
    SubMenuView* menu = nullptr;
    container(QStringLiteral("menu"), &menu,
              {item(QStringLiteral("Mystery"), QStringLiteral("switch:nosuchkey")),
               item(QStringLiteral("Other"), QStringLiteral("unknown:x"))});
    Button* row = menu->rowButtons().value(0);
    Switch* toggle = switchOf(row);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->parentWidget(), row);
    EXPECT_FALSE(toggle->isOn());
    const int h = row->height();
    // QRect::right() is left + width - 1, so 1 is added to get the true edge.
    EXPECT_EQ(toggle->geometry().right() + 1, 320 - 10);  // 10 points from the page's right edge
    // The switch is centred in the row's height. One point of tolerance covers the rounding to
    // whole coordinates.
    EXPECT_LE(std::abs(toggle->geometry().center().y() + 0.5 - h / 2.0), 1.0);
    // With both vertical margins flexible the switch stays centred if the row's height changes.
    EXPECT_EQ(View::autoresizingMask(toggle), View::FlexibleTopMargin | View::FlexibleBottomMargin);
    // A switch row has no chevron: the background and the icon are its only image views.
    EXPECT_EQ(row->findChildren<ImageView*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    // The second row has no switch, so it has the chevron as a third image view.
    EXPECT_EQ(
        menu->rowButtons().value(1)->findChildren<ImageView*>(QString(), Qt::FindDirectChildrenOnly).size(),
        3);

    tap(toggle, toggle->rect());
    EXPECT_TRUE(toggle->isOn());
    // Flipping the switch must not create a value in the core for a key it does not know.
    EXPECT_FALSE(globals->getValue(QStringLiteral("nosuchkey")).isValid());
    menu->activate();  // the core still knows nothing of it
    // The switch has to be looked up again, since activate rebuilds the rows and the earlier
    // pointers no longer belong to the page. The flipped state is lost with them: the new switch
    // shows what the core says.
    Switch* rebuilt = switchOf(menu->rowButtons().value(0));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_FALSE(rebuilt->isOn());
}

TEST_F(SubMenuViewTest, ATapOnASwitchRowsLabelTogglesItsSwitchOnce) {
    // The sleep timer has to run before the menu is built, so that the switch starts on and the
    // tap can turn it off.
    globals->setSleepin(5);
    ASSERT_TRUE(globals->sleepinOn());
    int ends = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(&context, QStringLiteral("sleepinend"),
                                                    [&ends](const QVariant&) { ++ends; });
    SubMenuView* menu = nullptr;
    NavigationView* navi = container(QStringLiteral("menu"), &menu,
                                     {item(QStringLiteral("Web"), QStringLiteral("http://127.0.0.1:1/page")),
                                      item(QStringLiteral("Sleep"), QStringLiteral("switch:sleepin"))});
    Button* row = menu->rowButtons().value(1);
    ASSERT_NE(switchOf(row), nullptr);
    EXPECT_TRUE(switchOf(row)->isOn());

    // The tap lands on the label, outside the switch, so it is the row that passes it on.
    tap(labelOf(row), labelOf(row)->rect());
    EXPECT_FALSE(switchOf(row)->isOn());
    // Exactly one end notice: if both the row and the switch handled the tap, the second toggle
    // would turn the timer on again.
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(globals->sleepinOn());
    EXPECT_EQ(navi->pages().size(), 1);  // nothing pushed

    // After the timer ran out, showing the page again shows the switch off.
    globals->setSleepin(1);
    menu->activate();
    ASSERT_TRUE(switchOf(menu->rowButtons().value(1))->isOn());
    // Runs the timer out in steps of one second and stops as soon as it is off. The limit of 62
    // keeps a timer that never ends from hanging the test; the check after the loop then fails.
    for (int i = 0; i < 62 && globals->sleepinOn(); ++i) {
        Clock::step(1);
    }
    EXPECT_FALSE(globals->sleepinOn());
    menu->activate();
    EXPECT_FALSE(switchOf(menu->rowButtons().value(1))->isOn());
}

TEST_F(SubMenuViewTest, ARowPushesItsPageIntoTheNamedContainer) {
    SubMenuView* menu = nullptr;
    NavigationView* navi = container(QStringLiteral("menu"), &menu, threeItems());
    // The menu itself is the first page, so a pushed page makes the count 2.
    ASSERT_EQ(navi->pages().size(), 1);

    tap(menu->rowButtons().value(2), menu->rowButtons().value(2)->rect());  // no page for it
    EXPECT_EQ(navi->pages().size(), 1);
    // The container is looked up only when there is a page to push, so this must be checked before
    // the tap on row 0.
    EXPECT_EQ(menu->navi(), nullptr);  // not even looked up

    tap(menu->rowButtons().value(0), menu->rowButtons().value(0)->rect());
    ASSERT_EQ(navi->pages().size(), 2);
    auto* web = qobject_cast<htmlView*>(navi->pages().last());
    ASSERT_NE(web, nullptr);
    EXPECT_FALSE(web->hasTitleBar());  // the container's bar is its only bar
    EXPECT_EQ(web->title(), "Web");
    EXPECT_EQ(web->address(), "http://127.0.0.1:1/page");
    EXPECT_TRUE(web->isHeavyPage());  // the item was the page's info
    EXPECT_EQ(web->size(), menu->size());
    EXPECT_EQ(menu->navi(), navi);  // found by name and kept
}

TEST_F(SubMenuViewTest, AHandedContainerWinsAndWithoutAnyContainerATapDoesNothing) {
    SubMenuView* menu = nullptr;
    NavigationView* named = container(QStringLiteral("menu"), &menu, threeItems());
    SubMenuView* other = nullptr;
    NavigationView* handed = container(QStringLiteral("other"), &other, {});
    // The container is handed over by method name, not by a direct call.
    send(menu, "setNavi", static_cast<QWidget*>(handed));
    // The row's handler is called directly because the second container lies over the first, where
    // a real tap could not reach this row.
    menu->buttonPressed(*menu->rowButtons().value(0));  // the handed container covers the named one
    Clock::step(1);
    EXPECT_EQ(named->pages().size(), 1);
    EXPECT_EQ(handed->pages().size(), 2);

    SubMenuView lost(QRect(0, 0, 320, 416));
    // No container is registered under this name and none was handed over, so the press finds
    // nowhere to push its page and must leave navi null.
    lost.setName(QStringLiteral("nowhere"));
    lost.setItems(threeItems());
    lost.buttonPressed(*lost.rowButtons().value(0));
    EXPECT_EQ(lost.navi(), nullptr);
}

TEST_F(SubMenuViewTest, TheFactorysSubMenuRowMakesTheMenuInItsContainer) {
    // Name becomes the menu's name and Views its list of rows, as the checks below show.
    const QVariantMap entry{{QStringLiteral("Title"), QStringLiteral("More")},
                            {QStringLiteral("Content"), QStringLiteral("local:submenu")},
                            {QStringLiteral("Name"), QStringLiteral("news")},
                            {QStringLiteral("Views"), threeItems()}};
    // The factory returns the container, not the menu; the menu is the container's top page.
    auto* navi = qobject_cast<NavigationView*>(main->viewWithContent(
        QStringLiteral("local:submenu"), QStringLiteral("More"), entry, QRect(0, 20, 320, 460)));
    ASSERT_NE(navi, nullptr);
    made.append(navi);
    navi->setParent(root->view());
    navi->show();
    auto* menu = qobject_cast<SubMenuView*>(navi->topView());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->name(), "news");
    EXPECT_EQ(menu->geometry(), navi->contentBounds());
    ASSERT_EQ(menu->rowButtons().size(), 3);
    // The tap shows that a menu made by the factory can reach its container without any help from
    // the test.
    tap(menu->rowButtons().value(0), menu->rowButtons().value(0)->rect());
    ASSERT_EQ(navi->pages().size(), 2);
    EXPECT_NE(qobject_cast<htmlView*>(navi->topView()), nullptr);
}

TEST_F(SubMenuViewTest, APageInAContainerOfItsOwnJoinsTheMenusContainer) {
    // The content names a local page and carries that page's own address after the second colon.
    const QVariantList items{QVariantMap{
        {QStringLiteral("Title"), QStringLiteral("Photos")},
        {QStringLiteral("Content"), QStringLiteral("local:zelgallerylist:http://127.0.0.1:1/list.html")}}};
    SubMenuView* menu = nullptr;
    NavigationView* navi = container(QStringLiteral("menu"), &menu, items);
    tap(menu->rowButtons().value(0), menu->rowButtons().value(0)->rect());
    ASSERT_EQ(navi->pages().size(), 2);
    // The gallery list itself, not a second container with a second bar; it opens its galleries here.
    auto* list = qobject_cast<ZELGalleryList*>(navi->pages().last());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->navi(), navi);
    EXPECT_EQ(list->geometry(), navi->contentBounds());
    // Searches all levels, so a container nested anywhere inside this one would be found.
    EXPECT_TRUE(navi->findChildren<NavigationView*>().isEmpty());
    EXPECT_EQ(navi->naviBar()->topItem()->title(), "Photos");
}

TEST_F(SubMenuViewTest, RendersRowsWithIconsChevronsAndASwitch) {
    SubMenuView menu(QRect(0, 0, 320, 416));
    menu.setItems(threeItems());
    // At scale 2 the page of 320 x 416 points becomes 640 x 832 pixels, and all coordinates below
    // are in these pixels.
    const QImage shot = View::snapshot(&menu, 2);
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(testsupport::outputPath(QStringLiteral("SubMenuView.png"))));
    // The last 2 of 416 points are left to the theme's background (black) behind the rows.
    EXPECT_EQ(shot.pixelColor(320, 829), QColor(Qt::black));
    // Three rows of 138 points end at 414, pixel 828. So 826 is still inside the last row, while
    // 829 is already below it.
    EXPECT_NE(shot.pixelColor(320, 826), QColor(Qt::black));

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The icon, centred in the row's first 65 points (the row is 138 points, 276 pixels high).
        const QImage row = shot.copy(QRect(0, i * 276, 640, 276));
        const QRect icon = testsupport::inkBounds(
            row, [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; });
        ASSERT_FALSE(icon.isEmpty());
        // The source image is square, so unequal sides would mean it was stretched.
        EXPECT_EQ(icon.width(), icon.height());
        // 65 points are 130 pixels, so the middle is at 65. The added 0.5 turns a pixel index into
        // the centre of the bounds.
        EXPECT_LE(std::abs(icon.center().x() + 0.5 - 65), 1.0);
        EXPECT_LE(std::abs(icon.center().y() + 0.5 - 138), 1.0);
        if (i == 1) {
            continue;  // the switch row: its switch stands where the chevron would
        }
        // The chevron: dark strokes 15 x 22 points, centred in (280, 0, 32, 138), on the light middle of
        // the row background.
        const QRect chevron = testsupport::inkBounds(row.copy(QRect(560, 100, 64, 76)), [](const QColor& c) {
            return c.red() < 60 && c.green() < 60 && c.blue() < 60;
        });
        ASSERT_FALSE(chevron.isEmpty());
        // The crop's offset is added back to compare in row coordinates: the middle of the column
        // is 560 + 32 = 592.
        EXPECT_LE(std::abs(chevron.center().x() + 560 + 0.5 - 592), 2.0);
        EXPECT_LE(std::abs(chevron.center().y() + 100 + 0.5 - 138), 2.0);
    }
}

}  // namespace

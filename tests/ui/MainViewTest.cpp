// The standard main screen: the button bar's layout and presses, showing pages and foreign views, the
// memory walk, opening by name, debug mode, the information page and the Content table of its factory.
#include "ui/MainView.h"

#include "ads/Ads.h"
#include "alarm/AlarmListView.h"
#include "alarm/AlarmSleepView.h"
#include "core/diagnostics/LogView.h"
#include "core/diagnostics/StreamLogView.h"
#include "core/playback/Radio.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/Responds.h"
#include "platform/views/Animator.h"
#include "platform/views/Application.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "reports/NewReporterView.h"
#include "reports/SingleReporterView.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "ui/BasicTheme.h"
#include "ui/FacebookShareView.h"
#include "ui/NavigationView.h"
#include "ui/PlayerView.h"
#include "ui/SubMenuView.h"
#include "ui/TabbedScrollView.h"
#include "ui/TitleView.h"
#include "ui/VideoListView.h"
#include "ui/VideoView.h"
#include "ui/ZELGalleryList.h"
#include "ui/htmlView.h"
#include "ui/iTunesSearchView.h"

#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

// A page that answers the page callbacks and the memory question, and records what it heard.
class ProbePage : public QWidget {
    Q_OBJECT
public:
    // The heard list is borrowed, not owned: it has to outlive the page. Null is allowed and means
    // this page records nothing, as with the foreign page in the show-request test.
    ProbePage(const QString& name, QStringList* heard, QWidget* parent = nullptr)
        : QWidget(parent), _name(name), _heard(heard) {}
    // The answer memoryLow() gives. A page that says true ends the main view's walk, so leaving it
    // false lets the walk go on to the next page.
    bool frees = false;
    int reloads = 0;
    int activations = 0;
    int deactivations = 0;
    // Writes the name down before answering, so the order in the shared list is the order in which
    // pages were asked. None of these callbacks overrides a QWidget method; Q_INVOKABLE puts them
    // in the meta-object, where they can be found by name.
    Q_INVOKABLE bool memoryLow() {
        if (_heard) {
            _heard->append(_name);
        }
        return frees;
    }
    Q_INVOKABLE void reload() { ++reloads; }
    Q_INVOKABLE void activate() { ++activations; }
    Q_INVOKABLE void deactivate() { ++deactivations; }

private:
    QString _name;
    QStringList* _heard;
};

// The main view with one more row in front of its table: "probe:NAME" makes a ProbePage.
class ProbingMainView : public MainView {
public:
    using MainView::MainView;
    // One list for all the probe pages this view makes, so that a single comparison checks the
    // order across pages.
    QStringList heard;
    // Works because pages are made in the second build step, after construction. A virtual call
    // from the MainView constructor would still reach MainView's own version. mid(6) cuts
    // "probe:", so "probe:A" gives a page named "A"; other content goes on to the real table.
    QWidget* viewWithContent(const QString& content, const QString& title, const QVariantMap& info,
                             const QRect& frame) override {
        if (content.startsWith(QStringLiteral("probe:"))) {
            auto* page = new ProbePage(content.mid(6), &heard);
            page->setGeometry(frame);
            return page;
        }
        return MainView::viewWithContent(content, title, info, frame);
    }
};

// The least delegate an Application can be built with. The playbackground test needs an
// Application to read back the last address opened.
class LaunchOnly : public ApplicationDelegate {
public:
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
};

// Starts from `more` and inserts the fixed keys afterwards, so a Title, Content or icon in `more`
// is overwritten. The icon names match the on.png and off.png that SetUp() paints in kOn and kOff,
// which lets a pixel tell whether a button is selected.
QVariantMap entry(const QString& title, const QString& content, const QVariantMap& more = {}) {
    QVariantMap e = more;
    e.insert(QStringLiteral("Title"), title);
    e.insert(QStringLiteral("Content"), content);
    e.insert(QStringLiteral("Button Icon On"), QStringLiteral("on.png"));
    e.insert(QStringLiteral("Button Icon Off"), QStringLiteral("off.png"));
    return e;
}

// Entry i is called "ei" and shows "tab:doci", counted from 0: "e4" is the fifth entry. All of
// them give a page and a button.
QVariantList pages(int count) {
    QVariantList views;
    for (int i = 0; i < count; ++i) {
        views.append(entry(QStringLiteral("Page %1").arg(i), QStringLiteral("tab:doc%1").arg(i),
                           {{QStringLiteral("Name"), QStringLiteral("e%1").arg(i)}}));
    }
    return views;
}

// The main view sits 20 below the top of a 480 high window. With a button bar of 49 the content
// gets 460 - 49 = 411, and the bar starts at 20 + 411 = 431 in window coordinates.
const QRect kMainFrame(0, 20, 320, 460);
const QColor kOn(220, 30, 30);
const QColor kOff(120, 120, 120);
// The arrow's off icon has a colour of its own, so a pixel can tell an arrow from an unselected
// page button.
const QColor kMoreOff(30, 200, 30);
const QColor kBar(20, 40, 160);

class MainViewTest : public CoreFixture {
protected:
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
    // Guarded pointer: it turns null when a test deletes the view itself, and TearDown() then
    // deletes nothing.
    QPointer<MainView> main;

    void SetUp() override {
        CoreFixture::SetUp();
        // With the clock stepping, the delayed second build step and the animations move when a
        // test calls Clock::step(), which is why states halfway through can be checked.
        Clock::setStepping(true);
        const QString b = bundle.path() + QLatin1Char('/');
        writeImage(b + QStringLiteral("button_bg.png"), QSize(64, 49), kBar);
        writeImage(b + QStringLiteral("button_bg2.png"), QSize(320, 49), QColor(10, 10, 10));
        // The names here are the selected looks and the loop after it paints the unselected ones.
        // icon_more_off is in neither, as it gets kMoreOff.
        for (const char* name : {"on", "icon_more", "icon_moreback", "icon_debug_buffer", "icon_debug_bug"}) {
            writeImage(b + QLatin1String(name) + QStringLiteral(".png"), QSize(30, 30), kOn);
        }
        for (const char* name : {"off", "icon_moreback_off", "icon_debug_buffer_off", "icon_debug_bug_off"}) {
            writeImage(b + QLatin1String(name) + QStringLiteral(".png"), QSize(30, 30), kOff);
        }
        writeImage(b + QStringLiteral("icon_more_off.png"), QSize(30, 30), kMoreOff);
    }

    void TearDown() override {
        // The view goes first, while the core it registered with as view factory still exists. The
        // shared pointer is cleared before the core is destroyed, so nobody can reach a dead one
        // through it. Each step copes with null, so this also runs when no start() came before, as
        // in the first round of ButtonLayout.
        delete main.data();
        Globals::setShared(nullptr);
        globals.reset();
        window.reset();
        root.reset();
        CoreFixture::TearDown();
    }

    static void writeImage(const QString& path, const QSize& size, const QColor& colour) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        // A failed ASSERT returns from this helper, not from the test that is running, and it
        // compiles because the helper returns void.
        ASSERT_TRUE(image.save(path, "PNG"));
    }

    // The core with these settings and a radio on a loopback channel; the main view is made by the edition
    // table (viaTable) or here, as a T, so that settings the core would filter reach it unchanged.
    template <typename T = MainView>
    T* start(QVariantMap settings, bool viaTable = false) {
        // The settings were taken by value, so adding the channel leaves the caller's map alone.
        // The same enlarged map goes to the plist and, without the table, straight to the view's
        // constructor.
        settings.insert(QStringLiteral("Channel Name"), QVariantList{QStringLiteral("One")});
        settings.insert(QStringLiteral("Channel URL"),
                        QVariantList{QStringLiteral("http://127.0.0.1:1/stream")});
        writePlist(QStringLiteral("Settings.plist"), settings);
        // A UI name without an edition leaves the making of the main view to the code below, so
        // there are not two of them.
        if (!viaTable) {
            writePlist(QStringLiteral("Info.plist"),
                       QVariantMap{{QStringLiteral("UI"), QStringLiteral("no-such-edition")}});
        }
        startInterfaceWithRadio(window, root, globals);
        T* view = nullptr;
        if (viaTable) {
            // Null when the table made no main view or one of another type. Callers that use the
            // table have to check the result before using it.
            view = dynamic_cast<T*>(globals->mainView());
        } else {
            view = new T(kMainFrame, settings, root->view());
            // A child widget added to a parent that is already on screen stays hidden until it is
            // shown, and the visibility checks depend on this call.
            view->show();
        }
        main = view;
        // The constructor does the first step; pages and buttons come later on the clock. Without
        // this step buttonList() is still empty and button(0) would be null.
        Clock::step(0.11);  // the second step
        return view;
    }

    QVariantMap withViews(const QVariantList& views, const QVariantMap& buttonInfo = {}) {
        QVariantMap s{{QStringLiteral("Views"), views}};
        // An empty map leaves the key out altogether, so these tests cover settings without
        // "Button Info" and not settings with an empty one.
        if (!buttonInfo.isEmpty()) {
            s.insert(QStringLiteral("Button Info"), buttonInfo);
        }
        return s;
    }

    // The index is the place in the strip, arrows included, not the entry's index: with six
    // entries at five a page, entry 4 is button 6. Out of range gives null, not a failed
    // assertion.
    Button* button(int index) const { return main->buttonList().value(index); }
    QRect banner() const { return globals->ads()->bannerFrame(); }
};

}  // namespace

TEST_F(MainViewTest, TheEditionTableMakesTheMainViewAndItBuildsInTwoSteps) {
    MainView* view = start(withViews(pages(3)), true);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(globals->viewFactory(), view);
    EXPECT_NE(dynamic_cast<const BasicTheme*>(globals->theme()), nullptr);
    EXPECT_EQ(view->buttonAreaHeight(), 49);
    // 460 high less the bar's 49 gives 411, and the pane begins where the content ends.
    EXPECT_EQ(view->contentView()->geometry(), QRect(0, 0, 320, 411));
    EXPECT_EQ(view->buttonPane()->geometry().top(), 411);
    EXPECT_EQ(view->buttonList().size(), 3);
    EXPECT_TRUE(button(0)->isSelected());
    EXPECT_EQ(view->currentView(), view->viewList().value(0));
    EXPECT_TRUE(view->currentView()->isVisible());

    Clock::step(0.31);
    EXPECT_DOUBLE_EQ(View::alpha(view->buttonPaneBack()), 1);

    // Deleting the view here clears `main` as well, so TearDown() does not delete it twice. The
    // core must forget its factory at that moment, or it would keep a dangling pointer.
    delete view;
    EXPECT_EQ(globals->viewFactory(), nullptr);
}

TEST_F(MainViewTest, ButtonLayout) {
    struct Expected {
        // The exact place before rounding to whole pixels, measured from the left end of the strip
        // and not of the screen.
        double x;
        int width;
        // Zero and above is an index into viewList(). -1 turns to the next page of buttons, -2 to
        // the previous one, and kActionPlayInBackground opens no page.
        int action;
        // The entry the button came from, or -1 for an arrow. It parts from the action where an
        // entry has no page: the playbackground button carries tag 5 and an action that is no page
        // index.
        int tag;
    };
    struct Case {
        const char* what;
        int entries;
        bool playbackgroundLast;
        QVariantMap buttonInfo;
        const char* device;
        std::vector<Expected> buttons;
        int stripWidth;
    };
    // Five a page makes each button 320 / 5 = 64 wide. Six entries do not fit, so the last slot of
    // the first screen and the first slot of the second go to the arrows: entries 0 to 3, next,
    // previous, then 4 and 5.
    const QVariantMap five{{QStringLiteral("Number Of Buttons"), 5}};
    // Each arrow takes half a slot, 32. The 288 left on the first screen are shared by five
    // entries, 57.6 each and 58 after rounding. On the second screen entries start at 320 + 32 =
    // 352 with the full 64.
    const QVariantMap fiveHalf{{QStringLiteral("Number Of Buttons"), 5},
                               {QStringLiteral("Halfsize Arrows"), true}};
    // A trailing playbackground entry gets a button just where the device lacks multitasking. With
    // multitasking it drops out before the layout: six entries become five and need no arrows, and
    // five become four, each 320 / 4 = 80 wide.
    const std::vector<Case> cases = {
        {"five entries, no Button Info",
         5,
         false,
         {},
         "phone",
         {{0, 64, 0, 0}, {64, 64, 1, 1}, {128, 64, 2, 2}, {192, 64, 3, 3}, {256, 64, 4, 4}},
         320},
        {"six entries, five a page",
         6,
         false,
         five,
         "phone",
         {{0, 64, 0, 0},
          {64, 64, 1, 1},
          {128, 64, 2, 2},
          {192, 64, 3, 3},
          {256, 64, -1, -1},
          {320, 64, -2, -1},
          {384, 64, 4, 4},
          {448, 64, 5, 5}},
         640},
        {"half-size arrows",
         6,
         false,
         fiveHalf,
         "phone",
         {{0, 58, 0, 0},
          {57.6, 58, 1, 1},
          {115.2, 58, 2, 2},
          {172.8, 58, 3, 3},
          {230.4, 58, 4, 4},
          {288, 32, -1, -1},
          {320, 32, -2, -1},
          {352, 64, 5, 5}},
         640},
        {"trailing playbackground, multitasking",
         6,
         true,
         five,
         "phone",
         {{0, 64, 0, 0}, {64, 64, 1, 1}, {128, 64, 2, 2}, {192, 64, 3, 3}, {256, 64, 4, 4}},
         320},
        {"trailing playbackground, no multitasking",
         6,
         true,
         five,
         "phone:multitasking=0",
         {{0, 64, 0, 0},
          {64, 64, 1, 1},
          {128, 64, 2, 2},
          {192, 64, 3, 3},
          {256, 64, -1, -1},
          {320, 64, -2, -1},
          {384, 64, 4, 4},
          {448, 64, MainView::kActionPlayInBackground, 5}},
         640},
        {"trailing playbackground, four entries before it",
         5,
         true,
         {},
         "phone",
         {{0, 80, 0, 0}, {80, 80, 1, 1}, {160, 80, 2, 2}, {240, 80, 3, 3}},
         320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs a fresh core and view, as the layout is made once at creation. The
        // first round takes down an unused fixture, and the last case is left to the framework's
        // own TearDown().
        TearDown();
        SetUp();
        // The device comes after SetUp() and before start(), because the view decides on the
        // playbackground button while it builds.
        useDevice(QLatin1String(c.device));
        // `entries` counts the trailing playbackground entry too: 6 means five ordinary pages and
        // that one.
        QVariantList views = pages(c.playbackgroundLast ? c.entries - 1 : c.entries);
        if (c.playbackgroundLast) {
            views.append(entry(QStringLiteral("Elsewhere"), QStringLiteral("local:playbackground")));
        }
        MainView* view = start(withViews(views, c.buttonInfo));
        const QList<Button*> buttons = view->buttonList();
        // Must stop here on a mismatch, since the loop below indexes both lists with the same i.
        ASSERT_EQ(buttons.size(), static_cast<qsizetype>(c.buttons.size()));
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            SCOPED_TRACE(i);
            const QRect frame = buttons[i]->geometry();
            // Half a pixel of tolerance accepts just the nearest whole pixel: 57.6 has to land on
            // 58, as 57 would be 0.6 away.
            EXPECT_NEAR(frame.x(), c.buttons[i].x, 0.5);
            EXPECT_EQ(frame.width(), c.buttons[i].width);
            EXPECT_EQ(frame.y(), 0);
            EXPECT_EQ(frame.height(), 49);
            EXPECT_EQ(view->buttonActions().value(i), c.buttons[i].action);
            EXPECT_EQ(View::tag(buttons[i]), c.buttons[i].tag);
            EXPECT_EQ(buttons[i]->parentWidget(), view->buttonPane());
        }
        EXPECT_EQ(view->buttonPane()->width(), c.stripWidth);
    }
}

TEST_F(MainViewTest, ArrowsSlideTheStripByAScreenWidthAndBack) {
    MainView* view = start(withViews(pages(6), {{QStringLiteral("Number Of Buttons"), 5}}));
    // At six entries and five a page the strip holds entries 0 to 3, then next at 4 and previous
    // at 5.
    Button* next = button(4);
    Button* prev = button(5);
    ASSERT_EQ(view->buttonActions().value(4), MainView::kActionNextPage);

    next->sendTouchUpInside();
    EXPECT_EQ(Animator::frame(view->buttonPane()).x(), -320);  // the model moves at once
    Clock::step(0.25);
    const int halfway = view->buttonPane()->x();
    EXPECT_LT(halfway, 0);
    EXPECT_GT(halfway, -320);
    // 0.25 + 0.26 = 0.51 s, just past the end of the half-second slide.
    Clock::step(0.26);
    EXPECT_EQ(view->buttonPane()->x(), -320);
    EXPECT_TRUE(button(0)->isSelected());  // arrows select nothing
    EXPECT_FALSE(next->isSelected());

    prev->sendTouchUpInside();
    Clock::step(0.51);
    EXPECT_EQ(view->buttonPane()->x(), 0);
}

TEST_F(MainViewTest, APressSelectsShowsAndSetsTheBannerFromItsOwnEntry) {
    // The unknown entry gets neither page nor button, so from the third entry on the page index and the
    // entry index differ; "AdEnable" comes from the pressed button's entry.
    const QVariantList views{
        entry(QStringLiteral("A"), QStringLiteral("tab:a")),
        entry(QStringLiteral("Unknown"), QStringLiteral("nothing:here")),
        entry(QStringLiteral("News"), QStringLiteral("tab:news"), {{QStringLiteral("AdEnable"), false}}),
        entry(QStringLiteral("Ads"), QStringLiteral("tab:ads"), {{QStringLiteral("AdEnable"), true}}),
    };
    MainView* view = start(withViews(views));
    // Four entries but three buttons: A is page 0, News is page 1 from entry 2, and Ads is page 2
    // from entry 3.
    ASSERT_EQ(view->buttonList().size(), 3);
    Ads* ads = globals->ads();
    EXPECT_EQ(banner(), QRect(0, 62, 320, 323));  // from creation: 480 - 157

    // News has page index 1 but entry index 2. Looking up "AdEnable" by page index would hit the
    // unknown entry, which has no such key, and the ads would not pause.
    button(1)->sendTouchUpInside();
    EXPECT_TRUE(ads->paused());
    // A page without ads gets a frame 50 taller than the 323 from creation; the top stays at 62.
    EXPECT_EQ(banner(), QRect(0, 62, 320, 373));  // 480 - 107
    EXPECT_TRUE(button(1)->isSelected());
    EXPECT_FALSE(button(0)->isSelected());
    EXPECT_EQ(view->currentView(), view->viewList().value(1));

    button(2)->sendTouchUpInside();
    EXPECT_FALSE(ads->paused());
    // Goes back to the page that pauses the ads, so the next press has to resume them by itself;
    // otherwise they would already be running from the Ads page.
    button(1)->sendTouchUpInside();
    button(0)->sendTouchUpInside();  // no "AdEnable": a new banner
    EXPECT_FALSE(ads->paused());
    EXPECT_EQ(banner(), QRect(0, 62, 320, 323));
    EXPECT_TRUE(button(0)->isSelected());
    EXPECT_EQ(view->currentView(), view->viewList().value(0));
}

TEST_F(MainViewTest, PlaybackgroundHandsTheStreamToTheSystem) {
    Application application(std::make_unique<LaunchOnly>());
    // Set before the start, as this entry gets no button on a device with multitasking.
    useDevice(QStringLiteral("phone:multitasking=0"));
    QVariantList views = pages(2);
    views.append(entry(QStringLiteral("Elsewhere"), QStringLiteral("local:playbackground")));
    MainView* view = start(withViews(views));
    ASSERT_EQ(view->buttonActions().value(2), MainView::kActionPlayInBackground);
    QWidget* shown = view->currentView();

    button(2)->sendTouchUpInside();
    EXPECT_EQ(application.lastOpenedURL(), QUrl(QStringLiteral("http://127.0.0.1:1/stream")));
    // This action shows no page, so both the current page and the selected button stay as they
    // were.
    EXPECT_EQ(view->currentView(), shown);
    EXPECT_TRUE(button(0)->isSelected());
    EXPECT_FALSE(button(2)->isSelected());
}

TEST_F(MainViewTest, ShowingTheCurrentPageReloadsAndForeignViewsLeaveWhenAnotherIsShown) {
    auto* view = start<ProbingMainView>(withViews({entry(QStringLiteral("A"), QStringLiteral("probe:A")),
                                                   entry(QStringLiteral("B"), QStringLiteral("probe:B"))}));
    auto* a = qobject_cast<ProbePage*>(view->viewList().value(0));
    auto* b = qobject_cast<ProbePage*>(view->viewList().value(1));
    ASSERT_TRUE(a && b);

    // The new page is activated and the old one deactivated at once, though the old one stays
    // visible until the cross-fade is over.
    view->changeToView(b);
    EXPECT_EQ(b->activations, 1);
    EXPECT_EQ(a->deactivations, 1);
    EXPECT_EQ(View::alpha(b), 1);
    EXPECT_TRUE(a->isVisible());  // until the fade ends
    Clock::step(0.31);
    EXPECT_FALSE(a->isVisible());

    // Showing the page that is already current asks it to reload; it is not activated a second
    // time.
    view->changeToView(b);
    EXPECT_EQ(b->reloads, 1);
    EXPECT_EQ(b->activations, 1);
    EXPECT_EQ(a->reloads, 0);

    QPointer<ProbePage> foreign = new ProbePage(QStringLiteral("foreign"), nullptr);
    // The variant is made as a QWidget* on purpose: with the type deduced it would hold a
    // ProbePage*, which is a different metatype for a receiver that reads a QWidget*.
    NotificationCenter::defaultCenter().post(QStringLiteral("viewShowRequest"),
                                             QVariant::fromValue<QWidget*>(foreign.data()));
    EXPECT_EQ(view->currentView(), foreign.data());
    EXPECT_EQ(foreign->parentWidget(), view->contentView());
    // A foreign view has no entry and so no "AdEnable"; it is treated like a page with ads off,
    // with the ads paused and the tall banner frame.
    EXPECT_TRUE(globals->ads()->paused());
    EXPECT_EQ(banner(), QRect(0, 62, 320, 373));
    EXPECT_EQ(b->deactivations, 1);

    button(0)->sendTouchUpInside();
    EXPECT_EQ(view->currentView(), a);
    ASSERT_FALSE(foreign.isNull());
    // The view is taken out of the content at once but still exists: its deletion is only posted.
    EXPECT_EQ(foreign->parentWidget(), nullptr);
    // No event loop runs in the test, so the posted deletion has to be delivered by hand. A plain
    // processEvents() call would not handle it here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(foreign.isNull());
    EXPECT_EQ(view->viewList().size(), 3);  // A, B and the information page
}

TEST_F(MainViewTest, AMemoryWarningAsksTheLeastRecentlyShownPagesFirst) {
    auto* view = start<ProbingMainView>(withViews({entry(QStringLiteral("A"), QStringLiteral("probe:A")),
                                                   entry(QStringLiteral("B"), QStringLiteral("probe:B")),
                                                   entry(QStringLiteral("C"), QStringLiteral("probe:C"))}));
    const QList<QWidget*> made = view->viewList();
    // Showing C and then A puts the latest in front: A, C, B. B has not been shown since the start
    // and ends up last.
    view->changeToView(made[2]);
    view->changeToView(made[0]);
    EXPECT_EQ(view->viewUsageList(), (QList<QWidget*>{made[0], made[2], made[1]}));

    NotificationCenter::defaultCenter().post(Application::DidReceiveMemoryWarningNotification);
    // The walk goes through the usage list from the back. No page has freed anything, so it gets
    // to the current page, A, at the very end.
    EXPECT_EQ(view->heard, (QStringList{"B", "C", "A"}));

    view->heard.clear();
    // C now says it freed memory. B is still asked first, the walk ends at C, and the page on
    // screen is spared.
    qobject_cast<ProbePage*>(made[2])->frees = true;
    NotificationCenter::defaultCenter().post(Application::DidReceiveMemoryWarningNotification);
    EXPECT_EQ(view->heard, (QStringList{"B", "C"}));  // C freed something
}

TEST_F(MainViewTest, OpenViewNamedPressesOnlyThatEntrysPageButton) {
    MainView* view = start(withViews(pages(6), {{QStringLiteral("Number Of Buttons"), 5}}));
    // Goes through the by-name call, as a caller that does not know the MainView type would.
    ASSERT_TRUE(responds(view, "openViewNamed"));
    send(view, "openViewNamed", QStringLiteral("e4"));
    EXPECT_EQ(view->currentView(), view->viewList().value(4));
    EXPECT_TRUE(button(6)->isSelected());                   // the entry's button, after the arrows
    // Button 6 stands at x = 384, on the second screen of the strip. Its page opens all the same,
    // and the strip does not scroll to it.
    EXPECT_EQ(Animator::frame(view->buttonPane()).x(), 0);  // no arrow pressed

    view->openViewNamed(QStringLiteral("no such page"));
    EXPECT_EQ(view->currentView(), view->viewList().value(4));
    EXPECT_TRUE(button(6)->isSelected());

    // The debug entries go in after the first one, so "e1" moves from entry 1 to entry 3 while its
    // page stays at index 1. Mixing up the two indexes would open the wrong page here.
    view->debugOnRequested();  // the entries move two places on; the name still finds its page
    view->openViewNamed(QStringLiteral("e1"));
    EXPECT_EQ(view->currentView(), view->viewList().value(1));
}

TEST_F(MainViewTest, DebugModeAddsTwoPagesAndKeepsTheExistingOnes) {
    const QVariantList views{entry(QStringLiteral("Player"), QStringLiteral("local:player")),
                             entry(QStringLiteral("B"), QStringLiteral("tab:b")),
                             entry(QStringLiteral("C"), QStringLiteral("tab:c"))};
    MainView* view = start(withViews(views));
    QWidget* player = view->playerView();
    ASSERT_NE(player, nullptr);
    const QList<QWidget*> before = view->viewList();  // player, B, C, information page
    ASSERT_EQ(before.size(), 4);
    button(2)->sendTouchUpInside();
    QWidget* shown = view->currentView();

    NotificationCenter::defaultCenter().post(QStringLiteral("zorp_debug_on"));
    EXPECT_TRUE(view->debug());
    EXPECT_TRUE(globals->debugmode());
    const QList<QWidget*> after = view->viewList();
    ASSERT_EQ(after.size(), 6);
    // New pages are added at the end of the list, so page indexes handed out earlier stay valid
    // and the old widgets are kept, not made anew.
    EXPECT_EQ(after.mid(0, 4), before);
    EXPECT_NE(qobject_cast<StreamLogView*>(after[4]), nullptr);
    EXPECT_NE(qobject_cast<LogView*>(after[5]), nullptr);
    // Strip order and page order now differ. From the left: the player (0), the two debug pages (4
    // and 5), B (1), C (2), and the information page (3).
    EXPECT_EQ(view->buttonActions(), (QList<int>{0, 4, 5, 1, 2, 3}));    // the player's info button last
    EXPECT_EQ(button(1)->image(Button::Normal).pixelColor(5, 5), kOff);  // icon_debug_buffer_off.png
    EXPECT_EQ(view->currentView(), shown);
    // The strip is built again with nothing selected, even though C is still on screen.
    for (Button* b : view->buttonList()) {
        EXPECT_FALSE(b->isSelected());
    }
    EXPECT_EQ(view->contentView()->findChildren<PlayerView*>(Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(view->playerView(), player);

    // Button 2 carries action 5, so it leads to the sixth page, the log, and not to the third.
    button(2)->sendTouchUpInside();
    EXPECT_EQ(view->currentView(), after[5]);

    view->debugOnRequested();  // once on, it stays as it is
    EXPECT_EQ(view->viewList().size(), 6);
}

TEST_F(MainViewTest, TheDebugSwitchAlreadyOnLaysOutTheDebugListAtOnce) {
    // A core whose switch is on before the main view is made.
    globals = std::make_unique<Globals>();
    // The shared core and its switch have to be in place before the view is constructed, because
    // the view reads the switch there. That is why this test does without start().
    Globals::setShared(globals.get());
    globals->setDebugmode(true);
    auto* view = new MainView(kMainFrame, withViews(pages(2)), nullptr);
    main = view;
    EXPECT_TRUE(view->debug());
    EXPECT_TRUE(view->buttonList().isEmpty());  // before the second step
    Clock::step(0.11);
    EXPECT_EQ(view->buttonList().size(), 4);
    // With the switch on from the start, pages are made in entry order and the debug pages get
    // indexes 1 and 2. Switched on later, they land behind all the others.
    EXPECT_NE(qobject_cast<StreamLogView*>(view->viewList().value(1)), nullptr);
    EXPECT_NE(qobject_cast<LogView*>(view->viewList().value(2)), nullptr);
}

TEST_F(MainViewTest, TheInformationPage) {
    MainView* view = start(withViews(pages(1)));
    auto* info = qobject_cast<htmlView*>(view->infoView());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(view->viewList().last(), info);
    // Outside the usage list, the information page is not asked in the memory walk while it has
    // never been shown.
    EXPECT_FALSE(view->viewUsageList().contains(info));
    EXPECT_TRUE(info->isHidden());
    EXPECT_EQ(info->geometry(), view->contentView()->geometry());
    // The title used when the settings have no "Infobutton Title". The address stays empty without
    // a URL, and the log says so.
    EXPECT_EQ(info->title(), "Brintavelo Info v2.60");
    EXPECT_TRUE(info->address().isEmpty());
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("information page: no Infobutton URL")));

    // The information page is made along with the view, so other settings need a new core. `view`
    // and `info` dangle from here until they are assigned again.
    TearDown();
    SetUp();
    QVariantMap s = withViews(pages(1));
    s.insert(QStringLiteral("Infobutton URL"), QStringLiteral("http://127.0.0.1:1/about"));
    s.insert(QStringLiteral("Infobutton Title"), QStringLiteral("About us"));
    view = start(s);
    info = qobject_cast<htmlView*>(view->infoView());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->title(), "About us");
    EXPECT_EQ(info->address(), "http://127.0.0.1:1/about");
}

TEST_F(MainViewTest, ContentTable) {
    QVariantMap s = withViews(pages(1));
    s.insert(QStringLiteral("Store Host"), QStringLiteral("127.0.0.1:1"));
    MainView* view = start(s);
    const QRect frame(0, 0, 320, 411);
    const QString store =
        QStringLiteral("http://127.0.0.1:1/WebObjects/MZStoreServices.woa/ws/wsSearch?term=%@");
    // Owns the pages made here, which get no parent from the factory. It is destroyed when the
    // test body ends, before TearDown() takes the view and the core away.
    std::vector<std::unique_ptr<QWidget>> made;
    const auto make = [&](const QString& content, const QVariantMap& info = {},
                          const QString& title = QStringLiteral("T")) -> QWidget* {
        QWidget* page = view->viewWithContent(content, title, info, frame);
        // Some content gives back a page that already exists, as "local:streamlog" does. Each
        // pointer is therefore stored once, or it would be deleted twice.
        if (page && std::none_of(made.begin(), made.end(), [&](const auto& m) { return m.get() == page; })) {
            made.emplace_back(page);
        }
        return page;
    };
    const auto container = [&](const QString& content, const QVariantMap& info = {}) {
        // Null for a page that is not wrapped in a navigation view, so the check on the result
        // also checks the wrapping.
        return qobject_cast<NavigationView*>(make(content, info));
    };
    // Carries both keys with different texts, which shows which one a kind of page takes: the
    // store and video searches use "Subtitle", documents and videos "Title".
    const QVariantMap subtitle{{QStringLiteral("Subtitle"), QStringLiteral("Sub")},
                               {QStringLiteral("Title"), QStringLiteral("Entry")}};

    auto* player = qobject_cast<PlayerView*>(make(QStringLiteral("local:player"), {}));
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player->wheelView(), nullptr);  // built in both steps
    EXPECT_EQ(view->playerView(), player);

    auto* search = qobject_cast<iTunesSearchView*>(make(store, subtitle));
    ASSERT_NE(search, nullptr);  // the store prefix comes before "http:"
    EXPECT_EQ(search->title(), "Sub");
    EXPECT_EQ(search->titleView()->text(), "Sub");

    auto* videos = qobject_cast<VideoListView*>(make(QStringLiteral("videosearch:jazz"), subtitle));
    ASSERT_NE(videos, nullptr);
    EXPECT_EQ(videos->search(), "jazz");
    EXPECT_EQ(videos->title(), "Sub");

    for (const QString& address :
         {QStringLiteral("http://127.0.0.1:1/page"), QStringLiteral("https://127.0.0.1:1/page")}) {
        auto* web = qobject_cast<htmlView*>(make(address, {{QStringLiteral("Heavy"), true}}));
        ASSERT_NE(web, nullptr) << address.toStdString();
        EXPECT_EQ(web->address(), address);
        EXPECT_EQ(web->title(), "T");
        EXPECT_TRUE(web->isHeavyPage());
    }

    // "local:alarm" matches as a prefix and would take "local:alarm2" too, so the longer name has
    // to be tried first. It gives the list inside a navigation view registered as "alarm"; the
    // shorter one gives the bare list.
    NavigationView* alarm = container(QStringLiteral("local:alarm2"));
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("alarm")), alarm);
    EXPECT_NE(qobject_cast<AlarmListView*>(alarm->topView()), nullptr);
    EXPECT_NE(qobject_cast<AlarmListView*>(make(QStringLiteral("local:alarm"))), nullptr);
    EXPECT_NE(qobject_cast<AlarmListView*>(make(QStringLiteral("local:alarmclock"))), nullptr);  // a prefix
    EXPECT_NE(qobject_cast<AlarmSleepView*>(make(QStringLiteral("local:sleepin"))), nullptr);
    EXPECT_EQ(make(QStringLiteral("local:sleepin2")), nullptr);  // equality
    EXPECT_NE(qobject_cast<LogView*>(make(QStringLiteral("local:log"))), nullptr);

    // Exactly one reporter opens that reporter's page directly. Two, or no "Reporters" key at all,
    // lead to the general page.
    const QVariantMap one{{QStringLiteral("Reporters"),
                           QVariantList{QVariantMap{{QStringLiteral("Title"), QStringLiteral("R")}}}}};
    NavigationView* single = container(QStringLiteral("local:reporter"), one);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("reporter")), single);
    auto* singlePage = qobject_cast<SingleReporterView*>(single->topView());
    ASSERT_NE(singlePage, nullptr);
    EXPECT_TRUE(Records::equal(singlePage->info(), one));
    const QVariantMap two{{QStringLiteral("Reporters"), QVariantList{QVariantMap{}, QVariantMap{}}}};
    for (const QVariantMap& info : {two, QVariantMap{}}) {
        NavigationView* multi = container(QStringLiteral("local:reporter"), info);
        ASSERT_NE(multi, nullptr);
        EXPECT_NE(qobject_cast<NewReporterView*>(multi->topView()), nullptr);
    }

    auto* chart = qobject_cast<StreamLogView*>(
        view->viewWithContent(QStringLiteral("local:streamlog"), QStringLiteral("First"), {}, frame));
    ASSERT_NE(chart, nullptr);
    // Stored by hand because this call goes past make(). The second call returns the same widget
    // with a new title, so it must not be stored again.
    made.emplace_back(chart);
    EXPECT_EQ(globals->streamLogView(), chart);
    EXPECT_EQ(view->viewWithContent(QStringLiteral("local:streamlog"), QStringLiteral("Second"), {}, frame),
              chart);
    EXPECT_EQ(chart->title(), "Second");

    auto* share = qobject_cast<htmlView*>(make(QStringLiteral("share:http://127.0.0.1:1/s?t=%@&u=%@")));
    ASSERT_NE(share, nullptr);
    EXPECT_TRUE(share->hasTitleBar());
    EXPECT_EQ(View::backgroundColor(share), QColor(Qt::white));

    // Mixes a real boolean with a "YES" string and leaves the mirror key out, which has to read as
    // false.
    const QVariantMap options{{QStringLiteral("Landscape"), true},
                              {QStringLiteral("Perspective"), QStringLiteral("YES")},
                              {QStringLiteral("Number of icons"), 4}};
    NavigationView* gallery =
        container(QStringLiteral("local:zelgallerylist:http://127.0.0.1:1/g.xml"), options);
    ASSERT_NE(gallery, nullptr);
    auto* galleries = qobject_cast<ZELGalleryList*>(gallery->topView());
    ASSERT_NE(galleries, nullptr);
    EXPECT_TRUE(galleries->landscape());
    EXPECT_FALSE(galleries->mirror());
    EXPECT_EQ(galleries->perspective(), Records::boolValue(QStringLiteral("YES")));
    EXPECT_EQ(galleries->numIcons(), 4);
    NavigationView* photos = container(QStringLiteral("flickr:12345@N00"));
    ASSERT_NE(photos, nullptr);
    ASSERT_NE(qobject_cast<ZELGalleryList*>(photos->topView()), nullptr);
    EXPECT_EQ(qobject_cast<ZELGalleryList*>(photos->topView())->numIcons(), 0);
    // Both kinds of gallery register under "gallery", and a later one takes the name over from an
    // earlier one.
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("gallery")), photos);  // the newer one

    NavigationView* submenu = container(QStringLiteral("local:submenu"));
    // Without a "Name" the menu is called "submenu" and registered as such; without "Views" it has
    // no rows. With a name, as below, it registers under that one.
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("submenu")), submenu);
    auto* menu = qobject_cast<SubMenuView*>(submenu->topView());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->name(), "submenu");
    EXPECT_TRUE(menu->rowButtons().isEmpty());
    const QVariantList items{QVariantMap{{QStringLiteral("Title"), QStringLiteral("A")},
                                         {QStringLiteral("Content"), QStringLiteral("switch:sleepin")}}};
    NavigationView* news =
        container(QStringLiteral("local:submenu"),
                  {{QStringLiteral("Name"), QStringLiteral("news")}, {QStringLiteral("Views"), items}});
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("news")), news);
    auto* newsMenu = qobject_cast<SubMenuView*>(news->topView());
    ASSERT_NE(newsMenu, nullptr);
    EXPECT_EQ(newsMenu->name(), "news");
    EXPECT_EQ(newsMenu->rowButtons().size(), 1);

    auto* document = qobject_cast<TabbedScrollView*>(make(QStringLiteral("tab:doc.html"), subtitle));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->title(), "Entry");  // the entry's title, not the argument
    auto* video =
        qobject_cast<VideoView*>(make(QStringLiteral("video:http://127.0.0.1:1/a b.mp4"), subtitle));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->title(), "Entry");
    // The space in the address is escaped to %20, so a hand-written address still gives a valid
    // URL.
    EXPECT_EQ(video->url(), QUrl(QStringLiteral("http://127.0.0.1:1/a%20b.mp4")));

    auto* facebook = qobject_cast<FacebookShareView*>(make(QStringLiteral("local:facebook")));
    ASSERT_NE(facebook, nullptr);
    EXPECT_TRUE(facebook->children().isEmpty());
    EXPECT_EQ(make(QStringLiteral("local:facebook2")), nullptr);
    EXPECT_EQ(make(QString()), nullptr);
    // This content is just a button action, so the factory has no page for it and returns null,
    // the same as for unknown or empty content.
    EXPECT_EQ(make(QStringLiteral("local:playbackground")), nullptr);
    EXPECT_EQ(make(QStringLiteral("unknown:x")), nullptr);

    // Without the store host the store address is a web page like any other.
    MainView plain(kMainFrame, withViews({}), nullptr);
    // Declared after `plain`, so the page is destroyed before the view that made it.
    std::unique_ptr<QWidget> web(plain.viewWithContent(store, QStringLiteral("T"), {}, frame));
    EXPECT_NE(qobject_cast<htmlView*>(web.get()), nullptr);
}

TEST_F(MainViewTest, TheTitleIsEscapedOnceInTheStoreRequestAndTheShareAddress) {
    QVariantMap s = withViews(pages(1));
    s.insert(QStringLiteral("Store Host"), QStringLiteral("127.0.0.1:1"));
    MainView* view = start(s);
    // The title holds characters with a meaning in URLs: & splits items, = splits key from value,
    // # starts a fragment and % starts an escape. Each would damage the address in its own way if
    // left raw.
    globals->radio()->newTitle(QStringLiteral("Artist - A & B #1 = x 100%"));
    const QRect frame(0, 0, 320, 411);

    std::unique_ptr<iTunesSearchView> search(qobject_cast<iTunesSearchView*>(view->viewWithContent(
        QStringLiteral("http://127.0.0.1:1/WebObjects/MZStoreServices.woa/ws/wsSearch?term=%@&media=music"),
        QStringLiteral("T"), {}, frame)));
    ASSERT_NE(search, nullptr);
    const QUrl request(search->address(), QUrl::StrictMode);
    ASSERT_TRUE(request.isValid()) << search->address().toStdString();
    EXPECT_TRUE(request.fragment().isEmpty());
    const QUrlQuery query(request);
    // A raw & in the title would make a third item. Text escaped twice would still show %20 and
    // the like after the single decoding below.
    EXPECT_EQ(query.queryItems().size(), 2);
    // The search term loses the " - " between artist and title, while the shared text further down
    // keeps it.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("term"), QUrl::FullyDecoded), "Artist A & B #1 = x 100%");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("media")), "music");

    // The title goes into the text's %@ first, and the result then fills t. The link has its own &
    // and =, so it must be escaped as a whole to stay one value of u.
    const QVariantMap info{{QStringLiteral("Text"), QStringLiteral("Listening to %@")},
                           {QStringLiteral("Link"), QStringLiteral("http://127.0.0.1:1/l?a=1&b=2")}};
    for (const char* pattern :
         {"share:http://127.0.0.1:1/share?t=%@&u=%@", "share:http://127.0.0.1:1/facebook?t=%@&u=%@"}) {
        SCOPED_TRACE(pattern);
        std::unique_ptr<htmlView> share(qobject_cast<htmlView*>(
            view->viewWithContent(QLatin1String(pattern), QStringLiteral("Share"), info, frame)));
        ASSERT_NE(share, nullptr);
        const QUrl address(share->address(), QUrl::StrictMode);
        ASSERT_TRUE(address.isValid()) << share->address().toStdString();
        EXPECT_TRUE(address.fragment().isEmpty());
        const QUrlQuery shared(address);
        EXPECT_EQ(shared.queryItems().size(), 2);
        EXPECT_EQ(shared.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded),
                  "Listening to Artist - A & B #1 = x 100%");
        // No title link from the radio yet: the entry's link, also for a "facebook" address.
        EXPECT_EQ(shared.queryItemValue(QStringLiteral("u"), QUrl::FullyDecoded),
                  "http://127.0.0.1:1/l?a=1&b=2");
    }
}

TEST_F(MainViewTest, RendersTheMainScreen) {
    QVariantList views = pages(6);
    // The record is copied, changed and put back, as changing the copy alone would leave the list
    // as it was.
    QVariantMap labelled = Records::map(views[1]);
    labelled.insert(QStringLiteral("Label"), QStringLiteral("News"));
    views[1] = labelled;
    MainView* view = start(withViews(views, {{QStringLiteral("Number Of Buttons"), 5}}));
    // Lets the bar's background finish fading in, so the colours compared below are not half
    // transparent.
    Clock::step(0.31);
    const QImage shot = View::snapshot(window.get(), 1);
    EXPECT_TRUE(shot.save(testsupport::outputPath("main-view.png"), "PNG"));
    ASSERT_EQ(shot.size(), QSize(320, 480));
    // The bar at y 431 to 480: the first button on, the second off, the next arrow in the last fifth.
    EXPECT_EQ(shot.pixelColor(32, 455), kOn);
    EXPECT_EQ(shot.pixelColor(96, 450), kOff);
    // The fifth slot runs from 256 to 320 with its middle at 288. The colour is unique to the
    // arrow's off icon, so no page button can pass for it.
    EXPECT_EQ(shot.pixelColor(288, 455), kMoreOff);
    // An icon 30 wide in a 64 wide button leaves about 17 on either side, so x = 2 shows the
    // background image.
    EXPECT_EQ(shot.pixelColor(2, 433), kBar);  // the button background around the icon
    Label* caption = nullptr;
    for (Label* label : button(1)->findChildren<Label*>()) {
        // The caption is a label of its own beside the button's title label, so the title label
        // has to be skipped to find it.
        if (label != button(1)->titleLabel()) {
            caption = label;
        }
    }
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "News");
    EXPECT_EQ(caption->geometry(), QRect(0, 35, 64, 16));
    // The inset lifts the icon to make room for the caption below it.
    EXPECT_EQ(button(1)->imageEdgeInsets().bottom, 9);
    EXPECT_EQ(view->currentView(), view->viewList().value(0));
}

#include "MainViewTest.moc"

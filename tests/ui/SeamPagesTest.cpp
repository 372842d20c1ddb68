// The stand-in pages and the seams other pages build on: each made from its record and the settings,
// rendered to PNG and checked for what a later page relies on (titles, texts, kept values, where the
// add button goes, the sleep label following its slider, report row heights).
#include "tests/core/CoreFixture.h"

#include "alarm/AlarmListView.h"
#include "alarm/AlarmSleepView.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/Responds.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationBar.h"
#include "platform/views/Slider.h"
#include "platform/views/View.h"
#include "reports/NewReporterView.h"
#include "reports/SingleReporterView.h"
#include "tests/support/TestSupport.h"
#include "ui/BasicTheme.h"
#include "ui/FacebookShareView.h"
#include "ui/NavigationView.h"
#include "ui/TesmorvelNaviController.h"
#include "ui/TitleView.h"
#include "ui/htmlView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSlider>

#include <functional>
#include <memory>

namespace {

using testsupport::inkBounds;

// The page area in points. Snapshots are taken at scale 2, so a full page image is 640 × 822
// pixels, and a position given in points must be doubled before it is used on the image.
const QRect kPageFrame(0, 0, 320, 411);

// A container that only keeps what a page hands it.
class RecordingNavi : public QWidget, public TesmorvelNaviController {
public:
    void setView(QWidget*) override {}
    void pushView(QWidget*, QWidget*) override {}
    void pushView(QWidget*) override {}
    void popView() override {}
    void popTo(const QString&) override {}
    void popToFirst() override {}
    void popupView(QWidget*) override {}
    void popupView(QWidget*, int) override {}
    // Takes the button over from the page. Qt hides a widget when its parent changes, so the
    // show() has to come after setParent().
    void addToolButton(QWidget* item) override {
        toolButtons.append(item);
        item->setParent(this);
        item->show();
    }
    void setTitle(const QString&) override {}
    QWidget* topView() const override { return nullptr; }
    QRect contentBounds() const override { return rect(); }
    QRect popupBounds() const override { return rect(); }

    // Guarded pointers: an entry turns null when its button is destroyed, but it stays in the
    // list, so the size counts additions and not live buttons.
    QList<QPointer<QWidget>> toolButtons;
};

// Strict on purpose of telling full white from softened edges: 241 in each channel passes, 240 in
// any one fails.
bool isWhite(const QColor& c) {
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}
// A looser test than isWhite, which also accepts mid-bright greys: each channel must be 151 or
// more. White passes here too.
bool isLightText(const QColor& c) {
    return c.red() > 150 && c.green() > 150 && c.blue() > 150;
}
// Neutral colours brighter than near-black: (120, 115, 125) passes, while (50, 50, 50) fails on
// red and (120, 110, 120) on the green difference. There is no upper limit, so white also counts.
bool isGreyText(const QColor& c) {
    return c.red() > 60 && std::abs(c.red() - c.blue()) < 8 && std::abs(c.red() - c.green()) < 8;
}

// The ink the picker finds inside an area given in points (the image is at scale 2).
QRect inkIn(const QImage& image, const QRect& points, const std::function<bool(const QColor&)>& picks) {
    // Both corner and size are doubled: the area (0, 44, 320, 367) in points is cut out as (0, 88,
    // 640, 734) in pixels. Callers ask just whether the result is empty, so its origin does not
    // matter to them.
    const QImage part = image.copy(QRect(points.topLeft() * 2, points.size() * 2));
    return inkBounds(part, picks);
}

// Builds a report record with the given number of targets. Titles count from 1 while rows count
// from 0, so row 1 of reporterEntry(2) is "Target 2".
QVariantMap reporterEntry(int count) {
    QVariantList reporters;
    for (int i = 0; i < count; ++i) {
        reporters.append(QVariantMap{{QStringLiteral("Title"), QStringLiteral("Target %1").arg(i + 1)}});
    }
    return QVariantMap{{QStringLiteral("Content"), QStringLiteral("local:reporter")},
                       {QStringLiteral("Title"), QStringLiteral("Report")},
                       {QStringLiteral("Reporters"), reporters}};
}

class SeamPagesTest : public CoreFixture {
protected:
    // The fixture owns this object; setShared() gets the bare pointer, so it has to outlive the
    // pages that reach it that way.
    std::unique_ptr<Globals> globals;

    void SetUp() override {
        CoreFixture::SetUp();
        // The texts the alarm pages are expected to show. The %d is where the sleep page puts its
        // minutes: 15 gives "Radio stops in 15 minutes".
        const QVariantMap dictionary{
            {QStringLiteral("noAlarms"), QStringLiteral("No alarms yet.\nTap + to add one.")},
            {QStringLiteral("titleAlarmList"), QStringLiteral("Alarms")},
            {QStringLiteral("sleepInText"), QStringLiteral("Radio stops in %d minutes")}};
        // The file has to be written before loadSettings() further down. The texts sit two levels
        // deep, under Alarm and then Dictionary.
        writePlist(
            QStringLiteral("Settings.plist"),
            QVariantMap{{QStringLiteral("Application Version"), QStringLiteral("1.0")},
                        {QStringLiteral("Alarm"), QVariantMap{{QStringLiteral("Dictionary"), dictionary}}}});
        // Pure green, (0, 255, 0), so that the single reporter case can find the icon in its
        // render by colour alone.
        writeImage(bundle.path() + QStringLiteral("/icons.bundle/target.png"), 20, Qt::green);
        useBundle();
        globals = std::make_unique<Globals>();
        // Clears what is stored under the settings name before loading, so values kept from an
        // earlier run cannot mix with the ones written above. The name comes from the object,
        // hence the order.
        UserDefaults::standard().removeObject(globals->settingsName());
        globals->loadSettings();
        // The pages are constructed from a frame and a parent, with no Globals argument, so the
        // shared object and its theme must be in place before a test makes one.
        Globals::setShared(globals.get());
        globals->setTheme(std::make_shared<BasicTheme>());
    }

    void TearDown() override {
        // Widgets released with deleteLater() are destroyed here, while the settings object still
        // exists. After the reset their destructors could reach a dead object.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        globals.reset();
        CoreFixture::TearDown();
    }
};

}  // namespace

// A table of cases run by the loop at the end: make builds the page, the loop renders and saves
// it, then check inspects it. The image dates from before check, so what a check does to the page
// later is not visible in it.
TEST_F(SeamPagesTest, EachPageRendersAndKeepsWhatLaterPagesRelyOn) {
    struct Case {
        // Used for the failure trace and for the PNG's file name, so it must be unique and fit for
        // a file name; a repeated name would overwrite the earlier picture.
        const char* name;
        // Makes the page inside the parent (a 320 × 411 screen area) and acts on it before the render.
        std::function<QWidget*(QWidget& parent)> make;
        std::function<void(QWidget& page, const QImage& image, QWidget& parent)> check;
    };
    const QString news = QStringLiteral("http://127.0.0.1:8765/news.html");

    const std::vector<Case> cases{
        {"html-with-title-bar",
         [news](QWidget& parent) {
             auto* page = new htmlView(kPageFrame, &parent);
             page->setTitle(QStringLiteral("News"));
             // Set before openAddress(), so that the page already knows to hold the request back
             // when it receives the address.
             page->setHeavyPage(true);
             page->openAddress(news);
             return page;
         },
         [news](QWidget& widget, const QImage& image, QWidget&) {
             // The cast is valid because a check receives the page its own case made. Pairing it
             // with another make would be undefined behaviour.
             auto& page = static_cast<htmlView&>(widget);
             EXPECT_TRUE(page.hasTitleBar());
             EXPECT_EQ(page.titleView()->text(), QStringLiteral("News"));
             EXPECT_EQ(page.title(), QStringLiteral("News"));
             EXPECT_EQ(page.address(), news);
             EXPECT_TRUE(page.isHeavyPage());
             EXPECT_FALSE(page.isActive());
             EXPECT_FALSE(page.forcesHtmlSize());
             EXPECT_FALSE(page.opensLinksInBrowser());
             // The title's white ink is looked for in the 44-point bar. The rest of the page is
             // 411 − 44 = 367 points high, which gives the area tested next.
             EXPECT_FALSE(inkIn(image, QRect(0, 0, 320, 44), isWhite).isEmpty());
             // A heavy page waits for activate: no request yet, so no spinner either.
             EXPECT_TRUE(inkIn(image, QRect(0, 44, 320, 367), isLightText).isEmpty());
             // Activation comes after the image checks and after the render, so the picture shows
             // the waiting state.
             page.activate();
             EXPECT_TRUE(page.isActive());
             page.deactivate();
             EXPECT_FALSE(page.isActive());
         }},
        {"html-without-title-bar",
         [news](QWidget& parent) {
             // The false leaves out the title bar. The title is still stored: title() returns it
             // although titleView() is null.
             auto* page = new htmlView(kPageFrame, false, &parent);
             page->setTitle(QStringLiteral("Event"));
             page->setForceHtmlSize(true);
             page->openLinksInBrowser();
             page->openAddress(news);
             return page;
         },
         [news](QWidget& widget, const QImage& image, QWidget& parent) {
             auto& page = static_cast<htmlView&>(widget);
             EXPECT_FALSE(page.hasTitleBar());
             EXPECT_EQ(page.titleView(), nullptr);
             EXPECT_EQ(page.title(), QStringLiteral("Event"));
             EXPECT_EQ(page.address(), news);
             EXPECT_TRUE(page.forcesHtmlSize());
             EXPECT_TRUE(page.opensLinksInBrowser());
             EXPECT_FALSE(page.isHeavyPage());
             // No bar at the top: the web view starts at the top edge.
             EXPECT_TRUE(inkIn(image, QRect(0, 0, 320, 44), isWhite).isEmpty());
             ASSERT_NE(page.webView(), nullptr);
             EXPECT_EQ(page.webView()->geometry(), QRect(0, 0, 320, 411));
             // Unlike the heavy page, this one starts at openAddress(), so some light ink is
             // expected in its area.
             EXPECT_FALSE(inkIn(image, QRect(0, 0, 320, 411), isLightText).isEmpty());
             // The right button is remembered, not taken over.
             auto* button = new Button(&parent);
             page.setRightButton(button);
             EXPECT_EQ(page.rightButton(), button);
             EXPECT_EQ(button->parentWidget(), &parent);
             // The button is deleted while the page still refers to it. The getter must then give
             // null, which shows that the page tracks the button's lifetime instead of keeping a
             // stale pointer.
             delete button;
             EXPECT_EQ(page.rightButton(), nullptr);
         }},
        {"empty-share-page",
         [](QWidget& parent) {
             // A strong colour behind the page, so that anything the page paints itself would
             // stand out.
             View::setBackgroundColor(&parent, Qt::red);
             return new FacebookShareView(
                 kPageFrame, QVariantMap{{QStringLiteral("Title"), QStringLiteral("Share")}}, &parent);
         },
         [](QWidget& page, const QImage&, QWidget& parent) {
             // The search is recursive and by QObject, so it would also find layouts, timers and
             // other helpers that are not widgets.
             EXPECT_TRUE(page.findChildren<QObject*>().isEmpty());
             EXPECT_EQ(page.geometry(), kPageFrame);
             EXPECT_FALSE(View::backgroundColor(&page).isValid());
             EXPECT_FALSE(responds(&page, "title"));
             EXPECT_FALSE(responds(&page, "activate"));
             // The red parent shows through everywhere.
             const QImage screen = View::snapshot(&parent, 2);
             // The picker is turned round: every pixel that is not red counts as ink, so an empty
             // rectangle means the page painted nothing. The parent is rendered afresh because the
             // image passed in covers the page alone.
             EXPECT_EQ(inkBounds(screen, [](const QColor& c) { return c != QColor(Qt::red); }), QRect());
         }},
        {"alarm-list", [](QWidget& parent) { return new AlarmListView(kPageFrame, &parent); },
         [this](QWidget& widget, const QImage& image, QWidget& parent) {
             auto& page = static_cast<AlarmListView&>(widget);
             EXPECT_EQ(send(&page, "title").toString(), QStringLiteral("Alarms"));
             EXPECT_TRUE(responds(&page, "deactivate"));
             EXPECT_TRUE(responds(&page, "subviewWillClose"));
             EXPECT_EQ(page.noAlarmsLabel()->text(), QStringLiteral("No alarms yet.\nTap + to add one."));
             EXPECT_EQ(page.noAlarmsLabel()->numberOfLines(), 4);
             EXPECT_FALSE(inkIn(image, QRect(0, 0, 320, 200), isGreyText).isEmpty());
             // These are pixels: (4, 800) is the point (2, 400), close to the bottom left corner
             // of the 411-point page and clear of the label.
             EXPECT_EQ(image.pixelColor(4, 2 * 400), QColor(Qt::black));  // the theme's background
             // Not in a container yet: the button waits on the page, unseen.
             Button* add = page.addButton();
             ASSERT_NE(add, nullptr);
             EXPECT_EQ(add->parentWidget(), &page);
             // isHidden() tells of an explicit hide. isVisible() would be false anyway here, as
             // the parent has not been shown yet.
             EXPECT_TRUE(add->isHidden());
             EXPECT_EQ(add->title(), QStringLiteral("+"));
             EXPECT_EQ(add->size(), QSize(44, 44));

             auto* navi = new RecordingNavi;
             navi->setParent(&parent);
             // The cast passes the container as its QWidget base, the argument type used for this
             // message; the page must find the controller side of it by itself.
             send(&page, "setNavi", static_cast<QWidget*>(navi));
             EXPECT_EQ(page.navi(), navi);
             ASSERT_EQ(navi->toolButtons.size(), 1);
             EXPECT_EQ(navi->toolButtons.first(), add);
             // The button now belongs to the container, yet its tap must still reach the page's
             // handler, which is seen through the log.
             add->sendTouchUpInside();
             EXPECT_TRUE(
                 globals->logString().contains(QStringLiteral("alarm editor not part of this build")));
             // Showing the page later adds nothing more.
             parent.show();
             EXPECT_EQ(navi->toolButtons.size(), 1);
             send(&page, "deactivate");
             // The null is cast so that the argument still has the type QWidget*. No result is
             // checked; the page must accept the call with no widget given.
             send(&page, "subviewWillClose", static_cast<QWidget*>(nullptr));
             parent.hide();
         }},
        {"alarm-sleep", [](QWidget& parent) { return new AlarmSleepView(kPageFrame, &parent); },
         [](QWidget& widget, const QImage& image, QWidget&) {
             auto& page = static_cast<AlarmSleepView&>(widget);
             EXPECT_EQ(page.minutes(), 1);
             EXPECT_EQ(page.label()->text(), QStringLiteral("Radio stops in 1 minutes"));
             EXPECT_FLOAT_EQ(page.slider()->minimumValue(), 1);
             EXPECT_FLOAT_EQ(page.slider()->maximumValue(), 15);
             // The theme's row background covers the page, the label's ink on it.
             EXPECT_GT(image.pixelColor(4, 2 * 400).alpha(), 0);
             EXPECT_GT(image.pixelColor(4, 2 * 400).lightness(), 20);
             // Moved as a person would: to the right end, then back to the left.
             page.slider()->control()->setValue(Slider::Steps);
             EXPECT_EQ(page.minutes(), 15);
             EXPECT_EQ(page.label()->text(), QStringLiteral("Radio stops in 15 minutes"));
             page.slider()->control()->setValue(0);
             EXPECT_EQ(page.minutes(), 1);
             EXPECT_EQ(page.label()->text(), QStringLiteral("Radio stops in 1 minutes"));
         }},
        {"reporter-two-rows",
         [](QWidget& parent) {
             auto* page = new NewReporterView(QRect(0, 0, 320, 300), &parent);
             send(page, "setInfo", reporterEntry(2));
             return page;
         },
         [this](QWidget& widget, const QImage& image, QWidget&) {
             auto& page = static_cast<NewReporterView&>(widget);
             EXPECT_TRUE(Records::equal(page.info(), reporterEntry(2)));
             ASSERT_EQ(page.rows().size(), 2);
             EXPECT_EQ(page.rows()[0]->geometry(), QRect(0, 0, 320, 150));
             // Two rows share the 300-point page evenly: 300 / 2 = 150 each, the second starting
             // at 150.
             EXPECT_EQ(page.rows()[1]->geometry(), QRect(0, 150, 320, 150));
             EXPECT_EQ(page.rows()[1]->title(), QStringLiteral("Target 2"));
             EXPECT_FALSE(page.rows()[0]->backgroundImage().isNull());
             // Pixel row 150 is point 75, the middle of the first 150-point row, near its left
             // edge.
             EXPECT_GT(image.pixelColor(4, 2 * 75).lightness(),
                       20);  // the row background, not the black page
             page.rows()[0]->sendTouchUpInside();
             EXPECT_TRUE(globals->logString().contains(QStringLiteral("reports are not part of this build")));
         }},
        {"reporter-six-rows",
         [](QWidget& parent) {
             auto* page = new NewReporterView(QRect(0, 0, 320, 300), &parent);
             page->setInfo(reporterEntry(3));
             page->setInfo(reporterEntry(6));  // built anew
             return page;
         },
         [](QWidget& widget, const QImage&, QWidget&) {
             auto& page = static_cast<NewReporterView&>(widget);
             EXPECT_TRUE(Records::equal(page.info(), reporterEntry(6)));
             ASSERT_EQ(page.rows().size(), 6);
             // Counts the buttons below the page, not just those in rows(). If the three from the
             // first record were left behind, this would be 9.
             EXPECT_EQ(page.findChildren<Button*>().size(), 6);
             for (int i = 0; i < 6; ++i) {
                 // An even share would be 300 / 6 = 50 points, but rows do not shrink that far:
                 // each is 65 high. Together they take 390 points, 90 more than the page's height.
                 EXPECT_EQ(page.rows()[i]->geometry(), QRect(0, 65 * i, 320, 65)) << i;
             }
             EXPECT_EQ(page.rows()[5]->title(), QStringLiteral("Target 6"));
         }},
        {"reporter-single",
         [](QWidget& parent) {
             auto* page = new SingleReporterView(kPageFrame, &parent);
             // Two reporters are passed although this page shows one. The first supplies title,
             // subtitle and icon; the second has just a title and must still be kept in the
             // record.
             send(page, "setInfo",
                  QVariantMap{
                      {QStringLiteral("Reporters"),
                       QVariantList{QVariantMap{{QStringLiteral("Title"), QStringLiteral("Traffic")},
                                                {QStringLiteral("Subtitle"),
                                                 QStringLiteral("Tell us about the roads")},
                                                {QStringLiteral("Icon"), QStringLiteral("target.png")}},
                                    QVariantMap{{QStringLiteral("Title"), QStringLiteral("Second")}}}}});
             return page;
         },
         [](QWidget& widget, const QImage& image, QWidget&) {
             auto& page = static_cast<SingleReporterView&>(widget);
             EXPECT_EQ(page.titleLabel()->text(), QStringLiteral("Traffic"));
             EXPECT_EQ(page.subtitleLabel()->text(), QStringLiteral("Tell us about the roads"));
             EXPECT_EQ(Records::list(page.info().value(QStringLiteral("Reporters"))).size(), 2);
             ASSERT_FALSE(page.iconView()->image().isNull());
             // The icon shows inside the panel.
             const QRect green = inkBounds(
                 image, [](const QColor& c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; });
             ASSERT_FALSE(green.isEmpty());
             // The green search ran over the whole image, so its bounds are in pixels and the 320
             // × 140 point panel is doubled to match.
             EXPECT_TRUE(QRect(0, 0, 2 * 320, 2 * 140).contains(green));
             EXPECT_FALSE(inkIn(image, QRect(80, 10, 230, 120), [](const QColor& c) {
                              return c.lightness() < 60;
                          }).isEmpty());  // dark title text on the light panel
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        parent.resize(kPageFrame.size());
        // The page is a child of this round's parent, which destroys it at the end of the round,
        // so no case sees widgets from another.
        QWidget* page = c.make(parent);
        ASSERT_NE(page, nullptr);
        const QImage image = View::snapshot(page, 2);
        ASSERT_FALSE(image.isNull());
        // Saved before the check runs, so the picture is there to look at when a check fails.
        ASSERT_TRUE(
            image.save(testsupport::outputPath(QStringLiteral("seam-%1.png").arg(QLatin1String(c.name)))));
        // A failed ASSERT inside a check returns from that lambda alone and the loop goes on to
        // the next case, whereas one in this loop body ends the test.
        c.check(*page, image, parent);
    }
}

// Two lists know the same container, but one is placed in it and the other lies beside it. Knowing
// the container is not enough to hand over the button; the list must be inside it when shown.
TEST_F(SeamPagesTest, TheAlarmListPutsItsButtonInTheRegisteredContainerOnlyWhenInsideIt) {
    QWidget screen;
    screen.resize(320, 480);
    NavigationView* navi =
        globals->newNaviWithFrame(QRect(0, 0, 320, 411), QStringLiteral("toot"), QStringLiteral("alarm"));
    navi->setParent(&screen);
    // Made without a parent and sized to the container's content area; setView() then takes it in.
    auto* inside = new AlarmListView(navi->contentBounds());
    navi->setView(inside);
    // A bare list elsewhere on the screen while the container is registered.
    auto* bare = new AlarmListView(QRect(0, 0, 320, 411), &screen);

    EXPECT_EQ(inside->navi(), navi);
    // Nobody set a container on this list: it finds the registered one. That is why a non-null
    // navi() cannot decide where the button goes.
    EXPECT_EQ(bare->navi(), navi);
    ASSERT_NE(navi->naviBar()->topItem(), nullptr);
    EXPECT_EQ(navi->naviBar()->topItem()->rightItem(), nullptr);  // nothing before it is shown
    screen.show();
    // Becoming visible is awaited before the bar is checked, since the button is added on showing
    // and not on setView().
    ASSERT_TRUE(testsupport::waitUntil([&] { return inside->isVisible(); }));
    EXPECT_EQ(navi->naviBar()->topItem()->rightItem(), inside->addButton());
    // The bare list has been shown along with the screen too, yet its button stays on it, hidden.
    EXPECT_EQ(bare->addButton()->parentWidget(), bare);
    EXPECT_TRUE(bare->addButton()->isHidden());
    screen.hide();
}

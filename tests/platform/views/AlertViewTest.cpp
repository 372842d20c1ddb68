// Alerts, action sheets and sliders: window-modal without a nested event loop, button indexes, the
// frontmost alert, custom views, rendered pixels.
#include "platform/foundation/Clock.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/AlertView.h"
#include "platform/views/Slider.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <memory>

namespace {

// Runs pending deleteLater() calls without an event loop. The repeated passes also cover deletions
// that are posted while earlier ones run.
void deletePostedObjects() {
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Takes points and reads the pixel they fall in: at a ratio of 2, the point (160, 20) reads the
// pixel (320, 40). Fractions are cut off, so 0.5 at that ratio is pixel 1.
QColor pixelAt(const QImage& image, double x, double y) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(int(x * scale), int(y * scale));
}

// A key window for the alerts to open over; whatever a test leaves open goes with it.
class Alerts : public ::testing::Test {
protected:
    // Alerts take the key window as their parent, so it has to be key before a test shows one.
    void SetUp() override {
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The window goes first and deletes its child dialogs. Deletions still pending run next,
        // and the clock is reset last because some tests change its rate.
        window.reset();
        deletePostedObjects();
        Clock::reset();
    }
    // In global coordinates, because an alert is a window of its own and its geometry() is given
    // on the screen.
    QPoint windowCentre() const { return window->mapToGlobal(window->rect().center()); }

    std::unique_ptr<Window> window;
};

// The push button the alert shows for the index.
QPushButton* buttonOf(QWidget* dialog, const QRect& frame) {
    // Both the frame and childAt() use the dialog's coordinates. The result is null where the
    // dialog has no child or one that is not a push button.
    return qobject_cast<QPushButton*>(dialog->childAt(frame.center()));
}

}  // namespace

TEST_F(Alerts, ShowOpensWindowModalOverTheKeyWindowAndReturnsAtOnce) {
    auto* alert = new AlertView(QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("Cancel"),
                                {QStringLiteral("OK")});
    // A nested event loop inside show() would run this before show() returns.
    bool loopTurned = false;
    QTimer::singleShot(0, [&loopTurned]() { loopTurned = true; });
    alert->show();
    EXPECT_FALSE(loopTurned);

    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->isShown());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->parentWidget(), window.get());
    EXPECT_EQ(alert->width(), AlertView::Width);
    // manhattanLength() adds the distances on both axes, so 2 leaves one point of rounding for
    // each.
    EXPECT_LE((alert->geometry().center() - windowCentre()).manhattanLength(), 2);
    EXPECT_EQ(AlertView::frontmost(), alert);
    EXPECT_EQ(AlertView::visibleAlerts(), QList<AlertView*>{alert});
}

TEST(AlertViewButtons, CancelComesFirstAndTheOthersFollow) {
    struct Case {
        QString cancel;
        QStringList others;
        // -1 when no cancel title is given; otherwise cancel has index 0 and moves the other
        // buttons up by one.
        int cancelIndex;
        QStringList titles;
    };
    const Case cases[] = {
        {QStringLiteral("Cancel"),
         {QStringLiteral("Once"), QStringLiteral("Always")},
         0,
         {QStringLiteral("Cancel"), QStringLiteral("Once"), QStringLiteral("Always")}},
        {QString(), {QStringLiteral("OK")}, -1, {QStringLiteral("OK")}},
        {QStringLiteral("Close"), {}, 0, {QStringLiteral("Close")}},
        {QString(), {}, -1, {}},
    };
    for (const Case& c : cases) {
        AlertView alert(QStringLiteral("T"), QString(), c.cancel, c.others);
        EXPECT_EQ(alert.cancelButtonIndex(), c.cancelIndex) << c.cancel.toStdString();
        ASSERT_EQ(alert.numberOfButtons(), c.titles.size());
        for (int i = 0; i < c.titles.size(); ++i) {
            EXPECT_EQ(alert.buttonTitleAtIndex(i), c.titles[i]);
        }
        // One past the last index and -1 are both allowed and give an empty title. For the case
        // without buttons the first of these is index 0.
        EXPECT_EQ(alert.buttonTitleAtIndex(c.titles.size()), QString());
        EXPECT_EQ(alert.buttonTitleAtIndex(-1), QString());
    }
}

TEST(AlertViewButtons, TwoSitSideBySideMoreAreStackedWithCancelLast) {
    AlertView pair(QStringLiteral("T"), QString(), QStringLiteral("Cancel"), {QStringLiteral("OK")});
    // The frames are laid out on construction already; neither alert is ever shown here.
    EXPECT_EQ(pair.buttonFrame(0).top(), pair.buttonFrame(1).top());
    EXPECT_LT(pair.buttonFrame(0).right(), pair.buttonFrame(1).left());

    AlertView stack(QStringLiteral("T"), QString(), QStringLiteral("Cancel"),
                    {QStringLiteral("A"), QStringLiteral("B")});
    // With three buttons the order on screen is 1, 2, 0, so an index says nothing about how far
    // down a button sits.
    EXPECT_LT(stack.buttonFrame(1).bottom(), stack.buttonFrame(2).top());
    EXPECT_LT(stack.buttonFrame(2).bottom(), stack.buttonFrame(0).top());
    EXPECT_LE(stack.buttonFrame(0).bottom(), stack.height());
}

TEST_F(Alerts, PressingAButtonCallsBackWhileOpenThenClosesAndDeletesTheAlert) {
    auto* alert = new AlertView(QStringLiteral("Title"), QString(), QStringLiteral("Cancel"),
                                {QStringLiteral("One"), QStringLiteral("Two")});
    alert->setTag(7);
    QList<int> pressed;
    bool openDuringCallback = false;
    int tagSeen = 0;
    // The callback runs while the alert is still open and frontmost, so it can read the alert's
    // state, such as the tag, before the alert closes.
    alert->onClicked([&](AlertView& a, int index) {
        pressed.append(index);
        openDuringCallback = a.isVisible() && AlertView::frontmost() == &a;
        tagSeen = a.tag();
    });
    // Turns null by itself when the alert is deleted, which tells closing and deleting apart
    // below.
    QPointer<AlertView> watch(alert);
    EXPECT_FALSE(alert->pressButton(1)) << "not shown yet";
    alert->show();

    // The valid indexes are 0 for Cancel, 1 for One and 2 for Two. A refused index neither calls
    // back nor closes the alert, so the press of 2 still works.
    EXPECT_FALSE(alert->pressButton(3));
    EXPECT_FALSE(alert->pressButton(-1));
    EXPECT_TRUE(alert->pressButton(2));
    EXPECT_EQ(pressed, QList<int>{2});
    EXPECT_TRUE(openDuringCallback);
    EXPECT_EQ(tagSeen, 7);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(AlertView::frontmost(), nullptr);
    // The alert is closed but not deleted yet, so the pointer may still be used. Deletion waits
    // for the deferred delete event sent below.
    EXPECT_FALSE(alert->pressButton(0)) << "a closed alert takes no more presses";
    EXPECT_EQ(pressed, QList<int>{2});
    ASSERT_TRUE(watch);
    deletePostedObjects();
    EXPECT_TRUE(watch.isNull());
}

TEST_F(Alerts, ItsOwnButtonsPressWithTheirIndexes) {
    auto* alert =
        new AlertView(QStringLiteral("Title"), QString(), QStringLiteral("Cancel"), {QStringLiteral("OK")});
    // Neither a button index nor the -1 that stands for a missing button, so an unchanged value
    // cannot pass for a press.
    int pressed = -2;
    alert->onClicked([&](AlertView&, int index) { pressed = index; });
    alert->show();
    QPushButton* ok = buttonOf(alert, alert->buttonFrame(1));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    // click() runs the connected slots before it returns, so the result can be checked at once. It
    // takes the same course as pressButton(): callback, then close.
    ok->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(Alerts, EscapePressesCancelAndIsIgnoredWithoutOne) {
    auto* withCancel =
        new AlertView(QStringLiteral("A"), QString(), QStringLiteral("Cancel"), {QStringLiteral("OK")});
    auto* withoutCancel = new AlertView(QStringLiteral("B"), QString(), QString(), {QStringLiteral("OK")});
    QList<int> pressed;
    withCancel->onClicked([&](AlertView&, int index) { pressed.append(index); });
    // Adding 10 tells the two alerts apart in the shared list: a press of this one's OK would show
    // up as 10.
    withoutCancel->onClicked([&](AlertView&, int index) { pressed.append(10 + index); });
    withCancel->show();
    withoutCancel->show();

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(withoutCancel, &escape);
    // Neither Escape nor close() may get rid of an alert without a cancel button, since no index
    // could be reported for it.
    withoutCancel->close();
    EXPECT_TRUE(withoutCancel->isVisible());
    // The event is sent straight to the alert, so it need not be frontmost or hold the focus.
    QCoreApplication::sendEvent(withCancel, &escape);
    EXPECT_FALSE(withCancel->isVisible());
    // One entry, the cancel index of the first alert: the alert without cancel has not called
    // back.
    EXPECT_EQ(pressed, QList<int>{0});
}

TEST_F(Alerts, FrontmostIsTheLastShownStillOpen) {
    auto* first = new AlertView(QStringLiteral("First"), QString(), QStringLiteral("OK"), {});
    auto* second = new AlertView(QStringLiteral("Second"), QString(), QStringLiteral("OK"), {});
    auto* third = new AlertView(QStringLiteral("Third"), QString(), QStringLiteral("OK"), {});
    EXPECT_EQ(AlertView::frontmost(), nullptr);
    first->show();
    second->show();
    third->show();
    // The list runs from the first shown to the last shown, and frontmost() is its last entry.
    EXPECT_EQ(AlertView::visibleAlerts(), (QList<AlertView*>{first, second, third}));
    // Closing an alert in the middle takes it out of the list without changing which one is
    // frontmost.
    second->pressButton(0);
    EXPECT_EQ(AlertView::frontmost(), third);
    third->dismissWithClickedButtonIndex(0);
    EXPECT_EQ(AlertView::frontmost(), first);
    // Deleted without being closed first. The list has to drop it here too, or frontmost() would
    // hand out a dangling pointer.
    delete first;
    EXPECT_EQ(AlertView::frontmost(), nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(Alerts, TitleChangesWhileShownAndTheAlertStaysCentred) {
    auto* alert = new AlertView(QStringLiteral("Sleep in 30 minutes"), QStringLiteral("Move the slider."),
                                QStringLiteral("Cancel"), {QStringLiteral("Start")});
    alert->show();
    const int before = alert->height();
    const QRect okBefore = alert->buttonFrame(1);

    alert->setTitle(QStringLiteral("Sleep in 45 minutes"));
    EXPECT_EQ(alert->title(), QStringLiteral("Sleep in 45 minutes"));
    // The new title takes as many lines as the old one, so the layout keeps its height.
    EXPECT_EQ(alert->height(), before);
    EXPECT_TRUE(alert->isVisible());

    // A title over several lines pushes the rest down and the alert grows about its centre.
    alert->setTitle(QStringLiteral("A much longer title that cannot fit on one line of the alert at all"));
    EXPECT_GT(alert->height(), before);
    // Button frames are relative to the alert's own top, so this shows the buttons moving down
    // inside it and not the alert moving on the screen.
    EXPECT_GT(alert->buttonFrame(1).top(), okBefore.top());
    EXPECT_LE((alert->geometry().center() - windowCentre()).manhattanLength(), 2);
    EXPECT_EQ(AlertView::frontmost(), alert);
}

TEST_F(Alerts, SliderSubviewSitsWhereAskedAboveTheButtons) {
    auto* alert = new AlertView(QStringLiteral("Volume"), QStringLiteral("Alarm loudness"),
                                QStringLiteral("Cancel"), {QStringLiteral("OK")});
    // Created without a parent; addSubview() makes it a child of the alert, which then deletes it.
    auto* slider = new Slider;
    slider->setValue(0.5f);
    // Centred on the alert's middle, just below the message.
    const QPoint centre(AlertView::Width / 2, alert->customAreaTop() + 12);
    QRect frame(0, 0, 240, 23);
    frame.moveCenter(centre);
    alert->addSubview(slider, frame);
    alert->show();

    EXPECT_EQ(slider->parentWidget(), alert);
    EXPECT_EQ(slider->geometry(), frame);
    // The buttons are moved below the added view, so its frame has to be passed in before the
    // button frames are read.
    EXPECT_GT(alert->buttonFrame(0).top(), frame.bottom());
    EXPECT_GT(alert->buttonFrame(1).top(), frame.bottom());

    // Drawn at two pixels a point; pixelAt() below goes on taking points.
    const QImage image = View::snapshot(alert, 2);
    ASSERT_TRUE(image.save(testsupport::outputPath("alert-slider.png")));
    EXPECT_EQ(image.size(), alert->size() * 2);
    // The thumb at the slider's middle is light; the panel around the slider is dark blue; the rounded
    // corner outside the panel is transparent.
    const QColor thumb = pixelAt(image, centre.x(), centre.y());
    EXPECT_GT(thumb.lightness(), 200) << thumb.name().toStdString();
    const QColor panel = pixelAt(image, 6, centre.y());
    EXPECT_LT(panel.lightness(), 110) << panel.name().toStdString();
    EXPECT_GT(panel.blue(), panel.red());
    // Left of the thumb the track is filled blue, right of it white.
    const QColor filled = pixelAt(image, frame.left() + 40, centre.y());
    const QColor empty = pixelAt(image, frame.right() - 40, centre.y());
    EXPECT_GT(filled.blue(), filled.red() + 60) << filled.name().toStdString();
    EXPECT_GT(empty.lightness(), 200) << empty.name().toStdString();
    EXPECT_EQ(pixelAt(image, 0.5, 0.5).alpha(), 0);
}

TEST(SliderTest, KeepsFloatValuesWithinItsRange) {
    Slider slider;
    EXPECT_EQ(slider.minimumValue(), 0.0f);
    EXPECT_EQ(slider.maximumValue(), 1.0f);
    slider.setValue(0.123f);
    // Compared exactly: the slider keeps the float it was given and does not work it out again
    // from the whole-number position of its control.
    EXPECT_EQ(slider.value(), 0.123f);
    // The control counts in steps over the range: 0.123 of the way from 0 to 1 is step 1230.
    EXPECT_EQ(slider.control()->value(), 1230);
    slider.setValue(3);
    EXPECT_EQ(slider.value(), 1.0f);
    slider.setValue(-1);
    EXPECT_EQ(slider.value(), 0.0f);

    // The upper end is raised first. Raising the lower end to 15 then lifts the value from 0 to
    // 15.
    slider.setMaximumValue(120);
    slider.setMinimumValue(15);
    EXPECT_EQ(slider.value(), 15.0f);
    slider.setValue(67.5f);
    // (67.5 - 15) / (120 - 15) = 52.5 / 105, which is half of the steps.
    EXPECT_EQ(slider.control()->value(), Slider::Steps / 2);
    // The lower end passes the current 67.5, so the value is pushed up to 100.
    slider.setMinimumValue(100);
    EXPECT_EQ(slider.value(), 100.0f);
    // An upper end below the lower one is held at the lower one, here 100, so the range is never
    // turned round.
    slider.setMaximumValue(50);
    EXPECT_EQ(slider.maximumValue(), 100.0f);
}

TEST(SliderTest, CallsBackForMovesOfThePersonNotForSetValue) {
    Slider slider;
    slider.setMinimumValue(10);
    slider.setMaximumValue(20);
    QList<float> seen;
    slider.onValueChanged([&](Slider& s) { seen.append(s.value()); });
    slider.setValue(12);
    EXPECT_TRUE(seen.isEmpty());

    // Moving the inner control stands in for a drag. A quarter of the way from 10 to 20 is 12.5.
    slider.control()->setValue(Slider::Steps / 4);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_FLOAT_EQ(seen[0], 12.5f);

    // Not continuous: one call when the thumb is let go.
    seen.clear();
    slider.setContinuous(false);
    // While the thumb counts as held, the two moves below stay silent. Letting go reports the last
    // position once, the full 20, and not the halfway value.
    slider.control()->setSliderDown(true);
    slider.control()->setValue(Slider::Steps / 2);
    slider.control()->setValue(Slider::Steps);
    EXPECT_TRUE(seen.isEmpty());
    slider.control()->setSliderDown(false);
    EXPECT_EQ(seen, QList<float>{20.0f});
}

TEST(ActionSheetButtons, DestructiveFirstThenOthersThenCancel) {
    ActionSheet full(QStringLiteral("Share"), QStringLiteral("Cancel"), QStringLiteral("Delete"),
                     {QStringLiteral("Mail"), QStringLiteral("Copy")});
    // The indexes are Delete 0, Mail 1, Copy 2, Cancel 3. Unlike in an alert, cancel comes last,
    // so code cannot take index 0 for cancel on both.
    EXPECT_EQ(full.numberOfButtons(), 4);
    EXPECT_EQ(full.destructiveButtonIndex(), 0);
    EXPECT_EQ(full.firstOtherButtonIndex(), 1);
    EXPECT_EQ(full.cancelButtonIndex(), 3);
    EXPECT_EQ(full.buttonTitleAtIndex(0), QStringLiteral("Delete"));
    EXPECT_EQ(full.buttonTitleAtIndex(2), QStringLiteral("Copy"));
    EXPECT_EQ(full.buttonTitleAtIndex(3), QStringLiteral("Cancel"));

    ActionSheet plain(QString(), QString(), QString(), {QStringLiteral("Only")});
    // A missing title takes no index, so the other buttons move down to start at 0.
    EXPECT_EQ(plain.destructiveButtonIndex(), -1);
    EXPECT_EQ(plain.cancelButtonIndex(), -1);
    EXPECT_EQ(plain.firstOtherButtonIndex(), 0);
    ActionSheet none(QString(), QStringLiteral("Cancel"), QStringLiteral("Delete"), {});
    // Without other buttons the answer is -1 and not 1, the index where they would have begun.
    EXPECT_EQ(none.firstOtherButtonIndex(), -1);
}

TEST_F(Alerts, ActionSheetSlidesUpOverTheWindowAndClosesOnAPress) {
    // Runs the clock at ten times its rate so that the slide is soon over; TearDown resets it.
    Clock::setRate(10);
    auto* sheet = new ActionSheet(QStringLiteral("Share this station"), QStringLiteral("Cancel"),
                                  QStringLiteral("Delete"), {QStringLiteral("Mail"), QStringLiteral("Copy")});
    QList<int> pressed;
    sheet->onClicked([&](ActionSheet& s, int index) {
        EXPECT_TRUE(s.isVisible());
        pressed.append(index);
    });
    // A child of the window, to show that the sheet is attached to the window around the given
    // view and not to the view.
    auto* content = new QWidget(window.get());
    bool loopTurned = false;
    QTimer::singleShot(0, [&loopTurned]() { loopTurned = true; });
    sheet->showInView(content);
    EXPECT_FALSE(loopTurned);

    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window.get());
    // The sheet itself covers the whole window from the start; what slides is the panel inside it.
    EXPECT_EQ(sheet->geometry(), QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    EXPECT_GE(sheet->panelFrame().top(), window->height() - 1) << "starts below the bottom edge";
    EXPECT_EQ(ActionSheet::frontmost(), sheet);

    // QRect::bottom() is the last row inside the rectangle, so in a window 480 high a panel flush
    // with the edge ends at 479.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->panelFrame().bottom() == window->height() - 1; }));
    // 480 / 2 + 80 = 320: the panel's top has to come to rest above that row.
    EXPECT_LT(sheet->panelFrame().top(), window->height() / 2 + 80);
    // The buttons in index order top down, cancel set apart at the bottom.
    for (int i = 1; i < sheet->numberOfButtons(); ++i) {
        EXPECT_LT(sheet->buttonFrame(i - 1).bottom(), sheet->buttonFrame(i).top());
    }
    const QImage image = View::snapshot(sheet, 2);
    ASSERT_TRUE(image.save(testsupport::outputPath("action-sheet.png")));
    const QColor destructive = pixelAt(image, 160, sheet->buttonFrame(0).center().y() + 6);
    EXPECT_GT(destructive.red(), destructive.blue() + 60) << destructive.name().toStdString();
    // Above the panel the window is dimmed, not hidden.
    EXPECT_GT(pixelAt(image, 160, 20).alpha(), 0);
    // The snapshot holds the sheet alone, so the dimming shows as partial alpha here and not as a
    // darker window.
    EXPECT_LT(pixelAt(image, 160, 20).alpha(), 160);

    QPointer<ActionSheet> watch(sheet);
    EXPECT_TRUE(sheet->pressButton(sheet->cancelButtonIndex()));
    EXPECT_EQ(pressed, QList<int>{3});
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(ActionSheet::frontmost(), nullptr);
    // As with an alert, closing only posts the deletion. The sheet exists until this call.
    deletePostedObjects();
    EXPECT_TRUE(watch.isNull());
}

TEST_F(Alerts, ActionSheetFrontmostFollowsAndItsButtonsPress) {
    Clock::setRate(10);
    auto* first =
        new ActionSheet(QStringLiteral("First"), QStringLiteral("Cancel"), QString(), {QStringLiteral("A")});
    auto* second =
        new ActionSheet(QStringLiteral("Second"), QStringLiteral("Cancel"), QString(), {QStringLiteral("B")});
    int pressed = -1;
    second->onClicked([&](ActionSheet&, int index) { pressed = index; });
    first->showInView(nullptr);
    second->showInView(window.get());
    EXPECT_EQ(first->parentWidget(), window.get()) << "no view: the key window";
    EXPECT_EQ(ActionSheet::visibleSheets(), (QList<ActionSheet*>{first, second}));
    // The panel starts below the window's edge, where childAt() would find no button, so the
    // lookup waits for the slide to end.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return second->panelFrame().bottom() == window->height() - 1; }));
    QPushButton* b = qobject_cast<QPushButton*>(second->childAt(second->buttonFrame(0).center()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), QStringLiteral("B"));
    b->click();
    EXPECT_EQ(pressed, 0);
    // Pressing the second sheet closes it alone, and the first one, still open, is frontmost
    // again.
    EXPECT_EQ(ActionSheet::frontmost(), first);
}

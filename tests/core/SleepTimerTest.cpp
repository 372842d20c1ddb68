// The sleep timer: its dialog and slider, its ticks, and the stop of a playing stream at its end.
#include "CoreFixture.h"

#include "core/playback/Radio.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/AlertView.h"
#include "platform/views/Slider.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"

namespace {

// Drives the sleep timer of Globals through its dialog, through direct calls, and up to the moment
// it stops a playing stream. The fixture loads a plist with the alarm texts into a shared Globals
// and listens to two notifications: the values of "sleepintick" are collected in order, and each
// "sleepinend" is counted. Alerts are reached through static lists, so they are dismissed before
// and after each test; otherwise a leftover could be taken for the dialog under test.
class SleepTimerTest : public CoreFixture {
protected:
    std::unique_ptr<Globals> globals;
    QObject observer;
    QList<qint64> ticks;
    int ends = 0;

    void SetUp() override {
        CoreFixture::SetUp();
        for (AlertView* alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1);
        // The %d takes the chosen minutes, as in "Stops in 5 min". There is no version key, so the
        // bundle counts as version 0 and still wins against a cache without one.
        QVariantMap settings{{QStringLiteral("Alarm"),
                              QVariantMap{{QStringLiteral("Dictionary"),
                                           QVariantMap{{QStringLiteral("sleepInText"), QStringLiteral("Stops in %d min")},
                                                       {QStringLiteral("ok"), QStringLiteral("Start")},
                                                       {QStringLiteral("cancel"), QStringLiteral("Cancel")},
                                                       {QStringLiteral("sleepInEndText"), QStringLiteral("Good night")}}}}}};
        writePlist(QStringLiteral("Settings.plist"), settings);
        useBundle();
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(&observer, "sleepintick", [this](const QVariant& v) { ticks << v.toLongLong(); });
        center.addObserver(&observer, "sleepinend", [this](const QVariant&) { ++ends; });
    }
    void TearDown() override {
        for (AlertView* alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1);
        // The shared pointer goes first; after the reset it would point to a destroyed object.
        Globals::setShared(nullptr);
        globals.reset();
        CoreFixture::TearDown();
    }
};

}  // namespace

TEST_F(SleepTimerTest, TheDialogChoosesMinutesInStepsOfFive) {
    globals->setSleepin();
    AlertView* dialog = AlertView::frontmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->tag(), 666);
    EXPECT_EQ(dialog->title(), "Stops in 5 min");
    auto* slider = dialog->findChild<Slider*>();
    ASSERT_NE(slider, nullptr);
    struct Case {
        float value;
        int minutes;
    };
    // The nearest multiple of five wins: 12.4 / 5 is 2.48, so 2 steps or 10 minutes. The half in
    // 32.5 / 5 = 6.5 goes down, to 30.
    for (const Case& c : {Case{59.6f, 60}, Case{12.4f, 10}, Case{7.4f, 5}, Case{9.6f, 10}, Case{32.5f, 30}}) {
        slider->setValue(c.value);
        globals->sleepinSlider(*slider);
        EXPECT_EQ(globals->sleepinMinutes(), c.minutes) << c.value;
        // The handler writes the rounded value back, so the knob snaps to the step.
        EXPECT_EQ(slider->value(), float(c.minutes));
    }
    // Cancelling starts nothing; the other button starts the chosen minutes.
    dialog->pressButton(dialog->cancelButtonIndex());
    EXPECT_FALSE(globals->sleepinOn());
    globals->setSleepin();
    AlertView* second = AlertView::frontmost();
    ASSERT_NE(second, nullptr);
    auto* secondSlider = second->findChild<Slider*>();
    secondSlider->setValue(20);
    globals->sleepinSlider(*secondSlider);
    // Button 1 starts the timer. 20 is a multiple of five already, so the end lies 1200 seconds
    // ahead, give or take the time the calls took.
    second->pressButton(1);
    EXPECT_TRUE(globals->sleepinOn());
    ASSERT_TRUE(globals->sleepinDate().has_value());
    EXPECT_NEAR(double(Clock::now().secsTo(*globals->sleepinDate())), 20 * 60, 2);
}

TEST_F(SleepTimerTest, SwitchingOffAndReplacing) {
    globals->setSleepin(5);
    EXPECT_TRUE(globals->sleepinOn());
    EXPECT_EQ(globals->getValue("sleepin"), QVariant(true));
    globals->setSleepin(10);  // one ticker, counting from ten minutes
    // The new time replaces the old one; added together they would give 900.
    EXPECT_NEAR(double(Clock::now().secsTo(*globals->sleepinDate())), 600, 2);
    globals->setSleepin(0);
    EXPECT_FALSE(globals->sleepinOn());
    EXPECT_EQ(ends, 0);  // silently
    globals->setSleepin(5);
    // Unlike setSleepin(0), switching off by key posts "sleepinend".
    globals->changeValue("sleepin", false);
    EXPECT_FALSE(globals->sleepinOn());
    EXPECT_EQ(ends, 1);
}

TEST_F(SleepTimerTest, AOneMinuteTimerStopsAPlayingStream) {
    AudioQueue::setSink(QStringLiteral("null"));
    // At 30 times the speed the minute passes in about two real seconds, well inside the wait of
    // 20.
    Clock::setRate(30);
    DemoStreamServer server(0, 30.0);
    // Starts from the loaded settings, so the alarm texts survive. Name and URL are parallel
    // lists, and entry 0 of both is the channel played below.
    QVariantMap settings = globals->settings();
    settings.insert(QStringLiteral("Channel Name"), QVariantList{QStringLiteral("Night")});
    settings.insert(QStringLiteral("Channel URL"), QVariantList{QString::fromLatin1(server.baseUrl() + "/fm.mp3")});
    writePlist(QStringLiteral("Settings.plist"), settings);
    useBundle();
    // SetUp has loaded already, and a second load within the minute would not read the new plist.
    Clock::advance(61);
    globals->loadSettings();
    globals->loadRadio();
    Radio* radio = globals->radio();
    ASSERT_NE(radio, nullptr);
    radio->playChannel(0);
    // The stream must be playing before the timer starts, or the check that it stopped would prove
    // nothing.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return radio->playing(); }));
    globals->setSleepin(1);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return ends == 1; }, 20000));
    EXPECT_FALSE(radio->playing());
    EXPECT_FALSE(globals->sleepinOn());
    ASSERT_FALSE(ticks.isEmpty());
    // Ticks carry the seconds left. The first comes about one second after the start, so 59; at
    // this rate a real delay of 33 ms costs one more.
    EXPECT_GE(ticks.first(), 57);
    EXPECT_LE(ticks.first(), 59);
    EXPECT_LE(ticks.last(), 0);
    ASSERT_NE(AlertView::frontmost(), nullptr);
    EXPECT_EQ(AlertView::frontmost()->message(), "Good night");
}

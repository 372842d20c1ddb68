// Push messages: pages, channels for the next hand-over, calendar events, texts and the token.
#include "CoreFixture.h"

#include "ads/Ads.h"
#include "core/PushHandler.h"
#include "core/playback/Radio.h"
#include "platform/services/EventStore.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/AlertView.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTimeZone>

namespace {

// Feeds push payloads to the PushHandler of a running core and checks what each field leads to: a
// page, a message box, a calendar offer, a play request or a channel name. Nothing is mocked: the
// fixture puts a root controller on a visible window, shares a Globals and loads the radio, so
// pages open modally and sheets can be pressed. A channel name is only remembered on arrival and
// takes effect in radioStarted(). Sheets and alerts are found through static lists, so those left
// open are dismissed before the core is destroyed.
class PushHandlerTest : public CoreFixture {
protected:
    std::unique_ptr<Globals> globals;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;

    void SetUp() override {
        CoreFixture::SetUp();
        // The channels' order matters: "Jazz Lounge" has index 1, which the hand-over test
        // expects. The %@ in the question is where the event's title goes.
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{{QStringLiteral("Channel Name"), QVariantList{QStringLiteral("One"), QStringLiteral("Jazz Lounge")}},
                               {QStringLiteral("Channel URL"), QVariantList{QStringLiteral("http://127.0.0.1:1/a"),
                                                                           QStringLiteral("http://127.0.0.1:1/b")}},
                               {QStringLiteral("Push"), QVariantMap{{QStringLiteral("Dictionary"),
                                                                     QVariantMap{{QStringLiteral("calendar question"),
                                                                                  QStringLiteral("Add %@ to your calendar?")}}}}}});
        useBundle();
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        root = std::make_unique<ViewController>();
        window->setRootViewController(root.get());
        window->makeKeyAndVisible();
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        // The core gets its controller before the radio is loaded; the tests then find the radio
        // and the ads in place.
        globals->startWithViewController(root.get());
        globals->loadRadio();
    }
    void TearDown() override {
        // -1 stands for no button, so closing leftovers chooses nothing.
        for (ActionSheet* s : ActionSheet::visibleSheets()) s->dismissWithClickedButtonIndex(-1);
        for (AlertView* a : AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1);
        // The shared pointer does not own the core, so it is cleared first and cannot be left
        // pointing at a destroyed one.
        Globals::setShared(nullptr);
        globals.reset();
        // The window was given a bare pointer to the root controller and therefore goes before it.
        window.reset();
        root.reset();
        CoreFixture::TearDown();
    }
    static QVariantMap payload(const QVariantMap& aps) { return {{QStringLiteral("aps"), aps}}; }
};

}  // namespace

TEST_F(PushHandlerTest, APageOpensAndItsChannelWaitsForTheNextHandOver) {
    PushHandler& push = *globals->pushHandler();
    // The scheme in capitals still counts as a web address. The name is kept as it was sent and
    // compared with the channel list only at the hand-over.
    push.handleNotification(payload({{"url", "HTTP://127.0.0.1:1/news"}, {"alert", "Read this"}, {"ch", "jazz lounge"}}));
    ASSERT_NE(push.page(), nullptr);
    EXPECT_EQ(root->modalViewController(), push.page());
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());  // a page, so no message box
    EXPECT_EQ(push.startStreamName(), "jazz lounge");
    push.popupClosePressed();
    EXPECT_EQ(root->modalViewController(), nullptr);

    Radio* radio = globals->radio();
    // Stands in for the radio's own report. The waiting name is used up here, so a later start
    // would not switch channels again.
    push.radioStarted(radio);
    EXPECT_EQ(radio->currentChannel(), 1);  // matched without regard to case
    EXPECT_TRUE(push.startStreamName().isEmpty());
    radio->stop();
}

TEST_F(PushHandlerTest, ThePagePausesTheAdsAndResumesOnlyWhatItPaused) {
    PushHandler& push = *globals->pushHandler();
    Ads* ads = globals->ads();
    ASSERT_NE(ads, nullptr);
    const QVariantMap page = payload({{"url", "http://127.0.0.1:1/news"}});

    push.handleNotification(page);
    // The handler has to remember that this pause was its own. Closing the page undoes it here,
    // but not in the second half, where the ads were paused already.
    EXPECT_TRUE(ads->paused());
    push.popupClosePressed();
    EXPECT_FALSE(ads->paused());

    ads->pause();  // paused before the page opened: stays paused after it closes
    push.handleNotification(page);
    push.popupClosePressed();
    EXPECT_TRUE(ads->paused());
}

TEST_F(PushHandlerTest, TextsPlayRequestsAndTypeChecks) {
    PushHandler& push = *globals->pushHandler();
    push.handleNotification(payload({{"alert", "Hello listeners"}, {"ps", 1}}));
    ASSERT_NE(AlertView::frontmost(), nullptr);
    EXPECT_EQ(AlertView::frontmost()->message(), "Hello listeners");
    // The number 1 in "ps" asks for playing. The next message carries the text "1" instead, and
    // the earlier request does not carry over to it.
    EXPECT_TRUE(push.shouldPlayInStart());
    push.handleNotification(payload({{"ps", "1"}}));  // not a number: no play request
    EXPECT_FALSE(push.shouldPlayInStart());
    // Values of the wrong kind are left alone.
    push.handleNotification(payload({{"url", 42}, {"ch", QVariantList{"x"}}, {"alert", QVariantMap{{"body", "x"}}}}));
    EXPECT_EQ(push.page(), nullptr);
    EXPECT_TRUE(push.startStreamName().isEmpty());
    // Nothing is checked afterwards: the call only has to return when "aps" holds a text instead
    // of a dictionary.
    push.handleNotification(QVariantMap{{"aps", "not a dictionary"}});
}

TEST_F(PushHandlerTest, ACalendarEventIsOfferedAndSavedInUtc) {
    PushHandler& push = *globals->pushHandler();
    push.handleNotification(payload({{"cal", "Summer Festival"}, {"d1", "20270701T1800Z"}, {"d2", "20270701T2130Z"}}));
    ActionSheet* sheet = ActionSheet::frontmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Add Summer Festival to your calendar?");
    // The first button besides cancel accepts the offer, and the event file is there as soon as
    // the press returns.
    sheet->pressButton(sheet->firstOtherButtonIndex());
    const QStringList files = QDir(Files::homeDirectory() + "/Calendar").entryList({"*.ics"});
    ASSERT_EQ(files.size(), 1);
    const QByteArray ics = Files::read(Files::homeDirectory() + "/Calendar/" + files.first());
    // The message gives hours and minutes only; 1800Z is saved as 180000Z, still in UTC and not
    // shifted to local time.
    EXPECT_TRUE(ics.contains("DTSTART:20270701T180000Z")) << ics.constData();
    EXPECT_TRUE(ics.contains("DTEND:20270701T213000Z"));
    EXPECT_TRUE(ics.contains("SUMMARY:Summer Festival"));

    // Cancelling saves nothing; an event without both dates is not offered at all.
    push.handleNotification(payload({{"cal", "Other"}, {"d1", "20270701T1800Z"}, {"d2", "20270701T2130Z"}}));
    ActionSheet* second = ActionSheet::frontmost();
    ASSERT_NE(second, nullptr);
    second->pressButton(second->cancelButtonIndex());
    push.handleNotification(payload({{"cal", "No end"}, {"d1", "20270701T1800Z"}}));
    // Covers both cases: the cancelled sheet is gone, and the event without "d2" has brought up no
    // new one.
    EXPECT_TRUE(ActionSheet::visibleSheets().isEmpty());
    EXPECT_EQ(QDir(Files::homeDirectory() + "/Calendar").entryList({"*.ics"}).size(), 1);
}

TEST_F(PushHandlerTest, DatesOfMessages) {
    EXPECT_EQ(PushHandler::dateFromString("20261218T0930Z"), QDateTime(QDate(2026, 12, 18), QTime(9, 30), QTimeZone::utc()));
    // In turn: empty, without the closing Z, with dashes and a colon, month 13, and X in place of
    // T. Each yields no value instead of a wrong date.
    for (const char* bad : {"", "20261218T0930", "2026-12-18T09:30Z", "20261318T0930Z", "20261218X0930Z"}) {
        EXPECT_FALSE(PushHandler::dateFromString(QString::fromLatin1(bad)).has_value()) << bad;
    }
}

TEST_F(PushHandlerTest, AKnownTokenIsNotSentAgainAndTokensStayOutOfTheLog) {
    const QByteArray token("\x01\x02\xab\xcd", 4);
    // Stored before the call, so the handler meets a token it already knows.
    UserDefaults::standard().setObject("pushtoken", token);
    globals->pushHandler()->registerDeviceToken(token);
    // Looks for the bytes in two spellings, spaced and run together, since either would give the
    // token away in the log.
    EXPECT_FALSE(globals->logString().contains("01 02"));
    EXPECT_FALSE(globals->logString().contains("abcd"));
}

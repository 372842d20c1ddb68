// The control input's alert command: reports the frontmost alert or action sheet and presses its buttons.
#include "platform/services/ControlInput.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/AlertView.h"
#include "platform/views/ComposeSheet.h"
#include "platform/views/ShareSheet.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture that gives each test a fresh 320 by 480 key window and its own ControlInput. Commands go
// in through run(), and the report callback installed in SetUp() copies the outcome into lastOk
// and lastMessage, where the tests check it.
class AlertCommand : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        input.setReport([this](const QString&, bool ok, const QString& message) {
            lastOk = ok;
            lastMessage = message;
        });
    }
    void TearDown() override {
        window.reset();
        // Objects released with deleteLater() die only when their DeferredDelete event is
        // delivered. The fixture spins no event loop, so the events are flushed by hand; otherwise
        // views from one test could linger into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Sends one command line and returns its outcome. The report has to arrive before enqueue()
    // returns, because lastOk is read straight after it. Clearing lastMessage first means that a
    // non-empty message afterwards belongs to this command.
    bool run(const QString& line) {
        lastMessage.clear();
        input.enqueue(line);
        return lastOk;
    }

    std::unique_ptr<Window> window;
    ControlInput input;
    bool lastOk = false;
    QString lastMessage;
};

}  // namespace

TEST_F(AlertCommand, ReportsAndPressesTheFrontmostAlert) {
    // With nothing on screen the command must fail and still give a reason.
    EXPECT_FALSE(run(QStringLiteral("alert")));
    EXPECT_FALSE(lastMessage.isEmpty());

    // The title holds the report's own " | " separator and a button holds "%1", so the expected
    // text proves both are passed through verbatim. Building the report with chained
    // QString::arg() calls could replace that "%1".
    auto* alert = new AlertView(QStringLiteral("Stop | playing?"), QString(), QStringLiteral("No"),
                                {QStringLiteral("Yes, %1 now")});
    QList<int> pressed;
    alert->onClicked([&](AlertView&, int index) { pressed.append(index); });
    alert->show();

    EXPECT_TRUE(run(QStringLiteral("alert")));
    EXPECT_EQ(lastMessage, QStringLiteral("alert \"Stop | playing?\" | 0: No | 1: Yes, %1 now"));
    // The valid indexes are 0 and 1, so these cover one past the end, a negative number, a word,
    // and a surplus argument.
    for (const char* bad : {"alert 2", "alert -1", "alert one", "alert 1 2"}) {
        EXPECT_FALSE(run(QString::fromLatin1(bad))) << bad;
        EXPECT_FALSE(lastMessage.isEmpty()) << bad;
    }
    // A refused command must not have pressed anything on the way.
    EXPECT_TRUE(pressed.isEmpty());
    EXPECT_TRUE(run(QStringLiteral("alert 1")));
    EXPECT_EQ(pressed, QList<int>{1});
    EXPECT_FALSE(alert->isVisible());
    // Button 0 existed a moment ago, but the press hid the alert, so there is nothing left to
    // press.
    EXPECT_FALSE(run(QStringLiteral("alert 0")));

    // An alert with a message reports it after the title.
    auto* asking = new AlertView(QStringLiteral("Do you want to call to"), QStringLiteral("+1 555"),
                                 QStringLiteral("Cancel"), {QStringLiteral("Ok")});
    asking->show();
    EXPECT_TRUE(run(QStringLiteral("alert")));
    EXPECT_EQ(lastMessage, QStringLiteral("alert \"Do you want to call to\" \"+1 555\" | 0: Cancel | 1: Ok"));
    EXPECT_TRUE(run(QStringLiteral("alert 0")));
}

TEST_F(AlertCommand, TheSheetOpenedOverAnAlertIsPressedFirst) {
    auto* alert = new AlertView(QStringLiteral("Alert"), QString(), QStringLiteral("OK"), {});
    // The cancel button is numbered last here, after "Share", whereas an AlertView puts its cancel
    // button at 0. The empty third argument adds no button.
    auto* sheet = new ActionSheet(QStringLiteral("Sheet"), QStringLiteral("Cancel"), QString(),
                                  {QStringLiteral("Share")});
    QStringList pressed;
    alert->onClicked([&](AlertView&, int index) { pressed.append(QStringLiteral("alert %1").arg(index)); });
    sheet->onClicked([&](ActionSheet&, int index) { pressed.append(QStringLiteral("sheet %1").arg(index)); });
    alert->show();
    sheet->showInView(window.get());

    EXPECT_TRUE(run(QStringLiteral("alert")));
    EXPECT_EQ(lastMessage, QStringLiteral("action sheet \"Sheet\" | 0: Share | 1: Cancel"));
    // The alert has only button 0, so index 1 can succeed only on the sheet. Once the sheet is
    // gone, the next command reaches the alert beneath it.
    EXPECT_TRUE(run(QStringLiteral("alert 1")));
    EXPECT_TRUE(run(QStringLiteral("alert 0")));
    EXPECT_EQ(pressed, (QStringList{QStringLiteral("sheet 1"), QStringLiteral("alert 0")}));
}

TEST_F(AlertCommand, ReportsAndPressesShareAndComposeSheets) {
    // Pairs a command with the single entry it must leave in the pressed list.
    struct Case {
        QString command;
        QString pressed;
    };
    // The share sheet: its activities, "Copy", "Cancel".
    const QList<Case> shareCases = {
        {QStringLiteral("alert 0"), QStringLiteral("musicSearch")},
        {QStringLiteral("alert 1"), ShareSheet::CopyActivityType},
        {QStringLiteral("alert 2"), QStringLiteral("cancel")},
    };
    // Pressing any button finishes the sheet, so each case builds a new one.
    for (const Case& c : shareCases) {
        QStringList pressed;
        auto* share =
            new ShareSheet(QStringLiteral("Song | Artist"), QImage(),
                           {{QStringLiteral("musicSearch"), QStringLiteral("iTunes"), QImage(), {}}});
        // Cancelling finishes with an empty type. It is recorded as "cancel" so that a failure
        // shows it plainly.
        share->onFinished([&](ShareSheet&, const QString& type) {
            pressed.append(type.isEmpty() ? QStringLiteral("cancel") : type);
        });
        share->showInView(window.get());
        EXPECT_TRUE(run(QStringLiteral("alert")));
        EXPECT_EQ(lastMessage,
                  QStringLiteral("share sheet \"Song | Artist\" | 0: iTunes | 1: Copy | 2: Cancel"));
        // One activity plus "Copy" and "Cancel" gives indexes 0 to 2, so 3 is the first one out of
        // range.
        EXPECT_FALSE(run(QStringLiteral("alert 3")));
        EXPECT_TRUE(run(c.command)) << c.command.toStdString();
        EXPECT_EQ(pressed, QStringList{c.pressed});
        // The sheet must stop being frontmost as soon as it is pressed, before the deferred
        // deletes below are delivered.
        EXPECT_EQ(ShareSheet::frontmost(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The compose sheet, opened over an alert: it is on top, so it is pressed first.
    auto* alert = new AlertView(QStringLiteral("Alert"), QString(), QStringLiteral("OK"), {});
    alert->show();
    auto* compose = new ComposeSheet(QStringLiteral("Listening"));
    compose->setTitle(QStringLiteral("Tweet"));
    QList<bool> posted;
    compose->onFinished([&](ComposeSheet&, bool p) { posted.append(p); });
    compose->showInView(window.get());
    EXPECT_TRUE(run(QStringLiteral("alert")));
    // The report quotes the title set above, not the "Listening" text given to the constructor.
    EXPECT_EQ(lastMessage, QStringLiteral("compose sheet \"Tweet\" | 0: Cancel | 1: Post"));
    EXPECT_TRUE(run(QStringLiteral("alert 1")));
    // Post, at index 1, finishes with true.
    EXPECT_EQ(posted, QList<bool>{true});
    // With the compose sheet finished, the alert underneath is frontmost again. Pressing its only
    // button leaves nothing, so the last command is refused.
    EXPECT_TRUE(run(QStringLiteral("alert")));
    EXPECT_EQ(lastMessage, QStringLiteral("alert \"Alert\" | 0: OK"));
    EXPECT_TRUE(run(QStringLiteral("alert 0")));
    EXPECT_FALSE(run(QStringLiteral("alert 0")));
}

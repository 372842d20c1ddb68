// The control input: where its lines come from (a pipe as they arrive, a regular file to its end) and
// which remote-control buttons it delivers.
#include "platform/foundation/DeviceOrientation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/ControlInput.h"
#include "platform/views/Application.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using testsupport::waitUntil;

namespace {

// One report from the input: the command line's text, whether it succeeded, and the message that
// came with it.
struct Line {
    QString text;
    bool ok;
    QString message;
};

// Gathers two records for the tests: `lines` holds the reports and `said` holds what the test's
// own `say` command was given. A line such as `wait 0.2` appears in the first but not in the
// second, so outcome and running order can be checked apart.
class ControlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        input.setReport([this](const QString& line, bool ok, const QString& message) {
            lines.append({line, ok, message});
        });
        // A command of its own, so the test sees what ran and in which order.
        input.addCommand(QStringLiteral("say"), [this](const QStringList& args, QString*) {
            // The arguments are put back together with single spaces, so the padded line `  say
            // two  ` is recorded as `two`.
            said.append(args.join(QLatin1Char(' ')));
            return true;
        });
    }

    ControlInput input;
    QList<Line> lines;
    QStringList said;
};

// A delegate that accepts the launch and does nothing more, so the button test can launch an
// Application without content of its own.
class LaunchOnly : public ApplicationDelegate {
public:
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
};

// Stands in as the first responder and keeps the subtypes of the remote-control events it is
// handed.
class ButtonRecorder : public ViewController {
public:
    // becomeFirstResponder() has to succeed in the button test, so this must answer true.
    bool canBecomeFirstResponder() const override { return true; }
    void remoteControlReceivedWithEvent(const Event& event) override { subtypes.append(event.subtype); }
    QList<int> subtypes;
};

// Records where the left button went down and came up, in its own coordinates.
class TouchRecorder : public QWidget {
public:
    using QWidget::QWidget;
    QList<QPointF> presses;
    QList<QPointF> releases;
    // Counted without positions: how many steps a drag is cut into is left open, and the test asks
    // for one at least.
    int moves = 0;

protected:
    // position() is relative to the widget, so a press at window y 20.5 on a widget placed at y 10
    // is recorded as 10.5.
    void mousePressEvent(QMouseEvent* event) override { presses.append(event->position()); }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent* event) override { releases.append(event->position()); }
};

}  // namespace

TEST_F(ControlInputTest, DragReachesTheViewItBeganOnAndHoldsLaterLinesUntilItEnds) {
    Window window(QRect(0, 0, 320, 480));
    ViewController root;
    window.setRootViewController(&root);
    // The root view is the recorder's parent and owns it, so the test does not delete it.
    auto* bar = new TouchRecorder(root.view());
    // The bar covers y 10 up to 54. The drag starts inside it at 20.5 and ends far below it at
    // 430.5, so a release that still arrives here shows that the drag stays with the view it began
    // on.
    bar->setGeometry(0, 10, 320, 44);
    window.makeKeyAndVisible();
    // Holds how many releases the bar had seen at the moment `look` ran; 1 means the drag was over
    // by then.
    QList<int> releasesSeen;
    input.addCommand(QStringLiteral("look"), [&](const QStringList&, QString*) {
        releasesSeen.append(int(bar->releases.size()));
        return true;
    });

    input.enqueue(QStringLiteral("drag 160 20.5 150.25 430.5 0.2"));
    input.enqueue(QStringLiteral("look"));
    // `look` is queued behind the running drag, so the drag's own report is the one present so
    // far. It arrives within enqueue(), before the event loop turns.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].ok) << lines[0].message.toStdString();
    // The bar starts at x 0 and y 10: 160 stays 160, and 20.5 - 10 = 10.5.
    EXPECT_EQ(bar->presses, QList<QPointF>{QPointF(160, 10.5)});
    EXPECT_TRUE(releasesSeen.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !releasesSeen.isEmpty(); }));
    EXPECT_EQ(releasesSeen, QList<int>{1});
    // 430.5 - 10 = 420.5, which is well past the bar's height of 44.
    EXPECT_EQ(bar->releases, QList<QPointF>{QPointF(150.25, 420.5)});
    EXPECT_GE(bar->moves, 1);

    // Wrong arguments, and a start where nothing is.
    const char* refused[] = {
        "drag",
        "drag 1 2 3 4",
        "drag 1 2 3 4 -1",
        "drag a 2 3 4 1",
        "drag 1 2 3 4 5 6",
        "drag 1 2 3 nan 1",
        "drag 1 2 3 4 inf",
        "drag 400 20 10 10 1",
    };
    // The refused lines cover missing, extra and non-numeric arguments, a negative duration, nan
    // and inf, and a start at x 400, to the right of the 320 wide window.
    for (const char* line : refused) {
        lines.clear();
        input.enqueue(QString::fromLatin1(line));
        ASSERT_EQ(lines.size(), 1) << line;
        EXPECT_FALSE(lines[0].ok) << line;
        EXPECT_FALSE(lines[0].message.isEmpty()) << line;
    }
    // Still the one press of the first drag: a refused line must not touch the view before it
    // fails.
    EXPECT_EQ(bar->presses.size(), 1);
}

TEST_F(ControlInputTest, ReadsAPipeAsLinesArriveAndTheLastLineAtItsEnd) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_TRUE(input.start(fds[0]));
    // An input that is already reading refuses a second start.
    EXPECT_FALSE(input.start(fds[0]));

    // Holds an empty line and padding around `say two`, and stops in the middle of a command: `say
    // th` has no line feed yet.
    const QByteArray first = "say one\n\n  say two  \nsay th";
    ASSERT_EQ(::write(fds[1], first.constData(), first.size()), first.size());
    ASSERT_TRUE(waitUntil([&] { return said.size() == 2; }));
    // The unfinished `say th` must not have run, or a third entry `th` would stand here.
    EXPECT_EQ(said, (QStringList{"one", "two"}));

    // A line is run once it is whole; a wait holds back the lines behind it.
    const QByteArray second = "ree\nwait 0.2\nsay four\nbogus\nsay five";
    // `ree` completes the line begun in the first write, giving `say three`. The last line has no
    // line feed, so it is the closing of the write end that lets `say five` run.
    ASSERT_EQ(::write(fds[1], second.constData(), second.size()), second.size());
    ::close(fds[1]);
    ASSERT_TRUE(waitUntil([&] { return said.size() == 5; }));
    EXPECT_EQ(said, (QStringList{"one", "two", "three", "four", "five"}));
    // Five `say` lines, the `wait` and `bogus` make seven reports; the empty line makes none. In
    // order they are one, two, three, wait, four, bogus, five, which puts `bogus` at index 5.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[5].text, "bogus");
    EXPECT_FALSE(lines[5].ok);
    EXPECT_EQ(lines[5].message, "unknown command");
}

TEST_F(ControlInputTest, ReadsARegularFileToItsEndFromTheEventLoop) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/commands";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray text;
    // The lines add up to 16,890 bytes, so a reader with a smaller buffer has to join commands
    // that are cut between two reads.
    for (int i = 0; i < 2000; ++i) {
        text += "say " + QByteArray::number(i) + "\n";
    }
    text += "say last";  // no line feed at the end
    file.write(text);
    file.close();

    QString error;
    ASSERT_TRUE(input.start(path, &error)) << error.toStdString();
    EXPECT_TRUE(said.isEmpty());  // nothing runs before the event loop turns
    // The 2000 numbered lines and the unterminated last one.
    ASSERT_TRUE(waitUntil([&] { return said.size() == 2001; }));
    EXPECT_EQ(said.first(), "0");
    // The entry at index 1999 being "1999" shows that no line was lost, doubled or moved on the
    // way.
    EXPECT_EQ(said.value(1999), "1999");
    EXPECT_EQ(said.last(), "last");

    // Lines added to the file later are not read: its end was the end of the input.
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The leading line feed ends the unterminated `say last`, so `say late` would be a command of
    // its own if the file were read further.
    file.write("\nsay late\n");
    file.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(waitUntil([&] { return said.size() > 2001; }, 300));
}

TEST_F(ControlInputTest, AnInputThatCannotBeOpenedIsRefusedWithItsName) {
    QString error;
    // A failed open gives -1 and an error text that names the path; start() with a path fails in
    // the same way below.
    EXPECT_EQ(ControlInput::openInput("/nonexistent/commands", &error), -1);
    EXPECT_TRUE(error.contains("/nonexistent/commands")) << error.toStdString();
    EXPECT_FALSE(input.start("/nonexistent/commands", &error));
    // `-` stands for the standard input. The error argument may be left out.
    EXPECT_EQ(ControlInput::openInput("-"), STDIN_FILENO);
}

TEST_F(ControlInputTest, RemoteTakesTheButtonsByNameOrSubtypeAndNothingElse) {
    Application application(std::make_unique<LaunchOnly>());
    application.launch();
    // Done before the first line is sent, so the application is already taking remote-control
    // events when the buttons arrive.
    application.beginReceivingRemoteControlEvents();
    ButtonRecorder responder;
    ASSERT_TRUE(responder.becomeFirstResponder());

    // One number serves as both expectations: a non-zero subtype must be reported as a success and
    // delivered, while 0 must be refused and deliver nothing.
    struct Case {
        const char* line;
        int subtype;  // 0: refused
    };
    // Names match in lower case only, so `Play` is refused. Numbers must lie within 100 to 105,
    // with 99 and 106 just outside, and must be plain integers: `1e2` is refused although its
    // value is 100.
    const Case cases[] = {
        {"remote play", 100}, {"remote pause", 101},    {"remote stop", 102}, {"remote toggle", 103},
        {"remote next", 104}, {"remote previous", 105}, {"remote 100", 100},  {"remote 101", 101},
        {"remote 102", 102},  {"remote 103", 103},      {"remote 104", 104},  {"remote 105", 105},
        {"remote 1", 0},      {"remote 0", 0},          {"remote 99", 0},     {"remote 106", 0},
        {"remote 109", 0},    {"remote -100", 0},       {"remote Play", 0},   {"remote seek", 0},
        {"remote", 0},        {"remote 100 101", 0},    {"remote 1e2", 0},
    };
    for (const Case& c : cases) {
        responder.subtypes.clear();
        lines.clear();
        input.enqueue(QString::fromLatin1(c.line));
        ASSERT_EQ(lines.size(), 1) << c.line;
        EXPECT_EQ(lines[0].ok, c.subtype != 0) << c.line;
        if (c.subtype) {
            // Comparing the whole list also catches a button that is delivered twice.
            EXPECT_EQ(responder.subtypes, QList<int>{c.subtype}) << c.line;
        } else {
            EXPECT_TRUE(responder.subtypes.isEmpty()) << c.line;
            EXPECT_FALSE(lines[0].message.isEmpty()) << c.line;
        }
    }
    application.terminate();
}

TEST_F(ControlInputTest, TheReadmeListsEveryCommandAndButton) {
    QFile file(testsupport::sourcePath("README.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString readme = QString::fromUtf8(file.readAll());
    // A fresh input is used because the fixture's own one also has `say`, which is no built-in
    // command and would upset the count and the search.
    ControlInput plain;
    const QStringList commands = plain.commands();
    // Adding or removing a built-in command means changing this number along with the README.
    EXPECT_EQ(commands.size(), 16) << commands.join(" ").toStdString();
    for (const QString& command : commands) {
        // The name must follow a backtick and be followed by a backtick or a space, so `waitfor`
        // in the README does not count as an entry for `wait`.
        EXPECT_TRUE(readme.contains(QRegularExpression("`" + command + "[` ]"))) << command.toStdString();
    }
    for (int i = 0; i < ControlInput::remoteButtons().size(); ++i) {
        const QString button = ControlInput::remoteButtons()[i];
        // The number looked for is the first button's subtype plus the index, so remoteButtons()
        // has to stay in the order of the subtypes.
        EXPECT_TRUE(
            readme.contains(QStringLiteral("`%1` (%2)").arg(button).arg(Event::RemoteControlPlay + i)))
            << button.toStdString();
    }
}

TEST_F(ControlInputTest, OrientationTurnsTheDeviceToOneToSix) {
    // Gives the test a known starting point. It comes before the observer is added, so this change
    // is not among the counted posts.
    ASSERT_TRUE(DeviceOrientation::set(DeviceOrientation::Portrait));
    QObject context;
    QList<QVariant> posted;
    NotificationCenter::defaultCenter().addObserver(
        &context, DeviceOrientation::DidChangeNotification,
        [&posted](const QVariant& object) { posted.append(object); });
    input.enqueue(QStringLiteral("orientation 3"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].ok);
    EXPECT_EQ(DeviceOrientation::current(), 3);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].toInt(), 3);

    // 0 and 9 lie outside the range, and `3.0` is refused because a whole number has to be written
    // as one.
    for (const char* line : {"orientation 9", "orientation 0", "orientation x", "orientation",
                             "orientation 1 2", "orientation 3.0"}) {
        lines.clear();
        input.enqueue(QString::fromLatin1(line));
        ASSERT_EQ(lines.size(), 1) << line;
        EXPECT_FALSE(lines[0].ok) << line;
        EXPECT_EQ(lines[0].message, "usage: orientation N (1 to 6)") << line;
    }
    EXPECT_EQ(DeviceOrientation::current(), 3);
    // Still the single post from `orientation 3`: the refused lines neither turned the device nor
    // told its observers.
    EXPECT_EQ(posted.size(), 1);

    lines.clear();
    input.enqueue(QStringLiteral("orientation 1"));
    EXPECT_TRUE(lines.value(0).ok);
    EXPECT_EQ(DeviceOrientation::current(), 1);
    EXPECT_EQ(posted.size(), 2);
}

TEST_F(ControlInputTest, WaitforHoldsLaterLinesUntilItsNotificationOrItsTimeOut) {
    // The notification with its text, posted from another thread among others, lets the lines go.
    input.enqueue(QStringLiteral("waitfor 30 testNote ads: banner shown"));
    // Queued behind the wait, so an entry in `said` is the sign that the wait has ended.
    input.enqueue(QStringLiteral("say after"));
    // The right name with a text that is just the beginning of the awaited one; this must not end
    // the wait.
    NotificationCenter::defaultCenter().post(QStringLiteral("testNote"), QStringLiteral("ads: banner"));
    // The right text under another name must not end it either.
    NotificationCenter::defaultCenter().post(QStringLiteral("otherNote"),
                                             QStringLiteral("ads: banner shown"));
    EXPECT_FALSE(waitUntil([&] { return !said.isEmpty(); }, 200));
    std::thread poster([] {
        NotificationCenter::defaultCenter().post(QStringLiteral("testNote"),
                                                 QStringLiteral("ads: banner shown"));
    });
    // Joined before the check, so the post has been made and the thread is gone whatever the
    // assertion below does.
    poster.join();
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text, "waitfor 30 testNote ads: banner shown");
    EXPECT_TRUE(lines[0].ok);
    // A later post of it finds the wait gone.
    NotificationCenter::defaultCenter().post(QStringLiteral("testNote"), QStringLiteral("ads: banner shown"));
    // If the finished wait were still listening, this post would produce a third report.
    EXPECT_FALSE(waitUntil([&] { return lines.size() > 2; }, 100));

    // Without a text any object will do; without the notification the time-out lets the lines go.
    lines.clear();
    said.clear();
    input.enqueue(QStringLiteral("waitfor 30 testNote"));
    // This wait begins once the first is over, so the single post below ends the first one and
    // leaves this one to run out after 0.2 seconds.
    input.enqueue(QStringLiteral("waitfor 0.2 testNote"));
    input.enqueue(QStringLiteral("say last"));
    // The object is a number here, which is enough for a wait without a text.
    NotificationCenter::defaultCenter().post(QStringLiteral("testNote"), 7);
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].ok);
    // A time-out is reported as a failure, yet it does not stop the queue: `say last` still runs.
    EXPECT_FALSE(lines[1].ok);
    EXPECT_EQ(lines[1].message, "timed out");

    // Refused are a missing name and seconds that are not a number, negative or infinite, so a
    // wait without an end cannot be asked for.
    for (const char* line :
         {"waitfor", "waitfor 3", "waitfor x name", "waitfor -1 name", "waitfor inf name"}) {
        lines.clear();
        input.enqueue(QString::fromLatin1(line));
        ASSERT_EQ(lines.size(), 1) << line;
        EXPECT_FALSE(lines[0].ok) << line;
        EXPECT_EQ(lines[0].message, "usage: waitfor SECONDS NAME [TEXT]") << line;
    }
}

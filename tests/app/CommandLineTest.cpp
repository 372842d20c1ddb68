// The executable's command line and its ending: every mistake is one line and exit status 2 before
// anything runs; SIGINT and SIGTERM end it as "quit" does; idle, it does not wake.
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Records.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Starts from the inherited environment, so that paths and library settings survive, and overrides
// only the Qt platform, so that the application runs on a machine without a display.
QProcessEnvironment offscreen() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Fills an existing folder with a bundle of one channel and returns that folder. The three channel
// lists run in parallel, one entry each; the signal test later counts on finding exactly one
// channel name in the user defaults.
QString writeBundle(const QString& dir, const QString& url, const QByteArray& statistics = QByteArray()) {
    QVariantMap info{{"CFBundleIdentifier", "test.radio"}};
    // Without an address the key is left out altogether, not written empty. Only the signal test
    // passes one.
    if (!statistics.isEmpty()) {
        info.insert("HubvexServer", QString::fromLatin1(statistics));
    }
    PropertyList::writeFile(dir + "/Info.plist", info);
    PropertyList::writeFile(dir + "/Settings.plist", QVariantMap{{"Application Version", "1.0"},
                                                                 {"Channel Name", QVariantList{"One"}},
                                                                 {"Channel URL", QVariantList{url}},
                                                                 {"Channel ID", QVariantList{"One"}},
                                                                 {"Hubvex ID", 4711},
                                                                 {"Idle Text", "Idle"},
                                                                 {"Playing Text", "Playing"}});
    return dir;
}

// The application running, its event lines read as they come.
class LiveApp {
public:
    explicit LiveApp(const QStringList& arguments) {
        _process.setProcessEnvironment(offscreen());
        // Both "-" arguments tie the child to this class: its standard output carries the event
        // lines that take() parses, its standard input the commands that send() writes.
        _process.start(QStringLiteral(BRINTAVELO_BINARY),
                       arguments + QStringList{"--events", "-", "--control", "-"});
        EXPECT_TRUE(_process.waitForStarted());
    }
    // A failed ASSERT leaves the test at once, possibly with the application still running.
    // Killing it and waiting here keeps it from outliving the test.
    ~LiveApp() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    qint64 pid() const { return _process.processId(); }
    // The newline completes the command. No event loop runs in these tests, so the write has to be
    // pushed into the pipe here instead of staying in the buffer of QProcess.
    void send(const QByteArray& line) {
        _process.write(line + "\n");
        EXPECT_TRUE(_process.waitForBytesWritten(10000));
    }

    // The first event (from the given index on) that matches, or -1 after the time-out.
    int waitFor(const std::function<bool(const QJsonObject&)>& matches, int from = 0, int limitMs = 60000) {
        QDeadlineTimer deadline(limitMs);
        for (;;) {
            // The index counts from the start of all events, not from the given one, so a result
            // can be kept and used as the starting point of a later search.
            for (int i = from; i < _events.size(); ++i) {
                if (matches(_events[i])) {
                    return i;
                }
            }
            // Everything so far has been tested, so the next round looks only at what take() adds.
            from = int(_events.size());
            // Tested after the scan, so events gathered just before the process ended still count.
            // An application that has ended gives -1 at once instead of using up the whole limit.
            if (deadline.hasExpired() || _process.state() == QProcess::NotRunning) {
                return -1;
            }
            // Waits in slices of 100 ms so that the deadline and the process state are looked at
            // again. The result is ignored, because take() does nothing when no bytes have come.
            _process.waitForReadyRead(100);
            take();
        }
    }
    // The events written during the ending are collected after the wait; without this last take()
    // the signal test would miss the radio stopping and the interface going down.
    bool finish(int limitMs = 60000) {
        const bool finished = _process.waitForFinished(limitMs);
        take();
        return finished;
    }

    const QList<QJsonObject>& events() const { return _events; }
    QProcess& process() { return _process; }

private:
    // Output arrives in pieces that may break off inside a line. One complete line followed by
    // half of another gives one event, and the half stays in the buffer until its newline comes.
    void take() {
        _buffer += _process.readAllStandardOutput();
        int nl;
        while ((nl = _buffer.indexOf('\n')) >= 0) {
            const QJsonDocument doc = QJsonDocument::fromJson(_buffer.left(nl));
            _buffer.remove(0, nl + 1);
            // A line that is not a JSON object is dropped, so event indices count objects and not
            // output lines.
            if (doc.isObject()) {
                _events << doc.object();
            }
        }
    }

    QProcess _process;
    QByteArray _buffer;
    // Only ever appended to, which keeps the indices returned by waitFor() valid.
    QList<QJsonObject> _events;
};

bool isLog(const QJsonObject& e, const QString& text) {
    return e.value("name").toString() == "TesmorvelLogNotification" && e.value("object").toString() == text;
}

// Only the number 2 counts as playing. The notification may carry other states, and a JSON true
// would not pass either, since toInt() gives 0 for it.
bool isPlaying(const QJsonObject& e) {
    return e.value("name").toString() == "RadioPlaying" && e.value("object").toInt() == 2;
}

// Matches the answer to a command by its full text, whether the command was accepted or refused.
bool isControl(const QJsonObject& e, const QString& command) {
    return e.value("type").toString() == "control" && e.value("command").toString() == command;
}

// Voluntary context switches of every thread of a process: how often its threads went to sleep.
qint64 wakeUps(qint64 pid) {
    qint64 total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    // Linux lists one folder per thread here, each with its own counters, so the sum covers the
    // whole process and not just its main thread.
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + "/" + task + "/status");
        // A thread can end between the listing and this open; it is then left out of the sum.
        if (!status.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            // Matching from the start of the line keeps out "nonvoluntary_ctxt_switches:", which
            // counts threads that were interrupted and not ones that went to sleep.
            if (line.startsWith("voluntary_ctxt_switches:")) {
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
        }
    }
    return total;
}

}  // namespace

// Builds one good bundle and several broken ones, then runs a table of command lines against them.
// Each case must end by itself with status 2, a single error line and nothing on standard output.
TEST(BrintaveloCommandLine, EachMistakeIsOneLineAndExitStatusTwoEveryTime) {
    QTemporaryDir scratch;
    const QString good = scratch.path() + "/good";
    QDir().mkpath(good);
    writeBundle(good, "http://127.0.0.1:1/none");
    const QString noSettings = scratch.path() + "/no-settings";
    QDir().mkpath(noSettings);
    PropertyList::writeFile(noSettings + "/Info.plist", QVariantMap{{"CFBundleIdentifier", "test.radio"}});
    const QString badSettings = scratch.path() + "/bad-settings";
    QDir().mkpath(badSettings);
    PropertyList::writeFile(badSettings + "/Info.plist", QVariantMap{{"CFBundleIdentifier", "test.radio"}});
    QFile damaged(badSettings + "/Settings.plist");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The XML breaks off inside a key, so the file is there but cannot be parsed.
    damaged.write("<?xml version=\"1.0\"?><plist><dict><key>Channel");
    damaged.close();
    const QString listSettings = scratch.path() + "/list-settings";
    QDir().mkpath(listSettings);
    // A well-formed property list whose root is a list: reading succeeds, and only the check for a
    // dictionary can refuse it.
    PropertyList::writeFile(listSettings + "/Settings.plist", QVariantList{"not", "a", "dictionary"});
    // An ordinary file standing where a folder is expected, used both as the home itself and as
    // the parent of one.
    const QString aFile = scratch.path() + "/a-file";
    QFile plain(aFile);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case {
        QStringList arguments;  // after "--bundle" with a good bundle, unless the case names its own
        // A fragment that the error line must contain, not the whole message.
        const char* says;
        bool withBundle = true;
    };
    const QString shot = scratch.path() + "/shot.png";
    // The paths under /proc cannot be created even by root, so those cases fail the same way
    // whichever user runs the tests.
    const QList<Case> cases = {
        {{"--control", scratch.path() + "/missing-commands"}, "cannot read control input"},
        {{"--screenshot", shot, "--after", "abc"}, "--after takes a number of seconds"},
        {{"--screenshot", shot, "--after", "-1"}, "--after takes a number of seconds"},
        {{"--after", "2"}, "--after needs --screenshot"},
        {{"--clock-rate", "0"}, "--clock-rate"},
        {{"--clock-rate", "fast"}, "--clock-rate"},
        {{"--device", "watch"}, "unknown device \"watch\""},
        {{"--device", "phone:scale=5"}, "--device"},
        {{"--audio", "speaker"}, "--audio takes"},
        {{"--audio", "wav:" + scratch.path() + "/no-folder/out.wav"}, "existing folder"},
        {{"--audio", "wav:/proc/brintavelo-test.wav"}, "cannot write the WAV file"},
        {{"--events", scratch.path() + "/no-folder/events"}, "cannot write events"},
        {{"--home", aFile}, "the home folder"},
        {{"--home", aFile + "/below"}, "the home folder"},
        {{"--home", "/proc/brintavelo-home"}, "the home folder"},
        {{"--bogus"}, "bogus"},
        {{"extra"}, "unexpected argument \"extra\""},
        {{"--bundle"}, "--bundle"},
        {{"--bundle", scratch.path() + "/nowhere"}, "no bundle folder"},
        {{"--bundle", noSettings}, "Settings.plist"},
        {{"--bundle", badSettings}, "Settings.plist"},
        {{"--bundle", listSettings}, "Settings.plist"},
        {{}, "--bundle DIR is required", false},
    };
    for (const Case& c : cases) {
        QStringList arguments = c.arguments;
        // A case with its own "--bundle" is left alone, including the one that gives the option
        // without a value.
        if (c.withBundle && !arguments.contains("--bundle")) {
            arguments = QStringList{"--bundle", good} + arguments;
        }
        if (!arguments.contains("--home")) {
            // Put in front, not appended: after a bare "--bundle" at the end, an appended "--home"
            // would be taken as its value and the case would test something else.
            arguments = QStringList{"--home", scratch.path() + "/home"} + arguments;
        }
        const std::string name = arguments.join(' ').toStdString();
        // Five runs side by side: a mistake is found the same way every time, however the runs meet.
        std::vector<std::unique_ptr<QProcess>> runs;
        // All five are started before any is waited for, so that they overlap, and they share the
        // same home folder.
        for (int run = 0; run < 5; ++run) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProcessEnvironment(offscreen());
            runs.back()->start(QStringLiteral(BRINTAVELO_BINARY), arguments);
        }
        for (const std::unique_ptr<QProcess>& process : runs) {
            ASSERT_TRUE(process->waitForStarted()) << name;
            process->closeWriteChannel();
            ASSERT_TRUE(process->waitForFinished(60000)) << name;
            // Reading empties the buffer, so the text is kept for all the checks below.
            const QByteArray errors = process->readAllStandardError();
            EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << name << "\n" << errors.toStdString();
            EXPECT_EQ(process->exitCode(), 2) << name << "\n" << errors.toStdString();
            // Together with the prefix and the closing newline checked next, a count of one means
            // exactly one complete line.
            EXPECT_EQ(errors.count('\n'), 1) << name << "\n" << errors.toStdString();
            EXPECT_TRUE(errors.startsWith("brintavelo: ") && errors.endsWith("\n")) << name << "\n"
                                                                                    << errors.toStdString();
            EXPECT_TRUE(errors.contains(c.says)) << name << "\n" << errors.toStdString();
            EXPECT_TRUE(process->readAllStandardOutput().isEmpty()) << name;
        }
        // Stops at the first case that fails, so its messages are not buried under those of later
        // cases.
        if (HasFailure()) {
            return;
        }
    }
}

// Brings the application to the playing state, ends it in one of three ways and expects the same
// result from each: status 0, the stop and take-down events, and complete user defaults.
TEST(BrintaveloCommandLine, SigintAndSigtermEndTheAppAsQuitDoes) {
    // Port 0 lets the system choose a free port, so the address has to be asked from the server.
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    for (const char* how : {"quit", "SIGINT", "SIGTERM"}) {
        // New folders for each way of ending, so the defaults read at the end can only come from
        // this run.
        QTemporaryDir home, bundle;
        // With statistics, so that their thread runs (and writes the user defaults) while the app ends.
        writeBundle(bundle.path(), QString::fromLatin1(server.baseUrl() + "/fm.mp3"), server.baseUrl());
        LiveApp app(
            {"--bundle", bundle.path(), "--home", home.path(), "--audio", "null", "--clock-rate", "4"});
        // Playing, with the control input still open: the ending must not wait for it.
        const int playing = app.waitFor(isPlaying);
        ASSERT_GE(playing, 0) << how;
        if (QByteArray(how) == "quit") {
            app.send("quit");
        } else {
            ASSERT_EQ(::kill(pid_t(app.pid()), QByteArray(how) == "SIGINT" ? SIGINT : SIGTERM), 0);
        }
        ASSERT_TRUE(app.finish()) << how;
        EXPECT_EQ(app.process().exitStatus(), QProcess::NormalExit) << how;
        EXPECT_EQ(app.process().exitCode(), 0) << how << app.process().readAllStandardError().toStdString();

        // The termination hand-over: the radio stops (its idle text), the interface is taken down.
        bool stopped = false, down = false;
        // Only events after the start of playing count, since the idle text may also have been
        // shown before it. The two signs may come in either order.
        for (int i = playing + 1; i < app.events().size(); ++i) {
            const QJsonObject& e = app.events()[i];
            stopped = stopped ||
                      (e.value("name").toString() == "RadioTitle" && e.value("object").toString() == "Idle");
            down = down || isLog(e, "interface taken down");
        }
        EXPECT_TRUE(stopped) << how;
        EXPECT_TRUE(down) << how;
        // The user defaults are whole on disk.
        const QVariantMap defaults =
            PropertyList::readFile(home.path() + "/Library/Preferences/test.radio.plist").toMap();
        // The file is named after the bundle identifier, and the bundle has one channel, so a
        // complete file holds a list of one. On failure the keys that were read are printed.
        EXPECT_EQ(
            Records::map(defaults.value("BrintaveloSettings2.60")).value("Channel Name").toList().size(), 1)
            << how << " " << defaults.keys().join(' ').toStdString();
    }
}

TEST(BrintaveloCommandLine, AStoppedAppWaitsOnItsControlInputWithoutWakingUp) {
    QTemporaryDir home, bundle;
    writeBundle(bundle.path(), "http://127.0.0.1:1/none");
    LiveApp app({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null"});
    ASSERT_GE(app.waitFor([](const QJsonObject& e) { return isLog(e, "boot"); }), 0);
    app.send("remote stop");
    // The answer shows that the stop was taken before the settling time begins. The lambda runs
    // only on failure, to print every event received.
    ASSERT_GE(app.waitFor([](const QJsonObject& e) { return isControl(e, "remote stop"); }), 0)
        << QJsonDocument(QJsonArray::fromVariantList([&] {
               QVariantList all;
               for (const QJsonObject& e : app.events())
                   all << e.toVariantMap();
               return all;
           }()))
               .toJson()
               .toStdString();
    QThread::msleep(1000);  // settle: what the stop set off has ended

    const qint64 from = wakeUps(app.pid());
    // Nothing is sent or read during this time, because a command would itself wake the
    // application.
    QThread::msleep(4000);
    const qint64 woken = wakeUps(app.pid()) - from;
    // The counters run from each thread's start, so only the difference matters: 150 and then 152
    // gives 2 and passes. A timer firing every second would add about four and fail.
    EXPECT_LT(woken, 4) << "wake-ups in 4 s";

    // It still answers at once.
    app.send("quit");
    ASSERT_TRUE(app.finish());
    EXPECT_EQ(app.process().exitCode(), 0);
}

// A server that accepted the folder would go on serving, so ending by itself within 20 s is
// already part of the check.
TEST(BrintaveloCommandLine, TheDemoServerRefusesAFixturesFolderThatIsNotThere) {
    QTemporaryDir scratch;
    QFile plain(scratch.path() + "/a-file");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& fixtures : {scratch.path() + "/missing", plain.fileName(), QString()}) {
        QProcess process;
        process.start(QStringLiteral(BRINTAVELO_DEMO_SERVER_BINARY), {"--port", "0", "--fixtures", fixtures});
        ASSERT_TRUE(process.waitForStarted());
        const bool finished = process.waitForFinished(20000);
        // Killed before the assertion below, which would otherwise leave the loop with the server
        // still running.
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        ASSERT_TRUE(finished) << "serving without fixtures: " << fixtures.toStdString();
        const QByteArray errors = process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 2) << errors.toStdString();
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith("brintavelo-demo-server: --fixtures")) << errors.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

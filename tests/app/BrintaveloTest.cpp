// The executable as a person runs it: the demo bundle headless, its screenshot, its event lines and
// its control input.
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Records.h"
#include "tests/app/AppRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavAnalysis.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

// Launches once without a control script, so `--after 1` with `--screenshot` is what shapes the
// run. The test then looks at four traces of it: the picture, the order of the events, the marker
// file and the cached settings under the temporary home. The files can be read safely because
// `runApp` returns only after waiting for the process to end.
TEST(Brintavelo, HeadlessLaunchShowsTheLaunchImageWithItsSpinnerAndBoots) {
    QTemporaryDir home, bundle;
    const QString shot = testsupport::outputPath("brintavelo-launch.png");
    // The output path is the same on each run, so a picture left from an earlier run would satisfy
    // the checks below even if this one wrote none.
    QFile::remove(shot);
    const AppRun run = runApp({"--bundle", adFreeDemoBundle(bundle), "--home", home.path(),
                            "--screenshot", shot, "--after", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The phone screen of 320 × 480 points at scale 2.
    EXPECT_EQ(image.size(), QSize(640, 960));
    // The launch image's gradient at the top, and the white spinner spokes around the centre.
    const QColor top = image.pixelColor(320, 4);
    EXPECT_GT(top.blue(), top.red());
    int white = 0;
    // A square of 74 × 74 pixels around the centre (320, 480): x runs from 283 to 356 and y from
    // 443 to 516, 5476 pixels in all. More than 50 of them must be above 200 in all three
    // channels.
    for (int y = 960 / 2 - 37; y < 960 / 2 + 37; ++y) {
        for (int x = 640 / 2 - 37; x < 640 / 2 + 37; ++x) {
            const QColor c = image.pixelColor(x, y);
            white += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    }
    EXPECT_GT(white, 50);

    const QStringList log = run.logLines();
    EXPECT_TRUE(log.contains("boot")) << log.join('\n').toStdString();
    // Without a splash ad the splash ends at once with an empty "adAnimateOut", and the boot follows.
    int splashOver = -1, boot = -1;
    // Walks the raw events instead of using `run.indexOf`, because "adAnimateOut" is an event of
    // its own and `logLines()` would drop it. Both positions are then indices into the same list
    // and can be compared. The `< 0` guards keep the first occurrence of each.
    for (int i = 0; i < run.events.size(); ++i) {
        const QJsonObject& e = run.events[i];
        if (splashOver < 0 && e.value("name").toString() == "adAnimateOut") {
            EXPECT_TRUE(e.value("object").isNull()) << QJsonDocument(e).toJson().toStdString();
            splashOver = i;
        }
        if (boot < 0 && e.value("name").toString() == "TesmorvelLogNotification" &&
            e.value("object").toString() == "boot") {
            boot = i;
        }
    }
    // Needed beside the next check: with no "adAnimateOut" at all `splashOver` stays -1, and any
    // boot would count as later.
    EXPECT_GE(splashOver, 0);
    EXPECT_GT(boot, splashOver);
    EXPECT_EQ(QFile(home.path() + "/Documents/alarmsplash").exists(), true);
    const QVariantMap defaults =
        PropertyList::readFile(home.path() + "/Library/Preferences/fm.kestrelbay.radio.plist").toMap();
    const QVariantMap cached = Records::map(defaults.value("BrintaveloSettings2.60"));
    EXPECT_EQ(cached.value("Channel Name").toList().size(), 6);
    // With multitasking the hand-over button is filtered out of the cached settings.
    for (const QVariant& entry : cached.value("Views").toList()) {
        EXPECT_NE(entry.toMap().value("Content").toString(), "local:playbackground");
    }
}

// Drives one process through a full cycle of boot, background and foreground, then sends it a
// remote event and an unknown command. The exit code of 0 shows that the unknown command did not
// keep the later `quit` from being carried out.
TEST(Brintavelo, ControlInputTakesTheInterfaceDownAndBootsItAgain) {
    QTemporaryDir home, bundle;
    const AppRun run = runApp({"--bundle", adFreeDemoBundle(bundle), "--home", home.path()},
                           "wait 0.5\nbackground\nwait 0.2\nforeground\nwait 0.5\nremote toggle\nbogus\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Each search starts where the previous one ended, so the second "boot" has to lie behind the
    // take-down. A line that is not found gives -1, which fails the comparison with its
    // predecessor.
    const int firstBoot = run.indexOf("boot");
    const int down = run.indexOf("interface taken down", firstBoot);
    const int secondBoot = run.indexOf("boot", down);
    EXPECT_GE(firstBoot, 0);
    EXPECT_GT(down, firstBoot);
    EXPECT_GT(secondBoot, down) << run.logLines().join('\n').toStdString();

    bool remote = false, bogusRefused = false;
    for (const QJsonObject& e : run.events) {
        remote = remote || e.value("name").toString() == "remoteEvent";
        // A control line that is refused still leaves an event, with the command's word and a
        // false `ok`.
        bogusRefused = bogusRefused || (e.value("type").toString() == "control" &&
                                        e.value("command").toString() == "bogus" && !e.value("ok").toBool());
    }
    EXPECT_TRUE(remote);
    EXPECT_TRUE(bogusRefused);
}

// Each launch has one bad value. The last two name the real demo bundle, so that it is the device
// or the audio output that is turned down and not the bundle.
TEST(Brintavelo, RefusesBadOptions) {
    EXPECT_EQ(runApp({"--bundle", "/nonexistent"}).exitCode, 2);
    EXPECT_EQ(runApp({"--bundle", testsupport::sourcePath("bundles/standard"), "--device", "watch"}).exitCode, 2);
    EXPECT_EQ(runApp({"--bundle", testsupport::sourcePath("bundles/standard"), "--audio", "speaker"}).exitCode, 2);
}

namespace {

// A bundle whose channels play from a demo server.
QString writeBundle(const QString& dir, const QStringList& urls, const QByteArray& statistics = QByteArray()) {
    QVariantList names;
    for (int i = 0; i < urls.size(); ++i) names << QStringLiteral("Channel %1").arg(i);
    QVariantList urlList;
    for (const QString& u : urls) urlList << u;
    QVariantMap info{{"CFBundleIdentifier", "test.radio"}};
    // Without an address the key is left out altogether, not written as an empty string; the test
    // with statistics off depends on this.
    if (!statistics.isEmpty()) info.insert("HubvexServer", QString::fromLatin1(statistics));
    PropertyList::writeFile(dir + "/Info.plist", info);
    PropertyList::writeFile(dir + "/Settings.plist",
                            QVariantMap{{"Application Version", "1.0"}, {"Channel Name", names}, {"Channel URL", urlList},
                                        {"Channel ID", names}, {"Hubvex ID", 4711},
                                        {"Idle Text", "Idle"}, {"Playing Text", "Playing"}});
    return dir;
}

}  // namespace

// Plays four addresses of one server in turn, each with a fresh home and bundle, and checks both
// what the application announces and what it writes to the WAV file.
TEST(Brintavelo, PlaysChannelsFromTheDemoServerIntoAWavFile) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    struct Case {
        const char* path;
        double frequency;
    };
    // The frequency is the tone expected in the output; the AAC stream's 550 Hz is far enough from
    // the others' 440 Hz that the tolerance of 10 cannot confuse them.
    const Case cases[] = {{"/fm.mp3", 440}, {"/jazz.aac", 550}, {"/classics.pls", 440}, {"/raw.mp3", 440}};
    for (const Case& c : cases) {
        QTemporaryDir home, bundle;
        writeBundle(bundle.path(), {QString::fromLatin1(server.baseUrl() + c.path + "?titleEvery=2")});
        const QString wav = home.path() + "/out.wav";
        const AppRun run = runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "wav:" + wav,
                                   "--clock-rate", "4"},
                                  "wait 10\nquit\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        QList<int> playing;
        QStringList streamTitles, radioTitles;
        for (const QJsonObject& e : run.events) {
            const QString name = e.value("name").toString();
            // Takes only events that carry a number: `toInt()` gives 0 for anything else, which
            // would put a false state into the list.
            if (name == "RadioPlaying" && e.value("object").isDouble()) playing << e.value("object").toInt();
            if (name == "StreamTitle") streamTitles << e.value("object").toString();
            if (name == "RadioTitle") radioTitles << e.value("object").toString();
        }
        // Stops the case here, since the next lines read the first two entries.
        ASSERT_GE(playing.size(), 2) << c.path;
        EXPECT_EQ(playing[0], 1) << c.path;
        EXPECT_EQ(playing[1], 2) << c.path;
        ASSERT_FALSE(streamTitles.isEmpty()) << c.path;
        EXPECT_EQ(streamTitles[0], DemoStreamServer::title(1)) << c.path;
        EXPECT_TRUE(radioTitles.contains(DemoStreamServer::title(1))) << c.path;

        const testsupport::Wav out = testsupport::readWav(wav);
        // The window analysed below covers the third second, from sample `2 * sampleRate` to `3 *
        // sampleRate`, so a shorter file must not get that far.
        ASSERT_GT(out.seconds(), 3.0) << c.path;
        // Past the fade-in, the tone of the fixture.
        const qsizetype from = out.sampleRate * 2;
        EXPECT_NEAR(testsupport::dominantFrequency(out.mono, from, out.sampleRate, out.sampleRate), c.frequency, 10)
            << c.path;
        // A dominant frequency can be found in a very faint signal too, so the level is checked
        // separately.
        EXPECT_GT(testsupport::rms(out.mono, from, out.sampleRate), 0.05) << c.path;
    }
}

// One server plays both parts, stream source and statistics receiver, and its request list is
// turned into short readable lines. Comparing the whole list checks the order and also that
// nothing was sent twice. Both channels share one stream address, so only their IDs tell them
// apart.
TEST(Brintavelo, ReportsRegistrationStartsAndStopsToTheStatisticsServer) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    const QString stream = QString::fromLatin1(server.baseUrl() + "/fm.mp3");
    writeBundle(bundle.path(), {stream, stream}, server.baseUrl());
    // Autoplay starts channel 0; the next button switches to channel 1; stop ends it.
    const AppRun run = runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null", "--clock-rate", "4"},
                              "wait 8\nremote next\nwait 8\nremote stop\nwait 2\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QStringList record;
    for (const auto& r : server.requests()) {
        // The requests for the stream itself are in the same list and are passed over.
        if (!r.path.startsWith("/registration") && !r.path.startsWith("/logging")) continue;
        const QUrlQuery q(QString::fromLatin1(r.query));
        if (r.path == "/registration/register.php") {
            record << "register " + q.queryItemValue("appid");
        } else if (r.path == "/logging/pushregistration.php") {
            // Records the token's length, not its text.
            record << QStringLiteral("push token %1").arg(q.queryItemValue("pushid").size());
        } else if (q.hasQueryItem("action")) {
            record << "start " + q.queryItemValue("streamid", QUrl::FullyDecoded);
        } else {
            // The exact duration varies with the start-up time, so after a wait of 8 anything from
            // 6 up counts as "long". A duration of 3 would be recorded as "short:3", which shows
            // the number when the comparison fails.
            record << "stop " + q.queryItemValue("streamid", QUrl::FullyDecoded) + " " +
                          (q.queryItemValue("duration").toInt() >= 6 ? "long" : "short:" + q.queryItemValue("duration"));
        }
    }
    // The device's push token (32 bytes, 64 hex digits) is registered once as well.
    EXPECT_EQ(record, (QStringList{"register 4711", "push token 64", "start Channel 0", "stop Channel 0 long",
                                   "start Channel 1", "stop Channel 1 long"}));
}

TEST(Brintavelo, APushedCalendarEventIsOfferedAfterTheNextSplashAndSaved) {
    QTemporaryDir home, bundle;
    // No stream is needed here; the address only fills the channel list.
    writeBundle(bundle.path(), {"http://127.0.0.1:1/none"});
    const QString payload = home.path() + "/push.json";
    QFile file(payload);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"aps": {"alert": "Festival!", "cal": "Summer Festival", "d1": "20270701T1800Z", "d2": "20270701T2130Z"}})");
    // Closing flushes the buffered text to disk before the application is told to read it.
    file.close();
    // The payload waits while the application runs; after the next return to the foreground the
    // event is offered, and its "Add" button (the first and only other button) saves it.
    const AppRun run = runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null", "--clock-rate", "4"},
                              "wait 1\npush " + payload.toUtf8() + "\nbackground\nwait 1\nforeground\nwait 2\nalert\nalert 0\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    bool offered = false;
    for (const QJsonObject& e : run.events) {
        // The text of the alert comes back as the message of the plain `alert` command, which is
        // why the script asks for it before `alert 0` presses the button.
        offered = offered || (e.value("type").toString() == "control" && e.value("command").toString() == "alert" &&
                              e.value("message").toString().contains("Add event to calendar?"));
    }
    EXPECT_TRUE(offered);
    const QStringList files = QDir(home.path() + "/Calendar").entryList({"*.ics"});
    // Exactly one file: none would leave `first()` without an entry, and two would mean the event
    // was saved twice.
    ASSERT_EQ(files.size(), 1);
    QFile ics(home.path() + "/Calendar/" + files.first());
    ASSERT_TRUE(ics.open(QIODevice::ReadOnly));
    const QByteArray text = ics.readAll();
    // The payload gives hours and minutes only; 1800 becomes 180000 in the calendar file, with the
    // seconds filled in as zero and the time still in UTC.
    EXPECT_TRUE(text.contains("DTSTART:20270701T180000Z"));
    EXPECT_TRUE(text.contains("DTEND:20270701T213000Z"));
}

TEST(Brintavelo, WithoutAStatisticsServerInTheBundleStatisticsAreOffAndSaySoOnce) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    const QString stream = QString::fromLatin1(server.baseUrl() + "/fm.mp3");
    // Leaves out the third argument, so the bundle has no HubvexServer entry.
    writeBundle(bundle.path(), {stream, stream});
    // A start, a switch and a stop, as with a statistics server.
    const AppRun run =
        runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null", "--clock-rate", "4"},
               "wait 4\nremote next\nwait 4\nremote stop\nwait 1\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QStringList log = run.logLines();
    EXPECT_EQ(log.count("statistics off: no HubvexServer in the bundle"), 1) << log.join('\n').toStdString();
    // The count above matches the whole line; this one matches part of it, so a second notice in
    // other words would be caught too.
    EXPECT_EQ(log.filter("statistics off").size(), 1);
    int playing = 0;
    for (const QJsonObject& e : run.events) {
        playing += e.value("name").toString() == "RadioPlaying" && e.value("object").toInt() == 2;
    }
    EXPECT_GE(playing, 2);  // both channels played
    // The server still supplies the streams, so a report sent to it by mistake would appear in its
    // request list.
    for (const auto& r : server.requests()) {
        EXPECT_FALSE(r.path.startsWith("/registration") || r.path.startsWith("/logging"))
            << r.target.toStdString();
    }
}

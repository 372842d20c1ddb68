// The preroll as a listener meets it: the demo bundle with its ad spaces against the demo server's fake
// ad network, headless into a WAV file. The first start of a channel asks for a preroll; the next start
// plays it (a wrapper around a 5 s 1 kHz audio ad with a companion banner) before the channel.
#include "tests/app/AppRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WavAnalysis.h"
#include "tools/demoserver/AdNetworkRoutes.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const QByteArray kLogNote = "TesmorvelLogNotification ";

struct PrerollRun {
    AppRun run;
    QString wav;
    QString shot;
};

// Boots, lets the first channel start play a while, stops and starts it again, and waits for the
// preroll to end (or the channel to come back, when no preroll plays).
PrerollRun runPreroll(const DemoStreamServer& server, const QString& name,
                      const QList<QPair<QByteArray, QByteArray>>& replacements = {}) {
    PrerollRun result;
    QTemporaryDir home, bundle;
    EXPECT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl(), {}, replacements, DemoAds::Keep));
    const QString dir = testsupport::outputPath("vast-preroll");
    QDir().mkpath(dir);
    result.wav = dir + "/" + name + ".wav";
    result.shot = dir + "/" + name + "-mid.png";
    QFile::remove(result.wav);
    QFile::remove(result.shot);
    const QByteArray script = "waitfor 60 " + kLogNote +
                              "boot\nwait 4\nremote stop\nwait 0.5\nremote play\n" +
                              "waitfor 20 AdTickerText Ad 3\n" + "screenshot " + result.shot.toUtf8() + "\n" +
                              "waitfor 20 " + kLogNote + "ads: preroll over\nwait 3\nquit\n";
    result.run =
        runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "wav:" + result.wav}, script);
    return result;
}

int indexOf(const AppRun& run, const QString& name, const QVariant& object = {}, int from = 0) {
    for (int i = from; i < run.events.size(); ++i) {
        const QJsonObject& e = run.events[i];
        if (e.value("name").toString() == name &&
            (!object.isValid() || e.value("object").toVariant() == object)) {
            return i;
        }
    }
    return -1;
}

int controlIndex(const AppRun& run, const QString& command) {
    for (int i = 0; i < run.events.size(); ++i) {
        if (run.events[i].value("type").toString() == "control" &&
            run.events[i].value("command") == command) {
            return i;
        }
    }
    return -1;
}

// The dominant frequency of each quarter second of the WAV, rounded to 10 Hz (0 for near silence).
QList<int> quarterTones(const testsupport::Wav& wav) {
    QList<int> tones;
    const qsizetype step = wav.sampleRate / 4;
    for (qsizetype from = 0; step > 0 && from + step <= wav.mono.size(); from += step) {
        tones << (testsupport::rms(wav.mono, from, step) < 0.02
                      ? 0
                      : int(testsupport::dominantFrequency(wav.mono, from, step, wav.sampleRate)));
    }
    return tones;
}

}  // namespace

TEST(VastPreroll, TheSecondStartPlaysTheAudioAdWithItsTickerAndCompanionThenTheChannel) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    const PrerollRun r = runPreroll(server, "audio-ad");
    const AppRun& run = r.run;
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString log = run.logLines().join('\n');
    for (const QJsonObject& e : run.events) {
        EXPECT_FALSE(e.value("type").toString() == "control" && !e.value("ok").toBool())
            << e.value("command").toString().toStdString() << ": "
            << e.value("message").toString().toStdString() << "\n"
            << log.toStdString();
    }

    // The first start only asked for it; the second plays it.
    const int stop = controlIndex(run, "remote stop"), play = controlIndex(run, "remote play");
    ASSERT_GT(stop, 0);
    ASSERT_GT(play, stop);
    EXPECT_GT(indexOf(run, "TesmorvelLogNotification", "ads: preroll shown"), stop);
    const int shown = indexOf(run, "TesmorvelLogNotification", "ads: preroll shown", play - 1);
    ASSERT_GT(shown, stop) << log.toStdString();

    // In, the ticker counting down to an empty text, out, then the channel.
    const int in = indexOf(run, "adAnimateIn", {}, play - 1);
    ASSERT_GE(in, 0);
    QStringList ticker;
    int lastTicker = -1;
    for (int i = in; i < run.events.size(); ++i) {
        if (run.events[i].value("name").toString() == "AdTickerText") {
            ticker << run.events[i].value("object").toString();
            lastTicker = i;
        }
    }
    ASSERT_GE(ticker.size(), 4) << ticker.join(',').toStdString();
    EXPECT_EQ(ticker.first(), "Ad 5");
    EXPECT_EQ(ticker.last(), "");
    EXPECT_TRUE(ticker.contains("Ad 3"));
    EXPECT_TRUE(ticker.contains("Ad 1"));
    const int out = indexOf(run, "TesmorvelLogNotification", "ads: preroll over", lastTicker);
    ASSERT_GT(out, lastTicker) << log.toStdString();
    EXPECT_GT(indexOf(run, "adAnimateOut", {}, lastTicker), lastTicker);
    EXPECT_GT(indexOf(run, "RadioPlaying", 1, out), out);

    // Mid-ad, the companion banner stands at the bottom of the ad area.
    const QImage mid(r.shot);
    ASSERT_FALSE(mid.isNull());
    const QColor companion = mid.pixelColor(2 * 100, 2 * (89 + 295 - 25));
    EXPECT_NEAR(companion.red(), 0x7b, 24) << companion.name().toStdString();
    EXPECT_NEAR(companion.green(), 0x3f, 24) << companion.name().toStdString();
    EXPECT_NEAR(companion.blue(), 0xa0, 24) << companion.name().toStdString();

    // The sound: the channel's 440 Hz, then 5 s of the ad's 1 kHz, then the channel again.
    const testsupport::Wav wav = testsupport::readWav(r.wav);
    ASSERT_GT(wav.seconds(), 8);
    const QList<int> tones = quarterTones(wav);
    const int first = int(tones.indexOf(1000));
    ASSERT_GT(first, 0) << "no 1 kHz in the sound";
    int last = first;
    while (last + 1 < tones.size() && tones[last + 1] == 1000) {
        ++last;
    }
    const double seconds = (last - first + 1) / 4.0;
    EXPECT_NEAR(seconds, 5.0, 0.5);
    EXPECT_TRUE(tones.mid(0, first).contains(440));
    EXPECT_TRUE(tones.mid(last + 1).contains(440));

    // The network's record: impressions, then start to complete, the inline ad before its wrapper,
    // all with the reader's own User-Agent.
    QStringList tracking;
    for (const auto& request : server.requests()) {
        if (request.path.startsWith(kAdTrackingPrefix)) {
            tracking << QString::fromLatin1(request.path.mid(qstrlen(kAdTrackingPrefix)));
            EXPECT_EQ(request.header("User-Agent"), "tesmorvel") << request.path.toStdString();
        }
    }
    EXPECT_EQ(tracking,
              (QStringList{"impression", "wrapper-impression", "start", "wrapper-start", "firstQuartile",
                           "midpoint", "thirdQuartile", "complete", "wrapper-complete"}));
}

TEST(VastPreroll, APrerollWhoseMediaCannotBeFetchedStartsTheChannelAtOnce) {
    DemoStreamServer server(0, 4.0);
    ASSERT_TRUE(server.listening());
    QTemporaryDir home, bundle;
    ASSERT_TRUE(copyDemoBundle(bundle.path(), server.baseUrl(), {},
                               {{"<string>demo-preroll</string>", "<string>demo-preroll-404</string>"}},
                               DemoAds::Keep));
    const AppRun run =
        runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null"},
               "waitfor 60 " + kLogNote + "boot\nwait 4\nremote stop\nwait 0.5\nremote play\nwait 2\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString log = run.logLines().join('\n');
    const int play = controlIndex(run, "remote play");
    ASSERT_GT(play, 0);
    EXPECT_LT(indexOf(run, "TesmorvelLogNotification", "ads: preroll shown"), 0) << log.toStdString();
    // The channel connects again right after the press (the line before the press counts, as a control
    // line is written once it has run).
    EXPECT_GT(indexOf(run, "RadioPlaying", 1, play - 2), 0) << log.toStdString();
    EXPECT_EQ(indexOf(run, "AdTickerText"), -1);
    int media = 0;
    for (const auto& request : server.requests()) {
        media += request.path == kAdMissingMediaPath;
    }
    EXPECT_GE(media, 1);
}

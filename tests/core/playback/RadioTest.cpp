// The channel player: channel records, starts and stops with their notifications, stream titles,
// remote buttons, mute and fades, interruptions, and playing real channels from the demo server.
#include "../CoreFixture.h"

#include "ads/Ads.h"
#include "core/HubvexReporter.h"
#include "core/playback/AudioStream.h"
#include "core/playback/Radio.h"
#include "core/playback/StreamPageView.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/Event.h"
#include "platform/views/ViewController.h"
#include "platform/views/WebView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/radio/ScriptedAd.h"
#include "tools/demoserver/DemoStreamServer.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

class RadioTest : public CoreFixture {
protected:
    std::unique_ptr<DemoStreamServer> server;
    std::unique_ptr<Globals> globals;
    QObject observer;
    QStringList seen;

    void SetUp() override {
        CoreFixture::SetUp();
        Clock::setRate(4);
        AudioQueue::setSink(QStringLiteral("null"));
        server = std::make_unique<DemoStreamServer>(0, 4.0);
        ASSERT_TRUE(server->listening());
        for (const char* name : {"RadioPlaying", "RadioTitle", "StreamTitle", "radioChannelChanged",
                                 "AudioStreamUnderflow", "AudioStreamUnderflowEnd"}) {
            const QString n = QLatin1String(name);
            // Underflows are posted on the queue's thread: the record is kept on the main thread.
            NotificationCenter::defaultCenter().addObserver(&observer, n, [this, n](const QVariant& v) {
                const QString what = v.isValid() ? n + QLatin1Char(' ') + v.toString() : n;
                if (RunLoop::isMainThread()) {
                    seen << what;
                } else {
                    RunLoop::performOnMain([this, alive = QPointer<QObject>(&observer), what]() {
                        if (alive) seen << what;
                    });
                }
            });
        }
    }
    void TearDown() override {
        Globals::setShared(nullptr);
        globals.reset();
        server.reset();
        CoreFixture::TearDown();
    }

    QString url(const char* path) const { return QString::fromLatin1(server->baseUrl() + path); }

    // A core with these channels (name, address) and settings.
    Radio& radioWith(const QList<QPair<QString, QString>>& channels, QVariantMap settings = {}) {
        QVariantList names, urls, pictures;
        for (const auto& [name, address] : channels) {
            names << name;
            urls << address;
            pictures << QStringLiteral("play.png");
        }
        settings.insert(QStringLiteral("Channel Name"), names);
        settings.insert(QStringLiteral("Channel URL"), urls);
        settings.insert(QStringLiteral("Channel Picture"), pictures);
        settings.insert(QStringLiteral("Playing Text"), QStringLiteral("On air:"));
        settings.insert(QStringLiteral("Idle Text"), QStringLiteral("Pick one"));
        writePlist(QStringLiteral("Settings.plist"), settings);
        useBundle();
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
        globals->loadRadio();
        return *globals->radio();
    }

    bool saw(const QString& what, int limitMs = 15000) {
        return testsupport::waitUntil([&]() { return seen.contains(what); }, limitMs);
    }
    bool sawPrefix(const QString& prefix, int limitMs = 15000) {
        return testsupport::waitUntil([&]() {
            return std::any_of(seen.begin(), seen.end(), [&](const QString& s) { return s.startsWith(prefix); });
        }, limitMs);
    }
};

void remote(int subtype) {
    Event event;
    event.type = Event::RemoteControl;
    event.subtype = subtype;
    NotificationCenter::defaultCenter().post(QStringLiteral("remoteEvent"), QVariant::fromValue(event));
}

}  // namespace

TEST_F(RadioTest, ChannelRecordsFromTheSettings) {
    QVariantMap settings{{QStringLiteral("Channel ID"), QVariantList{QStringLiteral("a")}},
                         {QStringLiteral("Channel Album"), QVariantList{QStringLiteral("http://x/a.xml"), QStringLiteral("http://x/b.xml")}}};
    Radio& radio = radioWith({{"A", "http://127.0.0.1:1/a"}, {"B", "http://127.0.0.1:1/b"}}, settings);
    const QVariantList channels = radio.channels();
    ASSERT_EQ(channels.size(), 2);
    EXPECT_EQ(channels[0].toMap().value("id").toString(), "a");
    EXPECT_FALSE(channels[1].toMap().contains("id"));  // a missing entry leaves its key out
    EXPECT_EQ(channels[1].toMap().value("album").toString(), "http://x/b.xml");
    EXPECT_EQ(channels[1].toMap().value("index").toInt(), 1);
    EXPECT_EQ(radio.currentChannelURL(), "http://127.0.0.1:1/a");
}

TEST_F(RadioTest, PlaysAnIcyChannelAndShowsEachTitleWhenHeard) {
    Radio& radio = radioWith({{"Kestrel\nFM", url("/fm.mp3?titleEvery=3")}});
    radio.playChannel(0);
    EXPECT_TRUE(seen.contains("RadioTitle On air: Kestrel FM"));
    ASSERT_TRUE(saw("RadioPlaying 1"));
    ASSERT_TRUE(saw("RadioPlaying 2"));
    ASSERT_TRUE(saw("StreamTitle " + DemoStreamServer::title(1)));
    EXPECT_TRUE(seen.contains("RadioTitle " + DemoStreamServer::title(1)));
    EXPECT_LT(seen.indexOf("RadioPlaying 1"), seen.indexOf("RadioPlaying 2"));
    ASSERT_TRUE(saw("StreamTitle " + DemoStreamServer::title(2), 30000));
    EXPECT_TRUE(radio.playing());
    EXPECT_EQ(radio.currentTitle(), DemoStreamServer::title(2));
    EXPECT_GT(radio.currentBufferSize(), 0);

    radio.stop();
    EXPECT_FALSE(radio.playing());
    EXPECT_TRUE(seen.contains("RadioTitle Pick one"));
    EXPECT_FALSE(AudioSession::shared().isActive());
}

TEST_F(RadioTest, EveryKindOfIcyServerPlays) {
    const char* paths[] = {"/jazz.aac", "/classics.pls", "/talk.m3u", "/raw.mp3", "/mono.mp3", "/low.mp3", "/mono.aac"};
    for (const char* path : paths) {
        seen.clear();
        Radio& radio = radioWith({{"Channel", url(path)}});
        radio.playChannel(0);
        EXPECT_TRUE(saw("RadioPlaying 2")) << path;
        EXPECT_TRUE(sawPrefix("StreamTitle Demo Artist 1")) << path;
        radio.stop();
        Globals::setShared(nullptr);
        globals.reset();
    }
}

TEST_F(RadioTest, AStalledServerUnderflowsAndADroppedOneReconnects) {
    // A stall longer than the source waits for data: underflow, a new connection, and the end of the
    // underflow once the new connection's data is queued.
    Radio& radio = radioWith({{"Stall", url("/fm.mp3?stallAfter=4&stallFor=40&burst=0")},
                              {"Drop", url("/fm.mp3?dropAfter=5")}});
    radio.playChannel(0);
    ASSERT_TRUE(saw("AudioStreamUnderflow", 30000));
    ASSERT_TRUE(saw("AudioStreamUnderflowEnd", 30000));
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("connection failed with error:")));
    EXPECT_GE(server->requests().size(), 2);

    seen.clear();
    radio.playChannel(1);
    ASSERT_TRUE(saw("RadioPlaying 2"));
    // The server closes the stream after five seconds of audio: the source connects again.
    ASSERT_TRUE(testsupport::waitUntil([&]() {
        return globals->logString().contains(QStringLiteral("connection failed with error:the stream ended"));
    }, 30000));
    const int before = int(server->requests().size());
    ASSERT_TRUE(testsupport::waitUntil([&]() { return int(server->requests().size()) > before; }, 30000));
    radio.stop();
}

TEST_F(RadioTest, RemoteButtonsStepThroughTheChannelsWithWrapAround) {
    Radio& radio = radioWith({{"A", url("/fm.mp3")}, {"B", url("/fm.mp3")}, {"C", url("/fm.mp3")}});
    radio.setChannel(2);
    remote(Event::RemoteControlNextTrack);
    EXPECT_EQ(radio.currentChannel(), 0);
    remote(Event::RemoteControlPreviousTrack);
    EXPECT_EQ(radio.currentChannel(), 2);
    EXPECT_TRUE(radio.playing());
    remote(Event::RemoteControlTogglePlayPause);
    EXPECT_FALSE(radio.playing());
    remote(Event::RemoteControlTogglePlayPause);
    EXPECT_TRUE(radio.playing());
    remote(Event::RemoteControlPause);
    EXPECT_FALSE(radio.playing());
    remote(Event::RemoteControlPlay);
    EXPECT_TRUE(radio.playing());
    remote(99);  // not a remote button
    EXPECT_TRUE(radio.playing());
    radio.stop();

    // With no channels the buttons do nothing.
    radio.setChannels({});
    remote(Event::RemoteControlNextTrack);
    remote(Event::RemoteControlPlay);
    EXPECT_FALSE(radio.playing());
}

TEST_F(RadioTest, NestedMuteAndFades) {
    Radio& radio = radioWith({{"A", url("/fm.mp3")}});
    radio.slideVolumeTo(1.0f);
    radio.mute(true);
    radio.mute(true);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return radio.stream()->volume() == 0.0f; }));
    radio.mute(false);
    testsupport::waitUntil([&]() { return false; }, 400);  // a second of slides at this rate
    EXPECT_EQ(radio.stream()->volume(), 0.0f);
    radio.mute(false);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return radio.stream()->volume() == 1.0f; }));
    radio.mute(false);  // never below zero
    EXPECT_EQ(radio.muteCount(), 0);

    NotificationCenter::defaultCenter().post(QStringLiteral("radioFadeOut"));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return radio.stream()->volume() == 0.0f; }));
    NotificationCenter::defaultCenter().post(QStringLiteral("radioFadeIn"));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return radio.stream()->volume() == 1.0f; }));
}

TEST_F(RadioTest, InterruptionsStopAndResume) {
    Radio& radio = radioWith({{"A", url("/fm.mp3")}});
    radio.playChannel(0);
    ASSERT_TRUE(saw("RadioPlaying 2"));
    AudioSession::shared().beginInterruption();
    EXPECT_FALSE(radio.playing());
    AudioSession::shared().endInterruption();
    EXPECT_TRUE(radio.playing());
    radio.stop();
    // An interruption while stopped does not start anything at its end.
    AudioSession::shared().beginInterruption();
    AudioSession::shared().endInterruption();
    EXPECT_FALSE(radio.playing());
}

TEST_F(RadioTest, TitleCutterAndPrefix) {
    struct Case {
        QString cutter;
        QString title;
        QString shown;
    };
    const Case cases[] = {
        {QStringLiteral("|"), QStringLiteral("Song | Kestrel Bay"), QStringLiteral("Song")},
        {QStringLiteral(" - Kestrel"), QStringLiteral("Song - Kestrel Bay"), QStringLiteral("Son")},
        {QStringLiteral("Ad"), QStringLiteral("Ad break"), QString()},
        {QStringLiteral("|"), QStringLiteral("No cutter here"), QStringLiteral("No cutter here")},
    };
    for (const Case& c : cases) {
        Radio& radio = radioWith({{"A", url("/fm.mp3")}}, {{QStringLiteral("Title Cutter"), c.cutter}});
        radio.setTitlePrefix(QStringLiteral("Now: "));
        seen.clear();
        NotificationCenter::defaultCenter().post(QStringLiteral("StreamTitle"), c.title);
        EXPECT_TRUE(seen.contains(QStringLiteral("RadioTitle Now: ") + c.shown)) << c.title.toStdString();
        EXPECT_EQ(radio.currentTitle(), c.shown);
        Globals::setShared(nullptr);
        globals.reset();
    }
}

// Unmuting comes back to the volume the radio had before the mute: full volume after a start, the last
// fade's goal otherwise, and a fade asked for during the mute once the last mute is lifted.
TEST_F(RadioTest, UnmuteRestoresTheVolumeFromBeforeTheMute) {
    enum Op { Mute, Unmute, Fade, Play, Expect };
    struct Step {
        Op op;
        float value = 0;
    };
    struct Case {
        const char* what;
        QList<Step> steps;
    };
    const Case cases[] = {
        {"mute and unmute without a fade", {{Expect, 1}, {Mute}, {Expect, 0}, {Unmute}, {Expect, 1}}},
        {"after a start", {{Play}, {Expect, 1}, {Mute}, {Expect, 0}, {Unmute}, {Expect, 1}}},
        {"nested",
         {{Fade, 0.6f},
          {Expect, 0.6f},
          {Mute},
          {Mute},
          {Expect, 0},
          {Unmute},
          {Expect, 0},
          {Unmute},
          {Expect, 0.6f},
          {Unmute},
          {Expect, 0.6f}}},
        {"a fade during the mute",
         {{Mute}, {Expect, 0}, {Fade, 0.3f}, {Expect, 0}, {Unmute}, {Expect, 0.3f}}},
        {"a fade during a nested mute",
         {{Mute}, {Mute}, {Fade, 0.4f}, {Unmute}, {Expect, 0}, {Fade, 0.7f}, {Unmute}, {Expect, 0.7f}}},
        {"a mute in the middle of a fade",
         {{Fade, 0}, {Expect, 0}, {Fade, 1}, {Mute}, {Expect, 0}, {Unmute}, {Expect, 1}}},
        {"a start after a fade-out",
         {{Fade, 0}, {Expect, 0}, {Play}, {Expect, 1}, {Mute}, {Expect, 0}, {Unmute}, {Expect, 1}}},
        {"a start while muted",
         {{Fade, 0.5f}, {Mute}, {Expect, 0}, {Play}, {Expect, 0}, {Unmute}, {Expect, 1}}},
    };
    Clock::setRate(20);  // a slide of ten steps takes 50 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing answers: no stream runs, so only the radio moves the volume.
        Radio& radio = radioWith({{"A", QStringLiteral("http://127.0.0.1:1/none")}});
        for (const Step& step : c.steps) {
            switch (step.op) {
                case Mute:
                    radio.mute(true);
                    break;
                case Unmute:
                    radio.mute(false);
                    break;
                case Fade:
                    radio.slideVolumeTo(step.value);
                    break;
                case Play:
                    radio.playChannelWithoutPreroll(0);
                    break;
                case Expect: {
                    auto at = [&]() { return std::abs(radio.stream()->volume() - step.value) < 1e-4f; };
                    ASSERT_TRUE(testsupport::waitUntil(at, 15000))
                        << "expected " << step.value << ", the stream is at " << radio.stream()->volume();
                    // A whole slide later it is still there.
                    const double settled = Clock::seconds() + 1.2;
                    testsupport::waitUntil([&]() { return Clock::seconds() >= settled; }, 15000);
                    EXPECT_TRUE(at())
                        << "expected " << step.value << ", the stream is at " << radio.stream()->volume();
                    break;
                }
            }
        }
        radio.stop();
        Globals::setShared(nullptr);
        globals.reset();
    }
}

// The radio's starts and stops reach a loopback statistics server as the listener made them.
TEST_F(RadioTest, APlayASwitchAndAStopReportStartStopStartStop) {
    writePlist(QStringLiteral("Info.plist"),
               QVariantMap{{QStringLiteral("HubvexServer"), QString::fromLatin1(server->baseUrl())}});
    Radio& radio =
        radioWith({{"A", url("/fm.mp3")}, {"B", url("/jazz.aac")}},
                  {{QStringLiteral("Channel ID"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}}});
    globals->startWithViewController(nullptr);  // makes the reporter
    ASSERT_NE(globals->hubvexReporter(), nullptr);
    ASSERT_TRUE(globals->hubvexReporter()->enabled());

    radio.playChannel(0);
    ASSERT_TRUE(saw("RadioPlaying 2"));
    seen.clear();
    radio.playChannel(1);
    ASSERT_TRUE(saw("RadioPlaying 2"));
    radio.stop();

    auto reports = [&]() {
        QStringList list;
        for (const auto& r : server->requests()) {
            if (r.path != "/logging/stream.php")
                continue;
            const QUrlQuery q(QString::fromLatin1(r.query));
            list << (q.hasQueryItem("action") ? "start " : "stop ") + q.queryItemValue("streamid") +
                        (q.hasQueryItem("eventid") ? " after " + q.queryItemValue("eventid") : QString());
        }
        return list;
    };
    ASSERT_TRUE(testsupport::waitUntil([&]() { return reports().size() >= 4; }, 15000))
        << reports().join(", ").toStdString();
    EXPECT_EQ(reports(), (QStringList{"start a", "stop a after ev-1", "start b", "stop b after ev-2"}));
}

namespace {

// The statistics reports the demo server received, in order: "start ID" and "stop ID after EVENT".
QStringList streamReports(DemoStreamServer& server) {
    QStringList list;
    for (const auto& r : server.requests()) {
        if (r.path != "/logging/stream.php") continue;
        const QUrlQuery q(QString::fromLatin1(r.query));
        list << (q.hasQueryItem("action") ? "start " : "stop ") + q.queryItemValue("streamid") +
                    (q.hasQueryItem("eventid") ? " after " + q.queryItemValue("eventid") : QString());
    }
    return list;
}

// A stream that sends at once far more than the player holds, so the player restarts.
void routeFlood(DemoStreamServer& server, const QByteArray& path) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/audio/tone440.mp3")));
    const QByteArray tone = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QByteArray flood;
    while (!tone.isEmpty() && flood.size() < 200 * 4096) flood += tone;
    server.http().route(path, [flood](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        c.respondRaw("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n");
        c.write(flood);
        c.pause(60);
    });
}

// The text of the page as a reader sees it (read in a script world of its own: page scripts are off).
QString pageText(WebView* view) {
    QString text;
    bool done = false;
    view->evaluateJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                             [&](const QVariant& result) {
                                 text = result.toString();
                                 done = true;
                             });
    testsupport::waitUntil([&]() { return done; }, 10000);
    return text;
}

}  // namespace

// Between the two halves of a restart the stream is stopped with its new play still to come: a stop
// there cancels that play and is reported, a channel change reports the old channel's stop.
TEST_F(RadioTest, AStopOrAChannelChangeDuringARestartIsReported) {
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "channel change" : "stop");
        seen.clear();
        routeFlood(*server, change ? "/flood2.mp3" : "/flood.mp3");
        writePlist(QStringLiteral("Info.plist"),
                   QVariantMap{{QStringLiteral("HubvexServer"), QString::fromLatin1(server->baseUrl())}});
        Radio& radio = radioWith({{"A", url(change ? "/flood2.mp3" : "/flood.mp3")}, {"B", url("/fm.mp3")}},
                                 {{QStringLiteral("Channel ID"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}}});
        globals->startWithViewController(nullptr);  // makes the reporter
        const int reportsBefore = int(streamReports(*server).size());
        QObject window;
        bool acted = false;
        NotificationCenter::defaultCenter().addObserver(&window, QStringLiteral("RadioPlaying"), [&](const QVariant& v) {
            if (acted || v.toBool() || !radio.stream()->restartPending()) return;
            acted = true;
            if (change) {
                radio.playChannel(1);
            } else {
                radio.stop();
            }
        });
        radio.playChannel(0);
        ASSERT_TRUE(testsupport::waitUntil([&]() { return acted; }, 20000));
        EXPECT_TRUE(globals->logString().contains(QStringLiteral("buffer overflowing!")));
        const QString id = change ? QStringLiteral("b") : QStringLiteral("a");
        if (change) {
            ASSERT_TRUE(saw("RadioPlaying 2"));
            radio.stop();
        }
        // The event numbers run on over the runs: only their order matters here.
        auto reports = [&]() {
            QStringList list = streamReports(*server).mid(reportsBefore);
            list.replaceInStrings(QRegularExpression(QStringLiteral(" after ev-\\d+$")), QStringLiteral(" after ev"));
            return list;
        };
        const QStringList expected = change ? QStringList{"start a", "stop a after ev", "start b", "stop b after ev"}
                                            : QStringList{"start a", "stop a after ev"};
        ASSERT_TRUE(testsupport::waitUntil([&]() { return reports().size() >= expected.size(); }, 15000))
            << reports().join(", ").toStdString();
        // The restart's play never came: the flood was asked for once.
        const double stopped = Clock::seconds();
        testsupport::waitUntil([&]() { return Clock::seconds() - stopped > 4; }, 15000);
        EXPECT_FALSE(radio.stream()->isPlaying());
        EXPECT_FALSE(radio.playing());
        EXPECT_EQ(server->http().requestCount(change ? "/flood2.mp3" : "/flood.mp3"), 1);
        EXPECT_EQ(reports(), expected);
        Globals::setShared(nullptr);
        globals.reset();
    }
}

// A packet too large for a queue buffer is dropped and never counted as buffered.
TEST_F(RadioTest, ADroppedOversizePacketIsNotBuffered) {
    // ADTS frames of 5,000 bytes (AAC LC, 44.1 kHz, stereo): well-formed, each too large to queue.
    QByteArray frame("\xff\xf1\x50\x82\x71\x1f\xfc", 7);
    frame += QByteArray(5000 - 7, '\0');
    QByteArray body;
    for (int i = 0; i < 6; ++i) body += frame;
    server->http().route("/huge.aac", [body](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        c.respondRaw("ICY 200 OK\r\ncontent-type: audio/aac\r\n\r\n");
        c.write(body);
        c.pause(60);
    });
    Radio& radio = radioWith({{"Huge", url("/huge.aac")}});
    radio.playChannel(0);
    ASSERT_TRUE(testsupport::waitUntil([&]() {
        return globals->logString().count(QStringLiteral("packet of 4993 bytes dropped")) >= 5;
    }, 15000)) << globals->logString().toStdString();
    // The counts reach the main thread right after the log lines.
    const double seenAt = Clock::seconds();
    testsupport::waitUntil([&]() { return Clock::seconds() - seenAt > 4; }, 15000);
    EXPECT_EQ(radio.currentBufferSize(), 0);
    radio.stop();
}

// The stream server's page for people shows its text, and the source waits behind it until it is
// closed; a channel change ends the wait.
TEST_F(RadioTest, AServersPageShowsItsTextAndStaysUntilClosed) {
    Radio& radio = radioWith({{"Page", url("/html")}, {"FM", url("/fm.mp3")}});
    ViewController controller;
    controller.view()->resize(320, 480);
    globals->setViewController(&controller);
    auto currentPage = [&]() { return controller.view()->findChild<StreamPageView*>(); };
    radio.playChannel(0);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return currentPage() != nullptr; }, 15000));
    QString text;
    ASSERT_TRUE(testsupport::waitUntil([&]() {
        text = pageText(currentPage()->webView());
        return text.contains(QStringLiteral("This server streams audio"));
    }, 30000)) << text.toStdString();
    const double shown = Clock::seconds();
    testsupport::waitUntil([&]() { return Clock::seconds() - shown > 6; }, 15000);
    EXPECT_EQ(server->http().requestCount("/html"), 1);

    // Closed: the source connects again, and is answered with the page again.
    QPushButton* close = currentPage()->findChild<QPushButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    close->click();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return server->http().requestCount("/html") == 2; }, 15000));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return currentPage() != nullptr; }, 15000));

    // Another channel: the page stays until closed, and closing it then connects nothing.
    radio.playChannel(1);
    ASSERT_TRUE(saw("RadioPlaying 2"));
    ASSERT_NE(currentPage(), nullptr);
    currentPage()->closePage();
    const double closed = Clock::seconds();
    testsupport::waitUntil([&]() { return Clock::seconds() - closed > 4; }, 15000);
    EXPECT_EQ(server->http().requestCount("/html"), 2);
    radio.stop();
}

TEST_F(RadioTest, APrerollHoldsTheStartAndThenPlaysTheChannelItStoodBefore) {
    testsupport::ScriptedAds scripted;
    testsupport::AdScript roll;
    roll.readyAfter = -1;  // ready as soon as asked for
    roll.expectedSeconds = 600;
    scripted.setScript(ScheduledAd::Kind::Preroll, roll);
    Ads::setInitialAdFactory(scripted.factory());
    Radio& radio = radioWith({{"A", url("/fm.mp3")}, {"B", url("/fm.mp3")}, {"C", url("/fm.mp3")}},
                             {{QStringLiteral("Widespace"), QVariantMap{{QStringLiteral("Preroll"), QStringLiteral("roll")}}}});
    globals->startAds();
    Ads::setInitialAdFactory({});
    Ads* ads = globals->ads();
    ads->setDelegate(nullptr);  // the splash's end would boot the whole interface
    bool splashOver = false;
    DelayedCall::after(&observer, 0.05, [&]() { splashOver = true; });
    ASSERT_TRUE(testsupport::waitUntil([&]() { return splashOver; }));
    ads->setDelegate(globals.get());

    // The first start finds no preroll loaded yet (two are asked for) and plays at once.
    radio.playChannel(0);
    EXPECT_TRUE(radio.playing());
    EXPECT_EQ(scripted.count(ScheduledAd::Kind::Preroll), 2);
    // The next start plays the loaded preroll: the radio stops and waits for it.
    radio.playChannel(1);
    EXPECT_FALSE(radio.playing());
    EXPECT_FALSE(ads->playAllowed());
    // Meanwhile a pick only chooses the channel.
    radio.playChannel(2);
    EXPECT_FALSE(radio.playing());
    EXPECT_EQ(radio.currentChannel(), 2);
    auto shown = scripted.ad(ScheduledAd::Kind::Preroll, 0);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return shown->calls().filter(QStringLiteral("showInFrame")).size() == 1; }));
    // When it ends, the channel it stood before starts.
    shown->playVastFinished();
    EXPECT_TRUE(ads->playAllowed());
    EXPECT_TRUE(radio.playing());
    EXPECT_EQ(radio.currentChannel(), 1);
}

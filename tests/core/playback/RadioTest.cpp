// The channel player: channel records, starts and stops with their notifications, stream titles,
// remote buttons, mute and fades, interruptions, and playing real channels from the demo server.
#include "../CoreFixture.h"

#include "core/playback/Radio.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/Event.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"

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

// The VAST player on the stepped clock with scripted media players: the tick's progress events, the
// near-end and end callbacks, the ticker, stalls, sizes of videos and companions, clicks, the close
// button and stopping. Tracking requests go through a real request queue to a loopback server that
// records them.
#include "ads/VastPlayer.h"

#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/RequestQueue.h"
#include "platform/views/Application.h"
#include "platform/views/Button.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/ScriptedMediaPlayer.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using testsupport::ScriptedMediaPlayer;

// The least an Application needs to start: a delegate that accepts the launch.
struct LaunchOnly : ApplicationDelegate {
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
};

// In the order the player reports them. mediaRecord() makes one tracking link for each, and the
// timeline test walks the same list to check them.
const QStringList ProgressEvents = {QStringLiteral("start"), QStringLiteral("firstQuartile"),
                                    QStringLiteral("midpoint"), QStringLiteral("thirdQuartile"),
                                    QStringLiteral("complete")};

// Acts as the player's delegate and records what comes out of it: callbacks, notifications and
// tracking requests, each with its time where one is kept. A test builds an ad, calls play(),
// moves the clock with runFor() and compares the records with the expected schedule.
class VastPlayerTest : public CoreFixture, public VastPlayerDelegate {
protected:
    // Half of the player's 0.1 second tick, so two steps lead to one tick and a report is timed
    // closely.
    static constexpr double kStep = 0.05;

    struct Note {
        QString name;
        QString text;
        double time;
    };
    struct Hit {
        QString target;     // path and query
        QByteArray agent;   // its User-Agent
        double time;        // seconds since the media started playing (or since set-up before)
    };

    std::unique_ptr<Application> application;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
    LoopbackHttpServer server;
    std::unique_ptr<RequestQueue> queue;
    std::unique_ptr<QObject> observer;
    std::unique_ptr<VastPlayer> player;
    ScriptedMediaPlayer::Script script;
    // Shared with the scripted media player and outliving it, so a test can still read `destroyed`
    // after the player has let it go. Tests that play several ads put in a new probe for each,
    // since the old one keeps its start time and flags.
    std::shared_ptr<ScriptedMediaPlayer::Probe> probe = std::make_shared<ScriptedMediaPlayer::Probe>();
    QPointer<MediaPlayer> media;
    std::vector<Note> notes;
    std::vector<Hit> hits;
    // How many of the server's recorded requests are already in `hits`; collect() goes on from
    // there.
    int seenRequests = 0;
    // The zero point of now() until the media starts. With set-up at 2.0 and a start at 2.1, a
    // clock of 2.05 reads 0.05 and a clock of 8.6 reads 6.5.
    double setUpTime = 0;
    // Turned off when a test leaves a request hanging on purpose; collect() would otherwise wait
    // for it.
    bool waitForRequests = true;

    std::shared_ptr<VastAd> rootAd;  // the chain's root, owned as the caller owns it
    std::vector<double> willFinish, finished;
    std::vector<QUrl> requested;
    bool releaseOnFinish = false;

    void vastPlayer(VastPlayer*, const std::shared_ptr<VastAd>&) override { willFinish.push_back(now()); }
    void vastPlayerFinished(VastPlayer*, const std::shared_ptr<VastAd>&) override {
        finished.push_back(now());
        // Deletes the player from inside its own callback, so the player must not touch its
        // members once this call returns.
        if (releaseOnFinish) {
            player.reset();
        }
    }
    void vastPlayerRequestsURL(VastPlayer*, const QUrl& url) override { requested.push_back(url); }

    void SetUp() override {
        CoreFixture::SetUp();
        // Comes before loadSettings(), which reads it. The ticker pattern "Ad %d" is what turns 30
        // seconds left into "Ad 30" in the tests.
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{{QStringLiteral("Widespace"),
                                QVariantMap{{QStringLiteral("Base URL"), QStringLiteral("http://127.0.0.1:9/ws")},
                                            {QStringLiteral("Ticker Text"), QStringLiteral("Ad %d")}}}});
        useBundle();
        application = std::make_unique<Application>(std::make_unique<LaunchOnly>());
        showPhoneWindow(window, root);
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
        ASSERT_TRUE(server.listening());
        // Answers any tracking path at once with an empty 200; the server's own record of requests
        // is what the tests look at.
        server.routePrefix("/t/", [](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
            c.respond(200, {}, QByteArray());
        });
        queue = std::make_unique<RequestQueue>();
        observer = std::make_unique<QObject>();
        for (const QString& name :
             {QStringLiteral("radioFadeOut"), QStringLiteral("radioFadeIn"), QStringLiteral("AdTickerText")}) {
            // Keeps the text along with the name: the ticker sends its line as the value, and an
            // empty line is a result of its own.
            NotificationCenter::defaultCenter().addObserver(observer.get(), name, [this, name](const QVariant& v) {
                notes.push_back({name, v.toString(), now()});
            });
        }
        // Set last, so that set-up runs on the ordinary clock and the time of the tests moves in
        // runFor().
        Clock::setStepping(true);
    }

    void TearDown() override {
        // The player goes first, because it holds the queue, the root view and this fixture as its
        // delegate. The queue then goes before the server it sends to.
        player.reset();
        QCoreApplication::processEvents();
        queue.reset();
        server.stop();
        observer.reset();
        Clock::setStepping(false);
        // Cleared before the object is deleted, so the shared pointer doesn't point at freed
        // memory in between.
        Globals::setShared(nullptr);
        globals.reset();
        // Views go before the window and the window before the application, the reverse of how
        // set-up made them.
        root.reset();
        window.reset();
        application.reset();
        CoreFixture::TearDown();
    }

    // Seconds since the media started playing; since set-up before it did.
    double now() const { return Clock::seconds() - (probe->startedAt >= 0 ? probe->startedAt : setUpTime); }

    // The path carries the event and the query carries the ad, as in "/t/start?ad=inline". That
    // lets a test tell the inline ad's request from its wrapper's.
    QUrl tracking(const QString& event, const QString& ad) const {
        return QUrl(QString::fromLatin1(server.baseUrl()) + QStringLiteral("/t/") + event + QStringLiteral("?ad=") +
                    ad);
    }

    // A size of 0 by 0 makes a record of sound; a real size makes it a video with a container. The
    // local `media` hides the fixture's member of the same name.
    std::shared_ptr<VastMedia> mediaRecord(const QString& ad, double duration, const QSizeF& size = {0, 0}) {
        auto media = std::make_shared<VastMedia>();
        media->duration = duration;
        media->size = size;
        media->url = QUrl(QStringLiteral("http://127.0.0.1:9/media/ad.mp3"));
        // The cached file is what makes a record playable; with an empty URL the player passes it
        // over. Nothing is written at this path here, since the player factory answers it with a
        // scripted player.
        media->setCachedURL(QUrl::fromLocalFile(home.path() + QStringLiteral("/ads/ad.mp3")));
        VastLinkList events;
        for (const QString& event : ProgressEvents) {
            events.push_back(VastLink::linkWithType(event, tracking(event, ad)));
        }
        media->trackingEvents = events;
        media->videoClicks = VastLinkList{
            VastLink::linkWithType(QStringLiteral("ClickThrough"), QUrl(QStringLiteral("http://127.0.0.1:9/land"))),
            VastLink::linkWithType(QStringLiteral("ClickTracking"), tracking(QStringLiteral("click"), ad))};
        return media;
    }

    // The creatives keep their order, which matters when a companion stands before the media. The
    // name ends up in the impression's query.
    std::shared_ptr<VastAd> adWith(const std::vector<std::shared_ptr<VastCreative>>& creatives,
                                   const QString& name = QStringLiteral("inline")) {
        auto ad = std::make_shared<VastAd>();
        ad->impressions = QList<QUrl>{tracking(QStringLiteral("impression"), name)};
        ad->ads = creatives;
        return ad;
    }

    // A wrapper above the ad, with tracking links of its own (its media has no file).
    std::shared_ptr<VastAd> wrap(const std::shared_ptr<VastAd>& ad) {
        auto wrapper = adWith({mediaRecord(QStringLiteral("wrapper"), 0)}, QStringLiteral("wrapper"));
        // Without a cached file the wrapper's record can't be played, so it gives its tracking
        // links and nothing else.
        std::static_pointer_cast<VastMedia>((*wrapper->ads)[0])->setCachedURL(QUrl());
        wrapper->wrapper = true;
        wrapper->child = ad;
        ad->parent = wrapper;
        // Tests pass just the child to play() and drop the returned wrapper, so the fixture holds
        // it for as long as the ad plays.
        rootAd = wrapper;
        return wrapper;
    }

    // The duration is how long the companion stays up, in seconds; 0 takes it down at the next
    // tick.
    std::shared_ptr<VastBanner> companion(const QSizeF& size, const QString& html, double duration = 10) {
        auto banner = std::make_shared<VastBanner>();
        banner->size = size;
        banner->html = html;
        banner->duration = duration;
        return banner;
    }

    void makePlayer() {
        player = std::make_unique<VastPlayer>();
        player->setDelegate(this);
        player->setRequestQueue(queue.get());
        // `script` and `probe` are read when the player asks for its media, so a test must set
        // them before calling play(). Whether it is video is the player's decision and overrides
        // the script.
        player->setPlayerFactory([this](const QUrl& file, bool video) {
            ScriptedMediaPlayer::Script s = script;
            s.video = video;
            auto made = std::make_unique<ScriptedMediaPlayer>(file, s, probe);
            // Taken before the move: ownership goes to the player, and the QPointer turns null
            // when the player deletes it.
            media = made.get();
            return std::unique_ptr<MediaPlayer>(std::move(made));
        });
    }

    // Makes a player if there is none, so resetting `player` first gives a test a new one. Returns
    // whether the ad had something to play. The default frame is 320 by 100, which the video sizes
    // are fitted to.
    bool play(const std::shared_ptr<VastAd>& leaf, const QRect& frame = QRect(0, 380, 320, 100)) {
        if (!player) {
            makePlayer();
        }
        setUpTime = Clock::seconds();
        const bool found = player->playVastAd(leaf, root->view(), frame);
        // Impressions go out during playVastAd(), so they are already in `hits` before the clock
        // makes its first step.
        collect();
        return found;
    }

    // The tracking requests the server has seen since the last look.
    void collect() {
        // Waits in real time while application time stands still, so a request is stamped with the
        // step that sent it and not with a later one.
        if (waitForRequests && queue->pending() > 0) {
            EXPECT_TRUE(queue->waitUntilIdle(10000));
        }
        const QList<LoopbackHttpServer::Request> all = server.requests();
        for (; seenRequests < all.size(); ++seenRequests) {
            const auto& r = all[seenRequests];
            hits.push_back({QString::fromLatin1(r.target), r.header("User-Agent"), now()});
        }
    }

    // Application time moves on in small steps; `until` stops early.
    void runFor(double seconds, const std::function<bool()>& until = {}) {
        // Seconds of application time, not of waiting. The small margin in the loop keeps rounding
        // errors from adding one more tiny step at the end.
        const double end = Clock::seconds() + seconds;
        while (Clock::seconds() < end - 1e-9) {
            // The last step is cut to fit: 0.12 seconds becomes 0.05, 0.05 and 0.02.
            Clock::step(std::min(kStep, end - Clock::seconds()));
            QCoreApplication::processEvents();
            // processEvents() leaves deleteLater() objects alone when no event loop is running, so
            // they are deleted here; tests that wait for a banner to vanish depend on it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Before `until` is asked, so the condition sees the requests of this step.
            collect();
            if (until && until()) {
                return;
            }
        }
    }

    // Times of the requests whose target begins with the path ("/t/start").
    std::vector<double> hitTimes(const QString& prefix) const {
        std::vector<double> found;
        for (const Hit& h : hits) {
            // "/t/start" matches the inline ad and the wrapper alike; adding "?ad=inline" narrows
            // it to one.
            if (h.target.startsWith(prefix)) {
                found.push_back(h.time);
            }
        }
        return found;
    }
    QStringList targets() const {
        QStringList found;
        for (const Hit& h : hits) {
            found << h.target;
        }
        return found;
    }
    QStringList texts(const QString& name) const {
        QStringList found;
        for (const Note& n : notes) {
            if (n.name == name) {
                found << n.text;
            }
        }
        return found;
    }
    int count(const QString& name) const { return int(texts(name).size()); }
};

// Reported at a tick: at or up to a tick and a step after the expected position.
void expectAround(const std::vector<double>& times, double expected, const char* what) {
    // Exactly one report, so a repeated event fails too. A failed ASSERT leaves just this helper
    // and the test goes on. The upper bound is one tick of 0.1, one step of 0.05 and 0.01 for
    // rounding.
    ASSERT_EQ(times.size(), 1u) << what;
    EXPECT_GE(times[0], expected - 0.01) << what;
    EXPECT_LE(times[0], expected + 0.16) << what;
}

TEST_F(VastPlayerTest, ThirtySecondAudioTimeline) {
    ASSERT_TRUE(play(wrap(adWith({mediaRecord(QStringLiteral("inline"), 30)}))->child));
    // Impressions are reported from the ad upwards, the inline one first, and before the media has
    // started.
    EXPECT_EQ(targets(), QStringList({QStringLiteral("/t/impression?ad=inline"),
                                      QStringLiteral("/t/impression?ad=wrapper")}));
    EXPECT_EQ(player->bannerView(), nullptr);  // no container for sound
    runFor(35, [this] { return !finished.empty(); });

    ASSERT_GE(probe->startedAt, 0);
    EXPECT_NEAR(probe->startedAt - setUpTime, 0.1, 1e-6);  // the first tick starts it
    expectAround(hitTimes(QStringLiteral("/t/start?ad=inline")), 0, "start");
    // Each mark comes one second before its share of the length: 30 / 4 - 1 = 6.5, 30 / 2 - 1 =
    // 14, 22.5 - 1 = 21.5 and 30 - 1 = 29.
    expectAround(hitTimes(QStringLiteral("/t/firstQuartile?ad=inline")), 6.5, "firstQuartile");
    expectAround(hitTimes(QStringLiteral("/t/midpoint?ad=inline")), 14, "midpoint");
    expectAround(hitTimes(QStringLiteral("/t/thirdQuartile?ad=inline")), 21.5, "thirdQuartile");
    expectAround(hitTimes(QStringLiteral("/t/complete?ad=inline")), 29, "complete");
    ASSERT_EQ(willFinish.size(), 1u);
    // The near-end callback comes once fewer than two seconds are left, at the first tick past 28.
    EXPECT_GT(willFinish[0], 28);
    EXPECT_LE(willFinish[0], 28.2);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(probe->destroyed);
    // The end is noticed at a position between 29.85 and 29.9 and reported one tick later, so
    // finishing falls between 29.94 and 30.06.
    EXPECT_GE(finished[0], 29.85 + 0.1 - 0.01);
    EXPECT_LE(finished[0], 29.9 + 0.1 + 0.06);

    // Every event of the inline ad before the wrapper's, all with the reader's User-Agent.
    for (const QString& event : ProgressEvents) {
        // The question mark closes the event's name, so the filter can't match a longer name that
        // begins the same way.
        const QStringList all = targets().filter(QStringLiteral("/t/") + event + QLatin1Char('?'));
        EXPECT_EQ(all, QStringList({QStringLiteral("/t/") + event + QStringLiteral("?ad=inline"),
                                    QStringLiteral("/t/") + event + QStringLiteral("?ad=wrapper")}));
    }
    for (const Hit& h : hits) {
        EXPECT_EQ(h.agent, QByteArray("tesmorvel")) << h.target.toStdString();
    }

    // The ticker counts down the whole seconds and ends empty at the last one.
    QStringList expected;
    for (int n = 30; n >= 1; --n) {
        expected << QStringLiteral("Ad %1").arg(n);
    }
    expected << QString();
    EXPECT_EQ(texts(QStringLiteral("AdTickerText")), expected);
    // Sound alone neither fades the radio out nor in.
    EXPECT_EQ(count(QStringLiteral("radioFadeOut")), 0);
    EXPECT_EQ(count(QStringLiteral("radioFadeIn")), 0);

    // Nothing more once finished.
    const int before = int(hits.size());
    // Two more seconds would show a ticker still running after the end, as a late request or a
    // second finish.
    runFor(2);
    EXPECT_EQ(int(hits.size()), before);
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(VastPlayerTest, TwoSecondAdStartsAtMidpoint) {
    // With two seconds the marks fall at 2 / 4 - 1 = -0.5 for the first quartile, 0 for the
    // midpoint, 0.5 and 1. The first tick already stands at the midpoint, so start and
    // firstQuartile are skipped and not sent late.
    script.duration = 2;
    ASSERT_TRUE(play(adWith({mediaRecord(QStringLiteral("inline"), 2)})));
    runFor(4, [this] { return !finished.empty(); });
    QStringList events;
    for (const QString& t : targets()) {
        if (!t.startsWith(QLatin1String("/t/impression"))) {
            events << t.section(QLatin1Char('?'), 0, 0);
        }
    }
    EXPECT_EQ(events, QStringList({QStringLiteral("/t/midpoint"), QStringLiteral("/t/thirdQuartile"),
                                   QStringLiteral("/t/complete")}));
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(willFinish.size(), 1u);
}

TEST_F(VastPlayerTest, StallsEndTheAd) {
    struct Case {
        bool video;
        double seconds;
    };
    // The allowance differs by kind: 4 seconds for sound, 2 for video. With the media stuck at 10,
    // sound ends near 14.1 and video near 12.
    for (const Case c : {Case{false, 4}, Case{true, 2}}) {
        SCOPED_TRACE(c.video ? "video" : "audio");
        player.reset();
        finished.clear();
        // The old probe says destroyed and holds the earlier start time, which would spoil both
        // now() and the checks below.
        probe = std::make_shared<ScriptedMediaPlayer::Probe>();
        script = ScriptedMediaPlayer::Script();
        script.stallAt = 10;
        ASSERT_TRUE(play(adWith({mediaRecord(QStringLiteral("inline"), 30, c.video ? QSizeF(320, 180) : QSizeF(0, 0))})));
        runFor(20, [this] { return !finished.empty(); });
        ASSERT_EQ(finished.size(), 1u);
        // Ends once the time played passes the position by more than the allowance (audio: a tick later).
        const double endAt = 10 + c.seconds + (c.video ? 0 : 0.1);
        EXPECT_GT(finished[0], endAt - 0.01);
        EXPECT_LE(finished[0], endAt + 0.21);
        EXPECT_TRUE(probe->destroyed);
        // A stall posts no empty ticker text.
        EXPECT_FALSE(texts(QStringLiteral("AdTickerText")).contains(QString()));
        // Leaves the second case with its own ticker texts alone.
        notes.clear();
    }
}

TEST_F(VastPlayerTest, UnknownDurationReportsNothingUntilKnown) {
    // The media plays from the first tick but gives no length for five seconds. Marks, ticker, end
    // and stall are all worked out from the length, so they have to wait for it.
    script.durationKnownAfter = 5;
    ASSERT_TRUE(play(adWith({mediaRecord(QStringLiteral("inline"), 30)})));
    runFor(4.9);
    EXPECT_GT(probe->plays, 0);
    EXPECT_EQ(hitTimes(QStringLiteral("/t/start")).size(), 0u);
    EXPECT_TRUE(texts(QStringLiteral("AdTickerText")).isEmpty());
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(willFinish.empty());
    EXPECT_FALSE(probe->destroyed);  // no end and no stall without a length
    // Crosses the five seconds, at 5.2 since play(). About five of the thirty seconds are gone, so
    // the ticker begins at "Ad 25" and doesn't catch up on the earlier numbers.
    runFor(0.3);
    // Known at last: the first level and the seconds left from there.
    const auto start = hitTimes(QStringLiteral("/t/start"));
    ASSERT_EQ(start.size(), 1u);
    EXPECT_GE(start[0], 4.8);
    ASSERT_FALSE(texts(QStringLiteral("AdTickerText")).isEmpty());
    EXPECT_EQ(texts(QStringLiteral("AdTickerText")).first(), QStringLiteral("Ad 25"));
}

TEST_F(VastPlayerTest, NeverReadyNeverStartsAndNeverStalls) {
    // -1 means the media doesn't become ready at all. The probe's start time then keeps its own
    // -1, which now() takes as not started.
    script.readyAfter = -1;
    script.durationKnownAfter = -1;
    ASSERT_TRUE(play(adWith({mediaRecord(QStringLiteral("inline"), 30)})));
    runFor(20);
    EXPECT_EQ(probe->startedAt, -1);
    EXPECT_FALSE(media->isPlaying());
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(willFinish.empty());
    EXPECT_EQ(targets(), QStringList{QStringLiteral("/t/impression?ad=inline")});
    // Stopping has to release media that was made but didn't get to play.
    player->stop();
    EXPECT_TRUE(probe->destroyed);
    EXPECT_EQ(player->mediaPlayer(), nullptr);
}

TEST_F(VastPlayerTest, NoMediaFindsNothingAndReportsNothing) {
    // Two ways to have nothing to play: a companion without media, and media without a cached
    // file. Neither sends its impression, so an ad that can't play isn't counted as shown.
    ASSERT_FALSE(play(adWith({companion(QSizeF(300, 250), QStringLiteral("<p>x</p>"))})));
    auto uncached = mediaRecord(QStringLiteral("inline"), 30);
    uncached->setCachedURL(QUrl());
    ASSERT_FALSE(play(adWith({uncached})));
    runFor(1);
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(player->bannerView(), nullptr);
}

TEST_F(VastPlayerTest, TrackingThatStallsDoesNotHoldTheTicker) {
    QAtomicInt slowSeen = 0;
    // This exact path is used ahead of the "/t/" prefix from set-up. The flag tells the test that
    // the request has arrived and is now held.
    server.route("/t/start", [&slowSeen](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        slowSeen = 1;
        c.pause(10);
        c.respond(200, {}, QByteArray());
    });
    waitForRequests = false;
    ASSERT_TRUE(play(adWith({mediaRecord(QStringLiteral("inline"), 30)})));
    // Past the first tick at 0.1, which starts the media and sends the start event. The wait below
    // is in real time, for the server to receive it.
    runFor(0.2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return slowSeen.loadRelaxed() == 1; }, 10000));
    runFor(3);
    // The start request still hangs while the ticker counted on.
    EXPECT_GT(queue->pending(), 0);
    // About 3.1 seconds have been played, enough for four texts. A ticker that waited for the
    // hanging request would have stopped at "Ad 30".
    EXPECT_EQ(texts(QStringLiteral("AdTickerText")).mid(0, 4),
              QStringList({QStringLiteral("Ad 30"), QStringLiteral("Ad 29"), QStringLiteral("Ad 28"),
                           QStringLiteral("Ad 27")}));
}

TEST_F(VastPlayerTest, VideoSizesAndTheContainer) {
    struct Case {
        QSizeF media;
        QSize shown;
    };
    // The width is fitted to the frame's 320 and the height follows: 640 by 360 halves to 320 by
    // 180, even though the frame is just 100 high. 320 by 100 already fits and stays.
    for (const Case c : {Case{{640, 360}, {320, 180}}, Case{{320, 100}, {320, 100}}}) {
        SCOPED_TRACE(c.media.width());
        player.reset();
        QCoreApplication::processEvents();
        notes.clear();
        probe = std::make_shared<ScriptedMediaPlayer::Probe>();
        auto ad = adWith({mediaRecord(QStringLiteral("inline"), 30, c.media)});
        ad->closable = true;
        ASSERT_TRUE(play(ad));
        // The container is there as soon as play() returns; its content comes with the first tick,
        // hence the short run before the content is checked.
        QPointer<BannerView> banner = player->bannerView();
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->parentWidget(), root->view());
        EXPECT_EQ(banner->shadowRadius(), 0);
        EXPECT_NE(banner->closeButton(), nullptr);
        runFor(0.1);
        ASSERT_TRUE(banner->content());
        // The content's size when it went in (the container then lays it out by its masks).
        EXPECT_EQ(banner->bannerSize(), c.shown);
        EXPECT_EQ(banner->playerLayer(), probe->picture.data());
        EXPECT_EQ(probe->picture->parentWidget(), banner->content());
        EXPECT_EQ(count(QStringLiteral("radioFadeOut")), 1);
        runFor(1);
        EXPECT_TRUE(banner->isVisible());
    }
}

TEST_F(VastPlayerTest, VideoClickThroughPlaysOnUnseen) {
    script.duration = 5;
    ASSERT_TRUE(play(wrap(adWith({mediaRecord(QStringLiteral("inline"), 5, QSizeF(320, 180))}))->child));
    runFor(1);
    QPointer<BannerView> banner = player->bannerView();
    ASSERT_TRUE(banner && banner->content());
    // The video's content is itself a button, so a tap anywhere on the picture is a click.
    auto* button = qobject_cast<Button*>(banner->content());
    ASSERT_TRUE(button);
    button->sendTouchUpInside();
    EXPECT_EQ(requested, std::vector<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/land"))});
    // The click brings the near-end callback forward to about one second in, though the media has
    // four more to go.
    EXPECT_EQ(willFinish.size(), 1u);
    EXPECT_TRUE(player->clicked());
    EXPECT_EQ(player->bannerView(), nullptr);
    EXPECT_EQ(count(QStringLiteral("radioFadeIn")), 1);
    // The container animates out on application time, so the clock has to move before it is
    // deleted.
    runFor(1, [&] { return !banner; });
    EXPECT_FALSE(banner);  // animated out and gone
    collect();
    // Click tracking goes to the wrapper as well, while just the inline ad's landing page was
    // requested above.
    EXPECT_EQ(targets().filter(QStringLiteral("/t/click")),
              QStringList({QStringLiteral("/t/click?ad=inline"), QStringLiteral("/t/click?ad=wrapper")}));
    EXPECT_FALSE(probe->destroyed);  // plays on
    EXPECT_TRUE(media->isPlaying());
    runFor(5, [this] { return !finished.empty(); });
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_GT(finished[0], 4.8);
    // One fade-in came with the click and a second comes with the end of the media, which still
    // reports complete although its picture is gone.
    EXPECT_EQ(count(QStringLiteral("radioFadeIn")), 2);
    EXPECT_EQ(hitTimes(QStringLiteral("/t/complete?ad=inline")).size(), 1u);
}

TEST_F(VastPlayerTest, CloseButtonEndsAtOnceWithoutEmptyTicker) {
    auto ad = adWith({mediaRecord(QStringLiteral("inline"), 30, QSizeF(320, 180))});
    ad->closable = true;
    ASSERT_TRUE(play(ad));
    runFor(3);
    QPointer<BannerView> banner = player->bannerView();
    ASSERT_TRUE(banner && banner->closeButton());
    // The checks below follow without a clock step: finishing, releasing the media and fading the
    // radio in happen inside this call. Just the container stays on, to animate out.
    banner->closePressed();
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_TRUE(probe->destroyed);
    EXPECT_EQ(banner->playerLayer(), nullptr);
    EXPECT_EQ(count(QStringLiteral("radioFadeIn")), 1);
    runFor(1, [&] { return !banner; });
    EXPECT_FALSE(banner);
    // Time passes after the end to show that no later tick reports it a second time.
    runFor(2);
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_FALSE(texts(QStringLiteral("AdTickerText")).contains(QString()));
}

TEST_F(VastPlayerTest, StopAndDestructionMidPlayAreClean) {
    // Ends the ad both ways, by stop() and by deleting the player. Unlike the close button,
    // neither calls the delegate or fades the radio in.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        player.reset();
        notes.clear();
        probe = std::make_shared<ScriptedMediaPlayer::Probe>();
        ASSERT_TRUE(play(adWith({mediaRecord(QStringLiteral("inline"), 30, QSizeF(320, 180)),
                                 companion(QSizeF(300, 50), QStringLiteral("<p>c</p>"))})));
        runFor(2);
        QPointer<BannerView> banner = player->bannerView();
        ASSERT_TRUE(banner);
        const int before = int(hits.size());
        if (destroy) {
            player.reset();
        } else {
            player->stop();
            EXPECT_EQ(player->bannerView(), nullptr);
            EXPECT_EQ(player->mediaPlayer(), nullptr);
            EXPECT_EQ(player->companionView(), nullptr);
        }
        EXPECT_TRUE(probe->destroyed);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            // Sent by hand because the container is deleted through deleteLater() and no runFor()
            // is active here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !banner;
        }));
        // A tick left running would show up here as a new request or a finish.
        runFor(3);
        EXPECT_EQ(int(hits.size()), before);
        EXPECT_TRUE(finished.empty());
        EXPECT_EQ(count(QStringLiteral("radioFadeIn")), 0);
        EXPECT_FALSE(texts(QStringLiteral("AdTickerText")).contains(QString()));
    }
}

TEST_F(VastPlayerTest, ReleasedInTheFinishCallback) {
    releaseOnFinish = true;
    script.duration = 2;
    ASSERT_TRUE(play(adWith({mediaRecord(QStringLiteral("inline"), 2, QSizeF(320, 180))})));
    runFor(4, [this] { return !finished.empty(); });
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_FALSE(player);
    // Lets events that were still queued for the deleted player come up; the test passes if
    // nothing reaches for it.
    runFor(1);
}

TEST_F(VastPlayerTest, CompanionSizes) {
    struct Case {
        QSizeF record;
        QString html;
        QSize made;
        QSize shown;
    };
    const QString wide = QStringLiteral(
        "<html><body><img style='display:block;width:1280px;height:200px;background:red'></body></html>");
    const QString bare = QStringLiteral("<html><body><p>text</p></body></html>");
    // A record 1280 wide is made at half size, 640 by 100, while 300 by 250 is made as it stands.
    // Once the page has loaded, its content decides: the image page is shown at 640 by 100, the
    // page without an image at 640 by 50.
    for (const Case& c : {Case{{1280, 200}, wide, {640, 100}, {640, 100}}, Case{{300, 250}, bare, {300, 250}, {640, 50}}}) {
        SCOPED_TRACE(c.record.width());
        player.reset();
        QCoreApplication::processEvents();
        probe = std::make_shared<ScriptedMediaPlayer::Probe>();
        ASSERT_TRUE(play(adWith({mediaRecord(QStringLiteral("inline"), 30), companion(c.record, c.html)})));
        QPointer<WebView> view = player->companionView();
        ASSERT_TRUE(view);
        // Checked before the page has loaded, so this is the size taken from the record.
        EXPECT_EQ(view->size(), c.made);
        EXPECT_TRUE(view->hasTransparentBackground());
        // The page loads in real time while the application clock stands still, so the companion's
        // own duration can't run out during the wait.
        ASSERT_TRUE(testsupport::waitUntil([this] { return player->bannerView() != nullptr; }, 60000));
        BannerView* banner = player->bannerView();
        EXPECT_EQ(banner->content(), view.data());
        EXPECT_EQ(banner->bannerSize(), c.shown);  // the page's size when the container took it
        EXPECT_EQ(banner->parentWidget(), root->view());
        // A companion fades the radio out even though the media is sound, which doesn't do so by
        // itself.
        EXPECT_EQ(count(QStringLiteral("radioFadeOut")), 1);
        notes.clear();
    }
}

TEST_F(VastPlayerTest, CompanionOfDurationZeroBeforeMediaGoesRightAway) {
    // The companion stands before the media here, and its duration of 0 has run out at the first
    // tick after it is shown.
    ASSERT_TRUE(play(adWith({companion(QSizeF(320, 50), QStringLiteral("<p>c</p>"), 0),
                             mediaRecord(QStringLiteral("inline"), 30)})));
    ASSERT_TRUE(testsupport::waitUntil([this] { return player->bannerView() != nullptr; }, 60000));
    QPointer<BannerView> banner = player->bannerView();
    // One tick is enough to take the companion down. The player lets go of the container at once,
    // while the widget lives on until its animation ends.
    runFor(0.1);
    EXPECT_EQ(player->bannerView(), nullptr);
    EXPECT_EQ(texts(QStringLiteral("radioFadeOut")).size(), 1);
    EXPECT_EQ(texts(QStringLiteral("radioFadeIn")).size(), 1);
    runFor(2, [&] { return !banner; });
    EXPECT_FALSE(banner);
    // The companion's end is not the ad's end: the media is still there and no finish was
    // reported.
    EXPECT_FALSE(probe->destroyed);  // the sound plays on
    EXPECT_TRUE(finished.empty());
}

}  // namespace

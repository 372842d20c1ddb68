// What the channel player shows while a channel plays: polled title documents with their album
// images, stream titles with a text "album", and in-stream ad banners handed out when their title is
// heard.
#include "../CoreFixture.h"

#include "core/playback/MidrollBannerView.h"
#include "core/playback/Radio.h"
#include "core/xml/XMLParser.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QPointer>
#include <QUrlQuery>

#include <atomic>

namespace {

class RadioTitlesTest : public CoreFixture {
protected:
    std::unique_ptr<DemoStreamServer> server;
    std::unique_ptr<Globals> globals;
    QObject observer;
    QStringList titles;
    QList<QImage> images;
    QList<QObject*> banners;

    void SetUp() override {
        CoreFixture::SetUp();
        Clock::setRate(4);
        AudioQueue::setSink(QStringLiteral("null"));
        server = std::make_unique<DemoStreamServer>(0, 4.0);
        ASSERT_TRUE(server->listening());
        auto& center = NotificationCenter::defaultCenter();
        center.addObserver(&observer, "RadioTitle", [this](const QVariant& v) { titles << v.toString(); });
        center.addObserver(&observer, "RadioImage", [this](const QVariant& v) { images << v.value<QImage>(); });
        center.addObserver(&observer, "adswizz", [this](const QVariant& v) {
            QObject* banner = v.value<QObject*>();
            banners << banner;
            if (auto* w = qobject_cast<QWidget*>(banner)) w->setParent(&holder);  // taken over
        });
    }
    void TearDown() override {
        Globals::setShared(nullptr);
        globals.reset();
        server.reset();
        CoreFixture::TearDown();
    }

    QWidget holder;

    QString url(const QByteArray& path) const { return QString::fromLatin1(server->baseUrl() + path); }

    Radio& radioWith(const QString& stream, const QVariant& album, const QVariantMap& extra = {}) {
        QVariantMap settings{{QStringLiteral("Channel Name"), QVariantList{QStringLiteral("Hits")}},
                             {QStringLiteral("Channel URL"), QVariantList{stream}},
                             {QStringLiteral("Channel Album"), QVariantList{album}}};
        for (auto it = extra.begin(); it != extra.end(); ++it) settings.insert(it.key(), it.value());
        writePlist(QStringLiteral("Settings.plist"), settings);
        writePlist(QStringLiteral("Info.plist"), QVariantMap{{QStringLiteral("AudioAdServer"), url("")}});
        useBundle();
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
        globals->loadRadio();
        return *globals->radio();
    }

    int requests(const QByteArray& path) const {
        int n = 0;
        for (const auto& r : server->requests()) n += r.path == path;
        return n;
    }
};

QVariantMap document(const QString& address, int interval = 1) {
    return {{QStringLiteral("Url"), address},
            {QStringLiteral("Interval"), interval},
            {QStringLiteral("TitleTag"), QStringLiteral("title")},
            {QStringLiteral("ArtistTag"), QStringLiteral("artist")},
            {QStringLiteral("AlbumTag"), QStringLiteral("image_200")}};
}

}  // namespace

TEST_F(RadioTitlesTest, ATitleDocumentGivesTitleAndAlbumAndFollowsItsChanges) {
    Radio& radio = radioWith(url("/fm.mp3?titles=0"), document(url("/titles/now.xml?every=3")));
    radio.playChannel(0);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return titles.contains(DemoStreamServer::title(1)); }));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return !images.isEmpty(); }));
    EXPECT_EQ(images.first().size(), QSize(64, 64));
    EXPECT_EQ(radio.albumImage().size(), QSize(64, 64));
    EXPECT_EQ(radio.facebookURL(), url("/like/1"));
    // The document changes: the next poll shows the new title.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return titles.contains(DemoStreamServer::title(2)); }, 15000));
    // The stream's own titles stay out of it.
    EXPECT_TRUE(radio.stream()->disableTitleReporting());
    radio.stop();
}

TEST_F(RadioTitlesTest, AnUnchangedTitleIsShownAgainAndItsAlbumLoadedTwice) {
    Radio& radio = radioWith(url("/fm.mp3?titles=0"), document(url("/titles/now.xml?n=3")));
    radio.playChannel(0);
    const QString shown = DemoStreamServer::title(3);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return titles.count(shown) >= 4; }, 20000));
    // Loaded for the new title, once more at the next poll (the title change was noted), then no more.
    EXPECT_EQ(requests("/titles/cover-3.png"), 2);
    radio.stop();
    const int polls = requests("/titles/now.xml");
    testsupport::waitUntil([]() { return false; }, 600);  // more than two intervals at this rate
    EXPECT_EQ(requests("/titles/now.xml"), polls);  // the stop ended the polling
}

// With a text "album" the document polled every 10 s only names the image: it is loaded once at the
// first poll after each change of the stream's title, and not for a title heard again.
TEST_F(RadioTitlesTest, ATextAlbumKeepsStreamTitlesAndLoadsTheAlbumAfterEachChange) {
    Clock::setRate(40);  // a poll every quarter second
    // The polls as a channel start begins them, without the stream: the titles are the ones posted here.
    Radio& radio = radioWith(QStringLiteral("http://127.0.0.1:1/none"), url("/titles/now.xml?n=5"));
    radio.startPoll(radio.channels().value(0).toMap().value(QStringLiteral("album")));
    EXPECT_FALSE(radio.stream()->disableTitleReporting());
    const QByteArray cover = "/titles/cover-5.png";
    auto pollsAfterNow = [&](int count) {
        const int from = requests("/titles/now.xml");
        return testsupport::waitUntil([&]() { return requests("/titles/now.xml") >= from + count; }, 20000);
    };
    // Without a title there is nothing to load.
    ASSERT_TRUE(pollsAfterNow(3));
    EXPECT_EQ(requests(cover), 0);
    struct Case {
        QString title;
        int covers;  // album requests so far
    };
    const Case cases[] = {
        {QStringLiteral("Song 1"), 1},
        {QStringLiteral("Song 1"), 1},  // heard again: not a change
        {QStringLiteral("Song 2"), 2},
        {QStringLiteral("Song 3"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " -> " + std::to_string(c.covers));
        titles.clear();
        NotificationCenter::defaultCenter().post(QStringLiteral("StreamTitle"), c.title);
        EXPECT_EQ(titles, QStringList{c.title});  // shown as heard
        ASSERT_TRUE(testsupport::waitUntil([&]() { return requests(cover) >= c.covers; }, 20000));
        // Two more polls: the second began after the one that loaded the image ended.
        ASSERT_TRUE(pollsAfterNow(2));
        EXPECT_EQ(requests(cover), c.covers);
    }
    EXPECT_EQ(images.size(), 3);
}

// A title server that hangs holds one poll: the ticks meanwhile start none, so nothing piles up to
// burst when it answers again. A new channel start polls at once all the same.
TEST_F(RadioTitlesTest, AHangingTitleServerHoldsOnePollAndNoneQueueBehindIt) {
    LoopbackHttpServer titleServer;
    ASSERT_TRUE(titleServer.listening());
    auto hang = std::make_shared<std::atomic<bool>>(true);
    auto answered = std::make_shared<std::atomic<int>>(0);
    titleServer.route("/hang.xml", [hang, answered](const LoopbackHttpServer::Request&,
                                                    LoopbackHttpServer::Connection& connection) {
        while (hang->load() && connection.pause(0.01)) {
        }
        const int n = ++*answered;
        connection.respond(200, {{"Content-Type", "text/xml"}},
                           "<nowplaying><title>Song " + QByteArray::number(n) + "</title></nowplaying>");
    });
    QVariantMap album{{QStringLiteral("Url"), QString::fromLatin1(titleServer.baseUrl() + "/hang.xml")},
                      {QStringLiteral("Interval"), 1},
                      {QStringLiteral("TitleTag"), QStringLiteral("title")}};
    Radio& radio = radioWith(QStringLiteral("http://127.0.0.1:1/none"), album);
    auto polls = [&]() { return titleServer.requestCount("/hang.xml"); };
    auto waitAppSeconds = [](double seconds) {
        const double until = Clock::seconds() + seconds;
        testsupport::waitUntil([&]() { return Clock::seconds() >= until; }, 20000);
    };

    radio.playChannel(0);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return polls() == 1; }));
    waitAppSeconds(6);  // six ticks
    EXPECT_EQ(polls(), 1);

    hang->store(false);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return titles.contains(QStringLiteral("Song 1")); }, 20000));
    // Nothing was waiting behind it: at most the one tick that came after the answer.
    EXPECT_LE(polls(), 2);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return titles.contains(QStringLiteral("Song 3")); }, 20000));

    // Hanging again, then a new start: the old poll ends, the new channel start polls at once.
    hang->store(true);
    const int before = polls();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return polls() == before + 1; }, 20000));
    waitAppSeconds(3);
    EXPECT_EQ(polls(), before + 1);
    radio.playChannelWithoutPreroll(0);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return polls() == before + 2; }, 20000));
    waitAppSeconds(3);
    EXPECT_EQ(polls(), before + 2);
    const int shown = int(titles.size());
    hang->store(false);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return int(titles.size()) > shown; }, 20000));
    radio.stop();
}

TEST_F(RadioTitlesTest, FindTagSearchesBelowTheNode) {
    struct Case {
        const char* xml;
        const char* name;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"<r><a>1</a><b><a>2</a></b></r>", "a", QStringLiteral("1")},
        {"<r><b><a>2</a></b><a>1</a></r>", "a", QStringLiteral("2")},
        {"<r><a/><a>1</a></r>", "a", std::nullopt},  // a first match without text ends the search
        {"<a>root</a>", "a", std::nullopt},          // the start node is not compared
        {"<r><x>1</x></r>", "a", std::nullopt},
        {"<r><b><a/><a>2</a></b><a>1</a></r>", "a", QStringLiteral("1")},  // ends the search inside b only
    };
    for (const Case& c : cases) {
        XMLParser parser(QByteArray(c.xml));
        EXPECT_EQ(Radio::findTag(QString::fromLatin1(c.name), parser.root()), c.expected) << c.xml;
    }
}

TEST_F(RadioTitlesTest, MidrollBannersWaitForTheirTitle) {
    Radio& radio = radioWith(url("/fm.mp3?titles=0"), document(url("/titles/none.xml")));
    QVariantList channels = radio.channels();
    QVariantMap record = channels[0].toMap();
    record.insert(QStringLiteral("adswizz"), QStringLiteral("zone 7"));
    channels[0] = record;
    radio.setChannels(channels);
    auto post = [](const QString& title) {
        NotificationCenter::defaultCenter().post(
            "adswizzMidroll", QVariantMap{{"title", title}, {"adswizzcontext", "a b&c"}, {"duration", "30000"}});
    };
    post(QStringLiteral("Ad"));
    post(QStringLiteral("Ad"));
    post(QStringLiteral("Never heard"));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return radio.pendingMidrolls() == 3; }));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return requests("/www/delivery/afr.php") == 3; }, 20000));
    const auto request = server->requests();
    for (const auto& r : request) {
        if (r.path != "/www/delivery/afr.php") continue;
        const QUrlQuery query(QString::fromLatin1(r.query));
        EXPECT_EQ(query.queryItemValue("zoneid", QUrl::FullyDecoded), "zone 7");
        EXPECT_EQ(query.queryItemValue("context", QUrl::FullyDecoded), "a b&c");
        EXPECT_FALSE(query.queryItemValue("cb").isEmpty());
    }
    radio.newTitle(QStringLiteral("Song"));
    EXPECT_TRUE(banners.isEmpty());
    radio.newTitle(QStringLiteral("Ad"));
    ASSERT_EQ(banners.size(), 1);
    auto* banner = qobject_cast<MidrollBannerView*>(banners[0]);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->record().value("seconds").toDouble(), 30.0);
    EXPECT_TRUE(testsupport::waitUntil([&]() { return banner->height() == 100; }, 20000));
    EXPECT_FALSE(banner->record().value("fullscreen").toBool());
    radio.newTitle(QStringLiteral("Ad"));  // the second one, at the next hearing
    EXPECT_EQ(banners.size(), 2);
    EXPECT_EQ(radio.pendingMidrolls(), 1);
}

TEST_F(RadioTitlesTest, WithoutAnAdServerNoMidrollBannerIsAskedFor) {
    Radio& radio = radioWith(url("/fm.mp3?titles=0"), document(url("/titles/none.xml")));
    writePlist(QStringLiteral("Info.plist"), QVariantMap{});
    useBundle();
    for (const char* title : {"Ad", "Other ad"}) {
        NotificationCenter::defaultCenter().post(
            "adswizzMidroll", QVariantMap{{"title", title}, {"adswizzcontext", "c"}, {"duration", "30000"}});
    }
    const QString line = QStringLiteral("in-stream ad banners off: no AudioAdServer in the bundle</br>");
    ASSERT_TRUE(testsupport::waitUntil([&]() { return globals->logString().contains(line); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(globals->logString().count(line), 1);
    EXPECT_EQ(radio.pendingMidrolls(), 0);
    radio.newTitle(QStringLiteral("Ad"));
    EXPECT_TRUE(banners.isEmpty());
}

TEST(MidrollBannerView, HeightOfTheFirstImage) {
    EXPECT_EQ(MidrollBannerView::heightFor(320, 100), 100);
    EXPECT_EQ(MidrollBannerView::heightFor(640, 100), 50);   // scaled to a width of 320
    EXPECT_EQ(MidrollBannerView::heightFor(0, 0), 50);       // no image
    EXPECT_EQ(MidrollBannerView::heightFor(300, 0.5), 50);
    EXPECT_EQ(MidrollBannerView::heightFor(320, 480), 480);  // taller than 400: full screen
}

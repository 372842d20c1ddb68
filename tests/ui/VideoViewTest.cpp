// The video pages against a loopback video site: the search path, the result blocks of the search page
// (two blocks in order, a div of more classes ignored, rows lacking a text or a picture left out), the
// movie address of a result page, the list page's rows and pictures, a chosen row's clip played full
// screen and closed at its end, a result without a player, no site set, and the single-video page's
// radio handling (stopped while its clip plays, started again only after its own clip).
#include "ui/VideoListView.h"
#include "ui/VideoView.h"

#include "core/Globals.h"
#include "core/playback/Radio.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/MoviePlayerController.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"
#include "tools/demoserver/VideoRoutes.h"
#include "tools/server/LoopbackHttpServer.h"
#include "ui/RotaViewController.h"
#include "ui/RotateViewController.h"
#include "ui/TitleView.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <memory>

namespace {

// The area of a page inside the 320 × 480 window. Expected positions below follow from it: a table
// under the 44-point title bar gets 411 - 44 = 367 points, and the page's middle lies at y 205.5.
const QRect kFrame(0, 0, 320, 411);
// Generous: the clip is one second long, the machine may be busy.
constexpr int kPlayLimitMs = 60000;

// A file that can't be opened gives an empty array instead of a failure here. The clip's route
// would then answer with an empty body, and the trouble would first show in the tests that play
// it.
QByteArray clip() {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/media/clip.ogv")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The build has to define this macro as a quoted string, because QStringLiteral accepts nothing
// but a literal.
QString fixtureDir() {
    return QStringLiteral(BRINTAVELO_FIXTURE_DIR);
}

TEST(VideoListViewSearch, SearchPathAndAddress) {
    // Hyphens are dropped without leaving a gap and spaces become plus signs, so "top-10 rock
    // songs" turns into "top10+rock+songs".
    EXPECT_EQ(VideoListView::searchPath(QStringLiteral("top-10 rock songs")),
              "/search/top10+rock+songs/1?af=1");
    EXPECT_EQ(VideoListView::searchPath(QStringLiteral("a-b-c")), "/search/abc/1?af=1");
    EXPECT_EQ(
        VideoListView::searchURL(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("top-10 rock songs")),
        QUrl(QStringLiteral("http://127.0.0.1:9/search/top10+rock+songs/1?af=1")));
    // Compared fully encoded, since QUrl's usual text form may show the é decoded. The é becomes
    // its two UTF-8 bytes, %C3%A9, and the quotes become %22, so neither can break the path.
    EXPECT_EQ(VideoListView::searchURL(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("café \"x\""))
                  .toString(QUrl::FullyEncoded),
              "http://127.0.0.1:9/search/caf%C3%A9+%22x%22/1?af=1");
    // Each of these must give an invalid address: no text, no scheme, two schemes other than http,
    // and http without a host.
    for (const char* site : {"", "127.0.0.1:9", "ftp://127.0.0.1", "file:///tmp", "http://"}) {
        EXPECT_FALSE(VideoListView::searchURL(QString::fromLatin1(site), QStringLiteral("x")).isValid())
            << site;
    }
}

TEST(VideoListViewSearch, ReadsTheResultBlocksOfASearchPage) {
    // The address here is only text for the fixture; nothing listens there and this test opens no
    // connection.
    const QByteArray page = videoFixture(fixtureDir(), QStringLiteral("search.html"), "http://127.0.0.1:9");
    ASSERT_FALSE(page.isEmpty());
    const QString site = QStringLiteral("http://127.0.0.1:9");
    const QList<QVariantMap> items = VideoListView::itemsFromPage(page, site);
    // Both blocks in page order; the empty text, the missing picture and the div of two classes are out.
    struct Row {
        const char* info;
        const char* url;
        const char* icon;
    };
    // The picture and result addresses are listed as paths; the loop puts the site in front of
    // both, so the items must carry full addresses.
    const Row rows[] = {
        {"Harbour Lights (live)", "/video/1", "/video/icon/1.png"},
        {"Northern Road and Friends", "/video/2", "/video/icon/2.png"},
        {"Copper Sky", "/video/4", "/video/icon/4.png"},
    };
    // Fatal on purpose: the loop below indexes three items and would read past the end of a
    // shorter list.
    ASSERT_EQ(items.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].value("info").toString(), QString::fromUtf8(rows[i].info)) << i;
        EXPECT_EQ(items[i].value("url").toString(), site + QLatin1String(rows[i].url)) << i;
        EXPECT_EQ(items[i].value("icon").toString(), site + QLatin1String(rows[i].icon)) << i;
    }
    EXPECT_TRUE(VideoListView::itemsFromPage(QByteArray(), site).isEmpty());
    EXPECT_TRUE(VideoListView::itemsFromPage("<html><body><p>nothing</p></body></html>", site).isEmpty());
    // The bytes FF and FE can't occur in UTF-8, so this page is badly encoded as well as empty of
    // results.
    EXPECT_TRUE(VideoListView::itemsFromPage("\xff\xfe<body>", site).isEmpty());
}

TEST(VideoListViewSearch, FindsTheMovieAddressAfterTheEmbed) {
    struct Case {
        const char* page;
        const char* address;  // empty: nothing to play
    };
    // The address comes from the href that follows the embed, so a link before it is passed over.
    // A line break may stand before href, a space in the address becomes %20, and a double quote
    // ends the address even when a single quote opened it. Without that closing quote, with
    // another scheme or without a host, there is nothing to play.
    const Case cases[] = {
        {"<a href=\"http://127.0.0.1:9/no\"><embed src=x href=\"http://127.0.0.1:9/m/clip.ogv\">",
         "http://127.0.0.1:9/m/clip.ogv"},
        {"<embed\nhref=\"http://127.0.0.1:9/a b.ogv\" src=\"y\">", "http://127.0.0.1:9/a%20b.ogv"},
        {"<embed href='http://127.0.0.1:9/q.ogv\">", "http://127.0.0.1:9/q.ogv"},
        {"<a href=\"http://127.0.0.1:9/clip.ogv\">no embed</a>", ""},
        {"<embed src=\"x\">", ""},
        {"<embed href=\"http://127.0.0.1:9/unclosed", ""},
        {"<embed href=", ""},
        {"<embed href=\"javascript:alert(1)\">", ""},
        {"<embed href=\"file:///etc/passwd\">", ""},
        {"<embed href=\"http:///nohost\">", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const QUrl url = VideoListView::movieURLFromPage(QByteArray(c.page));
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromLatin1(c.address)) << c.page;
        // The address must be valid exactly when the case expects some text. This also catches a
        // URL that is refused but still carries its text, or the reverse.
        EXPECT_EQ(url.isValid(), *c.address != 0) << c.page;
    }
    const QByteArray result = videoFixture(fixtureDir(), QStringLiteral("result.html"), "http://127.0.0.1:9");
    EXPECT_EQ(VideoListView::movieURLFromPage(result),
              QUrl(QStringLiteral("http://127.0.0.1:9/media/clip.ogv")));
}

TEST(VideoControllers, AnswerTheOrientationQuestions) {
    RotaViewController rota;
    RotateViewController rotate;
    for (int orientation = 1; orientation <= 4; ++orientation) {
        EXPECT_TRUE(rota.shouldAutorotateToInterfaceOrientation(orientation));
        EXPECT_TRUE(rotate.shouldAutorotateToInterfaceOrientation(orientation));
    }
    EXPECT_TRUE(rota.shouldAutorotate());
    EXPECT_TRUE(rotate.shouldAutorotate());
    // Both controllers accept all four orientations above but report different supported values,
    // so one can't stand in for the other.
    EXPECT_EQ(rota.supportedInterfaceOrientations(), 2);
    EXPECT_EQ(rotate.supportedInterfaceOrientations(), 7);
}

// The fixture for tests that need a running interface. SetUp starts only the web server; each test
// then calls startCore, which writes the settings and builds the window, and only after that makes
// its pages under the root view. Routes a test wants to change must be replaced before the page
// asks for them.
class VideoPagesTest : public CoreFixture {
protected:
    std::unique_ptr<LoopbackHttpServer> server;
    // Stays null unless startCore is asked for a channel.
    std::unique_ptr<DemoStreamServer> streams;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;

    void SetUp() override {
        CoreFixture::SetUp();
        // The server comes before the core because startCore writes its address into the settings.
        server = std::make_unique<LoopbackHttpServer>();
        ASSERT_TRUE(server->listening());
        addVideoRoutes(*server, fixtureDir());
        server->route("/media/clip.ogv", 200, {{"Content-Type", "video/ogg"}}, clip());
    }

    void TearDown() override {
        window.reset();  // the pages with it
        // Players released on a later turn go now, with the video surfaces they hold.
        settle();
        // The shared pointer is cleared before the object behind it is destroyed, so nothing torn
        // down later can reach dead globals through it. The pages are gone by now, and the two
        // servers outlive all that might still be talking to them.
        Globals::setShared(nullptr);
        globals.reset();
        root.reset();
        streams.reset();
        server.reset();
        CoreFixture::TearDown();
    }

    // Without site, the "Video Site" key is left out altogether instead of being written empty.
    // With channel, a stream server is started and becomes the one channel, which tests play as
    // playChannel(0).
    void startCore(bool site = true, bool channel = false) {
        QVariantMap settings;
        if (site) {
            settings.insert(QStringLiteral("Video Site"), QString::fromLatin1(server->baseUrl()));
        }
        if (channel) {
            streams = std::make_unique<DemoStreamServer>(0, 4.0);
            ASSERT_TRUE(streams->listening());
            // Names and addresses are two lists matched by position, so both need the same length.
            settings.insert(QStringLiteral("Channel Name"), QStringList{QStringLiteral("FM")});
            settings.insert(QStringLiteral("Channel URL"),
                            QStringList{QString::fromLatin1(streams->baseUrl()) + QStringLiteral("/fm.mp3")});
        }
        // Both files have to be on disk before the interface is started at the end of this method.
        writePlist(QStringLiteral("Settings.plist"), settings);
        writePlist(QStringLiteral("Info.plist"),
                   QVariantMap{{QStringLiteral("UI"), QStringLiteral("no-such-edition")}});
        startInterfaceWithRadio(window, root, globals);
    }

    // Runs work that is already queued; it doesn't wait for the network or for a clip. Deferred
    // deletions are sent explicitly because processEvents alone leaves them pending outside an
    // event loop. Several rounds are made since handling one event can post another.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // The root view owns the page through Qt's parent link, so callers must not keep it in an
    // owning pointer. The explicit show is needed because a child added to a parent that is
    // already visible stays hidden.
    VideoListView* listPage() {
        auto* page = new VideoListView(kFrame, QStringLiteral("Clips"), QStringLiteral("top-10 rock songs"),
                                       root->view());
        page->show();
        return page;
    }
};

TEST_F(VideoPagesTest, ListsTheResultsWithTheirPictures) {
    startCore();
    VideoListView* page = listPage();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return page->isLoaded(); }, 20000));
    EXPECT_EQ(page->titleView()->text(), "Clips");
    // The table starts under the 44-point title bar and takes the rest of the page: 411 - 44 =
    // 367.
    EXPECT_EQ(page->tableView()->geometry(), QRect(0, 44, 320, 367));
    EXPECT_EQ(View::backgroundColor(page), QColor(Qt::black));
    ASSERT_EQ(page->items().size(), 3);
    const QList<LoopbackHttpServer::Request> requests = server->requests();
    ASSERT_FALSE(requests.isEmpty());
    // The search has to be the very first request, before any picture.
    EXPECT_EQ(requests.first().target, "/search/top10+rock+songs/1?af=1");

    // Every row asks for its picture once and shows it when it came.
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() {
            // True only when all three rows have their picture. A missing cell or image view
            // counts as not ready yet, so the poll tries again instead of failing.
            for (int row = 0; row < 3; ++row) {
                TableViewCell* cell =
                    page->tableView()->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, 0));
                auto* image = cell ? qobject_cast<ImageView*>(View::viewWithTag(cell, 1)) : nullptr;
                if (!image || image->image().isNull()) {
                    return false;
                }
            }
            return true;
        },
        20000));
    TableViewCell* first = page->tableView()->cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0));
    // In a result cell, tag 1 finds the picture and tag 2 the text. The cast gives null if the
    // tagged view is of another kind, which the next line catches before it is used.
    auto* label = qobject_cast<Label*>(View::viewWithTag(first, 2));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Harbour Lights (live)");
    // The poll above may have fetched this cell many times, yet the picture was requested once.
    EXPECT_EQ(server->requestCount("/video/icon/1.png"), 1);
    View::snapshot(page, 2).save(testsupport::outputPath(QStringLiteral("VideoListView-results.png")));
}

TEST_F(VideoPagesTest, WithoutASiteNothingIsSearched) {
    startCore(false);
    VideoListView* page = listPage();
    // Checked without waiting: with no site the page counts as loaded as soon as it is made.
    EXPECT_TRUE(page->isLoaded());
    EXPECT_TRUE(page->items().isEmpty());
    EXPECT_FALSE(page->searchAddress().isValid());
    // Gives queued work a turn first, so that a request merely posted for later would have a
    // chance to show up.
    settle();
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(VideoPagesTest, PlaysAChosenResultFullScreenAndClosesItAtItsEnd) {
    startCore(true, true);
    // The radio must be playing before the page is used, or the later checks that it was left
    // alone would prove nothing.
    globals->radio()->playChannel(0);
    ASSERT_TRUE(globals->radio()->playing());
    VideoListView* page = listPage();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return page->isLoaded(); }, 20000));
    ASSERT_EQ(page->items().size(), 3);

    page->clickedAtIndexPath(0);
    // The player appears only after the result page has been fetched and its movie address found,
    // hence the wait.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return page->player() != nullptr; }, 20000));
    // Stays empty if the result page was never requested, and the comparison below then fails.
    QByteArray agent;
    for (const LoopbackHttpServer::Request& request : server->requests()) {
        if (request.path == "/video/1") {
            agent = request.header("User-Agent");
        }
    }
    EXPECT_EQ(agent, QByteArray(VideoListView::kUserAgent));
    EXPECT_EQ(page->player()->contentURL(), QUrl(QString::fromLatin1(server->baseUrl() + "/media/clip.ogv")));
    EXPECT_TRUE(page->player()->isFullscreen());
    EXPECT_EQ(page->player()->controlStyle(), MoviePlayerController::ControlStyle::Fullscreen);
    ASSERT_NE(page->playerController(), nullptr);
    EXPECT_NE(qobject_cast<RotaViewController*>(page->playerController()), nullptr);
    EXPECT_EQ(root->modalViewController(), page->playerController());
    EXPECT_TRUE(page->playerController()->wantsFullScreenLayout());
    // The whole 480-point window, not the 411 points of the page that started the clip.
    EXPECT_EQ(page->player()->view()->geometry(), QRect(0, 0, 320, 480));
    // The list page leaves the radio alone.
    EXPECT_TRUE(globals->radio()->playing());

    // A guarded pointer turns null when its object is destroyed, so it can tell a deleted player
    // from one the page has merely let go.
    QPointer<MoviePlayerController> player = page->player();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return page->player() == nullptr; }, kPlayLimitMs));
    EXPECT_EQ(root->modalViewController(), nullptr);
    // The page drops its player first and the object is deleted on a later turn, so the pointer is
    // checked only after those turns have run.
    settle();
    EXPECT_TRUE(player.isNull());
    EXPECT_TRUE(globals->radio()->playing());
    globals->radio()->stop();
}

TEST_F(VideoPagesTest, AResultWithoutAPlayerPlaysNothing) {
    startCore();
    const QString site = QString::fromLatin1(server->baseUrl());
    VideoListView* page = listPage();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return page->isLoaded(); }, 20000));
    ASSERT_FALSE(page->items().isEmpty());
    // Point the first row at the page without an embed, through the site's own answer.
    server->route("/video/1", 200, {{"Content-Type", "text/html"}},
                  videoFixture(fixtureDir(), QStringLiteral("noembed.html"), server->baseUrl()));
    page->clickedAtIndexPath(0);
    // Both conditions are needed: the request is counted before the page has dealt with the
    // answer, and a page that hasn't begun would also say it isn't starting.
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() { return server->requestCount("/video/1") == 1 && !page->isStarting(); }, 20000));
    settle();
    EXPECT_EQ(page->player(), nullptr);
    EXPECT_EQ(root->modalViewController(), nullptr);
    // The clip itself must not have been fetched, even though its route is there to answer.
    EXPECT_EQ(server->requestCount("/media/clip.ogv"), 0);
}

TEST_F(VideoPagesTest, AListPageDestroyedWhileItsWorkerWaitsGoesQuietly) {
    // Raised before the handler pauses, so reading 1 means that the search request has arrived and
    // its answer is being held back.
    std::atomic<int> served{0};
    // Set before the page exists, because the page starts its search by itself.
    server->routePrefix("/search/",
                        [&served](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
                            ++served;
                            c.pause(10);
                            c.respond(200, {}, "<html><body></body></html>");
                        });
    startCore();
    QPointer<VideoListView> page = listPage();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return served.load() == 1; }, 10000));
    // Deleted while the answer is still outstanding. The test passes by getting through this and
    // the teardown without a crash or a hang; there is no value to compare.
    delete page.data();
    SUCCEED();
}

// Adds the single-video page to the same server, window and teardown, so list pages and video
// pages can be used side by side.
class VideoViewTest : public VideoPagesTest {
protected:
    // The picture's size in points decides the layout: 200 × 150 pixels at ratio 2 count as 100 ×
    // 75. The page belongs to the root view, as a list page does.
    VideoView* videoPage(const QUrl& url) {
        QImage icon(200, 150, QImage::Format_ARGB32);
        icon.fill(QColor(30, 160, 60));
        icon.setDevicePixelRatio(2);  // 100 × 75 points
        auto* page = new VideoView(kFrame, icon, url, root->view());
        page->setTitle(QStringLiteral("Clip"));
        page->show();
        return page;
    }
    QUrl clipURL() const { return QUrl(QString::fromLatin1(server->baseUrl() + "/media/clip.ogv")); }
};

TEST_F(VideoViewTest, LaysOutThePictureAndItsReflection) {
    startCore();
    VideoView* page = videoPage(clipURL());
    EXPECT_EQ(page->title(), "Clip");
    EXPECT_EQ(page->titleView()->geometry(), QRect(0, 0, 320, 44));
    // p = 75: picture centred at (160, 205.5 - 18.75 + 50), reflection at (160, 205.5 + 56.25 + 51).
    EXPECT_EQ(page->pictureView()->geometry(), QRect(110, 199, 100, 75));
    // Taking half the height from each centre gives the tops: 236.75 - 37.5 = 199.25 and 312.75 -
    // 37.5 = 275.25, placed at 199 and 275. The picture ends at 274, which leaves one point
    // between it and its reflection.
    EXPECT_EQ(page->reflectionView()->geometry(), QRect(110, 275, 100, 75));
    EXPECT_EQ(View::backgroundColor(page->reflectionView()), QColor::fromRgbF(0, 0, 0.5f, 0.3f));
    // This is the view's own opacity, separate from the 0.3 in the background colour, so both must
    // be set.
    EXPECT_DOUBLE_EQ(View::alpha(page->reflectionView()), 0.3);
    // The button covers the whole page, title bar included, so a tap anywhere starts the clip.
    EXPECT_EQ(page->button()->geometry(), QRect(0, 0, 320, 411));
    EXPECT_FALSE(page->activity()->isAnimating());
    // Centred across the page, 160 - 32 = 128, but not down it: the top edge, not the middle, sits
    // at half the page's height.
    EXPECT_EQ(page->activity()->geometry(), QRect(128, 205, 64, 64));
    View::snapshot(page, 2).save(testsupport::outputPath(QStringLiteral("VideoView.png")));
}

TEST_F(VideoViewTest, StopsTheRadioAndStartsItAgainAfterItsOwnClipOnly) {
    startCore(true, true);
    Radio& radio = *globals->radio();
    radio.playChannel(0);
    ASSERT_TRUE(radio.playing());
    VideoView* page = videoPage(clipURL());

    page->button()->sendTouchUpInside();
    // The spinner runs at once, while the player is only made on a later turn and has to be waited
    // for.
    EXPECT_TRUE(page->activity()->isAnimating());
    ASSERT_TRUE(testsupport::waitUntil([&]() { return page->player() != nullptr; }, 5000));
    EXPECT_FALSE(radio.playing());
    // The page remembers that it interrupted the radio; this is what allows the restart after the
    // clip.
    EXPECT_TRUE(page->wasPlaying());
    EXPECT_NE(qobject_cast<RotateViewController*>(page->playerController()), nullptr);
    EXPECT_EQ(root->modalViewController(), page->playerController());

    // Another player's end changes nothing but the spinner.
    MoviePlayerController other(QUrl(QStringLiteral("http://127.0.0.1:1/none.ogv")));
    // The notification carries the player that ended as a QObject pointer, and the page must tell
    // it from its own. This player never plays; it only serves as a foreign sender.
    NotificationCenter::defaultCenter().post(MoviePlayerController::PlaybackDidFinishNotification,
                                             QVariant::fromValue<QObject*>(&other));
    EXPECT_FALSE(page->activity()->isAnimating());
    EXPECT_NE(page->player(), nullptr);
    EXPECT_FALSE(radio.playing());

    // Its own clip plays to its end: closed, and the radio plays again.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return page->player() == nullptr; }, kPlayLimitMs));
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_TRUE(radio.playing());
    radio.stop();
    settle();
}

TEST_F(VideoViewTest, ARadioThatWasStoppedStaysStoppedAndTheListPagesClipRestartsNothing) {
    startCore(true, true);
    Radio& radio = *globals->radio();
    VideoView* video = videoPage(clipURL());
    // Called directly instead of through the button, this makes the player before it returns, so
    // no wait is needed.
    video->startPlaying();
    ASSERT_NE(video->player(), nullptr);
    // The radio was silent when the clip began, so there is nothing to resume after pressDone.
    EXPECT_FALSE(video->wasPlaying());
    video->player()->pressDone();
    settle();
    EXPECT_EQ(video->player(), nullptr);
    EXPECT_FALSE(radio.playing());

    // The radio plays; a clip of the search page ends while the single-video page exists.
    radio.playChannel(0);
    ASSERT_TRUE(radio.playing());
    VideoListView* list = listPage();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return list->isLoaded(); }, 20000));
    list->clickedAtIndexPath(1);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return list->player() != nullptr; }, 20000));
    // Stopped by hand while the list page's clip is up. If the radio plays after pressDone, only
    // the end of that clip can have started it.
    radio.stop();
    list->player()->pressDone();
    settle();
    EXPECT_EQ(list->player(), nullptr);
    EXPECT_FALSE(radio.playing());
}

TEST_F(VideoViewTest, APlayerErrorEndsTheClipAsItsEndDoes) {
    startCore(true, true);
    Radio& radio = *globals->radio();
    radio.playChannel(0);
    // The clip is expected to fail to load. With the radio playing beforehand, its return shows
    // that an error goes through the same closing steps as a normal end.
    VideoView* page = videoPage(QUrl(QString::fromLatin1(server->baseUrl() + "/media/missing.ogv")));
    page->startPlaying();
    ASSERT_NE(page->player(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return page->player() == nullptr; }, kPlayLimitMs));
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_TRUE(radio.playing());
    radio.stop();
    settle();
}

TEST_F(VideoViewTest, PagesDestroyedWhilePlayingCloseTheirPlayers) {
    startCore();
    QPointer<VideoView> video = videoPage(clipURL());
    video->startPlaying();
    ASSERT_NE(video->player(), nullptr);
    QPointer<MoviePlayerController> videoPlayer = video->player();
    delete video.data();
    // Checked without settle: a page that is destroyed takes its player along at once, unlike a
    // clip that ends, whose player goes on a later turn.
    EXPECT_TRUE(videoPlayer.isNull());
    EXPECT_EQ(root->modalViewController(), nullptr);

    // A list page whose pictures hang and whose clip plays.
    server->routePrefix("/video/icon/", [](const LoopbackHttpServer::Request&,
                                           LoopbackHttpServer::Connection& c) { c.pause(10); });
    QPointer<VideoListView> list = listPage();
    // The page counts as loaded once its rows are known, even though the pictures never finish
    // here.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return list->isLoaded(); }, 20000));
    list->clickedAtIndexPath(0);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return list->player() != nullptr; }, 20000));
    QPointer<MoviePlayerController> listPlayer = list->player();
    // Two things are under way at this point, the held picture requests and the clip, and the
    // destructor has to end both.
    delete list.data();
    EXPECT_TRUE(listPlayer.isNull());
    EXPECT_EQ(root->modalViewController(), nullptr);
    // Lets events left over from the deleted pages run while the window and the globals still
    // exist.
    settle();
}

}  // namespace

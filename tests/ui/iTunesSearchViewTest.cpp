// The music-store search page against a loopback store: rows in answer order, the "not found" text on
// every failure, price and currency, the artwork's shape, the affiliate prefix, store links that may
// not leave the application, and a page that goes away while its worker waits.
#include "ui/iTunesSearchView.h"

#include "platform/views/Application.h"
#include "platform/views/Label.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/StoreRoutes.h"
#include "tools/server/LoopbackHttpServer.h"
#include "ui/TitleView.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QThread>

#include <memory>

namespace {

const QRect kFrame(0, 0, 320, 411);
// startCore writes this text into the settings, so finding it on a page shows that the page took
// it from there.
const QString kNotFound = QStringLiteral("Nothing found for this title.");

// Accepts the launch and does nothing else, which is enough for a test that only reads the last
// opened URL from the Application.
class LaunchOnly : public ApplicationDelegate {
public:
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
};

// An empty array still gives a well-formed answer, one with no tracks in it.
QByteArray trackAnswer(const QJsonArray& results) {
    return QJsonDocument(QJsonObject{{QStringLiteral("results"), results}}).toJson();
}

// The track names no artwork, and its price and currency are fixed, so tests vary only the name
// and the store link.
QJsonObject track(const QString& name, const QString& viewURL) {
    return QJsonObject{{QStringLiteral("trackName"), name},
                       {QStringLiteral("artistName"), QStringLiteral("Someone")},
                       {QStringLiteral("trackPrice"), 0.99},
                       {QStringLiteral("currency"), QStringLiteral("EUR")},
                       {QStringLiteral("trackViewUrl"), viewURL}};
}

// SetUp only starts the server. The core starts when a test calls startCore, so a test can choose
// its device, routes and settings first.
class iTunesSearchViewTest : public CoreFixture {
protected:
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<Globals> globals;

    void SetUp() override {
        CoreFixture::SetUp();
        server = std::make_unique<LoopbackHttpServer>();
        ASSERT_TRUE(server->listening());
        addStoreRoutes(*server, QStringLiteral(BRINTAVELO_FIXTURE_DIR));
    }

    // The shared pointer is cleared before the Globals behind it is destroyed, and the server goes
    // last of the two because the settings name its address. Resetting an empty pointer does
    // nothing, so this also works when a test never started the core.
    void TearDown() override {
        Globals::setShared(nullptr);
        globals.reset();
        server.reset();
        CoreFixture::TearDown();
    }

    // Pass storeHost as false to leave the host out of the settings altogether. The not-found text
    // is inserted after the caller's settings are copied, so it replaces any "Share Dictionary"
    // given in them.
    void startCore(const QVariantMap& more = {}, bool storeHost = true) {
        QVariantMap settings = more;
        settings.insert(QStringLiteral("Share Dictionary"),
                        QVariantMap{{QStringLiteral("notFound"), kNotFound}});
        if (storeHost) {
            settings.insert(QStringLiteral("Store Host"), QString::fromLatin1(server->baseUrl().mid(7)));
        }
        // The file has to be written before loadSettings is called below, or the core would start
        // without these values.
        writePlist(QStringLiteral("Settings.plist"), settings);
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->loadSettings();
    }

    // The query is the same for each path. A test chooses the kind of answer by the path alone.
    QString address(const char* path = kStoreSearchPath) const {
        return QString::fromLatin1(server->baseUrl() + path + "?term=Harbour&country=se&media=music");
    }

    // Returns false when the search is still running at the limit, so callers assert the result
    // before they look at the page.
    static bool finish(iTunesSearchView& page) {
        return testsupport::waitUntil([&]() { return page.isSearchFinished(); }, 15000);
    }
};

TEST_F(iTunesSearchViewTest, ShowsTheTenTracksInAnswerOrder) {
    startCore();
    Window window(QRect(0, 0, 320, 480));
    auto* page = new iTunesSearchView(kFrame, QStringLiteral("Store"), &window);
    window.makeKeyAndVisible();
    page->searchURL(address());
    ASSERT_TRUE(finish(*page));

    QFile fixture(testsupport::sourcePath(QStringLiteral("tests/fixtures/store/search.json")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonArray results = QJsonDocument::fromJson(fixture.readAll()).object().value("results").toArray();
    // Both sizes are asserted, not just expected, because the loop below indexes ten entries in
    // each list.
    ASSERT_EQ(results.size(), 10);
    ASSERT_EQ(page->items().size(), 10);
    EXPECT_EQ(page->notFoundLabel(), nullptr);
    EXPECT_EQ(page->titleView()->text(), "Store");
    EXPECT_EQ(View::backgroundColor(page), QColor(Qt::black));
    EXPECT_EQ(page->tableView()->separatorStyle(), TableView::SeparatorStyle::None);
    for (int i = 0; i < 10; ++i) {
        const QVariantMap record = page->items()[i];
        const QJsonObject answer = results[i].toObject();
        EXPECT_EQ(record.value("track").toString(), answer.value("trackName").toString()) << i;
        // The fixture holds @BASE@ where the server's address belongs. The expected link needs the
        // same replacement before it can equal the one the page received.
        EXPECT_EQ(record.value("viewURL").toString(),
                  answer.value("trackViewUrl").toString().replace("@BASE@", server->baseUrl()));
        // Rows are 64 high with no gap between them, so row 3 starts at 192.
        EXPECT_EQ(page->tableView()->rectForRowAtIndexPath({0, i}), QRectF(0, 64.0 * i, 320, 64)) << i;
    }
    // One search serves all ten rows; filling them must not ask the store again.
    EXPECT_EQ(server->requestCount(kStoreSearchPath), 1);

    // Price and currency on the second detail line, in the price's shortest form.
    EXPECT_EQ(iTunesSearchView::detailText(page->items()[0]), "Lena Vask\n0.99 EUR");
    // Prices are not padded to two decimals: a whole price shows as 1, and 12.5 does not become
    // 12.50.
    EXPECT_EQ(iTunesSearchView::detailText(page->items()[2]), "Mira Olsen\n1 EUR");
    EXPECT_EQ(iTunesSearchView::detailText(page->items()[3]), "Kestrel Quartet\n12.5 EUR");
    EXPECT_EQ(iTunesSearchView::detailText({}), "\n ");  // absent values are empty text
    TableViewCell* first = page->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->reuseIdentifier(), "itic");
    EXPECT_EQ(first->textLabel()->text(), "Harbour Lights");
    EXPECT_EQ(first->detailTextLabel()->text(), "Lena Vask\n0.99 EUR");
    EXPECT_EQ(first->accessoryType(), TableViewCell::AccessoryType::DisclosureIndicator);

    // At scale 2 the 320 × 480 window becomes 640 × 960 pixels, which is why the sample points
    // below are doubled.
    const QImage shot = View::snapshot(&window, 2);
    EXPECT_TRUE(shot.save(testsupport::outputPath("itunes-search-view.png"), "PNG"));
    ASSERT_EQ(shot.size(), QSize(640, 960));
    // The first row's artwork (a fixture colour with a white disc) fills x 0 to 64 of the row at y 44.
    const QColor artwork = shot.pixelColor(8, 2 * (44 + 8));
    // The sample is pixel (8, 104), close to the artwork's corner and away from its middle. White,
    // black and grey have no saturation, so a missing picture or a hit on the disc would fail
    // here.
    EXPECT_GT(artwork.saturation(), 60) << artwork.name().toStdString();
    // The row background behind the texts is near white.
    const QColor row = shot.pixelColor(2 * 200, 2 * (44 + 60));
    // Pixel (400, 208) lies 60 points down the 64-point row, near its lower edge.
    EXPECT_GT(row.lightness(), 230) << row.name().toStdString();
}

// Each case must still count as a finished search, with no items and the label covering exactly
// the area of the table.
TEST_F(iTunesSearchViewTest, FailuresShowTheNotFoundText) {
    startCore();
    server->route("/empty", 200, {{"Content-Type", "text/javascript"}}, trackAnswer({}));
    // Valid JSON, but without the "results" list.
    server->route("/none", 200, {{"Content-Type", "text/javascript"}}, "{\"resultCount\": 0}");
    server->route("/html", 200, {{"Content-Type", "text/html"}}, "<html><body>Not JSON</body></html>");
    // The body holds a usable track, so this case passes only if the status 500 outweighs the
    // body.
    server->route("/broken", 500, {{"Content-Type", "text/javascript"}},
                  trackAnswer({track("A", "http://a/")}));
    // The pause is longer than finish waits, so this case passes only if the page gives up by its
    // own timeout.
    server->route("/slow",
                  [](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& connection) {
                      connection.pause(20);
                      connection.respond(200, {{"Content-Type", "text/javascript"}},
                                         trackAnswer({track("A", "http://a/")}));
                  });
    for (const char* path : {"/empty", "/none", "/html", "/broken", "/slow"}) {
        SCOPED_TRACE(path);
        iTunesSearchView page(kFrame, QStringLiteral("Store"));
        // The limit is set before the search starts and is short, so the slow case ends soon.
        page.setTimeout(0.5);
        page.searchURL(address(path));
        ASSERT_TRUE(finish(page));
        EXPECT_TRUE(page.items().isEmpty());
        ASSERT_NE(page.notFoundLabel(), nullptr);
        EXPECT_EQ(page.notFoundLabel()->text(), kNotFound);
        EXPECT_EQ(page.notFoundLabel()->geometry(), page.tableView()->geometry());
        EXPECT_EQ(page.notFoundLabel()->numberOfLines(), 3);
    }
}

// The address still leads to the running server. An empty request list therefore shows that the
// page refused to send, not that it failed to connect.
TEST_F(iTunesSearchViewTest, WithoutAStoreHostNothingIsSent) {
    startCore({}, false);
    iTunesSearchView page(kFrame);
    page.searchURL(address());
    ASSERT_TRUE(finish(page));
    ASSERT_NE(page.notFoundLabel(), nullptr);
    EXPECT_EQ(page.notFoundLabel()->text(), kNotFound);
    EXPECT_EQ(server->requests().size(), 0);
    EXPECT_TRUE(globals->logString().contains("Store Host"));
    // A page made without a title has no title view, so the table starts at the top and fills the
    // frame. It also keeps its separator lines, unlike the titled page.
    EXPECT_EQ(page.titleView(), nullptr);
    EXPECT_EQ(page.tableView()->geometry(), QRect(QPoint(0, 0), kFrame.size()));
    EXPECT_EQ(page.tableView()->separatorStyle(), TableView::SeparatorStyle::SingleLine);
}

TEST_F(iTunesSearchViewTest, APortraitArtworkIsCentredInTheSquare) {
    // The device is chosen before startCore makes the Globals; the page's artwork is later
    // expected at this phone's scale of 2.
    useDevice(QStringLiteral("phone"));
    QImage portrait(60, 90, QImage::Format_ARGB32);
    portrait.fill(QColor(200, 0, 0));
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage shaped = iTunesSearchView::shapedArtwork(portrait, scale);
        ASSERT_EQ(shaped.size(), QSize(int(64 * scale), int(64 * scale)));
        EXPECT_EQ(shaped.devicePixelRatio(), scale);
        const QRect ink = testsupport::inkBounds(shaped, [](const QColor& c) { return c.alpha() > 128; });
        // 64 high and 64 × 60 / 90 ≈ 42.7 wide, centred: clear bands of about 10.7 at both sides.
        EXPECT_EQ(ink.top(), 0);
        EXPECT_EQ(ink.height(), int(64 * scale));
        // The width is not a whole number of pixels, so the edge columns are only partly covered.
        // The alpha threshold and the tolerance of 1.5 absorb that.
        EXPECT_NEAR(ink.width(), 42.7 * scale, 1.5);
        EXPECT_NEAR(ink.left(), 10.7 * scale, 1.5);
        // QRect::right is the index of the last column, hence the 1. At scale 2 a last column of
        // 106 gives 128 - 1 - 106 = 21, close to 21.4.
        EXPECT_NEAR(shaped.width() - 1 - ink.right(), 10.7 * scale, 1.5);
    }
    // No artwork: a clear square of the same size.
    const QImage empty = iTunesSearchView::shapedArtwork(QImage(), 2);
    EXPECT_EQ(empty.size(), QSize(128, 128));
    // Stricter than the threshold above: not even a faint pixel may be left.
    EXPECT_TRUE(testsupport::inkBounds(empty, [](const QColor& c) { return c.alpha() > 0; }).isEmpty());

    // Through the page: the fixture's third track has a 60 × 90 artwork, the answer's lead to a 404.
    startCore();
    // This track has only a name and an artwork address, so one answer covers both the failed
    // picture and the absent fields.
    server->route("/missing-art", 200, {{"Content-Type", "text/javascript"}},
                  trackAnswer({QJsonObject{{QStringLiteral("trackName"), QStringLiteral("A")},
                                           {QStringLiteral("artworkUrl60"),
                                            QString::fromLatin1(server->baseUrl() + "/no-such.png")}}}));
    iTunesSearchView page(kFrame, QStringLiteral("Store"));
    page.searchURL(address());
    ASSERT_TRUE(finish(page));
    ASSERT_EQ(page.items().size(), 10);
    const QImage third = page.items()[2].value("image").value<QImage>();
    ASSERT_EQ(third.size(), QSize(128, 128));  // the phone's scale 2
    const QRect ink = testsupport::inkBounds(third, [](const QColor& c) { return c.alpha() > 128; });
    // 60 × 64 / 90 points at scale 2 is 85.3 pixels, which leaves 21.3 at each side of 128.
    EXPECT_NEAR(ink.width(), 85.3, 2);
    EXPECT_NEAR(ink.left(), 21.3, 2);

    iTunesSearchView missing(kFrame);
    missing.searchURL(address("/missing-art"));
    ASSERT_TRUE(finish(missing));
    // A picture that cannot be fetched costs neither the track its row nor the search its result.
    ASSERT_EQ(missing.items().size(), 1);
    EXPECT_EQ(missing.items()[0].value("image").value<QImage>().size(), QSize(128, 128));
    EXPECT_FALSE(missing.items()[0].contains("price"));  // present only when the answer had it
    EXPECT_FALSE(missing.items()[0].contains("viewURL"));
}

TEST_F(iTunesSearchViewTest, OpensTheTrackBehindTheAffiliatePrefix) {
    Application application(std::make_unique<LaunchOnly>());
    // The link has its own query, and the expected address holds it unescaped after the prefix.
    const QString link = QStringLiteral("http://127.0.0.1:1/album/x?i=5&uo=4");
    struct Case {
        const char* prefix;
        QString opened;
    };
    // An empty prefix stands for a setting that is left out, in which case the link opens as it
    // is. The two expected addresses differ, so a value kept from the first round cannot satisfy
    // the second.
    const Case cases[] = {
        {"", link},
        {"http://127.0.0.1:1/click?a=1&url=", QStringLiteral("http://127.0.0.1:1/click?a=1&url=") + link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // SetUp has already run for the test, so each round first closes the running fixture and
        // then opens a fresh one. The last round is closed by the regular TearDown.
        TearDown();
        SetUp();
        server->route("/tracks", 200, {{"Content-Type", "text/javascript"}},
                      trackAnswer({track(QStringLiteral("Web"), link),
                                   track(QStringLiteral("File"), QStringLiteral("file:///etc/passwd"))}));
        QVariantMap more;
        if (*c.prefix) {
            more.insert(QStringLiteral("TradeDoubler URL"), QString::fromLatin1(c.prefix));
        }
        startCore(more);
        // The window belongs to one round and is destroyed at its end, before the next TearDown
        // takes away the Globals and the server.
        Window window(QRect(0, 0, 320, 480));
        auto* page = new iTunesSearchView(kFrame, QStringLiteral("Store"), &window);
        window.makeKeyAndVisible();
        page->searchURL(address("/tracks"));
        ASSERT_TRUE(finish(*page));
        ASSERT_EQ(page->items().size(), 2);

        // The title takes 44 points and half a row is 32, so y is 76 here and 140 for the second
        // row.
        ASSERT_TRUE(window.tap(QPointF(160, 44 + 32)));  // the first row
        EXPECT_EQ(application.lastOpenedURL(), QUrl(c.opened));
        ASSERT_TRUE(window.tap(QPointF(160, 44 + 64 + 32)));  // a file: link is not handed on
        // The address from the first tap must still be the last one opened.
        EXPECT_EQ(application.lastOpenedURL(), QUrl(c.opened));
    }
}

TEST_F(iTunesSearchViewTest, APageMayGoWhileItsWorkerWaits) {
    startCore();
    // Waiting for the answer: the transfer ends at once.
    server->route("/stalled", [](const LoopbackHttpServer::Request&,
                                 LoopbackHttpServer::Connection& connection) { connection.pause(30); });
    {
        auto page = std::make_unique<iTunesSearchView>(kFrame, QStringLiteral("Store"));
        page->searchURL(address("/stalled"));
        // The page may go only once the request has arrived; otherwise the worker might not be
        // waiting yet and the test would prove nothing.
        ASSERT_TRUE(testsupport::waitUntil([&]() { return server->requestCount("/stalled") == 1; }));
        QElapsedTimer timer;
        timer.start();
        page.reset();
        EXPECT_LT(timer.elapsed(), 20000);  // not the 30-s stall
    }
    // Waiting for the main thread to take a record it never takes (no events are turned).
    {
        auto page = std::make_unique<iTunesSearchView>(kFrame, QStringLiteral("Store"));
        page->searchURL(address());
        QDeadlineTimer deadline(10000);
        // A plain sleep is used because waitUntil could turn events and let the main thread take
        // the record.
        while (server->requestCount("/store/artwork/60x60/1.png") == 0 && !deadline.hasExpired()) {
            QThread::msleep(10);
        }
        ASSERT_EQ(server->requestCount("/store/artwork/60x60/1.png"), 1);
        // Gives the worker time to get from the requested artwork to its wait for the main thread.
        QThread::msleep(50);
        page.reset();
    }
    // What was queued for the pages that went is dropped.
    testsupport::waitUntil([]() { return false; }, 100);
    // The worker hands over one record before it fetches the next artwork, so no second request
    // means that it stopped at the first.
    EXPECT_EQ(server->requestCount("/store/artwork/60x60/2.png"), 0);
}

}  // namespace

// The photo galleries against a loopback photo server: the gallery page format and the service's
// answers, the list page, the grid (layout, reflections, the painted tilt and taps through it) and the
// viewer (neighbour loads, shaping, full screen), and pages that go while their workers run.
#include "ui/PhotoService.h"
#include "ui/ZELGallery.h"
#include "ui/ZELGalleryImage.h"
#include "ui/ZELGalleryList.h"

#include "core/Globals.h"
#include "platform/foundation/Clock.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/GalleryRoutes.h"
#include "tools/server/LoopbackHttpServer.h"
#include "ui/BasicTheme.h"
#include "ui/NavigationView.h"

#include <QPointer>

#include <cmath>
#include <memory>

namespace {

// Pages under test talk real HTTP to a server in the same process, whose address the fixture
// writes into the settings before they are loaded. Replies arrive in real time, while the pages'
// delays and animations can run on a clock that the test steps by hand. A scenario that loads a
// grid or a viewer therefore steps past the start delay, waits for the workers, and then looks at
// records, geometry, painted pixels or the server's request counts. Parsing, image shaping and
// tilt angles are checked by calling static functions directly, without a page. The viewer's tests
// extend the gallery fixture and so share its server, window and container.
const QList<QPair<QByteArray, QByteArray>> kHtml = {{"Content-Type", "text/html; charset=utf-8"}};
const QList<QPair<QByteArray, QByteArray>> kXml = {{"Content-Type", "text/xml"}};

// The document sits inside an HTML comment, between the marker and the first end after it, so it
// must not contain "-->" itself.
QByteArray pageWith(const QByteArray& document) {
    return "<html><body>\n<!-- XML content\n" + document + "\n-->\n</body></html>\n";
}

// A gallery page of `count` photos on the server; the thumbnails listed in `missing` are not there.
QByteArray galleryPage(const QByteArray& base, int count, const QList<int>& missing = {}) {
    // Photo addresses carry the index i, so a test can tell from a record's address which photo of
    // the page it came from, even when earlier ones were dropped.
    QByteArray entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // A missing thumbnail still has its entry and its large picture; just the thumbnail's
        // address leads nowhere. The page thus lists `count` photos while fewer can be placed.
        const QByteArray thumb = missing.contains(i) ? base + "/nothing/" + n + ".png"
                                                     : base + "/gallery/image/100x75/" + n + ".png";
        entries += "<p><thumb>" + thumb + "</thumb><large>" + base + "/gallery/image/600x800/" + n +
                   ".png</large></p>";
    }
    return pageWith("<?xml version=\"1.0\"?><gallery>" + entries + "</gallery>");
}

// Builds a service answer with ids from 100 up: two photos get ids 100 and 101, secrets ab100 and
// ab101, and titles P100 and P101. The attributes are well formed, so each photo yields an
// address.
QByteArray restAnswer(int count, const char* element = "photoset") {
    QByteArray photos;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(100 + i);
        photos +=
            "<photo id=\"" + n + "\" secret=\"ab" + n + "\" server=\"7\" farm=\"2\" title=\"P" + n + "\"/>";
    }
    return QByteArray("<rsp stat=\"ok\"><") + element + ">" + photos + "</" + element + "></rsp>";
}

// Gives each test a loopback server, settings that point at it, and a visible window with a
// navigation container inside. Pages are put into `navi` or built on their own. `navi` is a
// QPointer because its Qt parent can delete it, and one test deletes it itself.
class ZELGalleryTest : public CoreFixture {
protected:
    std::unique_ptr<LoopbackHttpServer> server;
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
    QPointer<NavigationView> navi;

    void SetUp() override {
        CoreFixture::SetUp();
        server = std::make_unique<LoopbackHttpServer>();
        // A failed assertion here skips the test body but TearDown still runs, so TearDown has to
        // cope with members that were never set.
        ASSERT_TRUE(server->listening());
        addGalleryRoutes(*server, QStringLiteral(BRINTAVELO_FIXTURE_DIR));
        // The server must be listening before this, since its address goes into the settings below
        // and those are read once by loadSettings.
        const QString base = QString::fromLatin1(server->baseUrl());
        // The farm number takes the place of "%@" in the image host. Farm 3 gives base + "/farm3",
        // which the expected photo addresses further down rely on.
        writePlist(
            QStringLiteral("Settings.plist"),
            QVariantMap{{QStringLiteral("Photo API Key"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                        {QStringLiteral("Photo API Endpoint"), base},
                        {QStringLiteral("Photo Image Host"), base + QStringLiteral("/farm%@")}});
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        root = std::make_unique<ViewController>();
        window->setRootViewController(root.get());
        window->makeKeyAndVisible();
        globals = std::make_unique<Globals>();
        // Shared before the settings are loaded and before pages exist; TearDown clears the shared
        // pointer before the object goes, so nothing can reach a destroyed one through it.
        Globals::setShared(globals.get());
        globals->loadSettings();
        globals->setTheme(std::make_shared<BasicTheme>());
        // The viewer's full screen moves its pager into this controller's view, so the tests
        // compare against root->view().
        globals->setViewController(root.get());
        navi = globals->newNaviWithFrame(QRect(0, 20, 320, 460), QStringLiteral("Photos"),
                                         QStringLiteral("gallery"));
        // Qt hides a widget when its parent changes, so it needs the show() that follows even
        // though the window is already visible.
        navi->setParent(root->view());
        navi->show();
    }

    void TearDown() override {
        // The container goes first, while the window, the root view and the globals still exist.
        // If a test has already deleted it the pointer is null, and deleting null does nothing.
        delete navi.data();
        Globals::setShared(nullptr);
        globals.reset();
        window.reset();
        root.reset();
        // The server outlives the pages, so a worker that is still fetching while its page is torn
        // down has not lost its server yet.
        server.reset();
        CoreFixture::TearDown();
    }

    QString address(const QByteArray& path) const { return QString::fromLatin1(server->baseUrl() + path); }

    // A grid loaded from the address, shown in the container; the load steps through its delay.
    ZELGallery* grid(const QString& source, bool service,
                     const std::function<void(ZELGallery&)>& options = {}) {
        // The options run before the load because column count, landscape, mirror and perspective
        // shape what the load builds. Callers must have turned stepping on, as the wait below
        // moves the clock itself.
        auto* gallery = new ZELGallery(navi->contentBounds());
        if (options) {
            options(*gallery);
        }
        navi->setView(gallery);
        if (service) {
            gallery->loadFlickrURL(source);
        } else {
            gallery->loadFromURL(source);
        }
        // An EXPECT and not an ASSERT, since an ASSERT can't be used in a function that returns a
        // value. After a timeout the caller still gets the gallery, and its own checks fail as
        // well.
        EXPECT_TRUE(testsupport::waitUntil(
            [&]() {
                // Each poll moves the clock on by 0.05 s, which gets the load past its start
                // delay, while the network answers in real time between polls.
                Clock::step(0.05);
                return gallery->isLoadFinished();
            },
            20000));
        return gallery;
    }
};

// --- The gallery page format and the service's answers ---

TEST_F(ZELGalleryTest, GalleryPageDocumentBetweenMarkerAndEnd) {
    struct Case {
        const char* name;
        QByteArray page;
        int entries;
    };
    // Two entries, so a result of 2 means the whole document was parsed and 0 that it was refused
    // or not found.
    const QByteArray doc = "<?xml version=\"1.0\"?><g><e><header>A</header></e><e><header>B</header></e></g>";
    // Line breaks around the document are trimmed but blanks are not. A blank before the XML
    // declaration therefore stays and makes the document ill-formed, because a declaration must
    // come at the very start. In the last case the "-->" before the marker is skipped and the text
    // after the first end is dropped.
    const Case cases[] = {
        {"plain", pageWith(doc), 2},
        {"line breaks trimmed", "<!-- XML content\r\n\r\n" + doc + "\n\n-->", 2},
        {"end in another case", "<!-- XML content\n" + doc + "\n-->", 2},
        {"marker last", "<html>text <!-- XML content", 0},
        {"no end", "<!-- XML content\n" + doc + "\n", 0},
        {"no marker", doc, 0},
        {"blank before the declaration", "<!-- XML content\n " + doc + "\n-->", 0},
        {"not UTF-8", "<!-- XML content\n\xff\xfe" + doc + "-->", 0},
        {"first end after the marker", "--> <!-- XML content\n" + doc + "-->trailing -->", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZELGalleryList::galleryEntries(c.page).size(), c.entries) << c.name;
    }
    // A marker with no end after it gives no document at all, which differs from an empty one.
    EXPECT_FALSE(ZELGalleryList::galleryDocument("x<!-- XML content").has_value());
    // Newlines on both sides go, but the blanks around the letter stay.
    EXPECT_EQ(*ZELGalleryList::galleryDocument("<!-- XML content\n a \n-->"), " a ");
}

TEST_F(ZELGalleryTest, GalleryPageRowsMakeIconAddressesLegal) {
    // Three rows: an icon address with a raw blank, one already escaped, and one row with neither
    // header nor icon.
    const QByteArray page = pageWith(
        "<list><i><header>One</header><icon>http://127.0.0.1:1/a b.png</icon><url>http://127.0.0.1:1/g "
        "1.html</url></i>"
        "<i><header>Two</header><icon>http://127.0.0.1:1/a%20b.png</icon></i><i><url>u</url></i></list>");
    const QList<QVariantMap> items = ZELGalleryList::itemsFromGalleryPage(page);
    // A row that lacks a header or an icon is still kept.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].value("title").toString(), "One");
    EXPECT_EQ(items[0].value("imageurl").toString(), "http://127.0.0.1:1/a%20b.png");
    EXPECT_EQ(items[0].value("url").toString(), "http://127.0.0.1:1/g 1.html");        // as written
    EXPECT_EQ(items[1].value("imageurl").toString(), "http://127.0.0.1:1/a%20b.png");  // not escaped again
    EXPECT_FALSE(items[1].contains("url"));
    // A missing element leaves its key out of the record instead of storing an empty string, so
    // callers can test with contains().
    EXPECT_FALSE(items[2].contains("title"));
    EXPECT_FALSE(items[2].contains("imageurl"));
}

TEST_F(ZELGalleryTest, PhotoSetsAndPhotosFromTheServiceLeaveForgedOnesOut) {
    // Picks up the endpoint, key and image host that SetUp wrote, which is why the expected
    // addresses below start with the server's own base.
    const PhotoService service = PhotoService::fromSettings();
    const QByteArray base = server->baseUrl();
    const QList<QVariantMap> sets = ZELGalleryList::itemsFromPhotoSets(
        galleryFixture(BRINTAVELO_FIXTURE_DIR, "rest-sets.xml", base), service);
    ASSERT_EQ(sets.size(), 2);  // the third set's farm and secret are forged
    EXPECT_EQ(sets[0].value("title").toString(), "Harbour");
    // Sets use the picture with the "_s" ending as their icon; the photos further down use "_t"
    // for the thumbnail and no ending for the large one.
    EXPECT_EQ(sets[0].value("imageurl").toString(), QString::fromLatin1(base + "/farm3/7/5001_a1b2c3_s.jpg"));
    // This is the request that lists the photos of one set, ready to be handed on when the row is
    // opened.
    EXPECT_EQ(sets[0].value("flickrurl").toString(),
              QString::fromLatin1(base + "/services/rest/?method=flickr.photosets.getPhotos&api_key="
                                         "0123456789abcdef0123456789abcdef&photoset_id=101"));
    EXPECT_EQ(sets[1].value("title").toString(), "Market");
    EXPECT_TRUE(ZELGalleryList::itemsFromPhotoSets("<rsp/>", service).isEmpty());

    // Receives how many photos the answer lists, counted before unusable ones are dropped, so it
    // can be larger than the number of records returned.
    int listed = 0;
    QList<QVariantMap> photos = ZELGallery::photoRecordsFromAnswer(
        galleryFixture(BRINTAVELO_FIXTURE_DIR, "rest-photoset-101.xml", base), service, &listed);
    EXPECT_EQ(listed, 10);
    ASSERT_EQ(photos.size(), 10);
    EXPECT_EQ(photos[0].value("imageurl").toString(),
              QString::fromLatin1(base + "/farm3/7/5001_s5001x_t.jpg"));
    EXPECT_EQ(photos[0].value("url").toString(), QString::fromLatin1(base + "/farm3/7/5001_s5001x.jpg"));
    EXPECT_EQ(photos[0].value("title").toString(), "Photo 1");
    // Without `photoset` the answer's `photos` are read.
    photos = ZELGallery::photoRecordsFromAnswer(
        galleryFixture(BRINTAVELO_FIXTURE_DIR, "rest-public.xml", base), service, &listed);
    EXPECT_EQ(photos.size(), 9);
    // Forged attributes build nothing.
    photos = ZELGallery::photoRecordsFromAnswer(
        "<rsp><photos><photo id=\"1\" secret=\"a/../b\" server=\"1\" farm=\"1\"/>"
        "<photo id=\"2\" secret=\"ab\" server=\"1\" farm=\"1.evil.example\"/>"
        "<photo id=\"3\" secret=\"ab\" server=\"1\" farm=\"1\"/><photo id=\"4\"/></photos></rsp>",
        service, &listed);
    // Four photos are listed but one record is built. The first has slashes in its secret, the
    // second has more than a number as its farm, and the fourth has no server, farm or secret;
    // each would give a wrong or incomplete address.
    EXPECT_EQ(listed, 4);
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos[0].value("url").toString(), QString::fromLatin1(base + "/farm1/1/3_ab.jpg"));
    EXPECT_FALSE(photos[0].contains("title"));
}

// --- The list page ---

TEST_F(ZELGalleryTest, ListShowsRoundedThumbnailsAndOpensGalleries) {
    auto* list = new ZELGalleryList(navi->contentBounds());
    // Set on the list so that it can be seen to pass to a gallery opened from it.
    list->setNumIcons(4);
    navi->setView(list);
    list->loadFromURL(address("/gallery/list.html"));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return list->isLoadFinished(); }, 20000));
    ASSERT_EQ(list->items().size(), 2);
    EXPECT_EQ(list->items()[0].value("title").toString(), "Mirror");
    EXPECT_FALSE(list->activity()->isAnimating());
    // Counting by the escaped path also proves that the thumbnail was fetched once and not
    // retried.
    EXPECT_EQ(server->requestCount("/gallery/image/120x80/1%20a.png"), 1);  // the blank written "%20"
    for (const QVariantMap& item : list->items()) {
        const QImage image = item.value("image").value<QImage>();
        ASSERT_EQ(image.size(), QSize(120, 120));  // 60 points at scale 2
        EXPECT_EQ(image.devicePixelRatio(), 2);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);  // rounded corner
        EXPECT_EQ(qAlpha(image.pixel(60, 60)), 255);
        EXPECT_LT(qAlpha(image.pixel(0, 60)), 160);  // the 1-pixel margin (half the outline)
        EXPECT_EQ(qAlpha(image.pixel(2, 60)), 255);
    }
    const QImage shot = View::snapshot(window.get(), 2);
    EXPECT_TRUE(shot.save(testsupport::outputPath("zel-gallery-list.png"), "PNG"));

    // Turned on just now: the list has loaded in real time, but the galleries opened below start
    // their load after a delay on the clock. With the clock standing still they can be inspected
    // before anything loads.
    Clock::setStepping(true);
    auto* gallery = qobject_cast<ZELGallery*>(list->openGallery(0));
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->title(), "Mirror");
    EXPECT_EQ(gallery->numIcons(), 4);
    EXPECT_EQ(gallery->navi(), navi.data());
    EXPECT_EQ(navi->topView(), gallery);
    // Zero means no choice, so the next gallery keeps its own default of three columns.
    list->setNumIcons(0);
    auto* second = qobject_cast<ZELGallery*>(list->openGallery(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->numIcons(), 3);
    EXPECT_EQ(navi->topView(), second);
}

TEST_F(ZELGalleryTest, PhotoSetsWithoutAnEndpointLoadNothing) {
    // SetUp has already loaded settings with an endpoint, so the globals are replaced by ones that
    // read an empty file. The shared pointer is cleared first so that it never points at a
    // destroyed object.
    Globals::setShared(nullptr);
    globals.reset();
    writePlist(QStringLiteral("Settings.plist"), QVariantMap{});
    globals = std::make_unique<Globals>();
    Globals::setShared(globals.get());
    globals->loadSettings();
    ASSERT_FALSE(PhotoService::fromSettings().hasEndpoint());
    auto list = std::make_unique<ZELGalleryList>(QRect(0, 0, 320, 416));
    list->loadFlickrID(QStringLiteral("12345@N00"));
    // Checked without waiting: with no endpoint the load must end within the call itself, stop the
    // spinner, log the name of the setting and send no request.
    EXPECT_TRUE(list->isLoadFinished());
    EXPECT_FALSE(list->activity()->isAnimating());
    EXPECT_TRUE(globals->logString().contains("Photo API Endpoint"));
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(ZELGalleryTest, ListOfPhotoSets) {
    auto list = std::make_unique<ZELGalleryList>(QRect(0, 0, 320, 416));
    list->loadFlickrID(QStringLiteral("12345@N00"));
    ASSERT_TRUE(testsupport::waitUntil([&]() { return list->isLoadFinished(); }, 20000));
    ASSERT_EQ(list->items().size(), 2);
    EXPECT_EQ(list->items()[1].value("image").value<QImage>().size(), QSize(120, 120));
    const QList<LoopbackHttpServer::Request> requests = server->requests();
    ASSERT_FALSE(requests.isEmpty());
    // The list of sets is the first request; thumbnail requests come after it. The "@" of the user
    // id is written as %40 in the query.
    EXPECT_EQ(requests[0].target,
              "/services/rest/?method=flickr.photosets.getList&api_key=0123456789abcdef0123456789abcdef"
              "&user_id=12345%40N00");
}

// --- The grid ---

TEST_F(ZELGalleryTest, ContentSizesForBothLayouts) {
    Clock::setStepping(true);
    struct Case {
        int photos;
        bool landscape;
        QSizeF content;
    };
    // e = 320 / 3: portrait content is one row of space longer than the rows of thumbnails.
    const Case cases[] = {
        {10, false, {320, 532}}, {9, false, {320, 426}}, {10, true, {426, 416}}, {9, true, {320, 416}}};
    // Worked sizes: ten photos need four rows, 4e = 426.7, cut to 426. Portrait adds the spare row
    // of 106 and gets 532, whereas 5e cut once would give 533. Landscape runs sideways without a
    // spare, so it is 426 wide and as high as the container's 416.
    for (const Case& c : cases) {
        const QByteArray path = "/g" + QByteArray::number(c.photos) + ".html";
        server->route(path, 200, kHtml, galleryPage(server->baseUrl(), c.photos));
        ZELGallery* gallery = grid(address(path), false, [&](ZELGallery& g) { g.setLandscape(c.landscape); });
        EXPECT_EQ(gallery->scrollView()->contentSize(), c.content) << c.photos << " " << c.landscape;
        EXPECT_EQ(gallery->numLoadedImages(), c.photos);
        EXPECT_FALSE(gallery->activity()->isAnimating());
        const double e = 320.0 / 3;
        const QRectF last = gallery->cellFrame(c.photos - 1);
        const int row = (c.photos - 1) / 3;
        const int column = (c.photos - 1) % 3;
        // Landscape swaps the axes: cells fill downwards first and then go right. The tenth photo
        // has row 3 and column 0, so it lies at (0, 320) in portrait and at (320, 0) in landscape.
        EXPECT_EQ(last, c.landscape ? QRectF(row * e, column * e, e, e) : QRectF(column * e, row * e, e, e));
    }
}

TEST_F(ZELGalleryTest, FewServicePhotosTurnThePerspectiveOff) {
    Clock::setStepping(true);
    struct Case {
        int photos;
        int numIcons;
        bool perspective;
    };
    // Six photos get two columns and three get one, and both lose the tilt that was asked for.
    // Nine fill the normal three columns and keep it.
    const Case cases[] = {{6, 2, false}, {3, 1, false}, {9, 3, true}};
    for (const Case& c : cases) {
        const QByteArray path = "/rest" + QByteArray::number(c.photos);
        server->route(path, 200, kXml, restAnswer(c.photos));
        ZELGallery* gallery = grid(address(path), true, [](ZELGallery& g) { g.setPerspective(true); });
        EXPECT_EQ(gallery->numIcons(), c.numIcons) << c.photos;
        EXPECT_EQ(gallery->perspective(), c.perspective) << c.photos;
        // A grid that starts at the top leans by 0.5; with the perspective off the angle is 0 and
        // the tilted surface is hidden.
        EXPECT_EQ(gallery->tilt(), c.perspective ? 0.5 : 0.0) << c.photos;
        EXPECT_EQ(gallery->tiltSurface()->isVisible(), c.perspective);
        EXPECT_EQ(gallery->numLoadedImages(), c.photos);
        EXPECT_EQ(gallery->items()[0].value("title").toString(), "P100");
    }
    // A gallery page keeps its tilt however few photos it has.
    server->route("/g2.html", 200, kHtml, galleryPage(server->baseUrl(), 2));
    ZELGallery* page = grid(address("/g2.html"), false, [](ZELGallery& g) { g.setPerspective(true); });
    EXPECT_TRUE(page->perspective());
    EXPECT_EQ(page->numIcons(), 3);
}

TEST_F(ZELGalleryTest, MirrorFollowsThePlacedThumbnailsAndNumIconsZeroKeepsThree) {
    Clock::setStepping(true);
    // The photo at index 1 has a thumbnail address that leads nowhere, so document photos 0, 2, 3,
    // 4, 5 and 6 take places 0 to 5.
    server->route("/g7.html", 200, kHtml, galleryPage(server->baseUrl(), 7, {1}));
    ZELGallery* gallery = grid(address("/g7.html"), false, [](ZELGallery& g) {
        g.setMirror(true);
        g.setNumIcons(0);
    });
    EXPECT_EQ(gallery->numIcons(), 3);
    ASSERT_EQ(gallery->items().size(), 6);  // the second thumbnail is never there (five tries)
    // The load ends in spite of the missing thumbnail: it is given up after its tries and the
    // photos behind it move up.
    EXPECT_EQ(server->requestCount("/nothing/1.png"), 5);
    for (int i = 0; i < 6; ++i) {
        const QImage image = gallery->items()[i].value("image").value<QImage>();
        // The third of every three placed photos is mirrored, here document photos 3 and 6.
        // Counting by document index would pick 2 and 5 instead. The reflection adds half the
        // height, hence the ratio 1.5.
        const bool mirrored = i == 2 || i == 5;
        EXPECT_NEAR(double(image.height()) / image.width(), mirrored ? 1.5 : 1.0, 0.01) << i;
    }
    // The third placed photo is the document's fourth.
    EXPECT_TRUE(gallery->items()[2].value("url").toString().endsWith("/3.png"));
    // Thumbnails are (e − k) points square at scale 2, rounded.
    const QImage first = gallery->items()[0].value("image").value<QImage>();
    // With e = 106.67 and a gap of 3 this is 2 × 103.67 = 207.3, cut to 207 pixels.
    EXPECT_EQ(first.width(), int(std::floor(2 * (320.0 / 3 - 3))));
    EXPECT_EQ(qAlpha(first.pixel(1, 1)), 0);
}

TEST_F(ZELGalleryTest, TiltAngles) {
    struct Case {
        double offset, content, visible, angle;
    };
    // The angle falls evenly from 0.5 at the start to -0.5 at the end of the scroll range, which
    // is 1000 - 400 = 600 here. Offset -600 would give 1.5 and is held at 1; 1800 would give -2.5
    // and is held at -1. Content no longer than the visible part has no range to divide by and
    // stays at 0.5.
    const Case cases[] = {{0, 1000, 400, 0.5},  {300, 1000, 400, 0},   {600, 1000, 400, -0.5},
                          {-600, 1000, 400, 1}, {1800, 1000, 400, -1}, {0, 400, 400, 0.5},
                          {50, 300, 400, 0.5}};
    for (const Case& c : cases) {
        EXPECT_NEAR(ZELGallery::tiltAngle(c.offset, c.content, c.visible), c.angle, 1e-9) << c.offset;
    }
    // Portrait turns about the horizontal axis through the centre: the centre stays, the top row
    // shrinks towards it while leaning away and the bottom grows.
    const QTransform t = ZELGallery::tiltTransform(0.5, false, QSizeF(320, 416));
    EXPECT_NEAR(t.map(QPointF(160, 208)).x(), 160, 1e-9);
    EXPECT_NEAR(t.map(QPointF(160, 208)).y(), 208, 1e-9);
    EXPECT_GT(t.map(QPointF(0, 0)).x(), 0);    // top edge narrower
    EXPECT_LT(t.map(QPointF(0, 416)).x(), 0);  // bottom edge wider
    const QTransform l = ZELGallery::tiltTransform(0.5, true, QSizeF(320, 416));
    // Landscape turns about the vertical axis through the centre, so points on the middle line x =
    // 160 keep their height while the corners move.
    EXPECT_NEAR(l.map(QPointF(160, 0)).y(), 0, 1e-9);
    EXPECT_NE(l.map(QPointF(0, 0)).y(), 0);
}

TEST_F(ZELGalleryTest, TapThroughTheTiltOpensTheViewerAndDragsTurnIt) {
    Clock::setStepping(true);
    ZELGallery* gallery =
        grid(address("/gallery/perspective.html"), false, [](ZELGallery& g) { g.setPerspective(true); });
    ASSERT_EQ(gallery->items().size(), 12);
    EXPECT_EQ(gallery->tilt(), 0.5);
    const QImage shot = View::snapshot(window.get(), 2);
    EXPECT_TRUE(shot.save(testsupport::outputPath("zel-gallery-tilted.png"), "PNG"));

    // Where the fifth thumbnail's centre is painted.
    const QPointF centre = gallery->cellFrame(4).center();
    const QPointF painted = gallery->tiltTransform().map(centre);
    EXPECT_GT(std::abs(painted.y() - centre.y()), 2);  // it really is moved by the tilt
    // The tap goes where the thumbnail is seen, so opening the right photo proves that the grid
    // maps the touch back through the tilt.
    ASSERT_TRUE(window->tap(gallery->mapTo(window.get(), painted)));
    Clock::step(1);
    auto* viewer = qobject_cast<ZELGalleryImage*>(navi->topView());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->index(), 4);
    EXPECT_EQ(viewer->items().size(), 12);
    EXPECT_EQ(viewer->motherView(), gallery);
    EXPECT_EQ(View::tag(viewer), 1001);
    // The viewer has to be gone before the drag below, or the drag would page photos instead of
    // scrolling the grid.
    navi->popView();
    Clock::step(1);

    // A drag up scrolls the grid: it leans less.
    bool done = false;
    window->drag(gallery->mapTo(window.get(), QPointF(160, 350)),
                 gallery->mapTo(window.get(), QPointF(160, 150)), 0.3, [&]() { done = true; });
    // Bounded at 100 steps, 5 s of clock time, so a drag that never reports its end makes the test
    // go on to its checks rather than hang.
    for (int i = 0; i < 100 && !done; ++i) {
        Clock::step(0.05);
    }
    // Gives the scrolling time to come to rest before its offset and the tilt are read.
    Clock::step(3);
    EXPECT_GT(gallery->scrollView()->contentOffset().y(), 0);
    EXPECT_LT(gallery->tilt(), 0.5);
}

// --- The viewer ---

class ZELGalleryImageTest : public ZELGalleryTest {
protected:
    // Records as the viewer takes them, with just a large picture's address and a title; no
    // thumbnail is needed.
    QList<QVariantMap> records(int count) const {
        QList<QVariantMap> list;
        for (int i = 0; i < count; ++i) {
            list.append(
                QVariantMap{{"url", address("/gallery/image/600x800/" + QByteArray::number(i) + ".png")},
                            {"title", QStringLiteral("Photo %1").arg(i)}});
        }
        return list;
    }

    // Waits in real time for running loads and doesn't move the clock. It has to come after the
    // step that starts them, since before that the count is already 0 and it would return at once.
    static bool settled(ZELGalleryImage& viewer) {
        return testsupport::waitUntil([&]() { return viewer.activeCount() == 0; }, 20000);
    }
};

TEST_F(ZELGalleryImageTest, LoadsTheCurrentPhotoAndItsNeighboursOnce) {
    Clock::setStepping(true);
    struct Case {
        int count, index;
        QList<int> loads;
    };
    // The order is current, previous, next: photo 4 of eight loads 4, 3, 5. A neighbour beyond
    // either end is left out, so a single photo loads just itself.
    const Case cases[] = {{5, 0, {0, 1}}, {5, 4, {4, 3}}, {1, 0, {0}}, {8, 4, {4, 3, 5}}};
    for (const Case& c : cases) {
        ZELGalleryImage viewer(QRect(0, 0, 320, 416), records(c.count), c.index);
        EXPECT_TRUE(viewer.loadOrder().isEmpty());
        // The first load waits on the clock, as the empty load order above shows; 0.61 s is enough
        // to get past the delay.
        Clock::step(0.61);
        EXPECT_EQ(viewer.loadOrder(), c.loads) << c.count << " " << c.index;
        ASSERT_TRUE(settled(viewer));
        EXPECT_EQ(viewer.title(), QStringLiteral("Photo %1").arg(c.index));
        EXPECT_FALSE(viewer.activity()->isAnimating());
    }
    // Paging from 4 to 5 loads 6 only; back to 4 loads nothing.
    ZELGalleryImage viewer(QRect(0, 0, 320, 416), records(8), 4);
    Clock::step(0.61);
    ASSERT_TRUE(settled(viewer));
    // A page is 320 points wide, so this offset is page 5. Photos 4 and 5 are already there, which
    // leaves 6 as the one new neighbour.
    viewer.scrollView()->setContentOffset(QPointF(5 * 320, 0));
    EXPECT_EQ(viewer.index(), 5);
    EXPECT_EQ(viewer.loadOrder(), (QList<int>{4, 3, 5, 6}));
    ASSERT_TRUE(settled(viewer));
    viewer.scrollView()->setContentOffset(QPointF(4 * 320, 0));
    EXPECT_EQ(viewer.loadOrder().size(), 4);
    // Beyond the ends the index stays in the list.
    viewer.scrollView()->setContentOffset(QPointF(-200, 0));
    // An offset before the first page, or one at page 20 of eight, is held to the nearest real
    // index. Without that the viewer would look up a record that doesn't exist.
    EXPECT_EQ(viewer.index(), 0);
    viewer.scrollView()->setContentOffset(QPointF(20 * 320, 0));
    EXPECT_EQ(viewer.index(), 7);
    // The key is present even in photo 2, which isn't a neighbour of any page visited here (4, 5,
    // 0 and 7). Having the key therefore doesn't mean that the picture was loaded.
    for (const QVariantMap& item : viewer.items()) {
        EXPECT_TRUE(item.contains("bigloaded"));
    }
}

TEST_F(ZELGalleryImageTest, ShapesToFourHundredEightyPixels) {
    // The longer side becomes 480 pixels and the other follows: 600 × 800 times 0.6 is 360 × 480.
    // At scale 2 that is drawn as 180 × 240 points.
    const QImage tall = ZELGalleryImage::shapedImage(QImage(600, 800, QImage::Format_RGB32), 2);
    EXPECT_EQ(tall.size(), QSize(360, 480));
    EXPECT_EQ(tall.deviceIndependentSize(), QSizeF(180, 240));
    EXPECT_EQ(ZELGalleryImage::shapedImage(QImage(800, 600, QImage::Format_RGB32), 2).size(),
              QSize(480, 360));
    // A picture that failed to load passes through as a null image.
    EXPECT_TRUE(ZELGalleryImage::shapedImage(QImage(), 2).isNull());
}

TEST_F(ZELGalleryImageTest, FullScreenKeepsThePhotoAndHidesTheStrip) {
    Clock::setStepping(true);
    auto* viewer = new ZELGalleryImage(navi->contentBounds(), records(3), 1);
    navi->setView(viewer);
    Clock::step(0.61);
    ASSERT_TRUE(settled(*viewer));
    EXPECT_TRUE(viewer->titleView()->isVisible());
    EXPECT_EQ(viewer->titleView()->text(), "Photo 1");
    // Searched inside the pager's content, so the tap below lands on the photo's own page and not
    // on some other view with that tag.
    QWidget* page = View::viewWithTag(viewer->scrollView()->contentView(), 1001);
    ASSERT_NE(page, nullptr);
    Clock::step(0.2);
    ASSERT_TRUE(window->tap(page->mapTo(window.get(), QPointF(page->rect().center()))));
    EXPECT_TRUE(viewer->isFullscreen());
    Clock::step(0.5);
    // The pager itself moves from the viewer to the root view, rather than a second one being
    // made. This is how the current photo and the offset survive the change.
    EXPECT_EQ(viewer->scrollView()->parentWidget(), root->view());
    EXPECT_EQ(viewer->scrollView()->geometry(), root->view()->rect());
    EXPECT_FALSE(viewer->titleView()->isVisible());
    EXPECT_EQ(viewer->index(), 1);
    // Page 1 at a width of 320. Only the height grows in full screen, so the offset stays right.
    EXPECT_EQ(viewer->scrollView()->contentOffset(), QPointF(320, 0));
    const QImage shot = View::snapshot(window.get(), 2);
    EXPECT_TRUE(shot.save(testsupport::outputPath("zel-gallery-fullscreen.png"), "PNG"));
    // The photo fills the screen's middle.
    EXPECT_GT(shot.pixelColor(320, 480).saturation(), 40);

    page = View::viewWithTag(viewer->scrollView()->contentView(), 1001);
    ASSERT_TRUE(window->tap(page->mapTo(window.get(), QPointF(page->rect().center()))));
    Clock::step(0.6);
    EXPECT_FALSE(viewer->isFullscreen());
    EXPECT_EQ(viewer->scrollView()->parentWidget(), viewer);
    EXPECT_EQ(viewer->scrollView()->geometry(), QRect(QPoint(0, 0), navi->contentBounds().size()));
    EXPECT_EQ(viewer->index(), 1);
    EXPECT_TRUE(viewer->titleView()->isVisible());

    // Full screen again, then the container goes: the pager goes with the viewer.
    ASSERT_TRUE(window->tap(page->mapTo(window.get(), QPointF(page->rect().center()))));
    // In full screen the pager is a child of the root view, so Qt doesn't delete it along with the
    // viewer. The viewer has to do that itself, or the pager would stay on the screen with no
    // owner.
    QPointer<ScrollView> pager = viewer->scrollView();
    // No clock step comes before this: the change of parent happens within the tap, not at the end
    // of the animation.
    ASSERT_EQ(pager->parentWidget(), root->view());
    delete navi.data();
    EXPECT_TRUE(pager.isNull());
}

TEST_F(ZELGalleryImageTest, PagesGoWhileTheirWorkersWait) {
    // The request is counted as soon as it arrives, but the answer is held back. A test can
    // therefore wait for the count and know that a worker is in the middle of its fetch.
    server->route("/stalled", [](const LoopbackHttpServer::Request&,
                                 LoopbackHttpServer::Connection& connection) { connection.pause(30); });
    server->route("/stalled.html", 200, kHtml,
                  pageWith("<g><p><thumb>" + server->baseUrl() + "/stalled</thumb></p></g>"));
    Clock::setStepping(true);
    {
        // Here the gallery page itself loads and its one thumbnail stalls. The block's end
        // destroys the gallery while the worker still waits for that answer, and the destructor
        // has to cope with it.
        auto gallery = std::make_unique<ZELGallery>(QRect(0, 0, 320, 416));
        gallery->loadFromURL(address("/stalled.html"));
        Clock::step(0.11);
        // The counts in these blocks add up over the whole test, so the next two wait for 2 and 3.
        ASSERT_TRUE(testsupport::waitUntil([&]() { return server->requestCount("/stalled") == 1; }));
    }
    {
        auto list = std::make_unique<ZELGalleryList>(QRect(0, 0, 320, 416));
        // The list's own page stalls this time. No clock step is needed, since a list starts its
        // load without a delay.
        list->loadFromURL(address("/stalled"));
        ASSERT_TRUE(testsupport::waitUntil([&]() { return server->requestCount("/stalled") == 2; }));
    }
    {
        // A viewer without a container, whose single photo stalls; it starts loading after its own
        // delay, hence the step.
        ZELGalleryImage viewer(QRect(0, 0, 320, 416), {QVariantMap{{"url", address("/stalled")}}}, 0);
        Clock::step(0.61);
        ASSERT_TRUE(testsupport::waitUntil([&]() { return server->requestCount("/stalled") == 3; }));
    }
    // A page whose worker is waiting for its hand-over.
    {
        auto list = std::make_unique<ZELGalleryList>(QRect(0, 0, 320, 416));
        list->loadFromURL(address("/gallery/list.html"));
        // The condition is never true, so this simply runs to its limit and its result is ignored.
        // The list then goes at whatever point its load has reached.
        testsupport::waitUntil([]() { return false; }, 50);
    }
}

}  // namespace

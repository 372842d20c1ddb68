// The document page: page sizes and image sizes (A4, oversized, no size), the committed three-page
// guide from the bundle and from a loopback server, the page dots while flipping and their fade, names
// that are no document or leave the bundle, and a page that goes while its worker waits.
#include "ui/TabbedScrollView.h"

#include "platform/foundation/Clock.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Animator.h"
#include "platform/views/ImageView.h"
#include "platform/views/PageControl.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QFile>
#include <QPointer>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The page's frame in all the widget tests. Its width of 320 is also the width of one document
// page, so offsets and content widths are multiples of it.
const QRect kFrame(0, 0, 320, 411);

// Returns no bytes if the fixture cannot be opened; putGuideInBundle checks for that before it
// writes.
QByteArray guide() {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/media/guide.pdf")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One image view per document page, as direct children of the content view. findChildren keeps the
// order of the children, and the flip test relies on that being the page order.
QList<ImageView*> pageViews(TabbedScrollView& page) {
    return page.scrollView()->contentView()->findChildren<ImageView*>(Qt::FindDirectChildrenOnly);
}

class TabbedScrollViewTest : public CoreFixture {
protected:
    // A fresh server for each test, so routes and request counts do not carry over. It is stopped
    // before the base fixture is torn down.
    std::unique_ptr<LoopbackHttpServer> server;

    void SetUp() override {
        CoreFixture::SetUp();
        server = std::make_unique<LoopbackHttpServer>();
        ASSERT_TRUE(server->listening());
    }

    void TearDown() override {
        server.reset();
        CoreFixture::TearDown();
    }

    void putGuideInBundle(const QString& name = QStringLiteral("guide.pdf")) {
        QFile file(bundle.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = guide();
        ASSERT_FALSE(bytes.isEmpty());
        // The bytes are flushed when the file object closes at the end of this helper, so the
        // document is complete before a page opens it.
        file.write(bytes);
    }

    // Waits up to 20 seconds for the page to finish. Loaded means finished, not successful: a
    // missing or damaged document gets here too, with no pages.
    static bool load(TabbedScrollView& page) {
        return testsupport::waitUntil([&]() { return page.isLoaded(); }, 20000);
    }
};

// The size functions are static and need neither bundle nor server, so this is a plain test
// without the fixture.
TEST(TabbedScrollViewSizes, PageAndImageSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QSizeF points;
        double scale;
        double height;  // < 0: none
        QSize image;
    };
    // A page is scaled to 320 points wide: A4 gives 842 x 320 / 595 = 452.84 points, and its image
    // is 906 pixels high at scale 2 or 453 at scale 1. The tall page would be 320000 points high,
    // so it is capped at 4096; its image is 8192 high and 100 / 100000 of that wide, rounded to 8.
    // A zero, negative or non-finite side gives no height and no image size.
    const Case cases[] = {
        {{595, 842}, 2, 842.0 * 320 / 595, {640, 906}},  // A4 at double scale
        {{595, 842}, 1, 842.0 * 320 / 595, {320, 453}},
        {{320, 480}, 2, 480, {640, 960}},
        {{100, 100000}, 2, 4096, {8, 8192}},  // far too tall: capped, aspect kept
        {{0, 842}, 2, -1, {}},
        {{595, -1}, 2, -1, {}},
        {{nan, 842}, 2, -1, {}},
        {{595, inf}, 2, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.width() << " x " << c.points.height() << " @" << c.scale);
        const std::optional<double> height = TabbedScrollView::displayHeight(c.points);
        if (c.height < 0) {
            EXPECT_FALSE(height.has_value());
        } else {
            // An assertion, not an expectation, because the value is read on the next line and an
            // empty optional must not be.
            ASSERT_TRUE(height.has_value());
            EXPECT_NEAR(*height, c.height, 1e-9);
        }
        EXPECT_EQ(TabbedScrollView::imageSize(c.points, c.scale), c.image);
    }
    EXPECT_NEAR(*TabbedScrollView::displayHeight({595, 842}), 452.8, 0.05);
}

TEST_F(TabbedScrollViewTest, OnlyPdfNamesInsideTheBundleAreDocuments) {
    putGuideInBundle();
    // This file really exists, so its refusal below is due to its name and not to a missing file.
    QFile text(bundle.path() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a document");
    text.close();
    EXPECT_EQ(TabbedScrollView::documentLocation(QStringLiteral("guide.pdf")), bundle.path() + "/guide.pdf");
    // Wrong ending, absent file, a path out of the bundle, a path with a parent step that would
    // lead back to the guide, an absolute path and no name at all: each one gives an empty
    // location.
    for (const char* name :
         {"notes.txt", "missing.pdf", "../guide.pdf", "sub/../guide.pdf", "/etc/guide.pdf", ""}) {
        EXPECT_EQ(TabbedScrollView::documentLocation(QString::fromLatin1(name)), QString()) << name;
    }
    // A remote address comes back unchanged. Nothing is fetched here, so no server has to answer
    // at that port.
    EXPECT_EQ(TabbedScrollView::documentLocation(QStringLiteral("http://127.0.0.1:9/a.pdf")),
              "http://127.0.0.1:9/a.pdf");
    EXPECT_EQ(TabbedScrollView::documentLocation(QStringLiteral("https://127.0.0.1:9/a.pdf")),
              "https://127.0.0.1:9/a.pdf");
    // An address without a host is refused even though its scheme and ending fit.
    EXPECT_EQ(TabbedScrollView::documentLocation(QStringLiteral("http:///a.pdf")), QString());
}

TEST_F(TabbedScrollViewTest, BuildsTheEmptyPage) {
    Window window(QRect(0, 0, 320, 480));
    // The window is the page's parent and deletes it, which is why the test never does.
    auto* page = new TabbedScrollView(kFrame, &window);
    page->setTitle(QStringLiteral("Guide"));
    EXPECT_EQ(page->title(), "Guide");
    EXPECT_EQ(page->scrollView()->geometry(), QRect(0, 0, 320, 411));
    EXPECT_TRUE(page->scrollView()->isPagingEnabled());
    EXPECT_TRUE(page->scrollView()->isDirectionalLockEnabled());
    EXPECT_FALSE(page->scrollView()->showsHorizontalScrollIndicator());
    // The dots take the bottom 20 points of the page: 411 - 20 = 391.
    EXPECT_EQ(page->pageControl()->geometry(), QRect(0, 391, 320, 20));
    // Only the top margin is flexible, so the dots keep to the bottom edge when the page's height
    // changes.
    EXPECT_EQ(View::autoresizingMask(page->pageControl()), int(View::FlexibleTopMargin));
    // The dots start out invisible; moving the scroll view is what shows them.
    EXPECT_DOUBLE_EQ(View::alpha(page->pageControl()), 0);
    EXPECT_EQ(View::backgroundColor(page), QColor(Qt::white));
    // The spinner already runs before any content is set and stops once loading has ended, with or
    // without a document.
    EXPECT_TRUE(page->activity()->isAnimating());
}

TEST_F(TabbedScrollViewTest, ShowsTheThreeGuidePagesAndFlipsWithDots) {
    putGuideInBundle();
    Window window(QRect(0, 0, 320, 480));
    auto* page = new TabbedScrollView(kFrame, &window);
    window.makeKeyAndVisible();
    // Loading goes on after this call returns, so nothing about the pages may be checked before
    // the wait below.
    page->setContent(QStringLiteral("guide.pdf"));
    ASSERT_TRUE(load(*page));

    EXPECT_FALSE(page->activity()->isAnimating());
    EXPECT_EQ(page->pageControl()->numberOfPages(), 3);
    // Three pages side by side, 3 x 320 = 960. The content height keeps its fraction, 452.84,
    // while the image views are rounded up to 453.
    EXPECT_NEAR(page->scrollView()->contentSize().width(), 960, 1e-9);
    EXPECT_NEAR(page->scrollView()->contentSize().height(), 842.0 * 320 / 595, 1e-9);
    const QList<ImageView*> views = pageViews(*page);
    ASSERT_EQ(views.size(), 3);
    const QColor colours[] = {QColor::fromRgbF(0.80f, 0.15f, 0.15f), QColor::fromRgbF(0.15f, 0.60f, 0.20f),
                              QColor::fromRgbF(0.15f, 0.25f, 0.80f)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(views[i]->geometry(), QRect(i * 320, 0, 320, 453)) << i;
        const QImage image = views[i]->image();
        EXPECT_EQ(image.size(), QSize(640, 906)) << i;  // 320 points at scale 2
        // In page order (red, green, blue) and upright: the white number stands on its baseline, 277 of
        // 842 points above the page's foot, so its ink ends about 608 of 906 pixels down.
        const QColor corner = image.pixelColor(4, 4);
        EXPECT_NEAR(corner.redF(), colours[i].redF(), 0.05) << i;
        EXPECT_NEAR(corner.greenF(), colours[i].greenF(), 0.05) << i;
        EXPECT_NEAR(corner.blueF(), colours[i].blueF(), 0.05) << i;
        // White ink only: the strongest channel of the page colours is 0.80, about 204 of 255, so
        // no background pixel passes the limit of 230.
        const QRect ink = testsupport::inkBounds(
            image, [](const QColor& c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; });
        ASSERT_FALSE(ink.isEmpty()) << i;
        EXPECT_NEAR(ink.bottom(), 608, 12) << i;
        // Together with the lower edge near 608 this asks for ink about a hundred pixels high, so
        // a stray mark at the right height does not pass for the number.
        EXPECT_LT(ink.top(), 500) << i;
    }
    View::snapshot(page, 2).save(testsupport::outputPath(QStringLiteral("TabbedScrollView-guide.png")));

    // Offset 500 of 320-point pages: 1.56 rounds to the third page, the dots show, and fade 2.5 s later.
    Clock::setStepping(true);
    page->scrollView()->setContentOffset(QPointF(500, 0));
    // currentPage counts from zero, so 2 is the third page.
    EXPECT_EQ(page->pageControl()->currentPage(), 2);
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(page->pageControl()), 1);
    Clock::step(1.9);
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(page->pageControl()), 1);
    // 1.9 + 0.6 makes 2.5 seconds since the movement, when the fade is complete; at 1.9 it had not
    // begun.
    Clock::step(0.6);
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(page->pageControl()), 0);
    // A later movement shows them again; 160 is half a page and rounds up.
    page->scrollView()->setContentOffset(QPointF(160, 0));
    // 160 / 320 = 0.5 rounds up to index 1, the second page.
    EXPECT_EQ(page->pageControl()->currentPage(), 1);
    EXPECT_DOUBLE_EQ(Animator::paintedAlpha(page->pageControl()), 1);
    // Puts the clock back to real time for whatever runs next, since loading a document waits in
    // real time.
    Clock::setStepping(false);
}

TEST_F(TabbedScrollViewTest, ANameThatIsNoDocumentGivesAnEmptyWhitePage) {
    QFile text(bundle.path() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // The content begins like a document, so this case shows that the name alone rules it out.
    text.write("%PDF-1.4 but not a document name");
    text.close();
    // The opposite case: the name is accepted and the file exists, but its content cannot be read
    // as a document.
    QFile damaged(bundle.path() + QStringLiteral("/damaged.pdf"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("%PDF-1.4\nthis is no document\n");
    damaged.close();
    for (const char* name : {"notes.txt", "damaged.pdf", "missing.pdf", "../guide.pdf"}) {
        SCOPED_TRACE(name);
        Window window(QRect(0, 0, 320, 480));
        auto* page = new TabbedScrollView(kFrame, &window);
        window.makeKeyAndVisible();
        page->setContent(QString::fromLatin1(name));
        // Failure must also end in the loaded state; otherwise the spinner would turn forever and
        // this wait would time out.
        ASSERT_TRUE(load(*page));
        EXPECT_EQ(page->pageControl()->numberOfPages(), 0);
        // No pages give a content width of 0, while the height falls back to that of the frame,
        // 411.
        EXPECT_EQ(page->scrollView()->contentSize(), QSizeF(0, 411));
        EXPECT_TRUE(pageViews(*page).isEmpty());
        EXPECT_FALSE(page->activity()->isAnimating());
        const QImage shot = View::snapshot(page, 1);
        EXPECT_EQ(shot.pixelColor(160, 200), QColor(Qt::white));
    }
}

TEST_F(TabbedScrollViewTest, FetchesARemoteDocumentFirst) {
    server->route("/docs/guide.pdf", 200, {{"Content-Type", "application/pdf"}}, guide());
    Window window(QRect(0, 0, 320, 480));
    auto* page = new TabbedScrollView(kFrame, &window);
    window.makeKeyAndVisible();
    page->setContent(QString::fromLatin1(server->baseUrl() + "/docs/guide.pdf"));
    ASSERT_TRUE(load(*page));
    EXPECT_EQ(page->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(pageViews(*page).size(), 3);
    // One request serves all three pages; the document is not fetched again for each of them.
    EXPECT_EQ(server->requestCount("/docs/guide.pdf"), 1);

    // A failed fetch ends like any other failure.
    auto* missing = new TabbedScrollView(kFrame, &window);
    // No route was set up for this path, so the fetch fails.
    missing->setContent(QString::fromLatin1(server->baseUrl() + "/docs/missing.pdf"));
    ASSERT_TRUE(load(*missing));
    EXPECT_EQ(missing->pageControl()->numberOfPages(), 0);
}

TEST_F(TabbedScrollViewTest, APageDestroyedWhileItsWorkerWaitsGoesQuietly) {
    // Atomic because the handler that counts and the test that polls may run on different threads.
    std::atomic<int> served{0};
    server->route("/slow/guide.pdf",
                  [&served](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
                      // Counted before the pause, so the test learns that the download is under
                      // way while the answer is still held back.
                      ++served;
                      c.pause(10);
                      c.respond(200, {{"Content-Type", "application/pdf"}}, guide());
                  });
    putGuideInBundle();
    Window window(QRect(0, 0, 320, 480));
    {
        // Waiting on the download.
        QPointer<TabbedScrollView> page = new TabbedScrollView(kFrame, &window);
        page->setContent(QString::fromLatin1(server->baseUrl() + "/slow/guide.pdf"));
        // Without this wait the page could be deleted before its request was sent, and the case of
        // a worker in mid-download would go untested.
        ASSERT_TRUE(testsupport::waitUntil([&]() { return served.load() == 1; }, 10000));
        delete page.data();
    }
    {
        // Waiting on a hand-over the main thread never takes.
        QPointer<TabbedScrollView> page = new TabbedScrollView(kFrame, &window);
        page->setContent(QStringLiteral("guide.pdf"));
        // msleep blocks this thread without running its event loop, so the worker has time to get
        // ahead while nothing it posts here is delivered.
        QThread::msleep(50);
        delete page.data();
    }
    // There is nothing to compare: the test passes if both deletes return without a crash or a
    // hang.
    SUCCEED();
}

}  // namespace

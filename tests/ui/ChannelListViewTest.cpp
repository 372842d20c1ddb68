// The picture-and-list channel selector: sections and the side index, pick reports, the picture's
// jump out of a scrolled row, thumbnails made once, the table's zoom, ads while the table is up, a
// selector going away while its thumbnails load, and what it paints.
#include "ui/ChannelListView.h"

#include "ads/Ads.h"
#include "core/playback/Radio.h"
#include "platform/foundation/Records.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QPointer>

#include <memory>
#include <vector>

namespace {

// The page around the selector: it answers the pick report as the player page does (showing the
// channel again at once) and records what it heard.
class PickHost : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QPointer<ChannelListView> selector;
    struct Pick {
        bool repeated;
        int channel;
    };
    std::vector<Pick> picks;

    Q_INVOKABLE void channelIconClicked(bool repeated) {
        picks.push_back({repeated, selector ? selector->channel() : -1});
        if (selector) {
            selector->showChannel();
        }
    }
};

QColor colourOf(int channel) {
    static const QColor colours[] = {QColor(220, 30, 30),  QColor(30, 200, 40),  QColor(30, 60, 220),
                                     QColor(230, 200, 20), QColor(200, 40, 200), QColor(20, 200, 200)};
    return colours[channel % 6];
}

bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() > 240;
}

const QRect kFrame(0, 0, 320, 386);

class ChannelListViewTest : public CoreFixture {
protected:
    std::unique_ptr<Window> window;
    std::unique_ptr<Globals> globals;
    QPointer<PickHost> host;
    QPointer<ChannelListView> view;

    void SetUp() override {
        CoreFixture::SetUp();
        Clock::setStepping(true);
    }

    void TearDown() override {
        delete view.data();
        window.reset();
        Globals::setShared(nullptr);
        globals.reset();
        CoreFixture::TearDown();
    }

    // A core with channels of these names, each with a picture of its own colour (an empty picture
    // name where `pictureless` says), and the selector inside a page in a window.
    ChannelListView* start(const QStringList& names, int current = 0, int pictureSize = 200,
                           const QList<int>& pictureless = {}) {
        QVariantList urls, pictures;
        for (int i = 0; i < names.size(); ++i) {
            urls << QStringLiteral("http://127.0.0.1:1/stream%1").arg(i);
            if (pictureless.contains(i)) {
                pictures << QString();
            } else {
                const QString picture = QStringLiteral("channel%1.png").arg(i);
                QImage image(pictureSize, pictureSize, QImage::Format_ARGB32);
                image.fill(colourOf(i));
                EXPECT_TRUE(image.save(bundle.path() + QLatin1Char('/') + picture, "PNG"));
                pictures << picture;
            }
        }
        QVariantList nameList;
        for (const QString& name : names) {
            nameList << name;
        }
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{{QStringLiteral("Channel Name"), nameList},
                               {QStringLiteral("Channel URL"), urls},
                               {QStringLiteral("Channel Picture"), pictures}});
        useBundle();
        globals = startCoreWithRadio();
        globals->radio()->setChannel(current);

        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        host = new PickHost(window.get());
        host->setGeometry(0, 20, 320, 460);
        auto* area = new QWidget(host);
        area->setGeometry(0, 44, 320, 386);
        view = new ChannelListView(QRect(QPoint(0, 0), kFrame.size()), area);
        host->selector = view;
        window->makeKeyAndVisible();
        return view;
    }

    QPointF inWindow(QWidget* widget, const QPointF& point) const {
        return QPointF(widget->mapTo(window.get(), QPoint(0, 0))) + point;
    }

    // Opens the table with a tap on the picture and lets it zoom in.
    void openList(const QPointF& at = QPointF(160, 200)) {
        ASSERT_TRUE(window->tap(inWindow(view, at)));
        ASSERT_NE(view->tableView(), nullptr);
        Clock::step(0.6);
    }

    IndexPath rowOf(int channel) const {
        const QVariantList sections = view->sections();
        for (int i = 0; i < sections.size(); ++i) {
            const QVariantList rows = Records::list(Records::map(sections[i]).value("channels"));
            for (int j = 0; j < rows.size(); ++j) {
                if (Records::map(rows[j]).value("index").toInt() == channel) {
                    return IndexPath::indexPathForRow(j, i);
                }
            }
        }
        return {-1, -1};
    }

    // Taps the channel's row (scrolled into sight first when `scroll`).
    void tapRow(int channel, bool scroll = true) {
        TableView* table = view->tableView();
        ASSERT_NE(table, nullptr);
        const IndexPath path = rowOf(channel);
        ASSERT_TRUE(path.isValid());
        if (scroll) {
            table->scrollToRowAtIndexPath(path, TableView::ScrollPosition::Middle);
        }
        const QRectF row = table->rectForRowAtIndexPath(path);
        ASSERT_TRUE(window->tap(inWindow(table, row.center() - table->contentOffset())));
    }

    bool thumbsDone() {
        return testsupport::waitUntil([&]() { return view && !view->loadingThumbs(); }, 20000);
    }
};

TEST_F(ChannelListViewTest, SectionsFollowThePlainOrderOfTheNames) {
    struct Case {
        const char* what;
        QStringList names;
        QStringList order;
        QStringList letters;
    };
    const std::vector<Case> cases = {
        {"upper before lower case, a letter twice",
         {"Beat", "alpha", "Alpha", "Zed"},
         {"Alpha", "Beat", "Zed", "alpha"},
         {"A", "B", "Z", "A"}},
        {"an empty name first, under #", {"Mu", "", "Ab", "Ax"}, {"", "Ab", "Ax", "Mu"}, {"#", "A", "M"}},
        {"digits before letters, exact first characters",
         {"b2", "B1", "9x", "éa"},
         {"9x", "B1", "b2", "éa"},
         {"9", "B", "B", "É"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.names);
        openList();
        QStringList order, letters, headers;
        for (const QVariant& section : view->sections()) {
            letters << Records::map(section).value("letter").toString();
            for (const QVariant& record : Records::list(Records::map(section).value("channels"))) {
                order << Records::map(record).value("name").toString();
            }
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(letters, c.letters);
        TableView* table = view->tableView();
        ASSERT_EQ(table->numberOfSections(), c.letters.size());
        EXPECT_EQ(table->sectionIndexTitles(), c.letters);
        EXPECT_NE(table->sectionIndexView(), nullptr);
        for (int i = 0; i < c.letters.size(); ++i) {
            EXPECT_EQ(view->titleForHeaderInSection(*table, i), c.letters[i]);
        }
        EXPECT_EQ(table->geometry(), QRect(0, ChannelListView::TableTop, 320, 386 - 26));
        TearDown();
        SetUp();
    }
}

TEST_F(ChannelListViewTest, PicksReportWhetherTheyRepeatThePreviousOne) {
    start({"Alpha", "Beat", "Cello"}, 1);
    EXPECT_EQ(view->channel(), 1);
    EXPECT_EQ(view->lastChannel(), 1);
    struct Step {
        int channel;
        bool repeated;
    };
    // The channel current at creation counts as the one picked before.
    const std::vector<Step> steps = {{1, true}, {1, true}, {0, false}, {2, false}, {2, true}, {1, false}};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        openList();
        tapRow(steps[i].channel);
        ASSERT_EQ(host->picks.size(), i + 1);
        EXPECT_EQ(host->picks.back().channel, steps[i].channel);
        EXPECT_EQ(host->picks.back().repeated, steps[i].repeated);
        EXPECT_EQ(view->channel(), steps[i].channel);
        EXPECT_EQ(view->lastChannel(), steps[i].channel);
        Clock::step(0.6);
        EXPECT_EQ(view->tableView(), nullptr);
    }
}

TEST_F(ChannelListViewTest, APictureChosenWhileScrolledStartsOnTheRowsThumbnail) {
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        names << QStringLiteral("Channel %1").arg(i, 2, 10, QLatin1Char('0'));
    }
    start(names);
    openList();
    ASSERT_TRUE(thumbsDone());
    TableView* table = view->tableView();
    table->setContentOffset(QPointF(0, 400));
    ASSERT_DOUBLE_EQ(table->contentOffset().y(), 400);
    const int channel = 12;
    const IndexPath path = rowOf(channel);
    const QRectF row = table->rectForRowAtIndexPath(path);
    TableViewCell* cell = table->cellForRowAtIndexPath(path);
    ASSERT_NE(cell, nullptr);
    const QRect thumb(cell->imageView()->mapTo(view, QPoint(0, 0)), cell->imageView()->size());
    EXPECT_EQ(thumb.size(), QSize(40, 40));

    tapRow(channel, false);
    ASSERT_EQ(host->picks.size(), 1u);
    EXPECT_EQ(view->channel(), channel);
    // The painted picture stands on the row: 40 by 60 (picture and reflection), its picture square
    // over the thumbnail.
    const QRect jump = view->iconImageView()->geometry();
    EXPECT_EQ(jump, QRect(int(row.x()), int(row.y() + 26 - 400), 40, 60));
    EXPECT_LE(std::abs(QRect(jump.topLeft(), QSize(40, 40)).center().y() - thumb.center().y()), 2);
    EXPECT_EQ(QRect(jump.topLeft(), QSize(40, 40)).center().x(), thumb.center().x());
    // It grows to its place over 0.5 s, easing out.
    const QRect place(40, 88, 240, 360);
    EXPECT_EQ(Animator::frame(view->iconImageView()).toRect(), place);
    Clock::step(0.25);
    const QRect midway = view->iconImageView()->geometry();
    EXPECT_GT(midway.width(), 40 + (240 - 40) / 2);
    EXPECT_LT(midway.width(), 240);
    Clock::step(0.3);
    EXPECT_EQ(view->iconImageView()->geometry(), place);
    EXPECT_TRUE(near(view->iconImageView()->image().pixelColor(100, 100), colourOf(channel)));
}

TEST_F(ChannelListViewTest, ThumbnailsAreMadeOnceAndShownByTheNextTable) {
    start({"Red", "Green", "Blank", "Blue"}, 0, 200, {2});
    openList();
    ASSERT_TRUE(thumbsDone());
    const QList<QImage> thumbs = view->thumbs();
    ASSERT_EQ(thumbs.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QImage& t = thumbs[i];
        EXPECT_EQ(t.size(), QSize(80, 80));
        EXPECT_DOUBLE_EQ(t.devicePixelRatio(), 2);
        // Rounded corners; the colour fills the middle (none for the channel without a picture).
        EXPECT_EQ(t.pixelColor(1, 1).alpha(), 0);
        if (i == 2) {
            EXPECT_LT(t.pixelColor(40, 40).alpha(), 20);
        } else {
            EXPECT_TRUE(near(t.pixelColor(40, 40), colourOf(i)));
        }
    }
    // The rows were reloaded with them.
    TableView* table = view->tableView();
    TableViewCell* cell = table->cellForRowAtIndexPath(rowOf(1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->imageView()->image().cacheKey(), thumbs[1].cacheKey());
    EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("Green"));

    tapRow(3);
    Clock::step(0.6);
    ASSERT_EQ(view->tableView(), nullptr);
    openList();
    EXPECT_FALSE(view->loadingThumbs());
    ASSERT_EQ(view->thumbs().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(view->thumbs()[i].cacheKey(), thumbs[i].cacheKey());
    }
    for (int i : {0, 1, 3}) {
        TableViewCell* c = view->tableView()->cellForRowAtIndexPath(rowOf(i));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->imageView()->image().cacheKey(), thumbs[i].cacheKey()) << i;
    }
}

TEST_F(ChannelListViewTest, TheTableZoomsAsAPictureOfItself) {
    start({"Alpha", "Beat", "Cello"});
    ASSERT_TRUE(window->tap(inWindow(view, QPointF(160, 200))));
    TableView* table = view->tableView();
    ASSERT_NE(table, nullptr);
    QWidget* zoom = view->zoomView();
    struct Moment {
        double at;  // seconds since the zoom began
        double scale;
        double alpha;
    };
    // Ease-out over 0.5 s: at 0.25 s the curve stands at 0.684.
    const std::vector<Moment> in = {{0, 1.5, 0}, {0.25, 1.158, 0.684}};
    double now = 0;
    for (const Moment& m : in) {
        SCOPED_TRACE(m.at);
        Clock::step(m.at - now);
        now = m.at;
        EXPECT_TRUE(zoom->isVisible());
        EXPECT_NEAR(zoom->property("zoomScale").toDouble(), m.scale, 0.01);
        EXPECT_NEAR(zoom->property("zoomAlpha").toDouble(), m.alpha, 0.01);
        // The live table is there for touches but not seen until the zoom ends.
        EXPECT_TRUE(table->isVisible());
        EXPECT_DOUBLE_EQ(View::alpha(table), 0);
    }
    const QImage midway = View::snapshot(view, 1);
    Clock::step(0.3);
    EXPECT_FALSE(zoom->isVisible());
    EXPECT_DOUBLE_EQ(View::alpha(table), 1);

    // Zooming away after a pick: the table hides at once and goes 0.5 s later.
    tapRow(1);
    EXPECT_FALSE(table->isVisible());
    EXPECT_TRUE(zoom->isVisible());
    const std::vector<Moment> out = {{0.25, 1.342, 0.316}};
    for (const Moment& m : out) {
        Clock::step(m.at);
        EXPECT_NEAR(zoom->property("zoomScale").toDouble(), m.scale, 0.01);
        EXPECT_NEAR(zoom->property("zoomAlpha").toDouble(), m.alpha, 0.01);
    }
    EXPECT_EQ(view->tableView(), table);
    Clock::step(0.26);
    EXPECT_EQ(view->tableView(), nullptr);
    EXPECT_FALSE(zoom->isVisible());

    // Midway in, the picture of the table is larger than the table: its white reaches the top strip.
    EXPECT_TRUE(midway.save(testsupport::outputPath("channel-list-zoom-in.png"), "PNG"));
    const QColor strip = midway.pixelColor(160, 20);
    EXPECT_GT(strip.alpha(), 0);
}

TEST_F(ChannelListViewTest, AdsPauseWhileTheTableIsUp) {
    start({"Alpha", "Beat", "Cello"});
    Ads* ads = globals->ads();
    EXPECT_FALSE(ads->paused());
    openList();
    EXPECT_TRUE(ads->paused());
    EXPECT_TRUE(view->listShown());
    tapRow(2);
    EXPECT_FALSE(ads->paused());
    EXPECT_FALSE(view->listShown());
    Clock::step(0.6);

    // A tap on the strip above the table opens a fresh one in its place; ads stay paused.
    openList();
    QPointer<TableView> first = view->tableView();
    ASSERT_TRUE(window->tap(inWindow(view, QPointF(160, 10))));
    EXPECT_TRUE(ads->paused());
    EXPECT_NE(view->tableView(), first.data());
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    Clock::step(0.6);

    // The page leaving the screen closes the table without a pick.
    const size_t picks = host->picks.size();
    view->closeList();
    EXPECT_FALSE(ads->paused());
    EXPECT_EQ(host->picks.size(), picks);
    Clock::step(0.6);
    EXPECT_EQ(view->tableView(), nullptr);
    // With no table up it leaves the ads alone.
    ads->pause();
    view->closeList();
    EXPECT_TRUE(ads->paused());
}

TEST_F(ChannelListViewTest, ASelectorGoingAwayWhileItsThumbnailsLoadIsSafe) {
    QStringList names;
    for (int i = 0; i < 24; ++i) {
        names << QStringLiteral("N%1").arg(i);
    }
    struct Case {
        const char* what;
        int takenBefore;  // thumbnails handed over before the selector goes
    };
    for (const Case& c : std::vector<Case>{{"at once", 0}, {"after a few", 3}}) {
        SCOPED_TRACE(c.what);
        start(names, 0, 400);
        ASSERT_TRUE(window->tap(inWindow(view, QPointF(160, 200))));
        ASSERT_TRUE(testsupport::waitUntil([&]() { return view->thumbs().size() >= c.takenBefore; }));
        // The worker waits on every hand-over, so with rows left it is still at work.
        EXPECT_TRUE(view->loadingThumbs());
        delete view.data();
        EXPECT_TRUE(view.isNull());
        // Whatever was on its way to the main thread is dropped.
        QCoreApplication::processEvents();
        Clock::step(1);
        TearDown();
        SetUp();
    }
}

TEST_F(ChannelListViewTest, PaintsThePictureAndTheTable) {
    start({"Alpha", "Beat", "Cello", "Delta", "alpha"}, 1);
    // The big picture with its reflection, centred over the lower part of the view.
    EXPECT_EQ(view->iconImageView()->geometry(), QRect(40, 88, 240, 360));
    const QImage picture = View::snapshot(view, 2);
    EXPECT_TRUE(picture.save(testsupport::outputPath("channel-list-picture.png"), "PNG"));
    EXPECT_TRUE(near(picture.pixelColor(320, 2 * 88 + 240), colourOf(1)));
    const QRect ink = testsupport::inkBounds(picture, [](const QColor& c) { return c.alpha() > 8; });
    EXPECT_NEAR(ink.left() / 2.0, 40, 4);
    EXPECT_NEAR(ink.right() / 2.0, 280, 4);
    EXPECT_GT(ink.bottom() / 2.0, 88 + 240 + 40);  // the reflection below

    openList();
    ASSERT_TRUE(thumbsDone());
    const QImage list = View::snapshot(view, 2);
    EXPECT_TRUE(list.save(testsupport::outputPath("channel-list-table.png"), "PNG"));
    // The strip at the top stays clear; row thumbnails show their channels' colours.
    EXPECT_EQ(list.pixelColor(20, 10).alpha(), 0);
    TableView* table = view->tableView();
    for (int channel : {0, 2}) {
        const QRectF row = table->rectForRowAtIndexPath(rowOf(channel));
        const QPointF thumb = QPointF(20, 26 + row.center().y() - table->contentOffset().y());
        EXPECT_TRUE(near(list.pixelColor((thumb * 2).toPoint()), colourOf(channel))) << channel;
    }
}

}  // namespace

#include "ChannelListViewTest.moc"

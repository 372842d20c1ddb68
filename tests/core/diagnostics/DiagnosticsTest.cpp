// The diagnostic pages: the log page against the real web engine, the stream chart rendered to PNG
// and driven sample by sample, and the stream player starting the chart.
#include "core/Globals.h"
#include "core/diagnostics/LogView.h"
#include "core/diagnostics/StreamLogChartView.h"
#include "core/diagnostics/StreamLogView.h"
#include "core/playback/AudioStream.h"
#include "core/playback/Radio.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Responds.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/View.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <atomic>
#include <thread>

namespace {

// The page's text as a reader sees it, read in a script world of its own (the page's scripts are off).
QString innerText(QWebEngineView* view) {
    QString text;
    bool done = false;
    view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
                                    text = result.toString();
                                    done = true;
                                });
    testsupport::waitUntil([&]() { return done; }, 10000);
    return text;
}

// Waits until the page's text contains the needle; answers the text last read.
QString waitForText(QWebEngineView* view, const QString& needle) {
    QString text;
    testsupport::waitUntil(
        [&]() {
            text = innerText(view);
            return text.contains(needle);
        },
        15000);
    return text;
}

int grey(const QImage& image, double x, double y) {
    // Probes in points at the image's scale.
    const double scale = image.devicePixelRatio();
    return qGray(image.pixel(int(x * scale), int(y * scale)));
}

class DiagnosticsTest : public CoreFixture {
protected:
    std::unique_ptr<Globals> globals;

    void SetUp() override {
        CoreFixture::SetUp();
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
    }
    void TearDown() override {
        Globals::setShared(nullptr);
        globals.reset();
        CoreFixture::TearDown();
    }
};

}  // namespace

// ---- the log page ----

TEST(LogViewPageHtml, LinesBecomeTextAndTheBreaksStayMarkup) {
    struct Case {
        const char* line;
        const char* shown;
    };
    const Case cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"icy-name: \"A & B\"", "icy-name: &quot;A &amp; B&quot;"},
        {"plain line", "plain line"},
    };
    for (const Case& c : cases) {
        const QString log =
            QStringLiteral("first</br>") + QString::fromUtf8(c.line) + QStringLiteral("</br>");
        const QString html = LogView::pageHtml(log);
        EXPECT_TRUE(html.contains(QStringLiteral("first</br>") + QString::fromUtf8(c.shown) +
                                  QStringLiteral("</br>")))
            << c.line << "\n"
            << html.toStdString();
        if (qstrcmp(c.line, c.shown) != 0) {
            EXPECT_FALSE(html.contains(QString::fromUtf8(c.line))) << c.line;
        }
    }
    // The page itself allows no scripts and no loads.
    EXPECT_TRUE(LogView::pageHtml(QString()).contains(QStringLiteral("default-src 'none'")));
}

TEST(LogViewPageHtml, AnOversizedLogKeepsTheNewestLines) {
    QString log;
    const QString filler(1000, QLatin1Char('&'));  // grows fivefold when escaped
    for (int i = 0; i < 400; ++i) {
        log += QStringLiteral("line %1 ").arg(i) + filler + QStringLiteral("</br>");
    }
    const QString html = LogView::pageHtml(log);
    EXPECT_LE(html.toUtf8().size(), LogView::kMaxPageBytes);
    EXPECT_TRUE(html.contains(QStringLiteral("line 399 ")));
    EXPECT_FALSE(html.contains(QStringLiteral("line 0 ")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</br></body></html>")));
}

TEST_F(DiagnosticsTest, ShowsMarkupInTheLogAsTextAndFollowsNewLines) {
    globals->log(QStringLiteral("<script>alert(1)</script>"));
    LogView page(QRect(0, 0, 320, 416));
    EXPECT_EQ(page.webView()->geometry(), QRect(0, 0, 320, 416));
    EXPECT_FALSE(page.webView()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));

    QString text = waitForText(page.webView(), QStringLiteral("alert"));
    EXPECT_TRUE(text.contains(QStringLiteral("<script>alert(1)</script>"))) << text.toStdString();

    globals->log(QStringLiteral("a newer line"));
    text = waitForText(page.webView(), QStringLiteral("a newer line"));
    // One line each, in the order logged.
    EXPECT_LT(text.indexOf(QStringLiteral("<script>")), text.indexOf(QStringLiteral("a newer line")));
    EXPECT_GE(text.count(QLatin1Char('\n')), 1);
}

TEST_F(DiagnosticsTest, LinesLoggedOnAnotherThreadShowAfterTheMainThreadReloads) {
    LogView page(QRect(0, 0, 320, 416));
    std::thread worker([&]() {
        for (int i = 0; i < 50; ++i) {
            globals->log(QStringLiteral("from the worker %1").arg(i));
        }
    });
    worker.join();
    EXPECT_FALSE(
        page.html().contains(QStringLiteral("from the worker")));  // not before the main thread turns
    const QString text = waitForText(page.webView(), QStringLiteral("from the worker 49"));
    EXPECT_TRUE(text.contains(QStringLiteral("from the worker 0"))) << text.toStdString();
}

TEST_F(DiagnosticsTest, ThePageGoesNowhereElse) {
    globals->log(QStringLiteral("still here"));
    LogView page(QRect(0, 0, 320, 416));
    waitForText(page.webView(), QStringLiteral("still here"));
    const QStringList addresses = {
        QStringLiteral("http://127.0.0.1:9/"),
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("data:text/html,<p>elsewhere</p>"),
    };
    for (const QString& address : addresses) {
        // A refused load ends as a failed one, or not at all; the page never goes there. (Its own
        // reloads of the log also finish, so the address is what tells.)
        bool finished = false;
        QMetaObject::Connection c = QObject::connect(page.webView()->page(), &QWebEnginePage::loadFinished,
                                                     [&](bool) { finished = true; });
        page.webView()->page()->load(QUrl(address));
        testsupport::waitUntil([&]() { return finished; }, 10000);
        QObject::disconnect(c);
        EXPECT_NE(page.webView()->page()->url(), QUrl(address)) << address.toStdString();
        EXPECT_TRUE(innerText(page.webView()).contains(QStringLiteral("still here")))
            << address.toStdString();
    }
}

// ---- the stream chart ----

class StreamChartTest : public ::testing::Test {
protected:
    // A page without a title bar, its sampling stopped, fed from a list of recorded sizes.
    StreamLogView view{QRect(0, 0, 320, 416), StreamLogView::TitleBar::None};
    StreamLogChartView* chart = view.chartView();
    QList<qint64> recorded;
    int next = 0;

    void SetUp() override {
        chart->stop();
        chart->setSampleSource([this]() { return recorded.value(next++); });
    }
    void sample(const QList<qint64>& sizes) {
        recorded += sizes;
        for (int i = 0; i < sizes.size(); ++i) {
            chart->tick();
        }
    }
};

TEST_F(StreamChartTest, PlotsTheBufferOverBandsOfEightKilobytes) {
    // Twelve rising samples up to 64 KB, then eight at 32 KB.
    QList<qint64> sizes;
    for (int i = 1; i <= 12; ++i) {
        sizes.append(i * 65536 / 12);
    }
    for (int i = 0; i < 8; ++i) {
        sizes.append(32768);
    }
    sample(sizes);
    ASSERT_EQ(chart->position(), 20);

    // At the starting scale of 1 KB one band is taller than the view: a single shade all over.
    const QImage first = View::snapshot(&view, 2);
    EXPECT_NEAR(grey(first, 205, 390), 222, 2);
    EXPECT_NEAR(grey(first, 205, 340), 222, 2);
    // Drawing took in the largest sample: the next frame has 52-point bands of 8 KB.
    EXPECT_EQ(chart->max(), 65536);

    const QImage image = View::snapshot(&view, 2);
    ASSERT_TRUE(image.save(testsupport::outputPath(QStringLiteral("stream-chart.png"))));
    EXPECT_EQ(image.size(), QSize(640, 832));
    EXPECT_NEAR(grey(image, 205, 390), 222, 2);  // the lowest band (364 to 416)
    EXPECT_NEAR(grey(image, 205, 340), 230, 2);  // the one above it
    EXPECT_LT(grey(image, 205, 364), 200);       // the 8 KB line between them
    // The 32 KB stretch lies at y 208, from x 65 to 100: the thin bright-blue line on top.
    const QRgb point = image.pixel(int(80 * 2), int(208 * 2));
    EXPECT_GT(qBlue(point), 240);
    EXPECT_LT(qRed(point), 100);
    EXPECT_LT(qGreen(point), 100);
    // Its shadow darkens the band just below it, not further down.
    EXPECT_LT(grey(image, 80, 211.5), grey(image, 80, 240) - 8);
    // Nothing is plotted beyond the last sample (x 100).
    EXPECT_NEAR(grey(image, 115, 200), grey(image, 205, 200), 1);
}

TEST_F(StreamChartTest, AScaleBeyondEightKilobytesAPointDrawsTheCurveAlone) {
    sample({100'000'000});
    View::snapshot(&view, 2);
    ASSERT_EQ(StreamLogChartView::bandHeight(416, chart->max()), 0);
    const QImage image = View::snapshot(&view, 2);
    EXPECT_EQ(qAlpha(image.pixel(200, 400)), 0);  // no bands, no grid, no scale
    EXPECT_GT(qBlue(image.pixel(4, 0)), 200);     // the sample at the very top
}

TEST_F(StreamChartTest, TheLastSampleOfACycleBeginsAnEmptyChartAndTheScaleStays) {
    chart->start();
    QList<qint64> sizes(StreamLogChartView::kSamplesPerCycle - 1, 4096);
    sizes[10] = 20000;
    sample(sizes);
    View::snapshot(&view, 1);
    EXPECT_EQ(chart->max(), 20000);
    EXPECT_EQ(chart->position(), StreamLogChartView::kSamplesPerCycle - 1);

    sample({4096});
    EXPECT_EQ(chart->position(), 0);
    EXPECT_TRUE(chart->started());

    // The next sample is drawn at x 0 to 5 again, nothing after it.
    sample({16384});
    const QImage image = View::snapshot(&view, 2);
    EXPECT_EQ(chart->max(), 20000);
    const double y = 416 - 16384 * 416 / 20000;
    EXPECT_GT(qBlue(image.pixel(int(2.5 * 2), int(y * 2))), 240);
    EXPECT_NEAR(grey(image, 15, y), grey(image, 45, y), 1);
}

TEST_F(StreamChartTest, StartingARunningChartKeepsItsCycle) {
    chart->start();
    sample({1000, 2000, 3000});
    chart->start();
    EXPECT_EQ(chart->position(), 3);
    chart->stop();
    EXPECT_FALSE(chart->started());
    chart->start();
    EXPECT_EQ(chart->position(), 0);
}

TEST(StreamLogViewLayout, TitleBarOrChartAlone) {
    struct Case {
        StreamLogView::TitleBar titleBar;
        QRect frame;
        QRect chart;
        QString title;
    };
    const Case cases[] = {
        {StreamLogView::TitleBar::Shown, QRect(0, 20, 320, 460), QRect(0, 44, 320, 416),
         QStringLiteral("Stream")},
        {StreamLogView::TitleBar::None, QRect(0, 0, 320, 416), QRect(0, 0, 320, 416), QString()},
    };
    for (const Case& c : cases) {
        StreamLogView view(c.frame, c.titleBar);
        EXPECT_EQ(view.geometry(), c.frame);
        EXPECT_EQ(view.chartView()->geometry(), c.chart);
        EXPECT_TRUE(view.chartView()->started());  // sampling from the start
        ASSERT_TRUE(responds(&view, "setTitle"));
        send(&view, "setTitle", QStringLiteral("Stream"));
        EXPECT_EQ(send(&view, "title").toString(), c.title);
        EXPECT_EQ(view.title().isNull(), c.title.isNull());
        if (c.titleBar == StreamLogView::TitleBar::Shown) {
            // The bar: grey fading down to black, the chart's bands below it.
            const QImage image = View::snapshot(&view, 2);
            ASSERT_TRUE(image.save(testsupport::outputPath(QStringLiteral("stream-chart-titled.png"))));
            EXPECT_GT(grey(image, 5, 2), 100);
            EXPECT_LT(grey(image, 5, 40), 10);
            EXPECT_NEAR(grey(image, 205, 300), 222, 2);
        }
    }
}

TEST(StreamLogViewThreads, StartAndStopFromAnotherThreadTakeEffectOnTheMainThread) {
    StreamLogView view(QRect(0, 0, 320, 460));
    std::thread([&]() { view.stop(); }).join();
    EXPECT_TRUE(testsupport::waitUntil([&]() { return !view.chartView()->started(); }));
    std::thread([&]() { view.start(); }).join();
    EXPECT_TRUE(testsupport::waitUntil([&]() { return view.chartView()->started(); }));
}

TEST_F(DiagnosticsTest, TheChartSamplesTheRadiosBufferEveryHalfSecond) {
    Clock::setRate(20);
    globals->loadRadio();
    ASSERT_NE(globals->radio(), nullptr);
    StreamLogView view(QRect(0, 0, 320, 416), StreamLogView::TitleBar::None);
    globals->radio()->setCurrentBufferSize(20000);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return view.chartView()->position() >= 2; }));
    View::snapshot(&view, 1);
    EXPECT_EQ(view.chartView()->max(), 20000);
}

// ---- the stream player ----

namespace {

// A source that announces MP3 and delivers bytes only when the test hands them over, on the stream
// thread that started it.
class HeldSource : public AudioDataSource {
public:
    std::atomic<bool> started{false};

    void start() override {
        _context = std::make_unique<QObject>();
        if (auto* d = delegate()) {
            d->bufferInfo({{QStringLiteral("mime"), QStringLiteral("audio/mpeg")}});
        }
        started = true;
    }
    void stop() override { _context.reset(); }
    AudioDataSourceDelegate* delegate() const override { return _delegate.load(); }
    void setDelegate(AudioDataSourceDelegate* d) override { _delegate = d; }

    void deliver(const QByteArray& bytes) {
        RunLoop::performOn(_context.get(), [this, bytes]() {
            if (auto* d = delegate()) {
                d->fillBuffer(bytes);
            }
        });
    }

private:
    std::atomic<AudioDataSourceDelegate*> _delegate{nullptr};
    std::unique_ptr<QObject> _context;
};

}  // namespace

TEST_F(DiagnosticsTest, TheStreamPlayerStartsTheChartWhenItPlaysAndWhenItsOutputRuns) {
    Clock::setRate(8);
    AudioQueue::setSink(QStringLiteral("null"));
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/audio/tone440.mp3")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray tone = file.readAll();

    StreamLogView view(QRect(0, 0, 320, 416), StreamLogView::TitleBar::None);
    globals->setStreamLogView(&view);
    StreamLogChartView* chart = view.chartView();
    chart->stop();
    QObject observer;
    bool running = false;
    bool chartStartedWhenRunning = false;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("RadioPlaying"),
                                                    [&](const QVariant& v) {
                                                        if (v.toInt() == 2) {
                                                            running = true;
                                                            chartStartedWhenRunning = chart->started();
                                                        }
                                                    });

    auto source = std::make_shared<HeldSource>();
    AudioStream stream;
    stream.setSource(source);
    stream.play();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return chart->started() && source->started.load(); }));

    chart->stop();
    source->deliver(tone);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return running; }, 20000));
    EXPECT_TRUE(chartStartedWhenRunning);
    stream.stop();
}

// Image lookup, the in-app log, cached downloads and the small services of the core.
#include "CoreFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "tests/support/TestSupport.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QGeoCoordinate>

#include <atomic>
#include <memory>

// Drives the core object from outside and judges it by return values, by its log text and by the
// notifications it posts. Tests that need an instance build a local Globals on the temporary home
// and bundle of the fixture, so cached data and log lines end with the test. Folders, device and
// bundle path are global state and have to be set before the core starts. The download test adds a
// loopback server and a faster clock, and waits for announcements instead of sleeping; the fixture
// resets the clock afterwards.
class CoreServicesTest : public CoreFixture {};

// Finds the search order by elimination: each case leaves out the places before firstPlace, so the
// best remaining one has to win.
TEST_F(CoreServicesTest, LoadImageSearchOrderAtScaleOneAndTwo) {
    // Each place holds the image at its own pixel size, so the size tells where it came from:
    // documents 2x = 12, documents = 11, gfx 2x = 22, gfx = 21, icons 2x = 32, icons = 31, bundle = 41.
    struct Place {
        const char* path;
        int size;
    };
    // The array order is the expected search order, and firstPlace indexes into it.
    const Place places[] = {
        {"DOC/pic@2x.png", 12}, {"DOC/pic.png", 11},
        {"gfx.bundle/pic@2x.png", 22}, {"gfx.bundle/pic.png", 21},
        {"icons.bundle/pic@2x.png", 32}, {"icons.bundle/pic.png", 31},
        {"pic.png", 41},
    };
    struct Case {
        double scale;
        int firstPlace;  // places before this one are left out
        int expectedSize;
    };
    // At scale 1 the "@2x" files are present but passed over: case {1, 2, 21} still writes the 22
    // pixel gfx image, yet the 21 pixel one has to be returned.
    const Case cases[] = {
        {2, 0, 12}, {2, 1, 11}, {2, 2, 22}, {2, 3, 21}, {2, 4, 32}, {2, 5, 31}, {2, 6, 41},
        {1, 0, 11}, {1, 2, 21}, {1, 4, 31}, {1, 6, 41},
    };
    for (const Case& c : cases) {
        // A new root for each case, or the images of an earlier case would still be found.
        QTemporaryDir root;
        // The home goes first because the documents folder asked for next depends on it.
        Files::setHomeDirectory(root.path() + QStringLiteral("/home"));
        const QString docs = Files::documentsDirectory();
        const QString bundlePath = root.path() + QStringLiteral("/bundle");
        for (int i = c.firstPlace; i < int(std::size(places)); ++i) {
            QString path = QString::fromLatin1(places[i].path);
            // "DOC/" is a marker for the documents folder. mid(3) keeps its slash, so
            // "DOC/pic.png" becomes the documents path plus "/pic.png".
            path = path.startsWith(QLatin1String("DOC/")) ? docs + path.mid(3) : bundlePath + QLatin1Char('/') + path;
            writeImage(path, places[i].size, Qt::red);
        }
        Bundle::setMainBundlePath(bundlePath);
        useDevice(c.scale == 2 ? QStringLiteral("phone") : QStringLiteral("tablet"));
        Globals globals;
        globals.startWithViewController(nullptr);
        const QImage image = globals.loadImage(QStringLiteral("pic.png"));
        // Stops here on a miss, since a null image would only report width 0 below.
        ASSERT_FALSE(image.isNull()) << c.scale << " " << c.firstPlace;
        EXPECT_EQ(image.width(), c.expectedSize) << "scale " << c.scale << " from place " << c.firstPlace;
        // Images from "@2x" files carry scale 2 (the bundle's own lookup decides for itself).
        const bool fromDoubleFile = c.expectedSize % 10 == 2;
        // The sizes of "@2x" files end in 2, so 22 asks for a ratio of 2 and 21 for a ratio of 1.
        if (c.expectedSize != 41) {
            EXPECT_EQ(image.devicePixelRatio(), fromDoubleFile ? 2.0 : 1.0);
        }
    }
}

TEST_F(CoreServicesTest, LoadImageLogsMissesAndRefusesNamesThatLeaveItsFolders) {
    writeImage(bundle.path() + QStringLiteral("/reporter.bundle/cam.png"), 5, Qt::blue);
    // A real image in the home folder, and 7 pixels wide where the permitted one has 5.
    writeImage(home.path() + QStringLiteral("/secret.png"), 7, Qt::blue);
    useBundle();
    Globals globals;
    globals.startWithViewController(nullptr);
    EXPECT_TRUE(globals.loadImage(QStringLiteral("missing.png")).isNull());
    EXPECT_TRUE(globals.logString().contains(QStringLiteral("image not found: missing.png</br>")));
    // A folder prefix inside the bundle is fine; names that climb out are not.
    EXPECT_EQ(globals.loadImage(QStringLiteral("reporter.bundle/cam.png")).width(), 5);
    EXPECT_TRUE(globals.loadImage(QStringLiteral("../secret.png")).isNull());
    EXPECT_TRUE(globals.loadImage(QStringLiteral("/etc/passwd")).isNull());
    EXPECT_TRUE(globals.loadImage(QString()).isNull());
    // The log wording tells a refusal from a plain miss, which would read "image not found".
    EXPECT_TRUE(globals.logString().contains(QStringLiteral("image name refused: ../secret.png")));
}

TEST_F(CoreServicesTest, UrlEncodeFollowsItsTable) {
    struct Case {
        QString text;
        QString expected;
    };
    // Hex digits are lowercase, and "-", "_", "." and "~" are encoded too, although URLs commonly
    // leave them as they are. Letters, digits and "é" pass unchanged. QString(QChar(0)) is one NUL
    // character long, unlike the empty string in the last row.
    const Case cases[] = {
        {QStringLiteral(" "), QStringLiteral("%20")},
        {QStringLiteral("/"), QStringLiteral("%2f")},
        {QStringLiteral("_"), QStringLiteral("%5f")},
        {QStringLiteral("."), QStringLiteral("%2e")},
        {QStringLiteral("~"), QStringLiteral("%7e")},
        {QStringLiteral("a-b"), QStringLiteral("a%2db")},
        {QStringLiteral("!*'();:@&=+$,?#[]<>\"{}|\\`^%"),
         QStringLiteral("%21%2a%27%28%29%3b%3a%40%26%3d%2b%24%2c%3f%23%5b%5d%3c%3e%22%7b%7d%7c%5c%60%5e%25")},
        {QString(QChar(0)), QStringLiteral("%00")},
        {QString::fromUtf8("Abc09é"), QString::fromUtf8("Abc09é")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Globals::urlEncode(c.text), c.expected) << c.text.toStdString();
    }
}

TEST_F(CoreServicesTest, Md5AndDistance) {
    EXPECT_EQ(Globals::MD5FromData(QByteArray()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Globals::MD5FromData("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    // The explicit length matters: read as a C string, the literal would end at its leading zero
    // byte and hash as empty data.
    EXPECT_EQ(Globals::MD5FromData(QByteArray("\x00\xff", 2)).size(), 32);

    const QGeoCoordinate hamburg(53.5511, 9.9937), berlin(52.5200, 13.4050);
    // Latitude 0, longitude 0 counts as no position, just like the invalid default coordinate
    // below; both give the fixed far distance of 1,000,000 metres.
    EXPECT_EQ(Globals::distanceBetween(QGeoCoordinate(0, 0), berlin), 1'000'000.0f);
    EXPECT_EQ(Globals::distanceBetween(hamburg, QGeoCoordinate()), 1'000'000.0f);
    EXPECT_NEAR(Globals::distanceBetween(hamburg, berlin), 255'000.0f, 3'000.0f);
}

TEST_F(CoreServicesTest, LogKeepsABoundedTailAndPostsEachLine) {
    Globals globals;
    QObject observer;
    QStringList posted;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("TesmorvelLogNotification"),
                                                    [&](const QVariant& v) { posted << v.toString(); });
    globals.log(QStringLiteral("first line"));
    // Read without running the event loop, so the line has to be posted before log() returns. The
    // notification carries the bare line, while the stored log adds "</br>".
    EXPECT_EQ(posted, QStringList{"first line"});
    EXPECT_EQ(globals.logString(), QStringLiteral("first line</br>"));
    for (int i = 0; i < Globals::kMaxLogLines + 10; ++i) {
        globals.log(QStringLiteral("line %1").arg(i));
    }
    const QString log = globals.logString();
    EXPECT_FALSE(log.contains(QStringLiteral("first line")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("line %1</br>").arg(Globals::kMaxLogLines + 9)));
    EXPECT_EQ(log.count(QStringLiteral("</br>")), Globals::kMaxLogLines);
    // A percent sign in a logged line is text, not a format.
    globals.log(QStringLiteral("100% %@ %d"));
    EXPECT_TRUE(globals.logString().endsWith(QStringLiteral("100% %@ %d</br>")));
}

TEST_F(CoreServicesTest, CachedDownloadAnnouncesDataAndRefreshes) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/feed.xml", 200, {{"Content-Type", "text/xml"}}, "<feed/>");
    // Missing at first; at the next refresh there, once the test lets the answer go.
    auto goneAnswers = std::make_shared<std::atomic<int>>(0);
    // Shared ownership keeps the counter and the flag alive for as long as the handler holds them,
    // and atomics let the handler and the test body use them at the same time.
    auto release = std::make_shared<std::atomic<bool>>(false);
    server.route("/gone", [goneAnswers, release](const LoopbackHttpServer::Request&,
                                                 LoopbackHttpServer::Connection& connection) {
        // Only the first request gets the 404; later ones fall through to the wait below.
        if (++*goneAnswers == 1) {
            connection.respond(404, {}, "not here");
            return;
        }
        // Holds the answer back until the test sets the flag, or until pause() returns false.
        while (!release->load() && connection.pause(0.01)) {
        }
        connection.respond(200, {{"Content-Type", "text/xml"}}, "<back/>");
    });

    Clock::setRate(20);
    Globals globals;
    globals.startWithViewController(nullptr);
    QObject observer;
    QVariantList ready;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("requestDataReady"),
                                                    [&](const QVariant& v) { ready << v; });
    const QString url = QString::fromLatin1(server.baseUrl() + "/feed.xml");
    // Nothing is cached yet, so the call returns no value and starts the download.
    EXPECT_FALSE(globals.requestCachedDataURL(url, QStringLiteral("partners"), 10).has_value());
    // Asking again before the first download finished starts nothing new.
    EXPECT_FALSE(globals.requestCachedDataURL(url, QStringLiteral("partners"), 10).has_value());
    ASSERT_TRUE(testsupport::waitUntil([&]() { return !ready.isEmpty(); }));
    const QVariantMap item = ready.first().toMap();
    EXPECT_EQ(item.value(QStringLiteral("name")).toString(), "partners");
    EXPECT_EQ(item.value(QStringLiteral("url")).toString(), url);
    EXPECT_EQ(item.value(QStringLiteral("data")).toByteArray(), "<feed/>");
    // The name alone is the cache key: a different URL under "partners" still returns the stored
    // data.
    EXPECT_EQ(globals.requestCachedDataURL(QStringLiteral("http://elsewhere/"), QStringLiteral("partners"), 10).value(),
              "<feed/>");
    EXPECT_EQ(server.requestCount("/feed.xml"), 1);

    // The interval (10 s, 0.5 s of real time at this rate) downloads the item again.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return ready.size() >= 2; }));
    // At least two, because another refresh may already have reached the server.
    EXPECT_GE(server.requestCount("/feed.xml"), 2);

    // A failed download posts nothing and keeps no data. The refresh's request comes a whole interval
    // after the failed answer was given, long after that answer was handled; its own answer waits.
    auto announced = [&]() {
        // "partners" keeps refreshing meanwhile, so announcements have to be sorted by name.
        QVariantList gone;
        for (const QVariant& v : std::as_const(ready)) {
            if (v.toMap().value(QStringLiteral("name")).toString() == QLatin1String("gone"))
                gone << v;
        }
        return gone;
    };
    EXPECT_FALSE(
        globals
            .requestCachedDataURL(QString::fromLatin1(server.baseUrl() + "/gone"), QStringLiteral("gone"), 10)
            .has_value());
    ASSERT_TRUE(testsupport::waitUntil([&]() { return goneAnswers->load() >= 2; }));
    // Delivers whatever is still queued, so that an announcement of the failed answer would show
    // up in the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(announced().isEmpty());
    EXPECT_FALSE(globals.requestCachedDataURL(QString(), QStringLiteral("gone"), 10).has_value());
    // The refresh that succeeds is the first thing announced.
    release->store(true);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return !announced().isEmpty(); }));
    EXPECT_EQ(announced().first().toMap().value(QStringLiteral("data")).toByteArray(), "<back/>");
    // value_or() turns a missing value into a readable mismatch, where value() would throw.
    EXPECT_EQ(globals.requestCachedDataURL(QString(), QStringLiteral("gone"), 10).value_or("nothing"),
              "<back/>");
}

TEST_F(CoreServicesTest, SleepinValueAndOtherKeys) {
    Globals globals;
    EXPECT_EQ(globals.getValue(QStringLiteral("sleepin")), QVariant(false));
    EXPECT_FALSE(globals.getValue(QStringLiteral("volume")).isValid());
    QObject observer;
    int ends = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("sleepinend"),
                                                    [&](const QVariant&) { ++ends; });
    globals.changeValue(QStringLiteral("sleepin"), false);
    globals.changeValue(QStringLiteral("volume"), false);
    // Setting "sleepin" to false posts the end even though it was false already; "volume" posts
    // none.
    EXPECT_EQ(ends, 1);
}

// The statistics reporter against loopback statistics servers: registration, the queue, the reports'
// addresses and answers, the push token and the choice of server.
#include "CoreFixture.h"

#include "core/HubvexReporter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEncoding.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/StatisticsRoutes.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QUuid>

#include <atomic>
#include <mutex>

namespace {

using Request = LoopbackHttpServer::Request;
using Connection = LoopbackHttpServer::Connection;

// These are matched against request.path, which doesn't include the query, so the comparisons can
// be exact.
const QByteArray kRegister = "/registration/register.php";
const QByteArray kStream = "/logging/stream.php";
const QByteArray kPush = "/logging/pushregistration.php";

// The query's fields in order, names and values decoded.
QList<QPair<QString, QString>> fields(const Request& request) {
    QList<QPair<QString, QString>> list;
    // The query is split while still encoded, so an encoded "&" or "=" stays inside its value:
    // "appid=a%26b%3Dc%20d" becomes the name "appid" with the value "a&b=c d". Decoding first
    // would break it into two fields.
    for (const QByteArray& part : request.query.split('&')) {
        const qsizetype eq = part.indexOf('=');
        // The first "=" ends the name and later ones belong to the value. A part without "="
        // counts as a name with an empty value.
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        list.append({PercentEncoding::decode(QString::fromLatin1(name)),
                     PercentEncoding::decode(QString::fromLatin1(value))});
    }
    return list;
}

// Order and repeated names are kept, so comparing this list catches a missing, extra or moved
// field, and also a value whose unencoded "&" has split off a new name.
QStringList fieldNames(const Request& request) {
    QStringList names;
    for (const auto& [name, value] : fields(request)) {
        names << name;
    }
    return names;
}

// Returns the first match. The marker for a missing field differs from an empty string, so a test
// can tell "streamid=" from no streamid at all.
QString field(const Request& request, const QString& name) {
    for (const auto& [key, value] : fields(request)) {
        if (key == name) {
            return value;
        }
    }
    return QStringLiteral("<absent>");
}

// An invalid id leaves the key out of the record altogether, while a number goes in as a number
// and not as text.
QVariantMap channelWithID(const QVariant& id) {
    QVariantMap channel{{QStringLiteral("name"), QStringLiteral("Demo")}};
    if (id.isValid()) {
        channel.insert(QStringLiteral("id"), id);
    }
    return channel;
}

}  // namespace

// SetUp points the HubvexServer entry at the loopback server before any reporter exists. A test
// that needs other entries or settings writes them and calls useSettings again before it makes its
// reporter. The reporters are locals of the test bodies, so they are gone before TearDown drops
// the Globals.
class HubvexReporterTest : public CoreFixture {
protected:
    LoopbackHttpServer server;
    std::unique_ptr<Globals> globals;

    void SetUp() override {
        CoreFixture::SetUp();
        // A fatal failure here keeps the test body from running, so no test waits on a server that
        // never listened.
        ASSERT_TRUE(server.listening()) << server.errorString().toStdString();
        writePlist(QStringLiteral("Info.plist"),
                   QVariantMap{{QStringLiteral("HubvexServer"), QString::fromLatin1(server.baseUrl())}});
        useSettings({});
    }

    void TearDown() override {
        globals.reset();
        CoreFixture::TearDown();
    }

    // A Globals singleton whose settings are the bundle's Settings.plist: the given values over a version
    // and an application id.
    void useSettings(const QVariantMap& extra) {
        QVariantMap settings{{QStringLiteral("Application Version"), QStringLiteral("2.60")},
                             {QStringLiteral("Hubvex ID"), QStringLiteral("demo-app")}};
        // A value in extra replaces the default of the same key; other keys are added beside the
        // defaults.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            settings.insert(it.key(), it.value());
        }
        writePlist(QStringLiteral("Settings.plist"), settings);
        useBundle();
        // The assignment below builds the new Globals first and then deletes the old one. Clearing
        // the shared pointer beforehand keeps it from pointing at a deleted object in between.
        Globals::setShared(nullptr);
        globals = std::make_unique<Globals>();
        // The bundle's settings, not what an earlier load cached.
        UserDefaults::standard().removeObject(globals->settingsName());
        // The load has to follow the removal above, which in turn needs the new object for its
        // settings name. The object is shared only once its settings are loaded.
        globals->loadSettings();
        Globals::setShared(globals.get());
    }

    // Called before a reporter is made, this lets it start with an id and send its reports without
    // registering.
    static void storeID(const QString& id) {
        UserDefaults::standard().setObject(QStringLiteral("hubvexID"), id);
    }

    // The list keeps the order in which the server recorded the requests, so at(1) for the stream
    // path is the second report.
    QList<Request> requestsTo(const QByteArray& path) const {
        QList<Request> list;
        for (const Request& request : server.requests()) {
            if (request.path == path) {
                list.append(request);
            }
        }
        return list;
    }

    // Covers all paths in one sequence, which shows the order between registrations, stream
    // reports and push registrations.
    QList<QByteArray> paths() const {
        QList<QByteArray> list;
        for (const Request& request : server.requests()) {
            list.append(request.path);
        }
        return list;
    }

    // True means that at least count requests have arrived, not that their answers were sent or
    // handled. A test that needs an exact number checks it separately afterwards.
    bool waitForRequests(const QByteArray& path, int count) {
        return testsupport::waitUntil([&]() { return server.requestCount(path) >= count; });
    }

    // The lambda holds its own copy of the records, so it stays valid after the caller's list is
    // gone. An index outside the list yields an invalid QVariant.
    static HubvexReporter::ChannelLookup channels(const QVariantList& records) {
        return [records](int index) {
            return index >= 0 && index < records.size() ? records.at(index) : QVariant();
        };
    }
};

// Everything is reported before the event loop runs, so nothing can be answered yet and the whole
// queue has to wait for the registration.
TEST_F(HubvexReporterTest, EventsBeforeTheRegistrationFollowItInOrder) {
    addStatisticsRoutes(server, QString(), 1);
    HubvexReporter reporter(
        channels({channelWithID(QStringLiteral("zero")), channelWithID(QStringLiteral("one")),
                  channelWithID(QStringLiteral("two"))}));
    reporter.reportStreamStart(2);
    reporter.reportStreamStop(2);
    reporter.registerPushToken(QByteArray::fromHex("0badf00d"));
    // The pending registration is not counted: the three are the start, the stop and the push
    // token.
    EXPECT_EQ(reporter.queuedCount(), 3);
    EXPECT_TRUE(reporter.hubvexID().isEmpty());

    // The push token was queued last, so its arrival means the registration and both stream
    // reports have already gone out.
    ASSERT_TRUE(waitForRequests(kPush, 1));
    EXPECT_EQ(paths(), (QList<QByteArray>{kRegister, kStream, kStream, kPush}));
    EXPECT_EQ(reporter.queuedCount(), 0);
    // The demo server answers "hub-1\r\n": the carriage return is not part of the id.
    EXPECT_EQ(reporter.hubvexID(), "hub-1");
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("hubvexID")), "hub-1");

    const QList<Request> all = server.requests();
    const Request& registration = all.at(0);
    EXPECT_EQ(fieldNames(registration),
              (QStringList{"id", "platform", "platformvariant", "platformversion", "appid", "version"}));
    // The device identifier must parse as a UUID and match the stored one; the push registration
    // below has to carry the same value.
    const QString deviceID = field(registration, QStringLiteral("id"));
    EXPECT_FALSE(QUuid::fromString(deviceID).isNull()) << deviceID.toStdString();
    EXPECT_EQ(deviceID, UserDefaults::standard().string(QStringLiteral("brintaveloDeviceID")));
    EXPECT_EQ(field(registration, QStringLiteral("platformversion")), DeviceProfile::current().systemVersion);
    EXPECT_EQ(field(registration, QStringLiteral("appid")), "demo-app");
    EXPECT_EQ(field(registration, QStringLiteral("version")), "2.60");

    const Request& start = all.at(1);
    EXPECT_EQ(fieldNames(start), (QStringList{"uid", "streamid", "version", "action"}));
    EXPECT_EQ(field(start, QStringLiteral("uid")), "hub-1");
    EXPECT_EQ(field(start, QStringLiteral("streamid")), "two");
    EXPECT_EQ(field(start, QStringLiteral("action")), "streamlist");

    const Request& stop = all.at(2);
    EXPECT_EQ(fieldNames(stop), (QStringList{"uid", "streamid", "version", "eventid", "duration"}));
    EXPECT_EQ(field(stop, QStringLiteral("uid")), "hub-1");
    EXPECT_EQ(field(stop, QStringLiteral("streamid")), "two");
    // The stop was made before the start was even sent, so its event id can only be filled in when
    // the stop itself goes out, after the start's answer has been read.
    EXPECT_EQ(field(stop, QStringLiteral("eventid")), "ev-1");

    const Request& push = all.at(3);
    EXPECT_EQ(field(push, QStringLiteral("uid")), "hub-1");
    EXPECT_EQ(field(push, QStringLiteral("pushid")), "0badf00d");
    EXPECT_EQ(field(push, QStringLiteral("deviceid")), deviceID);

    for (const Request& request : all) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Cache-Control"), "no-cache, no-transform") << request.path.toStdString();
    }
}

// With a stored id the start goes out at once, so the time between start and stop is under the
// test's control.
TEST_F(HubvexReporterTest, StopCarriesTheStartsEventAndTheWholeSecondsListened) {
    addStatisticsRoutes(server, QString(), 1);
    storeID(QStringLiteral("hub-stored"));
    HubvexReporter reporter(channels({channelWithID(QStringLiteral("fm"))}));
    reporter.reportStreamStart(0);
    // Waiting for the start's answer makes sure the start is out before the clock moves; otherwise
    // the 75.8 seconds would not lie between the two reports.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return reporter.eventID() == QLatin1String("ev-1"); }));
    Clock::advance(75.8);
    reporter.reportStreamStop(0);
    ASSERT_TRUE(waitForRequests(kStream, 2));
    const Request stop = requestsTo(kStream).at(1);
    EXPECT_EQ(field(stop, QStringLiteral("eventid")), "ev-1");
    // The fraction is cut off, not rounded: 75.8 seconds are reported as 75, where rounding would
    // give 76.
    EXPECT_EQ(field(stop, QStringLiteral("duration")), "75");
    // The stop's own answer is the server's latest value.
    EXPECT_TRUE(testsupport::waitUntil([&]() { return reporter.eventID() == QLatin1String("ok"); }));
    EXPECT_EQ(server.requestCount(kRegister), 0);
}

// A stop keeps the time at which it was made, while its start counts from when it is sent. A start
// sent 30 s after the stop was made would give a duration of -30, which must be reported as 0.
TEST_F(HubvexReporterTest, StopDatedBeforeItsStartWentOutLasts0Seconds) {
    addStatisticsRoutes(server, QString(), 1);
    HubvexReporter reporter(channels({channelWithID(QStringLiteral("fm"))}));
    reporter.reportStreamStart(0);
    reporter.reportStreamStop(0);
    // Both wait for the registration; the start goes out 30 s after the stop was made.
    Clock::advance(30);
    ASSERT_TRUE(waitForRequests(kStream, 2));
    EXPECT_EQ(field(requestsTo(kStream).at(1), QStringLiteral("duration")), "0");
}

TEST_F(HubvexReporterTest, FailedReportsAreNotRepeatedAndKeepTheEarlierEvent) {
    storeID(QStringLiteral("hub-stored"));
    // Route handlers run apart from the test's own thread, so the counter they share with it is
    // atomic.
    std::atomic<int> starts{0};
    // A stop has no action field, so field() returns its marker and the request falls through to
    // the last branch. The counter is increased for starts alone, because the && stops early for
    // anything else.
    server.route(kStream, [&starts](const Request& request, Connection& connection) {
        const bool start = field(request, QStringLiteral("action")) == QLatin1String("streamlist");
        // The first start is answered; the second start fails with a body that must not be read.
        if (start && ++starts == 1) {
            connection.respond(200, {}, "ev-first\n");
        } else if (start) {
            connection.respond(500, {}, "ev-bad\n");
        } else {
            connection.respond(200, {}, "");
        }
    });
    HubvexReporter reporter(channels({channelWithID(QStringLiteral("fm"))}));
    reporter.reportStreamStart(0);
    reporter.reportStreamStart(0);
    reporter.reportStreamStop(0);
    ASSERT_TRUE(waitForRequests(kStream, 3));
    // Requests go out one at a time, so the 500 was handled before the stop was sent. Had its body
    // been read, the stop would carry "ev-bad".
    EXPECT_EQ(field(requestsTo(kStream).at(2), QStringLiteral("eventid")), "ev-first");
    // This gives a repeated report a chance to go out before the count is checked; it would show
    // up as a fourth request.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(kStream), 3);
}

TEST_F(HubvexReporterTest, ValuesInAddressesArePercentEncoded) {
    // Both values contain "&", "=" and a space, which would change the structure of the query if
    // they were sent as they are.
    useSettings({{QStringLiteral("Application Version"), QStringLiteral("2.6 beta&x=1")},
                 {QStringLiteral("Hubvex ID"), QStringLiteral("a&b=c d")}});
    addStatisticsRoutes(server, QString(), 1);
    struct Case {
        QVariant id;         // invalid: the record has no "id"
        QByteArray encoded;  // "streamid=..." as it travels
        QString decoded;
    };
    // The trailing "&" in the expected bytes fixes where the value ends, so "streamid=42&" would
    // not match an id of 420. The last case shows that a record without an id still sends the
    // field, with an empty value.
    const Case cases[] = {
        {QStringLiteral("rock & roll"), "streamid=rock%20%26%20roll&", QStringLiteral("rock & roll")},
        {QStringLiteral("ü/?#+%"), "streamid=%C3%BC%2F%3F%23%2B%25&", QStringLiteral("ü/?#+%")},
        {42, "streamid=42&", QStringLiteral("42")},
        {QVariant(), "streamid=&", QString()},
    };
    QVariantList records;
    // Record i belongs to case i, so the loop index serves as channel number, as position of the
    // request and as index of the expectation.
    for (const Case& c : cases) {
        records.append(channelWithID(c.id));
    }
    HubvexReporter reporter(channels(records));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        reporter.reportStreamStart(i);
    }
    ASSERT_TRUE(waitForRequests(kStream, int(std::size(cases))));

    const Request registration = requestsTo(kRegister).at(0);
    EXPECT_TRUE(registration.query.contains("&appid=a%26b%3Dc%20d&version=2.6%20beta%26x%3D1"))
        << registration.query.toStdString();
    // An unencoded "&" in the version "2.6 beta&x=1" would add "x" as a seventh field.
    EXPECT_EQ(fieldNames(registration).size(), 6);
    const QList<Request> starts = requestsTo(kStream);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Request& start = starts.at(i);
        EXPECT_TRUE(start.query.contains(cases[i].encoded)) << start.query.toStdString();
        EXPECT_EQ(fieldNames(start), (QStringList{"uid", "streamid", "version", "action"}));
        EXPECT_EQ(field(start, QStringLiteral("streamid")), cases[i].decoded);
        EXPECT_EQ(field(start, QStringLiteral("version")), "2.6 beta&x=1");
    }
}

TEST_F(HubvexReporterTest, RegistrationIdIsTheFirstLineOfTheAnswer) {
    struct Case {
        QByteArray body;
        QString id;
    };
    // The line may end with CR LF, with LF or with the end of the body, and a space inside it
    // belongs to the id. The last body is read as UTF-8; its literal is in two pieces because the
    // "b" would otherwise be taken as another hex digit of the escape.
    const Case cases[] = {
        {"hub-7\r\n", QStringLiteral("hub-7")},
        {"hub-7\nsecond line\nthird\n", QStringLiteral("hub-7")},
        {"hub-7", QStringLiteral("hub-7")},
        {"hub 7\r\n\r\nmore", QStringLiteral("hub 7")},
        {"h\xc3\xbc"
         "b\n",
         QStringLiteral("hüb")},
    };
    for (const Case& c : cases) {
        // Without this the next reporter would take the id stored in the previous pass and never
        // ask the server.
        UserDefaults::standard().removeObject(QStringLiteral("hubvexID"));
        server.route(kRegister, 200, {{"Content-Type", "text/plain"}}, c.body);
        // No event is reported here: a reporter without an id registers on its own.
        HubvexReporter reporter;
        ASSERT_TRUE(testsupport::waitUntil([&]() { return !reporter.hubvexID().isEmpty(); }))
            << c.body.toStdString();
        EXPECT_EQ(reporter.hubvexID(), c.id) << c.body.toStdString();
        EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("hubvexID")), c.id) << c.body.toStdString();
    }
}

// An unusable registration answer registers nothing: events keep waiting and the registration is tried
// again, not sooner than the reporter's interval for that kind of answer.
TEST_F(HubvexReporterTest, UnusableRegistrationAnswersAreTriedAgain) {
    struct Case {
        const char* what;
        int status;  // 0: the connection closes without an answer
        QByteArray body;
        double retry;
    };
    // A 200 answer without a usable first line has its own retry interval; error statuses and a
    // closed connection share the other. An id on the second line, or in the body of an error
    // answer, must not be picked up.
    const Case cases[] = {
        {"empty body", 200, "", HubvexReporter::kEmptyAnswerRetryInterval},
        {"empty first line", 200, "\r\nhub-second-line\n", HubvexReporter::kEmptyAnswerRetryInterval},
        {"server error", 500, "hub-bad\n", HubvexReporter::kRetryInterval},
        {"not found", 404, "hub-bad\n", HubvexReporter::kRetryInterval},
        {"no answer", 0, "", HubvexReporter::kRetryInterval},
    };
    // Retries come after a whole application minute at most: let application time run fast.
    Clock::setRate(1000);
    addStatisticsRoutes(server, QString(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().removeObject(QStringLiteral("hubvexID"));
        // The server keeps its requests from one pass to the next, so the checks below count from
        // here.
        const int before = int(server.requests().size());
        const int streamsBefore = server.requestCount(kStream);
        std::mutex mutex;
        QList<double> times;
        // The handler records when each attempt arrives. Attempts one and two get the case's
        // unusable answer, and the third gets an id, which ends the retries.
        server.route(kRegister, [&](const Request&, Connection& connection) {
            int attempt = 0;
            {
                // The list is read by the test while the handler appends to it, so both sides take
                // the mutex. It is released before the answer is sent.
                std::lock_guard lock(mutex);
                times.append(Clock::seconds());
                attempt = int(times.size());
            }
            if (attempt > 2) {
                connection.respond(200, {}, "hub-ok\r\n");
            } else if (c.status == 0) {
                connection.close();
            } else {
                connection.respond(c.status, {}, c.body);
            }
        });
        HubvexReporter reporter(channels({channelWithID(QStringLiteral("fm"))}));
        reporter.reportStreamStart(0);

        // Two unusable answers came (the first was handled, or there would be no second): nothing is
        // registered and the event waits.
        ASSERT_TRUE(testsupport::waitUntil([&]() {
            std::lock_guard lock(mutex);
            return times.size() >= 2;
        }));
        EXPECT_TRUE(reporter.hubvexID().isEmpty());
        EXPECT_EQ(reporter.queuedCount(), 1);
        EXPECT_FALSE(UserDefaults::standard().object(QStringLiteral("hubvexID")).isValid());
        EXPECT_EQ(server.requestCount(kStream), streamsBefore);

        ASSERT_TRUE(waitForRequests(kStream, streamsBefore + 1));
        const QList<Request> seen = server.requests().mid(before);
        // The four are three registrations and then the one start that waited through them, so the
        // failed attempts neither lost nor doubled it.
        ASSERT_EQ(seen.size(), 4);
        EXPECT_EQ(seen.at(2).path, kRegister);
        EXPECT_EQ(field(seen.at(3), QStringLiteral("uid")), "hub-ok");
        EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("hubvexID")), "hub-ok");
        {
            std::lock_guard lock(mutex);
            // The timer waits at least its interval (less a millisecond of real time for rounding).
            EXPECT_GE(times.at(1) - times.at(0), c.retry - 1);
        }
        // The handler above refers to this pass's mutex, list and case, so it is replaced before
        // they go out of scope.
        server.route(kRegister, 500, {}, "");
    }
}

TEST_F(HubvexReporterTest, PushTokenIsSentAsLowercaseHexAndKeptWhenAccepted) {
    storeID(QStringLiteral("hub-stored"));
    addStatisticsRoutes(server, QString(), 1);
    struct Case {
        int status;
        bool stored;
    };
    // The token has 5 + 27 = 32 bytes, so 64 hex digits. Its leading zero byte must come out as
    // "00" and must not end the token early.
    const QByteArray token = QByteArray::fromHex("00ab12ff7e") + QByteArray(27, '\x5a');
    const QString hex = QStringLiteral("00ab12ff7e") + QStringLiteral("5a").repeated(27);
    // The refused token comes first, then the accepted one. The stored value is removed at the
    // start of each pass, so what is found afterwards comes from that pass.
    for (const Case c : {Case{500, false}, Case{200, true}}) {
        SCOPED_TRACE(c.status);
        UserDefaults::standard().removeObject(QStringLiteral("pushtoken"));
        server.route(kPush, c.status, {}, "ok\n");
        const int before = server.requestCount(kPush);
        const int streams = server.requestCount(kStream);
        {
            HubvexReporter reporter;
            reporter.registerPushToken(token);
            // Requests go out one at a time: once the next one arrives the push answer has been handled.
            reporter.reportStreamStart(0);
            ASSERT_TRUE(waitForRequests(kStream, streams + 1));
        }
        // Exactly one more request, so the refused token was not sent a second time before the
        // stream report.
        ASSERT_EQ(server.requestCount(kPush), before + 1);
        const Request push = requestsTo(kPush).last();
        EXPECT_EQ(fieldNames(push), (QStringList{"uid", "pushid", "deviceid", "system"}));
        EXPECT_EQ(field(push, QStringLiteral("uid")), "hub-stored");
        EXPECT_EQ(field(push, QStringLiteral("pushid")), hex);
        EXPECT_EQ(field(push, QStringLiteral("deviceid")), HubvexReporter::deviceIdentifier());
        EXPECT_EQ(field(push, QStringLiteral("system")), "umber_quillfin");
        const QVariant stored = UserDefaults::standard().object(QStringLiteral("pushtoken"));
        EXPECT_EQ(stored.isValid(), c.stored);
        if (c.stored) {
            // What is kept is the raw bytes of the token, not the hex text that was sent.
            EXPECT_EQ(stored.toByteArray(), token);
        }
    }
}

TEST_F(HubvexReporterTest, TestServerIsChosenBySettings) {
    LoopbackHttpServer testServer;
    ASSERT_TRUE(testServer.listening());
    addStatisticsRoutes(server, QString(), 1);
    addStatisticsRoutes(testServer, QString(), 1);
    const QVariantMap testOn{{QStringLiteral("Use Test Server"), true}};
    const QVariantMap testOff{{QStringLiteral("Use Test Server"), false}};
    struct Case {
        const char* what;
        QVariantMap settings;
        bool test;
    };
    const Case cases[] = {
        {"no push settings", {}, false},
        {"test server off", {{QStringLiteral("Push"), testOff}}, false},
        {"test server on", {{QStringLiteral("Push"), testOn}}, true},
    };
    // The test server's address is written with a trailing slash, which is dropped.
    writePlist(
        QStringLiteral("Info.plist"),
        QVariantMap{{QStringLiteral("HubvexServer"), QString::fromLatin1(server.baseUrl())},
                    {QStringLiteral("HubvexTestServer"), QString::fromLatin1(testServer.baseUrl() + "/")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A stored id would keep the reporter from registering, and the registration is what shows
        // which server is in use.
        UserDefaults::standard().removeObject(QStringLiteral("hubvexID"));
        // The new Globals is made after Info.plist was rewritten above, so the bundle holds both
        // server entries when the reporter chooses.
        useSettings(c.settings);
        const int production = server.requestCount(kRegister);
        const int test = testServer.requestCount(kRegister);
        HubvexReporter reporter;
        EXPECT_EQ(reporter.server(), QString::fromLatin1(c.test ? testServer.baseUrl() : server.baseUrl()));
        ASSERT_TRUE(testsupport::waitUntil([&]() { return !reporter.hubvexID().isEmpty(); }));
        // Both servers are counted, so a registration sent to the wrong one, or to both, fails the
        // test.
        EXPECT_EQ(server.requestCount(kRegister), production + (c.test ? 0 : 1));
        EXPECT_EQ(testServer.requestCount(kRegister), test + (c.test ? 1 : 0));
    }
}

// There is no built-in server: without a usable entry for the server in use the reporter is off. It
// says so once, registers nothing and keeps no events, and never falls back to the other entry.
TEST_F(HubvexReporterTest, WithoutAUsableServerEntryStatisticsAreOff) {
    addStatisticsRoutes(server, QString(), 1);
    const QString loopback = QString::fromLatin1(server.baseUrl());
    struct Case {
        const char* what;
        QVariantMap info;
        bool test;
        QString key;  // the entry the log line names
    };
    const QString production = QStringLiteral("HubvexServer");
    const QString test = QStringLiteral("HubvexTestServer");
    // Each case replaces the whole Info.plist, including the entry SetUp wrote. Two cases offer a
    // working address under the other key, which would attract requests if the reporter fell back
    // to it.
    const Case cases[] = {
        {"no entries", {}, false, production},
        {"no entries, test", {}, true, test},
        {"only the test server's entry", {{test, loopback}}, false, production},
        {"only the production server's entry, test", {{production, loopback}}, true, test},
        {"not http", {{production, QStringLiteral("file:///etc")}}, false, production},
        {"no host", {{test, QStringLiteral("http://")}}, true, test},
        {"not text", {{production, 7}}, false, production},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().removeObject(QStringLiteral("hubvexID"));
        writePlist(QStringLiteral("Info.plist"), c.info);
        // The switch is given as the text "YES" here, where the test above uses a boolean; both
        // must select the test server.
        useSettings(
            c.test ? QVariantMap{{QStringLiteral("Push"),
                                  QVariantMap{{QStringLiteral("Use Test Server"), QStringLiteral("YES")}}}}
                   : QVariantMap());
        HubvexReporter reporter(channels({channelWithID(QStringLiteral("fm"))}));
        EXPECT_FALSE(reporter.enabled());
        EXPECT_EQ(reporter.server(), QString());
        reporter.reportStreamStart(0);
        reporter.reportStreamStop(0);
        reporter.registerPushToken(QByteArray::fromHex("0badf00d"));
        // The events are dropped rather than queued, since no registration will ever come to
        // release them.
        EXPECT_EQ(reporter.queuedCount(), 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(reporter.hubvexID().isEmpty());
        const QString line = format(QStringLiteral("statistics off: no %@ in the bundle</br>"), {c.key});
        // useSettings made a new Globals for this pass, so its log starts afresh. This check finds
        // the line with the expected key once, and the next one rules out a second line naming the
        // other key.
        EXPECT_EQ(globals->logString().count(line), 1) << globals->logString().toStdString();
        EXPECT_EQ(globals->logString().count(QStringLiteral("statistics off")), 1);
    }
    // Checked after all passes: the loopback server was reachable throughout, so a single stray
    // request would show here.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(UserDefaults::standard().object(QStringLiteral("pushtoken")).isValid());
}

TEST_F(HubvexReporterTest, StoredIdIsReusedWithoutRegisteringAgain) {
    addStatisticsRoutes(server, QString(), 1);
    {
        HubvexReporter first;
        ASSERT_TRUE(testsupport::waitUntil([&]() { return !first.hubvexID().isEmpty(); }));
    }
    // Taken before the reload, so the comparison below shows that the identifier was written out
    // and not just held in memory.
    const QString deviceID = UserDefaults::standard().string(QStringLiteral("brintaveloDeviceID"));
    UserDefaults::standard().reload();  // as a new launch reads the file
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("hubvexID")), "hub-1");
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("brintaveloDeviceID")), deviceID);

    HubvexReporter second(channels({channelWithID(QStringLiteral("fm"))}));
    // The id is there as soon as the reporter is constructed, with no event loop run in between,
    // which is why the start below is sent without queueing.
    EXPECT_EQ(second.hubvexID(), "hub-1");
    second.reportStreamStart(0);
    EXPECT_EQ(second.queuedCount(), 0);
    ASSERT_TRUE(waitForRequests(kStream, 1));
    EXPECT_EQ(field(requestsTo(kStream).at(0), QStringLiteral("uid")), "hub-1");
    // The one registration is the first reporter's.
    EXPECT_EQ(server.requestCount(kRegister), 1);
}

TEST_F(HubvexReporterTest, DestroyedDuringARegistrationKeepsNothing) {
    // The handler stays in the fixture's server beyond this test body, so it shares ownership of
    // the flag instead of referring to a local.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    server.route(kRegister, [gone](const Request&, Connection& connection) {
        // Holds the answer back until the reporter is gone, or until pause returns false, so that
        // the thread cannot stay here for good.
        while (!gone->load() && connection.pause(0.01)) {
        }
        connection.respond(200, {}, "hub-late\n");
    });
    {
        HubvexReporter reporter;
        reporter.reportStreamStart(0);
        // The request has arrived but is unanswered, so the reporter is destroyed in the middle of
        // its registration.
        ASSERT_TRUE(waitForRequests(kRegister, 1));
    }
    gone->store(true);
    QCoreApplication::processEvents();
    // The late answer must not be stored, and the start that was waiting for it is dropped, as it
    // has no id to go out with.
    EXPECT_FALSE(UserDefaults::standard().object(QStringLiteral("hubvexID")).isValid());
    EXPECT_EQ(server.requestCount(kStream), 0);
}

// Unlike a reporter that is still registering, one that has an id finishes its reports before its
// destructor returns.
TEST_F(HubvexReporterTest, ReportsMadeBeforeTheReporterGoesStillGoOut) {
    addStatisticsRoutes(server, QString(), 1);
    storeID(QStringLiteral("hub-stored"));
    {
        HubvexReporter reporter(channels({channelWithID(QStringLiteral("fm"))}));
        reporter.reportStreamStart(0);
        reporter.reportStreamStop(0);
    }
    // Sent before the reporter was gone, not merely started.
    EXPECT_EQ(server.requestCount(kStream), 2);
    const QList<Request> reports = requestsTo(kStream);
    ASSERT_EQ(reports.size(), 2);
    // The stop carries the start's event, so the start's answer was still read and used while the
    // reporter was being destroyed.
    EXPECT_EQ(field(reports.at(1), QStringLiteral("eventid")), "ev-1");
}

// The location manager on a fixed position, without any source, and driven by the control input.
#include "platform/services/ControlInput.h"
#include "platform/services/LocationManager.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QList>

#include <memory>

using testsupport::waitUntil;

namespace {

// Records what one manager delivers.
struct Recorder {
    // Filled in step with `previous`: entry i there is the position that came along as the one
    // before `locations[i]`.
    QList<QGeoPositionInfo> locations;
    QList<QGeoPositionInfo> previous;
    QList<double> headings;
    QStringList failures;

    // The connections name no context object, so they last until the manager is destroyed. The
    // lambdas hold this recorder's address, so it must stay where it is and be alive whenever the
    // manager emits.
    explicit Recorder(LocationManager& manager) {
        QObject::connect(&manager, &LocationManager::didUpdateLocation,
                         [this](const QGeoPositionInfo& location, const QGeoPositionInfo& before) {
                             locations << location;
                             previous << before;
                         });
        QObject::connect(&manager, &LocationManager::didUpdateHeading,
                         [this](double heading) { headings << heading; });
        QObject::connect(&manager, &LocationManager::didFail,
                         [this](const QString& error) { failures << error; });
    }
};

}  // namespace

class LocationManagerTest : public ::testing::Test {
protected:
    // The machine's own source stays out so that every run sees the same positions.
    void SetUp() override {
        // Both settings are static and shared by the whole process, so they are put in place
        // before a test creates its manager.
        LocationManager::setUsesSystemSource(false);
        LocationManager::clearFixedPosition();
    }
    void TearDown() override {
        // Clears the position a test has set, so that it cannot leak into a test that expects no
        // source.
        LocationManager::clearFixedPosition();
        LocationManager::setUsesSystemSource(true);
    }
};

TEST_F(LocationManagerTest, FixedPositionDeliversLocationAndHeading) {
    LocationManager::setFixedPosition(QGeoCoordinate(52.52, 13.405), 45);
    EXPECT_TRUE(LocationManager::locationServicesEnabled());

    LocationManager manager;
    Recorder recorder(manager);
    manager.startUpdatingLocation();
    manager.startUpdatingHeading();
    // Nothing arrives from inside the start calls.
    EXPECT_TRUE(recorder.locations.isEmpty());
    // Delivery comes later, so a caller may still connect or finish its own setup after the start
    // calls.
    EXPECT_TRUE(recorder.headings.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return !recorder.locations.isEmpty() && !recorder.headings.isEmpty(); }));
    EXPECT_EQ(recorder.locations.size(), 1);
    EXPECT_EQ(recorder.headings.size(), 1);
    EXPECT_DOUBLE_EQ(recorder.locations[0].coordinate().latitude(), 52.52);
    EXPECT_DOUBLE_EQ(recorder.locations[0].coordinate().longitude(), 13.405);
    // The first delivery has no predecessor and hands over an invalid position instead.
    EXPECT_FALSE(recorder.previous[0].isValid());
    EXPECT_DOUBLE_EQ(recorder.headings[0], 45);
    EXPECT_TRUE(recorder.failures.isEmpty());
    EXPECT_EQ(manager.location().coordinate(), QGeoCoordinate(52.52, 13.405));
    EXPECT_EQ(manager.heading(), 45.0);
}

TEST_F(LocationManagerTest, OnlyRunningUpdatesAreDelivered) {
    LocationManager::setFixedPosition(QGeoCoordinate(10, 20), 90);
    LocationManager manager;
    Recorder recorder(manager);
    manager.startUpdatingLocation();
    // Heading updates have not been started yet, so the 90 given with the position must not arrive
    // along with it.
    ASSERT_TRUE(waitUntil([&] { return recorder.locations.size() == 1; }));
    EXPECT_TRUE(recorder.headings.isEmpty());

    // Heading on, position off: a new fixed position brings a heading only.
    manager.startUpdatingHeading();
    // Takes in the heading for 90 first, so that index 1 below belongs to the second fixed
    // position.
    ASSERT_TRUE(waitUntil([&] { return recorder.headings.size() == 1; }));
    manager.stopUpdatingLocation();
    LocationManager::setFixedPosition(QGeoCoordinate(11, 21), 180);
    // The heading doubles as the sign that the new position was processed. Only after it does an
    // unchanged location count prove that stopping worked.
    ASSERT_TRUE(waitUntil([&] { return recorder.headings.size() == 2; }));
    EXPECT_DOUBLE_EQ(recorder.headings[1], 180);
    EXPECT_EQ(recorder.locations.size(), 1);
}

TEST_F(LocationManagerTest, HeadingIsTakenModulo360) {
    for (const auto& [given, kept] : {std::pair{360.0, 0.0}, {-90.0, 270.0}, {725.0, 5.0}}) {
        LocationManager::setFixedPosition(QGeoCoordinate(1, 2), given);
        // Whole turns are added or taken off until the value lies from 0 up to but not including
        // 360: -90 + 360 = 270, 725 - 2 * 360 = 5, and 360 itself becomes 0.
        EXPECT_DOUBLE_EQ(LocationManager::fixedHeading(), kept) << given;
    }
}

TEST_F(LocationManagerTest, WithoutAnySourceItFailsAndPicksUpALaterFixedPosition) {
    // SetUp has switched the system source off and cleared the fixed position, so there is nothing
    // left to deliver from.
    EXPECT_FALSE(LocationManager::locationServicesEnabled());
    LocationManager manager;
    Recorder recorder(manager);
    manager.startUpdatingLocation();
    manager.startUpdatingHeading();
    ASSERT_TRUE(waitUntil([&] { return !recorder.failures.isEmpty(); }));
    // Comparing the whole list also checks the count: two start calls have led to one failure.
    EXPECT_EQ(recorder.failures, QStringList{QStringLiteral("no location source")});
    EXPECT_TRUE(recorder.locations.isEmpty());

    // No start call follows. The manager still counts as running after the failure and takes up
    // the position by itself.
    LocationManager::setFixedPosition(QGeoCoordinate(-33.86, 151.21), 10);
    ASSERT_TRUE(waitUntil([&] { return !recorder.locations.isEmpty() && !recorder.headings.isEmpty(); }));
    EXPECT_EQ(recorder.locations[0].coordinate(), QGeoCoordinate(-33.86, 151.21));
}

TEST_F(LocationManagerTest, ControlInputCommandMovesRunningManagers) {
    LocationManager::setFixedPosition(QGeoCoordinate(1, 1), 0);
    LocationManager manager;
    Recorder recorder(manager);
    manager.startUpdatingLocation();
    manager.startUpdatingHeading();
    // Index 0 is used up by the starting position here, so index 1 below belongs to the command.
    ASSERT_TRUE(waitUntil([&] { return recorder.locations.size() == 1 && recorder.headings.size() == 1; }));

    ControlInput input;
    QList<bool> results;
    input.setReport([&](const QString&, bool ok, const QString&) { results << ok; });
    input.enqueue(QStringLiteral("location 48.137 11.575 270"));
    // The report is read without waiting: it has been made by the time enqueue() returns, while
    // the managers deliver later.
    ASSERT_EQ(results, QList<bool>{true});
    ASSERT_TRUE(waitUntil([&] { return recorder.locations.size() == 2 && recorder.headings.size() == 2; }));
    EXPECT_EQ(recorder.locations[1].coordinate(), QGeoCoordinate(48.137, 11.575));
    // The position before the command's is the one set at the start of the test, not an invalid
    // one.
    EXPECT_EQ(recorder.previous[1].coordinate(), QGeoCoordinate(1, 1));
    EXPECT_DOUBLE_EQ(recorder.headings[1], 270);

    // Without a heading the device faces north.
    input.enqueue(QStringLiteral("location -1.5 -2.5"));
    ASSERT_TRUE(waitUntil([&] { return recorder.headings.size() == 3; }));
    EXPECT_EQ(LocationManager::fixedCoordinate(), QGeoCoordinate(-1.5, -2.5));
    EXPECT_DOUBLE_EQ(recorder.headings[2], 0);
}

TEST_F(LocationManagerTest, ControlInputRejectsBadPositions) {
    LocationManager::setFixedPosition(QGeoCoordinate(5, 6), 7);
    ControlInput input;
    QString message;
    // Starts as true so that the first bad line fails the test if no report comes.
    bool ok = true;
    input.setReport([&](const QString&, bool result, const QString& text) {
        ok = result;
        message = text;
    });
    // In turn: no numbers, one number, latitude past 90, longitude past 180, a word as latitude, a
    // word as heading, an infinite heading, and one argument too many.
    for (const char* line : {"location", "location 10", "location 91 0", "location 0 181", "location x 0",
                             "location 0 0 north", "location 0 0 inf", "location 0 0 0 0"}) {
        input.enqueue(QString::fromLatin1(line));
        EXPECT_FALSE(ok) << line;
        EXPECT_EQ(message, QStringLiteral("usage: location LAT LON [HEADING]")) << line;
    }
    // A rejected command leaves both the position and the heading as they were.
    EXPECT_EQ(LocationManager::fixedCoordinate(), QGeoCoordinate(5, 6));
    EXPECT_DOUBLE_EQ(LocationManager::fixedHeading(), 7);
}

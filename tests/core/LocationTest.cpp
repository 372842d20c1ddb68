// The location helper: kept position and heading, and the needle's turn towards a target.
#include "core/Location.h"
#include "platform/services/LocationManager.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QtMath>

#include <optional>

using testsupport::waitUntil;

namespace {

// Checks the Location helper in two ways: the angle it computes is tested by calling its delegate
// methods directly, while starting and stopping are tested with a real LocationManager that
// reports a fixed position. Each DirectionCase holds one situation, with empty optionals for a
// position or heading that never arrived. The fixed position and the choice of source are static
// settings of LocationManager, shared by its instances, so the fixture sets them before and
// restores them after each test. Reports arrive asynchronously, hence the waits before values are
// compared.
struct DirectionCase {
    const char* name;
    std::optional<QGeoCoordinate> own;  // none: no position reported
    std::optional<double> heading;      // degrees; none: no heading reported
    QGeoCoordinate target;
    double expected;  // radians
};

}  // namespace

class LocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the machine's own positioning out, so that only positions set by a test are
        // reported.
        LocationManager::setUsesSystemSource(false);
        LocationManager::clearFixedPosition();
    }
    void TearDown() override {
        LocationManager::clearFixedPosition();
        LocationManager::setUsesSystemSource(true);
    }
};

TEST_F(LocationTest, DirectionToLocation) {
    const double pi = M_PI;
    // Each lies one degree from 0, 0 along one axis, which makes the expected angles multiples of
    // a right angle.
    const QGeoCoordinate north(1, 0), east(0, 1), south(-1, 0), west(0, -1);
    // The expected value is the target's angle from north minus the heading, with south counted as
    // -pi. East-facing with the target south gives -pi - pi/2 = -3pi/2, which is not folded back
    // into half a turn, yet a full turn, as in south-facing with the target south, comes out as 0.
    // On the diagonal, 3 degrees up and 3 across give pi/4. A target at the own position or an
    // invalid one gives 0 whatever the heading.
    const DirectionCase cases[] = {
        {"north-facing, target north", QGeoCoordinate(0, 0), 0.0, north, 0},
        {"north-facing, target east (nothing ahead)", QGeoCoordinate(0, 0), 0.0, east, pi / 2},
        {"north-facing, target south", QGeoCoordinate(0, 0), 0.0, south, -pi},
        {"north-facing, target west (nothing ahead)", QGeoCoordinate(0, 0), 0.0, west, -pi / 2},
        {"east-facing, target north", QGeoCoordinate(0, 0), 90.0, north, -pi / 2},
        {"east-facing, target east", QGeoCoordinate(0, 0), 90.0, east, 0},
        {"east-facing, target south", QGeoCoordinate(0, 0), 90.0, south, -3 * pi / 2},
        {"east-facing, target west", QGeoCoordinate(0, 0), 90.0, west, -pi},
        {"south-facing, target north", QGeoCoordinate(0, 0), 180.0, north, -pi},
        {"south-facing, target east", QGeoCoordinate(0, 0), 180.0, east, -pi / 2},
        {"south-facing, target south", QGeoCoordinate(0, 0), 180.0, south, 0},
        {"south-facing, target west", QGeoCoordinate(0, 0), 180.0, west, -3 * pi / 2},
        // Degrees are plane coordinates: one up and one across is half a right angle at any latitude.
        {"away from the origin, diagonal", QGeoCoordinate(60, 10), 0.0, QGeoCoordinate(63, 13), pi / 4},
        {"away from the origin, distance does not matter", QGeoCoordinate(60, 10), 0.0,
         QGeoCoordinate(60.001, 10), 0},
        {"target at the own position", QGeoCoordinate(48, 11), 30.0, QGeoCoordinate(48, 11), 0},
        {"no heading faces north", QGeoCoordinate(10, 10), std::nullopt, QGeoCoordinate(10, 12), pi / 2},
        {"no position counts as 0, 0", std::nullopt, std::nullopt, QGeoCoordinate(-2, 0), -pi},
        // Nothing ahead as a negative zero still counts as a tiny step forward, so west stays at -pi/2.
        {"nothing ahead, negative zero", std::nullopt, std::nullopt, QGeoCoordinate(-0.0, -1), -pi / 2},
        {"no position, target at 0, 0", std::nullopt, std::nullopt, QGeoCoordinate(0, 0), 0},
        {"no position, east-facing", std::nullopt, 90.0, QGeoCoordinate(0, 5), 0},
        {"invalid target", QGeoCoordinate(1, 1), 0.0, QGeoCoordinate(), 0},
    };
    for (const DirectionCase& c : cases) {
        // The rows feed the helper through its delegate calls, as its manager does.
        Location location;
        if (c.own) {
            location.locationManager(nullptr, QGeoPositionInfo(*c.own, QDateTime::currentDateTimeUtc()),
                                     QGeoPositionInfo());
        }
        if (c.heading) {
            // Same method name as above; the number as second argument selects the overload for
            // headings.
            location.locationManager(nullptr, *c.heading);
        }
        EXPECT_NEAR(location.directionToLocation(c.target), c.expected, 1e-6) << c.name;
    }
}

TEST_F(LocationTest, StartKeepsTheNewestStopForgets) {
    LocationManager::setFixedPosition(QGeoCoordinate(50.1, 8.7), 120);
    Location location;
    EXPECT_FALSE(location.location().isValid());
    EXPECT_FALSE(location.heading());

    location.start();
    // Waits for both values, since a position alone does not mean that the heading has come too.
    ASSERT_TRUE(waitUntil([&] { return location.location().isValid() && location.heading(); }));
    EXPECT_EQ(location.location(), QGeoCoordinate(50.1, 8.7));
    EXPECT_DOUBLE_EQ(*location.heading(), 120);

    // Changed while the helper runs: the new values must replace the old ones without another
    // start().
    LocationManager::setFixedPosition(QGeoCoordinate(50.2, 8.8), 200);
    ASSERT_TRUE(waitUntil([&] { return location.location() == QGeoCoordinate(50.2, 8.8); }));
    // An empty optional compares unequal to 200.0, so this needs no separate check that a heading
    // exists.
    ASSERT_TRUE(waitUntil([&] { return location.heading() == 200.0; }));

    location.stop();
    EXPECT_FALSE(location.location().isValid());
    EXPECT_FALSE(location.heading());

    // Starting again forgets at once and hears from the new manager.
    location.start();
    ASSERT_TRUE(waitUntil([&] { return location.location().isValid() && location.heading(); }));
    LocationManager::setFixedPosition(QGeoCoordinate(1, 2), 3);
    location.start();
    // Checked before any further waiting, so nothing from the new manager has come in yet and the
    // values held a moment ago must be gone.
    EXPECT_FALSE(location.location().isValid());
    EXPECT_FALSE(location.heading());
    ASSERT_TRUE(waitUntil([&] { return location.location().isValid() && location.heading(); }));
    EXPECT_EQ(location.location(), QGeoCoordinate(1, 2));
    EXPECT_DOUBLE_EQ(*location.heading(), 3);
}

TEST_F(LocationTest, StoppedHelperIgnoresLaterPositions) {
    LocationManager::setFixedPosition(QGeoCoordinate(5, 5), 0);
    Location location;
    location.start();
    ASSERT_TRUE(waitUntil([&] { return location.location().isValid(); }));
    location.stop();

    // A running manager next to it proves the new position went out.
    LocationManager witness;
    bool moved = false;
    QObject::connect(&witness, &LocationManager::didUpdateLocation,
                     [&](const QGeoPositionInfo& info, const QGeoPositionInfo&) {
                         // Assigned on each report, not just set: a first report of the old 5, 5
                         // leaves it false, and only 6, 6 ends the wait.
                         moved = info.coordinate() == QGeoCoordinate(6, 6);
                     });
    witness.startUpdatingLocation();
    LocationManager::setFixedPosition(QGeoCoordinate(6, 6), 0);
    ASSERT_TRUE(waitUntil([&] { return moved; }));
    // Means something only after the wait above; checked earlier, it would hold simply because no
    // report had been sent yet.
    EXPECT_FALSE(location.location().isValid());
}

// The device orientation: 1 to 6 only, and a notification for each change.
#include "platform/foundation/DeviceOrientation.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QObject>

TEST(DeviceOrientation, EachChangeIsPostedOnceAndOtherValuesAreRefused) {
    // Sets a known start before the observer is added, so this change stays out of posted and the
    // LandscapeLeft below is sure to be a real change.
    ASSERT_TRUE(DeviceOrientation::set(DeviceOrientation::Portrait));
    QObject context;
    QList<int> posted;
    NotificationCenter::defaultCenter().addObserver(
        &context, DeviceOrientation::DidChangeNotification,
        [&posted](const QVariant& object) { posted.append(object.toInt()); });

    EXPECT_TRUE(DeviceOrientation::set(DeviceOrientation::LandscapeLeft));
    EXPECT_TRUE(DeviceOrientation::set(DeviceOrientation::LandscapeLeft));  // the same again: nothing posted
    EXPECT_TRUE(DeviceOrientation::set(DeviceOrientation::FaceDown));
    // A refused value returns false, posts nothing and leaves the current orientation as it was,
    // which the two checks below confirm.
    for (int refused : {0, 7, -1, 9}) {
        EXPECT_FALSE(DeviceOrientation::set(refused)) << refused;
    }
    EXPECT_EQ(DeviceOrientation::current(), DeviceOrientation::FaceDown);
    EXPECT_EQ(posted, (QList<int>{3, 6}));

    EXPECT_TRUE(DeviceOrientation::isLandscape(3) && DeviceOrientation::isLandscape(4));
    EXPECT_FALSE(DeviceOrientation::isLandscape(1) || DeviceOrientation::isLandscape(5));
    // The orientation is static and outlives this test, so it is put back to Portrait for whatever
    // runs next in the process.
    ASSERT_TRUE(DeviceOrientation::set(DeviceOrientation::Portrait));
}

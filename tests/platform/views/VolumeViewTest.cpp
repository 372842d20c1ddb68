// The volume view: its slider follows the system volume, and moving the slider sets it.
#include "platform/audio/SystemVolume.h"
#include "platform/views/Slider.h"
#include "platform/views/VolumeView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QSlider>

#include <thread>

namespace {

class VolumeViewTest : public ::testing::Test {
protected:
    void SetUp() override { SystemVolume::setValue(1); }
    void TearDown() override { SystemVolume::setValue(1); }
};

TEST_F(VolumeViewTest, StartsAtTheSystemVolumeAndFillsItsFrame) {
    SystemVolume::setValue(0.4);
    VolumeView view;
    view.setGeometry(57, 14, 320 - 114, 23);
    view.show();  // Qt resizes the children of a hidden view only once it is shown or rendered
    EXPECT_FLOAT_EQ(view.slider()->value(), 0.4f);
    EXPECT_EQ(view.slider()->geometry(), QRect(0, 0, 206, 23));
}

TEST_F(VolumeViewTest, MovingTheThumbSetsTheSystemVolume) {
    VolumeView view;
    view.resize(206, 23);
    // As a person would: the control underneath moves to a quarter of its track.
    view.slider()->control()->setValue(Slider::Steps / 4);
    EXPECT_DOUBLE_EQ(SystemVolume::value(), 0.25);
    view.slider()->control()->setValue(0);
    EXPECT_DOUBLE_EQ(SystemVolume::value(), 0);
}

TEST_F(VolumeViewTest, ChangesFromElsewhereMoveTheThumb) {
    VolumeView view;
    view.resize(206, 23);
    SystemVolume::setValue(0.6);
    EXPECT_FLOAT_EQ(view.slider()->value(), 0.6f);
    EXPECT_EQ(view.slider()->control()->value(), int(0.6 * Slider::Steps));
    // Moving the thumb does not bounce back into another change.
    view.slider()->control()->setValue(Slider::Steps / 2);
    EXPECT_FLOAT_EQ(view.slider()->value(), 0.5f);

    // A change made on another thread reaches the thumb on the main thread.
    std::thread([] { SystemVolume::setValue(0.2); }).join();
    EXPECT_TRUE(testsupport::waitUntil([&] { return view.slider()->value() == 0.2f; }));
}

TEST_F(VolumeViewTest, AViewGoneStopsListening) {
    auto view = std::make_unique<VolumeView>();
    view.reset();
    SystemVolume::setValue(0.5);  // nothing left to move: must not touch the deleted view
    VolumeView other;
    EXPECT_FLOAT_EQ(other.slider()->value(), 0.5f);
}

}  // namespace

// The pacer of the null and WAV sinks against the application clock, driven by the test: one sleep per
// write, woken early by a change of the clock's rate or by an interruption.
#include "platform/audio/ClockPacer.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr int Rate = 44100;

class ClockPacerTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::reset(); }
};

// A pace() on a thread of its own, done when it has returned.
class PaceInBackground {
public:
    PaceInBackground(ClockPacer& pacer, size_t frames)
        : _thread([this, &pacer, frames]() {
              pacer.pace(frames);
              _done = true;
          }) {}
    ~PaceInBackground() { _thread.join(); }

    bool done() const { return _done; }

private:
    std::atomic<bool> _done = false;
    std::thread _thread;
};

TEST_F(ClockPacerTest, WakesOncePerWriteAndKeepsTheWritesPace) {
    Clock::setRate(10);
    ClockPacer pacer(Rate);
    const double start = Clock::seconds();
    constexpr int Writes = 22;  // 22 writes of 2048 frames: about one second of audio
    for (int i = 0; i < Writes; ++i) {
        pacer.pace(2048);
    }
    const double elapsed = Clock::seconds() - start;
    EXPECT_GE(elapsed, Writes * 2048.0 / Rate - 0.001);
    // A writer that fell behind on a loaded machine wakes less often, never more.
    EXPECT_LE(pacer.wakeUps(), uint64_t(Writes));
}

TEST_F(ClockPacerTest, ARateChangeWakesASleepingPaceToAimAgain) {
    Clock::setRate(0.001);  // one second of audio would take a thousand real seconds
    ClockPacer pacer(Rate);
    PaceInBackground pace(pacer, Rate);
    testsupport::waitUntil([]() { return false; }, 50);  // let it fall asleep
    EXPECT_FALSE(pace.done());
    Clock::setRate(1000);
    EXPECT_TRUE(testsupport::waitUntil([&]() { return pace.done(); }, 30000));
    // Woken by the change, then once more at the new due time.
    EXPECT_LE(pacer.wakeUps(), 2u);
}

TEST_F(ClockPacerTest, AJumpOfTheClockWakesASleepingPace) {
    Clock::setRate(0.001);
    ClockPacer pacer(Rate);
    PaceInBackground pace(pacer, Rate);
    testsupport::waitUntil([]() { return false; }, 50);
    Clock::advance(2);
    EXPECT_TRUE(testsupport::waitUntil([&]() { return pace.done(); }, 30000));
    EXPECT_LE(pacer.wakeUps(), 1u);
}

TEST_F(ClockPacerTest, InterruptEndsTheSleepInProgressOrTheNextOne) {
    Clock::setRate(0.001);
    ClockPacer pacer(Rate);
    {
        PaceInBackground pace(pacer, Rate);
        testsupport::waitUntil([]() { return false; }, 50);
        EXPECT_FALSE(pace.done());
        pacer.interrupt();
        EXPECT_TRUE(testsupport::waitUntil([&]() { return pace.done(); }, 30000));
    }
    // Told before it began, the next write returns at once as well; the one after sleeps again.
    pacer.interrupt();
    PaceInBackground next(pacer, Rate);
    EXPECT_TRUE(testsupport::waitUntil([&]() { return next.done(); }, 30000));
    PaceInBackground sleeping(pacer, Rate);
    testsupport::waitUntil([]() { return false; }, 50);
    EXPECT_FALSE(sleeping.done());
    pacer.interrupt();
    EXPECT_TRUE(testsupport::waitUntil([&]() { return sleeping.done(); }, 30000));
}

}  // namespace

// The stepping clock: time stands until stepped, and a step fires timers and delayed calls in time order.
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QObject>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test sets the clock to stepping, arranges timers, delayed calls or listeners, and then
// moves time by hand, so the results don't depend on the speed of the machine. Callbacks run
// inside Clock::step and leave their traces in _fired or in locals, which the test checks once the
// step returns. The clock is shared by the whole process, so the fixture resets it before and
// after each test. The last test has no fixture and covers the running clock.
class ClockStepping : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::reset();
        Clock::setStepping(true);
        // Read only after stepping is on: from here time stands, so elapsed() is exactly the sum
        // of the steps and jumps.
        _start = Clock::seconds();
    }
    void TearDown() override { Clock::reset(); }

    double elapsed() const { return Clock::seconds() - _start; }

    struct Fired {
        std::string name;
        // Seconds since _start, read while the callback runs, so it shows the due time and not the
        // end of the step.
        double at;
    };
    std::vector<Fired> _fired;
    double _start = 0;
};

TEST_F(ClockStepping, TimeStandsUntilStepped) {
    const double before = Clock::seconds();
    QCoreApplication::processEvents();
    EXPECT_EQ(Clock::seconds(), before);
    Clock::step(0.25);
    EXPECT_DOUBLE_EQ(elapsed(), 0.25);
    Clock::advance(1);  // a jump still moves the stepped time
    EXPECT_DOUBLE_EQ(elapsed(), 1.25);
    Clock::setStepping(false);
    EXPECT_FALSE(Clock::isStepping());
    // Not an equality: the clock runs again from the stepped time, so some real time may already
    // have been added.
    EXPECT_GE(Clock::seconds(), before + 1.25);
}

TEST_F(ClockStepping, AStepFiresTimersAndDelayedCallsInTimeOrderAtTheirDueTimes) {
    QObject context;
    auto record = [this](const char* name) {
        return [this, name]() { _fired.push_back({name, elapsed()}); };
    };

    DelayedCall::after(&context, 0.3, record("call 0.3"));
    Timer once(&context);
    once.start(0.1, false, record("once 0.1"));
    Timer repeating(&context);
    repeating.start(0.2, true, record("repeating"));
    DelayedCall::after(&context, 0.2, record("call 0.2"));  // same time as the timer: after it
    DelayedCall cancelled = DelayedCall::after(&context, 0.15, record("cancelled"));
    EXPECT_TRUE(cancelled.pending());
    cancelled.cancel();
    EXPECT_FALSE(cancelled.pending());
    {
        QObject gone;
        // Its context is destroyed at the end of this block, before any step, so this call must
        // never show up in _fired.
        DelayedCall::after(&gone, 0.05, record("gone"));
    }
    // What a call schedules inside the step runs in the same step when it falls due there.
    DelayedCall::after(&context, 0.35, [&]() {
        record("call 0.35")();
        // A delay of 0 set while the clock stands at 0.35 is due at 0.35, still within the step to
        // 0.5.
        DelayedCall::after(&context, 0, record("chained 0.35"));
    });

    EXPECT_TRUE(once.isActive());
    QCoreApplication::processEvents();
    EXPECT_TRUE(_fired.empty());

    Clock::step(0.5);
    // The repeating timer comes up at 0.2 and 0.4; its next firing at 0.6 lies beyond the step.
    const std::vector<std::pair<std::string, double>> expected = {
        {"once 0.1", 0.1},   {"repeating", 0.2},     {"call 0.2", 0.2},  {"call 0.3", 0.3},
        {"call 0.35", 0.35}, {"chained 0.35", 0.35}, {"repeating", 0.4},
    };
    ASSERT_EQ(_fired.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(_fired[i].name, expected[i].first) << i;
        EXPECT_NEAR(_fired[i].at, expected[i].second, 1e-9) << _fired[i].name;
    }
    EXPECT_DOUBLE_EQ(elapsed(), 0.5);
    EXPECT_FALSE(once.isActive());
    EXPECT_TRUE(repeating.isActive());

    // Left running, it would fire from 0.6 on during the next step and add entries.
    repeating.stop();
    Clock::step(1);
    EXPECT_EQ(_fired.size(), expected.size());
}

TEST_F(ClockStepping, ARestartedOrDestroyedTimerDoesNotFireFromTheStep) {
    int fired = 0;
    auto timer = std::make_unique<Timer>();
    timer->start(0.2, false, [&]() { fired += 1; });
    // Starting again replaces both due time and callback. The step to 0.3 passes the old 0.2
    // without firing, and the total of 10, not 1 or 11, shows that only the second callback ran.
    timer->start(0.4, false, [&]() { fired += 10; });
    Clock::step(0.3);
    EXPECT_EQ(fired, 0);
    Clock::step(0.1);
    EXPECT_EQ(fired, 10);
    timer->start(0.1, true, [&]() { fired += 100; });
    timer.reset();
    Clock::step(1);
    EXPECT_EQ(fired, 10);
}

TEST_F(ClockStepping, ATimerTellsTheSecondsLeftToItsNextFiring) {
    Timer once;
    EXPECT_EQ(once.remaining(), 0);  // idle
    once.start(10, false, []() {});
    Clock::step(6);
    EXPECT_NEAR(once.remaining(), 4, 1e-9);
    Clock::step(4);
    EXPECT_FALSE(once.isActive());
    EXPECT_EQ(once.remaining(), 0);  // fired

    Timer repeating;
    repeating.start(3, true, []() {});
    Clock::step(4);
    // Started at 3 seconds, it fired once during the step of 4; the next firing is at 6, which
    // leaves 2.
    EXPECT_NEAR(repeating.remaining(), 2, 1e-9);  // counts to the second firing
    repeating.stop();
    EXPECT_EQ(repeating.remaining(), 0);
    once.start(-2, false, []() {});
    EXPECT_EQ(once.remaining(), 0);  // overdue never goes below zero
}

TEST_F(ClockStepping, PendingTimersGoOnInRealTimeWhenSteppingEnds) {
    QObject context;
    bool timerFired = false;
    bool callFired = false;
    Timer timer(&context);
    timer.start(0.3, false, [&]() { timerFired = true; });
    DelayedCall call = DelayedCall::after(&context, 0.3, [&]() { callFired = true; });
    Clock::step(0.2);
    Clock::setRate(50);  // the 0.1 s left take 2 real milliseconds
    Clock::setStepping(false);
    EXPECT_TRUE(timer.isActive());
    // An upper bound only, since real time already runs down the 0.1 s.
    EXPECT_LE(timer.remaining(), 0.1 + 1e-9);  // what the steps left, now in real time
    EXPECT_TRUE(call.pending());
    ASSERT_TRUE(testsupport::waitUntil([&]() { return timerFired && callFired; }));
    EXPECT_FALSE(timer.isActive());
}

TEST_F(ClockStepping, ChangeAndStepListenersHearEveryStep) {
    std::atomic<int> changes = 0;
    int steps = 0;
    double seenAtStep = -1;
    const int change = Clock::addChangeListener([&]() { ++changes; });
    const int step = Clock::addStepListener([&]() {
        ++steps;
        seenAtStep = elapsed();
    });
    Clock::step(0.5);
    // A step of zero length still notifies both kinds of listener, hence the counts of 2. It also
    // writes seenAtStep again, with the same 0.5 because time has not moved.
    Clock::step(0);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(steps, 2);
    EXPECT_DOUBLE_EQ(seenAtStep, 0.5);
    // The listeners capture locals by reference, so they must be gone before the test returns.
    Clock::removeChangeListener(change);
    Clock::removeStepListener(step);
    Clock::step(1);
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(changes, 2);
}

TEST(ClockSteppingOff, StepAndWakeUpsDoNothingWhileTheClockRuns) {
    Clock::reset();
    bool fired = false;
    // With the clock running, no wake-up is registered: the result is 0 and the callback is not
    // called, even though its delay is 0.
    EXPECT_EQ(Clock::scheduleWakeUp(0, [&]() { fired = true; }), 0);
    Clock::step(1);
    EXPECT_FALSE(fired);
}

}  // namespace

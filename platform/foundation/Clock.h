// The time the application sees. Normally the wall clock; tests may run it faster than real time
// (timers and delayed calls shrink to match) or jump it forward.
#pragma once

#include <QDateTime>

#include <functional>

class Clock {
public:
    // The current date and time as the application sees it.
    static QDateTime now();
    // Seconds since the clock was first asked, in application time (monotonic).
    static double seconds();

    // Application seconds per real second; 1 unless a test speeds the clock up.
    static double rate();
    static void setRate(double rate);
    // Moves application time forward at once (timers already running are not affected).
    static void advance(double seconds);
    // Back to the wall clock at rate 1.
    static void reset();

    // The real milliseconds a timer must wait for the given application seconds (at least 0).
    static int timerMilliseconds(double seconds);

    // Calls `listener` after every change of the rate and every jump of application time (setRate,
    // advance, reset), on the thread that made it and with no lock of the clock held, so that those
    // who sleep until an application time can aim again. Answers an id for removeChangeListener, which
    // returns only once no call of that listener is running.
    static int addChangeListener(std::function<void()> listener);
    static void removeChangeListener(int id);
};

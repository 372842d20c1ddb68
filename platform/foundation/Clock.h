// The time the application sees. Normally the wall clock; tests may run it faster than real time
// (timers and delayed calls shrink to match) or jump it forward.
#pragma once

#include <QDateTime>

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
};

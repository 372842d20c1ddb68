// The time the application sees. Normally the wall clock; tests may run it faster than real time
// (timers and delayed calls shrink to match), jump it forward, or stop it and move it in steps.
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
    // Back to the wall clock at rate 1, not stepping.
    static void reset();

    // Stepping mode, for tests: application time stands until step() moves it. Timers and delayed
    // calls started on the main thread while the clock steps wait for steps instead of real time, and
    // so do the animator's frames; those still pending when stepping ends (setStepping(false) or
    // reset) go on in real time for what is left of them. Timers of other threads keep real time.
    static void setStepping(bool stepping);
    static bool isStepping();
    // Moves stepped time forward (main thread only; ignored unless stepping). What falls due on the
    // way runs in time order (a nanosecond past the end of the step still counts, for sums of steps),
    // the same due time in the order of scheduling, each with the clock standing at its due time; what
    // that schedules within the step runs in the same step. Then the time stands at the end of the
    // step, change listeners hear of it and step listeners run. A step of 0 runs what is due now.
    static void step(double seconds);

    // A wake-up in stepped time: `fire` runs from step() once the time reaches `due`; if stepping ends
    // first, `resume` (when given) runs at once with the application seconds left. Answers an id for
    // cancelWakeUp, or 0 (nothing scheduled) when the clock is not stepping. Main thread only.
    static int scheduleWakeUp(double due, std::function<void()> fire,
                              std::function<void(double)> resume = {});
    static void cancelWakeUp(int id);
    // Calls `listener` on the main thread at the end of every step, once the time stands at its new
    // value (the animator paints there). Listeners may schedule, cancel and step listeners freely.
    static int addStepListener(std::function<void()> listener);
    static void removeStepListener(int id);

    // The real milliseconds a timer must wait for the given application seconds (at least 0).
    static int timerMilliseconds(double seconds);

    // Calls `listener` after every change of the rate and every jump of application time (setRate,
    // advance, reset), on the thread that made it and with no lock of the clock held, so that those
    // who sleep until an application time can aim again. Answers an id for removeChangeListener, which
    // returns only once no call of that listener is running.
    static int addChangeListener(std::function<void()> listener);
    static void removeChangeListener(int id);
};

// Paces writes of audio frames by the application clock (Clock::seconds()) on a running schedule:
// each write ends where the previous one's scheduled end lies plus its own duration, so pacing does
// not drift. When the writer has fallen far behind (a pause, a stall, the clock jumping ahead) or the
// clock went back, the schedule starts again from now instead of bursting or waiting long.
#pragma once

#include <cstddef>
#include <mutex>

class ClockPacer {
public:
    explicit ClockPacer(int sampleRate) : _sampleRate(sampleRate) {}

    // Returns once application time has reached the scheduled end of `frames` more frames.
    void pace(size_t frames);

private:
    static constexpr double MaxLag = 0.5;  // application seconds behind schedule before re-basing

    std::mutex _mutex;
    int _sampleRate;
    double _scheduledEnd = 0;
    bool _scheduled = false;
};

// Paces writes of audio frames by the application clock (Clock::seconds()) on a running schedule:
// each write ends where the previous one's scheduled end lies plus its own duration, so pacing does
// not drift. When the writer has fallen far behind (a pause, a stall, the clock jumping ahead) or the
// clock went back, the schedule starts again from now instead of bursting or waiting long.
//
// A write sleeps once, until its scheduled end; only a change of the clock's rate (or a jump of its
// time) wakes it early to aim again, and interrupt() ends it at once. So a writer wakes once per write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class ClockPacer {
public:
    explicit ClockPacer(int sampleRate);
    ~ClockPacer();
    ClockPacer(const ClockPacer&) = delete;
    ClockPacer& operator=(const ClockPacer&) = delete;

    // Returns once application time has reached the scheduled end of `frames` more frames, or when
    // interrupted.
    void pace(size_t frames);
    // Makes the pace() in progress return at once; without one, the next pace() returns at once. The
    // schedule stays, so the writes that follow keep the pace.
    void interrupt();

    // How often pace() has woken from a sleep so far.
    uint64_t wakeUps() const;

private:
    static constexpr double MaxLag = 0.5;  // application seconds behind schedule before re-basing

    void clockChanged();

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    int _sampleRate;
    double _scheduledEnd = 0;
    bool _scheduled = false;
    bool _interrupted = false;
    uint64_t _clockChanges = 0;
    uint64_t _wakeUps = 0;
    int _listener = 0;
};

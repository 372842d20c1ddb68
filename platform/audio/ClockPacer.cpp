#include "ClockPacer.h"

#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

void ClockPacer::pace(size_t frames) {
    const double duration = double(frames) / _sampleRate;
    double target;
    {
        std::lock_guard lock(_mutex);
        const double now = Clock::seconds();
        if (!_scheduled || now - _scheduledEnd > MaxLag || _scheduledEnd - now > MaxLag + 1) {
            _scheduledEnd = now;
            _scheduled = true;
        }
        _scheduledEnd += duration;
        target = _scheduledEnd;
    }
    // Sleep in short real-time slices so a change of the clock's rate is followed promptly.
    for (;;) {
        const double left = target - Clock::seconds();
        if (left <= 0 || left > duration + MaxLag + 1) {
            return;  // done, or the clock went back: the next write re-bases
        }
        const double realSeconds = std::min(left / Clock::rate(), 0.01);
        std::this_thread::sleep_for(std::chrono::duration<double>(realSeconds));
    }
}

#include "ClockPacer.h"

#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>

namespace {

// Real seconds short of the due time that count as due: a timed wait may end a hair early, and a
// second sleep for that hair would be a wake-up of its own.
constexpr double DueSlack = 0.0002;
// The longest single sleep in real seconds, whatever the clock's rate.
constexpr double LongestSleep = 60;

}  // namespace

ClockPacer::ClockPacer(int sampleRate) : _sampleRate(sampleRate) {
    _listener = Clock::addChangeListener([this]() { clockChanged(); });
}

ClockPacer::~ClockPacer() {
    Clock::removeChangeListener(_listener);
}

void ClockPacer::pace(size_t frames) {
    const double duration = double(frames) / _sampleRate;
    std::unique_lock lock(_mutex);
    const double now = Clock::seconds();
    if (!_scheduled || now - _scheduledEnd > MaxLag || _scheduledEnd - now > MaxLag + 1) {
        _scheduledEnd = now;
        _scheduled = true;
    }
    _scheduledEnd += duration;
    const double target = _scheduledEnd;
    for (;;) {
        if (_interrupted) {
            _interrupted = false;
            return;
        }
        const double left = target - Clock::seconds();
        const double rate = Clock::rate();
        if (left / rate <= DueSlack || left > duration + MaxLag + 1) {
            return;  // done, or the clock went back: the next write re-bases
        }
        const uint64_t changes = _clockChanges;
        _wake.wait_for(lock, std::chrono::duration<double>(std::min(left / rate, LongestSleep)),
                       [&]() { return _interrupted || _clockChanges != changes; });
        ++_wakeUps;
    }
}

void ClockPacer::interrupt() {
    {
        std::lock_guard lock(_mutex);
        _interrupted = true;
    }
    _wake.notify_all();
}

uint64_t ClockPacer::wakeUps() const {
    std::lock_guard lock(_mutex);
    return _wakeUps;
}

void ClockPacer::clockChanged() {
    {
        std::lock_guard lock(_mutex);
        ++_clockChanges;
    }
    _wake.notify_all();
}

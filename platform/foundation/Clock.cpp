#include "Clock.h"

#include <QElapsedTimer>
#include <QMutex>

#include <cmath>
#include <limits>

namespace {

struct ClockState {
    QMutex mutex;
    QElapsedTimer real;
    QDateTime wallAtStart;
    double appAtRebase = 0;   // application seconds at the last rate change
    qint64 realAtRebase = 0;  // real nanoseconds at the last rate change
    double rate = 1;

    ClockState() {
        real.start();
        wallAtStart = QDateTime::currentDateTimeUtc();
    }

    double secondsLocked() const {
        return appAtRebase + double(real.nsecsElapsed() - realAtRebase) / 1e9 * rate;
    }
};

ClockState& state() {
    static ClockState s;
    return s;
}

}  // namespace

QDateTime Clock::now() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.wallAtStart.addMSecs(qint64(std::llround(s.secondsLocked() * 1000))).toLocalTime();
}

double Clock::seconds() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.secondsLocked();
}

double Clock::rate() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.rate;
}

void Clock::setRate(double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) {
        return;
    }
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    s.appAtRebase = s.secondsLocked();
    s.realAtRebase = s.real.nsecsElapsed();
    s.rate = rate;
}

void Clock::advance(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return;
    }
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    s.appAtRebase += seconds;
}

void Clock::reset() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    s.rate = 1;
    s.appAtRebase = 0;
    s.realAtRebase = 0;
    s.real.restart();
    s.wallAtStart = QDateTime::currentDateTimeUtc();
}

int Clock::timerMilliseconds(double seconds) {
    if (!(seconds > 0)) {
        return 0;
    }
    const double ms = seconds * 1000.0 / rate();
    if (ms >= double(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return int(std::llround(ms));
}

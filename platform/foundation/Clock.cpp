#include "Clock.h"

#include <QElapsedTimer>
#include <QMutex>

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <new>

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

// Held while listeners run, so that removing one waits for a call in progress. Listeners must not
// add or remove listeners.
struct ChangeListeners {
    std::mutex mutex;
    std::map<int, std::function<void()>> listeners;
    int nextId = 1;
};

// Never destroyed: objects owned by other statics remove their listeners during static destruction.
ChangeListeners& changeListeners() {
    alignas(ChangeListeners) static unsigned char storage[sizeof(ChangeListeners)];
    static ChangeListeners* const l = new (storage) ChangeListeners;
    return *l;
}

void notifyChange() {
    ChangeListeners& l = changeListeners();
    std::lock_guard lock(l.mutex);
    for (const auto& [id, listener] : l.listeners) {
        listener();
    }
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
    lock.unlock();
    notifyChange();
}

void Clock::advance(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return;
    }
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    s.appAtRebase += seconds;
    lock.unlock();
    notifyChange();
}

void Clock::reset() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    s.rate = 1;
    s.appAtRebase = 0;
    s.realAtRebase = 0;
    s.real.restart();
    s.wallAtStart = QDateTime::currentDateTimeUtc();
    lock.unlock();
    notifyChange();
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

int Clock::addChangeListener(std::function<void()> listener) {
    ChangeListeners& l = changeListeners();
    std::lock_guard lock(l.mutex);
    const int id = l.nextId++;
    l.listeners.emplace(id, std::move(listener));
    return id;
}

void Clock::removeChangeListener(int id) {
    ChangeListeners& l = changeListeners();
    std::lock_guard lock(l.mutex);
    l.listeners.erase(id);
}

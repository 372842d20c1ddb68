#include "Clock.h"

#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct ClockState {
    QMutex mutex;
    QElapsedTimer real;
    QDateTime wallAtStart;
    double appAtRebase = 0;   // application seconds at the last rate change
    qint64 realAtRebase = 0;  // real nanoseconds at the last rate change
    double rate = 1;
    bool stepping = false;  // time stands at appAtRebase

    ClockState() {
        real.start();
        wallAtStart = QDateTime::currentDateTimeUtc();
    }

    double secondsLocked() const {
        if (stepping) {
            return appAtRebase;
        }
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

// Wake-ups and step listeners of the stepping mode. Callbacks run with no lock held.
struct WakeUp {
    double due = 0;
    std::function<void()> fire;
    std::function<void(double)> resume;
};

struct Stepping {
    std::mutex mutex;
    std::map<int, WakeUp> wakeUps;  // by id: ids grow, so equal due times keep their order
    std::map<int, std::function<void()>> stepListeners;
    int nextId = 1;
};

Stepping& stepping() {
    alignas(Stepping) static unsigned char storage[sizeof(Stepping)];
    static Stepping* const s = new (storage) Stepping;
    return *s;
}

// Hands every pending wake-up back with the application seconds it had left at `now`.
void resumeWakeUps(double now, const std::function<void()>& beforeResuming) {
    Stepping& st = stepping();
    std::map<int, WakeUp> pending;
    {
        std::lock_guard lock(st.mutex);
        pending.swap(st.wakeUps);
    }
    beforeResuming();
    for (auto& [id, wakeUp] : pending) {
        if (wakeUp.resume) {
            wakeUp.resume(std::max(0.0, wakeUp.due - now));
        }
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
    auto restart = [&s]() {
        QMutexLocker lock(&s.mutex);
        s.rate = 1;
        s.stepping = false;
        s.appAtRebase = 0;
        s.realAtRebase = 0;
        s.real.restart();
        s.wallAtStart = QDateTime::currentDateTimeUtc();
    };
    if (isStepping()) {
        resumeWakeUps(seconds(), restart);
    } else {
        restart();
    }
    notifyChange();
}

void Clock::setStepping(bool on) {
    ClockState& s = state();
    {
        QMutexLocker lock(&s.mutex);
        if (s.stepping == on) {
            return;
        }
        if (on) {
            s.appAtRebase = s.secondsLocked();
            s.stepping = true;
        }
    }
    if (!on) {
        resumeWakeUps(seconds(), [&s]() {
            QMutexLocker lock(&s.mutex);
            s.realAtRebase = s.real.nsecsElapsed();
            s.stepping = false;
        });
    }
    notifyChange();
}

bool Clock::isStepping() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.stepping;
}

void Clock::step(double seconds) {
    if (!isStepping() || !std::isfinite(seconds)) {
        return;
    }
    ClockState& s = state();
    Stepping& st = stepping();
    // Steps that add up to a due time reach it, rounding errors of the sums aside.
    constexpr double Slack = 1e-9;
    const double target = Clock::seconds() + std::max(0.0, seconds);
    for (;;) {
        WakeUp next;
        {
            std::lock_guard lock(st.mutex);
            auto earliest = st.wakeUps.end();
            for (auto it = st.wakeUps.begin(); it != st.wakeUps.end(); ++it) {
                if (it->second.due <= target + Slack &&
                    (earliest == st.wakeUps.end() || it->second.due < earliest->second.due)) {
                    earliest = it;
                }
            }
            if (earliest == st.wakeUps.end()) {
                break;
            }
            next = std::move(earliest->second);
            st.wakeUps.erase(earliest);
        }
        {
            QMutexLocker lock(&s.mutex);
            if (!s.stepping) {
                return;  // a callback ended stepping
            }
            s.appAtRebase = std::max(s.appAtRebase, next.due);
        }
        if (next.fire) {
            next.fire();
        }
    }
    {
        QMutexLocker lock(&s.mutex);
        if (!s.stepping) {
            return;
        }
        s.appAtRebase = std::max(s.appAtRebase, target);
    }
    notifyChange();
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(st.mutex);
        for (const auto& [id, listener] : st.stepListeners) {
            listeners.push_back(listener);
        }
    }
    for (const auto& listener : listeners) {
        listener();
    }
}

int Clock::scheduleWakeUp(double due, std::function<void()> fire, std::function<void(double)> resume) {
    if (!isStepping()) {
        return 0;
    }
    Stepping& st = stepping();
    std::lock_guard lock(st.mutex);
    const int id = st.nextId++;
    st.wakeUps.emplace(id, WakeUp{std::isfinite(due) ? due : std::numeric_limits<double>::max(),
                                  std::move(fire), std::move(resume)});
    return id;
}

void Clock::cancelWakeUp(int id) {
    if (id == 0) {
        return;
    }
    Stepping& st = stepping();
    std::lock_guard lock(st.mutex);
    st.wakeUps.erase(id);
}

int Clock::addStepListener(std::function<void()> listener) {
    Stepping& st = stepping();
    std::lock_guard lock(st.mutex);
    const int id = st.nextId++;
    st.stepListeners.emplace(id, std::move(listener));
    return id;
}

void Clock::removeStepListener(int id) {
    Stepping& st = stepping();
    std::lock_guard lock(st.mutex);
    st.stepListeners.erase(id);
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

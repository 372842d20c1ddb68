// The system's output volume: one gain, 0 to 1 (1 at start), that every sink applies to what it plays,
// on top of the volume of the queue that wrote it (the two multiply). The volume view moves it; a
// change is posted on the default notification centre as DidChangeNotification, with the new value
// (a double) as object, on the thread that made it.
//
// Header only, so that the views that show the volume need not link the audio library.
#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QString>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class SystemVolume {
public:
    static inline const QString DidChangeNotification = QStringLiteral("SystemVolumeDidChange");

    static double value() { return gain().load(std::memory_order_relaxed); }

    // Clamped to 0 … 1 (not a number counts as 0). Posts the notification when the value changes.
    static void setValue(double value) {
        const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        if (gain().exchange(clamped, std::memory_order_relaxed) != clamped) {
            NotificationCenter::defaultCenter().post(DidChangeNotification, clamped);
        }
    }

    // The samples as the system volume lets them out: `samples` itself at full volume, else `count`
    // scaled samples written to `scratch`.
    static const int16_t* apply(const int16_t* samples, size_t count, std::vector<int16_t>& scratch) {
        const double g = value();
        if (g >= 1) {
            return samples;
        }
        scratch.resize(count);
        for (size_t i = 0; i < count; ++i) {
            scratch[i] = int16_t(std::lrint(samples[i] * g));
        }
        return scratch.data();
    }

private:
    static std::atomic<double>& gain() {
        static std::atomic<double> g{1.0};
        return g;
    }
};

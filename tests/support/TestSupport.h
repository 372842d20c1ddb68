// Helpers shared by the tests: temporary folders, paths of the source tree, waiting on the event loop, and
// finding what a rendered image shows.
#pragma once

#include <QCoreApplication>
#include <QColor>
#include <QDeadlineTimer>
#include <QImage>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace testsupport {

// The source tree, for fixtures and bundles.
inline QString sourcePath(const QString& relative) {
    return QStringLiteral(BRINTAVELO_SOURCE_DIR "/") + relative;
}

// The build folder's test output, where rendered PNGs land for a person to look at.
inline QString outputPath(const QString& name) {
    return QStringLiteral(BRINTAVELO_TEST_OUTPUT_DIR "/") + name;
}

// Turns the event loop until the condition holds or the real-time limit passes; answers the condition.
inline bool waitUntil(const std::function<bool()>& condition, int limitMs = 5000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The bounds of the pixels the predicate picks; empty when none.
inline QRect inkBounds(const QImage& image, const std::function<bool(const QColor&)>& picks) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (picks(image.pixelColor(x, y))) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

}  // namespace testsupport

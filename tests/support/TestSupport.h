// Helpers shared by the tests: temporary folders, paths of the source tree, and waiting on the event loop.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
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

}  // namespace testsupport

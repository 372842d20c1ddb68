// The loader that hands items to the main thread one at a time: order, waiting, and going away while
// a hand-over waits.
#include "platform/foundation/HandOverLoader.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <vector>

TEST(HandOverLoader, HandsItemsOverInOrderAndMakesTheNextOnlyOnceOneIsTaken) {
    QObject context;
    std::mutex mutex;
    std::vector<QString> trace;
    auto note = [&](const QString& line) {
        std::lock_guard<std::mutex> lock(mutex);
        trace.push_back(line);
    };
    HandOverLoader loader(
        &context, 4,
        [&](int step, const std::atomic<bool>&) -> std::optional<QVariant> {
            note(QStringLiteral("make %1").arg(step));
            if (step == 2) {
                return std::nullopt;  // skipped
            }
            return QVariant(step * 10);
        },
        [&](int step, const QVariant& item) {
            EXPECT_EQ(QThread::currentThread(), context.thread());
            note(QStringLiteral("take %1=%2").arg(step).arg(item.toInt()));
        });
    loader.start();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return loader.isFinished(); }));
    const std::vector<QString> expected{"make 0", "take 0=0", "make 1", "take 1=10", "make 2", "make 3", "take 3=30"};
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(trace, expected);
}

TEST(HandOverLoader, GoingAwayReleasesAWorkerWaitingForTheMainThread) {
    QObject context;
    std::atomic<int> made{0};
    int taken = 0;
    {
        HandOverLoader loader(
            &context, 100,
            [&](int step, const std::atomic<bool>&) -> std::optional<QVariant> {
                ++made;
                return QVariant(step);
            },
            [&](int, const QVariant&) { ++taken; });
        loader.start();
        // The first item waits for the main thread, which does not turn its event loop here.
        while (made < 1) {
            QThread::msleep(1);
        }
    }  // destroyed: released and joined without the main thread taking anything
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(taken, 0);  // the hand-over that was queued is dropped
}

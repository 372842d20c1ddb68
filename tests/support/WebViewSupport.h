// Waiting on web views in tests: a script's result, taken from the engine's later callback.
#pragma once

#include "platform/views/WebView.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace testsupport {

// Runs the script in the view's page and turns the event loop until its result comes (a failure of
// the test when it does not come in time).
inline QVariant evaluate(WebView& view, const QString& script, int limitMs = 30000) {
    QVariant result;
    bool done = false;
    view.evaluateJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, limitMs)) << script.toStdString();
    return result;
}

}  // namespace testsupport

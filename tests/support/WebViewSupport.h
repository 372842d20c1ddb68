// Waiting on web views in tests: a script's result, taken from the engine's later callback.
#pragma once

#include "platform/views/WebView.h"
#include "platform/views/Window.h"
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

// Waits until a tap at the window's point would reach the page: the engine's own widget is under the
// point, the page has an element there (with the id, when one is given), and the page has drawn
// frames since, for the engine drops input that comes before its first paint.
inline bool waitUntilTappable(Window& window, WebView& view, const QPointF& point, const QString& id = {},
                              int limitMs = 30000) {
    const QPoint local = view.mapFrom(&window, point.toPoint());
    const QString element =
        QStringLiteral("(document.elementFromPoint(%1, %2) || {})").arg(local.x()).arg(local.y());
    const QString probe =
        QStringLiteral(
            "(function() {"
            "  if (window.testFramesSeen === undefined) {"
            "    window.testFramesSeen = 0;"
            "    (function count() { if (++window.testFramesSeen < 3) requestAnimationFrame(count); })();"
            "  }"
            "  var e = %1;"
            "  return window.testFramesSeen >= 3 && e.tagName !== undefined ? (e.id || '') : null;"
            "})()")
            .arg(element);
    return waitUntil(
        [&] {
            QWidget* hit = window.hitTest(point);
            if (hit == nullptr || hit == &view || !view.isAncestorOf(hit)) {
                return false;
            }
            const QVariant found = evaluate(view, probe, limitMs);
            return !found.isNull() && (id.isEmpty() || found.toString() == id);
        },
        limitMs);
}

}  // namespace testsupport

/*
 * Places the chart and the optional title bar, and passes start and stop to the chart on the main
 * thread.
 */
#include "StreamLogView.h"

#include "core/diagnostics/StreamLogChartView.h"
#include "platform/foundation/RunLoop.h"
#include "ui/TitleView.h"

StreamLogView::StreamLogView(const QRect& frame, TitleBar titleBar, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    const int height = frame.height();
    // Without a bar _titleView stays null, which the title methods test. A frame height of 460
    // leaves the chart 416 under the bar.
    if (titleBar == TitleBar::Shown) {
        _titleView = new TitleView(QRect(0, 0, kWidth, kTitleHeight), this);
        _logView = new StreamLogChartView(QRect(0, kTitleHeight, kWidth, height - kTitleHeight), this);
    } else {
        _logView = new StreamLogChartView(QRect(0, 0, kWidth, height), this);
    }
}

StreamLogView::~StreamLogView() = default;

void StreamLogView::setTitle(const QString& title) {
    if (_titleView) {
        _titleView->setText(title);
    }
}

QString StreamLogView::title() const {
    return _titleView ? _titleView->text() : QString();
}

void StreamLogView::start() {
    // The chart and its timer belong to the main thread, so a call from elsewhere is repeated
    // there instead of touching them here.
    if (!RunLoop::isMainThread()) {
        RunLoop::performOn(this, [this]() { start(); });
        return;
    }
    _logView->start();
}

void StreamLogView::stop() {
    if (!RunLoop::isMainThread()) {
        RunLoop::performOn(this, [this]() { stop(); });
        return;
    }
    _logView->stop();
}

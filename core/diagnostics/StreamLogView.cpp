#include "StreamLogView.h"

#include "core/diagnostics/StreamLogChartView.h"
#include "platform/foundation/RunLoop.h"

#include <QLabel>

StreamLogView::StreamLogView(const QRect& frame, TitleBar titleBar, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    const int height = frame.height();
    if (titleBar == TitleBar::Shown) {
        // A centred white title over a grey gradient on black.
        _titleView = new QLabel(this);
        _titleView->setGeometry(0, 0, kWidth, kTitleHeight);
        _titleView->setTextFormat(Qt::PlainText);
        _titleView->setAlignment(Qt::AlignCenter);
        _titleView->setStyleSheet(QStringLiteral(
            "QLabel { color: white; font-size: 20px;"
            " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #808080, stop:0.5 #333333,"
            " stop:0.501 black, stop:1 black); }"));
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

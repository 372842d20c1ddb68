#include "FacebookShareView.h"

FacebookShareView::FacebookShareView(const QRect& frame, const QVariantMap& info, QWidget* parent)
    : QWidget(parent) {
    // The record is not kept, and nothing is drawn: no background, no subviews.
    setGeometry(frame);
}

FacebookShareView::~FacebookShareView() = default;

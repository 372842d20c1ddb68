/*
 * Paints a centred row of page dots and turns a left-button release on either half into a step of
 * one page. The setters clamp the shared page count and current page and repaint. Only a tap
 * reports through the changed callback, so code that sets the page hears nothing back.
 */
#include "PageControl.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

PageControl::PageControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
}

PageControl::PageControl(const QRect& frame, QWidget* parent) : PageControl(parent) {
    setGeometry(frame);
}

void PageControl::setNumberOfPages(int pages) {
    pages = std::max(0, pages);
    if (pages == _pages) {
        return;
    }
    _pages = pages;
    // The inner max keeps the range valid with no pages, where the last index would be -1.
    _current = std::clamp(_current, 0, std::max(0, _pages - 1));
    update();
}

void PageControl::setCurrentPage(int page) {
    page = std::clamp(page, 0, std::max(0, _pages - 1));
    if (page == _current) {
        return;
    }
    _current = page;
    update();
}

void PageControl::setHidesForSinglePage(bool hides) {
    _hidesForSinglePage = hides;
    update();
}

// With three pages in a view 320 wide the row is 32 long, so the dots stand at 144, 160 and 176.
QPointF PageControl::dotCentre(int page) const {
    const double row = (_pages - 1) * DotSpacing;
    return QPointF(width() / 2.0 - row / 2 + page * DotSpacing, height() / 2.0);
}

void PageControl::paintEvent(QPaintEvent*) {
    if (_pages == 0 || (_pages == 1 && _hidesForSinglePage)) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int page = 0; page < _pages; ++page) {
        painter.setBrush(page == _current ? QColor(255, 255, 255) : QColor(255, 255, 255, 85));
        painter.drawEllipse(dotCentre(page), DotSize / 2, DotSize / 2);
    }
}

void PageControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _pages < 2 || !rect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->accept();
    const int page = std::clamp(_current + (event->position().x() < width() / 2.0 ? -1 : 1), 0, _pages - 1);
    if (page == _current) {
        return;
    }
    // The new page is in place before the callback, which may read it.
    _current = page;
    update();
    if (_changed) {
        _changed(*this);
    }
}

void PageControl::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes here.
    event->setAccepted(event->button() == Qt::LeftButton && _pages >= 2);
}

// A row of page dots, painted centred in the view: the current page's dot white, the others white at
// a third of its alpha. Dots are 7 points wide, 16 points apart from centre to centre. A tap on the
// left or right half moves the current page one back or on and calls the changed callback.
#pragma once

#include <QRect>
#include <QWidget>

#include <functional>

class PageControl : public QWidget {
    Q_OBJECT
public:
    static constexpr double DotSize = 7;
    static constexpr double DotSpacing = 16;

    explicit PageControl(QWidget* parent = nullptr);
    explicit PageControl(const QRect& frame, QWidget* parent = nullptr);

    int numberOfPages() const { return _pages; }
    void setNumberOfPages(int pages);
    // Kept between 0 and the last page.
    int currentPage() const { return _current; }
    void setCurrentPage(int page);
    // With a single page (or none) no dot is shown.
    bool hidesForSinglePage() const { return _hidesForSinglePage; }
    void setHidesForSinglePage(bool hides);

    // The centre of the dot of the page, in this view's points.
    QPointF dotCentre(int page) const;

    void onValueChanged(std::function<void(PageControl&)> changed) { _changed = std::move(changed); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int _pages = 0;
    int _current = 0;
    bool _hidesForSinglePage = false;
    std::function<void(PageControl&)> _changed;
};

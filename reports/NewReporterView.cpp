/*
 * Builds a page of button rows from the info map's "Reporters" list. The constructor only places
 * the page and colours it; the rows come from setInfo, which discards the previous ones first and
 * so can be called repeatedly. Without a shared Globals or a theme the page still works, with
 * plain rows and black titles.
 */
#include "NewReporterView.h"

#include "core/Globals.h"
#include "platform/foundation/Records.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/Theme.h"

#include <cmath>

NewReporterView::NewReporterView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    Globals* globals = Globals::shared();
    if (Theme* theme = globals ? globals->theme() : nullptr) {
        View::setBackgroundColor(this, theme->backgroundColor());
    }
}

NewReporterView::~NewReporterView() = default;

void NewReporterView::setInfo(const QVariantMap& info) {
    _info = info;
    // Done before the empty check, so info without reporters clears the page instead of leaving
    // the old rows.
    qDeleteAll(_rows);
    _rows.clear();

    const QVariantList reporters = Records::list(info.value(QStringLiteral("Reporters")));
    if (reporters.isEmpty()) {
        return;
    }
    const double share = double(height()) / double(reporters.size());
    const double rowHeight = share > kMinimumRowHeight ? share : kMinimumRowHeight;
    Globals* globals = Globals::shared();
    Theme* theme = globals ? globals->theme() : nullptr;
    const QImage background = theme ? theme->backImage(rowHeight) : QImage();
    for (qsizetype i = 0; i < reporters.size(); ++i) {
        const QVariantMap reporter = Records::map(reporters[i]);
        // Whole points, without gaps: each row ends where the next begins.
        const int top = int(std::lround(double(i) * rowHeight));
        // On a page 400 high three rows of 133.33 have edges at 0, 133, 267 and 400, so they are
        // 133, 134 and 133 high.
        const int bottom = int(std::lround(double(i + 1) * rowHeight));
        auto* row = new Button(this);
        row->setGeometry(0, top, width(), bottom - top);
        if (!background.isNull()) {
            row->setBackgroundImage(background);
        }
        row->setTitle(Records::text(reporter.value(QStringLiteral("Title"))));
        row->setTitleColor(theme ? theme->textColor() : QColor(Qt::black));
        if (theme) {
            row->setTitleShadowColor(theme->textShadowColor());
        }
        row->titleLabel()->setFont(Fonts::boldSystemFontOfSize(20));
        row->onTouchUpInside(
            [](Button&) { Globals::logShared(QStringLiteral("reports are not part of this build")); });
        View::setAutoresizingMask(row, View::FlexibleWidth);
        // A child added to a parent that is already visible stays hidden until shown.
        row->show();
        _rows.append(row);
    }
}

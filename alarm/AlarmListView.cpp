#include "AlarmListView.h"

#include "core/Globals.h"
#include "platform/foundation/Records.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/NavigationView.h"
#include "ui/TesmorvelNaviController.h"
#include "ui/Theme.h"

#include <QShowEvent>
#include <QtMath>

namespace {

const QString kContainerName = QStringLiteral("alarm");
constexpr int kTextMargin = 20;
constexpr int kTextTop = 40;
constexpr int kTextLines = 4;

QString alarmText(const QString& key) {
    Globals* globals = Globals::shared();
    if (!globals) {
        return QString();
    }
    return Records::text(
        Records::valueAtPath(globals->settings(), QStringLiteral("Alarm/Dictionary/") + key));
}

}  // namespace

AlarmListView::AlarmListView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    Globals* globals = Globals::shared();
    if (Theme* theme = globals ? globals->theme() : nullptr) {
        View::setBackgroundColor(this, theme->backgroundColor());
    }

    // No alarm store in this build: the list is always empty, so the empty-state text shows.
    const QFont font = Fonts::systemFontOfSize(17);
    const int lineHeight = qCeil(Fonts::sizeWithFont(QStringLiteral("Ag"), font).height());
    _noAlarms = new Label(
        QRect(kTextMargin, kTextTop, qMax(0, frame.width() - 2 * kTextMargin), kTextLines * lineHeight),
        this);
    _noAlarms->setFont(font);
    _noAlarms->setTextColor(Qt::gray);
    _noAlarms->setTextAlignment(Label::TextAlignment::Center);
    _noAlarms->setNumberOfLines(kTextLines);
    _noAlarms->setLineBreakMode(Label::LineBreakMode::WordWrap);
    _noAlarms->setText(alarmText(QStringLiteral("noAlarms")));
    View::setAutoresizingMask(_noAlarms, View::FlexibleWidth);

    // It waits hidden on the page until a container shows it in its bar.
    _addButton = new Button(this);
    _addButton->setGeometry(0, 0, int(kAddButtonSize), int(kAddButtonSize));
    _addButton->setTitle(QStringLiteral("+"));
    _addButton->titleLabel()->setFont(Fonts::boldSystemFontOfSize(28));
    _addButton->setShowsTouchWhenHighlighted(true);
    _addButton->onTouchUpInside(
        [](Button&) { Globals::logShared(QStringLiteral("alarm editor not part of this build")); });
    _addButton->hide();
}

AlarmListView::~AlarmListView() = default;

QString AlarmListView::title() const {
    return alarmText(QStringLiteral("titleAlarmList"));
}

void AlarmListView::deactivate() {
    // No notice and no editor to close in this build.
}

void AlarmListView::subviewWillClose(QWidget* view) {
    // No editor is ever pushed in this build.
}

void AlarmListView::setNavi(QWidget* navi) {
    _navi = navi;
    placeAddButton(navi);
}

QWidget* AlarmListView::navi() const {
    if (_navi) {
        return _navi;
    }
    Globals* globals = Globals::shared();
    return globals ? globals->naviViewWithName(kContainerName) : nullptr;
}

void AlarmListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_shownOnce || event->spontaneous()) {
        return;
    }
    _shownOnce = true;
    if (_navi) {
        return;  // handed in: the button went there then
    }
    // The registered container gets the button only when the page really lies inside it; a bare list
    // shown elsewhere leaves that container's bar alone.
    QWidget* registered = navi();
    if (registered && registered->isAncestorOf(this)) {
        placeAddButton(registered);
    }
}

void AlarmListView::placeAddButton(QWidget* container) {
    auto* controller = dynamic_cast<TesmorvelNaviController*>(container);
    if (!controller || !_addButton) {
        return;
    }
    controller->addToolButton(_addButton);
}

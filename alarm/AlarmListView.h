// The alarm list page: the stored alarms on the theme's rows, the "noAlarms" text while there are
// none, and an add button placed in its container. This build has no alarm store yet: the page shows
// the empty state.
#pragma once

#include "platform/views/Button.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class Label;

class AlarmListView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kAddButtonSize = 44;

    explicit AlarmListView(const QRect& frame, QWidget* parent = nullptr);
    ~AlarmListView() override;

    // Page callbacks.
    // The settings text "Alarm"/"Dictionary"/"titleAlarmList".
    Q_INVOKABLE QString title() const;
    Q_INVOKABLE void deactivate();
    Q_INVOKABLE void subviewWillClose(QWidget* view);
    // The container to push into instead of the one registered as "alarm"; the add button goes there.
    Q_INVOKABLE void setNavi(QWidget* navi);

    // The container the page pushes into: the one handed in, else the one registered as "alarm".
    QWidget* navi() const;
    // Owned by the page until a container takes it into its bar.
    Button* addButton() const { return _addButton; }
    Label* noAlarmsLabel() const { return _noAlarms; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeAddButton(QWidget* container);

    QPointer<QWidget> _navi;
    QPointer<Button> _addButton;
    bool _shownOnce = false;
    Label* _noAlarms = nullptr;
};

// A calendar event as the event store saves it.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

struct CalendarEvent {
    QString title;
    QDateTime start;
    QDateTime end;
    QString notes;
    QUrl url;  // kept only when it is an http or https address
    QString location;
    // Alarms, in minutes before the start (negative: after it).
    QList<int> alarmMinutesBefore;
};

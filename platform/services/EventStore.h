// The calendar: each saved event becomes one iCalendar file (RFC 5545) in "<home>/Calendar", named
// after the event's generated UID, which any calendar program can import.
#pragma once

#include "CalendarEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class EventStore {
public:
    EventStore();

    // "<home>/Calendar" (see Files::homeDirectory()), made when the first event is saved.
    static QString directory();

    // Writes the event under a new UID. False, with a message, for an event without a valid start and
    // end, one that ends before it starts, or a file that cannot be written.
    bool saveEvent(const CalendarEvent& event, QString* error = nullptr);
    // The saved files (absolute paths), by name.
    QStringList events() const;

    // The event as an iCalendar object: CRLF line ends, lines folded at 75 octets, times in UTC.
    static QByteArray iCalendarData(const CalendarEvent& event, const QString& uid, const QDateTime& stamp);
    // TEXT value escaping: backslash, semicolon, comma and line breaks; other control characters but
    // the tab are dropped.
    static QString escapedText(const QString& text);
};

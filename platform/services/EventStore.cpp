/*
 * Turns a calendar event into iCalendar text and stores it as a file of its own. saveEvent()
 * checks the times, makes a UID, has iCalendarData() build the whole text in memory and then
 * writes it in one step. Each content line goes through appendFolded(), which adds the line end,
 * and free text is escaped before that by appendText(). The object holds no state: events() simply
 * lists what lies in the folder.
 */
#include "EventStore.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"

#include <QDir>
#include <QUuid>
#include <QtDebug>

namespace {

const char* const ProductIdentifier = "-//Brintavelo//Platform Calendar 1.0//EN";
constexpr int FoldOctets = 75;

// The closing Z declares the time to be UTC, so the conversion must come first: 14:30 at two hours
// ahead of UTC becomes T123000Z. Fractions of a second are dropped.
QByteArray utcTime(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// A trigger relative to the start: "-PT15M" fifteen minutes before, "PT5M" five after.
QByteArray trigger(int minutesBefore) {
    if (minutesBefore == 0) {
        return QByteArrayLiteral("PT0M");
    }
    // Widened before the sign is turned, because the lowest int has no positive counterpart in an
    // int.
    const qlonglong minutes = minutesBefore;
    return (minutes > 0 ? QByteArrayLiteral("-PT") : QByteArrayLiteral("PT")) +
           QByteArray::number(minutes > 0 ? minutes : -minutes) + 'M';
}

// Lines longer than 75 octets continue on lines that begin with a space; a UTF-8 sequence is never
// split.
void appendFolded(QByteArray& out, const QByteArray& line) {
    // Limits count octets, not characters. A line of 200 ASCII octets comes out as 75, 74 and 51.
    qsizetype start = 0;
    int limit = FoldOctets;
    while (line.size() - start > limit) {
        qsizetype cut = start + limit;
        // Octets of the form 10xxxxxx continue a character, so the cut moves back to the octet
        // that begins it. The line must be valid UTF-8: a character then has at most four octets,
        // the cut moves back three at most, and each pass gets further.
        while (cut > start && (uchar(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out += line.mid(start, cut - start);
        out += "\r\n ";
        start = cut;
        // The space that opens a continuation line counts towards its 75 octets.
        limit = FoldOctets - 1;
    }
    out += line.mid(start);
    out += "\r\n";
}

// Escapes before folding, so the added backslashes count towards the line length. The name is
// written as given and must be a plain property name.
void appendText(QByteArray& out, const char* name, const QString& text) {
    appendFolded(out, QByteArray(name) + ':' + EventStore::escapedText(text).toUtf8());
}

}  // namespace

EventStore::EventStore() = default;

QString EventStore::directory() {
    return Files::homeDirectory() + QStringLiteral("/Calendar");
}

QString EventStore::escapedText(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
            case '\\':
                escaped += QLatin1String("\\\\");
                break;
            case ';':
                escaped += QLatin1String("\\;");
                break;
            case ',':
                escaped += QLatin1String("\\,");
                break;
            case '\r':
                // CR and LF together are one line break, so the LF is skipped; a lone CR counts as
                // a break as well.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
                    ++i;
                }
                escaped += QLatin1String("\\n");
                break;
            case '\n':
            case 0x2028:  // line and paragraph separators
            case 0x2029:
                escaped += QLatin1String("\\n");
                break;
            default:
                // Line breaks were handled by the cases above, so what is dropped here is the
                // remaining control characters and DEL. Surrogate halves pass unchanged, which
                // keeps characters outside the basic plane whole.
                if (c == QLatin1Char('\t') || !(c.unicode() < 0x20 || c.unicode() == 0x7F)) {
                    escaped += c;
                }
                break;
        }
    }
    return escaped;
}

// The UID and the stamp come from the caller, so the same arguments give the same bytes.
QByteArray EventStore::iCalendarData(const CalendarEvent& event, const QString& uid, const QDateTime& stamp) {
    QByteArray out;
    appendFolded(out, "BEGIN:VCALENDAR");
    appendFolded(out, "VERSION:2.0");
    appendFolded(out, QByteArray("PRODID:") + ProductIdentifier);
    appendFolded(out, "CALSCALE:GREGORIAN");
    appendFolded(out, "BEGIN:VEVENT");
    appendText(out, "UID", uid);
    appendFolded(out, "DTSTAMP:" + utcTime(stamp));
    appendFolded(out, "DTSTART:" + utcTime(event.start));
    appendFolded(out, "DTEND:" + utcTime(event.end));
    appendText(out, "SUMMARY", event.title);
    if (!event.notes.isEmpty()) {
        appendText(out, "DESCRIPTION", event.notes);
    }
    if (!event.location.isEmpty()) {
        appendText(out, "LOCATION", event.location);
    }
    const QString scheme = event.url.scheme().toLower();
    // An address with another scheme is logged and left out while the rest of the event is still
    // written; an empty one is left out silently.
    if (event.url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        // A URI value: fully percent-encoded, so it holds no line breaks and needs no TEXT escaping.
        appendFolded(out, "URL:" + event.url.toEncoded());
    } else if (!event.url.isEmpty()) {
        qWarning("event store: address left out, not http or https: %s",
                 qPrintable(event.url.toDisplayString()));
    }
    // Repeated times give one alarm, in the order of first appearance: 15, 15, 0 gives two alarms.
    QList<int> alarms;
    for (int minutes : event.alarmMinutesBefore) {
        if (!alarms.contains(minutes)) {
            alarms.append(minutes);
        }
    }
    for (int minutes : std::as_const(alarms)) {
        appendFolded(out, "BEGIN:VALARM");
        appendFolded(out, "ACTION:DISPLAY");
        appendText(out, "DESCRIPTION", event.title.isEmpty() ? QStringLiteral("Reminder") : event.title);
        appendFolded(out, "TRIGGER:" + trigger(minutes));
        appendFolded(out, "END:VALARM");
    }
    appendFolded(out, "END:VEVENT");
    appendFolded(out, "END:VCALENDAR");
    return out;
}

bool EventStore::saveEvent(const CalendarEvent& event, QString* error) {
    // Gives every failure the same path: logged, copied to the caller's error when there is one,
    // and answered with false.
    auto fail = [error](const QString& message) {
        qWarning("event store: event not saved: %s", qPrintable(message));
        if (error) {
            *error = message;
        }
        return false;
    };
    if (!event.start.isValid()) {
        return fail(QStringLiteral("the event has no valid start"));
    }
    if (!event.end.isValid()) {
        return fail(QStringLiteral("the event has no valid end"));
    }
    // An event that ends at the moment it starts is accepted.
    if (event.end < event.start) {
        return fail(QStringLiteral("the event ends before it starts"));
    }
    // A new UID for each call, so saving the same event twice gives two files and never replaces
    // one.
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray data = iCalendarData(event, uid, Clock::now());
    const QString path = directory() + QLatin1Char('/') + uid + QStringLiteral(".ics");
    QString writeError;
    if (!Files::writeAtomically(path, data, &writeError)) {
        return fail(QStringLiteral("cannot write %1: %2").arg(path, writeError));
    }
    return true;
}

QStringList EventStore::events() const {
    const QDir dir(directory());
    QStringList paths;
    // The names are random UUIDs, so this order is stable but says nothing about when events take
    // place or were saved. A folder that does not exist yet gives an empty list.
    for (const QString& name :
         dir.entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name)) {
        paths.append(dir.absoluteFilePath(name));
    }
    return paths;
}

// The calendar store: saved events read back with a small iCalendar reader of the test's own.
#include "platform/foundation/Files.h"
#include "platform/services/EventStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// One property: its name, its parameters as written, its raw value.
struct Property {
    QString name;
    // The text between the first semicolon and the colon: `DTSTART;VALUE=DATE:20240615` has the
    // parameters `VALUE=DATE`. Empty when there is no semicolon.
    QString parameters;
    QString value;
};

// A component with its properties and the components inside it.
struct Component {
    QString name;
    QList<Property> properties;
    QList<Component> children;

    // Looks at this component's own properties, not at those of its children. The list is empty
    // when the property is absent, which is how a test shows that one was left out.
    QList<Property> all(const QString& property) const {
        QList<Property> found;
        for (const Property& p : properties) {
            if (p.name == property) {
                found.append(p);
            }
        }
        return found;
    }
    // The first value of that name, or an empty string when there is none.
    QString value(const QString& property) const { return all(property).value(0).value; }
};

// RFC 5545 TEXT unescaping.
QString unescaped(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            // Stepping over the escaped character keeps it from starting an escape itself: two
            // backslashes and an n become a backslash and an n, not a line break.
            const QChar next = value[++i];
            text += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QChar('\n') : next;
        } else {
            text += value[i];
        }
    }
    return text;
}

QDateTime utcTime(const QString& value) {
    // A time without the closing Z is not in UTC and gives an invalid result, which fails the
    // comparisons.
    if (!value.endsWith(QLatin1Char('Z'))) {
        return {};
    }
    QDateTime time = QDateTime::fromString(value.chopped(1), QStringLiteral("yyyyMMdd'T'HHmmss"));
    // The parsed time has the local zone; this keeps the clock reading and changes the zone, so
    // `20240615T180000Z` becomes 18:00 UTC on every machine.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

// Reads a calendar file: checks the line ends and the folding on the way, unfolds, splits each
// property and nests the components. Failures are reported through `problems`.
Component readCalendar(const QByteArray& bytes, QStringList* problems) {
    if (!bytes.endsWith("\r\n")) {
        problems->append(QStringLiteral("the last line does not end with CRLF"));
    }
    const QList<QByteArray> physical = bytes.split('\n');
    // The piece after the last line feed is not a line, so the loop stops before it; a missing
    // final line end was reported above.
    for (qsizetype i = 0; i + 1 < physical.size(); ++i) {
        const QByteArray& line = physical[i];
        if (!line.endsWith('\r')) {
            problems->append(QStringLiteral("a line ends without CR: ") + QString::fromUtf8(line));
        }
        // The limit counts octets without the line end, so the CR that is still attached is taken
        // off.
        if (line.size() - 1 > 75) {
            problems->append(QStringLiteral("a line longer than 75 octets: ") + QString::fromUtf8(line));
        }
        // A new decoder for each physical line, so no state carries over a fold. A sequence cut by
        // the fold is followed by the CR, which cannot continue it, and so shows up as an error.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder(line);
        if (decoder.hasError() || decoded.contains(QChar::ReplacementCharacter)) {
            problems->append(QStringLiteral("a folded line splits a UTF-8 sequence"));
        }
    }
    QByteArray unfolded = bytes;
    // A fold is a line end with one space or tab after it, and just that one character goes with
    // it. This is done on the bytes, before decoding.
    unfolded.replace("\r\n ", "").replace("\r\n\t", "");

    // The nameless component at the bottom collects the finished calendar, so the parsing needs no
    // special case for the outermost level.
    QList<Component> stack{Component{}};
    for (const QByteArray& raw : unfolded.split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            continue;
        }
        // The first colon separates the value, so `SUMMARY:key: value` keeps `key: value` whole.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            problems->append(QStringLiteral("a line without a value: ") + line);
            continue;
        }
        const QString head = line.left(colon);
        const qsizetype semicolon = head.indexOf(QLatin1Char(';'));
        Property property{semicolon < 0 ? head : head.left(semicolon),
                          semicolon < 0 ? QString() : head.mid(semicolon + 1), line.mid(colon + 1)};
        if (property.name == QLatin1String("BEGIN")) {
            stack.append(Component{property.value, {}, {}});
        } else if (property.name == QLatin1String("END")) {
            // The size check keeps the nameless bottom component from being taken off by a stray
            // END.
            if (stack.size() < 2 || stack.last().name != property.value) {
                problems->append(QStringLiteral("END without its BEGIN: ") + property.value);
                continue;
            }
            // Taken off the stack first, so that last() is then the parent it belongs to.
            const Component done = stack.takeLast();
            stack.last().children.append(done);
        } else {
            stack.last().properties.append(property);
        }
    }
    // A stack of one means that each BEGIN was closed, and one child means that the file holds a
    // single calendar.
    if (stack.size() != 1 || stack[0].children.size() != 1) {
        problems->append(QStringLiteral("not one complete calendar"));
        return {};
    }
    return stack[0].children[0];
}

class EventStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // The store works below this home folder, so the events land in the temporary folder's
        // `Calendar`.
        Files::setHomeDirectory(home.path());
    }

    // Saves the event and reads its only file back; the event component, empty on failure.
    Component saveAndRead(const CalendarEvent& event, QString* path = nullptr) {
        QString error;
        // EXPECT instead of ASSERT, since gtest's ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(store.saveEvent(event, &error)) << error.toStdString();
        const QStringList files = store.events();
        // The store must hold no other event, so a test that saves more than once removes the
        // earlier file first.
        EXPECT_EQ(files.size(), 1);
        if (files.size() != 1) {
            return {};
        }
        if (path) {
            *path = files[0];
        }
        QFile file(files[0]);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList problems;
        // Kept in the fixture, so a test can look at the calendar's own properties after it was
        // given the event.
        calendar = readCalendar(file.readAll(), &problems);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n")).toStdString();
        EXPECT_EQ(calendar.name, QStringLiteral("VCALENDAR"));
        EXPECT_EQ(calendar.children.size(), 1);
        return calendar.children.value(0);
    }

    QTemporaryDir home;
    EventStore store;
    Component calendar;
};

CalendarEvent concert() {
    CalendarEvent event;
    event.title = QStringLiteral("Night concert");
    // Two hours ahead of UTC: the file holds 18:00 UTC.
    event.start = QDateTime(QDate(2024, 6, 15), QTime(20, 0), QTimeZone(2 * 3600));
    // 90 minutes after 18:00 UTC, so the event ends at 19:30 UTC.
    event.end = event.start.addSecs(90 * 60);
    return event;
}

}  // namespace

TEST_F(EventStoreTest, WritesOneCalendarFileNamedAfterItsUidWithUtcTimes) {
    CalendarEvent event = concert();
    // A doubled time, the start itself and a negative value that means five minutes after the
    // start.
    event.alarmMinutesBefore = {15, 0, -5, 15};
    QString path;
    const Component vevent = saveAndRead(event, &path);

    EXPECT_EQ(calendar.value(QStringLiteral("VERSION")), QStringLiteral("2.0"));
    EXPECT_FALSE(calendar.value(QStringLiteral("PRODID")).isEmpty());
    ASSERT_EQ(vevent.name, QStringLiteral("VEVENT"));
    const QString uid = vevent.value(QStringLiteral("UID"));
    EXPECT_FALSE(uid.isEmpty());
    // The file name and the UID inside must agree.
    EXPECT_EQ(QFileInfo(path).fileName(), uid + QStringLiteral(".ics"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), home.filePath(QStringLiteral("Calendar")));

    EXPECT_EQ(vevent.value(QStringLiteral("DTSTART")), QStringLiteral("20240615T180000Z"));
    EXPECT_EQ(utcTime(vevent.value(QStringLiteral("DTSTART"))), event.start);
    EXPECT_EQ(utcTime(vevent.value(QStringLiteral("DTEND"))), event.end);
    EXPECT_TRUE(utcTime(vevent.value(QStringLiteral("DTSTAMP"))).isValid());
    EXPECT_EQ(unescaped(vevent.value(QStringLiteral("SUMMARY"))), event.title);

    // One alarm per distinct time, relative to the start.
    QStringList triggers;
    for (const Component& alarm : vevent.children) {
        EXPECT_EQ(alarm.name, QStringLiteral("VALARM"));
        EXPECT_EQ(alarm.value(QStringLiteral("ACTION")), QStringLiteral("DISPLAY"));
        EXPECT_FALSE(alarm.value(QStringLiteral("DESCRIPTION")).isEmpty());
        triggers.append(alarm.value(QStringLiteral("TRIGGER")));
    }
    // The order of the input is kept and the second 15 is dropped. Minutes before the start get a
    // minus sign, so 15 gives `-PT15M` and -5 gives `PT5M`.
    EXPECT_EQ(triggers,
              (QStringList{QStringLiteral("-PT15M"), QStringLiteral("PT0M"), QStringLiteral("PT5M")}));
}

TEST_F(EventStoreTest, TextEscapingAndFoldingRoundTrip) {
    // 40 characters of two octets and 30 pairs of three and four make 80 + 210 = 290 octets. The
    // line has to be folded several times, and the mixed lengths make a fold in the middle of a
    // character likely.
    const QString long8bit = QString(40, QChar(0x00FC)) + QStringLiteral("\u20AC\U0001F600").repeated(30);
    struct Case {
        QString written;
        QString read;
    };
    // Written and read differ in two rows: CRLF and a lone CR both come back as one line feed, and
    // the bell character is dropped while the tab stays.
    const Case cases[] = {
        {QStringLiteral("back\\slash"), QStringLiteral("back\\slash")},
        {QStringLiteral("semi;colon, and comma"), QStringLiteral("semi;colon, and comma")},
        {QStringLiteral("key: value"), QStringLiteral("key: value")},
        {QStringLiteral("line one\nline two"), QStringLiteral("line one\nline two")},
        {QStringLiteral("windows\r\nmac\rend"), QStringLiteral("windows\nmac\nend")},
        {QStringLiteral("\\n is not a break;\\,"), QStringLiteral("\\n is not a break;\\,")},
        {QStringLiteral("tab\there, bell\a gone"), QStringLiteral("tab\there, bell gone")},
        {long8bit, long8bit},
    };
    for (const Case& c : cases) {
        // Clears away the previous row's event, because saveAndRead() expects exactly one file.
        for (const QString& file : store.events()) {
            QFile::remove(file);
        }
        CalendarEvent event = concert();
        event.title = c.written;
        // The prefix moves the text by seven octets, so the folds fall in other places than in the
        // title.
        event.notes = QStringLiteral("Notes: ") + c.written;
        event.location = c.written + QStringLiteral(", Hall 2");
        const Component vevent = saveAndRead(event);
        EXPECT_EQ(unescaped(vevent.value(QStringLiteral("SUMMARY"))), c.read) << c.written.toStdString();
        EXPECT_EQ(unescaped(vevent.value(QStringLiteral("DESCRIPTION"))), QStringLiteral("Notes: ") + c.read);
        EXPECT_EQ(unescaped(vevent.value(QStringLiteral("LOCATION"))), c.read + QStringLiteral(", Hall 2"));
    }
}

TEST_F(EventStoreTest, WebAddressesAreKeptOthersLeftOut) {
    CalendarEvent event = concert();
    event.url = QUrl(QStringLiteral("https://radio.example/shows?id=7,8;x"));
    Component vevent = saveAndRead(event);
    // Compared without unescaped(): a URL is not a text value, so its comma and semicolon must
    // stand in the file without backslashes.
    EXPECT_EQ(QUrl(vevent.value(QStringLiteral("URL"))), event.url);

    QFile::remove(store.events().value(0));
    event.url = QUrl(QStringLiteral("javascript:alert(1)"));
    vevent = saveAndRead(event);
    // The event itself is still saved; just the address that is not a web address is missing.
    EXPECT_TRUE(vevent.all(QStringLiteral("URL")).isEmpty());
}

TEST_F(EventStoreTest, EventsWithoutAUsableTimeAreRefused) {
    struct Case {
        const char* what;
        QDateTime start;
        QDateTime end;
    };
    const QDateTime start = concert().start;
    // One second before the start is already too early for an end, while an end equal to the start
    // is accepted below. February 30 gives an invalid QDateTime, which is refused like a missing
    // one.
    const Case cases[] = {
        {"no start", QDateTime(), start},
        {"no end", start, QDateTime()},
        {"ends before it starts", start, start.addSecs(-1)},
        {"an invalid date", QDateTime(QDate(2024, 2, 30), QTime(10, 0)), start},
    };
    for (const Case& c : cases) {
        CalendarEvent event = concert();
        event.start = c.start;
        event.end = c.end;
        QString error;
        EXPECT_FALSE(store.saveEvent(event, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
    // A refused event must not leave a file behind.
    EXPECT_TRUE(store.events().isEmpty());

    // A moment, start and end the same, is an event.
    CalendarEvent moment = concert();
    moment.end = moment.start;
    // The error pointer may be null.
    EXPECT_TRUE(store.saveEvent(moment, nullptr));
}

TEST_F(EventStoreTest, AnUnwritableCalendarFolderIsReported) {
    // A plain file takes the name the folder needs, so the folder cannot be made. Unlike removed
    // write permission, this also works when the tests run as root.
    QFile blocker(home.filePath(QStringLiteral("Calendar")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(store.saveEvent(concert(), &error));
    EXPECT_FALSE(error.isEmpty());
    // With a file in the folder's place the listing is empty.
    EXPECT_TRUE(store.events().isEmpty());
}

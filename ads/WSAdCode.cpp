/*
 * Turns the code of an ad reply into a page whose script comments have become navigations, or
 * recognises a preroll configuration and passes it back without rewriting it. modifyCode drives
 * the work: the two preroll forms are tested first and return early, otherwise one copy of the
 * code goes through a chain of replacements, each searching the text the previous one left.
 * findMarker locates a marker, markerText cuts out its parameters, and sizeOf or a split reads
 * them before the marker is overwritten. Sizes, media and calendar addresses leave through the
 * Rewrite, and no state is kept between calls.
 */
#include "WSAdCode.h"

#include "core/Globals.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"

#include <QStringList>

#include <limits>

namespace {

const QString kAdConfiguration = QStringLiteral("<!-- adconf -->");
// Only the opening of the comment, so it matches whatever follows the word inside it.
const QString kRollComment = QStringLiteral("<!-- preroll");
const QString kMarkerEnd = QStringLiteral("*/");

// The content object is read from this system version on.
constexpr double kContentObjectSystemVersion = 3.2;

// The characters at both ends that are in the set go.
QString trimmedOf(const QString& text, const QString& characters) {
    // The two ends close in on each other and never cross: a text made up only of characters in
    // the set ends with start equal to end and gives an empty text.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start))) {
        ++start;
    }
    while (end > start && characters.contains(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

// The script statement that makes the page navigate to the address.
QString navigationStatement(const QString& address) {
    return format(QStringLiteral("document.location = \"%@\";"), {address});
}

// Clamps before narrowing, so a number beyond the int range becomes the nearest limit instead of
// wrapping to an unrelated size.
int integerOf(const QVariant& value) {
    return int(qBound(qlonglong(std::numeric_limits<int>::min()), Records::integerValue(value),
                      qlonglong(std::numeric_limits<int>::max())));
}

// ("width", "height") of a parameter text; a missing key gives 0.
QSize sizeOf(const QString& parameters) {
    const QVariantMap values = WSAdCode::getParamsFromString(parameters);
    return QSize(integerOf(values.value(QStringLiteral("width"))),
                 integerOf(values.value(QStringLiteral("height"))));
}

// The first marker (exact case) that a "*/" closes: where it starts, and where its text ends (the "*/").
struct Marker {
    // Offsets into the text that was searched; any edit before or inside the marker makes them
    // stale. With a 12-character marker at 0 and 20 characters of parameters, textStart is 12, end
    // is 32 and length() is 34, the closing sign included. textStart, end and length() mean
    // something only when found() is true.
    qsizetype start = -1;
    qsizetype textStart = -1;
    qsizetype end = -1;  // the "*/"

    bool found() const { return start >= 0 && end >= 0; }
    qsizetype length() const { return end + kMarkerEnd.size() - start; }
};

// The case setting applies to the marker alone. A marker that is never closed comes back with
// start set and end at -1, which lets rewriteMedia tell it from no marker at all.
Marker findMarker(const QString& code, const QString& marker, qsizetype from = 0,
                  Qt::CaseSensitivity cs = Qt::CaseSensitive) {
    Marker found;
    found.start = code.indexOf(marker, from, cs);
    if (found.start >= 0) {
        found.textStart = found.start + marker.size();
        found.end = code.indexOf(kMarkerEnd, found.textStart);
    }
    return found;
}

QString markerText(const QString& code, const Marker& marker) {
    return code.mid(marker.textStart, marker.end - marker.textStart);
}

// Every audio (then video) marker whose words are "play <name>" or "pause <name>" becomes the
// navigation to the mediaplay (mediapause) address with the name. Only the first search for the
// marker matches case when laterIgnoreCase is set.
void rewriteMedia(QString& code, const QString& marker, bool laterIgnoreCase, const QString& commandDomain) {
    qsizetype from = 0;
    bool first = true;
    while (true) {
        const Qt::CaseSensitivity cs = first || !laterIgnoreCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
        first = false;
        const Marker found = findMarker(code, marker, from, cs);
        if (found.start < 0) {
            return;
        }
        // Moving past the marker before any check guarantees progress: a marker that is unclosed
        // or has other words stays in the code, and the loop still ends.
        from = found.textStart;
        if (!found.found()) {
            continue;
        }
        // For " play intro " the trim leaves "play intro", so words[0] is the action and words[1]
        // the name; without the trim the first word would be empty. Words after the second are
        // ignored.
        const QStringList words =
            trimmedOf(markerText(code, found), QStringLiteral(" ")).split(QLatin1Char(' '));
        if (words.size() < 2 || (words[0] != QLatin1String("play") && words[0] != QLatin1String("pause"))) {
            continue;
        }
        const QString word =
            words[0] == QLatin1String("play") ? QStringLiteral("mediaplay") : QStringLiteral("mediapause");
        const QString replacement = navigationStatement(
            format(QStringLiteral("%@/%@"), {WSAdCode::commandURL(word, commandDomain), words[1]}));
        code.replace(found.start, found.length(), replacement);
        // The search resumes after the inserted statement, whose length differs from the marker's,
        // so the new text is not scanned again.
        from = found.start + replacement.size();
    }
}

// The audio and video entries of the reply's content object that name a source.
void readContentObject(const QVariantMap& items, WSAdCode::Rewrite& rewrite) {
    const QVariantMap content = Records::map(items.value(QStringLiteral("contentObject")));
    const QVariantMap audio = Records::map(content.value(QStringLiteral("audio")));
    for (auto it = audio.cbegin(); it != audio.cend(); ++it) {
        const QVariant source = Records::map(it.value()).value(QStringLiteral("src"));
        // An entry without a text source is skipped, so each stored media name has an address.
        if (Records::isText(source)) {
            rewrite.audioURLs.insert(it.key(), source);
        }
    }
    const QVariantMap video = Records::map(content.value(QStringLiteral("video")));
    for (auto it = video.cbegin(); it != video.cend(); ++it) {
        const QVariantMap entry = Records::map(it.value());
        const QVariant source = entry.value(QStringLiteral("src"));
        if (Records::isText(source)) {
            rewrite.videos.insert(it.key(),
                                  QVariantMap{{QStringLiteral("closable"),
                                               Records::boolValue(entry.value(QStringLiteral("closable")))},
                                              {QStringLiteral("fullscreen"),
                                               Records::boolValue(entry.value(QStringLiteral("fullscreen")))},
                                              {QStringLiteral("url"), source}});
        }
    }
}

}  // namespace

QString WSAdCode::commandURL(const QString& word, const QString& commandDomain) {
    return format(QStringLiteral("http://%@.%@"), {word, commandDomain});
}

WSAdCode::Rewrite WSAdCode::modifyCode(const QString& code, const QVariantMap& items,
                                       const QString& commandDomain) {
    Rewrite rewrite;
    // Tested before the roll comment, so a code holding both counts as a configuration. Either
    // return comes before the marker steps, so a preroll code neither vibrates nor fills in sizes
    // or media.
    const qsizetype configuration = code.indexOf(kAdConfiguration);
    if (configuration >= 0) {
        rewrite.form = Form::AdConfiguration;
        rewrite.prerollConfiguration = code.mid(configuration + kAdConfiguration.size());
        return rewrite;
    }
    if (code.contains(kRollComment)) {
        rewrite.form = Form::RollComment;
        rewrite.prerollConfiguration = code;
        return rewrite;
    }

    QString html = code;
    const auto command = [&commandDomain](const char* word) {
        return commandURL(QString::fromLatin1(word), commandDomain);
    };
    // The bare address goes in here, not a navigation statement, unlike the success and close
    // markers below.
    html.replace(QStringLiteral("WS_DYN_INS_LINKURL"), command("expand"), Qt::CaseInsensitive);
    html.replace(QStringLiteral("/*SDK Success*/"), navigationStatement(command("success")),
                 Qt::CaseInsensitive);
    html.replace(QStringLiteral("/*SDK Close*/"), navigationStatement(command("close")), Qt::CaseInsensitive);
    html.replace(QStringLiteral("/*SDK Longitude*/"), QStringLiteral("0"), Qt::CaseInsensitive);
    html.replace(QStringLiteral("/*SDK Latitude*/"), QStringLiteral("0"), Qt::CaseInsensitive);

    const QString vibrateMarker = QStringLiteral("/*SDK Vibrate*/");
    // Matches exact case and handles the first marker only; further ones stay in the page as
    // script comments.
    const qsizetype vibrate = html.indexOf(vibrateMarker);
    if (vibrate >= 0) {
        html.remove(vibrate, vibrateMarker.size());
        rewrite.vibrated = true;
        WSAdCode::vibrate();
    }

    const Marker expand = findMarker(html, QStringLiteral("/*SDK Expand"));
    if (expand.found()) {
        const QString parameters = markerText(html, expand);
        // Without parameters the size stays 0 × 0, but the marker still becomes the expand
        // command.
        if (!parameters.isEmpty()) {
            rewrite.expandSize = sizeOf(parameters);
        }
        html.replace(expand.start, expand.length(), navigationStatement(command("expand")));
    }

    const Marker collapse = findMarker(html, QStringLiteral("/*SDK Collapse"));
    if (collapse.found()) {
        // The ad's frame is still empty while its code is rewritten: the width starts at 0.
        rewrite.collapseSize = QSize(0, 50);
        const QString parameters = markerText(html, collapse);
        if (!parameters.isEmpty()) {
            // Parameters replace both defaults, not just the ones they name: "width:320" alone
            // gives 320 × 0, not 320 × 50.
            rewrite.collapseSize = sizeOf(parameters);
        }
        html.replace(collapse.start, collapse.length(), navigationStatement(command("collapse")));
    }

    rewriteMedia(html, QStringLiteral("/*SDK Audio"), true, commandDomain);
    rewriteMedia(html, QStringLiteral("/*SDK Video"), false, commandDomain);

    // The marker's text ends with a blank, so the split starts directly at the first address: "a
    // b" gives a as the file and b as the counter. With a single part both stay empty, yet the
    // marker is still replaced, by the bare address.
    const Marker calendar = findMarker(html, QStringLiteral("/*SDK Calendar "));
    if (calendar.found()) {
        const QStringList parts = markerText(html, calendar).split(QLatin1Char(' '));
        if (parts.size() >= 2) {
            rewrite.calendarIcsURL = parts[0];
            rewrite.calendarClickURL = parts[1];
        }
        html.replace(calendar.start, calendar.length(), command("calendar"));
    }

    if (Records::doubleValue(DeviceProfile::current().systemVersion) >= kContentObjectSystemVersion) {
        readContentObject(items, rewrite);
    }

    // The wrapper is added even around an empty code, so an HTML result is never an empty text.
    rewrite.html = format(QStringLiteral("<html><body style='margin:0px;'>%@</body></html>"), {html});
    return rewrite;
}

QVariantMap WSAdCode::getParamsFromString(const QString& text) {
    QVariantMap values;
    // Trimming the whole text first is what lets " width:320,height:50" give the key "width", the
    // name sizeOf looks up. Blanks after a comma stay in the key.
    const QStringList pieces = trimmedOf(text, QStringLiteral(" \t")).split(QLatin1Char(','));
    for (const QString& piece : pieces) {
        const QStringList parts = piece.split(QLatin1Char(':'));
        // Pairs read before the break are kept. A value with a ":" of its own makes three parts
        // and ends the reading, and an empty text makes one part and gives an empty map. A
        // repeated key keeps its last value.
        if (parts.size() != 2) {
            break;
        }
        values.insert(parts[0], trimmedOf(parts[1], QStringLiteral("\"")));
    }
    return values;
}

void WSAdCode::vibrate() {
    // Both calls are made on the caller's thread, which for an ad being loaded is the pool thread
    // rather than the main one.
    Globals::logShared(QStringLiteral("vibrate"));
    NotificationCenter::defaultCenter().post(QStringLiteral("vibrate"));
}

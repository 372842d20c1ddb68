/*
 * Reads preroll settings from two sources and prepares their addresses. parseData walks an XML
 * configuration and gathers addresses, gap, closeable flag and longest duration in the object's
 * members, provided the application is included and not excluded. readRoll instead takes the
 * attributes of a preroll comment in an ad's code and returns them as a Roll without touching an
 * object. Both pass addresses through urlFromString, which fills the starred placeholders and
 * makes the result legal. fixedVastConfiguration goes the other way and wraps one address in a
 * configuration of the same "apps" and "params" form.
 */
#include "WSPreroll.h"

#include "ads/DeviceInformationCache.h"
#include "ads/WSAdReply.h"
#include "core/Globals.h"
#include "core/xml/XMLParser.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Records.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace {

const QString kAdConfiguration = QStringLiteral("<!-- adconf -->");
// Left open on purpose of the search: the attributes follow directly, up to kCommentEnd.
const QString kRollComment = QStringLiteral("<!-- preroll");
const QString kCommentEnd = QStringLiteral("-->");

// A number read as the platform reads one; what is not finite reads as 0, so no later truncation to
// whole seconds meets an infinity or NaN.
double finiteNumber(const QString& text) {
    const double value = Records::doubleValue(text);
    return std::isfinite(value) ? value : 0.0;
}

// A gap text: a number with an optional unit letter, "s" seconds, "m" minutes, "h" hours (any case).
double gapSeconds(const QString& text) {
    // One trailing unit letter is cut off and the rest read as a number: "5m" gives 300, "1.5h"
    // gives 5400, "90" gives 90.
    QString gap = text.toLower();
    double factor = 1;
    if (gap.endsWith(QLatin1Char('s'))) {
        gap.chop(1);
    } else if (gap.endsWith(QLatin1Char('m'))) {
        gap.chop(1);
        factor = 60;
    } else if (gap.endsWith(QLatin1Char('h'))) {
        gap.chop(1);
        factor = 3600;
    }
    const double seconds = factor * finiteNumber(gap);
    // A finite number can still overflow when multiplied by 3600, hence a second test after the
    // one in finiteNumber.
    return std::isfinite(seconds) ? seconds : 0.0;
}

// Whether one element of a comma-separated id list, lower-cased, names the application or all of them.
bool listNames(const QString& list, const QString& appID) {
    for (const QString& element : list.split(QLatin1Char(','))) {
        // Only the list's side is lower-cased, so appID must arrive in lower case to match. Blanks
        // around an element are kept and count in the comparison.
        const QString id = element.toLower();
        if (id == appID || id == QLatin1String("all")) {
            return true;
        }
    }
    return false;
}

bool isBlankOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
bool isBlankTabOrLineEnd(QChar c) {
    return isBlankOrTab(c) || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

QString trimmed(const QString& text, bool (*strip)(QChar)) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && strip(text.at(start))) {
        ++start;
    }
    while (end > start && strip(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

// Every "&" as "&amp;", except where the text already says "&amp;".
QString escapeAmpersands(const QString& text) {
    static const QString entity = QStringLiteral("&amp;");
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            out += entity;
            // An existing entity is stepped over whole, its last character by the loop's own
            // increment, so "a&b&amp;c" becomes "a&amp;b&amp;c". Other entities are not
            // recognised: "&lt;" becomes "&amp;lt;".
            if (QStringView(text).mid(i).startsWith(entity)) {
                i += entity.size() - 1;
            }
        } else {
            out += text.at(i);
        }
    }
    return out;
}

// The settings' "Adswizz Audio ID" in "Widespace", when there is one (a text or a number).
std::optional<QString> audioID() {
    Globals* globals = Globals::shared();
    if (!globals) {
        return std::nullopt;
    }
    const QVariantMap widespace = Records::map(globals->settings().value(QStringLiteral("Widespace")));
    const QVariant value = widespace.value(QStringLiteral("Adswizz Audio ID"));
    if (Records::isText(value) || Records::isNumber(value)) {
        return describe(value);
    }
    return std::nullopt;
}

}  // namespace

void WSPreroll::parseData(const QByteArray& data) {
    const XMLParser parser(data);
    if (const XMLNodePtr root = parser.root()) {
        parseNode(root);
    }
}

// Goes through the tree depth first in document order, and the order matters: a "params" element
// counts only if an including "apps" came before it. The two flags are never reset here, so they
// carry over to later siblings, and one exclusion stops everything after it. Addresses add up,
// while a later gap, closeable or maxlength replaces the earlier one.
void WSPreroll::parseNode(const XMLNodePtr& node) {
    if (!node) {
        return;
    }
    const XMLParams params = node->params().value_or(XMLParams());
    if (node->name() == QLatin1String("apps")) {
        if (const auto include = params.constFind(QStringLiteral("include")); include != params.constEnd()) {
            _included = _included || listNames(*include, _appID);
        }
        if (const auto exclude = params.constFind(QStringLiteral("exclude")); exclude != params.constEnd()) {
            _excluded = _excluded || listNames(*exclude, _appID);
        }
    }
    if (_included && !_excluded && node->name() == QLatin1String("params")) {
        if (const auto url = params.constFind(QStringLiteral("url")); url != params.constEnd()) {
            _urls.append(urlFromString(*url));
        }
        if (const auto gap = params.constFind(QStringLiteral("gap")); gap != params.constEnd()) {
            _gap = gapSeconds(*gap);
        }
        if (const auto flag = params.constFind(QStringLiteral("closeable")); flag != params.constEnd()) {
            _closeable = flagValue(*flag);
        }
        if (const auto length = params.constFind(QStringLiteral("maxlength")); length != params.constEnd()) {
            _maxLength = finiteNumber(*length);
        }
    }
    for (const XMLNodePtr& child : node->children().value_or(XMLNodeList())) {
        parseNode(child);
    }
}

QUrl WSPreroll::urlFromString(const QString& text, bool log) const {
    return urlFromString(text, _applicationName, log);
}

QUrl WSPreroll::urlFromString(const QString& text, const QString& applicationName, bool log) {
    QString address = text;
    // One number is drawn per call, so several *RANDOM* marks in an address get the same digits.
    address.replace(QStringLiteral("*RANDOM*"), randomDigits());
    if (log) {
        qInfo().noquote() << format(QStringLiteral("applicationName : %@"),
                                    {applicationName.isNull() ? QVariant() : QVariant(applicationName)});
    }
    // Without a name the placeholder stays in the address; the same goes for a missing audio ID
    // below.
    if (!applicationName.isEmpty()) {
        address.replace(QStringLiteral("*APPID*"), applicationName);
    }
    if (const std::optional<QString> id = audioID()) {
        address.replace(QStringLiteral("*ADSWIZZAUDIOID*"), *id);
    }
    static const QString groupID = QStringLiteral("*GROUPMID*");
    // The test spares the hardware address lookup and the hash for addresses that do not use them.
    if (address.contains(groupID)) {
        const QString mac = DeviceInformationCache::sharedCache().macAddress();
        address.replace(groupID, Globals::MD5FromData(mac.toLatin1()).toLower());
    }
    address.replace(QStringLiteral("*GROUPMUSERAGENT*"), WSAdReply::userAgent());
    // Has to follow the replacements, since filled-in values such as the user agent contain
    // blanks.
    return QUrl(PercentEncoding::legalURL(address), QUrl::TolerantMode);
}

QString WSPreroll::randomDigits() {
    const quint32 random = QRandomGenerator::global()->generate();
    // Milliseconds since 1970 as an unsigned 32-bit number, held to its largest value.
    const qint64 milliseconds = Clock::now().toMSecsSinceEpoch();
    // The limit of 4294967295 ms is passed about 49.7 days into 1970. For a later clock the time
    // is therefore all one bits, and the XOR below inverts the random number.
    const quint32 time = milliseconds < 0 ? 0u
                         : milliseconds > qint64(std::numeric_limits<quint32>::max())
                             ? std::numeric_limits<quint32>::max()
                             : quint32(milliseconds);
    // Read as a signed number and made non-negative; the widening keeps the smallest one positive too.
    qint64 value = qint32(random ^ time);
    if (value < 0) {
        value = -value;
    }
    // Gives exactly eight digits: 1234 is padded to "00001234", and 2147483648 is cut to its first
    // eight, "21474836".
    return QString::number(value).rightJustified(8, QLatin1Char('0')).left(8);
}

bool WSPreroll::flagValue(const QString& text) {
    // Skips blanks, one sign and leading zeros, then lets the next character decide. " +1", "007"
    // and "yes" are true; "", "-0", "no" and "000" are false.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        ++i;
    }
    while (i < text.size() && text.at(i) == QLatin1Char('0')) {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
           (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

WSPreroll::Roll WSPreroll::readRoll(const QString& code, const QString& applicationName,
                                    const std::optional<QString>& delegateAppID) {
    Roll roll;
    // Takes the first such comment in the code. Having none is no failure and returns an untouched
    // Roll, whereas a comment that is never closed sets failed.
    const qsizetype start = code.indexOf(kRollComment);
    if (start < 0) {
        return roll;
    }
    const qsizetype attributesStart = start + kRollComment.size();
    const qsizetype end = code.indexOf(kCommentEnd, attributesStart);
    if (end < 0) {
        roll.failed = true;
        return roll;
    }
    // Addresses in the attributes may hold bare "&" signs, which would make the XML below
    // ill-formed.
    const QString attributes =
        escapeAmpersands(trimmed(code.mid(attributesStart, end - attributesStart), isBlankOrTab));
    const QString rest = code.mid(end + kCommentEnd.size());

    // The attributes become those of a made-up element, so the XML parser deals with quoting and
    // entities.
    const QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<roll ") +
                             attributes + QStringLiteral("></roll>");
    const XMLParser parser(document.toUtf8());
    const XMLNodePtr root = parser.root();
    const XMLParams params = root && root->params() ? *root->params() : XMLParams();
    // Covers both a comment without attributes and one the parser could not read; hasAttributes is
    // not set in either case.
    if (params.isEmpty()) {
        return roll;
    }
    roll.hasAttributes = true;
    roll.gap = rollGap;

    const QString closable = params.value(QStringLiteral("closable"));
    if (closable == QLatin1String("YES")) {
        roll.closable = 1;
    } else {
        // The number is held to the int range before it is narrowed. The exact text "YES" is the
        // one word handled apart.
        roll.closable =
            int(qBound(qlonglong(std::numeric_limits<int>::min()), Records::integerValue(closable),
                       qlonglong(std::numeric_limits<int>::max())));
    }

    if (delegateAppID && params.contains(QStringLiteral("blacklist"))) {
        for (const QString& id : params.value(QStringLiteral("blacklist")).split(QLatin1Char(','))) {
            // Compared exactly, case included, and "all" has no special meaning here, unlike in
            // listNames. A match returns early, so a blacklisted roll has its gap and closable
            // value but no addresses or banner.
            if (id == *delegateAppID) {
                roll.blacklisted = true;
                return roll;
            }
        }
    }

    if (flagValue(params.value(QStringLiteral("banner")))) {
        // The banner is whatever follows the comment; code in front of it is not included.
        roll.forcedBannerHTML = trimmed(rest, isBlankTabOrLineEnd);
    }

    // The attributes come sorted by name.
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        // Any name starting with "url" counts. Sorting by name puts "url10" between "url1" and
        // "url2", which sets the order of the addresses.
        if (it.key().startsWith(QLatin1String("url"))) {
            roll.urls.append(urlFromString(it.value(), applicationName, false));
        }
    }
    return roll;
}

QString WSPreroll::fixedVastConfiguration(const QString& address) {
    QString escaped = PercentEncoding::legalURL(address);
    // Every "&" is escaped, even one that begins an "&amp;", unlike in escapeAmpersands. An XML
    // reader undoes exactly one level and so gets back the address as it was before this step.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    // "all" is the id that listNames accepts for every application, so parseNode would take the
    // address whatever the app.
    return kAdConfiguration + QStringLiteral("<apps include=\"all\"> <params url=\"") + escaped +
           QStringLiteral("\"> </params></apps>");
}

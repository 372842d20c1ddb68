/*
 * Builds the address an ad is requested at and turns the engine's JSON reply into a WSAdReply.
 * requestAddress fills a fixed query from a RequestFacts, taken from the device cache or handed in
 * ready. parse checks the body step by step, gives up with a reason at the first check that fails,
 * and leaves the size to parseAdSize and the animation words to parseAnimationParameters. The
 * small readers above them accept a number or its text, so a loosely typed reply still gives
 * bounded values. sanityCheck is a later step that parse does not call: it needs the expand and
 * collapse sizes, which the caller supplies.
 */
#include "WSAdReply.h"

#include "ads/DeviceInformationCache.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEncoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <locale.h>

namespace {

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// The leading number of a text, as a number reader of the platform takes it: blanks skipped, an
// optional sign, digits with an optional fraction and exponent; anything after is ignored, no number
// gives 0. Nothing beyond the float range: values past it are its largest.
double leadingNumber(const QString& text, bool fraction) {
    const QByteArray bytes = text.toLatin1();
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) {
        ++i;
    }
    // The slice handed to the number reader starts at the sign, so "-5" keeps its minus.
    const qsizetype start = i;
    if (i < n && (bytes[i] == '+' || bytes[i] == '-')) {
        ++i;
    }
    const qsizetype digitsStart = i;
    while (i < n && bytes[i] >= '0' && bytes[i] <= '9') {
        ++i;
    }
    // Digits on both sides of the point count together: ".5" and "5." are numbers, while "-" or
    // "." alone has none and gives 0.
    qsizetype digits = i - digitsStart;
    if (fraction && i < n && bytes[i] == '.') {
        const qsizetype fractionStart = ++i;
        while (i < n && bytes[i] >= '0' && bytes[i] <= '9') {
            ++i;
        }
        digits += i - fractionStart;
    }
    if (digits == 0) {
        return 0;
    }
    if (fraction && i < n && (bytes[i] == 'e' || bytes[i] == 'E')) {
        // The exponent is looked at ahead with j and taken over once a digit follows it: "2e3x"
        // gives 2000, "3e+" stops before the "e" and gives 3.
        qsizetype j = i + 1;
        if (j < n && (bytes[j] == '+' || bytes[j] == '-')) {
            ++j;
        }
        const qsizetype exponentStart = j;
        while (j < n && bytes[j] >= '0' && bytes[j] <= '9') {
            ++j;
        }
        if (j > exponentStart) {
            i = j;
        }
    }
    // Read in the C locale whatever the process's is; past the double range strtod gives the infinity
    // of the sign, below it 0.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // The scanned part alone is converted. Given the whole text, strtod would also accept forms
    // such as "inf", "nan" or "0x1A"; here the first two give 0 for want of digits and the last
    // stops after its leading 0.
    const QByteArray number = bytes.mid(start, i - start);
    const double value = cLocale ? strtod_l(number.constData(), nullptr, cLocale) : number.toDouble();
    return std::isfinite(value) ? value : (value < 0 ? -DBL_MAX : DBL_MAX);
}

// A double at single precision, kept inside the float range.
double singlePrecision(double value) {
    // NaN is the one value unequal to itself. It has to go before the clamp, which would let it
    // through.
    if (!(value == value)) {
        return 0;
    }
    // The clamp comes before the narrowing because converting a double beyond the float range is
    // undefined.
    return double(float(std::clamp(value, double(-FLT_MAX), double(FLT_MAX))));
}

// "number or text" read as a single-precision number.
double readFloat(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Double:
            return singlePrecision(value.toDouble());
        case QJsonValue::String:
            return singlePrecision(leadingNumber(value.toString(), true));
        case QJsonValue::Bool:
            return value.toBool() ? 1 : 0;
        // A missing key reads as Undefined and lands here with null, arrays and objects, so an
        // absent time is 0.
        default:
            return 0;
    }
}

// An integer from a number or a text (the fraction cut off), kept inside the int range.
int readInt(const QVariant& value) {
    double number = 0;
    // Text and numbers differ here: the text "50.9" stops at the point and gives 50, and the text
    // "1e3" gives 1, while the JSON number 1e3 gives 1000. Null, lists and a missing key give 0.
    switch (value.typeId()) {
        case QMetaType::QString:
            number = leadingNumber(value.toString(), false);
            break;
        case QMetaType::Bool:
            return value.toBool() ? 1 : 0;
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            number = value.toDouble();
            break;
        default:
            return 0;
    }
    if (!(number == number)) {
        return 0;
    }
    // Both int limits are exact as doubles, so clamping first makes the conversion defined for
    // huge values. Truncation goes towards zero: 49.9 gives 49.
    return int(std::trunc(std::clamp(number, double(INT_MIN), double(INT_MAX))));
}

// A flag from a bool, a number (not 0) or a text that starts like a true one.
bool readFlag(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double:
            return value.toDouble() != 0;
        case QJsonValue::String: {
            const QString text = value.toString().trimmed();
            if (text.isEmpty()) {
                return false;
            }
            // The first letter is enough, so "Yes", "true" and "T" are all true. Other texts go by
            // their whole number: "2" and "-1" are true, "no" and "0.5" are false, although the
            // JSON number 0.5 is true.
            const QChar first = text.at(0).toLower();
            return first == QLatin1Char('y') || first == QLatin1Char('t') || readInt(text) != 0;
        }
        default:
            return false;
    }
}

// A text value; numbers as their text, anything else empty.
QString readText(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return describe(value.toVariant());
    }
    return QString();
}

}  // namespace

WSAdReply::RequestFacts WSAdReply::requestFacts(const DeviceInformationCache& cache) {
    RequestFacts facts;
    facts.uniqueIdentifier = cache.uniqueIdentifier();
    facts.screenwidth = cache.screenwidth();
    facts.MNC = cache.MNC();
    facts.MCC = cache.MCC();
    facts.machine = cache.machine();
    facts.machineVersion = cache.machineVersion();
    facts.locale = cache.locale();
    facts.connectionType = cache.connectionType();
    return facts;
}

QString WSAdReply::requestAddress(const QString& engineURL, const QString& sid, const QString& extraParams,
                                  const DeviceInformationCache& cache) {
    return requestAddress(engineURL, sid, extraParams, requestFacts(cache));
}

QString WSAdReply::requestAddress(const QString& engineURL, const QString& sid, const QString& extraParams,
                                  const RequestFacts& facts) {
    static const QString query = QStringLiteral(
        "/map/engine/sdk?uuid=%@&sid=%@&ver=2.3&mode=0&screenWidth=%d&deviceManufacturer=Apple"
        "&deviceOsPlatform=ios&operator=%@&countryCode=%@&deviceModel=%@&deviceVersion=%@&deviceLocale=%@"
        "&connectionType=%@");
    // Each value is encoded before it is filled in, so that a "&" or "=" inside one cannot start
    // another parameter. The values must stay in the order of the nine placeholders; MNC fills
    // "operator" and MCC fills "countryCode".
    const auto e = [](const QString& value) { return PercentEncoding::encode(value); };
    QString address =
        engineURL +
        format(query, {e(facts.uniqueIdentifier), e(sid), facts.screenwidth, e(facts.MNC), e(facts.MCC),
                       e(facts.machine), e(facts.machineVersion), e(facts.locale), e(facts.connectionType)});
    // Appended after the formatting, so a percent sign in the extra parameters is not taken for a
    // placeholder. No separator is added: a non-empty text must bring its own leading "&".
    address += extraParams;
    return PercentEncoding::legalURL(address);
}

QString WSAdReply::userAgent() {
    return QStringLiteral(
        "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) Version/3.0 "
        "Mobile/1A543a Safari/419.3");
}

std::optional<WSAdReply> WSAdReply::parse(const QByteArray& body, QString* error) {
    return parse(body, error, DeviceProfile::current().screenSize.height());
}

std::optional<WSAdReply> WSAdReply::parse(const QByteArray& body, QString* error, int screenHeight) {
    // Tested ahead of the JSON parser so that a body of blanks gets its own reason instead of a
    // parse error.
    if (body.trimmed().isEmpty()) {
        setError(error, QStringLiteral("empty reply"));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, QStringLiteral("reply is not JSON: ") + parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        setError(error, QStringLiteral("reply is not a dictionary"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();

    const QJsonValue status = object.value(QLatin1String("status"));
    // A status that is not text, such as true or 1, is refused as well.
    if (!status.isString() || status.toString().toLower() != QLatin1String("ok")) {
        setError(error, QStringLiteral("status is not ok"));
        return std::nullopt;
    }

    WSAdReply reply;
    reply.statusOK = true;
    reply.items = object.toVariantMap();
    const QJsonValue type = object.value(QLatin1String("type"));
    reply.typeName = type.isString() ? type.toString() : QString();
    const QJsonValue layout = object.value(QLatin1String("adLayout"));
    // A reply without a layout dictionary goes on with an empty map. Its height reads 0, not 1, so
    // it still counts as an ad and gets the default size.
    const QVariantMap layoutMap = layout.isObject() ? layout.toObject().toVariantMap() : QVariantMap();
    // This must precede parseAdSize, which would raise the 1 to the minimum height and hide the
    // sign. Because readInt does the reading, "1", 1.9 and true count as 1 too.
    if (readInt(layoutMap.value(QStringLiteral("height"))) == 1) {
        setError(error, QStringLiteral("no ad"));
        return std::nullopt;
    }
    reply.bannerSize = parseAdSize(layoutMap, reply.typeName, screenHeight, &reply.type);

    reply.adID = readText(object.value(QLatin1String("adId")));
    reply.reqID = readText(object.value(QLatin1String("reqId")));
    const QJsonValue in = object.value(QLatin1String("inAnimation"));
    const QJsonValue out = object.value(QLatin1String("outAnimation"));
    // Anything but text is passed on as an empty text, which gives no flags.
    reply.inAnimation = parseAnimationParameters(in.isString() ? in.toString() : QString());
    reply.outAnimation = parseAnimationParameters(out.isString() ? out.toString() : QString());
    // Both times are stored as read; the limits between them are set in sanityCheck.
    reply.showTime = readFloat(object.value(QLatin1String("showTime")));
    reply.nextBannerTime = readFloat(object.value(QLatin1String("updateFrequency")));
    reply.vibrate = readFlag(object.value(QLatin1String("vibrate")));
    const QJsonValue contentObject = object.value(QLatin1String("contentObject"));
    if (contentObject.isObject()) {
        reply.contentObject = contentObject.toObject().toVariantMap();
    }

    const QJsonValue code = object.value(QLatin1String("code"));
    // An empty text is still a code; a missing or non-text one drops the whole reply, including
    // the fields already filled.
    if (!code.isString()) {
        setError(error, QStringLiteral("reply has no code"));
        return std::nullopt;
    }
    reply.code = code.toString();
    return reply;
}

QSize WSAdReply::parseAdSize(const QVariantMap& layout, const QString& type, int screenHeight,
                             int* typeCode) {
    // The upper limit is applied here and the lower case just below: 9000 becomes 4096, while 0, a
    // negative or a missing width becomes 320.
    int width = std::min(readInt(layout.value(QStringLiteral("width"))), largestSide);
    if (width <= 0) {
        width = 320;
    }
    int code = OtherLayout;
    int minimum = 50;
    if (type == QLatin1String("expandable")) {
        code = Expandable;
    } else if (type == QLatin1String("splash")) {
        code = Splash;
        // The screen height replaces 50 as the lower limit: on a screen 568 high, a splash asking
        // for 480 gets 568, while an expandable asking for 30 gets 50.
        minimum = screenHeight;
    }
    if (typeCode) {
        *typeCode = code;
    }
    // The upper limit grows with the minimum because std::clamp requires low <= high; a splash on
    // a screen higher than 4096 would break that otherwise.
    const int height =
        std::clamp(readInt(layout.value(QStringLiteral("height"))), minimum, std::max(largestSide, minimum));
    return QSize(width, height);
}

int WSAdReply::parseAnimationParameters(const QString& words) {
    struct Word {
        const char* text;
        int value;
    };
    // The four directions are numbers sharing the low three bits, not a bit each, so a text should
    // name one of them: "left right" gives 1 | 2 = 3, the value of "up". The effects from 0x10 on
    // have their own bits and combine freely.
    static const Word table[] = {
        {"left", 1},      {"right", 2},      {"up", 3},         {"down", 4},        {"fade", 0x10},
        {"zoomin", 0x20}, {"zoomout", 0x40}, {"rotatex", 0x80}, {"rotatey", 0x100},
    };
    int flags = 0;
    // Two blanks in a row give an empty word, which matches nothing, and a repeated word sets the
    // same bits again.
    for (const QString& word : words.split(QLatin1Char(' '))) {
        const QString lower = word.toLower();
        for (const Word& known : table) {
            if (lower == QLatin1String(known.text)) {
                flags |= known.value;
                break;
            }
        }
    }
    return flags;
}

void WSAdReply::sanityCheck(WSAdReply& reply, int referenceWidth, QSize& expandSize, QSize& collapseSize) {
    // For both sizes the height decides first. With a reference width of 320, an expand size of
    // (300, 0) is replaced whole by (320, 250), its width included, while (0, 100) keeps its
    // height and becomes (320, 100).
    const int width = referenceWidth > 0 ? referenceWidth : 320;
    // No size (an empty or invalid one, as a code without markers leaves it) takes the defaults.
    if (expandSize.height() <= 0) {
        expandSize = QSize(width, 250);
    } else if (expandSize.width() <= 0) {
        expandSize.setWidth(width);
    }
    if (collapseSize.height() <= 0) {
        collapseSize = QSize(width, 50);
    } else if (collapseSize.width() <= 0) {
        collapseSize.setWidth(width);
    }
    // The ad's time ends a tenth of a second before the next banner is due. With a next banner at
    // 30, a show time of 0 or 40 becomes 29.9 and one of 10 stays.
    const double longest = reply.nextBannerTime - 0.1;
    if (reply.showTime == 0 || reply.showTime > longest) {
        reply.showTime = longest;
    }
    // Comes after the step above so that it also caps a time just filled in: a splash with show
    // time 0 and a next banner at 30 goes to 29.9, then to 8.
    if (reply.type == Splash && reply.showTime > 8.0) {
        reply.showTime = 8.0;
    }
}

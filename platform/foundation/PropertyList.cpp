#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <QtEndian>

#include <plist/plist.h>

#include <locale.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

// Notes on libplist 2.2, which this file works around:
// - Integers are one unsigned 64-bit value plus a width: 8 bytes for values up to INT64_MAX and for
//   negative ones (two's complement), 16 bytes for values above INT64_MAX. The accessor gives only the
//   value, so -1 and 2^64-1 look alike, and plist_new_uint always makes the 8-byte kind.
// - Dates are a double of seconds since 2001-01-01, but plist_new_date takes 32-bit seconds and
//   plist_get_date_val truncates to the microsecond and loses the sign of a fraction before the epoch.
// - The XML writer and reader keep dates to the whole second only, and the reader parses reals with
//   atof, which follows the process locale (Qt sets it from the environment).
// A binary property list of one object carries integers and dates exactly, so exact values are read
// and made through that encoding; dates in XML get their text written and their fraction read here.

namespace {

constexpr int kMaxDepth = 512;
// Milliseconds from 1970-01-01T00:00:00Z to the property-list epoch, 2001-01-01T00:00:00Z.
constexpr qint64 kEpochOffsetMs = 978307200000LL;
// Dates further than this from the epoch (about 300,000 years) are not read.
constexpr double kMaxDateSeconds = 1e13;

constexpr quint8 kBinaryInt16 = 0x14;  // integer marker, 16 bytes follow
constexpr quint8 kBinaryDate = 0x33;   // date marker, a big-endian double follows

QString uidKey() {
    return QStringLiteral("CF$UID");
}

struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Runs the enclosed libplist calls with the C locale on this thread, so numbers read and write with a
// decimal point whatever the user's locale is.
class CLocaleScope {
public:
    CLocaleScope() {
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        if (cLocale) {
            _previous = uselocale(cLocale);
        }
    }
    ~CLocaleScope() {
        if (_previous) {
            uselocale(_previous);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t _previous = nullptr;
};

// --- exact values through the binary encoding -------------------------------------------------------

// A binary property list holding just the given encoded object: header, object, a one-entry offset
// table and the 32-byte trailer (offset and reference sizes 1, one object, top object 0).
QByteArray singleObjectList(const QByteArray& object) {
    QByteArray bytes("bplist00");
    bytes.append(object);
    bytes.append(char(8));
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    qToBigEndian<quint64>(1, trailer.data() + 8);
    qToBigEndian<quint64>(quint64(8 + object.size()), trailer.data() + 24);
    bytes.append(trailer);
    return bytes;
}

plist_t nodeFromObject(const QByteArray& object) {
    const QByteArray bytes = singleObjectList(object);
    plist_t node = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    return node;
}

// The binary encoding of one scalar node: its marker byte and payload first.
QByteArray encodedObject(plist_t node) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    if (!bytes) {
        return {};
    }
    QByteArray encoded;
    if (length > 8) {
        encoded = QByteArray(bytes + 8, qsizetype(length) - 8);
    }
    plist_to_bin_free(bytes);
    return encoded;
}

plist_t unsignedNode(quint64 value) {
    if (value <= quint64(std::numeric_limits<qint64>::max())) {
        return plist_new_uint(value);
    }
    QByteArray object(17, '\0');
    object[0] = char(kBinaryInt16);
    qToBigEndian<quint64>(value, object.data() + 9);
    return nodeFromObject(object);
}

QVariant integerValue(plist_t node) {
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value <= uint64_t(std::numeric_limits<qint64>::max())) {
        return qlonglong(value);
    }
    const QByteArray object = encodedObject(node);
    if (!object.isEmpty() && quint8(object[0]) == kBinaryInt16) {
        return qulonglong(value);
    }
    return qlonglong(int64_t(value));
}

plist_t exactDateNode(double seconds) {
    QByteArray object(9, '\0');
    object[0] = char(kBinaryDate);
    quint64 bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    qToBigEndian<quint64>(bits, object.data() + 1);
    return nodeFromObject(object);
}

double exactDateSeconds(plist_t node) {
    const QByteArray object = encodedObject(node);
    if (object.size() >= 9 && quint8(object[0]) == kBinaryDate) {
        const quint64 bits = qFromBigEndian<quint64>(object.constData() + 1);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        return seconds;
    }
    int32_t sec = 0;
    int32_t usec = 0;
    plist_get_date_val(node, &sec, &usec);
    return sec < 0 ? sec - usec / 1e6 : sec + usec / 1e6;
}

// --- dictionary keys ---------------------------------------------------------------------------------

// The text of a dictionary key; none when the key holds a NUL character. libplist's own key accessors
// assert that a key has no NUL in it, and a binary list can carry one in a UTF-16 key, so a key is read
// from its binary encoding instead, which keeps the whole text: a marker (0x5n ASCII, 0x6n UTF-16
// big-endian; n is the length, or 15 and an integer object with the length follows) and the text.
std::optional<QString> keyText(plist_t key) {
    if (plist_get_node_type(key) != PLIST_KEY) {
        return std::nullopt;
    }
    const QByteArray object = encodedObject(key);
    if (object.isEmpty()) {
        return std::nullopt;
    }
    const quint8 marker = quint8(object[0]);
    const int kind = marker >> 4;
    quint64 count = marker & 0x0f;
    qsizetype pos = 1;
    if (count == 0x0f) {
        const quint8 lengthMarker = object.size() > 1 ? quint8(object[1]) : 0;
        const int width = 1 << (lengthMarker & 0x0f);
        if ((lengthMarker >> 4) != 1 || width > 8 || object.size() < 2 + width) {
            return std::nullopt;
        }
        count = 0;
        for (int i = 0; i < width; ++i) {
            count = (count << 8) | quint8(object[2 + i]);
        }
        pos = 2 + width;
    }
    const quint64 unit = kind == 6 ? 2 : 1;
    if ((kind != 5 && kind != 6) || count > quint64(object.size() - pos) / unit) {
        return std::nullopt;
    }
    QString text;
    if (kind == 5) {
        text = QString::fromLatin1(object.constData() + pos, qsizetype(count));
    } else {
        text.resize(qsizetype(count));
        for (qsizetype i = 0; i < qsizetype(count); ++i) {
            text[i] = QChar(qFromBigEndian<quint16>(object.constData() + pos + 2 * i));
        }
    }
    if (text.contains(QChar(0))) {
        return std::nullopt;
    }
    return text;
}

// --- dates in XML ------------------------------------------------------------------------------------

// "2024-02-29T13:05:09.25Z": whole seconds rounded down, then the milliseconds when there are any.
QByteArray dateText(const QDateTime& utc) {
    const QDate date = utc.date();
    const QTime time = utc.time();
    QByteArray text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(),
                                        date.day(), time.hour(), time.minute(), time.second())
                          .toLatin1();
    if (time.msec() != 0) {
        QByteArray fraction = QByteArray::number(time.msec()).rightJustified(3, '0');
        while (fraction.endsWith('0')) {
            fraction.chop(1);
        }
        text += '.' + fraction;
    }
    return text + 'Z';
}

// Puts the given texts into the <date> elements of libplist's XML, in document order. Its own texts are
// whole seconds (and, before 2001, rounded toward the epoch). Strings and keys are escaped in that output,
// so every "<date>" there is an element.
QByteArray withDateTexts(const QByteArray& xml, const QList<QByteArray>& texts) {
    QByteArray out;
    out.reserve(xml.size() + texts.size() * 4);
    qsizetype pos = 0;
    for (const QByteArray& text : texts) {
        const qsizetype open = xml.indexOf("<date>", pos);
        const qsizetype close = open < 0 ? -1 : xml.indexOf("</date>", open);
        if (close < 0) {
            return {};
        }
        out.append(xml.constData() + pos, open + 6 - pos);
        out.append(text);
        pos = close;
    }
    if (xml.indexOf("<date>", pos) >= 0) {
        return {};
    }
    out.append(xml.constData() + pos, xml.size() - pos);
    return out;
}

qsizetype indexAfter(const QByteArray& xml, qsizetype from, const char* marker) {
    const qsizetype found = xml.indexOf(marker, from);
    return found < 0 ? xml.size() : found + qsizetype(std::strlen(marker));
}

// The fraction of a second each date element of an XML property list gives ("...:09.25Z" gives 0.25), in
// document order; comments, processing instructions, CDATA and the document type are skipped.
QList<double> xmlDateFractions(const QByteArray& xml) {
    QList<double> fractions;
    qsizetype pos = 0;
    while ((pos = xml.indexOf('<', pos)) >= 0) {
        const QByteArrayView rest = QByteArrayView(xml).sliced(pos);
        if (rest.startsWith("<!--")) {
            pos = indexAfter(xml, pos + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            pos = indexAfter(xml, pos + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            pos = indexAfter(xml, pos + 2, "?>");
        } else if (rest.startsWith("<!")) {
            const qsizetype bracket = xml.indexOf('[', pos);
            const qsizetype end = xml.indexOf('>', pos);
            pos = (bracket >= 0 && (end < 0 || bracket < end)) ? indexAfter(xml, bracket, "]>")
                                                               : indexAfter(xml, pos, ">");
        } else if (rest.startsWith("<date") && rest.size() > 5 &&
                   (rest[5] == '>' || rest[5] == '/' || rest[5] == ' ' || rest[5] == '\t' ||
                    rest[5] == '\r' || rest[5] == '\n')) {
            const qsizetype tagEnd = indexAfter(xml, pos, ">");
            double fraction = 0;
            const bool empty = tagEnd >= 2 && xml.at(tagEnd - 2) == '/';
            if (!empty) {
                const qsizetype textEnd = xml.indexOf('<', tagEnd);
                const QByteArray text = xml.mid(tagEnd, textEnd < 0 ? -1 : textEnd - tagEnd).trimmed();
                const qsizetype dot = text.indexOf('.');
                if (dot >= 0) {
                    qsizetype digits = dot + 1;
                    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
                        ++digits;
                    }
                    fraction = QByteArray("0." + text.mid(dot + 1, digits - dot - 1)).toDouble();
                }
            }
            fractions.append(fraction);
            pos = tagEnd;
        } else {
            ++pos;
        }
    }
    return fractions;
}

int countDates(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_DATE:
            return 1;
        case PLIST_ARRAY: {
            int count = 0;
            const uint32_t size = plist_array_get_size(node);
            for (uint32_t i = 0; i < size; ++i) {
                count += countDates(plist_array_get_item(node, i));
            }
            return count;
        }
        case PLIST_DICT: {
            int count = 0;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            plist_t item = nullptr;
            do {
                item = nullptr;
                plist_dict_next_item(node, iter, nullptr, &item);
                if (item) {
                    count += countDates(item);
                }
            } while (item);
            std::free(iter);
            return count;
        }
        default:
            return 0;
    }
}

// --- writing -----------------------------------------------------------------------------------------

class Writer {
public:
    plist_t node(const QVariant& value, int depth);

    QString error;
    QList<QByteArray> dateTexts;  // the XML text of every date written, in order

private:
    plist_t fail(const QString& what);
    plist_t textNode(const QString& text);
    plist_t arrayNode(const QVariantList& list, int depth);
    plist_t arrayNode(const QStringList& list, int depth);
    template <typename Map>
    plist_t dictNode(const Map& map, int depth);
    plist_t dateNode(const QDateTime& date);

    QStringList _path;
};

plist_t Writer::fail(const QString& what) {
    if (error.isEmpty()) {
        const QString where = _path.isEmpty() ? QStringLiteral("the top-level value") : _path.join('/');
        error = QStringLiteral("%1: %2").arg(where, what);
    }
    return nullptr;
}

plist_t Writer::node(const QVariant& value, int depth) {
    if (depth > kMaxDepth) {
        return fail(QStringLiteral("nested too deeply"));
    }
    switch (value.typeId()) {
        case QMetaType::UnknownType:
            return fail(QStringLiteral("no value (an invalid QVariant)"));
        case QMetaType::Bool:
            return plist_new_bool(value.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::LongLong:
            return plist_new_uint(uint64_t(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return unsignedNode(value.toULongLong());
        case QMetaType::Float:
        case QMetaType::Double:
            return plist_new_real(value.toDouble());
        case QMetaType::QString:
            return textNode(value.toString());
        case QMetaType::QUrl:
            return textNode(value.toUrl().toString(QUrl::FullyEncoded));
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            return plist_new_data(data.constData(), uint64_t(data.size()));
        }
        case QMetaType::QDateTime:
            return dateNode(value.toDateTime());
        case QMetaType::QDate: {
            const QDate date = value.toDate();
            return date.isValid() ? dateNode(QDateTime(date, QTime(0, 0), Qt::UTC))
                                  : fail(QStringLiteral("an invalid date"));
        }
        case QMetaType::QStringList:
            return arrayNode(value.toStringList(), depth);
        case QMetaType::QVariantList:
            return arrayNode(value.toList(), depth);
        case QMetaType::QVariantMap:
            return dictNode(value.toMap(), depth);
        case QMetaType::QVariantHash:
            return dictNode(value.toHash(), depth);
        default:
            return fail(QStringLiteral("a %1 cannot be stored in a property list")
                            .arg(QString::fromLatin1(value.metaType().name())));
    }
}

plist_t Writer::textNode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.contains('\0')) {
        return fail(QStringLiteral("a text with a NUL character"));
    }
    return plist_new_string(utf8.constData());
}

plist_t Writer::arrayNode(const QVariantList& list, int depth) {
    PlistPtr array(plist_new_array());
    for (qsizetype i = 0; i < list.size(); ++i) {
        _path.append(QString::number(i));
        plist_t item = node(list.at(i), depth + 1);
        if (!item) {
            return nullptr;
        }
        _path.removeLast();
        plist_array_append_item(array.get(), item);
    }
    return array.release();
}

plist_t Writer::arrayNode(const QStringList& list, int depth) {
    PlistPtr array(plist_new_array());
    for (qsizetype i = 0; i < list.size(); ++i) {
        _path.append(QString::number(i));
        plist_t item = textNode(list.at(i));
        if (!item) {
            return nullptr;
        }
        _path.removeLast();
        plist_array_append_item(array.get(), item);
    }
    return array.release();
}

template <typename Map>
plist_t Writer::dictNode(const Map& map, int depth) {
    // A lone "CF$UID" holding a non-negative integer is how a uid reads; it goes back as one.
    if (map.size() == 1 && map.constBegin().key() == uidKey()) {
        const QVariant uid = map.constBegin().value();
        const int type = uid.typeId();
        if (type == QMetaType::UInt || type == QMetaType::ULongLong ||
            ((type == QMetaType::Int || type == QMetaType::LongLong) && uid.toLongLong() >= 0)) {
            return plist_new_uid(uid.toULongLong());
        }
    }
    QStringList keys = map.keys();
    keys.sort();
    PlistPtr dict(plist_new_dict());
    for (const QString& key : keys) {
        _path.append(key);
        const QByteArray utf8 = key.toUtf8();
        if (utf8.contains('\0')) {
            return fail(QStringLiteral("a key with a NUL character"));
        }
        plist_t item = node(map.value(key), depth + 1);
        if (!item) {
            return nullptr;
        }
        _path.removeLast();
        plist_dict_set_item(dict.get(), utf8.constData(), item);
    }
    return dict.release();
}

plist_t Writer::dateNode(const QDateTime& date) {
    if (!date.isValid()) {
        return fail(QStringLiteral("an invalid date"));
    }
    const QDateTime utc = date.toUTC();
    if (utc.date().year() < 1 || utc.date().year() > 9999) {
        return fail(QStringLiteral("a date outside the years 1 to 9999"));
    }
    dateTexts.append(dateText(utc));
    return exactDateNode(double(utc.toMSecsSinceEpoch() - kEpochOffsetMs) / 1000.0);
}

// --- reading -----------------------------------------------------------------------------------------

class Reader {
public:
    QVariant value(plist_t node, int depth);

    QString error;
    const QList<double>* dateFractions = nullptr;  // for XML: the fraction of each date, in order

private:
    QVariant fail(const QString& what);

    QStringList _path;
    qsizetype _nextDate = 0;
};

QVariant Reader::fail(const QString& what) {
    if (error.isEmpty()) {
        error = _path.isEmpty() ? what : QStringLiteral("%1: %2").arg(_path.join('/'), what);
    }
    return {};
}

QVariant Reader::value(plist_t node, int depth) {
    if (depth > kMaxDepth) {
        return fail(QStringLiteral("nested too deeply"));
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return flag != 0;
        }
        case PLIST_UINT:
            return integerValue(node);
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            return real;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* data = plist_get_data_ptr(node, &length);
            return data ? QByteArray(data, qsizetype(length)) : QByteArray("");
        }
        case PLIST_DATE: {
            double seconds = exactDateSeconds(node);
            if (dateFractions && _nextDate < dateFractions->size()) {
                seconds += dateFractions->at(_nextDate++);
            }
            if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds) {
                return fail(QStringLiteral("a date out of range"));
            }
            const qint64 ms = std::llround(seconds * 1000.0) + kEpochOffsetMs;
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return QVariantMap{{uidKey(), qulonglong(uid)}};
        }
        case PLIST_ARRAY: {
            QVariantList list;
            const uint32_t size = plist_array_get_size(node);
            list.reserve(size);
            for (uint32_t i = 0; i < size; ++i) {
                _path.append(QString::number(i));
                QVariant item = value(plist_array_get_item(node, i), depth + 1);
                if (!item.isValid()) {
                    return {};
                }
                _path.removeLast();
                list.append(std::move(item));
            }
            return list;
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            bool ok = true;
            while (ok) {
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, nullptr, &item);
                if (!item) {
                    break;
                }
                const std::optional<QString> name = keyText(plist_dict_item_get_key(item));
                if (!name) {
                    ok = false;
                    fail(QStringLiteral("a key with a NUL character"));
                    break;
                }
                _path.append(*name);
                QVariant converted = value(item, depth + 1);
                ok = converted.isValid();
                if (ok) {
                    _path.removeLast();
                    map.insert(*name, std::move(converted));
                }
            }
            std::free(iter);
            return ok ? QVariant(map) : QVariant();
        }
        default:
            return fail(QStringLiteral("an element of unknown type"));
    }
}

void setError(QString* error, const QString& message) {
    if (error) {
        *error = message;
    }
}

}  // namespace

QVariant PropertyList::fromData(const QByteArray& data, QString* error) {
    if (data.isEmpty()) {
        setError(error, QStringLiteral("no data"));
        return {};
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("too large for a property list"));
        return {};
    }
    const uint32_t length = uint32_t(data.size());
    const bool binary = plist_is_binary(data.constData(), length) != 0;
    plist_t root = nullptr;
    {
        CLocaleScope cLocale;
        if (binary) {
            plist_from_bin(data.constData(), length, &root);
        } else {
            plist_from_xml(data.constData(), length, &root);
        }
    }
    PlistPtr tree(root);
    if (!tree) {
        setError(error, binary ? QStringLiteral("a damaged binary property list")
                               : QStringLiteral("not a property list (neither binary nor valid XML)"));
        return {};
    }

    Reader reader;
    QList<double> fractions;
    if (!binary && data.contains("<date")) {
        fractions = xmlDateFractions(data);
        const bool anyFraction =
            std::any_of(fractions.cbegin(), fractions.cend(), [](double fraction) { return fraction != 0; });
        if (anyFraction && countDates(tree.get()) == fractions.size()) {
            reader.dateFractions = &fractions;
        }
    }
    QVariant value = reader.value(tree.get(), 0);
    if (!value.isValid()) {
        setError(error, reader.error);
    }
    return value;
}

QByteArray PropertyList::toData(const QVariant& value, Format format, QString* error) {
    Writer writer;
    PlistPtr tree(writer.node(value, 0));
    if (!tree) {
        setError(error, writer.error);
        return {};
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    QByteArray out;
    if (format == Format::Binary) {
        plist_to_bin(tree.get(), &bytes, &length);
        if (bytes) {
            out = QByteArray(bytes, qsizetype(length));
            plist_to_bin_free(bytes);
        }
    } else {
        {
            CLocaleScope cLocale;
            plist_to_xml(tree.get(), &bytes, &length);
        }
        if (bytes) {
            out = QByteArray(bytes, qsizetype(length));
            plist_to_xml_free(bytes);
        }
        if (!writer.dateTexts.isEmpty()) {
            out = withDateTexts(out, writer.dateTexts);
        }
    }
    if (out.isEmpty()) {
        setError(error, QStringLiteral("the property list could not be written"));
    }
    return out;
}

QVariant PropertyList::readFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return {};
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return {};
    }
    return fromData(data, error);
}

bool PropertyList::writeFile(const QString& path, const QVariant& value, Format format, QString* error) {
    const QByteArray data = toData(value, format, error);
    if (data.isEmpty()) {
        return false;
    }
    QSaveFile file(path);
    // Unbuffered: the data goes out in one write, and a failure is reported with its cause.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    // A short write is not an error to QSaveFile, which would then commit a cut file: write until all
    // is out or a write fails with its cause.
    qsizetype written = 0;
    while (written < data.size()) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            setError(error, file.errorString());
            file.cancelWriting();
            return false;
        }
        written += qsizetype(count);
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

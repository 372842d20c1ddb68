/*
 * Answers questions about the device from small system sources: the user defaults, the device
 * profile, the system locale and two kernel text files. Most getters take a copy of the shared
 * overrides under one mutex, let go of it, and turn to the real source only where no replacement
 * is set. The identifier is the exception and keeps the mutex for its whole run. Finding the
 * address and the connection type is split in two: one method reads the file, a second one parses
 * plain bytes and can be called with text alone.
 */
#include "DeviceFacts.h"

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUuid>

#include <cctype>
#include <limits>

#include <net/if.h>

const QString DeviceFacts::InterfaceIndexFailure = QStringLiteral("if_nametoindex failure");
const QString DeviceFacts::ListSizeFailure = QStringLiteral("sysctl mgmtInfoBase failure");
const QString DeviceFacts::BufferAllocationFailure = QStringLiteral("buffer allocation failure");
const QString DeviceFacts::ListReadFailure = QStringLiteral("sysctl msgBuffer failure");
const QString DeviceFacts::IdentifierKey = QStringLiteral("platformDeviceIdentifier");

namespace {

const QString DefaultInterfaceFolder = QStringLiteral("/sys/class/net");
const QString DefaultRouteTablePath = QStringLiteral("/proc/net/route");

// Built on first use, so it can already be locked while other static objects are being set up.
QMutex& factsMutex() {
    static QMutex mutex;
    return mutex;
}

// Hands out a reference to the shared state itself, so the caller must hold factsMutex() for as
// long as it uses it.
DeviceFacts::Overrides& replaced() {
    static DeviceFacts::Overrides overrides;
    return overrides;
}

// An interface name as the kernel allows it, and nothing that could leave its folder.
bool isPlainInterfaceName(const QString& name) {
    // The first character cannot be a dot, which rules out "." and "..", and a slash is not
    // allowed anywhere. One character plus up to 14 more gives 15, the longest name Linux takes
    // besides its closing zero byte.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9_.:-]{0,14}")));
    return plain.match(name).hasMatch();
}

// Upper case only, matching what identifier() writes; a lower-case UUID does not pass.
bool isUuidText(const QString& text) {
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    return uuid.match(text).hasMatch();
}

// Digits only: no sign, prefix or spaces.
bool number(const QByteArray& field, int base, quint64* value) {
    // 16 hexadecimal digits fill a quint64 exactly, and 16 decimal digits fit with room to spare,
    // so a field that passes cannot overflow.
    if (field.isEmpty() || field.size() > 16) {
        return false;
    }
    // Checked by hand because toULongLong() alone is more lenient, for instance about a leading
    // sign or "0x" in base 16.
    for (char c : field) {
        const bool digit =
            base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
        if (!digit) {
            return false;
        }
    }
    bool ok = false;
    *value = field.toULongLong(&ok, base);
    return ok;
}

}  // namespace

void DeviceFacts::setOverrides(const Overrides& overrides) {
    QMutexLocker lock(&factsMutex());
    replaced() = overrides;
}

DeviceFacts::Overrides DeviceFacts::overrides() {
    // The copy lets callers work without the lock. hardwareAddress() can therefore call a replaced
    // interfaceIndex that itself asks for other facts without blocking on the mutex.
    QMutexLocker lock(&factsMutex());
    return replaced();
}

void DeviceFacts::reset() {
    // Takes no lock here: setOverrides() takes it, and the mutex is not recursive.
    setOverrides(Overrides());
}

QString DeviceFacts::identifier() {
    QMutexLocker lock(&factsMutex());
    // Reads replaced() directly, since overrides() would lock the same mutex again and never
    // return.
    if (replaced().identifier) {
        return *replaced().identifier;
    }
    // Under the lock, so two first callers do not make two identifiers.
    UserDefaults& defaults = UserDefaults::standard();
    const QString kept = defaults.string(IdentifierKey);
    // A kept value that is missing or not an upper-case UUID counts as none, and a new one is
    // written over it.
    if (isUuidText(kept)) {
        return kept;
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A failed store is only logged; the caller still gets the new identifier.
    if (!defaults.setObject(IdentifierKey, made)) {
        qWarning("device facts: the identifier could not be kept");
    }
    return made;
}

QString DeviceFacts::systemVersion() {
    const Overrides facts = overrides();
    return facts.systemVersion ? *facts.systemVersion : DeviceProfile::current().systemVersion;
}

QString DeviceFacts::machine() {
    const Overrides facts = overrides();
    return facts.machine ? *facts.machine : DeviceProfile::current().machine;
}

double DeviceFacts::screenWidth() {
    const Overrides facts = overrides();
    return facts.screenWidth ? *facts.screenWidth : double(DeviceProfile::current().screenSize.width());
}

QString DeviceFacts::localeName() {
    const Overrides facts = overrides();
    return facts.localeName ? *facts.localeName : QLocale::system().name();
}

QString DeviceFacts::carrierMobileCountryCode() {
    // This machine has no telephony: no carrier unless a test gives one.
    return overrides().carrierMobileCountryCode.value_or(QString());
}

QString DeviceFacts::carrierMobileNetworkCode() {
    return overrides().carrierMobileNetworkCode.value_or(QString());
}

DeviceFacts::HardwareAddress DeviceFacts::hardwareAddress(const QString& interfaceName) {
    const Overrides facts = overrides();
    if (!isPlainInterfaceName(interfaceName)) {
        return {QString(), InterfaceIndexFailure};
    }
    // Loses nothing: the name check has let through ASCII characters only.
    const QByteArray name = interfaceName.toLatin1();
    // The index serves only to tell whether the interface exists. A test that replaces
    // interfaceFolder with made-up names must replace interfaceIndex too, or the real lookup turns
    // them away first.
    const unsigned index =
        facts.interfaceIndex ? facts.interfaceIndex(name) : if_nametoindex(name.constData());
    if (index == 0) {
        return {QString(), InterfaceIndexFailure};
    }
    const QString folder = facts.interfaceFolder.value_or(DefaultInterfaceFolder);
    const QByteArray text =
        Files::read(folder + QLatin1Char('/') + interfaceName + QStringLiteral("/address"));
    if (text.isNull()) {
        return {QString(), ListReadFailure};
    }
    const QString address = hardwareAddressFromText(text);
    if (address.isEmpty()) {
        return {QString(), ListReadFailure};
    }
    return {address, QString()};
}

QString DeviceFacts::hardwareAddressFromText(const QByteArray& text) {
    // Trimming takes off the line end that follows the address in the file, which would otherwise
    // make the last field three characters long.
    const QList<QByteArray> fields = text.trimmed().split(':');
    if (fields.size() != 6) {
        return QString();
    }
    unsigned bytes[6] = {};
    for (int i = 0; i < 6; ++i) {
        quint64 value = 0;
        // number() alone would accept "a" or "00a". With exactly two digits each value is at most
        // 255, so "0a:1b:2c:3d:4e:5f" gives "0A:1B:2C:3D:4E:5F".
        if (fields[i].size() != 2 || !number(fields[i], 16, &value)) {
            return QString();
        }
        bytes[i] = unsigned(value);
    }
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                             bytes[4], bytes[5]);
}

QString DeviceFacts::connectionType() {
    const QString path = overrides().routeTablePath.value_or(DefaultRouteTablePath);
    const QByteArray table = Files::read(path);
    return table.isNull() ? QStringLiteral("none") : connectionTypeForRoutes(table);
}

QString DeviceFacts::connectionTypeForRoutes(const QByteArray& table) {
    const QString none = QStringLiteral("none");
    // Columns are found by their header names, not by fixed positions. simplified() turns the tabs
    // and padding into single spaces, so header and rows split alike and one index serves both.
    const QList<QByteArray> lines = table.split('\n');
    const QList<QByteArray> header = lines.value(0).simplified().split(' ');
    const qsizetype ifaceColumn = header.indexOf("Iface");
    const qsizetype destinationColumn = header.indexOf("Destination");
    const qsizetype flagsColumn = header.indexOf("Flags");
    const qsizetype metricColumn = header.indexOf("Metric");
    // Metric is not required: without that column each route counts as metric 0 and the first
    // default route wins.
    if (ifaceColumn < 0 || destinationColumn < 0 || flagsColumn < 0) {
        return none;
    }
    constexpr quint64 RouteUp = 0x1;  // RTF_UP
    QByteArray chosen;
    quint64 chosenMetric = std::numeric_limits<quint64>::max();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].simplified();
        if (line.isEmpty()) {
            continue;
        }
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != header.size()) {
            continue;  // a row that does not fit the header is no route
        }
        quint64 destination = 0, flags = 0, metric = 0;
        // The destination must have its full eight digits, so a short "0" is not taken for the
        // default route.
        if (fields[destinationColumn].size() != 8 || !number(fields[destinationColumn], 16, &destination) ||
            !number(fields[flagsColumn], 16, &flags) ||
            (metricColumn >= 0 && !fields[metricColumn].isEmpty() &&
             !number(fields[metricColumn], 10, &metric))) {
            continue;
        }
        // Flags are a bit set: 0003 has the 0x1 bit and passes, 0002 does not.
        if (destination != 0 || !(flags & RouteUp)) {
            continue;
        }
        // The comparison is strict, so of equal metrics the earlier row stays. With eth0 at metric
        // 100 followed by wwan0 at 50, wwan0 replaces eth0 and the answer is "wwan".
        if (chosen.isEmpty() || metric < chosenMetric) {
            chosen = fields[ifaceColumn];
            chosenMetric = metric;
        }
    }
    if (chosen.isEmpty()) {
        return none;
    }
    return chosen.startsWith("ww") ? QStringLiteral("wwan") : QStringLiteral("wifi");
}

// What the platform tells about the device it runs on: its installation identifier, system version,
// machine, screen width, locale, mobile carrier, the hardware address of a network interface and the
// kind of connection the default route goes over. Each fact can be replaced (tests); reset() brings
// back the real ones. Safe to use from any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class DeviceFacts {
public:
    // Replacements for the real facts: a fact given here is handed out as it stands.
    struct Overrides {
        std::optional<QString> identifier;
        std::optional<QString> systemVersion;
        std::optional<QString> machine;
        std::optional<double> screenWidth;
        std::optional<QString> localeName;
        // An empty text: no carrier.
        std::optional<QString> carrierMobileCountryCode;
        std::optional<QString> carrierMobileNetworkCode;
        // The index of a network interface by name, 0 when there is none (if_nametoindex).
        std::function<unsigned(const QByteArray& name)> interfaceIndex;
        // Where the interfaces' folders lie ("/sys/class/net": <folder>/<name>/address).
        std::optional<QString> interfaceFolder;
        // The kernel's IPv4 route table ("/proc/net/route").
        std::optional<QString> routeTablePath;
    };

    // The failure texts of hardwareAddress(), named after the step that failed. Reading the address
    // here is one file, so the two steps of sizing and allocating a buffer for the interface list never
    // fail on their own; their texts are kept for readers that compare against them.
    static const QString InterfaceIndexFailure;    // "if_nametoindex failure": no such interface
    static const QString ListSizeFailure;          // "sysctl mgmtInfoBase failure"
    static const QString BufferAllocationFailure;  // "buffer allocation failure"
    static const QString ListReadFailure;          // "sysctl msgBuffer failure": the address unreadable

    struct HardwareAddress {
        QString address;  // "0A:1B:2C:3D:4E:5F", or empty on failure
        QString failure;  // one of the failure texts, or empty
        bool ok() const { return failure.isEmpty(); }
    };

    static void setOverrides(const Overrides& overrides);
    static Overrides overrides();
    // The real facts again.
    static void reset();

    // A random UUID (upper case, without braces), made on the first call and kept in the standard
    // user defaults for every later one. Not derived from the machine.
    static QString identifier();
    static QString systemVersion();  // the device profile's
    static QString machine();        // the device profile's
    static double screenWidth();     // the device profile's, in points
    // The system locale's name: "en_US", "sv".
    static QString localeName();
    // The mobile carrier's codes; empty when there is none (always, on this machine).
    static QString carrierMobileCountryCode();
    static QString carrierMobileNetworkCode();

    // The hardware address of the interface with that name (a plain interface name the caller fixes,
    // such as "en0"). Steps: the interface's index (InterfaceIndexFailure when there is none or the
    // name is not a plain interface name), then its address file (ListReadFailure when it cannot be
    // read or does not hold six bytes).
    static HardwareAddress hardwareAddress(const QString& interfaceName);
    // Six bytes written as two hexadecimal digits each, joined by ":" (as the kernel writes them), in
    // upper case; empty when the text is not such an address.
    static QString hardwareAddressFromText(const QByteArray& text);

    // "wwan", "wifi" or "none": the kind of connection of the default route, read anew at each call.
    static QString connectionType();
    // The same for the text of a route table as the kernel writes it: a header line naming the columns
    // (Iface, Destination, Flags, Metric among them), then one route a line (destination and flags in
    // hexadecimal, the metric in decimal). The default route is a route up (flag 0x1) to destination
    // 00000000; of several, the one with the lowest metric. Over an interface whose name begins with "ww":
    // "wwan"; over any other: "wifi"; no default route, or a table that cannot be read: "none".
    static QString connectionTypeForRoutes(const QByteArray& table);

    // The user-defaults key under which the identifier is kept.
    static const QString IdentifierKey;
};

// The device facts: the default route's kind from the route table, the hardware address from an
// interface's address file, the identifier kept in the user defaults, and the profile's facts.
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/DeviceFacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The column line of the kernel's route table, separated by tabs. The tests lean on the second
// column (destination), the fourth (flags) and the seventh (metric).
const char* const Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Puts the rows below the header and ends each with a line feed; without rows the result is the
// header alone.
QByteArray routes(std::initializer_list<const char*> rows) {
    QByteArray table(Header);
    for (const char* row : rows) {
        table += row;
        table += '\n';
    }
    return table;
}

// Creates the missing parent folders first, so `net/en0/address` can be written in one call. The
// old content is dropped, and a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Device facts, profile and user defaults are shared by the whole process, so each test gets a
// defaults file in its own folder and the earlier state is put back afterwards.
class DeviceFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        savedProfile = DeviceProfile::current();
        // Keeps the identifier that a test creates out of the real user defaults.
        UserDefaults::setStandardPath(folder.filePath(QStringLiteral("defaults.plist")));
        // Drops overrides that may be left from before, so a test begins with the facts as they
        // are without replacement.
        DeviceFacts::reset();
    }
    void TearDown() override {
        DeviceFacts::reset();
        DeviceProfile::setCurrent(savedProfile);
        // Moves the defaults off the temporary file before `folder` is destroyed and removes it.
        UserDefaults::setStandardPath(QString());
    }

    QTemporaryDir folder;
    DeviceProfile savedProfile;
};

}  // namespace

TEST(DeviceFactsRoutes, TheDefaultRoutesInterfaceGivesTheConnectionType) {
    // Destination 00000000 marks a default route. Flags 0003 are the up bit (1) and the gateway
    // bit (2) together, and the metric is 100.
    const char* eth = "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0";
    const char* wlan = "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0";
    const char* wwan = "wwan0\t00000000\t0100000A\t0003\t0\t0\t700\t00000000\t0\t0\t0";
    // Flags 0002 keep the gateway bit but lack the up bit, so this default route does not count.
    const char* ethDown = "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0";
    // Up, but with a destination other than zero: a route to the local network, which says nothing
    // about the default one.
    const char* lan = "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0";
    const char* wwanBackup = "wwan0\t00000000\t0100000A\t0003\t0\t0\t900\t00000000\t0\t0\t0";
    const char* wwanPreferred = "wwan0\t00000000\t0100000A\t0003\t0\t0\t50\t00000000\t0\t0\t0";
    struct Case {
        const char* name;
        QByteArray table;
        const char* type;
    };
    // The lowest metric decides, whatever the row order: 100 beats 900 and gives wifi, 50 beats
    // 100 and gives wwan. At 600 against 600 the earlier row stays. A sign in the destination or a
    // hex digit in the metric spoils the row, although a lenient number parser might take
    // `+0000000` for zero.
    const Case cases[] = {
        {"default over eth0", routes({lan, eth}), "wifi"},
        {"default over wlan0", routes({wlan}), "wifi"},
        {"default over wwan0", routes({lan, wwan}), "wwan"},
        {"default route down", routes({ethDown, lan}), "none"},
        {"no default route", routes({lan}), "none"},
        {"header only", routes({}), "none"},
        {"empty", QByteArray(), "none"},
        {"garbage", QByteArray("\x01\xff garbage\n00000000 0003\n"), "none"},
        {"no header", QByteArray(eth) + '\n', "none"},
        {"lowest metric wins", routes({wwanBackup, eth}), "wifi"},
        {"lowest metric wins over ww", routes({eth, wwanPreferred}), "wwan"},
        {"equal metrics: the first", routes({wlan, "wwan0\t00000000\t0\t0003\t0\t0\t600\t0\t0\t0\t0"}),
         "wifi"},
        {"short row is no route", routes({"eth0\t00000000\t0101A8C0\t0003"}), "none"},
        {"signed destination is no route", routes({"eth0\t+0000000\t0\t0003\t0\t0\t0\t0\t0\t0\t0"}), "none"},
        {"hex metric is no route", routes({"eth0\t00000000\t0\t0003\t0\t0\t1F\t0\t0\t0\t0"}), "none"},
        {"carriage returns", routes({lan, eth}).replace('\n', "\r\n"), "wifi"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceFacts::connectionTypeForRoutes(c.table), QString::fromLatin1(c.type)) << c.name;
    }
}

TEST_F(DeviceFactsTest, TheConnectionTypeFollowsTheRouteFileAtEachCall) {
    const QString path = folder.filePath(QStringLiteral("route"));
    DeviceFacts::Overrides facts;
    // The reader is pointed at a file of the test's own, so the result does not depend on the
    // machine's network.
    facts.routeTablePath = path;
    DeviceFacts::setOverrides(facts);

    EXPECT_EQ(DeviceFacts::connectionType(), "none");  // missing file
    ASSERT_TRUE(writeFile(path, routes({"eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0"})));
    EXPECT_EQ(DeviceFacts::connectionType(), "wifi");
    ASSERT_TRUE(writeFile(path, routes({"wwan0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0"})));
    // The file changed between the calls without a new setOverrides(), so a remembered answer
    // would show up here as "wifi".
    EXPECT_EQ(DeviceFacts::connectionType(), "wwan");
    ASSERT_TRUE(writeFile(path, routes({})));
    EXPECT_EQ(DeviceFacts::connectionType(), "none");
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("folder"))));
    facts.routeTablePath = folder.filePath(QStringLiteral("folder"));  // not a file
    // The changed path is handed over again; the overrides are set as a whole.
    DeviceFacts::setOverrides(facts);
    EXPECT_EQ(DeviceFacts::connectionType(), "none");
}

TEST(DeviceFactsAddress, OnlySixTwoDigitHexNumbersAreAnAddress) {
    // A trailing line feed is accepted and the digits come out in upper case. `+f` and ` f` have
    // the right length but are not two hex digits, which a check by number conversion alone could
    // miss. Five or seven groups are refused as well.
    const std::pair<const char*, const char*> cases[] = {
        {"0a:1b:2c:3d:4e:5f\n", "0A:1B:2C:3D:4E:5F"},
        {"00:00:00:00:00:00", "00:00:00:00:00:00"},
        {"FF:ff:Ff:fF:00:01", "FF:FF:FF:FF:00:01"},
        {"", ""},
        {"0a:1b:2c:3d:4e", ""},
        {"0a:1b:2c:3d:4e:5f:60", ""},
        {"0a:1b:2c:3d:4e:5", ""},
        {"0a:1b:2c:3d:4e:5g", ""},
        {"0a:1b:2c:3d:4e:+f", ""},
        {"0a:1b:2c:3d:4e: f", ""},
        {"0a-1b-2c-3d-4e-5f", ""},
        {"00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00", ""},  // an InfiniBand address
    };
    for (const auto& [text, address] : cases) {
        EXPECT_EQ(DeviceFacts::hardwareAddressFromText(text), QString::fromLatin1(address)) << text;
    }
}

TEST_F(DeviceFactsTest, TheHardwareAddressComesFromTheInterfacesAddressFile) {
    const QString netFolder = folder.filePath(QStringLiteral("net"));
    // Collects the names that reach the index lookup, which lets the end of the test prove that
    // bad names were stopped before it.
    QList<QByteArray> asked;
    DeviceFacts::Overrides facts;
    facts.interfaceFolder = netFolder;
    // Replaces the system's lookup: 0 means that there is no such interface, and another number
    // means that it exists. en1 exists here but gets no address file below.
    facts.interfaceIndex = [&asked](const QByteArray& name) -> unsigned {
        asked.append(name);
        return name == "en0" || name == "en1" || name == "en2" ? 2 : 0;
    };
    DeviceFacts::setOverrides(facts);
    ASSERT_TRUE(writeFile(netFolder + QStringLiteral("/en0/address"), "0a:1b:2c:3d:4e:5f\n"));
    ASSERT_TRUE(writeFile(netFolder + QStringLiteral("/en2/address"), "not an address\n"));

    const DeviceFacts::HardwareAddress found = DeviceFacts::hardwareAddress(QStringLiteral("en0"));
    EXPECT_TRUE(found.ok());
    EXPECT_EQ(found.address, "0A:1B:2C:3D:4E:5F");

    struct Case {
        const char* name;
        QString failure;
    };
    // The failure tells which step gave up: eth7 stops at the index lookup, while en1 and en2 pass
    // it and stop at reading the address.
    const Case failures[] = {
        {"eth7", DeviceFacts::InterfaceIndexFailure},  // no such interface
        {"en1", DeviceFacts::ListReadFailure},         // the interface has no address file
        {"en2", DeviceFacts::ListReadFailure},         // the file holds no address
    };
    for (const Case& c : failures) {
        const DeviceFacts::HardwareAddress failed = DeviceFacts::hardwareAddress(QString::fromLatin1(c.name));
        EXPECT_FALSE(failed.ok()) << c.name;
        EXPECT_EQ(failed.failure, c.failure) << c.name;
        EXPECT_TRUE(failed.address.isEmpty()) << c.name;
    }

    // Names that are no plain interface name never reach the lookup or the folder.
    asked.clear();
    // The list holds path parts that would lead out of the folder, a line feed, a hidden name and
    // one of 16 characters; Linux interface names have 15 at most.
    for (const char* name : {"", "..", "../en0", "en0/..", "a/b", "en0\n", "sixteen-letters!", ".hidden"}) {
        EXPECT_EQ(DeviceFacts::hardwareAddress(QString::fromLatin1(name)).failure,
                  DeviceFacts::InterfaceIndexFailure)
            << name;
    }
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(DeviceFactsTest, WithoutTheInterfaceTheRealLookupFails) {
    // The real index lookup: no interface on any machine has this name.
    EXPECT_EQ(DeviceFacts::hardwareAddress(QStringLiteral("nosuchif0")).failure,
              DeviceFacts::InterfaceIndexFailure);
    // The loopback interface exists everywhere; its address file is read where the folder says.
    DeviceFacts::Overrides facts;
    // This folder is not created, so the address file under it cannot exist.
    facts.interfaceFolder = folder.filePath(QStringLiteral("empty"));
    DeviceFacts::setOverrides(facts);
    // The failure is the one for reading, not the one for the index, so the real lookup did find
    // `lo`.
    EXPECT_EQ(DeviceFacts::hardwareAddress(QStringLiteral("lo")).failure, DeviceFacts::ListReadFailure);
}

TEST_F(DeviceFactsTest, TheIdentifierIsAUuidKeptInTheUserDefaults) {
    // The defaults file is new, so this call has to make an identifier and keep it.
    const QString first = DeviceFacts::identifier();
    // Upper-case hex digits in groups of 8, 4, 4, 4 and 12. With the four hyphens that makes 36
    // characters, the size checked at the end.
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::anchoredPattern("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"))
            .match(first)
            .hasMatch())
        << first.toStdString();
    EXPECT_EQ(DeviceFacts::identifier(), first);
    EXPECT_EQ(UserDefaults::standard().string(DeviceFacts::IdentifierKey), first);

    // Kept in the file: a store read from it again hands out the same one.
    UserDefaults::standard().reload();
    // After the reload the value can only come from the file, so it must have been written there
    // by now.
    EXPECT_EQ(DeviceFacts::identifier(), first);

    // A kept value that is no identifier is replaced.
    UserDefaults::standard().setObject(DeviceFacts::IdentifierKey, QStringLiteral("{not-a-uuid}"));
    // The kept text does not have the form of a UUID, so it must not be handed out; the new value
    // takes its place in the defaults, as the next call shows.
    const QString replaced = DeviceFacts::identifier();
    EXPECT_NE(replaced, first);
    EXPECT_EQ(DeviceFacts::identifier(), replaced);

    // Wiped defaults: a new one.
    UserDefaults::standard().removeObject(DeviceFacts::IdentifierKey);
    const QString fresh = DeviceFacts::identifier();
    EXPECT_NE(fresh, replaced);
    EXPECT_EQ(fresh.size(), 36);
}

TEST_F(DeviceFactsTest, TheProfilesFactsAndTheSystemLocaleUnlessReplaced) {
    // The text names a base profile and then replaces single facts, separated by colons. The
    // result is dereferenced at once, so the name has to be a known one.
    DeviceProfile profile = *DeviceProfile::named(QStringLiteral("phone:system=4.2:machine=Phone3,1"));
    DeviceProfile::setCurrent(profile);
    EXPECT_EQ(DeviceFacts::systemVersion(), "4.2");
    EXPECT_EQ(DeviceFacts::machine(), "Phone3,1");
    EXPECT_EQ(DeviceFacts::screenWidth(), 320.0);
    EXPECT_EQ(DeviceFacts::localeName(), QLocale::system().name());
    // Without an override there are no carrier codes.
    EXPECT_TRUE(DeviceFacts::carrierMobileCountryCode().isEmpty());
    EXPECT_TRUE(DeviceFacts::carrierMobileNetworkCode().isEmpty());

    DeviceFacts::Overrides facts;
    facts.systemVersion = QStringLiteral("6.1.3");
    facts.machine = QStringLiteral("Phone5,2");
    facts.screenWidth = 320.5;
    facts.localeName = QStringLiteral("sv_SE");
    facts.carrierMobileCountryCode = QStringLiteral("240");
    // The code is text, not a number: as a number, 08 would lose its leading zero.
    facts.carrierMobileNetworkCode = QStringLiteral("08");
    // Not a UUID on purpose: a given identifier is handed out as it stands, without the check that
    // a kept one goes through.
    facts.identifier = QStringLiteral("GIVEN");
    DeviceFacts::setOverrides(facts);
    EXPECT_EQ(DeviceFacts::systemVersion(), "6.1.3");
    EXPECT_EQ(DeviceFacts::machine(), "Phone5,2");
    EXPECT_EQ(DeviceFacts::screenWidth(), 320.5);
    EXPECT_EQ(DeviceFacts::localeName(), "sv_SE");
    EXPECT_EQ(DeviceFacts::carrierMobileCountryCode(), "240");
    EXPECT_EQ(DeviceFacts::carrierMobileNetworkCode(), "08");
    EXPECT_EQ(DeviceFacts::identifier(), "GIVEN");
    // The replaced identifier must not reach the defaults, where it would outlive the override.
    EXPECT_FALSE(UserDefaults::standard().object(DeviceFacts::IdentifierKey).isValid());

    DeviceFacts::reset();
    // The profile set at the start is still current; reset() takes away the overrides alone.
    EXPECT_EQ(DeviceFacts::systemVersion(), "4.2");
    EXPECT_EQ(DeviceFacts::localeName(), QLocale::system().name());
}

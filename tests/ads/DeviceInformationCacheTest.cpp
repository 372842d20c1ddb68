// The device information cache: gathered once from the device facts, in the forms the ad requests
// carry; only the connection type follows the device at each call.
#include "ads/DeviceInformationCache.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/DeviceFacts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Creates missing parent folders and replaces an existing file. True means the file opened and
// took every byte. The QFile closes on return, so whoever reads the path next finds the whole
// text.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Collects what goes to Qt's log while it lives.
class LogCatcher {
public:
    // Clears the shared list first, so a catcher starts without the lines an earlier test left
    // behind.
    LogCatcher() {
        lines().clear();
        _previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                lines().append({type, text});
            });
    }
    ~LogCatcher() { qInstallMessageHandler(_previous); }
    // A copy would put the previous handler back a second time, perhaps while another catcher is
    // still listening.
    LogCatcher(const LogCatcher&) = delete;
    LogCatcher& operator=(const LogCatcher&) = delete;

    // Static because qInstallMessageHandler takes a plain function pointer: the handler can't
    // capture the catcher, so it reaches the lines through this function.
    static QList<std::pair<QtMsgType, QString>>& lines() {
        static QList<std::pair<QtMsgType, QString>> caught;
        return caught;
    }

private:
    QtMessageHandler _previous = nullptr;
};

// Points the device facts and the defaults file into a temporary folder, so no test depends on the
// machine it runs on. A test changes `facts` or writes files there, then calls gather() to get a
// cache built from them.
class DeviceInformationCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        UserDefaults::setStandardPath(folder.filePath(QStringLiteral("defaults.plist")));
        // A device whose every fact is known: no interface "en0", no route table.
        facts.systemVersion = QStringLiteral("6.1.3");
        facts.machine = QStringLiteral("Phone5,2");
        facts.screenWidth = 320.0;
        facts.localeName = QStringLiteral("en_US");
        // Index 0 is how if_nametoindex reports an unknown interface, so the address lookup fails
        // at its first step unless a test replaces this function.
        facts.interfaceIndex = [](const QByteArray&) { return 0u; };
        facts.interfaceFolder = folder.filePath(QStringLiteral("net"));
        facts.routeTablePath = folder.filePath(QStringLiteral("route"));
        DeviceFacts::setOverrides(facts);
        // Comes after the overrides: the next sharedCache() call gathers from whatever facts are
        // set at that moment.
        DeviceInformationCache::resetSharedCache();
    }
    void TearDown() override {
        DeviceInformationCache::resetSharedCache();
        DeviceFacts::reset();
        UserDefaults::setStandardPath(QString());
    }

    // The shared cache gathered anew from the facts.
    DeviceInformationCache& gather() {
        // Changes to `facts` are handed over again before the reset, or the new cache would be
        // gathered from the old facts. No test uses a reference from an earlier cache after this
        // call.
        DeviceFacts::setOverrides(facts);
        DeviceInformationCache::resetSharedCache();
        return DeviceInformationCache::sharedCache();
    }

    QTemporaryDir folder;
    DeviceFacts::Overrides facts;
};

}  // namespace

TEST_F(DeviceInformationCacheTest, TheFactsInTheFormsTheRequestsCarry) {
    const DeviceInformationCache& cache = DeviceInformationCache::sharedCache();
    EXPECT_EQ(&cache, &DeviceInformationCache::sharedCache());
    EXPECT_EQ(cache.machineVersion(), "6.1.3");
    EXPECT_EQ(cache.machine(), "Phone5,2");
    EXPECT_EQ(cache.screenwidth(), 320);
    EXPECT_EQ(cache.locale(), "en-US");
    EXPECT_EQ(cache.MCC(), "-1");  // no carrier
    EXPECT_EQ(cache.MNC(), "-1");
    EXPECT_EQ(cache.uniqueIdentifier(), DeviceFacts::identifier());
    EXPECT_EQ(cache.macAddress(), "if_nametoindex failure");
    EXPECT_EQ(cache.connectionType(), "none");

    // The codes are text, so "08" must keep its leading zero; as a number it would come back as 8.
    facts.carrierMobileCountryCode = QStringLiteral("240");
    facts.carrierMobileNetworkCode = QStringLiteral("08");
    DeviceInformationCache& withCarrier = gather();
    EXPECT_EQ(withCarrier.MCC(), "240");
    EXPECT_EQ(withCarrier.MNC(), "08");
    // Set through one reference and read through a new sharedCache() call: the setter changes the
    // shared object itself and needs no new gathering.
    withCarrier.setMCC(QStringLiteral("244"));
    EXPECT_EQ(DeviceInformationCache::sharedCache().MCC(), "244");
}

// The zh_Hant_TW case has two underscores; replacing just the first would give "zh-Hant_TW".
TEST_F(DeviceInformationCacheTest, TheLocaleHandsOutEveryUnderscoreAsAHyphen) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "en-US"}, {"sv", "sv"}, {"sv_SE", "sv-SE"}, {"zh_Hant_TW", "zh-Hant-TW"}, {"C", "C"},
    };
    for (const auto& [name, locale] : cases) {
        facts.localeName = QString::fromLatin1(name);
        EXPECT_EQ(gather().locale(), QString::fromLatin1(locale)) << name;
    }
}

TEST_F(DeviceInformationCacheTest, TheScreenWidthIsCutToWholePointsAndTakenOnce) {
    // 320.9 gives 320 and 0.5 gives 0, where rounding to nearest would turn 320.9 into 321.
    const std::pair<double, int> cases[] = {{320.0, 320}, {320.9, 320}, {768.0, 768}, {0.5, 0}};
    for (const auto& [width, points] : cases) {
        facts.screenWidth = width;
        EXPECT_EQ(gather().screenwidth(), points) << width;
    }
    facts.screenWidth = 320.0;
    const DeviceInformationCache& cache = gather();
    // The device now reports other values, but without a reset the cache keeps what it gathered:
    // 320 and "6.1.3".
    facts.screenWidth = 768.0;
    facts.systemVersion = QStringLiteral("7.0");
    DeviceFacts::setOverrides(facts);
    EXPECT_EQ(DeviceInformationCache::sharedCache().screenwidth(), 320);
    EXPECT_EQ(cache.machineVersion(), "6.1.3");
}

TEST_F(DeviceInformationCacheTest, AMissingInterfaceGivesTheFailureTextAndLogsIt) {
    // Must exist before the first sharedCache() call, because the warning is logged while the
    // cache gathers.
    LogCatcher log;
    const DeviceInformationCache& cache = DeviceInformationCache::sharedCache();
    EXPECT_EQ(cache.macAddress(), "if_nametoindex failure");
    ASSERT_EQ(LogCatcher::lines().size(), 1);
    EXPECT_EQ(LogCatcher::lines()[0].first, QtWarningMsg);
    EXPECT_EQ(LogCatcher::lines()[0].second, "Error: if_nametoindex failure");

    // The interface without an address file: the step reading the list fails.
    LogCatcher::lines().clear();
    // Index 2 gets "en0" past the first step. The folder still holds no address file, so the next
    // step fails and gives a different text.
    facts.interfaceIndex = [](const QByteArray& name) { return name == "en0" ? 2u : 0u; };
    EXPECT_EQ(gather().macAddress(), "sysctl msgBuffer failure");
    ASSERT_EQ(LogCatcher::lines().size(), 1);
    EXPECT_EQ(LogCatcher::lines()[0].second, "Error: sysctl msgBuffer failure");
}

TEST_F(DeviceInformationCacheTest, TheAddressOfEn0InUpperCase) {
    LogCatcher log;
    facts.interfaceIndex = [](const QByteArray& name) { return name == "en0" ? 2u : 0u; };
    // Written before gather(), which reads it. The file ends in a newline, as the system's own
    // address files do, and the expected address has none.
    ASSERT_TRUE(writeFile(*facts.interfaceFolder + QStringLiteral("/en0/address"), "0a:1b:2c:3d:4e:5f\n"));
    DeviceInformationCache& cache = gather();
    EXPECT_EQ(cache.macAddress(), "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(cache.getMacAddress(), "0A:1B:2C:3D:4E:5F");
    EXPECT_TRUE(LogCatcher::lines().isEmpty());

    // Gathered once: a changed file changes what is asked anew, not the cached address.
    ASSERT_TRUE(writeFile(*facts.interfaceFolder + QStringLiteral("/en0/address"), "ff:ee:dd:cc:bb:aa\n"));
    EXPECT_EQ(cache.macAddress(), "0A:1B:2C:3D:4E:5F");
    // The two getters part here: macAddress() returns the gathered text, while getMacAddress()
    // reads the file again.
    EXPECT_EQ(cache.getMacAddress(), "FF:EE:DD:CC:BB:AA");
}

TEST_F(DeviceInformationCacheTest, TheConnectionTypeFollowsTheDefaultRouteAtEachCall) {
    const QByteArray header =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // The same cache serves all four answers below, with no gather() between them, so each change
    // of answer comes from reading the route table again. At first the file doesn't exist, which
    // counts as no connection.
    const DeviceInformationCache& cache = DeviceInformationCache::sharedCache();
    EXPECT_EQ(cache.connectionType(), "none");
    ASSERT_TRUE(writeFile(*facts.routeTablePath,
                          header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"));
    EXPECT_EQ(cache.connectionType(), "wifi");
    ASSERT_TRUE(writeFile(*facts.routeTablePath,
                          header + "wwan0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"));
    EXPECT_EQ(cache.connectionType(), "wwan");
    // Same interface and destination as the row before; just the flags differ. 0003 has the lowest
    // bit set, which marks a route as up in Linux's table, and 0002 lacks it, so this default
    // route doesn't count.
    ASSERT_TRUE(writeFile(*facts.routeTablePath,
                          header + "wwan0\t00000000\t0100000A\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"));
    EXPECT_EQ(cache.connectionType(), "none");
}

TEST_F(DeviceInformationCacheTest, TheIdentifierIsKeptAcrossCachesUntilTheDefaultsAreWiped) {
    const QString first = DeviceInformationCache::sharedCache().uniqueIdentifier();
    // Upper-case UUID text: 32 hex digits in groups of 8, 4, 4, 4 and 12, plus 4 hyphens, which
    // makes the 36 characters checked at the end.
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::anchoredPattern("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"))
            .match(first)
            .hasMatch())
        << first.toStdString();
    EXPECT_EQ(DeviceInformationCache::sharedCache().uniqueIdentifier(), first);
    EXPECT_EQ(gather().uniqueIdentifier(), first);

    // The same defaults file read by a fresh store (a new start of the application).
    UserDefaults::setStandardPath(folder.filePath(QStringLiteral("defaults.plist")));
    // Both the cache and the store are new here, so the identifier can match only if it was
    // written to the defaults file.
    EXPECT_EQ(gather().uniqueIdentifier(), first);

    // Wiped: a fresh installation.
    UserDefaults::setStandardPath(folder.filePath(QStringLiteral("wiped.plist")));
    // This path has no file yet, so nothing stored can be found and a new identifier is made.
    const QString fresh = gather().uniqueIdentifier();
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh.size(), 36);
}

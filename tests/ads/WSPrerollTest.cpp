// The preroll configuration and the roll comment: which applications a configuration names, the
// addresses, gap, flag and length it gives, the roll's attributes, and the placeholders filled into the
// addresses with the device's facts, the settings and the ad user agent, then escaped once.
#include "ads/DeviceInformationCache.h"
#include "ads/WSAdReply.h"
#include "ads/WSPreroll.h"
#include "core/Globals.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/services/DeviceFacts.h"
#include "tests/core/CoreFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace {

// The MD5 of the text the device facts give for the hardware address when there is no "en0".
constexpr char kNoInterfaceID[] = "04bab7ee75b9a58d39b8dc54e8851084";

// Collects what goes to Qt's log while it lives.
class LogCatcher {
public:
    // Starts with an empty list, so lines caught by an earlier catcher do not count for this one.
    // Qt takes the handler as a plain function pointer, so the lambda captures nothing and reaches
    // the list through the static lines().
    LogCatcher() {
        lines().clear();
        _previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines().append(text); });
    }
    // Gives Qt back the handler that was in force before, which the constructor got as the result
    // of installing its own.
    ~LogCatcher() { qInstallMessageHandler(_previous); }
    // A copy would put the old handler back a second time when it is destroyed, perhaps while the
    // first catcher still needs its own.
    LogCatcher(const LogCatcher&) = delete;
    LogCatcher& operator=(const LogCatcher&) = delete;

    // The list is shared by the whole process and outlives the catcher. It is returned by
    // reference so that a test can clear it between two steps and look at the second one alone.
    static QStringList& lines() {
        static QStringList caught;
        return caught;
    }
    // Other parts of the code may log too, so a test picks its lines by their beginning instead of
    // comparing the whole log.
    static QStringList linesStartingWith(const QString& start) {
        QStringList found;
        for (const QString& line : lines()) {
            if (line.startsWith(start)) {
                found << line;
            }
        }
        return found;
    }

private:
    // Set by the constructor's body, once the new handler is installed.
    QtMessageHandler _previous = nullptr;
};

// Compares the escaped form, where "%20" and a space differ. The encoded bytes are ASCII, so
// reading them as Latin-1 loses nothing.
QString encoded(const QUrl& url) {
    return QString::fromLatin1(url.toEncoded());
}

// Keeps order and repeats, so comparing with an expected list also checks the order of the
// addresses.
QStringList encoded(const QList<QUrl>& urls) {
    QStringList texts;
    for (const QUrl& url : urls) {
        texts << encoded(url);
    }
    return texts;
}

// A configuration read for the application "1234".
std::unique_ptr<WSPreroll> configuration(const char* xml, const char* appID = "1234") {
    // The ID and the name are in place before the parsing, because the apps elements are matched
    // against the ID while the data is read. Changing the ID afterwards would not be the same
    // test.
    auto preroll = std::make_unique<WSPreroll>();
    preroll->setAppID(QString::fromLatin1(appID));
    preroll->setApplicationName(QStringLiteral("radio1"));
    // The byte array ends at the text's terminating zero, so "" gives empty data, which the params
    // table uses as its last case.
    preroll->parseData(QByteArray(xml));
    return preroll;
}

// Reads one roll comment for the application name "radio1". An empty optional differs from an ID
// that matches nothing: it means that there is no delegate to ask. The text is read as UTF-8.
WSPreroll::Roll roll(const char* code, std::optional<QString> appID = QStringLiteral("1234")) {
    return WSPreroll::readRoll(QString::fromUtf8(code), QStringLiteral("radio1"), appID);
}

// Gives the tests a known device and known settings, so that the placeholders have predictable
// values. The settings hold an audio ID, and the device has no "en0", which makes the group ID
// equal to kNoInterfaceID until a test changes the overrides.
class WSPrerollTest : public CoreFixture {
protected:
    // The base fixture comes first, because the settings file and the bundle are made with its
    // helpers. If the assertion on the temporary folder fails, the test body is skipped, but
    // TearDown still runs.
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_TRUE(facts.isValid());
        // Has to be written before loadSettings() below reads it. The audio ID contains a space on
        // purpose: it shows up as "aud%2077" once it is filled into an address and escaped.
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{{QStringLiteral("Application Version"), QStringLiteral("1.0")},
                               {QStringLiteral("Widespace"), QVariantMap{{QStringLiteral("Adswizz Audio ID"),
                                                                          QStringLiteral("aud 77")}}}});
        useBundle();
        globals = std::make_unique<Globals>();
        // The shared pointer is a plain one and the fixture stays the owner, so TearDown clears it
        // before deleting the object.
        Globals::setShared(globals.get());
        globals->loadSettings();
        // A device without "en0".
        overrides.interfaceIndex = [](const QByteArray&) { return 0u; };
        // Just paths so far: nothing exists at either of them until a test creates it, as the
        // group ID test does for "en0".
        overrides.interfaceFolder = facts.filePath(QStringLiteral("net"));
        overrides.routeTablePath = facts.filePath(QStringLiteral("route"));
        DeviceFacts::setOverrides(overrides);
        // The cache is dropped after the overrides are set, so that the next question about the
        // device is answered from them and not from what an earlier test left.
        DeviceInformationCache::resetSharedCache();
    }
    // Undoes SetUp in reverse: the cache and the device facts go first, then the shared pointer,
    // then the settings object it pointed to, and the base fixture last.
    void TearDown() override {
        DeviceInformationCache::resetSharedCache();
        DeviceFacts::reset();
        Globals::setShared(nullptr);
        globals.reset();
        CoreFixture::TearDown();
    }

    // The folder and its contents are removed when the fixture is destroyed.
    QTemporaryDir facts;
    // Kept as a member so that a test can change one entry and set the whole again. The change
    // counts after another setOverrides() and a cache reset.
    DeviceFacts::Overrides overrides;
    std::unique_ptr<Globals> globals;
};

}  // namespace

// The number is multiplied by its unit: "1.5h" is 1.5 × 3600 = 5400, " 7m" is 7 × 60 = 420, and
// "90" without a unit is seconds. A unit without a number, other text and the empty text give 0,
// and so does "-1e999h", whose number is beyond the range of a double.
TEST_F(WSPrerollTest, TheGapTextIsANumberWithAnOptionalUnitInAnyCase) {
    const std::pair<const char*, double> cases[] = {
        {"5m", 300}, {"1.5h", 5400}, {"90", 90}, {"45S", 45}, {"59.9", 59.9}, {"2H", 7200},
        {"10s", 10}, {" 7m", 420},   {"m", 0},   {"x", 0},    {"", 0},        {"-1e999h", 0},
    };
    for (const auto& [text, seconds] : cases) {
        // The params element sits inside an apps element that names the application, since the
        // values of a params element count once the application is included.
        const std::string xml = std::string("<apps include=\"1234\"><params gap=\"") + text + "\"/></apps>";
        const auto preroll = configuration(xml.c_str());
        EXPECT_DOUBLE_EQ(preroll->gap(), seconds) << text;
    }
}

// Reading goes in document order and keeps two separate flags, included and excluded. A params
// element gives its address if, at that point, the first is set and the second is not. The flags
// outlast the closing of the apps element, so a params element may be inside it or follow it.
TEST_F(WSPrerollTest, ParamsCountOnlyAfterAnAppsElementIncludedAndNoneExcluded) {
    struct Case {
        const char* xml;
        const char* appID;
        QStringList urls;
        bool included;
        bool excluded;
    };
    // The list is split at commas, and the entries are compared ignoring case but not spaces:
    // "RADIO" matches "radio", while " all" in "12, all" is not "all". When one element both
    // includes and excludes the application, both flags are set and the exclusion decides. An
    // address read before the apps element is not picked up later.
    const Case cases[] = {
        {R"(<r><apps include="12,all"/><params url="http://127.0.0.1/a"/></r>)",
         "1234",
         {"http://127.0.0.1/a"},
         true,
         false},
        {R"(<r><apps include="12,all"/><apps exclude="all"/><params url="http://127.0.0.1/a"/></r>)",
         "1234",
         {},
         true,
         true},
        {R"(<r><params url="http://127.0.0.1/early"/><apps include="1234"/><params url="http://127.0.0.1/late"/></r>)",
         "1234",
         {"http://127.0.0.1/late"},
         true,
         false},
        {R"(<apps include="1234"><params url="http://127.0.0.1/inside"/></apps>)",
         "1234",
         {"http://127.0.0.1/inside"},
         true,
         false},
        {R"(<r><apps include="12,99"/><params url="http://127.0.0.1/a"/></r>)", "1234", {}, false, false},
        {R"(<r><apps include="RADIO"/><params url="http://127.0.0.1/a"/></r>)",
         "radio",
         {"http://127.0.0.1/a"},
         true,
         false},
        {R"(<r><apps include="12, all"/><params url="http://127.0.0.1/a"/></r>)", "1234", {}, false, false},
        {R"(<r><apps include="all" exclude="1234"/><params url="http://127.0.0.1/a"/></r>)",
         "1234",
         {},
         true,
         true},
        // Reading stops at the error; what came before stays.
        {R"(<r><apps include="all"/><params url="http://127.0.0.1/a"/><params url=broken/></r>)",
         "1234",
         {"http://127.0.0.1/a"},
         true,
         false},
        {"", "1234", {}, false, false},
    };
    for (const Case& c : cases) {
        // A new object for each case, because the flags and addresses would otherwise carry over
        // from the case before.
        const auto preroll = configuration(c.xml, c.appID);
        EXPECT_EQ(encoded(preroll->urls()), c.urls) << c.xml;
        EXPECT_EQ(preroll->included(), c.included) << c.xml;
        EXPECT_EQ(preroll->excluded(), c.excluded) << c.xml;
    }
}

// Addresses add up while single values are replaced: the gap goes from 300 to 90 and the length
// from 30 to 12.5. The second params element follows the closed apps element and still counts.
TEST_F(WSPrerollTest, TwoParamsGiveTwoAddressesInOrderAndTheSecondsValuesWin) {
    const auto preroll = configuration(R"(<r><apps include="all">
        <params url="http://127.0.0.1/first" gap="5m" closeable="YES" maxlength="30"/>
        </apps><params url="http://127.0.0.1/second" gap="90" closeable="no" maxlength="12.5"/></r>)");
    EXPECT_EQ(encoded(preroll->urls()), QStringList({"http://127.0.0.1/first", "http://127.0.0.1/second"}));
    EXPECT_DOUBLE_EQ(preroll->gap(), 90);
    EXPECT_FALSE(preroll->closeable());
    EXPECT_DOUBLE_EQ(preroll->maxLength(), 12.5);

    // A second params without the values leaves those of the first.
    const auto kept = configuration(R"(<apps include="all">
        <params url="http://127.0.0.1/first" gap="1h" closeable="1" maxlength="30"/>
        <params url="http://127.0.0.1/second"/></apps>)");
    // Both addresses are there, although the second element has nothing but its address. The gap
    // stays at 1 × 3600, so a missing attribute is not read as 0.
    EXPECT_EQ(kept->urls().size(), 2);
    EXPECT_DOUBLE_EQ(kept->gap(), 3600);
    EXPECT_TRUE(kept->closeable());
    EXPECT_DOUBLE_EQ(kept->maxLength(), 30);
}

// Leading spaces, one sign and zeros are passed over, and the next character decides: Y, T or a
// digit from 1 to 9 means true. So " +007" reaches the 7 and is true, "0.5" stops at the point and
// is false, and "Yellow" counts by its first letter alone.
TEST_F(WSPrerollTest, FlagTextsReadAsThePlatformReadsThem) {
    const std::pair<const char*, bool> cases[] = {
        {"YES", true}, {"yes", true},   {"true", true},   {"T", true},   {"1", true},      {"9", true},
        {"-1", true},  {" +007", true}, {"Yellow", true}, {"NO", false}, {"no", false},    {"0", false},
        {"00", false}, {"0.5", false},  {"", false},      {"  ", false}, {"false", false}, {"+", false},
    };
    for (const auto& [text, flag] : cases) {
        EXPECT_EQ(WSPreroll::flagValue(QString::fromLatin1(text)), flag) << text;
    }
}

// Existing escapes such as "%5B" stay as they are, while characters that may not stand in an
// address are escaped as UTF-8 bytes, so "é" becomes "%C3%A9". A percent sign that starts no
// escape, as in "p=100%", becomes "%25".
TEST_F(WSPrerollTest, AnAddressIsEscapedOnceAndOnlyThat) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8080/vast?id=7&x=1", "http://127.0.0.1:8080/vast?id=7&x=1"},
        {"http://127.0.0.1/vast?q=a b|c{1}", "http://127.0.0.1/vast?q=a%20b%7Cc%7B1%7D"},
        {"http://127.0.0.1/vast?n=\xc3\xa9", "http://127.0.0.1/vast?n=%C3%A9"},
        {"http://127.0.0.1/t?list=%5B1%5D", "http://127.0.0.1/t?list=%5B1%5D"},
        {"http://127.0.0.1/vast?q=a%20b%7Cc", "http://127.0.0.1/vast?q=a%20b%7Cc"},
        {"http://127.0.0.1/vast?p=100%", "http://127.0.0.1/vast?p=100%25"},
    };
    for (const auto& [text, address] : cases) {
        const QUrl url = WSPreroll::urlFromString(QString::fromUtf8(text), QString(), false);
        EXPECT_EQ(encoded(url), QString::fromLatin1(address)) << text;
        // Passing the result through again must change nothing, or an address handled twice would
        // end up with "%2520" for a space.
        EXPECT_EQ(encoded(WSPreroll::urlFromString(encoded(url), QString(), false)), encoded(url)) << text;
    }
}

// A placeholder is filled before the escaping, so the expected values are the escaped ones, and
// the user agent goes through legalURL() for the comparison. It is replaced at each occurrence,
// and a name that is not known, such as *NONE*, stays in the address.
TEST_F(WSPrerollTest, ThePlaceholdersAreFilledEverywhere) {
    const QString ua = PercentEncoding::legalURL(WSAdReply::userAgent());
    const QString id = QString::fromLatin1(kNoInterfaceID);
    const std::pair<const char*, QString> cases[] = {
        {"http://127.0.0.1/v?g=*GROUPMID*&h=*GROUPMID*", "http://127.0.0.1/v?g=" + id + "&h=" + id},
        {"http://127.0.0.1/v?app=*APPID*", "http://127.0.0.1/v?app=radio1"},
        {"http://127.0.0.1/v?a=*ADSWIZZAUDIOID*", "http://127.0.0.1/v?a=aud%2077"},
        {"http://127.0.0.1/v?ua=*GROUPMUSERAGENT*", "http://127.0.0.1/v?ua=" + ua},
        {"http://127.0.0.1/v?other=*NONE*", "http://127.0.0.1/v?other=*NONE*"},
    };
    for (const auto& [text, address] : cases) {
        EXPECT_EQ(
            encoded(WSPreroll::urlFromString(QString::fromLatin1(text), QStringLiteral("radio1"), false)),
            address)
            << text;
    }
    // Shows that the expected user agent text really is in escaped form, so the comparison above
    // also covers the escaping.
    EXPECT_FALSE(ua.contains(QLatin1Char(' ')));

    // Without an application name or settings value the placeholders stay.
    EXPECT_EQ(
        encoded(WSPreroll::urlFromString(QStringLiteral("http://127.0.0.1/v?app=*APPID*"), QString(), false)),
        "http://127.0.0.1/v?app=*APPID*");
    // Takes away the settings for the rest of this test. TearDown clears the pointer again, which
    // does no harm.
    Globals::setShared(nullptr);
    EXPECT_EQ(encoded(WSPreroll::urlFromString(QStringLiteral("http://127.0.0.1/v?a=*ADSWIZZAUDIOID*"),
                                               QString(), false)),
              "http://127.0.0.1/v?a=*ADSWIZZAUDIOID*");
}

// Runs through both ways to a group ID: first without the interface, where the failure text is
// hashed, then with an "en0" whose address comes from a file in the temporary folder.
TEST_F(WSPrerollTest, TheGroupIDIsTheMD5OfTheHardwareAddress) {
    // No "en0": the failure text's MD5.
    EXPECT_EQ(DeviceInformationCache::sharedCache().macAddress(), "if_nametoindex failure");
    EXPECT_EQ(encoded(WSPreroll::urlFromString(QStringLiteral("http://127.0.0.1/v?g=*GROUPMID*"), QString(),
                                               false)),
              QStringLiteral("http://127.0.0.1/v?g=") + QString::fromLatin1(kNoInterfaceID));

    // An index other than 0 means that the interface exists, so from here on "en0" is found and
    // other names are not.
    overrides.interfaceIndex = [](const QByteArray& name) { return name == "en0" ? 2u : 0u; };
    QDir().mkpath(*overrides.interfaceFolder + QStringLiteral("/en0"));
    QFile file(*overrides.interfaceFolder + QStringLiteral("/en0/address"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written in lower case with a line end, while the expected hash below is taken from the
    // upper-case text without one. This checks that the address is brought into that form before
    // it is hashed.
    file.write("0a:1b:2c:3d:4e:5f\n");
    // Closing writes out the buffered bytes, so they are in the file before the address is read.
    file.close();
    DeviceFacts::setOverrides(overrides);
    // The first half of the test has already asked the cache for the address, so the cache has to
    // go before the new interface can be seen.
    DeviceInformationCache::resetSharedCache();
    const QString md5 = Globals::MD5FromData("0A:1B:2C:3D:4E:5F");
    // Makes sure that the expected value is a real hash. An empty text on both sides would
    // otherwise pass the comparison below.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(md5).hasMatch());
    EXPECT_EQ(encoded(WSPreroll::urlFromString(QStringLiteral("http://127.0.0.1/v?g=*GROUPMID*"), QString(),
                                               false)),
              QStringLiteral("http://127.0.0.1/v?g=") + md5);
}

// The pattern asks for exactly eight characters, so a small number has to be padded with zeros in
// front.
TEST_F(WSPrerollTest, RandomIsAlwaysEightDigits) {
    const QRegularExpression eight(QStringLiteral("^[0-9]{8}$"));
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString digits = WSPreroll::randomDigits();
        ASSERT_TRUE(eight.match(digits).hasMatch()) << digits.toStdString();
        seen.insert(digits);
    }
    // The set drops repeats. The limit leaves room for up to 99 chance repeats in 2000 draws, but
    // fails if the numbers come from a narrow range.
    EXPECT_GT(seen.size(), 1900);
    // One number for every occurrence.
    const QString address = encoded(WSPreroll::urlFromString(
        QStringLiteral("http://127.0.0.1/v?r=*RANDOM*&s=*RANDOM*"), QString(), false));
    // Captures both numbers separately, so that they can be compared with each other and not just
    // checked for their form.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^http://127.0.0.1/v\\?r=([0-9]{8})&s=([0-9]{8})$")).match(address);
    ASSERT_TRUE(match.hasMatch()) << address.toStdString();
    EXPECT_EQ(match.captured(1), match.captured(2));
}

// The last argument of urlFromString() turns the log line on, and an empty name is logged as
// "(null)". Parsing a configuration with one address gives exactly one such line.
TEST_F(WSPrerollTest, TheConfigurationLogsTheApplicationNameAndTheRollDoesNot) {
    LogCatcher log;
    const auto preroll = configuration(R"(<apps include="all"><params url="http://127.0.0.1/a"/></apps>)");
    EXPECT_EQ(LogCatcher::linesStartingWith(QStringLiteral("applicationName")),
              QStringList({"applicationName : radio1"}));
    LogCatcher::lines().clear();
    EXPECT_EQ(WSPreroll::urlFromString(QStringLiteral("http://127.0.0.1/a"), QString(), true).isValid(),
              true);
    EXPECT_EQ(LogCatcher::linesStartingWith(QStringLiteral("applicationName")),
              QStringList({"applicationName : (null)"}));

    LogCatcher::lines().clear();
    // The roll is read with the name "radio1" and fills a placeholder with it, so the missing line
    // is not due to a missing name.
    EXPECT_EQ(roll(R"(<!-- preroll url="http://127.0.0.1/a?app=*APPID*" -->)").urls.size(), 1);
    EXPECT_TRUE(LogCatcher::linesStartingWith(QStringLiteral("applicationName")).isEmpty());
}

// The address is escaped for use in a URL first and then for XML: the space becomes "%20", "%5B"
// is left alone and "&" becomes "&amp;". The placeholder stays unfilled in the text and gets its
// value when the configuration is parsed.
TEST_F(WSPrerollTest, TheFixedVastConfigurationNamesTheAddressEscapedOnce) {
    const QString address = QStringLiteral("http://127.0.0.1/vast?a=1&b=%5B2%5D&c=x y&g=*GROUPMID*");
    const QString text = WSPreroll::fixedVastConfiguration(address);
    EXPECT_EQ(
        text,
        "<!-- adconf --><apps include=\"all\"> <params "
        "url=\"http://127.0.0.1/vast?a=1&amp;b=%5B2%5D&amp;c=x%20y&amp;g=*GROUPMID*\"> </params></apps>");

    auto preroll = std::make_unique<WSPreroll>();
    preroll->setAppID(QStringLiteral("1234"));
    // The leading comment is cut off, so the parser gets the text from the apps element on.
    // Parsing turns "&amp;" back into "&", and the address comes out escaped once, not twice.
    preroll->parseData(text.mid(QStringLiteral("<!-- adconf -->").size()).toUtf8());
    EXPECT_EQ(encoded(preroll->urls()), QStringList({"http://127.0.0.1/vast?a=1&b=%5B2%5D&c=x%20y&g=" +
                                                     QString::fromLatin1(kNoInterfaceID)}));
    // A quote in the address cannot end the attribute.
    EXPECT_FALSE(
        WSPreroll::fixedVastConfiguration(QStringLiteral("http://127.0.0.1/\"><x")).contains("\"><x"));
}

// A comment without its closing "-->" counts as failed. One without readable attributes is not a
// failure, but has a gap of 0 and no addresses. With attributes the gap is 30, even where the roll
// says gap="600".
TEST_F(WSPrerollTest, TheRollComment) {
    struct Case {
        const char* code;
        bool failed;
        bool hasAttributes;
        double gap;
        int closable;
        QStringList urls;
    };
    // "YES" in capitals gives closable 1, and other texts are read as whole numbers: "yes" and "x"
    // give 0, "2" gives 2, and 99999999999 is held at 2147483647. Attribute names must match in
    // case and in full, so URL and xurl name no address. Text before the comment is skipped.
    const Case cases[] = {
        {R"(<!-- preroll url="http://127.0.0.1/a" gap="600" -->)",
         false,
         true,
         30,
         0,
         {"http://127.0.0.1/a"}},
        {R"(<!-- preroll -->)", false, false, 0, 0, {}},
        {"<!-- preroll \t -->", false, false, 0, 0, {}},
        {R"(<!-- preroll url="http://127.0.0.1/a")", true, false, 0, 0, {}},
        {R"(<!-- preroll closable="YES" -->)", false, true, 30, 1, {}},
        {R"(<!-- preroll closable="yes" -->)", false, true, 30, 0, {}},
        {R"(<!-- preroll closable="2" -->)", false, true, 30, 2, {}},
        {R"(<!-- preroll closable="99999999999" -->)", false, true, 30, 2147483647, {}},
        {R"(<!-- preroll closable="x" -->)", false, true, 30, 0, {}},
        // Tried in name order.
        {R"(<!-- preroll url2="http://127.0.0.1/2" url="http://127.0.0.1/0" url1="http://127.0.0.1/1" -->)",
         false,
         true,
         30,
         0,
         {"http://127.0.0.1/0", "http://127.0.0.1/1", "http://127.0.0.1/2"}},
        // Every "&" as "&amp;", an existing one as it stands.
        {R"(<!-- preroll url="http://127.0.0.1/v?a=1&b=2&amp;c=3" -->)",
         false,
         true,
         30,
         0,
         {"http://127.0.0.1/v?a=1&b=2&c=3"}},
        {"<!-- preroll url=\"http://127.0.0.1/v?g=*GROUPMID*&q=a b\" -->",
         false,
         true,
         30,
         0,
         {QStringLiteral("http://127.0.0.1/v?g=") + QString::fromLatin1(kNoInterfaceID) + "&q=a%20b"}},
        // Not XML attributes: nothing is read.
        {R"(<!-- preroll url=http://127.0.0.1/a -->)", false, false, 0, 0, {}},
        {R"(<p>before</p><!-- preroll URL="http://127.0.0.1/a" xurl="http://127.0.0.1/b" -->)",
         false,
         true,
         30,
         0,
         {}},
    };
    for (const Case& c : cases) {
        const WSPreroll::Roll r = roll(c.code);
        EXPECT_EQ(r.failed, c.failed) << c.code;
        EXPECT_EQ(r.hasAttributes, c.hasAttributes) << c.code;
        EXPECT_DOUBLE_EQ(r.gap, c.gap) << c.code;
        EXPECT_EQ(r.closable, c.closable) << c.code;
        EXPECT_EQ(encoded(r.urls), c.urls) << c.code;
        // None of these rolls has a blacklist or banner attribute, so both results must keep their
        // initial values.
        EXPECT_FALSE(r.blacklisted) << c.code;
        EXPECT_TRUE(r.forcedBannerHTML.isEmpty()) << c.code;
    }
}

// The list is split at commas, and "1234" is its second entry. The roll also has an address and a
// banner, so the empty results show that the blacklist takes precedence over both.
TEST_F(WSPrerollTest, ABlacklistedApplicationGetsNothingOfTheRoll) {
    const char* code = R"(<!-- preroll url="http://127.0.0.1/a" blacklist="12,1234" banner="YES" -->
        <img src="http://127.0.0.1/b.png">)";
    const WSPreroll::Roll blacklisted = roll(code);
    EXPECT_TRUE(blacklisted.blacklisted);
    EXPECT_TRUE(blacklisted.urls.isEmpty());
    EXPECT_TRUE(blacklisted.forcedBannerHTML.isEmpty());

    // Exact matches only; without a delegate no blacklist applies.
    for (const std::optional<QString>& appID :
         {std::optional<QString>(QStringLiteral("123")), std::optional<QString>(QStringLiteral("12345")),
          std::optional<QString>(QStringLiteral("1234 ")), std::optional<QString>()}) {
        // The same roll with an ID that merely resembles an entry, or with none, keeps its
        // address. The trailing space in "1234 " is enough to prevent a match.
        const WSPreroll::Roll r = roll(code, appID);
        EXPECT_FALSE(r.blacklisted) << appID.value_or(QStringLiteral("none")).toStdString();
        EXPECT_EQ(r.urls.size(), 1);
    }
}

// What follows the comment becomes the banner, with the white space at both ends removed: the line
// end and tab before the image and the space and line end after it are gone. The address of the
// roll is kept beside it.
TEST_F(WSPrerollTest, ABannerRollMakesTheRestTheCompanionBanner) {
    const WSPreroll::Roll r = roll(
        "<!-- preroll url=\"http://127.0.0.1/a\" banner=\"YES\" -->\r\n\t <img "
        "src=\"http://127.0.0.1/b.png\"> \n");
    EXPECT_EQ(r.forcedBannerHTML, "<img src=\"http://127.0.0.1/b.png\">");
    EXPECT_EQ(r.urls.size(), 1);

    // With banner="NO" or no banner attribute, the HTML after the comment is not taken over.
    EXPECT_TRUE(roll("<!-- preroll url=\"http://127.0.0.1/a\" banner=\"NO\" --><img src=\"x.png\">")
                    .forcedBannerHTML.isEmpty());
    EXPECT_TRUE(
        roll("<!-- preroll url=\"http://127.0.0.1/a\" --><img src=\"x.png\">").forcedBannerHTML.isEmpty());
    // The first "-->" ends the comment.
    EXPECT_EQ(roll("<!-- preroll banner=\"1\" --><b>--></b>").forcedBannerHTML, "<b>--></b>");
}

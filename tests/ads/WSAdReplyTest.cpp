// The ad request address and the reading and clamping of the engine's reply.
#include "ads/WSAdReply.h"

#include "ads/Ads.h"
#include "ads/DeviceInformationCache.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/DeviceFacts.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace {

// Scheme, host and port only; requestAddress adds the path and the query. The tests just build and
// compare addresses with it, so nothing needs to listen there.
const QString kEngine = QStringLiteral("http://127.0.0.1:8765");

// A fixed phone without a carrier, filled in by hand so that no device state is read. The cases
// below copy it and change one or two fields each.
WSAdReply::RequestFacts phoneFacts() {
    WSAdReply::RequestFacts facts;
    facts.uniqueIdentifier = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000BEEF");
    facts.screenwidth = 320;
    // Without a carrier both codes are the text "-1", and the address carries them like that
    // instead of leaving the parameters out.
    facts.MNC = QStringLiteral("-1");
    facts.MCC = QStringLiteral("-1");
    // The comma makes this value need encoding: it has to appear as Phone5%2C2 in the address.
    facts.machine = QStringLiteral("Phone5,2");
    facts.machineVersion = QStringLiteral("6.1.3");
    facts.locale = QStringLiteral("en-US");
    facts.connectionType = QStringLiteral("wifi");
    return facts;
}

// The query values of an address as the engine reads them back.
QString queryValue(const QString& address, const char* key) {
    // StrictMode makes an address with illegal characters invalid, so its values come back empty
    // and the comparison fails instead of being repaired quietly. FullyDecoded also turns %25 and
    // %26 back into their characters.
    return QUrlQuery(QUrl(address, QUrl::StrictMode))
        .queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// A reply dictionary from the text of its members.
QByteArray replyWith(const char* members) {
    // The comma before the members is always written, so they must not be empty: the result would
    // end in ",}" and fail as JSON. The timing test passes a dummy member for that reason.
    return QByteArray("{\"status\":\"ok\",\"code\":\"<b>ad</b>\",") + members + "}";
}

}  // namespace

// The whole address is compared as one text, so order, spelling and fixed values are all pinned.
// Comparing as std::string lets a failure print readable text.
TEST(WSAdReplyRequest, TheBannerAddressCarriesTheFactsInOrder) {
    const QString address =
        WSAdReply::requestAddress(kEngine, QStringLiteral("demo-banner"), QString(), phoneFacts());
    EXPECT_EQ(address.toStdString(),
              "http://127.0.0.1:8765/map/engine/sdk?uuid=0A1B2C3D-0000-4000-8000-00000000BEEF"
              "&sid=demo-banner&ver=2.3&mode=0&screenWidth=320&deviceManufacturer=Apple"
              "&deviceOsPlatform=ios&operator=-1&countryCode=-1&deviceModel=Phone5%2C2"
              "&deviceVersion=6.1.3&deviceLocale=en-US&connectionType=wifi");
    // Already legal: made legal again it stays as it is.
    EXPECT_EQ(PercentEncoding::legalURL(address), address);
}

// Values are encoded one by one, and the finished address is then made legal as a whole. The
// second step must not encode the first one's escapes again: the id "%41%" becomes %2541%25 and
// reads back as "%41%". The preroll suffix goes through the second step only, so its commas stay
// while its braces become %7B and %7D, unlike the comma in a device model.
TEST(WSAdReplyRequest, EachValueIsEncodedAndTheWholeMadeLegal) {
    struct Case {
        const char* what;
        QString sid;
        QString extra;
        WSAdReply::RequestFacts facts;
        const char* key;       // checked in the address
        const char* expected;  // as it stands in the address
        const char* decoded;   // as the engine reads it back
    };
    // MNC ends up in "operator" and MCC in "countryCode". Using different codes here would reveal
    // a swap, and "08" shows that the leading zero survives because the code is handled as text.
    WSAdReply::RequestFacts carrier = phoneFacts();
    carrier.MCC = QStringLiteral("240");
    carrier.MNC = QStringLiteral("08");
    WSAdReply::RequestFacts swedish = phoneFacts();
    swedish.locale = QStringLiteral("sv-SE");
    // Put in raw, this machine name would end at the ampersand and add a parameter "co" of its
    // own.
    WSAdReply::RequestFacts odd = phoneFacts();
    odd.machine = QStringLiteral("My Phone&co=1");
    WSAdReply::RequestFacts wide = phoneFacts();
    wide.screenwidth = 768;
    // Most expected pieces end with the ampersand that starts the next parameter, which proves
    // that the value stops there and has no leftover tail.
    const Case cases[] = {
        {"no carrier", "s", "", phoneFacts(), "operator", "operator=-1&countryCode=-1&", "-1"},
        {"carrier: network code into operator", "s", "", carrier, "operator", "operator=08&countryCode=240&",
         "08"},
        {"carrier: country code", "s", "", carrier, "countryCode", "countryCode=240&", "240"},
        {"locale", "s", "", swedish, "deviceLocale", "deviceLocale=sv-SE&", "sv-SE"},
        {"width", "s", "", wide, "screenWidth", "screenWidth=768&", "768"},
        {"blank and & in a value", "s", "", odd, "deviceModel", "deviceModel=My%20Phone%26co%3D1&",
         "My Phone&co=1"},
        {"id with a blank, & and non-ASCII", "a b&c=ö", "", phoneFacts(), "sid", "sid=a%20b%26c%3D%C3%B6&",
         "a b&c=ö"},
        {"a value that looks like an escape", "%41%", "", phoneFacts(), "sid", "sid=%2541%25&", "%41%"},
        {"a value that looks like a format", "%@%d%n", "", phoneFacts(), "sid", "sid=%25%40%25d%25n&",
         "%@%d%n"},
        {"preroll capabilities", "s", Ads::prerollExtraParams(), phoneFacts(), "capabilitiesRequired",
         "&connectionType=wifi&capabilities=0,1,2,4,5,6,7,10,11,12,13,16,17&capabilitiesRequired=%7B17%7D",
         "{17}"},
    };
    for (const Case& c : cases) {
        const QString address = WSAdReply::requestAddress(kEngine, c.sid, c.extra, c.facts);
        EXPECT_TRUE(address.contains(QString::fromUtf8(c.expected)))
            << c.what << ": " << address.toStdString();
        EXPECT_EQ(queryValue(address, c.key), QString::fromUtf8(c.decoded)) << c.what;
        // "ver" directly follows "sid" in the address, so an id that was not encoded properly
        // could disturb it. Reading it back in every row checks that the neighbour is intact.
        EXPECT_EQ(queryValue(address, "ver"), "2.3") << c.what;
        // Making a finished address legal again must change nothing, otherwise a second pass on
        // the way to the request would alter the values.
        EXPECT_EQ(PercentEncoding::legalURL(address), address) << c.what;
    }
    // A banner has no suffix: the address ends with the connection type.
    EXPECT_TRUE(
        WSAdReply::requestAddress(kEngine, "s", QString(), phoneFacts()).endsWith("connectionType=wifi"));
    // The extra parameters are appended behind the last fact, so they cannot shift the order
    // checked above.
    EXPECT_TRUE(WSAdReply::requestAddress(kEngine, "s", Ads::prerollExtraParams(), phoneFacts())
                    .endsWith("capabilitiesRequired=%7B17%7D"));
}

// Here the facts travel the full way, from the overridden device facts through the shared cache
// into the address. The order matters: defaults path and overrides first, then the cache is reset,
// then it is read.
TEST(WSAdReplyRequest, TheFactsComeFromTheDeviceCache) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Points the defaults into the temporary folder, so the test does not work on the usual ones.
    UserDefaults::setStandardPath(folder.filePath(QStringLiteral("defaults.plist")));
    DeviceFacts::Overrides facts;
    facts.systemVersion = QStringLiteral("6.1.3");
    facts.machine = QStringLiteral("Phone5,2");
    facts.screenWidth = 320.0;
    facts.localeName = QStringLiteral("en_US");
    // Each interface name is answered with index 0, and the test creates neither the folder nor
    // the route file named below. That is what leads to connectionType=none at the end of the
    // address.
    facts.interfaceIndex = [](const QByteArray&) { return 0u; };
    facts.interfaceFolder = folder.filePath(QStringLiteral("net"));
    facts.routeTablePath = folder.filePath(QStringLiteral("route"));  // none: no connection
    DeviceFacts::setOverrides(facts);
    // The shared cache may still hold values from an earlier test, so it is dropped after the
    // overrides are in place and is built from them at the next access.
    DeviceInformationCache::resetSharedCache();

    const DeviceInformationCache& cache = DeviceInformationCache::sharedCache();
    const QString address =
        WSAdReply::requestAddress(kEngine, QStringLiteral("demo-banner"), QString(), cache);
    // The identifier is not among the overrides, so it is taken from the cache. The locale name
    // "en_US" has to arrive with a hyphen, as en-US.
    EXPECT_EQ(address.toStdString(),
              ("http://127.0.0.1:8765/map/engine/sdk?uuid=" + cache.uniqueIdentifier() +
               "&sid=demo-banner&ver=2.3&mode=0&screenWidth=320&deviceManufacturer=Apple"
               "&deviceOsPlatform=ios&operator=-1&countryCode=-1&deviceModel=Phone5%2C2"
               "&deviceVersion=6.1.3&deviceLocale=en-US&connectionType=none")
                  .toStdString());

    // Leaves no trace for later tests: the cache built from the overrides goes, and then the
    // overrides themselves.
    DeviceInformationCache::resetSharedCache();
    DeviceFacts::reset();
    UserDefaults::setStandardPath(QString());
}

// Both are fixed values, compared in full so that an accidental change of the text or the limit
// shows up here.
TEST(WSAdReplyRequest, TheAdUserAgentAndTimeOut) {
    EXPECT_EQ(WSAdReply::userAgent().toStdString(),
              "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) "
              "Version/3.0 Mobile/1A543a Safari/419.3");
    EXPECT_EQ(WSAdReply::requestTimeout, 3.0);
}

// A height of exactly 1 means that there is no ad, whether sent as a number or as text; zero or
// negative heights only fall back to defaults, as the size test shows. The status must match "ok"
// as a whole word, so "okay" fails, though its case is free. The code must be a text, and an empty
// one is still accepted.
TEST(WSAdReplyParse, RepliesThatFailTheAd) {
    const std::pair<QByteArray, const char*> cases[] = {
        {"", "empty"},
        {"  \n", "blank"},
        {"<html>not json</html>", "not JSON"},
        {"{\"status\":\"ok\",", "cut short"},
        {"[{\"status\":\"ok\",\"code\":\"x\"}]", "an array"},
        {"\"ok\"", "a text"},
        {"{\"status\":\"error\",\"code\":\"x\"}", "status error"},
        {"{\"code\":\"x\"}", "no status"},
        {"{\"status\":1,\"code\":\"x\"}", "status not a text"},
        {"{\"status\":\"okay\",\"code\":\"x\"}", "status okay"},
        {replyWith("\"adLayout\":{\"width\":320,\"height\":1}"), "height 1: no ad"},
        {replyWith("\"adLayout\":{\"width\":320,\"height\":\"1\"}"), "height 1 as text"},
        {"{\"status\":\"ok\",\"adLayout\":{\"width\":320,\"height\":50}}", "no code"},
        {"{\"status\":\"ok\",\"code\":null}", "code null"},
        {"{\"status\":\"ok\",\"code\":{}}", "code a dictionary"},
    };
    for (const auto& [body, what] : cases) {
        // Declared inside the loop, so a message left by an earlier row cannot pass for this
        // one's.
        QString error;
        EXPECT_FALSE(WSAdReply::parse(body, &error, 480).has_value()) << what;
        EXPECT_FALSE(error.isEmpty()) << what;
    }
    // The error pointer is optional: a failing reply without one must still just return no value.
    EXPECT_FALSE(WSAdReply::parse("", nullptr).has_value());
}

// Uses loosely typed members on purpose: the request id comes as a number and is kept as text, the
// show time comes as text and is read as a number, and the status is in upper case.
TEST(WSAdReplyParse, TheFieldsOfAReply) {
    QString error;
    const auto reply = WSAdReply::parse(
        "{\"status\":\"OK\",\"adLayout\":{\"width\":300,\"height\":60,\"shadowSize\":4,\"shadowColor\":\"#"
        "000\"},"
        "\"type\":\"expandable\",\"adId\":\"ad-7\",\"reqId\":12345,\"inAnimation\":\"Fade UP\","
        "\"outAnimation\":\"down\",\"showTime\":\"10\",\"updateFrequency\":30,\"vibrate\":true,"
        "\"code\":\"<b>ad</b>\",\"contentObject\":{\"audio\":[{\"name\":\"a\"}]}}",
        &error, 480);
    ASSERT_TRUE(reply.has_value()) << error.toStdString();
    EXPECT_TRUE(reply->statusOK);
    EXPECT_EQ(reply->bannerSize, QSize(300, 60));
    EXPECT_EQ(reply->type, WSAdReply::Expandable);
    EXPECT_EQ(reply->typeName, "expandable");
    EXPECT_EQ(reply->adID, "ad-7");
    EXPECT_EQ(reply->reqID, "12345");
    // "Fade UP" joins two flags: fade is 0x10 and up is 3, which makes 0x13.
    EXPECT_EQ(reply->inAnimation, 0x13);
    EXPECT_EQ(reply->outAnimation, 4);
    EXPECT_DOUBLE_EQ(reply->showTime, 10.0);
    EXPECT_DOUBLE_EQ(reply->nextBannerTime, 30.0);
    EXPECT_TRUE(reply->vibrate);
    EXPECT_EQ(reply->code, "<b>ad</b>");
    // In this reply "audio" holds a list, not a map of names. Parsing keeps the content object
    // without judging its inner shape.
    EXPECT_TRUE(reply->contentObject.contains("audio"));
    // Besides the fields read out of it, the reply's dictionary itself stays available in items
    // under the original keys.
    EXPECT_EQ(reply->items.value("adId").toString(), "ad-7");
    EXPECT_EQ(reply->items.value("code").toString(), "<b>ad</b>");

    // The least a reply can be: no layout, no timing, no type.
    const auto least = WSAdReply::parse("{\"status\":\"ok\",\"code\":\"\"}", &error, 480);
    ASSERT_TRUE(least.has_value());
    EXPECT_EQ(least->bannerSize, QSize(320, 50));
    EXPECT_EQ(least->type, WSAdReply::OtherLayout);
    EXPECT_EQ(least->inAnimation, 0);
    // Parsing leaves missing times at 0. Adjusting the show time is the job of sanityCheck, which
    // a caller runs afterwards.
    EXPECT_EQ(least->showTime, 0);
    EXPECT_EQ(least->nextBannerTime, 0);
    EXPECT_TRUE(least->adID.isEmpty());
    EXPECT_TRUE(least->contentObject.isEmpty());
}

// A width of 0 discards the height as well: 0 x 30 becomes 320 x 50, or 320 by the screen height
// for a splash. A splash with a width of its own keeps its size, even when it is taller than the
// screen.
TEST(WSAdReplyParse, LayoutSizes) {
    struct Case {
        QByteArray members;
        int screenHeight;
        QSize size;
        int type;
    };
    // Sides may come as text, and fractions are cut, not rounded: "75.9" gives 75. Huge numbers
    // end at 4096 per side, so 1e300 never reaches an integer conversion unbounded. A layout that
    // is not a dictionary counts as none.
    const Case cases[] = {
        {"\"adLayout\":{\"width\":0,\"height\":30},\"type\":\"banner\"",
         480,
         {320, 50},
         WSAdReply::OtherLayout},
        {"\"adLayout\":{\"width\":0,\"height\":30},\"type\":\"expandable\"",
         480,
         {320, 50},
         WSAdReply::Expandable},
        {"\"adLayout\":{\"width\":0,\"height\":30},\"type\":\"splash\"", 480, {320, 480}, WSAdReply::Splash},
        {"\"adLayout\":{\"width\":0,\"height\":30},\"type\":\"splash\"", 568, {320, 568}, WSAdReply::Splash},
        {"\"adLayout\":{\"width\":320,\"height\":600},\"type\":\"splash\"",
         480,
         {320, 600},
         WSAdReply::Splash},
        {"\"adLayout\":{\"width\":300,\"height\":250},\"type\":\"mrec\"",
         480,
         {300, 250},
         WSAdReply::OtherLayout},
        {"\"adLayout\":{\"width\":\"300\",\"height\":\"75.9\"}", 480, {300, 75}, WSAdReply::OtherLayout},
        {"\"adLayout\":{\"width\":-20,\"height\":-5}", 480, {320, 50}, WSAdReply::OtherLayout},
        {"\"adLayout\":{\"width\":1e300,\"height\":1e12}", 480, {4096, 4096}, WSAdReply::OtherLayout},
        {"\"adLayout\":\"320x50\"", 480, {320, 50}, WSAdReply::OtherLayout},
        {"\"type\":\"Splash\"", 480, {320, 50}, WSAdReply::OtherLayout},  // type names keep their case
        {"\"type\":7", 480, {320, 50}, WSAdReply::OtherLayout},
    };
    for (const Case& c : cases) {
        const auto reply = WSAdReply::parse(replyWith(c.members), nullptr, c.screenHeight);
        // ASSERT and not EXPECT, because the lines below dereference the reply, which is undefined
        // when it holds no value.
        ASSERT_TRUE(reply.has_value()) << c.members.constData();
        EXPECT_EQ(reply->bannerSize, c.size) << c.members.constData();
        EXPECT_EQ(reply->type, c.type) << c.members.constData();
    }

    // Without a given height a splash takes the main screen's.
    const DeviceProfile saved = DeviceProfile::current();
    DeviceProfile tall = saved;
    tall.screenSize = QSize(320, 568);
    DeviceProfile::setCurrent(tall);
    const auto splash = WSAdReply::parse(replyWith("\"type\":\"splash\""));
    DeviceProfile::setCurrent(saved);
    ASSERT_TRUE(splash.has_value());
    EXPECT_EQ(splash->bannerSize, QSize(320, 568));
}

// The words are joined as bits, so their order does not matter. Up has the value 3, the same as
// left (1) and right (2) together, so the result cannot tell "up" from "left right". Words must
// match whole, apart from case, which is why "fadeup" gives 0.
TEST(WSAdReplyParse, AnimationWords) {
    const std::pair<const char*, int> cases[] = {
        {"", 0},
        {"fade", 0x10},
        {"Fade UP", 0x13},
        {"up fade", 0x13},
        {"down", 4},
        {"left right", 3},
        {"left", 1},
        {"right", 2},
        {"zoomin", 0x20},
        {"ZoomOut", 0x40},
        {"rotatex rotatey", 0x180},
        {"fade sideways up", 0x13},  // unknown words are skipped
        {"fade  up", 0x13},          // an empty word between two blanks
        {"fade\tup", 0},             // split at blanks only
        {"fadeup", 0},
    };
    for (const auto& [words, flags] : cases) {
        EXPECT_EQ(WSAdReply::parseAnimationParameters(QString::fromLatin1(words)), flags) << words;
    }
    const auto reply =
        WSAdReply::parse(replyWith("\"inAnimation\":\"Fade UP\",\"outAnimation\":4"), nullptr, 480);
    ASSERT_TRUE(reply.has_value());
    // The animation words of a reply go through the same reading as the direct calls above.
    EXPECT_EQ(reply->inAnimation, 0x13);
    // The number 4 would be the flag for down, but a value that is not a text is ignored, not
    // taken as ready-made flags.
    EXPECT_EQ(reply->outAnimation, 0);  // not a text
}

// A show time of 0, or one not below the next banner time, becomes that time less 0.1: 40 against
// 30 gives 29.9, and "soon" reads as 0 and gives 19.9 against 20. With no timing at all the same
// rule gives 0 - 0.1 = -0.1. A splash is also capped at 8 seconds, so 10 becomes 8 while 5 stays.
TEST(WSAdReplyParse, TimesAreReadAtSinglePrecisionAndClamped) {
    struct Case {
        QByteArray members;
        double showTime;
        double nextBannerTime;
    };
    // Text is read from its leading number, so " 12.5s" is 12.5 and "3e1" is 30. Values beyond
    // single precision end at the largest float instead of infinity, which keeps the subtraction
    // that follows finite.
    const Case cases[] = {
        {"\"showTime\":\"40\",\"updateFrequency\":30", 29.9, 30},
        {"\"showTime\":30,\"updateFrequency\":30", 29.9, 30},
        {"\"showTime\":0,\"updateFrequency\":30", 29.9, 30},
        {"\"showTime\":10,\"updateFrequency\":30", 10, 30},
        {"\"showTime\":\"10\",\"updateFrequency\":\"30\"", 10, 30},
        {"\"showTime\":\" 12.5s\",\"updateFrequency\":\"3e1\"", 12.5, 30},
        {"\"showTime\":\"soon\",\"updateFrequency\":20", 19.9, 20},
        {"", -0.1, 0},  // no timing: the scheduler never ends the ad
        {"\"showTime\":10,\"updateFrequency\":20,\"type\":\"splash\"", 8.0, 20},
        {"\"showTime\":5,\"updateFrequency\":20,\"type\":\"splash\"", 5, 20},
        {"\"showTime\":1e300,\"updateFrequency\":\"1e999\"", 3.4028234663852886e38 - 0.1,
         3.4028234663852886e38},
        {"\"showTime\":\"0.1\",\"updateFrequency\":30", 0.1, 30},
    };
    for (const Case& c : cases) {
        // The row without timing gets a member that has no meaning here, since replyWith needs at
        // least one to stay valid JSON.
        auto reply = WSAdReply::parse(replyWith(c.members.isEmpty() ? "\"x\":0" : c.members.constData()),
                                      nullptr, 480);
        ASSERT_TRUE(reply.has_value()) << c.members.constData();
        QSize expand, collapse;
        // Changes the reply in place, so the checks below see the adjusted times. The two sizes
        // are required arguments whose results do not matter in this test.
        WSAdReply::sanityCheck(*reply, 0, expand, collapse);
        // Read at single precision: "0.1" is the float nearest to it, 29.9 is 30 - 0.1 in double.
        EXPECT_NEAR(reply->showTime, c.showTime, 1e-6 * std::max(1.0, std::abs(c.showTime)))
            << c.members.constData();
        // The tolerance grows with the value: a fixed 1e-6 would be far below the spacing of
        // numbers near 3.4e38, while small times still need a tight limit.
        EXPECT_NEAR(reply->nextBannerTime, c.nextBannerTime, 1e-6 * std::max(1.0, c.nextBannerTime))
            << c.members.constData();
    }
    // Left without sanityCheck on purpose, since with no next banner time it would turn 0.1 into
    // -0.1.
    const auto tenth = WSAdReply::parse(replyWith("\"showTime\":0.1"), nullptr, 480);
    ASSERT_TRUE(tenth.has_value());
    // Compared exactly: double(0.1f) is about 0.1000000015, a difference from 0.1 that the
    // tolerance in the loop would let pass.
    EXPECT_EQ(tenth->showTime, double(0.1f));
}

// The reference width replaces a missing width, and 320 is used when it is 0. The default heights
// are 250 for expand and 50 for collapse.
TEST(WSAdReplyParse, ExpandAndCollapseSizesAgainstTheReferenceWidth) {
    struct Case {
        int referenceWidth;
        QSize expand, collapse;
        QSize expandAfter, collapseAfter;
    };
    // The two sides are not treated alike. Without a height the whole default applies, so 300 x 0
    // becomes 320 x 250 and its width is lost. Without a width only the width is filled in, so 0 x
    // 200 becomes 320 x 200. Negative sides count as missing.
    const Case cases[] = {
        {0, {0, 0}, {0, 0}, {320, 250}, {320, 50}},
        {768, {0, 0}, {0, 0}, {768, 250}, {768, 50}},
        {320, {300, 0}, {300, 0}, {320, 250}, {320, 50}},  // no height: the whole default
        {320, {0, 200}, {0, 60}, {320, 200}, {320, 60}},
        {320, {300, 250}, {300, 40}, {300, 250}, {300, 40}},
        {320, QSize(), QSize(), {320, 250}, {320, 50}},  // invalid sizes count as none
        {320, {-5, 200}, {300, -1}, {320, 200}, {320, 50}},
    };
    for (const Case& c : cases) {
        // Built by hand instead of parsed, with a show time below the next banner time so that the
        // time rules have nothing to correct.
        WSAdReply reply;
        reply.nextBannerTime = 30;
        reply.showTime = 10;
        // Copies, because sanityCheck writes its results into the sizes it is given and the table
        // is const.
        QSize expand = c.expand, collapse = c.collapse;
        WSAdReply::sanityCheck(reply, c.referenceWidth, expand, collapse);
        EXPECT_EQ(expand, c.expandAfter) << c.referenceWidth;
        EXPECT_EQ(collapse, c.collapseAfter) << c.referenceWidth;
        // Adjusting the sizes must leave a valid show time as it was.
        EXPECT_EQ(reply.showTime, 10);
    }
}

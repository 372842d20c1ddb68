// The ad code's markers rewritten into command navigations, the sizes and addresses they set, the content
// object's media, the preroll forms and the parameter lists.
#include "ads/WSAdCode.h"
#include "core/Globals.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/core/CoreFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kDomain = QStringLiteral("cmd.test");

// The whole script statement a marker gives way to, trailing semicolon included. The link
// placeholder WS_DYN_INS_LINKURL and the calendar marker leave a bare address instead, so their
// rows write it out without this helper.
QString go(const char* address) {
    return QStringLiteral("document.location = \"%1\";").arg(QString::fromLatin1(address));
}

// The body is joined with + and not filled in through arg(), so a body such as "100% %@ %d"
// reaches the comparison untouched. Empty code is expected to get this wrapper too.
QString page(const QString& body) {
    return QStringLiteral("<html><body style='margin:0px;'>") + body + QStringLiteral("</body></html>");
}

// Rows are aggregates: members left out at the end keep these defaults, so a row spells out only
// what its marker changes, and the checks still run on all of them.
struct RewriteCase {
    const char* name = nullptr;
    QString code = {};
    QString body = {};  // what the page's body holds
    // A default QSize is -1 x -1 and therefore invalid, which here means that the row expects no
    // size. The loop turns that into the 0 x 0 that modifyCode reports.
    QSize expand = {};
    QSize collapse = {};
    // Filled only when the calendar marker carries two addresses. With a single word the marker
    // still becomes a navigation, but both texts stay empty.
    QString ics = {};
    QString click = {};
    bool vibrated = false;
};

// Rewriting depends on the device's system version and posts notifications, so these tests share
// the core fixture. The parameter list test at the end passes in nothing but a text and is a plain
// TEST.
class WSAdCodeTest : public CoreFixture {};

// Letter case matters per command. Close, success, longitude and latitude match in any case, while
// expand and vibrate need the spelling "SDK Expand" or "SDK Vibrate". Audio lies between: a
// lower-case marker is rewritten when the same marker also occurs in the exact spelling, but stays
// when it stands alone.
TEST_F(WSAdCodeTest, MarkersBecomeCommandNavigations) {
    // Parameters split at the comma alone, so in "width:300, height:250" the second key is "
    // height" with its blank; no height is found and the size is 300 x 0. A collapse without
    // parameters gives 0 x 50, an expand without them 0 x 0. Only the first expand and the first
    // vibrate marker are replaced. In a video marker an unknown word such as "stop" leaves that
    // marker alone without ending the search, and extra blanks around the name are dropped.
    const RewriteCase cases[] = {
        {"close in lower case, the dynamic link and an expand with its size",
         QStringLiteral("<script>function c(){/*sdk close*/}</script><a href=\"WS_DYN_INS_LINKURL\">e</a>"
                        "/*SDK Expand width:300,height:250*/"),
         QStringLiteral(
             "<script>function c(){document.location = \"http://close.cmd.test\";}</script>"
             "<a href=\"http://expand.cmd.test\">e</a>document.location = \"http://expand.cmd.test\";"),
         QSize(300, 250)},
        {"an expand marker in lower case stays", QStringLiteral("/*sdk expand width:300,height:250*/"),
         QStringLiteral("/*sdk expand width:300,height:250*/")},
        {"a blank after the comma loses the height", QStringLiteral("/*SDK Expand width:300, height:250*/"),
         go("http://expand.cmd.test"), QSize(300, 0)},
        {"an expand without parameters", QStringLiteral("x/*SDK Expand*/y"),
         QStringLiteral("x") + go("http://expand.cmd.test") + QStringLiteral("y")},
        {"only the first expand marker", QStringLiteral("/*SDK Expand width:1,height:2*//*SDK Expand*/"),
         go("http://expand.cmd.test") + QStringLiteral("/*SDK Expand*/"), QSize(1, 2)},
        {"an expand without its end stays", QStringLiteral("/*SDK Expand width:300"),
         QStringLiteral("/*SDK Expand width:300")},
        {"a collapse without parameters", QStringLiteral("/*SDK Collapse*/"), go("http://collapse.cmd.test"),
         QSize(), QSize(0, 50)},
        {"a collapse with its size", QStringLiteral("/*SDK Collapse width:200,height:60*/"),
         go("http://collapse.cmd.test"), QSize(), QSize(200, 60)},
        {"success, longitude and latitude in any case",
         QStringLiteral("/*SDK SUCCESS*/f(/*sdk longitude*/,/*SDK Latitude*/)"),
         go("http://success.cmd.test") + QStringLiteral("f(0,0)")},
        {"two audio markers, the second in lower case",
         QStringLiteral("a(){/*SDK Audio play intro*/} b(){/*sdk audio play intro*/}"),
         QStringLiteral("a(){") + go("http://mediaplay.cmd.test/intro") + QStringLiteral("} b(){") +
             go("http://mediaplay.cmd.test/intro") + QStringLiteral("}")},
        {"an audio marker in lower case alone stays", QStringLiteral("/*sdk audio play intro*/"),
         QStringLiteral("/*sdk audio play intro*/")},
        {"an unknown video word stays and later markers are rewritten",
         QStringLiteral("/*SDK Video stop intro*//*SDK Video  pause clip */"),
         QStringLiteral("/*SDK Video stop intro*/") + go("http://mediapause.cmd.test/clip")},
        {"short and empty media texts stay", QStringLiteral("/*SDK Audio play*//*SDK Video*//*SDK Audio"),
         QStringLiteral("/*SDK Audio play*//*SDK Video*//*SDK Audio")},
        {"a calendar marker with both addresses",
         QStringLiteral("<a href='/*SDK Calendar http://c.test/a.ics http://c.test/count*/'>c</a>"),
         QStringLiteral("<a href='http://calendar.cmd.test'>c</a>"), QSize(), QSize(),
         QStringLiteral("http://c.test/a.ics"), QStringLiteral("http://c.test/count")},
        {"a calendar marker with a single word", QStringLiteral("/*SDK Calendar http://c.test/a.ics*/"),
         QStringLiteral("http://calendar.cmd.test")},
        {"vibrate: its first marker goes", QStringLiteral("a/*SDK Vibrate*/b/*SDK Vibrate*/"),
         QStringLiteral("ab/*SDK Vibrate*/"), QSize(), QSize(), QString(), QString(), true},
        {"a vibrate marker in lower case stays", QStringLiteral("/*sdk vibrate*/"),
         QStringLiteral("/*sdk vibrate*/")},
        {"unknown markers stay", QStringLiteral("/*SDK Rotate*/"), QStringLiteral("/*SDK Rotate*/")},
        {"a code without markers", QStringLiteral("<img src='b.png'>"), QStringLiteral("<img src='b.png'>")},
        {"a percent sign and placeholders stay text", QStringLiteral("100% %@ %d"),
         QStringLiteral("100% %@ %d")},
        {"empty", QString(), QString()},
    };
    for (const RewriteCase& c : cases) {
        // EXPECT failures do not end the loop, so the row's name has to be attached to each
        // message to tell which marker failed.
        SCOPED_TRACE(c.name);
        const WSAdCode::Rewrite rewrite = WSAdCode::modifyCode(c.code, {}, kDomain);
        EXPECT_EQ(rewrite.form, WSAdCode::Form::HTML);
        EXPECT_EQ(rewrite.html, page(c.body));
        // QSize(300, 0) counts as valid, since zero is allowed and only negative sides are not, so
        // a row with a lost height is compared as written.
        EXPECT_EQ(rewrite.expandSize, c.expand.isValid() ? c.expand : QSize(0, 0));
        EXPECT_EQ(rewrite.collapseSize, c.collapse.isValid() ? c.collapse : QSize(0, 0));
        EXPECT_EQ(rewrite.calendarIcsURL, c.ics);
        EXPECT_EQ(rewrite.calendarClickURL, c.click);
        EXPECT_EQ(rewrite.vibrated, c.vibrated);
        // Media addresses come from the content object, which is an empty map here. An audio or
        // video marker only names its medium and must add nothing to these lists.
        EXPECT_TRUE(rewrite.audioURLs.isEmpty() && rewrite.videos.isEmpty());
    }
}

// The adconf comment wins over the preroll comment when both occur, as the second row shows. Its
// configuration is just the text after the comment, so "x" in front of it is dropped and nothing
// behind it gives an empty text. The preroll comment alone keeps the whole code, including what
// stands before it.
TEST_F(WSAdCodeTest, PrerollConfigurationsGiveNoHTML) {
    const struct {
        QString code;
        WSAdCode::Form form;
        QString configuration;
    } cases[] = {
        {QStringLiteral("x<!-- adconf --><apps include=\"all\"/>/*SDK Close*/"),
         WSAdCode::Form::AdConfiguration, QStringLiteral("<apps include=\"all\"/>/*SDK Close*/")},
        {QStringLiteral("<!-- preroll gap=30 --><!-- adconf -->"), WSAdCode::Form::AdConfiguration,
         QString()},
        {QStringLiteral("<b>/*SDK Vibrate*/</b><!-- preroll gap=30 -->"), WSAdCode::Form::RollComment,
         QStringLiteral("<b>/*SDK Vibrate*/</b><!-- preroll gap=30 -->")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const WSAdCode::Rewrite rewrite = WSAdCode::modifyCode(c.code, {}, kDomain);
        EXPECT_TRUE(rewrite.isPreroll());
        EXPECT_EQ(rewrite.form, c.form);
        EXPECT_TRUE(rewrite.html.isEmpty());
        EXPECT_EQ(rewrite.prerollConfiguration, c.configuration);
        // The last row holds a vibrate marker in the right spelling, yet the flag stays false and
        // the marker stays in the configuration: preroll code does not go through the marker
        // rewriting.
        EXPECT_FALSE(rewrite.vibrated);
    }
}

TEST_F(WSAdCodeTest, TheContentObjectNamesTheMediaFromSystem32On) {
    // Only an entry that is itself a map with a "src" counts, so "nosource" and "notamap" must
    // vanish from the result. The text "0" for fullscreen has to be read as false, and "plain"
    // leaves both flags out to show that they default to false.
    const QVariantMap items{
        {QStringLiteral("contentObject"),
         QVariantMap{
             {QStringLiteral("audio"),
              QVariantMap{
                  {QStringLiteral("autoPlay"),
                   QVariantMap{{QStringLiteral("src"), QStringLiteral("http://a/1.mp3")}}},
                  {QStringLiteral("nosource"), QVariantMap{{QStringLiteral("type"), QStringLiteral("mp3")}}},
                  {QStringLiteral("notamap"), QStringLiteral("http://a/2.mp3")}}},
             {QStringLiteral("video"),
              QVariantMap{{QStringLiteral("clip"),
                           QVariantMap{{QStringLiteral("src"), QStringLiteral("http://v/c.mp4")},
                                       {QStringLiteral("closable"), true},
                                       {QStringLiteral("fullscreen"), QStringLiteral("0")}}},
                          {QStringLiteral("plain"),
                           QVariantMap{{QStringLiteral("src"), QStringLiteral("http://v/p.mp4")}}}}},
         }}};
    // 3.2 is the boundary itself and 3.1.3 lies just below it, which pins the comparison as "3.2
    // or later".
    const struct {
        const char* device;
        bool read;
    } cases[] = {{"phone:system=3.2", true}, {"phone:system=6.1.4", true}, {"phone:system=3.1.3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // Has to run before modifyCode, which decides by the current device whether the content
        // object is read.
        useDevice(QString::fromLatin1(c.device));
        const WSAdCode::Rewrite rewrite = WSAdCode::modifyCode(QStringLiteral("<b>ad</b>"), items, kDomain);
        if (!c.read) {
            EXPECT_TRUE(rewrite.audioURLs.isEmpty());
            EXPECT_TRUE(rewrite.videos.isEmpty());
            continue;
        }
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas of the initializer would otherwise split the macro's arguments.
        EXPECT_EQ(rewrite.audioURLs,
                  (QVariantMap{{QStringLiteral("autoPlay"), QStringLiteral("http://a/1.mp3")}}));
        // Videos keep a map per name, with "src" renamed to "url" and both flags present as real
        // booleans, whereas audio maps the name straight to its address.
        EXPECT_EQ(rewrite.videos,
                  (QVariantMap{{QStringLiteral("clip"),
                                QVariantMap{{QStringLiteral("closable"), true},
                                            {QStringLiteral("fullscreen"), false},
                                            {QStringLiteral("url"), QStringLiteral("http://v/c.mp4")}}},
                               {QStringLiteral("plain"),
                                QVariantMap{{QStringLiteral("closable"), false},
                                            {QStringLiteral("fullscreen"), false},
                                            {QStringLiteral("url"), QStringLiteral("http://v/p.mp4")}}}}));
    }
}

// The flag in the result is covered by the table above; this test follows the side effects, a
// posted notification and a log entry.
TEST_F(WSAdCodeTest, AVibrateMarkerVibratesOnceWhileTheCodeIsRewritten) {
    auto globals = std::make_unique<Globals>();
    // Made the shared object before the rewriting, so that the log entry lands in the object read
    // back below.
    Globals::setShared(globals.get());
    QObject observer;
    int posts = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("vibrate"),
                                                    [&posts](const QVariant&) { ++posts; });
    // Two markers but one post, in keeping with only the first marker being replaced.
    WSAdCode::modifyCode(QStringLiteral("/*SDK Vibrate*//*SDK Vibrate*/"), {}, kDomain);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(globals->logString().contains(QStringLiteral("vibrate")));
    // The counter is not cleared, so a total that is still 1 after both calls shows that neither a
    // preroll configuration nor code without a marker posts anything.
    WSAdCode::modifyCode(QStringLiteral("<!-- adconf -->/*SDK Vibrate*/"), {}, kDomain);
    WSAdCode::modifyCode(QStringLiteral("no marker"), {}, kDomain);
    EXPECT_EQ(posts, 1);
}

TEST(WSAdCodeParams, ParameterListsStopAtTheFirstMalformedPiece) {
    // Blanks and tabs are trimmed at the ends of the whole text but not after a comma. Quotes
    // around a value go, even doubled ones, while one inside it stays: "a"b" becomes a"b. A
    // repeated key takes the later value, and a lone colon is a valid pair of two empty texts.
    const struct {
        QString text;
        QVariantMap values;
    } cases[] = {
        {QStringLiteral(" width:300,height:250"),
         {{QStringLiteral("width"), QStringLiteral("300")},
          {QStringLiteral("height"), QStringLiteral("250")}}},
        {QStringLiteral("\t width:300, height:250 \t"),
         {{QStringLiteral("width"), QStringLiteral("300")},
          {QStringLiteral(" height"), QStringLiteral("250")}}},
        {QStringLiteral("name:\"\"intro\"\",size:\"a\"b\""),
         {{QStringLiteral("name"), QStringLiteral("intro")},
          {QStringLiteral("size"), QStringLiteral("a\"b")}}},
        {QStringLiteral("width:1,height,depth:3"), {{QStringLiteral("width"), QStringLiteral("1")}}},
        {QStringLiteral("url:http://x,width:1"), {}},
        {QStringLiteral("width:1,width:2"), {{QStringLiteral("width"), QStringLiteral("2")}}},
        {QStringLiteral(":"), {{QString(), QString()}}},
        {QString(), {}},
        {QStringLiteral("width:1,"), {{QStringLiteral("width"), QStringLiteral("1")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(WSAdCode::getParamsFromString(c.text), c.values);
    }
}

}  // namespace

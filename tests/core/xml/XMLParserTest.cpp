// The XML tree: what a node carries (text, attributes, children, none kept apart from empty), the
// lookups loaders walk it with, and what is left and logged when a document is broken.
#include "core/xml/XMLNode.h"
#include "core/xml/XMLParser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// The parser is a temporary that is gone when this returns, so the tests rely on the returned
// pointer alone to keep the tree usable.
XMLNodePtr parse(const QByteArray& document) {
    return XMLParser(document).root();
}

// One "name=value" entry per node, with "-" for a node that has no value. A missing list gives an
// empty result, so tests that care about none check the optional itself.
QStringList names(const std::optional<XMLNodeList>& nodes) {
    QStringList result;
    for (const auto& node : nodes.value_or(XMLNodeList())) {
        result << node->name() + "=" + node->value().value_or("-");
    }
    return result;
}

// Collects the warnings logged while it lives.
class WarningCapture {
public:
    WarningCapture() {
        // The list is shared by all captures, so it is emptied here; otherwise the lines of an
        // earlier test would be counted in this one.
        lines().clear();
        // Qt takes a plain function pointer as handler, so the lambda cannot capture `this` and
        // has to reach the list through the static `lines()`. Messages of other types are dropped
        // while it is installed.
        _previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtWarningMsg) {
                    lines() << text;
                }
            });
    }
    // Puts the earlier handler back even when a failed ASSERT leaves the test early. The collected
    // lines stay until the next capture starts.
    ~WarningCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler _previous = nullptr;
};

}  // namespace

TEST(XMLParser, SelfClosingElementHasNoValueParamsOrChildren) {
    const auto root = parse("<r><empty/></r>");
    ASSERT_TRUE(root);
    const auto empty = root->childNamed("empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->name(), "empty");
    EXPECT_FALSE(empty->value());
    EXPECT_FALSE(empty->params());
    EXPECT_FALSE(empty->children());
}

TEST(XMLParser, ValueIsTheTrimmedTextBetweenTagsOrNone) {
    struct Case {
        QByteArray document;
        std::optional<QString> value;
    };
    // Trimming applies to CDATA as well, and text that is blank after it counts as no value.
    // `&#32;` and `&#x20;` are both a space, in decimal and hex. A comment does not split the text
    // around it: "one" and " two" keep their space.
    const QList<Case> cases = {
        {"<v>  Rock &amp; Pop \n</v>", QString("Rock & Pop")},
        {"<v>Rock&#32;&amp;&#x20;Pop</v>", QString("Rock & Pop")},
        {"<v> \n\t </v>", std::nullopt},
        {"<v></v>", std::nullopt},
        {"<v><![CDATA[http://ads.example.invalid/track?a=1&b=2]]></v>",
         QString("http://ads.example.invalid/track?a=1&b=2")},
        {"<v>\n  <![CDATA[ <b>bold</b> ]]>\n</v>", QString("<b>bold</b>")},
        {"<v>one<!-- aside --> two</v>", QString("one two")},
        {"<v><![CDATA[  ]]></v>", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto root = parse(c.document);
        ASSERT_TRUE(root) << c.document.constData();
        EXPECT_EQ(root->value(), c.value) << c.document.constData();
    }
}

TEST(XMLParser, TextAfterAChildBelongsToTheParent) {
    const auto a = parse("<a> x <b>y<c/> w </b> z </a>");
    ASSERT_TRUE(a);
    // Each run of text between tags is trimmed on its own and then joined without a separator: " x
    // " and " z " give "xz", not "x  z".
    EXPECT_EQ(a->value(), "xz");
    const auto b = a->childNamed("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->value(), "yw");
    EXPECT_FALSE(XMLNode::childNamed("c", a)->value());
}

TEST(XMLParser, KeepsAttributesAndNamesAsWritten) {
    const auto root = parse(
        "<rss xmlns:media=\"http://example.invalid/media\"><item><media:content url=\"http://example.invalid/"
        "a.mp3\" type=\"audio/mpeg\"/><title>T</title></item></rss>");
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->params());
    EXPECT_EQ(*root->params(), XMLParams({{"xmlns:media", "http://example.invalid/media"}}));
    const auto item = root->childNamed("item");
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->params());
    const auto content = item->childNamed("media:content");
    ASSERT_TRUE(content);
    // The prefix is part of the name: the element is found as "media:content", while plain
    // "content" finds nothing.
    EXPECT_EQ(*content->params(),
              XMLParams({{"url", "http://example.invalid/a.mp3"}, {"type", "audio/mpeg"}}));
    EXPECT_FALSE(item->childNamed("content"));
    EXPECT_EQ(XMLNode::paramOf(content, "type"), "audio/mpeg");
    EXPECT_FALSE(XMLNode::paramOf(item, "type"));
}

TEST(XMLParser, LookupsFollowDocumentOrderAndExactNames) {
    const auto list = parse("<list><group><item>1</item><item>2</item></group><item>3</item><Other/></list>");
    ASSERT_TRUE(list);
    // Each direct child gives at most its first match, itself included: `group` gives item 1, its
    // item 2 is passed over, and item 3 gives itself.
    EXPECT_EQ(names(list->childrenNamed("item")), QStringList({"item=1", "item=3"}));
    // The one-argument form looks at direct children only, so the items inside `group` do not
    // count and the answer is 3.
    EXPECT_EQ(list->childNamed("item")->value(), "3");
    // The form with a start node searches the whole subtree in document order, so it meets item 1
    // inside `group` first. The start node itself can match too, as the next check shows.
    EXPECT_EQ(XMLNode::childNamed("item", list)->value(), "1");
    EXPECT_EQ(XMLNode::childNamed("list", list), list);
    EXPECT_EQ(names(list->childrenNamed("group")), QStringList({"group=-"}));

    EXPECT_FALSE(list->childNamed("Item"));
    EXPECT_FALSE(list->childNamed("other"));
    EXPECT_FALSE(XMLNode::childNamed("ITEM", list));
    EXPECT_FALSE(list->childrenNamed("Item"));
    EXPECT_FALSE(list->childrenNamed("missing"));
    EXPECT_FALSE(list->childNamed("Other")->childrenNamed("item"));

    // The receiver of the subtree search plays no part.
    const auto other = list->childNamed("Other");
    EXPECT_EQ(other->childNamed("group", list), list->childNamed("group"));
}

TEST(XMLParser, LookupsThroughAbsentElementsGiveNone) {
    const auto root = parse("<channel><title>News</title></channel>");
    EXPECT_EQ(XMLNode::valueOf(XMLNode::childOf(root, "title")), "News");
    // There is no `item`, so the inner call gives null and each outer call has to pass that on.
    // Loaders can then chain lookups without checking every step.
    EXPECT_FALSE(XMLNode::valueOf(XMLNode::childOf(XMLNode::childOf(root, "item"), "title")));
    EXPECT_FALSE(XMLNode::childrenOf(XMLNode::childOf(root, "item"), "title"));
    EXPECT_FALSE(XMLNode::paramOf(XMLNode::childOf(root, "item"), "url"));
    EXPECT_FALSE(XMLNode::childNamed("title", nullptr));
    EXPECT_FALSE(XMLNode::childOf(parse("<broken"), "title"));
}

TEST(XMLParser, BrokenDocumentKeepsWhatCameBeforeTheBreak) {
    // The break is at `<broken `, where a "<" follows before the tag is complete. At that point
    // `feed` and the second `entry` are still open, yet both have to be in the tree with what they
    // held so far.
    const auto root = parse(
        "<feed><entry id=\"1\"><title>First</title></entry>\n"
        "<entry id=\"2\"><title>Sec &amp; ond</title> more <broken </entry></feed>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "feed");
    const auto entries = root->childrenNamed("entry");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2);
    EXPECT_EQ(XMLNode::valueOf(entries->at(0)->childNamed("title")), "First");
    EXPECT_EQ(XMLNode::valueOf(entries->at(1)->childNamed("title")), "Sec & ond");
    // This text is ended by the break and not by a proper tag, and still reaches its element.
    EXPECT_EQ(entries->at(1)->value(), "more");
    EXPECT_FALSE(XMLNode::childNamed("broken", root));

    // None of these gets as far as a complete start tag, so there is no root at all; `<1a/>` fails
    // because a name cannot begin with a digit.
    const QList<QByteArray> brokenBeforeTheFirstElement = {"", "<", "plain text",
                                                           "<?xml version=\"1.0\"?><1a/>", "\xff\xfe<\x00"};
    for (const auto& document : brokenBeforeTheFirstElement) {
        EXPECT_FALSE(parse(document)) << document.constData();
    }
}

TEST(XMLParser, ExternalEntitiesStayOutOfTheTree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file really exists and can be read, so a parser that did load the entity would show
    // "outside content" in the values below.
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("outside content");
    secret.close();
    const auto root =
        parse("<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + QUrl::fromLocalFile(secret.fileName()).toEncoded() +
              "\">]><r><a>before &ext; after</a><b>&ext;</b></r>");
    ASSERT_TRUE(root);
    // The reference leaves nothing behind, so the spaces on either side of it meet. In `b` it is
    // the only content, which leaves no value.
    EXPECT_EQ(XMLNode::valueOf(root->childNamed("a")), "before  after");
    EXPECT_FALSE(XMLNode::valueOf(root->childNamed("b")));
}

TEST(XMLParser, LogsTheErrorItsLineAndTheStartOfTheDocument) {
    // Two-byte characters from byte 501 on, so that byte 512 falls inside one of them.
    const QByteArray document =
        "<doc>\n<a>" + QByteArray(492, 'x') + QByteArray("\xc3\xa4").repeated(200) + "</a>\n<b>\n</doc>";
    // Has to be in place before the parser is made, or warnings logged during construction would
    // be missed.
    WarningCapture capture;
    XMLParser parser(document);
    ASSERT_TRUE(parser.root());
    const QStringList lines = WarningCapture::lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("parser error ")) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), QString("parser error ").size());
    EXPECT_EQ(lines[1], "on line 4");
    // The opening tags take 9 bytes and the x's 492, which makes 501; five whole two-byte
    // characters bring it to 511. A sixth would end at 513, so the excerpt stops one byte short of
    // 512.
    EXPECT_EQ(lines[2], "'" + QString::fromUtf8(document.first(511)) + "'");
    EXPECT_FALSE(lines[2].contains(QChar::ReplacementCharacter));
}

TEST(XMLParser, LogsMissingData) {
    WarningCapture capture;
    EXPECT_FALSE(XMLParser(QByteArray()).root());
    // Exactly one line: without data there is no line number or excerpt to log.
    EXPECT_EQ(WarningCapture::lines(), QStringList({"xml parser no data"}));
}

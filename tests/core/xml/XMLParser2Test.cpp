// The tolerant page scanner: which elements, values and attributes a page gives, how unclosed and stray
// tags are recovered from, and that no input (broken, truncated, random) makes it read beyond its data.
#include "core/xml/XMLNode.h"
#include "core/xml/XMLParser2.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include <random>

namespace {

XMLNodePtr parse(const QByteArray& page) {
    return XMLParser2(page).root();
}

// A node and its subtree on one line: name{attributes}[value](children), each part only when present,
// so that a value of "" shows as [] and no value shows nothing.
QString dump(const XMLNodePtr& node) {
    if (!node) {
        return QStringLiteral("null");
    }
    QString out = node->name();
    if (const auto& params = node->params()) {
        QStringList pairs;
        for (auto it = params->cbegin(); it != params->cend(); ++it) {
            pairs << it.key() + "=" + it.value();
        }
        out += "{" + pairs.join(",") + "}";
    }
    if (const auto& value = node->value()) {
        out += "[" + *value + "]";
    }
    if (const auto& children = node->children()) {
        QStringList parts;
        for (const auto& child : *children) {
            parts << dump(child);
        }
        out += "(" + parts.join(" ") + ")";
    }
    return out;
}

struct Case {
    QByteArray page;
    QString tree;
};

void expectTrees(const QList<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(dump(parse(c.page)), c.tree) << c.page.constData();
    }
}

const QByteArray kResultsPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Search &laquo;night drive&raquo;</title>
<link rel="stylesheet" href="/static/site.css">
<script type="text/javascript">var q = "night&nbsp;drive"; if (a && b) { go(); }</script>
</head>
<body class="results">
<!-- results start: <div id="old"> -->
<div id="results">
<ol class="list">
<li class="item"><a href="/watch?v=Qx1&amp;list=7" title='First'><img src="/t/1.jpg" width=120 alt="">Night Drive &#39;86</a><span class="time">3:45</span></li>
<li class="item"><a href="/watch?v=Zr2"
    data-extra="lost"><img src="/t/2.jpg"/>Synth Hour</a><br>
  <span class="time">58:10</span></li>
</ol>
</div>
<p>Page <b>1</b> of 4</p>
</body>
</html>
)";

// Walks a tree without recursion (a page of unclosed elements nests deep) and checks what holds for
// every tree: a name stops before a blank, "/" or ">", a value before the next "<", attributes have
// names. Answers the number of nodes.
qsizetype checkTree(const XMLNodePtr& root, const QByteArray& page) {
    qsizetype count = 0;
    XMLNodeList pending;
    if (root) {
        pending << root;
    }
    while (!pending.isEmpty()) {
        const XMLNodePtr node = pending.takeLast();
        ++count;
        EXPECT_FALSE(node->name().contains(u' ') || node->name().contains(u'/') ||
                     node->name().contains(u'>'))
            << node->name().toStdString() << " in " << page.toStdString();
        if (node->value()) {
            EXPECT_FALSE(node->value()->contains(u'<')) << page.toStdString();
        }
        if (node->params()) {
            EXPECT_FALSE(node->params()->isEmpty());
            EXPECT_FALSE(node->params()->contains(QString())) << page.toStdString();
        }
        if (node->children()) {
            EXPECT_FALSE(node->children()->isEmpty());
            pending << *node->children();
        }
    }
    return count;
}

// Parses the page and checks its tree; answers the number of nodes in it.
qsizetype parseAndCheck(const QByteArray& page) {
    const XMLNodePtr root = parse(page);
    if (!page.isValidUtf8()) {
        EXPECT_FALSE(root) << page.toStdString();
    }
    const qsizetype count = checkTree(root, page);
    // Every node starts at a "<" of its own.
    EXPECT_LE(count, page.count('<')) << page.toStdString();
    return count;
}

}  // namespace

TEST(XMLParser2, KeepsOnlyTheTextRightAfterAStartTag) {
    expectTrees({
        {"intro <div><p>kept</p> between <p>also</p></div> tail", "div(p[kept] p[also])"},
        {"<p>Before the <b>bold</b> words after it are lost</p>", "p[Before the](b[bold])"},
        {"<div><br/>lost<span/>lost too<p>y</p></div>", "div(br span p[y])"},
        {"<div><p>   </p><p>\n\t</p><p></p></div>", "div(p[] p[] p)"},
        {"<p>  two  words \n</p>", "p[two  words]"},
    });
}

TEST(XMLParser2, RecoversFromUnclosedAndStrayTags) {
    expectTrees({
        // Elements that are never closed hold what follows until an enclosing end tag closes them all.
        {"<div><p>one<br>two<img src=\"a.png\">three</p><p>next</p></div>",
         "div(p[one](br[two](img{src=a.png}[three])) p[next])"},
        {"<body><ul><li>one<li>two</ul><p>after</p></body>", "body(ul(li[one](li[two])) p[after])"},
        // Only meta and link are void.
        {"<head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"i.png\">lost<title>T</title></head>",
         "head(meta{charset=utf-8} link{href=i.png,rel=icon} title[T])"},
        {"<head><Meta name=x><title>T</title></head>", "head(Meta{name=x}(title[T]))"},
        // An end tag that names no open element exactly closes every open one; what follows belongs to
        // no tree.
        {"<div><p>a</p ><p>b</p></div>", "div(p[a])"},
        {"<div><p>a</P><p>b</p></div>", "div(p[a])"},
        {"<div><p>a</span><p>b</p></div>", "div(p[a])"},
        // The root is the first element; one that starts after it has closed is parsed but kept nowhere.
        {"<a>1</a><b>2</b>", "a[1]"},
        {"</stray><a>1</a>", "a[1]"},
        {"<div><p>open", "div(p[open])"},
    });
}

TEST(XMLParser2, SkipsCommentsDeclarationsAndProcessingInstructions) {
    expectTrees({
        {"<!DOCTYPE html><html><body>x</body></html>", "html(body[x])"},
        {"<?xml version=\"1.0\"?><!-- <p>hidden</p> --><div><!-- a > b --><p>x</p></div>", "div(p[x])"},
        {"<!doctype html><!-->--><?php if (a > b) { ?><div>y</div>", "div[y]"},
        {"<div><!-- text after a comment --> lost<p>x</p></div>", "div(p[x])"},
    });
}

TEST(XMLParser2, DecodesTheEntitiesOfValues) {
    const QList<QPair<QByteArray, QString>> values = {
        {"a&nbsp;b", "a b"},
        {"&laquo;Title&raquo;", "\u00abTitle\u00bb"},
        {"say &quot;hi&quot;, it&#39;s", "say \"hi\", it's"},
        {"Tom &amp; Jerry", "Tom &amp; Jerry"},
        {"&#169; 2024 &copy;", "&#169; 2024 &copy;"},
        {"AT&T", "AT&T"},
        {"fish & chips; peas", "fish & chips; peas"},
        // The bare "&" takes the next ";" with it, so the entity inside is left as it is.
        {"a & b &nbsp; c", "a & b &nbsp; c"},
        {"&amp;nbsp;", "&amp;nbsp;"},
        {"&nbsp;&nbsp;", "  "},
        // Trimmed before it is decoded.
        {" &nbsp;x&nbsp; ", " x "},
    };
    for (const auto& [text, value] : values) {
        const auto root = parse("<p>" + text + "</p>");
        ASSERT_TRUE(root) << text.constData();
        EXPECT_EQ(root->value(), value) << text.constData();
    }

    expectTrees({
        {"<head><script type=\"text/javascript\">var s = \"&nbsp;&quot;\";</script></head>",
         "head(script{type=text/javascript}[var s = \"&nbsp;&quot;\";])"},
        {"<div><scripts>&nbsp;&#39;</scripts><noscript>&nbsp;&#39;</noscript></div>",
         "div(scripts[&nbsp;&#39;] noscript[ '])"},
    });
}

TEST(XMLParser2, ReadsAttributesAsThePageWritesThem) {
    expectTrees({
        {"<a title='single' class=\"double\">", "a{class=double,title='single'}"},
        {"<input disabled name=q>", "input{disabled=,name=q}"},
        {"<a href=\"/watch?v=1&amp;t=2&nbsp;\">", "a{href=/watch?v=1&amp;t=2&nbsp;}"},
        {"<a x = \"1\" y=\"2\" x=\"3\">", "a{x=3,y=2}"},
        {"<a title=\"a > b / c = d\">x</a>", "a{title=a > b / c = d}[x]"},
        {"<a data=x\"y z\"w>", "a{data=x\"y z\"w}"},
        {"<a x=\"\" \t y=\"2\">", "a{x=,y=2}"},
        {"<img src=\"a.png\"/>", "img{src=a.png}"},
        {"<div><img src=a.png/>x</div>", "div(img{src=a.png})"},
        {"<a>", "a"},
    });

    // An attribute on a line of its own, after a line break and an indentation, is not read.
    const auto a = parse("<a x=\"1\"\n    y=\"2\">text</a>");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->params(), XMLParams({{"x", "1"}}));
}

TEST(XMLParser2, ReadsAResultsPage) {
    const auto html = parse(kResultsPage);
    ASSERT_TRUE(html);
    EXPECT_EQ(html->name(), "html");
    EXPECT_EQ(XMLNode::paramOf(html, "lang"), "en");

    const auto head = html->childNamed("head");
    ASSERT_TRUE(head);
    EXPECT_EQ(XMLNode::valueOf(head->childNamed("title")), "Search \u00abnight drive\u00bb");
    EXPECT_EQ(XMLNode::valueOf(head->childNamed("script")),
              "var q = \"night&nbsp;drive\"; if (a && b) { go(); }");
    EXPECT_EQ(XMLNode::paramOf(head->childNamed("link"), "href"), "/static/site.css");

    const auto list = XMLNode::childNamed("ol", html);
    ASSERT_TRUE(list);
    const auto items = list->childrenNamed("li");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2);

    const auto first = items->at(0)->childNamed("a");
    ASSERT_TRUE(first);
    EXPECT_EQ(dump(first),
              "a{href=/watch?v=Qx1&amp;list=7,title='First'}(img{alt=,src=/t/1.jpg,width=120}"
              "[Night Drive '86])");
    EXPECT_EQ(XMLNode::valueOf(XMLNode::childOf(items->at(0), "span")), "3:45");

    // The second link's attribute on its own line is lost, and the line break after it stays open and
    // takes the time with it.
    const auto second = items->at(1);
    EXPECT_EQ(
        dump(second),
        "li{class=item}(a{href=/watch?v=Zr2}[data-extra=\"lost\">](img{src=/t/2.jpg}) br[](span{class=time}"
        "[58:10]))");
    EXPECT_FALSE(second->childNamed("span"));
    EXPECT_EQ(XMLNode::valueOf(XMLNode::childNamed("span", second)), "58:10");

    EXPECT_EQ(dump(XMLNode::childNamed("p", html)), "p[Page](b[1])");
    // The div in the comment is no element.
    EXPECT_EQ(XMLNode::paramOf(XMLNode::childNamed("div", html), "id"), "results");
}

TEST(XMLParser2, GivesNoTreeForDataThatIsNotUtf8OrHasNoElement) {
    const QList<QByteArray> pages = {
        "",
        "plain text",
        "<",
        "   <",
        "<!-- only a comment -->",
        "<?xml version=\"1.0\"?>",
        "</p>",
        "<p>caf\xe9</p>",
        "<p>a\xc0\x80</p>",
        "<p>\xed\xa0\x80</p>",
        "<p>ab</p>\xc3",
    };
    for (const auto& page : pages) {
        EXPECT_FALSE(parse(page)) << page.constData();
    }

    EXPECT_EQ(dump(parse("<p title=\"\xc3\xa9t\xc3\xa9\">caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5</p>")),
              QString::fromUtf8("p{title=\xc3\xa9t\xc3\xa9}[caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5]"));
    const auto withNul = parse(QByteArray("<p>a\0b</p>", 10));
    ASSERT_TRUE(withNul);
    EXPECT_EQ(withNul->value(), QStringView(u"a\0b", 3).toString());
}

TEST(XMLParser2, KeepsTheTreeBeforeAnItemThePageEndsIn) {
    expectTrees({
        {"<div><p>x</p><!-- never closed <p>y</p>", "div(p[x])"},
        {"<div><p>x</p><!DOCTYPE", "div(p[x])"},
        {"<div><p>x</p><!", "div(p[x])"},
        {"<div><p>x</p><?php echo '<p>y</p>'", "div(p[x])"},
        {"<div><p>x</p></di", "div(p[x])"},
        {"<div><p>x</p><", "div(p[x])"},
        {"<div><p>x</p><a href=\"http://exa", "div(p[x] a{href=http://exa})"},
        {"<div><p>x</p><a href=", "div(p[x] a{href=})"},
        {"<div><p>x</p><a title='it", "div(p[x] a{title='it})"},
        {"<div><p>x</p><a >", "div(p[x] a)"},
        {"<div><p>x</p><p>tail &nbsp", "div(p[x] p[tail &nbsp])"},
    });
    // A name that the page ends inside is no name; what was read of it counts as an attribute.
    const auto div = parse("<div><p>x</p><spa");
    ASSERT_TRUE(div);
    ASSERT_TRUE(div->children());
    EXPECT_EQ(dump(div), "div(p[x] {spa=})");
}

// Many generated pages (random bytes, random edits of real-looking pages, every truncation of a few):
// each parse has to end without reading past its data (the sanitizer build checks that) and give a
// well-formed tree.
class XMLParser2Fuzz : public ::testing::Test {
protected:
    QList<QByteArray> corpus() const {
        return {
            kResultsPage,
            "<div><p>one<br>two<img src=\"a.png\">three</p><p>next</p></div>",
            "<head><meta charset=\"utf-8\"><link rel=\"icon\" href=\"i.png\">lost<title>T</title></head>",
            "<?xml version=\"1.0\"?><!-- <p>hidden</p> --><div><!-- a > b --><p>x</p></div>",
            "<a x=\"1\"\n    y=\"2\" z='3' w=q\"r s\"t disabled>a&nbsp;b &amp; c &#39; &laquo;</a>",
            "<script>var s = '&nbsp;' < 3;</script><p title=\"\xc3\xa9\">\xf0\x9f\x8e\xb5 &quot;x&quot;</p>",
            "<rss xmlns:media=\"http://example.invalid/m\"><item><media:content url=\"http://example.invalid/"
            "a.mp3\"/><title>T &amp; U</title></item><item><![CDATA[<b>x</b>]]></item></rss>",
        };
    }

    std::mt19937 random{20240611};

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }

    // A byte drawn mostly from the characters that steer the scanner.
    char steeringByte() {
        static const QByteArray alphabet =
            QByteArray("<>/!?-=\"' \t\n\r&;#abpsmetlikcr1\xc3\xa9\xff\x80") + QByteArray(1, '\0');
        return below(4) == 0 ? char(below(256)) : alphabet.at(below(alphabet.size()));
    }

    QByteArray mutated(QByteArray page) {
        static const QList<QByteArray> pieces = {
            "<",
            "</",
            ">",
            "/>",
            "<!--",
            "-->",
            "<!",
            "<?",
            "?>",
            "\"",
            "'",
            "=",
            "&",
            ";",
            "&nbsp;",
            "&#39",
            " ",
            "\t",
            "\n",
            "<meta",
            "<link ",
            "<script>",
            "</p>",
            "<b>",
            "\xc3\xa9",
            "\xf0\x9f\x8e\xb5",
            "\xc3",
            "\xff",
            QByteArray(1, '\0'),
        };
        const int edits = 1 + below(8);
        for (int i = 0; i < edits; ++i) {
            const int at = below(int(page.size()) + 1);
            switch (below(5)) {
                case 0:
                    page.insert(at, steeringByte());
                    break;
                case 1:
                    page.insert(at, pieces.at(below(int(pieces.size()))));
                    break;
                case 2:
                    page.remove(at, 1 + below(12));
                    break;
                case 3:
                    page.insert(at, page.mid(below(int(page.size()) + 1), 1 + below(40)));
                    break;
                default:
                    page.truncate(at);
                    break;
            }
        }
        return page;
    }
};

TEST_F(XMLParser2Fuzz, RandomBytes) {
    for (int i = 0; i < 10000; ++i) {
        QByteArray page(below(300), '\0');
        const bool steered = i % 2 == 0;
        for (auto& byte : page) {
            byte = steered ? steeringByte() : char(below(256));
        }
        parseAndCheck(page);
    }
}

TEST_F(XMLParser2Fuzz, RandomEditsOfPages) {
    const auto pages = corpus();
    for (int i = 0; i < 10000; ++i) {
        parseAndCheck(mutated(pages.at(i % pages.size())));
    }
}

TEST_F(XMLParser2Fuzz, EveryTruncation) {
    for (const auto& page : corpus()) {
        for (qsizetype length = 0; length <= page.size(); ++length) {
            parseAndCheck(page.first(length));
        }
    }
}

TEST(XMLParser2Deep, AHugePileOfUnclosedTagsIsSearchedAndReleasedWithoutRecursion) {
    QByteArray page = "<html>";
    for (int i = 0; i < 200000; ++i) page += "<li>x";
    page += "<b>end</b>";
    {
        XMLParser2 parser(page);
        ASSERT_NE(parser.root(), nullptr);
        const XMLNodePtr found = XMLNode::childNamed(QStringLiteral("b"), parser.root());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->value(), QStringLiteral("end"));
        EXPECT_EQ(XMLNode::childNamed(QStringLiteral("nothing"), parser.root()), nullptr);
    }  // the tree goes here
}

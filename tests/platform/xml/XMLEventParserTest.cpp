// The event-driven XML parser: the events and text runs it reports, names as written, errors, and
// documents that try to expand entities without bound or to pull in outside content.
#include "platform/xml/XMLEventParser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Writes every event as one line: "<name a=1>", "text[...]", "</name>", "end", "error N: ...".
class Recorder : public XMLEventParserDelegate {
public:
    QStringList events;
    QString errorDescription;
    qint64 errorLine = 0;
    // Counts only what foundCharacters delivers, so text expanded into an attribute value never
    // shows here.
    qsizetype longestRun = 0;

    void didStartElement(const QString& name, const QMap<QString, QString>& attributes) override {
        QString event = "<" + name;
        // QMap iterates in key order, so attributes are written sorted by name, whatever their
        // order in the document.
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            event += " " + it.key() + "=" + it.value();
        }
        events << event + ">";
    }
    void foundCharacters(const QString& text) override {
        longestRun = std::max(longestRun, text.size());
        events << "text[" + text + "]";
    }
    void didEndElement(const QString& name) override { events << "</" + name + ">"; }
    void didEndDocument() override { events << "end"; }
    void parseErrorOccurred(const QString& description, qint64 line) override {
        errorDescription = description;
        errorLine = line;
        // The description is kept out of the event list, so expected lists fix the line of an
        // error but not its wording.
        events << QStringLiteral("error %1").arg(line);
    }

    // Events are not cleared between calls: a second parse would append to the first one's list,
    // so the tests make a new Recorder for each document.
    bool parse(const QByteArray& data) { return XMLEventParser(this).parse(data); }
};

// A document that nests ten-fold references nine levels deep ("billion laughs").
QByteArray nestedEntityBomb(const QByteArray& use) {
    // Each level multiplies by ten: lol1 is 10 times "lol", lol9 is 10^9 times, or 3 billion
    // characters, from less than a kilobyte of definitions.
    QByteArray dtd = "<!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        dtd += "<!ENTITY lol" + QByteArray::number(level) + " \"" +
               QByteArray("&lol" + QByteArray::number(level - 1) + ";").repeated(10) + "\">\n";
    }
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n" + dtd + "]>\n" + use + "\n";
}

// One entity just within the per-entity limit, referenced very often: each expansion is allowed, all
// of them together are hundreds of megabytes.
QByteArray repeatedEntityBomb(bool inAttribute) {
    // About 500 KB of references that stand for 100000 x 4000 = 400 million characters.
    const QByteArray references = QByteArray("&big;").repeated(100000);
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY big \"" + QByteArray(4000, 'x') + "\">]>\n" +
           (inAttribute ? "<r a=\"" + references + "\"/>" : "<r>" + references + "</r>");
}

}  // namespace

TEST(XMLEventParser, ReportsElementsAttributesAndTextRunsInDocumentOrder) {
    Recorder recorder;
    ASSERT_TRUE(
        recorder.parse("<?xml version=\"1.0\"?>\n"
                       "<rss version=\"2.0\" xmlns:media=\"http://example.invalid/media\">\n"
                       "  <item>Rock &amp; Pop <![CDATA[<b>live</b>]]> &#39;today&#39;<!-- note --> now"
                       "<media:thumbnail url=\"http://example.invalid/a.png\"/>after thumbnail</item>\n"
                       "</rss>\n"));
    // The character references, the CDATA section and the text on both sides of the comment join
    // into one run, while an element ends it. Runs of white space inside the root are reported,
    // the line break after it is not, and an empty element gives both a start and an end.
    EXPECT_EQ(recorder.events,
              QStringList({"<rss version=2.0 xmlns:media=http://example.invalid/media>", "text[\n  ]",
                           "<item>", "text[Rock & Pop <b>live</b> 'today' now]",
                           "<media:thumbnail url=http://example.invalid/a.png>", "</media:thumbnail>",
                           "text[after thumbnail]", "</item>", "text[\n]", "</rss>", "end"}));
}

TEST(XMLEventParser, ExpandsModestInternalEntities) {
    Recorder recorder;
    // Expansion goes through two levels in text: line gives who twice, and who in turn holds
    // &amp;. The attribute takes the same entity by itself.
    ASSERT_TRUE(
        recorder.parse("<!DOCTYPE r [<!ENTITY who \"the &amp; band\"><!ENTITY line \"&who;, &who;\">]>"
                       "<r t=\"&who;\">[&line;]</r>"));
    EXPECT_EQ(recorder.events,
              QStringList({"<r t=the & band>", "text[[the & band, the & band]]", "</r>", "end"}));
}

TEST(XMLEventParser, StopsAtTheFirstErrorAfterReportingWhatCameBefore) {
    Recorder recorder;
    EXPECT_FALSE(recorder.parse("<a>\n<b>one</b>\n<c>two &amp; three\n<d></c>\n<e/></a>"));
    EXPECT_EQ(recorder.events, QStringList({"<a>", "text[\n]", "<b>", "text[one]", "</b>", "text[\n]", "<c>",
                                            "text[two & three\n]", "<d>", "error 4"}));
    EXPECT_FALSE(recorder.errorDescription.isEmpty());
}

TEST(XMLEventParser, RefusesMalformedOrEmptyDocuments) {
    // In order: nothing at all, no root element, a root left open, an entity without declaration,
    // an unquoted attribute value, a second root, and an end tag that differs only in case.
    const QList<QByteArray> documents = {
        "", "no markup at all", "<a><b></a>", "<a>&undeclared;</a>", "<a x=1/>", "<a/><b/>", "<A></a>",
    };
    for (const auto& document : documents) {
        Recorder recorder;
        EXPECT_FALSE(recorder.parse(document)) << document.constData();
        EXPECT_FALSE(recorder.events.contains("end")) << document.constData();
        EXPECT_FALSE(recorder.errorDescription.isEmpty()) << document.constData();
    }
    // Without a delegate the return value alone must still tell failure from success.
    EXPECT_FALSE(XMLEventParser().parse("<a>"));
    EXPECT_TRUE(XMLEventParser().parse("<a/>"));
}

TEST(XMLEventParser, EndsEntityExpansionBombsWithAnError) {
    // Both bombs are tried in text and in an attribute value, as a limit that watches only one of
    // these places would let the other through.
    const QList<QByteArray> documents = {
        nestedEntityBomb("<lolz>&lol9;</lolz>"),
        nestedEntityBomb("<lolz a=\"&lol9;\"/>"),
        repeatedEntityBomb(false),
        repeatedEntityBomb(true),
    };
    for (const auto& document : documents) {
        Recorder recorder;
        EXPECT_FALSE(recorder.parse(document));
        EXPECT_FALSE(recorder.errorDescription.isEmpty());
        // Bounds each single run, not their sum. For the attribute documents the refusal above is
        // the check that counts.
        EXPECT_LE(recorder.longestRun, XMLEventParser::kEntityTextBudget);
    }
}

TEST(XMLEventParser, NeverReadsExternalEntitiesOrDefinitions) {
    // The files really exist and can be read, so a parser that followed the references would show
    // their text; with missing files the test would pass without proving anything.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("outside content");
    secret.close();
    QFile definitions(dir.filePath("definitions.dtd"));
    ASSERT_TRUE(definitions.open(QIODevice::WriteOnly));
    definitions.write("<!ENTITY inner \"outside content\">");
    definitions.close();
    const QByteArray secretUrl = QUrl::fromLocalFile(secret.fileName()).toEncoded();
    const QByteArray definitionsUrl = QUrl::fromLocalFile(definitions.fileName()).toEncoded();

    // The first two name the file as a general entity, by system and by public identifier. The
    // last two load definitions, as the external subset and through a parameter entity, and inner
    // is declared nowhere else.
    const QList<QByteArray> documents = {
        "<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + secretUrl + "\">]><r>[&ext;]</r>",
        "<!DOCTYPE r [<!ENTITY ext PUBLIC \"-//x\" \"" + secretUrl + "\">]><r>[&ext;]</r>",
        "<!DOCTYPE r SYSTEM \"" + definitionsUrl + "\"><r>[&inner;]</r>",
        "<!DOCTYPE r [<!ENTITY % defs SYSTEM \"" + definitionsUrl + "\"> %defs;]><r>[&inner;]</r>",
    };
    for (const auto& document : documents) {
        Recorder recorder;
        // The result is left open: refusing the document and skipping the reference are both
        // acceptable.
        recorder.parse(document);
        // Joined first, because contains on the list would match only a whole event.
        EXPECT_FALSE(recorder.events.join("").contains("outside content")) << document.constData();
    }
}

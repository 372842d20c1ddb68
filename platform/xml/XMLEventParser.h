// The platform's event-driven XML parser, on QXmlStreamReader. It reads a whole document given as bytes
// and reports elements and text to a delegate as it goes.
//
// - Namespace processing is off: element and attribute names arrive exactly as written, a prefix with
//   its colon included, and namespace declarations ("xmlns:media") are ordinary attributes.
// - External entities are never resolved and external DTDs are never read: a reference to an external
//   entity gives nothing.
// - Entities declared in an internal DTD subset are expanded, within limits: one entity may expand to at
//   most kEntityExpansionLimit characters, and a document whose entity references could together expand
//   beyond kEntityTextBudget characters is refused before its first element. Either ends the parse
//   with an error, so a hostile document costs little time and memory.
// - Text is reported as runs: all the character data between two tags (plain text, entity and
//   character references, CDATA sections, white space) joined into one text, untrimmed, reported once
//   just before the next start tag, end tag, end of document or error. Comments and processing
//   instructions inside a run produce nothing and do not split it.
// - The parse stops at the first error; everything reported until then stands.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

class XMLEventParserDelegate {
public:
    virtual ~XMLEventParserDelegate() = default;

    virtual void didStartElement(const QString& name, const QMap<QString, QString>& attributes) = 0;
    // One run of text between two tags, as described above; never empty.
    virtual void foundCharacters(const QString& text) = 0;
    virtual void didEndElement(const QString& name) = 0;
    // The document ended well-formed. Not sent after an error.
    virtual void didEndDocument() {}
    // The first error; nothing is reported after it.
    virtual void parseErrorOccurred(const QString& description, qint64 line) {}
};

class XMLEventParser {
public:
    static constexpr int kEntityExpansionLimit = 4096;
    static constexpr qint64 kEntityTextBudget = qint64(1) << 22;

    // The delegate is not owned; it may be null (the document is then only checked).
    explicit XMLEventParser(XMLEventParserDelegate* delegate = nullptr) : _delegate(delegate) {}

    XMLEventParserDelegate* delegate() const { return _delegate; }
    void setDelegate(XMLEventParserDelegate* delegate) { _delegate = delegate; }

    // Parses the whole document on the calling thread; true when it was well-formed. Empty data is an
    // error ("premature end of document") like any other.
    bool parse(const QByteArray& data);

private:
    XMLEventParserDelegate* _delegate = nullptr;
};

// Turns an XML document into a tree of XMLNode, strictly: the parse stops at the first error, which is
// logged (its description, its line and the start of the document), and the tree built until then
// stays. Loaders treat a missing element as absent data.
//
// The text of an element is the text between its tags (entity references and CDATA sections
// included), each run between two tags trimmed at both ends and appended to the element open at that
// moment when something is left: in <a> x <b>y</b> z </a>, a reads "xz" and b reads "y".
//
// The parse runs at once, on the calling thread, in the constructor. A parser and its tree belong to
// that thread until the caller hands results on.
#pragma once

#include "core/xml/XMLNode.h"
#include "platform/xml/XMLEventParser.h"

#include <QByteArray>

class XMLParser : private XMLEventParserDelegate {
public:
    // How much of a refused document the error log shows.
    static constexpr qsizetype kLoggedDocumentBytes = 512;

    explicit XMLParser(const QByteArray& data);

    // The document element, or null when none had started (no data, or an error before it).
    XMLNodePtr root() const { return _root; }

private:
    void parseData(const QByteArray& data);

    void didStartElement(const QString& name, const QMap<QString, QString>& attributes) override;
    void foundCharacters(const QString& text) override;
    void didEndElement(const QString& name) override;
    void parseErrorOccurred(const QString& description, qint64 line) override;

    QByteArray _data;  // the document, while it is parsed
    XMLNodePtr _root;
    XMLNodeList _stack;  // the open elements, innermost last
};

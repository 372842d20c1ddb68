// Reads HTML-like pages, which a strict XML parser refuses, into the same tree of XMLNode that
// XMLParser builds, so that a page can be walked with childNamed and childrenNamed.
//
// A hand-written scanner over the whole text that never fails and keeps what it understood:
// - comments ("<!--" to "-->"), declarations ("<!" to ">") and processing instructions ("<?" to "?>")
//   are skipped;
// - an end tag closes open elements up to and including the innermost one of exactly its name; one that
//   matches no open element closes them all;
// - an element without an end tag stays open until an end tag of an enclosing element closes it; only
//   "meta" and "link" are void, and any element written with "/" closes itself;
// - a node's value is the text right after its start tag only (up to the next "<"), trimmed and with the
//   page's few entities replaced (not inside elements whose name begins with "script"); text after an
//   end tag or after a void element is skipped;
// - attribute values keep their single quotes and lose their double quotes; they are not decoded.
//
// Input that is not valid UTF-8 gives no tree. The scan never reads past the end of the text: an item
// that the text ends inside keeps what it had read until then, and the tree built before it stays.
//
// The parse runs at once, on the calling thread, in the constructor. A parser and its tree belong to
// that thread until the caller hands results on.
#pragma once

#include "core/xml/XMLNode.h"

#include <QByteArray>
#include <QString>

class XMLParser2 {
public:
    explicit XMLParser2(const QByteArray& data);

    // The first element started in the page, or null when there is none (or the data is not UTF-8).
    XMLNodePtr root() const { return _root; }

private:
    void parseData(const QByteArray& data);
    void parseElement();
    void parseEndTag();
    void parseStartTag();
    void parseNodeName(XMLNode& node);
    void parseParams(XMLNode& node);
    QString getString();
    void parseNodeValue(XMLNode& node);
    static QString decodeString(const QString& text);
    void parseComment();
    void parsePseudo();

    void closeCurrent();
    bool atEnd() const { return _position >= _text.size(); }
    // The character at the scan position; only when !atEnd().
    QChar current() const { return _text.at(_position); }
    // Moves the scan position past the next occurrence of the terminator, or to the end of the text.
    void skipPast(QLatin1StringView terminator);

    QString _text;  // the page, while it is parsed
    qsizetype _position = 0;
    XMLNodePtr _root;
    XMLNodeList _stack;  // the open elements, innermost last
    XMLNodePtr _parent;  // the innermost open element, or null
};

/*
 * Receives the events of a strict XML parser and builds the node tree from them. The stack holds
 * the open elements: a start tag adds a node under the innermost one and pushes it, text goes to
 * the innermost, and an end tag pops it. The first element becomes the root, which keeps the whole
 * tree alive after the stack is cleared.
 */
#include "core/xml/XMLParser.h"

#include <QDebug>

#include <algorithm>

XMLParser::XMLParser(const QByteArray& data) {
    parseData(data);
}

void XMLParser::parseData(const QByteArray& data) {
    if (data.isEmpty()) {
        qWarning("xml parser no data");
        return;
    }
    // Kept only so that parseErrorOccurred() can show the start of the document.
    _data = data;
    XMLEventParser(this).parse(data);
    // After an error, elements may still be open here; the tree itself hangs on _root.
    _stack.clear();
    _data.clear();
}

void XMLParser::didStartElement(const QString& name, const QMap<QString, QString>& attributes) {
    auto node = std::make_shared<XMLNode>(name);
    if (!attributes.isEmpty()) {
        node->setParams(attributes);
    }
    if (!_stack.isEmpty()) {
        _stack.constLast()->addChild(node);
    }
    _stack.append(node);
    if (!_root) {
        _root = node;
    }
}

void XMLParser::foundCharacters(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && !_stack.isEmpty()) {
        _stack.constLast()->appendValue(trimmed);
    }
}

void XMLParser::didEndElement(const QString& name) {
    if (!_stack.isEmpty()) {
        _stack.removeLast();
    }
}

void XMLParser::parseErrorOccurred(const QString& description, qint64 line) {
    // The start of the document, cut before a character that would not fit whole.
    qsizetype shown = std::min(_data.size(), kLoggedDocumentBytes);
    if (shown < _data.size()) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character starts at
        // offset 511, the byte at 512 is such a one, so the cut moves back to 511 and the
        // character is left out whole.
        while (shown > 0 && (uchar(_data.at(shown)) & 0xC0) == 0x80) {
            --shown;
        }
    }
    qWarning().noquote() << QStringLiteral("parser error ") + description;
    qWarning().noquote() << QStringLiteral("on line %1").arg(line);
    qWarning().noquote() << QStringLiteral("'") + QString::fromUtf8(_data.first(shown)) + QStringLiteral("'");
}

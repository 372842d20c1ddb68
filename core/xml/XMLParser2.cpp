/*
 * Reads HTML-like text into a node tree without reporting errors, making do with missing end tags
 * and unfinished markup. One scan position runs through the text: parseElement() looks for the
 * next "<" and picks a handler by the character after it, and each handler must move the position
 * forward or the loop would not end. A start tag reads its name, attributes and text in that
 * order, each step beginning where the last one stopped. The stack of open elements and _parent,
 * its top, decide where the next element is attached.
 */
#include "core/xml/XMLParser2.h"

#include <QHash>

namespace {

// The only entities a page's text is decoded for; any other stays as written.
const QHash<QString, QString>& entities() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("&laquo;"), QStringLiteral("\u00ab")},
        {QStringLiteral("&raquo;"), QStringLiteral("\u00bb")},
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},
    };
    return table;
}

bool isBlankOrTab(QChar c) {
    return c == u' ' || c == u'\t';
}

// What ends an unquoted attribute token. Line ends and tabs do not.
bool endsToken(QChar c) {
    return c == u' ' || c == u'/' || c == u'=' || c == u'>';
}

bool isQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// Strips only the characters that `strip` accepts, from both ends; a text made up of them alone
// becomes empty.
QString trimmedOf(const QString& text, bool (*strip)(QChar)) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text.at(begin))) {
        ++begin;
    }
    while (end > begin && strip(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

}  // namespace

XMLParser2::XMLParser2(const QByteArray& data) {
    parseData(data);
}

void XMLParser2::parseData(const QByteArray& data) {
    // Text that is not valid UTF-8 is not parsed at all, so no element comes out of it.
    if (!data.isValidUtf8()) {
        return;
    }
    _text = QString::fromUtf8(data);
    _position = 0;
    while (!atEnd()) {
        parseElement();
    }
    _stack.clear();
    _parent.reset();
    _text.clear();
}

void XMLParser2::parseElement() {
    // Whatever lies before the next "<" is skipped here. Text is read only straight after a start
    // tag, so in <a>x<b>y</b>z</a> the element a gets "x" and the "z" is passed over.
    const qsizetype open = _text.indexOf(u'<', _position);
    if (open < 0) {
        _position = _text.size();
        return;
    }
    _position = open;
    if (open + 1 >= _text.size()) {
        // A "<" that is the last character starts nothing.
        _position = _text.size();
        return;
    }
    switch (_text.at(open + 1).unicode()) {
        case u'!':
            parseComment();
            break;
        case u'?':
            parsePseudo();
            break;
        case u'/':
            parseEndTag();
            break;
        default:
            parseStartTag();
            break;
    }
}

void XMLParser2::parseComment() {
    // At "<!", which is followed by "-" for a comment and by anything else for a declaration.
    const bool comment = _position + 2 < _text.size() && _text.at(_position + 2) == u'-';
    // The search starts at the "!", so the opening dashes may also be the closing ones: "<!-->" is
    // a complete comment.
    _position += 1;
    skipPast(comment ? QLatin1StringView("-->") : QLatin1StringView(">"));
}

void XMLParser2::parsePseudo() {
    _position += 1;
    skipPast(QLatin1StringView("?>"));
}

void XMLParser2::skipPast(QLatin1StringView terminator) {
    const qsizetype found = _text.indexOf(terminator, _position);
    // A missing terminator uses up the rest of the text, which ends the parse.
    _position = found < 0 ? _text.size() : found + terminator.size();
}

void XMLParser2::parseEndTag() {
    const qsizetype nameStart = _position + 2;
    const qsizetype close = _text.indexOf(u'>', nameStart);
    if (close < 0) {
        // An end tag the text ends inside closes nothing; nothing follows that it could matter for.
        _position = _text.size();
        return;
    }
    const QString name = _text.mid(nameStart, close - nameStart);
    _position = close;
    // Closes open elements from the innermost outwards until one has the name, so unclosed ones
    // inside it end with it: in <a><b><c></b> the end tag closes c and b, and a stays open. The
    // comparison is exact, and a name that matches nothing closes them all.
    while (!_stack.isEmpty()) {
        const XMLNodePtr closed = _stack.takeLast();
        _parent = _stack.isEmpty() ? nullptr : _stack.constLast();
        if (closed->name() == name) {
            break;
        }
    }
}

void XMLParser2::parseStartTag() {
    auto node = std::make_shared<XMLNode>();
    if (_parent) {
        _parent->addChild(node);
    }
    // The node joins the tree and the stack before its name is read, so an element whose tag is
    // cut off by the end of the text is still in the tree.
    _parent = node;
    _stack.append(node);
    if (!_root) {
        _root = node;
    }
    _position += 1;
    parseNodeName(*node);
    parseParams(*node);
    // parseParams() stops on a "/" without passing it, which is what this test relies on.
    const bool selfClosing = !atEnd() && current() == u'/';
    // "meta" and "link" commonly come without an end tag, so they are closed at once; otherwise
    // the elements after them would become their children. Other elements without an end tag stay
    // open until an outer one is closed. The rest of the tag needs no skipping, as the next search
    // goes straight to a "<".
    if (selfClosing || node->name() == u"meta" || node->name() == u"link") {
        closeCurrent();
        return;
    }
    if (!atEnd()) {
        _position += 1;  // the ">"
    }
    parseNodeValue(*node);
}

void XMLParser2::closeCurrent() {
    if (!_stack.isEmpty()) {
        _stack.removeLast();
    }
    // _parent must match the top of the stack, or be null when the stack is empty, since
    // parseStartTag() attaches new nodes to it.
    _parent = _stack.isEmpty() ? nullptr : _stack.constLast();
}

void XMLParser2::parseNodeName(XMLNode& node) {
    qsizetype end = _position;
    while (end < _text.size()) {
        const QChar c = _text.at(end);
        if (c == u' ' || c == u'/' || c == u'>') {
            break;
        }
        ++end;
    }
    if (end >= _text.size()) {
        return;  // no name, and the position stays
    }
    // A tab does not end the name, so one before the ">" is still in the text and is trimmed here.
    node.setName(trimmedOf(_text.mid(_position, end - _position), isBlankOrTab));
    _position = end;
}

// Reads names until getString() answers an empty one, which it does at "/", "=", ">" or the end of
// the text. From a="1" b> it stores a as "1" and b as an empty string. A repeated name keeps its
// last value.
void XMLParser2::parseParams(XMLNode& node) {
    XMLParams params;
    for (QString name = getString(); !name.isEmpty(); name = getString()) {
        bool assigned = false;
        // Blanks are allowed on both sides of the "=". Without one, the scan has only moved to the
        // next name, which must not be taken as the value.
        while (!atEnd() && (isBlankOrTab(current()) || current() == u'=')) {
            assigned = assigned || current() == u'=';
            ++_position;
        }
        params.insert(name, assigned ? getString() : QStringLiteral(""));
    }
    if (!params.isEmpty()) {
        node.setParams(params);
    }
}

// Reads one attribute name or value and leaves the position right behind it. At a character that
// ends a token it answers an empty string and does not move, so the caller can see what stopped
// it.
QString XMLParser2::getString() {
    while (!atEnd() && isBlankOrTab(current())) {
        ++_position;
    }
    if (atEnd() || current() == u'/' || current() == u'=' || current() == u'>') {
        return QString();
    }
    const qsizetype start = _position;
    // Moves past the quoted stretch that opens at the scan position, up to and including the same quote
    // again, or to the end of the text when that quote never comes.
    const auto skipQuoted = [this] {
        const qsizetype close = _text.indexOf(current(), _position + 1);
        _position = close < 0 ? _text.size() : close + 1;
    };
    if (isQuote(current())) {
        skipQuoted();
    } else {
        while (!atEnd() && !endsToken(current())) {
            // A quoted stretch inside an unquoted token may hold spaces, "/" and ">", so f("a b")
            // is read as one token.
            if (isQuote(current())) {
                skipQuoted();
            } else {
                ++_position;
            }
        }
    }
    const QString token = _text.mid(start, _position - start).trimmed();
    // Only double quotes are stripped, while single quotes stay part of the token.
    return trimmedOf(token, [](QChar c) { return c == u'"'; });
}

// Takes the text up to the next "<" or the end, and leaves the position on that "<" for
// parseElement().
void XMLParser2::parseNodeValue(XMLNode& node) {
    const qsizetype next = _text.indexOf(u'<', _position);
    const qsizetype end = next < 0 ? _text.size() : next;
    const QString text = _text.mid(_position, end - _position);
    _position = end;
    // No text at all leaves the value unset, whereas blanks alone give an empty string.
    if (text.isEmpty()) {
        return;
    }
    const QString trimmed = text.trimmed();
    // Script text keeps its entities as written. Elsewhere trimming comes before decoding, so a
    // space made from a leading "&nbsp;" survives.
    node.setValue(node.name().startsWith(u"script") ? trimmed : decodeString(trimmed));
}

QString XMLParser2::decodeString(const QString& text) {
    QString result = text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype amp = result.indexOf(u'&', from);
        if (amp < 0) {
            break;
        }
        const qsizetype semicolon = result.indexOf(u';', amp + 1);
        if (semicolon < 0) {
            break;
        }
        const qsizetype length = semicolon - amp + 1;
        const auto found = entities().constFind(result.mid(amp, length));
        if (found == entities().cend()) {
            // An unknown entity is stepped over whole: "&amp;quot;" stays as it is, because the
            // search goes on behind the first ";".
            from = semicolon + 1;
        } else {
            result.replace(amp, length, *found);
            // Continues behind the replacement, so decoded text is not decoded again. In "a
            // &quot;b" the entity at 2 is 6 characters long and becomes one, and the search
            // resumes at 3.
            from = amp + found->size();
        }
    }
    return result;
}

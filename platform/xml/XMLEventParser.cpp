#include "platform/xml/XMLEventParser.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

using EntityValues = QHash<QString, QString>;

// How many characters the internal entity expands to, nested references included, capped at the
// expansion limit (the reader refuses a longer expansion where the entity is used). A reference to an
// entity being expanded counts nothing: the reader reports that recursion itself.
qint64 expandedLength(const QString& name, const EntityValues& values, QHash<QString, qint64>& known,
                      QSet<QString>& open) {
    if (auto found = known.constFind(name); found != known.cend()) {
        return *found;
    }
    const QString value = values.value(name);
    open.insert(name);
    qint64 length = 0;
    for (qsizetype i = 0; i < value.size() && length < XMLEventParser::kEntityExpansionLimit; ++i) {
        const qsizetype end = value[i] == u'&' ? value.indexOf(u';', i + 1) : -1;
        if (end < 0) {
            ++length;
            continue;
        }
        const QString reference = value.mid(i + 1, end - i - 1);
        if (values.contains(reference)) {
            if (!open.contains(reference)) {
                length += expandedLength(reference, values, known, open);
            }
        } else {
            ++length;  // a predefined entity or a character reference
        }
        i = end;
    }
    open.remove(name);
    length = std::min<qint64>(length, XMLEventParser::kEntityExpansionLimit);
    known.insert(name, length);
    return length;
}

// Whether the document's references to its internal entities stay within the text budget even if every
// "&" in it referred to the longest of them. A generous upper bound that needs no decoding: in every
// encoding a reader accepts, each "&" of the document holds at least one byte 0x26.
bool withinEntityBudget(const QXmlStreamEntityDeclarations& declarations, const QByteArray& data) {
    EntityValues values;
    for (const auto& declaration : declarations) {
        if (declaration.systemId().isEmpty() && declaration.publicId().isEmpty()) {
            values.insert(declaration.name().toString(), declaration.value().toString());
        }
    }
    QHash<QString, qint64> known;
    QSet<QString> open;
    qint64 longest = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        longest = std::max(longest, expandedLength(it.key(), values, known, open));
    }
    return qint64(data.count('&')) * longest <= XMLEventParser::kEntityTextBudget;
}

}  // namespace

bool XMLEventParser::parse(const QByteArray& data) {
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    reader.setEntityExpansionLimit(kEntityExpansionLimit);

    QString run;
    auto endRun = [&] {
        if (!run.isEmpty()) {
            if (_delegate) {
                _delegate->foundCharacters(run);
            }
            run.clear();
        }
    };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement: {
                endRun();
                QMap<QString, QString> attributes;
                for (const auto& attribute : reader.attributes()) {
                    attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
                }
                if (_delegate) {
                    _delegate->didStartElement(reader.qualifiedName().toString(), attributes);
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                endRun();
                if (_delegate) {
                    _delegate->didEndElement(reader.qualifiedName().toString());
                }
                break;
            case QXmlStreamReader::Characters:
                run += reader.text();
                break;
            case QXmlStreamReader::DTD:
                if (!withinEntityBudget(reader.entityDeclarations(), data)) {
                    reader.raiseError(QStringLiteral("The entities of the document could expand beyond %1 "
                                                     "characters.")
                                          .arg(kEntityTextBudget));
                }
                break;
            case QXmlStreamReader::EndDocument:
                endRun();
                if (_delegate) {
                    _delegate->didEndDocument();
                }
                break;
            default:
                break;
        }
    }

    if (reader.hasError()) {
        endRun();
        if (_delegate) {
            _delegate->parseErrorOccurred(reader.errorString(), reader.lineNumber());
        }
        return false;
    }
    return true;
}

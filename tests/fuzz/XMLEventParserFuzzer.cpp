// The platform's event-driven XML parser, with a delegate that looks at everything it is given.
#include "platform/xml/XMLEventParser.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

namespace {

class Delegate : public XMLEventParserDelegate {
public:
    void didStartElement(const QString& name, const QMap<QString, QString>& attributes) override {
        ++depth;
        total += name.size();
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
            total += it.key().size() + it.value().size();
        }
    }
    void foundCharacters(const QString& text) override {
        if (text.isEmpty()) {
            __builtin_trap();  // runs are never empty
        }
        total += text.size();
    }
    void didEndElement(const QString& name) override {
        --depth;
        total += name.size();
    }
    void didEndDocument() override { ended = true; }
    void parseErrorOccurred(const QString& description, qint64 line) override { failed = true; }

    qint64 total = 0;
    int depth = 0;
    bool ended = false;
    bool failed = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Delegate delegate;
    XMLEventParser parser(&delegate);
    const bool ok = parser.parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // A well-formed document ends once, with every element closed; an error is reported instead.
    if (ok != delegate.ended || ok == delegate.failed || (ok && delegate.depth != 0)) {
        __builtin_trap();
    }
    return 0;
}

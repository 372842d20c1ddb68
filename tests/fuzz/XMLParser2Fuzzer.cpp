// The tolerant parser for HTML-like pages.
#include "core/xml/XMLParser2.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Nothing is compared: an input fails only if constructing the parser or asking for its root
    // crashes, hangs or trips a sanitizer.
    XMLParser2 parser(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)parser.root();
    return 0;
}

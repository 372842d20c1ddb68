// The strict XML tree builder on the event-driven parser.
#include "core/xml/XMLParser.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XMLParser parser(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)parser.root();
    return 0;
}

// The property-list reader (XML and binary), and the writers on whatever it read.
#include "platform/foundation/PropertyList.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const QVariant value = PropertyList::fromData(bytes, &error);
    if (value.isValid()) {
        // What was read can be written again, or is refused with a message; what was written reads.
        for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
            const QByteArray written = PropertyList::toData(value, format, &error);
            if (!written.isEmpty() && !PropertyList::fromData(written, &error).isValid()) {
                __builtin_trap();
            }
        }
    }
    return 0;
}

// The kernel's route table as the device facts read it for the connection type, and an interface's
// hardware address file: any text gives one of the three connection types, and an address is either
// refused or six upper-case two-digit numbers.
#include "platform/services/DeviceFacts.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString type = DeviceFacts::connectionTypeForRoutes(bytes);
    if (type != QLatin1String("wifi") && type != QLatin1String("wwan") && type != QLatin1String("none")) {
        __builtin_trap();
    }
    const QString address = DeviceFacts::hardwareAddressFromText(bytes);
    if (!address.isEmpty() && (address.size() != 17 || address != address.toUpper() ||
                               DeviceFacts::hardwareAddressFromText(address.toLatin1()) != address)) {
        __builtin_trap();
    }
    return 0;
}

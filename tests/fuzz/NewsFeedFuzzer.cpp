// A news feed the player page's ticker reads: the headlines and their links taken from the document.
#include "ui/PlayerView.h"
#include "tests/fuzz/FuzzApplication.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    fuzzsupport::keepOffTheNetwork();
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)PlayerView::newsItemsFromFeed(bytes);
    return 0;
}

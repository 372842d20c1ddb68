// A gallery page: a web page carrying the XML gallery document in its "<!-- XML content" comment, read
// as the gallery list reads it and as the photo grid reads it.
#include "tests/fuzz/FuzzApplication.h"
#include "tests/fuzz/FuzzSupport.h"
#include "ui/ZELGallery.h"
#include "ui/ZELGalleryList.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    fuzzsupport::keepOffTheNetwork();
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)ZELGalleryList::itemsFromGalleryPage(bytes);
    (void)ZELGallery::photoRecordsFromPage(bytes);
    return 0;
}

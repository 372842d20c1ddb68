// An answer of the photo-sharing service: the photo sets of a user and the photos of a set or a user,
// read into list rows and photo records with the addresses built from their attributes.
#include "tests/fuzz/FuzzApplication.h"
#include "tests/fuzz/FuzzSupport.h"
#include "ui/PhotoService.h"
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
    PhotoService service;
    service.apiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
    service.endpoint = QStringLiteral("http://127.0.0.1:9");
    service.imageHost = QStringLiteral("http://127.0.0.1:9/farm%@");
    for (const QVariantMap& item : ZELGalleryList::itemsFromPhotoSets(bytes, service)) {
        (void)PhotoService::isFetchable(item.value(QStringLiteral("imageurl")).toString());
    }
    int listed = 0;
    for (const QVariantMap& record : ZELGallery::photoRecordsFromAnswer(bytes, service, &listed)) {
        (void)PhotoService::isFetchable(record.value(QStringLiteral("url")).toString());
    }
    return 0;
}

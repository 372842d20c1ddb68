// The video search page reader: result blocks and rows of a tolerant HTML parse.
#include "tests/fuzz/FuzzSupport.h"
#include "ui/VideoListView.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray page(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QVariantMap& item : VideoListView::itemsFromPage(page, QStringLiteral("http://127.0.0.1:9"))) {
        (void)VideoListView::isWebURL(QUrl(item.value(QStringLiteral("url")).toString()));
    }
    return 0;
}

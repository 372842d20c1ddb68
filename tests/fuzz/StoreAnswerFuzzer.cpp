// A music-store search answer: the JSON the store's search service sends, read into track records and
// shown as the search page's texts would show them.
#include "ui/iTunesSearchView.h"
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
    for (const QVariantMap& track : iTunesSearchView::tracksFromAnswer(bytes)) {
        (void)iTunesSearchView::detailText(track);
        (void)iTunesSearchView::priceText(track.value(QStringLiteral("price")));
    }
    return 0;
}

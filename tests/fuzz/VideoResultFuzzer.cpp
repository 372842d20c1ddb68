// The movie address of a video result page ("<embed" … "href=").
#include "tests/fuzz/FuzzSupport.h"
#include "ui/VideoListView.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QUrl url =
        VideoListView::movieURLFromPage(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (url.isValid() && !VideoListView::isWebURL(url)) {
        __builtin_trap();  // only web addresses may come out
    }
    return 0;
}

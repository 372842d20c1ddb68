// The ad engine's JSON reply, read and clamped as an ad takes it over: any body either fails with a
// reason or gives a reply whose layout stays within bounds.
#include "ads/WSAdReply.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    std::optional<WSAdReply> reply = WSAdReply::parse(body, &error, 480);
    if (!reply) {
        if (error.isEmpty()) {
            std::abort();
        }
        return 0;
    }
    const QSize size2 = reply->bannerSize;
    if (size2.width() <= 0 || size2.width() > WSAdReply::largestSide || size2.height() < 50 ||
        size2.height() > WSAdReply::largestSide) {
        std::abort();
    }
    QSize expand;
    QSize collapse(0, 60);
    WSAdReply::sanityCheck(*reply, 0, expand, collapse);
    if (expand != QSize(320, 250) || collapse != QSize(320, 60) || reply->showTime > reply->nextBannerTime) {
        std::abort();
    }
    (void)WSAdReply::parseAnimationParameters(reply->code);
    return 0;
}

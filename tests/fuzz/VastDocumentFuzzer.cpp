// A VAST document read into the reader's records with no network: wrappers read the same bytes again
// (three levels deep) instead of fetching their tag addresses, and the audio ad server's banner is made
// on a loopback base. Every address the records keep for requests is on the web, and every cache file
// stays in the cache folder.
#include "ads/Vast.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFileInfo>

#include <cstdint>
#include <cstdlib>

namespace {

bool isWeb(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

void check(const std::shared_ptr<VastAd>& ad) {
    for (auto each = ad; each; each = each->child) {
        (void)each->description();
        if (each->impressions) {
            for (const QUrl& url : *each->impressions) {
                if (!isWeb(url)) {
                    abort();
                }
            }
        }
        (void)Vast::durationOfAd(each);
        if (!each->ads) {
            continue;
        }
        for (const auto& creative : *each->ads) {
            if (!creative->url.isEmpty() && !isWeb(creative->url)) {
                abort();
            }
            if (const auto media = std::dynamic_pointer_cast<VastMedia>(creative)) {
                for (const auto& link : media->trackingEvents.value_or(VastLinkList())) {
                    if (!isWeb(link->url)) {
                        abort();
                    }
                }
                if (!media->url.isEmpty() && QFileInfo(Vast::cacheFileFor(media->url)).absolutePath() !=
                                                 QFileInfo(Vast::cacheFolder()).absoluteFilePath()) {
                    abort();
                }
                (void)media->reportLinksOfType(QStringLiteral("start"));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    fuzzsupport::keepOffTheNetwork();
    fuzzsupport::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto root = std::make_shared<VastAd>();
    int depth = 0;
    Vast::DocumentContext context;
    context.adServer = QStringLiteral("http://127.0.0.1:9");
    context.zone = QStringLiteral("zone 1");
    context.followWrapper = [&](const std::shared_ptr<VastAd>& wrapper, const QUrl&) {
        auto child = std::make_shared<VastAd>();
        child->parent = wrapper;
        wrapper->child = child;
        if (depth < 3) {
            ++depth;
            Vast::readDocument(bytes, child, context);
        }
    };
    Vast::readDocument(bytes, root, context);
    check(root);
    return 0;
}

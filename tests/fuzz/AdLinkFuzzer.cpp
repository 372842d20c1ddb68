// An address tapped in an ad, as the ad scheduler routes it: the close link, the system browser
// marker, store links and other schemes, and the in-app browser for the rest. Nothing is opened (the
// offscreen platform only records what would be), and each input's browser is taken away afterwards.
#include "ads/AdBrowser.h"
#include "ads/Ads.h"
#include "platform/views/Application.h"
#include "tests/fuzz/FuzzApplication.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace {

struct NoLaunch : ApplicationDelegate {
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
};

class Browser : public AdBrowser {
public:
    void setDelegate(AdBrowserDelegate* delegate) override { _delegate = delegate; }
    void presentInWindow() override {}
    void loadRequest(const QUrl& address) override { (void)address.toEncoded(); }
    void removeFromSuperview() override {}
    void close() {
        if (_delegate) {
            _delegate->WSAdsWebViewClosed();
        }
    }

private:
    AdBrowserDelegate* _delegate = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    fuzzsupport::keepOffTheNetwork();
    fuzzsupport::application();
    fuzzsupport::privateHome();
    static Application platformApplication(std::make_unique<NoLaunch>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<Browser> made;
    Ads ads;
    ads.setAdBrowserFactory([&made]() -> AdBrowser* {
        made = std::make_unique<Browser>();
        return made.get();
    });
    ads.webviewRequestsLinkURL(address);
    if (made) {
        made->close();
    }
    ads.resume();
    return 0;
}

// An ad's code as the ad network sends it, rewritten for the ad's web view; its parameter lists; and the
// input as an address the ad view decides on. A line "#items" splits the input: what follows is read as
// the reply's JSON (its "contentObject" names the ad's media). There is no Globals (the vibration is
// only logged and posted).
#include "ads/WSAdCode.h"
#include "ads/WSWebView.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QJsonDocument>
#include <QUrl>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    fuzzsupport::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray split("\n#items\n");
    const qsizetype at = bytes.indexOf(split);
    const QString code = QString::fromUtf8(at < 0 ? bytes : bytes.left(at));
    const QVariantMap items =
        at < 0 ? QVariantMap() : QJsonDocument::fromJson(bytes.mid(at + split.size())).toVariant().toMap();

    const WSAdCode::Rewrite rewrite = WSAdCode::modifyCode(code, items, QStringLiteral("cmd.test"));
    if (rewrite.isPreroll() != rewrite.html.isEmpty()) {
        abort();
    }
    if (!rewrite.isPreroll() &&
        !rewrite.html.startsWith(QStringLiteral("<html><body style='margin:0px;'>"))) {
        abort();
    }
    (void)WSAdCode::getParamsFromString(code);

    const QStringList storeHosts{QStringLiteral("store."), QString()};
    for (const WebView::NavigationType type :
         {WebView::NavigationType::LinkClicked, WebView::NavigationType::Other}) {
        const WSWebView::Decision decision =
            WSWebView::route(QUrl(code), type, true, QStringLiteral("cmd.test"), storeHosts);
        if (decision.action == WSWebView::Decision::Action::MediaPlay &&
            (decision.argument.isEmpty() || decision.argument.contains(QLatin1Char('/')))) {
            abort();
        }
    }
    return 0;
}

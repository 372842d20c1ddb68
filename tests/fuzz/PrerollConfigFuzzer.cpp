// A preroll configuration (the XML after "<!-- adconf -->") and a roll comment as an ad's code carries
// them. The input is read as a configuration, as a whole code with a roll comment, and as the attribute
// text of one. There is no Globals (the settings' placeholder stays) and the device facts are the
// machine's own.
#include "ads/WSPreroll.h"
#include "platform/foundation/PercentEncoding.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const WSPreroll::Roll& roll) {
    if ((roll.failed || roll.blacklisted || !roll.hasAttributes) &&
        (!roll.urls.isEmpty() || !roll.forcedBannerHTML.isEmpty())) {
        abort();
    }
    if (roll.gap != (roll.hasAttributes ? WSPreroll::rollGap : 0.0)) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    fuzzsupport::privateHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    WSPreroll preroll;
    preroll.setAppID(QStringLiteral("1234"));
    preroll.setApplicationName(QStringLiteral("radio1"));
    preroll.parseData(bytes);
    if (!std::isfinite(preroll.gap()) || !std::isfinite(preroll.maxLength())) {
        abort();
    }
    if ((!preroll.included() || preroll.excluded()) && !preroll.urls().isEmpty()) {
        abort();
    }

    const QString text = QString::fromUtf8(bytes);
    check(WSPreroll::readRoll(text, QStringLiteral("radio1"), QStringLiteral("1234")));
    check(WSPreroll::readRoll(QStringLiteral("<!-- preroll ") + text + QStringLiteral(" -->"), QString(),
                              std::nullopt));

    const QString legal = PercentEncoding::legalURL(text);
    if (PercentEncoding::legalURL(legal) != legal) {
        abort();
    }
    (void)WSPreroll::fixedVastConfiguration(text);
    return 0;
}

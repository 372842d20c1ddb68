#include "Ads.h"

#include "AdsDelegate.h"
#include "core/Globals.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"

namespace {

QString describe(const QRect& r) {
    return format(QStringLiteral("%d,%d,%d,%d"), {r.x(), r.y(), r.width(), r.height()});
}

}  // namespace

Ads::Ads(QObject* parent) : QObject(parent) {}

Ads::~Ads() = default;

void Ads::log(const QString& text) const {
    Globals::logShared(format(QStringLiteral("ads: %@"), {text}));
}

void Ads::showSplash() {
    log(QStringLiteral("no splash ad"));
    DelayedCall::after(this, 0.01, [this]() {
        if (_delegate) {
            _delegate->adsSplashOver();
        }
    });
}

void Ads::setBannerFrame(const QRect& frame) {
    if (frame == _bannerFrame) {
        return;
    }
    _bannerFrame = frame;
    log(format(QStringLiteral("banner frame %@"), {describe(frame)}));
}

void Ads::pause() {
    if (_paused) {
        return;
    }
    _paused = true;
    log(QStringLiteral("paused"));
}

void Ads::resume() {
    if (!_paused) {
        return;
    }
    _paused = false;
    log(QStringLiteral("resumed"));
}

void Ads::requestNewBanner() {
    _paused = false;
    log(QStringLiteral("new banner requested"));
}

void Ads::discardAllAndStop() {
    log(QStringLiteral("banner slot emptied"));
}

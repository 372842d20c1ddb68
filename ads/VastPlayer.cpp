#include "ads/VastPlayer.h"

// Placeholder until the player is written: it finds nothing to play.
VastPlayer::VastPlayer(QObject* parent) : QObject(parent) {}
VastPlayer::~VastPlayer() = default;
bool VastPlayer::playVastAd(const std::shared_ptr<VastAd>&, QWidget*, const QRect&) { return false; }
void VastPlayer::stop() {}
void VastPlayer::setBannerFrame(const QRect&) {}
void VastPlayer::bannerViewClosePressed(BannerView*) {}
void VastPlayer::bannerViewAnimatedOut(BannerView*) {}

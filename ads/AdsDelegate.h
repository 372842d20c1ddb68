// What the ad scheduler tells its owner: the splash is over, the preroll is over.
#pragma once

class AdsDelegate {
public:
    virtual ~AdsDelegate() = default;
    // Sent 0.01 s after each splash ends, also when no splash ad was shown.
    virtual void adsSplashOver() = 0;
    // The preroll ended or was closed: the channel it stood before may start.
    virtual void adsPrerollOver() = 0;
};

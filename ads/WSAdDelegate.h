// What one ad tells the scheduler that owns it: links tapped in it, the start and end of its own
// video ad, and the start and end of its in-ad media. Every call arrives on the main thread except
// appID, which an ad's load thread may read.
#pragma once

#include <QString>

class ScheduledAd;

class WSAdDelegate {
public:
    virtual ~WSAdDelegate() = default;
    virtual void webviewRequestsLinkURL(const QString& address) = 0;
    virtual void VastAdStartedPlaying(ScheduledAd* ad) = 0;
    virtual void VastAdFinishedPlaying(ScheduledAd* ad) = 0;
    virtual void WSMediaPlayStart() = 0;
    virtual void WSMediaPlayEnd() = 0;
    virtual QString appID() const = 0;
};

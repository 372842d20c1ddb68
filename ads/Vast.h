// The VAST reader: fetches a VAST 2 document on a background thread, follows wrapper ads to the ad that
// carries the media, turns what the player uses into four plain records (VastAd, VastMedia,
// VastBanner, VastLink), downloads the chosen media file into the cache folder and marks the chain
// ready (or failed) once it can be played.
//
// The chain: the ad handed to the caller (the root) owns its child, which owns its own child, and so
// on; parent refers back without owning. The last ad of the chain (the leaf) holds the media that is
// played. ready, error and a media's cachedURL are written by the reading and download threads while
// the main thread polls them: they are atomic (error always written before ready). Otherwise the
// reading thread builds the records before the delegate is told, and only the download threads touch
// them afterwards.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class XMLNode;

struct VastLink {
    QString type;  // the tracking event ("start", …) or the click element's name ("ClickThrough", …)
    QUrl url;

    static std::shared_ptr<VastLink> linkWithType(const QString& type, const QUrl& url);
    QString description() const;
};
using VastLinkList = std::vector<std::shared_ptr<VastLink>>;

// One item of an ad's creatives: a media or a banner.
struct VastCreative {
    virtual ~VastCreative() = default;
    int sequence = 0;       // never filled
    double duration = 0;    // seconds
    QUrl url;
    QSizeF size;
    virtual QString description() const = 0;
};

struct VastMedia : VastCreative {
    // Trackings and clicks; none (std::nullopt) when the document had no children there.
    std::optional<VastLinkList> trackingEvents;
    std::optional<VastLinkList> videoClicks;

    // The local copy once cached; empty until then. Written by a download thread, read by the player.
    QUrl cachedURL() const;
    void setCachedURL(const QUrl& url);

    // The tracking links whose type equals the text exactly, in order; none when there is none.
    std::optional<VastLinkList> reportLinksOfType(const QString& type) const;
    QString description() const override;

private:
    mutable std::mutex _cachedMutex;
    QUrl _cachedURL;
};

struct VastBanner : VastCreative {
    QUrl creativeView;  // never filled
    QUrl clickTrough;
    QString html;
    QSizeF expandedSize;
    bool mediaPlaysAfterClick = false;
    QString description() const override;
};

struct VastAd {
    QString system, title, desc;
    QUrl survey, errorURL;
    std::optional<QList<QUrl>> impressions;
    std::weak_ptr<VastAd> parent;
    std::shared_ptr<VastAd> child;
    // Media and banners in document order; none until the first Creative.
    std::optional<std::vector<std::shared_ptr<VastCreative>>> ads;
    std::atomic<bool> closable = false;
    std::atomic<bool> ready = false;
    std::atomic<bool> error = false;
    bool wrapper = false;

    // Following child to the end; the ad itself when it has none.
    static std::shared_ptr<VastAd> leafOf(const std::shared_ptr<VastAd>& ad);
    QString description() const;
};

// What the reader tells the one who asked: the document has been read (ready and error may still change
// while the media downloads). Called on the main thread; the root of the chain.
class VastDelegate {
public:
    virtual ~VastDelegate() = default;
    virtual void VastAdLoaded(const std::shared_ptr<VastAd>& ad) = 0;
};

class Vast {
public:
    // Most wrapper levels followed below the root; a deeper chain, or a tag address already in the
    // chain, is not fetched and makes the chain ready with error.
    static constexpr int maxWrapperDepth = 5;
    // Cached media older than this are deleted and fetched again.
    static constexpr double cacheLifetimeSeconds = 86400;
    // The largest media file kept in the cache.
    static constexpr qint64 mediaLimit = 32 * 1024 * 1024;

    // Reads the chain from the address on a background job and returns at once. The delegate (a QObject
    // that is also a VastDelegate) is told on the main thread, unless it is gone by then.
    static void loadVastAsyncFromURL(const QUrl& url, QObject* delegate, const std::shared_ptr<VastAd>& parent,
                                     bool closable);
    // Reads one document synchronously on the calling thread (wrappers below it included) and decides
    // readiness; tells the delegate, when given, on the main thread without waiting.
    static std::shared_ptr<VastAd> loadURL(const QUrl& url, const std::shared_ptr<VastAd>& parent,
                                           QObject* delegate, bool closable);
    // For the ad and each parent up to the root: error, then ready.
    static void setAd(const std::shared_ptr<VastAd>& ad, bool ready, bool error);
    // The duration of the last VastMedia of the ad's ads; 0 when it has none.
    static double durationOfAd(const std::shared_ptr<VastAd>& ad);

    // The cache folder ("ads" in the documents folder) and the cache file for a media address:
    // "<md5 of the address>.<extension>", the extension taken from the address's last path component
    // when it is 1 to 5 letters and digits (else none).
    static QString cacheFolder();
    static QString cacheFileFor(const QUrl& mediaURL);

    // The User-Agent of every document, media and tracking request.
    static QByteArray userAgent() { return "tesmorvel"; }
    // Time-outs of a document and of a media file, in seconds.
    static constexpr double documentTimeout = 3;
    static constexpr double mediaTimeout = 5;

    // What reading one document needs besides its bytes.
    struct DocumentContext {
        // Reads the wrapped document of a tag address into the ad's child (the ad is the wrapper). Without
        // it a wrapper gets an empty child: nothing is fetched.
        std::function<void(const std::shared_ptr<VastAd>& wrapper, const QUrl& tag)> followWrapper;
        // The audio ad server's base address and zone; without a base no such banner is made.
        QString adServer;
        QString zone;
    };
    // Reads the document's Ad elements into the ad, with no network and no files: the reader's own
    // parse, usable on any bytes.
    static void readDocument(const QByteArray& data, const std::shared_ptr<VastAd>& ad,
                             const DocumentContext& context);

    // Waits until the reading and download jobs started so far have ended, or the milliseconds passed;
    // whether they all ended. For tests and orderly shutdown.
    static bool waitForJobs(int milliseconds);
    // Ends the requests of the reading and download jobs at once and waits for the jobs to finish;
    // whether they did within the milliseconds. Later reads work again.
    static bool stopJobs(int milliseconds);
};

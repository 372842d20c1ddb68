// The ad network's side of one ad: the address an ad is requested at, and what the engine's JSON reply
// gives (layout, timing, animations, code), read and clamped. Pure functions: no views, no network, any
// thread.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <optional>

class DeviceInformationCache;

struct WSAdReply {
    // The ad's type code.
    enum Type { Splash = -100, Expandable = -200, OtherLayout = -400 };

    bool statusOK = false;  // "status" read "ok" (any case); always so in a parsed reply
    int type = OtherLayout;
    QString typeName;     // the reply's "type" as it stands
    QSize bannerSize;     // the layout size (web view size), minimums applied
    QString adID;         // "adId"
    QString reqID;        // "reqId"
    int inAnimation = 0;  // banner animation flags
    int outAnimation = 0;
    double showTime = 0;        // seconds, read at single precision
    double nextBannerTime = 0;  // "updateFrequency": seconds from the ad's start to the next banner
    bool vibrate = false;
    QString code;               // the ad's code, to be rewritten
    QVariantMap contentObject;  // the ad's own audio and video
    QVariantMap items;          // the whole reply, for the code rewriting

    // The device facts an ad request carries, in the forms it carries them.
    struct RequestFacts {
        QString uniqueIdentifier;
        int screenwidth = 0;
        QString MNC;  // "-1" without a carrier
        QString MCC;
        QString machine;
        QString machineVersion;
        QString locale;
        QString connectionType;
    };
    // The facts from the cache; the connection type is found now.
    static RequestFacts requestFacts(const DeviceInformationCache& cache);

    // The engine's ad request for an ad space: each value percent-encoded and filled in, the extra
    // parameters (the preroll capabilities) appended as they stand, then the whole address made legal
    // (so "{17}" reads "%7B17%7D"). The engine address is the scheme and host without a trailing slash.
    static QString requestAddress(const QString& engineURL, const QString& sid, const QString& extraParams,
                                  const DeviceInformationCache& cache);
    static QString requestAddress(const QString& engineURL, const QString& sid, const QString& extraParams,
                                  const RequestFacts& facts);
    // The user agent sent with every ad request.
    static QString userAgent();
    // Seconds an ad request may take.
    static constexpr double requestTimeout = 3.0;
    // The next banner time of a failed ad.
    static constexpr double failedNextBannerTime = 60.0;

    // Reads the engine's reply; a splash takes the main screen's height. Nothing, with a short reason in
    // *error, for a body that is not JSON (an empty one included), not a dictionary, a status other than
    // "ok", a layout height of exactly 1 (no ad) or no "code".
    static std::optional<WSAdReply> parse(const QByteArray& body, QString* error = nullptr);
    static std::optional<WSAdReply> parse(const QByteArray& body, QString* error, int screenHeight);

    // The layout size: the layout's width, or 320 when there is none; the height at least 50, or the
    // screen's height for a splash. *typeCode (when given) gets the type's code.
    static QSize parseAdSize(const QVariantMap& layout, const QString& type, int screenHeight,
                             int* typeCode = nullptr);
    // Banner animation flags from blank-separated words, any case ("fade up" gives 0x13); unknown words
    // are skipped.
    static int parseAnimationParameters(const QString& words);
    // Clamps what the reply and the code rewriting gave against a reference width (the mother view's,
    // 320 when there is none or it is 0). Expand size: no height gives (width, 250), else no width the
    // reference width; collapse size likewise with 50 (a side of 0 or less, an invalid size, is none).
    // A show time of 0 or above the next banner time - 0.1 becomes that; a splash shows at most 8 s.
    static void sanityCheck(WSAdReply& reply, int referenceWidth, QSize& expandSize, QSize& collapseSize);

    // Largest layout side taken from a reply, in points: a reply cannot ask for a giant view.
    static constexpr int largestSide = 4096;
};

/*
 * Turns VAST documents into a chain of VastAd records and brings the media of the chain's last ad
 * into the cache. A load gathers its settings into a Reading and passes through readURL, which
 * fetches a document and has readDocument fill the ad; a wrapper found there calls readURL again
 * one level deeper. Once the chain is complete, decideReadiness picks one media and either marks
 * the chain at once or queues loadMedia, which marks it when the download ends. Reading and
 * download jobs share one thread pool and one stop flag.
 */
#include "ads/Vast.h"

#include "core/Globals.h"
#include "core/xml/XMLParser.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Fetch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>

namespace {

// Reading and download jobs: one pool of the reader's own, so that they can be waited for.
QThreadPool& jobs() {
    static QThreadPool pool;
    // The static initialiser runs once, even when several threads arrive together. A reading job
    // queues its download on this same pool but does not wait for it, so a full pool delays
    // downloads without blocking itself.
    static const bool configured = [] {
        pool.setMaxThreadCount(16);
        return true;
    }();
    (void)configured;
    return pool;
}

// Set while the jobs are being stopped: requests in flight end at once.
std::shared_ptr<std::atomic<bool>> stopping() {
    // Document and media requests are given this one flag, so a single store in stopJobs reaches
    // the requests of the whole pool.
    static const std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

bool isWeb(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A node without a value gives an empty text. Trimming matters because an address is often set on
// a line of its own inside its element, and strict parsing would reject the surrounding
// whitespace.
QString textOf(const XMLNodePtr& node) {
    return XMLNode::valueOf(node).value_or(QString()).trimmed();
}

// A text that forms an address as it stands (no escaping).
QUrl urlFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // A text without a scheme, such as "/a/b.mp3", parses as a relative address and is turned into
    // an empty one, so callers have a single case to test for.
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

// A text made a legal address first (characters an address may not hold written as escapes).
QUrl escapedUrlFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // The text is in encoded form after legalURL, hence fromEncoded: escapes already in it are
    // read as escapes and not encoded a second time.
    const QUrl url = QUrl::fromEncoded(PercentEncoding::legalURL(trimmed).toUtf8(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

// A missing, empty or malformed attribute gives 0. The whole text must be a number: "300" gives
// 300, while "300px" gives 0.
float numberParam(const XMLNodePtr& node, const QString& name) {
    bool ok = false;
    const float value = XMLNode::paramOf(node, name).value_or(QString()).trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}

// The integer a text begins with (0 when it begins with none).
int leadingInteger(QStringView text) {
    // Skips leading spaces, takes at most one sign and then reads digits up to the first other
    // character, so " -12ab" gives -12.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // durationFromText passes slices of two characters, so the value stays at 99 or below and
    // cannot overflow.
    int value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
    }
    return negative ? -value : value;
}

// "HH:MM:SS"; any other length gives 0.
double durationFromText(const QString& text) {
    // The digits are taken from fixed positions, so the length has to match first: "00:01:30"
    // gives 0 * 3600 + 1 * 60 + 30 = 90 seconds, and "1:30" gives 0. The characters between the
    // pairs are not looked at.
    if (text.size() != 8) {
        return 0;
    }
    const QStringView view(text);
    return leadingInteger(view.mid(0, 2)) * 3600.0 + leadingInteger(view.mid(3, 2)) * 60.0 +
           leadingInteger(view.mid(6, 2));
}

QString describeUrl(const QUrl& url) {
    return url.isEmpty() ? QStringLiteral("(null)") : url.toString();
}

// Keeps two cases apart in the log: "(null)" for a list that was not made, "()" for one that was
// made but holds nothing.
template <typename List>
QString describeList(const std::optional<List>& list) {
    if (!list) {
        return QStringLiteral("(null)");
    }
    QStringList items;
    for (const auto& item : *list) {
        items << (QStringLiteral("    ") + item->description());
    }
    return items.isEmpty()
               ? QStringLiteral("()")
               : QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
}

// Tests for null, not for empty: an element absent from the document prints as "(null)", an empty
// text prints as nothing.
QString describeText(const QString& text) {
    return text.isNull() ? QStringLiteral("(null)") : text;
}

// Adds one VastMedia for each Linear, even when no usable file was found. Such an entry keeps its
// duration and tracking links, and decideReadiness passes over it because its address is empty.
void parseLinearAds(const std::shared_ptr<VastAd>& ad, const XMLNodeList& linears) {
    for (const XMLNodePtr& linear : linears) {
        auto media = std::make_shared<VastMedia>();
        media->duration = durationFromText(textOf(XMLNode::childOf(linear, QStringLiteral("Duration"))));

        // The list is set as soon as the element has children, even if none of them yields a web
        // address. An engaged but empty list is therefore possible, and reportLinksOfType treats
        // it like a missing one.
        if (const XMLNodePtr events = XMLNode::childOf(linear, QStringLiteral("TrackingEvents"));
            events && events->children()) {
            VastLinkList links;
            for (const XMLNodePtr& event : *events->children()) {
                const QUrl url = escapedUrlFromText(textOf(event));
                if (isWeb(url)) {
                    links.push_back(VastLink::linkWithType(
                        XMLNode::paramOf(event, QStringLiteral("event")).value_or(QString()), url));
                }
            }
            media->trackingEvents = std::move(links);
        }

        if (const XMLNodePtr clicks = XMLNode::childOf(linear, QStringLiteral("VideoClicks"));
            clicks && clicks->children()) {
            VastLinkList links;
            for (const XMLNodePtr& click : *clicks->children()) {
                // Clicks are parsed without escaping and may have a scheme other than http or
                // https, unlike the tracking events above. The player applies its own web check
                // before it sends a click report.
                const QUrl url = urlFromText(textOf(click));
                if (!url.isEmpty()) {
                    // The element's name becomes the type; VastPlayer later compares it with
                    // "ClickThrough", "ClickTracking" and "CustomClick".
                    links.push_back(VastLink::linkWithType(click->name(), url));
                }
            }
            media->videoClicks = std::move(links);
        }

        if (const XMLNodePtr files = XMLNode::childOf(linear, QStringLiteral("MediaFiles"));
            files && files->children()) {
            for (const XMLNodePtr& file : *files->children()) {
                // Set before the type is checked, so a file that is passed over leaves its size
                // until the next one overwrites it. The player takes a width above 0 as video and
                // 0 as sound, so this decides how the media is played.
                media->size = QSizeF(numberParam(file, QStringLiteral("width")),
                                     numberParam(file, QStringLiteral("height")));
                const std::optional<QString> type = XMLNode::paramOf(file, QStringLiteral("type"));
                // A file without a type is accepted. With "video/x-flv" followed by "video/mp4",
                // the first is passed over and the second is chosen.
                if (type && type->contains(QLatin1String("flv"), Qt::CaseInsensitive)) {
                    continue;
                }
                // The chosen file. One without an address, or not on the web, gives no media address.
                const QUrl url = escapedUrlFromText(textOf(file));
                if (isWeb(url)) {
                    media->url = url;
                }
                break;
            }
        }
        if (ad->ads) {
            ad->ads->push_back(media);
        }
    }
}

// Makes one banner for each Companion, with its content taken from the first usable source: a
// static resource, then an iframe, then inline HTML. The banner's duration stays 0, which the
// player reads as the length of the media before it.
void parseCompanionAds(const std::shared_ptr<VastAd>& ad, const XMLNodeList& companions) {
    for (const XMLNodePtr& companion : companions) {
        auto banner = std::make_shared<VastBanner>();
        banner->size = QSizeF(numberParam(companion, QStringLiteral("width")),
                              numberParam(companion, QStringLiteral("height")));
        banner->expandedSize = QSizeF(numberParam(companion, QStringLiteral("expandedWidth")),
                                      numberParam(companion, QStringLiteral("expandedHeight")));
        // The order of this list is the order of preference. A resource that is missing or not on
        // the web falls through to the next name.
        for (const QString& name : {QStringLiteral("StaticResource"), QStringLiteral("IFrameResource")}) {
            const QUrl url = escapedUrlFromText(textOf(XMLNode::childOf(companion, name)));
            if (isWeb(url)) {
                banner->url = url;
                break;
            }
        }
        // HTML is a fallback, read when neither resource gave an address. The player likewise
        // loads the address when there is one and the HTML otherwise.
        if (banner->url.isEmpty()) {
            if (const auto html =
                    XMLNode::valueOf(XMLNode::childOf(companion, QStringLiteral("HTMLResource")))) {
                banner->html = *html;
            }
        }
        banner->clickTrough =
            urlFromText(textOf(XMLNode::childOf(companion, QStringLiteral("CompanionClickThrough"))));
        if (ad->ads) {
            ad->ads->push_back(banner);
        }
    }
}

// The audio ad server's banner of an "AdServer" extension.
void parseAdServerExtension(const std::shared_ptr<VastAd>& ad, const XMLNodePtr& extension,
                            const Vast::DocumentContext& context) {
    // Shared by the reading threads; exchange lets exactly one of them write the message, however
    // many extensions are met.
    static std::atomic<bool> offLogged = false;
    const QUrl base(context.adServer);
    if (!isWeb(base)) {
        if (!offLogged.exchange(true)) {
            Globals::logShared(QStringLiteral("audio ad banners off: no AudioAdServer in the bundle"));
        }
        return;
    }
    const QString adContext = textOf(XMLNode::childOf(extension, QStringLiteral("AdContext")));
    // The path begins with a slash, so it replaces the path of the base: a base ending in "/x/y"
    // gives the same host with "/www/delivery/afr.php".
    QUrl url = base.resolved(QUrl(QStringLiteral("/www/delivery/afr.php")));
    // Both values are encoded before they go into the query, so that a separator inside a zone or
    // context does not start a new parameter.
    url.setQuery(format(QStringLiteral("zoneid=%@&context=%@"),
                        {PercentEncoding::encode(context.zone), PercentEncoding::encode(adContext)}),
                 QUrl::StrictMode);
    auto banner = std::make_shared<VastBanner>();
    banner->url = url;
    banner->mediaPlaysAfterClick = true;
    if (ad->ads) {
        ad->ads->push_back(banner);
    }
}

// Serves InLine and Wrapper bodies alike and may run several times on one ad. The three texts are
// overwritten on each run, survey and error address when their element is present, while
// impressions and creatives are appended.
void parseInline(const std::shared_ptr<VastAd>& ad, const XMLNodePtr& element,
                 const Vast::DocumentContext& context) {
    // The wrapped chain first, depth first, before the rest of this element.
    if (const QString tag = textOf(XMLNode::childOf(element, QStringLiteral("VASTAdTagURI")));
        !tag.isEmpty()) {
        // A tag address makes the ad a wrapper, whatever the body element is called and even if
        // the text turns out not to be a valid address.
        ad->wrapper = true;
        const QUrl url = urlFromText(tag);
        // The call returns after the whole chain below has been read. An unusable tag arrives as
        // an empty address; readURL logs it and still links an empty child, so the leaf then has
        // no media and the chain ends in error.
        if (context.followWrapper) {
            context.followWrapper(ad, url);
        } else {
            auto child = std::make_shared<VastAd>();
            child->parent = ad;
            // Atomics cannot be assigned from one another, so the value is loaded first.
            child->closable = ad->closable.load();
            ad->child = child;
        }
    }

    ad->system = XMLNode::valueOf(XMLNode::childOf(element, QStringLiteral("AdSystem"))).value_or(QString());
    ad->title = XMLNode::valueOf(XMLNode::childOf(element, QStringLiteral("AdTitle"))).value_or(QString());
    ad->desc = XMLNode::valueOf(XMLNode::childOf(element, QStringLiteral("Description"))).value_or(QString());
    if (const XMLNodePtr survey = XMLNode::childOf(element, QStringLiteral("Survey"))) {
        ad->survey = urlFromText(textOf(survey));
    }
    if (const XMLNodePtr error = XMLNode::childOf(element, QStringLiteral("Error"))) {
        ad->errorURL = urlFromText(textOf(error));
    }

    // The list is kept if an earlier Ad element already made it, so impressions of several Ad
    // elements in one document add up.
    if (const auto impressions = element->childrenNamed(QStringLiteral("Impression"))) {
        if (!ad->impressions) {
            ad->impressions = QList<QUrl>();
        }
        for (const XMLNodePtr& impression : *impressions) {
            const QUrl url = urlFromText(textOf(impression));
            if (isWeb(url)) {
                ad->impressions->append(url);
            }
        }
    }

    if (const auto creatives = XMLNode::childrenOf(XMLNode::childOf(element, QStringLiteral("Creatives")),
                                                   QStringLiteral("Creative"))) {
        for (const XMLNodePtr& creative : *creatives) {
            // Made at the first Creative, before the helpers run, because they append only to an
            // existing list. An ad without a Creative keeps none, which playVastAd answers with
            // false.
            if (!ad->ads) {
                ad->ads.emplace();
            }
            if (const auto linears = creative->childrenNamed(QStringLiteral("Linear"))) {
                parseLinearAds(ad, *linears);
            }
            // NonLinearAds are located and passed over.
            if (const auto companions =
                    XMLNode::childrenOf(XMLNode::childOf(creative, QStringLiteral("CompanionAds")),
                                        QStringLiteral("Companion"))) {
                parseCompanionAds(ad, *companions);
            }
        }
    }

    // Has to follow the creatives: the extension's banner is appended only if the list exists, so
    // a body without a Creative gets no such banner. It also places the banner after the media in
    // the list.
    if (const XMLNodePtr extensions = XMLNode::childOf(element, QStringLiteral("Extensions"));
        extensions && extensions->children()) {
        for (const XMLNodePtr& extension : *extensions->children()) {
            if (XMLNode::paramOf(extension, QStringLiteral("type")) == QStringLiteral("AdServer")) {
                parseAdServerExtension(ad, extension, context);
            }
        }
    }
}

// One reading of a chain: what it was given on the way in, and the tag addresses it has fetched.
struct Reading {
    // Becomes null when the object is destroyed, so a long reading does not keep or call a
    // delegate that is gone.
    QPointer<QObject> delegate;
    QString adServer;
    QString zone;
    // One set serves the recursion through all levels, so an address is fetched at most once in a
    // reading.
    QSet<QString> chain;
};

// The settings a reading needs, gathered where it starts.
Reading startReading(QObject* delegate) {
    Reading reading;
    reading.delegate = delegate;
    reading.adServer = Bundle::main().objectForInfoDictionaryKey(QStringLiteral("AudioAdServer")).toString();
    // Without Globals the zone stays empty and the reading goes on.
    if (Globals* globals = Globals::shared()) {
        const QVariantMap widespace = Records::map(globals->settings().value(QStringLiteral("Widespace")));
        reading.zone = Records::text(widespace.value(QStringLiteral("Adswizz Banner ID")));
    }
    return reading;
}

// Dot segments are resolved first, so "/a/../b" and "/b" on the same host count as the same
// address when looking for a loop.
QString chainKey(const QUrl& url) {
    return QString::fromUtf8(url.adjusted(QUrl::NormalizePathSegments).toEncoded());
}

// Returns an ad in every case. When a fetch is refused or fails, the ad is left without content,
// and decideReadiness later turns that into ready with error.
std::shared_ptr<VastAd> readURL(const QUrl& url, const std::shared_ptr<VastAd>& parent, bool closable,
                                Reading& reading, int depth) {
    auto ad = std::make_shared<VastAd>();
    ad->parent = parent;
    if (parent) {
        // Linked before anything is fetched, so that a failed document still has its place in the
        // chain. The parent owns the child; the reference back is weak, so the two do not keep
        // each other alive.
        parent->child = ad;
    }
    ad->closable = closable;

    QByteArray data;
    if (!isWeb(url)) {
        Globals::logShared(
            format(QStringLiteral("VAST: not fetched, not a web address: %@"), {url.toString()}));
    } else if (depth > Vast::maxWrapperDepth) {
        // The root is read at depth 0 and each wrapper adds 1. With a limit of 5, depths 1 to 5
        // are fetched and a tag found at depth 5 is refused at depth 6.
        Globals::logShared(format(QStringLiteral("VAST: not fetched, more than %d wrappers: %@"),
                                  {Vast::maxWrapperDepth, url.toString()}));
    } else if (reading.chain.contains(chainKey(url))) {
        Globals::logShared(
            format(QStringLiteral("VAST: not fetched, already in the chain: %@"), {url.toString()}));
    } else {
        // Entered before the fetch, so a document whose tag points back to itself is stopped at
        // the next level.
        reading.chain.insert(chainKey(url));
        HttpRequest request;
        request.url = url;
        request.timeout = Vast::documentTimeout;
        request.headers = {{"User-Agent", Vast::userAgent()}};
        // Documents are capped at 4 * 1024 * 1024 = 4194304 bytes, separately from the larger
        // limit for media.
        request.bodyLimit = 4 * 1024 * 1024;
        request.cancelled = stopping();
        const HttpResponse response = Fetch::perform(request);
        if (response.succeeded()) {
            data = response.body;
        } else {
            Globals::logShared(format(QStringLiteral("VAST: %@ failed: %@ %@"),
                                      {url.toString(), response.status, response.error}));
        }
    }

    Vast::DocumentContext context;
    context.adServer = reading.adServer;
    context.zone = reading.zone;
    // Holds the reading by reference, which is sound because readDocument calls it before
    // returning and the reading outlives that call. The new ad takes over the wrapper's closable
    // value.
    context.followWrapper = [&reading, depth](const std::shared_ptr<VastAd>& wrapper, const QUrl& tag) {
        readURL(tag, wrapper, wrapper->closable.load(), reading, depth + 1);
    };
    Vast::readDocument(data, ad, context);
    return ad;
}

// Files in the cache folder (sub-folders included, hidden paths kept) older than the cache's lifetime.
void cleanCache(const QString& folder) {
    const QDateTime now = Clock::now();
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        // Looks at the first character of the path below the folder: ".tmp/a" is kept whatever its
        // age, "b/a" goes on to the age test.
        if (root.relativeFilePath(path).startsWith(QLatin1Char('.'))) {
            continue;
        }
        const QFileInfo info(path);
        // Some file systems record no creation time; the time of the last change stands in for it.
        QDateTime made = info.birthTime();
        if (!made.isValid()) {
            made = info.lastModified();
        }
        // The comparison is strict: a file 86400 seconds old stays and one of 86401 seconds is
        // removed. If neither time is known, the file is kept.
        if (made.isValid() && made.secsTo(now) > Vast::cacheLifetimeSeconds) {
            QFile::remove(path);
        }
    }
}

// Runs on a pool thread and blocks until the file has arrived. Each way out calls setAd with ready
// true, because the main thread polls that flag and would otherwise go on waiting.
void loadMedia(const std::shared_ptr<VastAd>& ad, const std::shared_ptr<VastMedia>& media,
               const QString& path) {
    HttpRequest request;
    request.url = media->url;
    request.timeout = Vast::mediaTimeout;
    request.headers = {{"User-Agent", Vast::userAgent()}};
    request.bodyLimit = Vast::mediaLimit;
    request.cancelled = stopping();
    const HttpResponse response = Fetch::perform(request);
    // An empty body counts as a failure even if the request succeeded, since caching it would
    // leave a file with nothing to play.
    if (!response.succeeded() || response.body.isEmpty()) {
        Globals::logShared(format(QStringLiteral("VAST: media %@ failed: %@ %@"),
                                  {media->url.toString(), response.status, response.error}));
        Vast::setAd(ad, true, true);
        return;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit. This keeps half-written
    // files from appearing under the final path, where decideReadiness takes an existing file as
    // complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size() ||
        !file.commit()) {
        Globals::logShared(format(QStringLiteral("VAST: media %@ not cached: %@"),
                                  {media->url.toString(), file.errorString()}));
        Vast::setAd(ad, true, true);
        return;
    }
    // Set before the chain is marked ready: once the main thread sees ready, it may ask for this
    // address straight away.
    media->setCachedURL(QUrl::fromLocalFile(path));
    Vast::setAd(ad, true, false);
}

// Readiness follows the media the player plays: the leaf's last media with an address.
void decideReadiness(const std::shared_ptr<VastAd>& ad) {
    const std::shared_ptr<VastAd> leaf = VastAd::leafOf(ad);
    std::shared_ptr<VastMedia> played;
    if (leaf->ads) {
        for (const auto& creative : *leaf->ads) {
            if (auto media = std::dynamic_pointer_cast<VastMedia>(creative); media && !media->url.isEmpty()) {
                played = media;
            }
        }
    }
    // Covers refused fetches, failed documents and ads with nothing but banners: the chain is
    // marked ready with error, so that waiting for it comes to an end.
    if (!played) {
        Vast::setAd(leaf, true, true);
        return;
    }
    const QString folder = Vast::cacheFolder();
    if (!QDir().mkpath(folder)) {
        Globals::logShared(format(QStringLiteral("VAST: no cache folder %@"), {folder}));
        Vast::setAd(leaf, true, true);
        return;
    }
    // Has to come before the lookup below, so that an expired copy is removed and fetched again
    // and not used once more.
    cleanCache(folder);
    const QString path = Vast::cacheFileFor(played->url);
    if (QFileInfo(path).isFile()) {
        played->setCachedURL(QUrl::fromLocalFile(path));
        Vast::setAd(leaf, true, false);
        return;
    }
    // The job holds the leaf and its media, but the parents are weakly referenced. If the caller
    // has released the root by the time the download ends, setAd marks what is left of the chain
    // and stops there.
    jobs().start([leaf, played, path] { loadMedia(leaf, played, path); });
}

// The reading is taken by value, so each load starts with its own set of visited addresses.
std::shared_ptr<VastAd> loadWithReading(const QUrl& url, const std::shared_ptr<VastAd>& parent, bool closable,
                                        Reading reading) {
    std::shared_ptr<VastAd> ad = readURL(url, parent, closable, reading, 0);
    decideReadiness(ad);
    // Told after decideReadiness, so an ad found in the cache or without media is already marked
    // by then, while a download may still be running.
    if (reading.delegate) {
        // The guard was made where the reading started; checked again on the main thread.
        RunLoop::performOnMain([delegate = reading.delegate, ad] {
            // A destroyed delegate gives a null pointer here, which dynamic_cast passes on as
            // null, as it does for an object that is no VastDelegate.
            if (auto* told = dynamic_cast<VastDelegate*>(delegate.data())) {
                told->VastAdLoaded(ad);
            }
        });
    }
    return ad;
}

}  // namespace

// ---- records ----

std::shared_ptr<VastLink> VastLink::linkWithType(const QString& type, const QUrl& url) {
    auto link = std::make_shared<VastLink>();
    link->type = type;
    link->url = url;
    return link;
}

QString VastLink::description() const {
    return format(QStringLiteral("link type='%@' url='%@'"), {describeText(type), describeUrl(url)});
}

QUrl VastMedia::cachedURL() const {
    // QUrl itself is not synchronised, so the copy has to be made under the lock while a download
    // thread may be assigning.
    std::lock_guard lock(_cachedMutex);
    return _cachedURL;
}

void VastMedia::setCachedURL(const QUrl& url) {
    std::lock_guard lock(_cachedMutex);
    _cachedURL = url;
}

std::optional<VastLinkList> VastMedia::reportLinksOfType(const QString& type) const {
    if (!trackingEvents) {
        return std::nullopt;
    }
    VastLinkList links;
    for (const auto& link : *trackingEvents) {
        if (link->type == type) {
            links.push_back(link);
        }
    }
    // An empty result becomes none, so a caller has one test for both no events and no match.
    if (links.empty()) {
        return std::nullopt;
    }
    return links;
}

QString VastMedia::description() const {
    return format(
        QStringLiteral("sequence=%d duration=%f url=%@\ntracking=%@\nvideoClicks=%@"),
        {sequence, duration, describeUrl(url), describeList(trackingEvents), describeList(videoClicks)});
}

QString VastBanner::description() const {
    return format(
        QStringLiteral("sequence=%d duration=%f url=%@ creativeView=%@ clickTrough=%@ html=%@ "
                       "size=%f,%f expandedSize=%f,%f"),
        {sequence, duration, describeUrl(url), describeUrl(creativeView), describeUrl(clickTrough),
         describeText(html), size.width(), size.height(), expandedSize.width(), expandedSize.height()});
}

std::shared_ptr<VastAd> VastAd::leafOf(const std::shared_ptr<VastAd>& ad) {
    // A null ad gives null back, without entering the loop.
    std::shared_ptr<VastAd> leaf = ad;
    while (leaf && leaf->child) {
        leaf = leaf->child;
    }
    return leaf;
}

QString VastAd::description() const {
    QString impressionList = QStringLiteral("(null)");
    if (impressions) {
        QStringList items;
        for (const QUrl& url : *impressions) {
            items << (QStringLiteral("    ") + url.toString());
        }
        impressionList = items.isEmpty() ? QStringLiteral("()")
                                         : QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) +
                                               QStringLiteral("\n)");
    }
    return format(QStringLiteral("system='%@' title='%@' desc='%@' survey=%@ error=%d ready=%d wrapper=%d "
                                 "impressions=%@\nads=%@"),
                  {describeText(system), describeText(title), describeText(desc), describeUrl(survey),
                   int(error.load()), int(ready.load()), int(wrapper), impressionList, describeList(ads)});
}

// ---- the reader ----

void Vast::loadVastAsyncFromURL(const QUrl& url, QObject* delegate, const std::shared_ptr<VastAd>& parent,
                                bool closable) {
    // Runs on the caller's thread: the settings are read and the delegate is guarded before the
    // job is queued, and the job gets its own copy.
    Reading reading = startReading(delegate);
    jobs().start([url, parent, closable, reading] { loadWithReading(url, parent, closable, reading); });
}

std::shared_ptr<VastAd> Vast::loadURL(const QUrl& url, const std::shared_ptr<VastAd>& parent,
                                      QObject* delegate, bool closable) {
    // Blocks for the documents but not for the media, whose download is queued on the pool. The
    // returned ad may therefore not be ready yet.
    return loadWithReading(url, parent, closable, startReading(delegate));
}

void Vast::readDocument(const QByteArray& data, const std::shared_ptr<VastAd>& ad,
                        const DocumentContext& context) {
    if (!ad) {
        return;
    }
    const XMLParser parser(data);
    const auto ads = XMLNode::childrenOf(parser.root(), QStringLiteral("Ad"));
    if (!ads) {
        return;
    }
    // All Ad elements of a document are read into the same ad, in document order. Without an Ad
    // element the ad stays as it was.
    for (const XMLNodePtr& element : *ads) {
        // An Ad holding both bodies is read as InLine; its Wrapper is then not looked at.
        XMLNodePtr body = element->childNamed(QStringLiteral("InLine"));
        if (!body) {
            body = element->childNamed(QStringLiteral("Wrapper"));
        }
        if (body) {
            parseInline(ad, body, context);
        }
    }
}

void Vast::setAd(const std::shared_ptr<VastAd>& ad, bool ready, bool error) {
    // Walks from the given ad upwards, so callers pass the leaf to mark the whole chain. A thread
    // that sees ready as true also sees the error value written just before it.
    for (std::shared_ptr<VastAd> each = ad; each; each = each->parent.lock()) {
        each->error = error;
        each->ready = ready;
    }
}

double Vast::durationOfAd(const std::shared_ptr<VastAd>& ad) {
    if (!ad || !ad->ads) {
        return 0;
    }
    // Searched from the back because the player, too, ends up with the last media it can play. A
    // last media with duration 0 gives 0; earlier ones are not tried.
    for (auto it = ad->ads->rbegin(); it != ad->ads->rend(); ++it) {
        if (const auto* media = dynamic_cast<const VastMedia*>(it->get())) {
            return media->duration;
        }
    }
    return 0;
}

QString Vast::cacheFolder() {
    return Files::documentsDirectory() + QStringLiteral("/ads");
}

QString Vast::cacheFileFor(const QUrl& mediaURL) {
    // The whole encoded address is hashed, query included, so two addresses that differ only in
    // their query get separate files.
    const QString name = Globals::MD5FromData(mediaURL.toEncoded());
    const QString last = mediaURL.fileName();
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    QString extension = dot < 0 ? QString() : last.mid(dot + 1);
    // Limits what an address can add to a file name. "clip.mp3" gives the hash followed by ".mp3";
    // "clip." has an empty extension and "clip.backup" one of six characters, so both give the
    // bare hash.
    const bool usable = !extension.isEmpty() && extension.size() <= 5 &&
                        std::all_of(extension.begin(), extension.end(),
                                    [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
    return cacheFolder() + QLatin1Char('/') + (usable ? name + QLatin1Char('.') + extension : name);
}

bool Vast::waitForJobs(int milliseconds) {
    return jobs().waitForDone(milliseconds);
}

bool Vast::stopJobs(int milliseconds) {
    // Raised before the wait, so that requests in flight give up and the wait is short. It is
    // lowered again whatever the outcome, because later requests use the same flag.
    stopping()->store(true);
    const bool done = jobs().waitForDone(milliseconds);
    stopping()->store(false);
    return done;
}

/*
 * Shows a table of galleries and opens the chosen one. A list comes either from an XML document
 * embedded in a web page or from a photo service's answer; startList fetches and parses it on a
 * worker, and both sources end as the same kind of records. takeItems stores them, fills the table
 * and starts a second worker, which fetches the thumbnails one by one and refreshes each row as
 * its picture arrives. _items feeds the table and openGallery alike, and a record's position is
 * its row number throughout. Only the first load request of a list's life has an effect.
 */
#include "ZELGalleryList.h"

#include "core/GFX.h"
#include "core/Globals.h"
#include "core/xml/XMLParser.h"
#include "platform/foundation/HandOverLoader.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/Fetch.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "ui/BasicTheme.h"
#include "ui/NavigationView.h"
#include "ui/PhotoService.h"
#include "ui/TesmorvelNaviController.h"
#include "ui/Theme.h"
#include "ui/ZELGallery.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <cmath>

namespace {

const QString kTitle = QStringLiteral("title");
const QString kImageURL = QStringLiteral("imageurl");
const QString kURL = QStringLiteral("url");
const QString kFlickrURL = QStringLiteral("flickrurl");
const QString kImage = QStringLiteral("image");

// Refused address, failed request and empty body all come back as empty bytes, so callers need
// just one failure path. It blocks until the request ends and is therefore called from the workers
// only.
QByteArray fetchBytes(const QString& address, const std::shared_ptr<const std::atomic<bool>>& cancelled) {
    if (!PhotoService::isFetchable(address)) {
        return QByteArray();
    }
    HttpRequest request;
    request.url = QUrl(address);
    request.timeout = ZELGalleryList::kTimeout;
    request.cancelled = cancelled;
    const HttpResponse response = Fetch::perform(request);
    return response.succeeded() ? response.body : QByteArray();
}

// Strips line feeds and carriage returns at both ends but keeps spaces and tabs: "\r\n<a/>\n"
// becomes "<a/>". An XML declaration is legal only at the very start of a document, so a leading
// line break would matter to a parser. Text made of breaks alone gives an empty string, as `end`
// stops at `start`.
QString trimmedLineBreaks(QString text) {
    const auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    qsizetype start = 0;
    while (start < text.size() && isBreak(text.at(start))) {
        ++start;
    }
    qsizetype end = text.size();
    while (end > start && isBreak(text.at(end - 1))) {
        --end;
    }
    return text.mid(start, end - start);
}

}  // namespace

// Cuts out the text between the first marker and the next "-->". Nothing is returned for bytes
// that are not valid UTF-8, for a missing marker, for a marker that ends the page or for a missing
// end; an empty stretch between the two is a result, namely an empty string.
std::optional<QString> ZELGalleryList::galleryDocument(const QByteArray& page) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Qt decodes lazily, when the result is converted to QString. Keeping it in an `auto` variable
    // would let hasError be asked before any decoding has happened.
    const QString text = decoder.decode(page);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    const QString marker = QString::fromLatin1(kMarker);
    const qsizetype found = text.indexOf(marker);
    if (found < 0) {
        return std::nullopt;
    }
    const qsizetype start = found + marker.size();
    if (start >= text.size()) {
        return std::nullopt;
    }
    const qsizetype end = text.indexOf(QLatin1String("-->"), start, Qt::CaseInsensitive);
    if (end < 0) {
        return std::nullopt;
    }
    return trimmedLineBreaks(text.mid(start, end - start));
}

XMLNodeList ZELGalleryList::galleryEntries(const QByteArray& page) {
    const std::optional<QString> document = galleryDocument(page);
    if (!document) {
        return {};
    }
    const XMLParser parser(document->toUtf8());
    if (!parser.root() || !parser.root()->children()) {
        return {};
    }
    return *parser.root()->children();
}

QString ZELGalleryList::legalAddress(const QString& address) {
    return PercentEncoding::legalURL(address);
}

// Each entry gives one record, even with parts missing: an entry with a header and a url but no
// icon still becomes a row, just without a thumbnail. The icon address is made legal here, the
// gallery's own address only in openGallery.
QList<QVariantMap> ZELGalleryList::itemsFromGalleryPage(const QByteArray& page) {
    QList<QVariantMap> items;
    for (const XMLNodePtr& entry : galleryEntries(page)) {
        QVariantMap item;
        if (const auto header = XMLNode::valueOf(XMLNode::childOf(entry, QStringLiteral("header")))) {
            item.insert(kTitle, *header);
        }
        if (const auto icon = XMLNode::valueOf(XMLNode::childOf(entry, QStringLiteral("icon")))) {
            item.insert(kImageURL, legalAddress(*icon));
        }
        if (const auto url = XMLNode::valueOf(XMLNode::childOf(entry, QStringLiteral("url")))) {
            item.insert(kURL, *url);
        }
        items.append(item);
    }
    return items;
}

// Unlike entries of a gallery page, sets can be dropped here, so rows need not match positions in
// the answer. The request address goes under "flickrurl" rather than "url", which is how
// openGallery later tells the two sources apart.
QList<QVariantMap> ZELGalleryList::itemsFromPhotoSets(const QByteArray& answer, const PhotoService& service) {
    const XMLParser parser(answer);
    const XMLNodePtr sets = XMLNode::childOf(parser.root(), QStringLiteral("photosets"));
    QList<QVariantMap> items;
    if (!sets || !sets->children()) {
        return items;
    }
    for (const XMLNodePtr& set : *sets->children()) {
        // A missing id becomes an empty string and is left to the token check below.
        const QString id = XMLNode::paramOf(set, QStringLiteral("id")).value_or(QString());
        const QString icon = service.imageAddress(set, QStringLiteral("primary"), PhotoService::kSetIconPath);
        if (!PhotoService::isToken(id) || icon.isEmpty()) {
            continue;  // a forged or broken set builds no address
        }
        QVariantMap item;
        if (const auto title = XMLNode::valueOf(XMLNode::childOf(set, QStringLiteral("title")))) {
            item.insert(kTitle, *title);
        }
        item.insert(kImageURL, icon);
        item.insert(kFlickrURL, service.photoSetRequest(id));
        items.append(item);
    }
    return items;
}

// Fills a square of side x side pixels and crops evenly what sticks out. For 400x300 into 100 the
// factors are 0.25 and 0.333; the larger wins, the picture is drawn 133.3x100 at x = -16.7, and
// both sides lose the same strip. The smaller factor would leave empty bands.
QImage ZELGalleryList::aspectFill(const QImage& image, int side, double scale) {
    if (image.isNull() || side <= 0 || image.width() <= 0 || image.height() <= 0) {
        return QImage();
    }
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        const double cover = std::max(double(side) / image.width(), double(side) / image.height());
        const double w = image.width() * cover;
        const double h = image.height() * cover;
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QImage source = image;
        // The factors above were computed from plain pixel sizes, so the source must not carry a
        // ratio of its own.
        source.setDevicePixelRatio(1);
        painter.drawImage(QRectF((side - w) / 2, (side - h) / 2, w, h), source);
    }
    // Set only after the painter's block has ended, so the drawing above works in pixels and no
    // painter is active on the image any more.
    square.setDevicePixelRatio(scale > 0 ? scale : 1);
    return square;
}

// Radius and margin count in pixels, because the ratio is set to 1 while drawing and restored at
// the end: a radius of 8 on an image of ratio 2 looks like 4. An 88x88 image with margin 1 keeps a
// rounded area of 86x86, starting at 1,1.
QImage ZELGalleryList::roundedImage(const QImage& image, double radius, double margin) {
    if (image.isNull()) {
        return QImage();
    }
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double scale = image.devicePixelRatio() > 1 ? image.devicePixelRatio() : 1;
    result.setDevicePixelRatio(1);
    {
        // The mask: the rounded rectangle filled and outlined in white, the rest black (transparent).
        QImage mask(result.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(margin, margin, result.width() - 2 * margin, result.height() - 2 * margin),
                            radius, radius);
        maskPainter.fillPath(path, Qt::white);
        // The outline is centred on the path, so it widens the kept area by half a pixel all
        // round.
        maskPainter.strokePath(path, QPen(Qt::white, 1));
        // The mask has to be finished before it is read as a source below.
        maskPainter.end();
        QPainter painter(&result);
        // DestinationIn keeps the picture's own colours and multiplies them by the mask's alpha:
        // full inside, nothing outside, partly along the smoothed edge.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    result.setDevicePixelRatio(scale);
    return result;
}

// At scale 2 the square has twice kThumbnailSide pixels each way and a ratio of 2, so it is still
// shown at kThumbnailSide. A null image passes through both steps as null.
QImage ZELGalleryList::shapedThumbnail(const QImage& image, double scale) {
    const double s = scale > 0 ? scale : 1;
    return roundedImage(aspectFill(image, int(std::lround(kThumbnailSide * s)), s), 8, 1);
}

ZELGalleryList::ZELGalleryList(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    Globals* g = Globals::shared();
    Theme* theme = g ? g->theme() : nullptr;
    View::setBackgroundColor(this, theme ? theme->backgroundColor() : QColor(Qt::black));
    _tableView = new TableView(this);
    _tableView->setGeometry(rect());
    _tableView->setSeparatorStyle(TableView::SeparatorStyle::None);
    View::setBackgroundColor(_tableView, Qt::transparent);
    View::setAutoresizingMask(_tableView, View::FlexibleWidth);
    _tableView->setRowHeight(kRowHeight);
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    // The spinner runs from construction on, before any load is asked for; takeItems stops it, or
    // loadFlickrID when there is no endpoint.
    _activity = Globals::activityIndicatorView();
    _activity->setParent(this);
    _activity->move((width() - _activity->width()) / 2, (height() - _activity->height()) / 2);
    View::setAutoresizingMask(_activity, View::FlexibleLeftMargin | View::FlexibleRightMargin);
    _activity->show();
    _activity->startAnimating();
}

ZELGalleryList::~ZELGalleryList() {
    _thumbnailLoader.reset();  // before the page's state goes
    _loader.reset();
}

bool ZELGalleryList::isLoadFinished() const {
    if (!_loadStarted) {
        return false;
    }
    // Reached when loadFlickrID found no endpoint: the load counts as started, but no loader was
    // made.
    if (!_loader) {
        return true;  // nothing could be loaded
    }
    // The worker can be finished while its list has not been taken yet, and only takeItems creates
    // the thumbnail loader. Without _listTaken that gap would pass for a completed load.
    return _loader->isFinished() && _listTaken && (!_thumbnailLoader || _thumbnailLoader->isFinished());
}

void ZELGalleryList::loadFromURL(const QString& address) {
    startList(address, false);
}

void ZELGalleryList::loadFlickrID(const QString& userId) {
    const PhotoService service = PhotoService::fromSettings();
    if (!service.hasEndpoint()) {
        if (!_loadStarted) {
            // Uses up the single load: a later loadFromURL does nothing either, and the message is
            // logged once.
            _loadStarted = true;
            Globals::logShared(
                QStringLiteral("Photo galleries: no \"Photo API Endpoint\" is set, nothing is loaded"));
            _activity->stopAnimating();
        }
        return;
    }
    startList(service.photoSetsRequest(userId), true);
}

void ZELGalleryList::startList(const QString& address, bool photoSets) {
    if (_loadStarted) {
        return;
    }
    _loadStarted = true;
    _activity->startAnimating();
    const PhotoService service = PhotoService::fromSettings();
    // Everything needed is copied into the worker, including the service, and the parsing
    // functions are static, so the list's own state is not read from another thread.
    auto work = [address, photoSets, service](const HandOverLoader::HandOver& handOver,
                                              const std::shared_ptr<const std::atomic<bool>>& cancelled) {
        const QByteArray bytes = fetchBytes(address, cancelled);
        const QList<QVariantMap> items =
            photoSets ? itemsFromPhotoSets(bytes, service) : itemsFromGalleryPage(bytes);
        // A hand-over carries a single QVariant, so the records travel as a QVariantList and are
        // unpacked again in the callback. An empty list is handed over too, which is what stops
        // the spinner after a failed fetch.
        QVariantList list;
        for (const QVariantMap& item : items) {
            list.append(item);
        }
        handOver(0, list);
    };
    _loader = std::make_unique<HandOverLoader>(
        this, work,
        [this](int, const QVariant& list) {
            QList<QVariantMap> items;
            for (const QVariant& item : list.toList()) {
                items.append(item.toMap());
            }
            takeItems(items);
        },
        QThread::LowPriority);
    _loader->start();
}

// The records must be stored before reloadData, which asks for the row count and the cells, and
// before startThumbnails, which reads the addresses from them.
void ZELGalleryList::takeItems(const QList<QVariantMap>& items) {
    _items = items;
    _listTaken = true;
    _activity->stopAnimating();
    Globals* g = Globals::shared();
    if (Theme* theme = g ? g->theme() : nullptr) {
        View::setBackgroundColor(_tableView, theme->listColor());
        View::setBackgroundColor(this, theme->backgroundColor());
    }
    _tableView->reloadData();
    startThumbnails();
}

void ZELGalleryList::startThumbnails() {
    QStringList addresses;
    for (const QVariantMap& item : _items) {
        // Records without an icon add an empty string instead of being left out, so a step number
        // equals its row: if the second of three has none, the worker hands over steps 0 and 2.
        addresses.append(item.value(kImageURL).toString());
    }
    const double scale = GFX::scale();
    auto work = [addresses, scale](const HandOverLoader::HandOver& handOver,
                                   const std::shared_ptr<const std::atomic<bool>>& cancelled) {
        // Cancelling is checked between downloads here and is also passed into each request, so
        // stopping need not wait for the remaining pictures.
        for (int step = 0; step < addresses.size() && !*cancelled; ++step) {
            if (addresses[step].isEmpty()) {
                continue;
            }
            const QImage image = QImage::fromData(fetchBytes(addresses[step], cancelled));
            // Scaling and rounding happen on the worker, which Qt permits for QImage, so the main
            // thread only stores the result. An unreadable picture is skipped and its row stays
            // without one; a refused hand-over ends the whole run.
            if (!image.isNull() && !handOver(step, shapedThumbnail(image, scale))) {
                return;
            }
        }
    };
    _thumbnailLoader = std::make_unique<HandOverLoader>(
        this, work,
        [this](int step, const QVariant& image) {
            if (step < 0 || step >= _items.size()) {
                return;
            }
            // Stored in the record first, because reloading the row makes cellForRowAtIndexPath
            // read the picture from there.
            _items[step].insert(kImage, image);
            _tableView->reloadRowsAtIndexPaths({IndexPath{0, step}});
        },
        QThread::LowestPriority);
    _thumbnailLoader->start();
}

// Creates the gallery, passes on the settings, starts its load and pushes it onto the container.
// The result is null for a row out of range or when the gallery found no place; otherwise the
// gallery belongs to its Qt parent, not to the caller.
QWidget* ZELGalleryList::openGallery(int row) {
    if (row < 0 || row >= _items.size()) {
        return nullptr;
    }
    const QVariantMap item = _items[row];
    const QString title = item.value(kTitle).toString();
    const QString address = item.contains(kURL) ? legalAddress(item.value(kURL).toString()) : QString();
    const QString flickrAddress = item.value(kFlickrURL).toString();
    Globals* g = Globals::shared();
    if (!_navi && g) {
        _navi = g->naviViewWithName(QString::fromLatin1(kContainerName));
    }
    // With no container, or one of another type, this is null: the frame is empty, nothing is
    // pushed, and the gallery is deleted further down.
    auto* navi = dynamic_cast<TesmorvelNaviController*>(_navi.data());
    const QRect frame = navi ? navi->contentBounds() : QRect();
    auto* gallery = new ZELGallery(frame);
    gallery->setTitle(title);
    gallery->setLandscape(_landscape);
    gallery->setMirror(_mirror);
    gallery->setPerspective(_perspective);
    // Zero means not set, so the gallery keeps its own number.
    if (_numIcons != 0) {
        gallery->setNumIcons(_numIcons);
    }
    // A page address takes precedence over a service request. A record with neither still opens
    // its gallery, with no load started.
    if (!address.isEmpty()) {
        gallery->loadFromURL(address);
    } else if (!flickrAddress.isEmpty()) {
        gallery->loadFlickrURL(flickrAddress);
    }
    gallery->setNavi(_navi);
    if (navi) {
        navi->pushView(gallery, this);
    }
    // Having a parent is the sign that pushView accepted the gallery; without one nobody else
    // would delete it.
    if (!gallery->parent()) {
        delete gallery;  // nowhere to show it
        return nullptr;
    }
    return gallery;
}

int ZELGalleryList::numberOfRowsInSection(TableView&, int) {
    return int(_items.size());
}

TableViewCell* ZELGalleryList::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    Globals* g = Globals::shared();
    Theme* theme = g ? g->theme() : nullptr;
    TableViewCell* cell = theme ? theme->cellForTableView(&tableView, kRowHeight) : nullptr;
    // The plain cell stands in when there is no theme or it supplies none. It need not contain the
    // tagged label and picture, hence the checks below.
    if (!cell) {
        cell = new TableViewCell(TableViewCell::CellStyle::Default, QStringLiteral("zelg"));
    }
    const QVariantMap item = _items.value(indexPath.row);
    if (auto* label = qobject_cast<Label*>(View::viewWithTag(cell, BasicTheme::LabelTag))) {
        label->setText(item.value(kTitle).toString());
    }
    if (auto* image = qobject_cast<ImageView*>(View::viewWithTag(cell, BasicTheme::ImageTag))) {
        // Text and picture are set even when the record lacks them, so a cell that showed another
        // row before keeps nothing of it. Until its thumbnail arrives, the row gets a null image.
        image->setImage(item.value(kImage).value<QImage>());
    }
    return cell;
}

double ZELGalleryList::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return kRowHeight;
}

void ZELGalleryList::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    tableView.deselectRowAtIndexPath(indexPath);
    openGallery(indexPath.row);
}

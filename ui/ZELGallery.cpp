/*
 * Loads a list of photos on a worker, turns the thumbnails into a grid and opens a viewer at the
 * one tapped. startLoad() sets up the worker, which hands over a count, then one map per photo,
 * then a closing step; the count fixes the grid in take() before the first cell is placed. _cells
 * and _items grow together in placeRecord(), so one index serves painting, taps and the viewer.
 * With the tilt on, the scroll view still holds the offset, while the surface paints the cells and
 * maps taps back through the inverse of the same transform.
 */
#include "ZELGallery.h"

#include "core/GFX.h"
#include "core/Globals.h"
#include "core/xml/XMLParser.h"
#include "platform/foundation/HandOverLoader.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Fetch.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/View.h"
#include "ui/IconImageView.h"
#include "ui/NavigationView.h"
#include "ui/PhotoService.h"
#include "ui/TesmorvelNaviController.h"
#include "ui/Theme.h"
#include "ui/ZELGalleryImage.h"
#include "ui/ZELGalleryList.h"

#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kImageURL = QStringLiteral("imageurl");
const QString kURL = QStringLiteral("url");
const QString kTitle = QStringLiteral("title");
const QString kImage = QStringLiteral("image");
// Tells take() which step a map carries. It is removed before a record is stored, so it does not
// show up in items().
const QString kKind = QStringLiteral("kind");

// Blocks until the answer is in, so it belongs on the worker. An address that may not be fetched,
// a failed request and bytes that do not decode give the same null image, which the caller takes
// as a reason to try again.
QImage fetchImage(const QString& address, const std::shared_ptr<const std::atomic<bool>>& cancelled) {
    if (!PhotoService::isFetchable(address)) {
        return QImage();
    }
    HttpRequest request;
    request.url = QUrl(address);
    request.timeout = ZELGalleryList::kTimeout;
    request.cancelled = cancelled;
    const HttpResponse response = Fetch::perform(request);
    return response.succeeded() ? QImage::fromData(response.body) : QImage();
}

}  // namespace

// Paints the tilted grid over the page and takes the finger: drags go to the scroll view, taps to the
// thumbnail under them seen through the tilt.
class ZELGalleryTiltSurface : public QWidget {
public:
    explicit ZELGalleryTiltSurface(ZELGallery* gallery) : QWidget(gallery), _gallery(gallery) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        _gallery->paintTilt(painter);
    }
    void mousePressEvent(QMouseEvent* event) override { _gallery->_scrollView->press(event->position()); }
    void mouseMoveEvent(QMouseEvent* event) override { _gallery->_scrollView->move(event->position()); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release the scroll view does not claim counts as a tap. The positions go over
        // unchanged, because the surface and the scroll view are both laid out from the page's
        // origin.
        if (!_gallery->_scrollView->release(event->position())) {
            _gallery->tapTilted(event->position());
        }
    }

private:
    ZELGallery* _gallery;
};

// An entry without a thumb or large element still yields a record, so the count includes it;
// placeRecord() later drops it if no thumbnail was fetched.
QList<QVariantMap> ZELGallery::photoRecordsFromPage(const QByteArray& page) {
    QList<QVariantMap> records;
    for (const XMLNodePtr& entry : ZELGalleryList::galleryEntries(page)) {
        QVariantMap record;
        if (const auto thumb = XMLNode::valueOf(XMLNode::childOf(entry, QStringLiteral("thumb")))) {
            record.insert(kImageURL, ZELGalleryList::legalAddress(*thumb));
        }
        if (const auto large = XMLNode::valueOf(XMLNode::childOf(entry, QStringLiteral("large")))) {
            record.insert(kURL, *large);
        }
        records.append(record);
    }
    return records;
}

QList<QVariantMap> ZELGallery::photoRecordsFromAnswer(const QByteArray& answer, const PhotoService& service,
                                                      int* listed) {
    const XMLParser parser(answer);
    XMLNodePtr photos = XMLNode::childOf(parser.root(), QStringLiteral("photoset"));
    if (!photos) {
        photos = XMLNode::childOf(parser.root(), QStringLiteral("photos"));
    }
    QList<QVariantMap> records;
    const XMLNodeList elements = photos && photos->children() ? *photos->children() : XMLNodeList();
    // Counts the elements before malformed ones are skipped, so it can be larger than the number
    // of records returned.
    if (listed) {
        *listed = int(elements.size());
    }
    for (const XMLNodePtr& photo : elements) {
        const QString thumb = service.imageAddress(photo, QStringLiteral("id"), PhotoService::kThumbnailPath);
        const QString large = service.imageAddress(photo, QStringLiteral("id"), PhotoService::kLargePath);
        if (thumb.isEmpty() || large.isEmpty()) {
            continue;  // forged or broken: no address is built from it
        }
        QVariantMap record;
        record.insert(kImageURL, ZELGalleryList::legalAddress(thumb));
        record.insert(kURL, large);
        if (const auto title = XMLNode::paramOf(photo, QStringLiteral("title"))) {
            record.insert(kTitle, *title);
        }
        records.append(record);
    }
    return records;
}

double ZELGallery::tiltAngle(double offset, double contentLength, double visibleLength) {
    const double range = contentLength - visibleLength;
    // Content that fits leaves nothing to divide by, so the grid keeps its starting tilt. Written
    // as a negation, the test also catches NaN.
    if (!(range > 0)) {
        return kStartTilt;
    }
    // With content 1000 and 400 visible the range is 600: offset 0 gives 0.5, 300 gives 0 and 600
    // gives −0.5. Offsets within the range stay inside ±0.5; the clamp matters when the offset
    // runs past an end by more than half the range.
    return -std::clamp(offset / range - 0.5, -kMaxTilt, kMaxTilt);
}

QTransform ZELGallery::tiltTransform(double angle, bool landscape, const QSizeF& size) {
    // The 4 × 4 turn followed by the perspective entry, for points in the plane z = 0 (row vectors):
    // about x, (x, y) goes to (x, y·cos a) over w = 1 + m34·y·sin a; about y, (x·cos a, y) over
    // w = 1 − m34·x·sin a.
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // In portrait at angle 0.5, a point 200 above the centre gets w = 1 + 0.002·200·0.479 ≈ 1.19
    // and lands about 147 above it, so the top edge recedes. The term has the opposite sign in
    // landscape, so there the left edge comes nearer at the same angle.
    const QTransform turn = landscape ? QTransform(c, 0, -kPerspective * s, 0, 1, 0, 0, 0, 1)
                                      : QTransform(1, 0, 0, 0, c, kPerspective * s, 0, 0, 1);
    const double cx = size.width() / 2;
    const double cy = size.height() / 2;
    // With row vectors the leftmost factor applies first: the centre moves to the origin, the turn
    // happens there, and the result moves back. In another order the grid would swing about a
    // corner.
    return QTransform::fromTranslate(-cx, -cy) * turn * QTransform::fromTranslate(cx, cy);
}

ZELGallery::ZELGallery(const QRect& frame, QWidget* parent) : QWidget(parent) {
    // Comes first because the children below are sized and centred from rect() and width().
    setGeometry(frame);
    Globals* g = Globals::shared();
    Theme* theme = g ? g->theme() : nullptr;
    View::setBackgroundColor(this, theme ? theme->listColor() : QColor(Qt::black));
    _scrollView = new ScrollView(rect(), this);
    View::setAutoresizingMask(_scrollView, View::FlexibleWidth);
    View::setBackgroundColor(_scrollView, Qt::transparent);
    // Made after the scroll view, so it is stacked above it and receives the mouse once shown. It
    // stays hidden until applyPerspective() turns the tilt on.
    _surface = new ZELGalleryTiltSurface(this);
    _surface->setGeometry(rect());
    View::setAutoresizingMask(_surface, View::FlexibleWidth | View::FlexibleHeight);
    _surface->hide();
    _activity = Globals::activityIndicatorView();
    _activity->setParent(this);
    _activity->move((width() - _activity->width()) / 2, (height() - _activity->height()) / 2);
    View::setAutoresizingMask(_activity, View::FlexibleLeftMargin | View::FlexibleRightMargin |
                                             View::FlexibleTopMargin | View::FlexibleBottomMargin);
    _activity->show();
    _activity->raise();
    _activity->startAnimating();
}

ZELGallery::~ZELGallery() {
    // Members are destroyed in reverse order of declaration and _loader is declared first, so
    // without this reset it would outlive _items and _cells, which its callback fills.
    _loader.reset();  // before the page's state goes
}

void ZELGallery::setNumIcons(int numIcons) {
    if (numIcons >= 1) {
        _numIcons = numIcons;
    }
}

bool ZELGallery::isLoadFinished() const {
    return _loadFinished;
}

void ZELGallery::loadFromURL(const QString& address) {
    startLoad(address, false);
}

void ZELGallery::loadFlickrURL(const QString& address) {
    startLoad(address, true);
}

// The first call wins, whichever of the two public loaders made it; later calls return without
// effect, even after the load has finished.
void ZELGallery::startLoad(const QString& address, bool service) {
    if (_loadStarted) {
        return;
    }
    _loadStarted = true;
    _numLoadedImages = 0;
    _activity->startAnimating();
    const PhotoService photoService = PhotoService::fromSettings();
    DelayedCall::after(this, kLoadDelay, [this, address, service, photoService]() {
        // Captures copies and not the page: the gallery functions it calls are static, so the
        // worker touches no widget or member. The page's state changes in take(), through the
        // hand-over.
        auto work = [address, service, photoService](
                        const HandOverLoader::HandOver& handOver,
                        const std::shared_ptr<const std::atomic<bool>>& cancelled) {
            QByteArray bytes;
            if (PhotoService::isFetchable(address)) {
                HttpRequest request;
                request.url = QUrl(address);
                request.timeout = ZELGalleryList::kTimeout;
                request.cancelled = cancelled;
                const HttpResponse response = Fetch::perform(request);
                if (response.succeeded()) {
                    bytes = response.body;
                }
            }
            // A failed fetch does not return early: the empty bytes go through the same parsing,
            // and the count and closing steps still follow, so the activity indicator stops.
            int listed = 0;
            QList<QVariantMap> records;
            if (service) {
                records = photoRecordsFromAnswer(bytes, photoService, &listed);
            } else {
                records = photoRecordsFromPage(bytes);
                listed = int(records.size());
            }
            int step = 0;
            // The count must go first, since it sets the content size and may change _numIcons,
            // from which the cells are computed. A false return from the hand-over ends the
            // worker.
            if (!handOver(step++, QVariantMap{{kKind, QStringLiteral("count")},
                                              {QStringLiteral("count"), listed},
                                              {QStringLiteral("service"), service}})) {
                return;
            }
            for (QVariantMap& record : records) {
                const QString thumb = record.value(kImageURL).toString();
                QImage image;
                // Tries again at once, without a pause, until an image decodes, the attempts run
                // out or the load is cancelled. After the last failure the record is handed over
                // without an image.
                for (int attempt = 0;
                     !thumb.isEmpty() && attempt < kThumbnailAttempts && image.isNull() && !*cancelled;
                     ++attempt) {
                    image = fetchImage(thumb, cancelled);
                }
                if (!image.isNull()) {
                    record.insert(kImage, image);
                }
                record.insert(kKind, QStringLiteral("photo"));
                if (!handOver(step++, record)) {
                    return;
                }
            }
            handOver(step, QVariantMap{{kKind, QStringLiteral("done")}});
        };
        _loader = std::make_unique<HandOverLoader>(
            this, work, [this](int, const QVariant& item) { take(item.toMap()); }, QThread::LowPriority);
        _loader->start();
    });
}

void ZELGallery::take(const QVariantMap& step) {
    const QString kind = step.value(kKind).toString();
    if (kind == QLatin1String("count")) {
        _numPhotos = step.value(QStringLiteral("count")).toInt();
        layoutContent();
        if (step.value(QStringLiteral("service")).toBool() && _perspective && _numPhotos <= 8) {
            // Too few photos for the tilt: larger thumbnails, upright.
            _numIcons = _numPhotos <= 3 ? 1 : 2;
            _perspective = false;
            layoutContent();
        }
    } else if (kind == QLatin1String("photo")) {
        QVariantMap record = step;
        record.remove(kKind);
        placeRecord(record);
    } else {
        _loadFinished = true;
        _activity->stopAnimating();
    }
}

void ZELGallery::layoutContent() {
    const int k = std::max(1, _numIcons);
    const double e = double(width()) / k;
    const int rows = _numPhotos / k;
    const int rest = _numPhotos % k;
    const QSizeF visible = _scrollView->size();
    if (_landscape) {
        double length = std::floor(e * rows);
        if (rest != 0) {
            length = std::floor(length + e);
        }
        _scrollView->setContentSize(QSizeF(length, visible.height()));
    } else {
        // Portrait adds one row beyond those needed: width 300, three per row and 7 photos give e
        // = 100, 2 full rows and a rest of 1, so 300 + 100 = 400 for three occupied rows.
        // Landscape gives 200 + 100 = 300 for the same photos.
        double length = std::floor(e * (rows + 1));
        if (rest != 0) {
            length = std::floor(length + e);
        }
        _scrollView->setContentSize(QSizeF(visible.width(), length));
    }
    applyPerspective();
}

// Switches between two ways of showing the same cells. The buttons exist in both; with the tilt
// on, hiding the content view keeps them from being drawn or tapped beside the painted grid.
// Raising the surface would cover the activity indicator, so that is raised after it.
void ZELGallery::applyPerspective() {
    if (_perspective) {
        _scrollView->setDelegate(this);
        _scrollView->contentView()->hide();
        _surface->show();
        _surface->raise();
        _activity->raise();
        _tilt = kStartTilt;
    } else {
        _scrollView->setDelegate(nullptr);
        _scrollView->contentView()->show();
        _surface->hide();
        _tilt = 0;
    }
    _surface->update();
}

void ZELGallery::placeRecord(QVariantMap record) {
    if (!record.contains(kImage)) {
        return;  // no thumbnail: the next one takes its place
    }
    const int k = std::max(1, _numIcons);
    const double e = double(width()) / k;
    const double s = GFX::scale();
    QImage shaped = ZELGalleryList::roundedImage(
        ZELGalleryList::aspectFill(record.value(kImage).value<QImage>(), int(std::floor(s * (e - k))), s), 8,
        2);
    // Index among the placed photos, not among the listed ones, so a missing thumbnail leaves no
    // gap. It equals the position this record takes in _items and _cells, which the tap handler
    // relies on.
    const int a = _numLoadedImages;
    const int row = a / k;
    const int column = a % k;
    // The last column is the right-hand thumbnail of a portrait row, and the bottom one of a
    // landscape column.
    if (_mirror && column == k - 1) {
        shaped = IconImageView::mirroredImageFromImage(shaped);
    }
    record.insert(kImage, shaped);
    _numLoadedImages = a + 1;

    // Index 7 with three icons is row 2, column 1: at e = 100 the cell starts at (100, 200) in
    // portrait and at (200, 100) in landscape, where the two axes swap.
    const QRectF cell = _landscape ? QRectF(row * e, column * e, e, e) : QRectF(column * e, row * e, e, e);
    auto* button = new Button(_scrollView->contentView());
    View::setTag(button, a);
    button->setGeometry(cell.toRect());
    // A null picture counts as square, which avoids dividing by a zero width. With e = 100 a
    // square picture gets a view 96 high, and one half as tall again gets 146.
    const double ratio =
        shaped.isNull() || shaped.width() == 0 ? 1 : double(shaped.height()) / shaped.width();
    // Beside the button rather than in it: a mirrored picture reaches below its cell, and a view
    // shows nothing outside its superview.
    auto* imageView = new ImageView(shaped, _scrollView->contentView());
    imageView->setContentMode(ImageView::ContentMode::Center);
    imageView->setGeometry(QRectF(cell.x() + 2, cell.y() + 2, e - 4, e * ratio - 4).toRect());
    // The view is a sibling of the button and, when mirrored, reaches into the area below its
    // cell, so it must not take touches meant for buttons.
    View::setUserInteractionEnabled(imageView, false);
    imageView->stackUnder(button);
    button->setProperty("imageView", QVariant::fromValue<QObject*>(imageView));
    button->onTouchUpInside([this, a](Button&) { openViewer(a); });
    button->show();
    imageView->show();
    _cells.append(cell);
    _items.append(record);
    _surface->update();
}

QTransform ZELGallery::tiltTransform() const {
    return tiltTransform(_tilt, _landscape, QSizeF(_scrollView->size()));
}

void ZELGallery::paintTilt(QPainter& painter) const {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(tiltTransform());
    // Subtracting this takes content coordinates to page coordinates: the scrolled distance goes
    // off and the scroll view's own position comes on. tapTilted() adds the same terms back.
    const QPointF offset = _scrollView->contentOffset() - _scrollView->pos();
    for (int i = 0; i < _items.size(); ++i) {
        const QImage image = _items[i].value(kImage).value<QImage>();
        if (image.isNull()) {
            continue;
        }
        const QSizeF size = image.deviceIndependentSize();
        const QRectF cell = _cells[i].translated(-offset);
        const QRectF view(cell.x() + 2, cell.y() + 2, cell.width() - 4,
                          cell.width() * size.height() / size.width() - 4);
        // Draws at the picture's own size about the centre of the rectangle the plain image view
        // would have, so both modes place it alike.
        painter.drawImage(QRectF(view.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
    }
}

bool ZELGallery::tapTilted(const QPointF& point) {
    bool invertible = false;
    // The transform's determinant is cos of the tilt, at least 0.54 while the tilt stays within ±1
    // radian, so an inverse exists. A maximum tilt of a quarter turn would lose it.
    const QTransform inverse = tiltTransform().inverted(&invertible);
    if (!invertible) {
        return false;
    }
    const QPointF content = inverse.map(point) + _scrollView->contentOffset() - _scrollView->pos();
    for (int i = 0; i < _cells.size(); ++i) {
        // Edges count as inside, so a point on the border of two cells opens the one with the
        // lower index.
        if (_cells[i].contains(content)) {
            openViewer(i);
            return true;
        }
    }
    return false;
}

void ZELGallery::scrollViewDidScroll(ScrollView& scrollView) {
    if (!_perspective) {
        return;
    }
    const QPointF offset = scrollView.contentOffset();
    const QSizeF content = scrollView.contentSize();
    const QSizeF visible = scrollView.size();
    _tilt = _landscape ? tiltAngle(offset.x(), content.width(), visible.width())
                       : tiltAngle(offset.y(), content.height(), visible.height());
    // Needed even when the clamped angle has not changed, because paintTilt() also reads the
    // scroll offset.
    _surface->update();
}

QWidget* ZELGallery::openViewer(int index) {
    if (index < 0 || index >= _items.size()) {
        return nullptr;
    }
    Globals* g = Globals::shared();
    // _navi is a guarded pointer that turns null when its widget is destroyed, so the container is
    // looked up again in that case.
    if (!_navi && g) {
        _navi = g->naviViewWithName(QString::fromLatin1(ZELGalleryList::kContainerName));
    }
    auto* navi = dynamic_cast<TesmorvelNaviController*>(_navi.data());
    const QRect frame = navi ? navi->contentBounds() : QRect();
    auto* viewer = new ZELGalleryImage(frame, _items, index);
    viewer->setMotherView(this);
    View::setTag(viewer, kViewerTag);
    if (navi) {
        navi->pushView(viewer, this);
    }
    // Pushing is expected to give the viewer a parent, which then owns it. If the container is
    // missing or of another class there is no push, and the viewer would leak.
    if (!viewer->parent()) {
        delete viewer;  // nowhere to show it
        return nullptr;
    }
    return viewer;
}

/*
 * Builds a pager with one viewer-wide page slot per record and fills the slots as photos arrive.
 * The constructor arranges the views, then a delayed call and later each scroll report run
 * loadCurrent, which places spinner and title and calls load for nearby records. load fetches and
 * scales on a worker, and placeImage turns the result into a tappable page. _index ties it
 * together: scrollViewDidScroll derives it from the offset, and layoutPages turns it back into an
 * offset when full screen changes the page width.
 */
#include "ZELGalleryImage.h"

#include "core/GFX.h"
#include "core/Globals.h"
#include "platform/foundation/HandOverLoader.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Fetch.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/PhotoService.h"
#include "ui/ZELGalleryList.h"

#include <QPainter>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kBigLoaded = QStringLiteral("bigloaded");
const QString kTitleKey = QStringLiteral("title");
const QString kURL = QStringLiteral("url");

// The only orientation laid out: the layout does not follow the device's rotation.
constexpr int kUpright = 1;

}  // namespace

// Only the pixel count is fixed here: smaller pictures are enlarged, and `scale` merely tags the
// result. So 1200x800 becomes 480x320 and 800x1200 becomes 320x480, while a square takes the
// second branch and becomes 480x480. At scale 2 the 480 pixels count as 240 units when drawn.
QImage ZELGalleryImage::shapedImage(const QImage& image, double scale) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return QImage();
    }
    const double s = scale > 0 ? scale : 1;
    QSize size;
    if (image.width() > image.height()) {
        // The lower bound of 1 keeps extreme strips drawable: 5000x2 would give a height of 0.19,
        // rounded to 0, and so an empty image.
        size = QSize(kLongSide,
                     std::max(1, int(std::lround(double(kLongSide) * image.height() / image.width()))));
    } else {
        size = QSize(std::max(1, int(std::lround(double(kLongSide) * image.width() / image.height()))),
                     kLongSide);
    }
    QImage shaped = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    shaped.setDevicePixelRatio(s);
    return shaped;
}

ZELGalleryImage::ZELGalleryImage(const QRect& frame, const QList<QVariantMap>& items, int index,
                                 QWidget* parent)
    : QWidget(parent), _items(items) {
    setGeometry(frame);
    const int w = width();
    const int h = height();
    // An index beyond either end is pulled to the nearest record; with no records it stays 0, and
    // loadCurrent returns before using it.
    _index = items.isEmpty() ? 0 : std::clamp(index, 0, int(items.size()) - 1);
    // Whatever flag the caller's records carry is overwritten in this copy, so the viewer starts
    // with nothing loaded.
    for (QVariantMap& item : _items) {
        item.insert(kBigLoaded, false);
    }
    View::setBackgroundColor(this, Qt::black);

    auto* pager = new ScrollView(rect(), this);
    _scrollView = pager;
    View::setAutoresizingMask(pager, View::FlexibleWidth | View::FlexibleHeight);
    View::setBackgroundColor(pager, Qt::transparent);
    pager->setContentSize(QSizeF(double(w) * _items.size(), h));
    pager->setContentOffset(QPointF(double(w) * _index, 0));
    pager->setPagingEnabled(true);
    pager->setShowsHorizontalScrollIndicator(false);
    pager->setShowsVerticalScrollIndicator(false);
    // Attached after the first offset is set, so that placing the offset cannot reach loadCurrent
    // while _titleView and _activity are still null.
    pager->setDelegate(this);
    _originalFrame = pager->geometry();

    _titleView = new Label(QRect(0, h - int(kStripHeight), w, int(kStripHeight)), this);
    View::setAutoresizingMask(_titleView, View::FlexibleTopMargin | View::FlexibleWidth);
    View::setBackgroundColor(_titleView, QColor(0, 0, 0, 128));
    _titleView->setTextColor(Qt::white);
    _titleView->setTextAlignment(Label::TextAlignment::Center);
    _titleView->setFont(Fonts::fontWithName(QStringLiteral("HelveticaNeue"), 12));
    _titleView->setNumberOfLines(3);
    _titleView->raise();

    _activity = Globals::activityIndicatorView();
    // The spinner lives in the pager's content and scrolls with it, so its x counts from the first
    // page: with w 320, index 2 and a 20 wide spinner it is 150 + 640 = 790.
    _activity->setParent(pager->contentView());
    View::setAutoresizingMask(_activity, View::FlexibleTopMargin | View::FlexibleBottomMargin);
    _activity->move((w - _activity->width()) / 2 + w * _index, (h - _activity->height()) / 2);
    _activity->show();
    _activity->startAnimating();

    DelayedCall::after(this, kFirstLoadDelay, [this]() { loadCurrent(); });
}

ZELGalleryImage::~ZELGalleryImage() {
    _loaders.clear();  // before the viewer's state goes
    // A pager that is still a child is deleted by QWidget itself. The QPointer is null when the
    // root view has already deleted it, so it is not deleted twice.
    if (_scrollView && _scrollView->parent() != this) {
        delete _scrollView.data();  // full screen: the pager lives in the root view, but is ours
    }
}

void ZELGalleryImage::loadCurrent() {
    // This check covers the spinner too, since _activity is a child of the pager's content and is
    // deleted with it.
    if (!_scrollView || _items.isEmpty()) {
        return;
    }
    const QRectF frame = Animator::frame(_scrollView);
    const double w = frame.width();
    const double h = frame.height();
    _activity->move(int(std::lround(w / 2 + _index * w - _activity->width() / 2.0)),
                    int(std::lround(h / 2 - _activity->height() / 2.0)));
    const QVariant title = _items[_index].value(kTitleKey);
    _title = title.toString();
    _titleView->setText(_title);
    // The strip depends on the record having a title at all: an empty title still shows it, a
    // missing one hides it.
    _titleView->setVisible(title.isValid() && !_fullscreen);
    // The visible photo is started first, then the previous, then the next: index 2 of 5 starts 2,
    // 1, 3, and index 0 starts 0, 1.
    load(_index);
    if (_index > 0) {
        load(_index - 1);
    }
    if (_index + 1 < _items.size()) {
        load(_index + 1);
    }
}

void ZELGalleryImage::load(int index) {
    QVariantMap& item = _items[index];
    if (item.value(kBigLoaded).toBool()) {
        return;
    }
    // Set before the work starts, because scroll reports call loadCurrent repeatedly for the same
    // page and would otherwise start the same load again.
    item.insert(kBigLoaded, true);
    _loadOrder.append(index);
    _activity->startAnimating();
    ++_activeCount;
    const QString address = item.value(kURL).toString();
    const double scale = GFX::scale();
    // The worker gets copies of the address and scale and calls only static functions, so it never
    // touches the viewer or _items from its own thread.
    auto work = [address, scale](const HandOverLoader::HandOver& handOver,
                                 const std::shared_ptr<const std::atomic<bool>>& cancelled) {
        QImage image;
        if (PhotoService::isFetchable(address)) {
            HttpRequest request;
            request.url = QUrl(address);
            request.timeout = ZELGalleryList::kTimeout;
            request.cancelled = cancelled;
            const HttpResponse response = Fetch::perform(request);
            if (response.succeeded()) {
                image = shapedImage(QImage::fromData(response.body), scale);
            }
        }
        // A null image is handed over as well after a refused address or failed request;
        // placeImage has to run for each load, or _activeCount would not come back down to 0.
        handOver(0, image);
    };
    auto loader = std::make_unique<HandOverLoader>(
        this, work, [this, index](int, const QVariant& image) { placeImage(index, image.value<QImage>()); },
        QThread::LowPriority);
    loader->start();
    _loaders[index] = std::move(loader);
}

// Creates the page only when its load ends, sized from the pager's present frame, so a photo
// arriving during full screen gets the full-screen size. A null image still gets its button, so
// that page can be tapped too.
void ZELGalleryImage::placeImage(int index, const QImage& image) {
    if (_scrollView) {
        const QSize size = Animator::frame(_scrollView).size().toSize();
        auto* button = new Button(_scrollView->contentView());
        button->setGeometry(size.width() * index, 0, size.width(), size.height());
        View::setTag(button, kPageTag + index);
        View::setAutoresizingMask(button, View::FlexibleWidth | View::FlexibleHeight);
        View::setAutoresizesSubviews(button, true);
        button->onTouchUpInside([this](Button&) { toggleFullscreen(); });
        auto* view = new ImageView(image, button);
        view->setGeometry(button->rect());
        view->setContentMode(ImageView::ContentMode::AspectFit);
        View::setTag(view, kPageTag + index);
        View::setAutoresizingMask(view, View::FlexibleWidth | View::FlexibleHeight);
        // Lets the tap go to the button underneath instead of ending at the picture.
        View::setUserInteractionEnabled(view, false);
        button->show();
        view->show();
        // The new button would otherwise cover the spinner, which still runs for other loads.
        _activity->raise();
    }
    _activeCount = std::max(0, _activeCount - 1);
    if (_activeCount == 0) {
        _activity->stopAnimating();
    }
}

void ZELGalleryImage::toggleFullscreen() {
    if (_fullscreen) {
        leaveFullscreen();
    } else {
        enterFullscreen();
    }
}

// Without a pager or a root view nothing changes, not even _fullscreen, so the next tap tries
// again.
void ZELGalleryImage::enterFullscreen() {
    Globals* g = Globals::shared();
    QWidget* root = g && g->viewController() ? g->viewController()->view() : nullptr;
    if (!_scrollView || !root) {
        return;
    }
    _fullscreen = true;
    _titleView->hide();
    // Into the root view, at the same place on the screen.
    const QPoint place = root->mapFromGlobal(_scrollView->mapToGlobal(QPoint(0, 0)));
    _scrollView->setParent(root);
    Animator::setFrame(_scrollView, QRectF(QPointF(place), QSizeF(_scrollView->size())));
    // Qt hides a widget when its parent changes, so it must be shown again.
    _scrollView->show();
    _scrollView->raise();
    _previousOrientation = -1;
    if (_previousOrientation != kUpright) {
        const QSize full = root->size();
        Animator::animate(kEnterDuration,
                          [&]() { Animator::setFrame(_scrollView, QRectF(QPointF(0, 0), QSizeF(full))); });
        layoutPages(QSizeF(full));
        _previousOrientation = kUpright;
    }
    // Inside the viewer the pager is transparent over a black background; in the root view it has
    // to cover what lies behind by itself.
    View::setBackgroundColor(_scrollView, Qt::black);
}

void ZELGalleryImage::leaveFullscreen() {
    if (!_scrollView) {
        return;
    }
    _fullscreen = false;
    const QPoint place = mapFromGlobal(_scrollView->mapToGlobal(QPoint(0, 0)));
    _scrollView->setParent(this);
    // Puts the pager back beneath the title strip, which it would otherwise cover after being
    // added again.
    _scrollView->lower();
    Animator::setFrame(_scrollView, QRectF(QPointF(place), QSizeF(_scrollView->size())));
    _scrollView->show();
    Animator::animate(kLeaveDuration, [&]() { Animator::setFrame(_scrollView, QRectF(_originalFrame)); });
    View::setBackgroundColor(_scrollView, Qt::transparent);
    layoutPages(QSizeF(_originalFrame.size()));
    _titleView->setVisible(_items.value(_index).value(kTitleKey).isValid());
}

// Takes the target size as a parameter because the pager itself may still be animating towards it.
// Going from 320 to 768 wide at index 2 moves the offset from 640 to 1536, which is also the new x
// of page 2.
void ZELGalleryImage::layoutPages(const QSizeF& size) {
    _scrollView->setContentSize(QSizeF(size.width() * _items.size(), size.height()));
    _scrollView->setContentOffset(QPointF(size.width() * _index, 0));
    for (int i = 0; i < _items.size(); ++i) {
        if (QWidget* page = View::viewWithTag(_scrollView->contentView(), kPageTag + i)) {
            // Button and picture share one tag; the cast makes sure only the button is placed in
            // content coordinates.
            if (qobject_cast<Button*>(page)) {
                page->setGeometry(QRectF(size.width() * i, page->y(), size.width(), size.height()).toRect());
            }
        }
    }
}

void ZELGalleryImage::scrollViewDidScroll(ScrollView& scrollView) {
    const double width = Animator::frame(&scrollView).width();
    if (_items.isEmpty() || width <= 0) {
        return;
    }
    // The page changes at the halfway point: with width 320, offset 150 gives 0 and offset 500
    // gives 2. Pulling past either end is clamped to the first or last record.
    const int index = int(std::lround(scrollView.contentOffset().x() / width));
    _index = std::clamp(index, 0, int(_items.size()) - 1);
    loadCurrent();
}

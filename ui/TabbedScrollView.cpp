/*
 * Renders a PDF on a worker thread and places its pages side by side in a paging scroll view.
 * setContent() resolves the name and starts a HandOverLoader; the worker passes one map per page
 * and then a closing map, which the receiving lambda routes to takePage() or finishLoading(). The
 * worker gets its location and scale by value and touches no widget. Scrolling comes back through
 * scrollViewDidScroll(), which picks the dot and shows the dots before fading them again.
 */
#include "TabbedScrollView.h"

#include "core/GFX.h"
#include "core/Globals.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HandOverLoader.h"
#include "platform/net/Fetch.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Animator.h"
#include "platform/views/ImageView.h"
#include "platform/views/PageControl.h"
#include "platform/views/View.h"

#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kImageKey = QStringLiteral("image");
const QString kHeightKey = QStringLiteral("height");
const QString kIndexKey = QStringLiteral("index");
const QString kCountKey = QStringLiteral("count");

bool isWebAddress(const QString& content) {
    return content.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           content.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

// NaN and infinity fail as well as zero and negative values.
bool positiveFinite(double value) {
    return std::isfinite(value) && value > 0;
}

}  // namespace

TabbedScrollView::TabbedScrollView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    View::setBackgroundColor(this, Qt::white);
    const QRect bounds(0, 0, frame.width(), frame.height());

    _scrollView = new ScrollView(bounds, this);
    View::setAutoresizingMask(_scrollView, View::FlexibleHeight);
    _scrollView->setPagingEnabled(true);
    _scrollView->setDelegate(this);
    _scrollView->setShowsHorizontalScrollIndicator(false);
    _scrollView->setDirectionalLockEnabled(true);

    _pageControl =
        new PageControl(QRect(0, bounds.height() - int(kDotsHeight), bounds.width(), int(kDotsHeight)), this);
    View::setAutoresizingMask(_pageControl, View::FlexibleTopMargin);
    View::setBackgroundColor(_pageControl, QColor(0, 0, 0, 128));
    Animator::setAlpha(_pageControl, 0);

    _activity = Globals::activityIndicatorView();
    _activity->setParent(this);
    _activity->setHidesWhenStopped(true);
    // QRect::center() rounds down, 159 for a width of 320, so the added point gives the true
    // middle, 160; a spinner 20 wide then starts at 150.
    _activity->move(_scrollView->geometry().center() -
                    QPoint(_activity->width() / 2, _activity->height() / 2) + QPoint(1, 1));
    _activity->startAnimating();
    _activity->raise();
}

TabbedScrollView::~TabbedScrollView() {
    _loader.reset();  // before the views it hands pages to go
    // The scroll view is a child and is deleted only in the base destructor, when this object can
    // no longer answer as its delegate.
    if (_scrollView) {
        _scrollView->setDelegate(nullptr);
    }
}

void TabbedScrollView::setTitle(const QString& title) {
    _title = title;
}

QString TabbedScrollView::title() const {
    return _title;
}

std::optional<double> TabbedScrollView::displayHeight(const QSizeF& pagePoints) {
    if (!positiveFinite(pagePoints.width()) || !positiveFinite(pagePoints.height())) {
        return std::nullopt;
    }
    // A page of 612 by 792 points gives 792 · 320 / 612, about 414. A tiny width can push the
    // result to infinity, hence the second check.
    const double height = pagePoints.height() * kPageWidth / pagePoints.width();
    if (!positiveFinite(height)) {
        return std::nullopt;
    }
    return std::min(height, kMaxImageHeight);
}

// At scale 2 a page of 612 by 792 becomes 640 by 828 pixels. At scale 1 a page of 100 by 2000
// would be 6400 high, so it shrinks to 4096 and its width to 320 · 4096 / 6400, rounded to 205.
QSize TabbedScrollView::imageSize(const QSizeF& pagePoints, double scale) {
    const double s = positiveFinite(scale) ? scale : 1;
    if (!positiveFinite(pagePoints.width()) || !positiveFinite(pagePoints.height())) {
        return QSize();
    }
    // c = s · 320 / w: the page 320 points wide at the screen's resolution.
    const double factor = s * kPageWidth / pagePoints.width();
    double width = kMaxImageWidth * s;
    double height = pagePoints.height() * factor;
    if (!positiveFinite(height)) {
        // Twice the limit makes the fit below halve the width, to 160 pixels at scale 1.
        height = kMaxImageHeight * s * 2;  // far too tall: scaled to fit below
    }
    const double maxHeight = kMaxImageHeight * s;
    if (height > maxHeight) {
        width = std::max(1.0, width * maxHeight / height);
        height = maxHeight;
    }
    return QSize(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
}

QString TabbedScrollView::documentLocation(const QString& content) {
    // The ending is compared case-sensitively, so "guide.PDF" is no document, nor is an address
    // with a query after the name.
    if (!content.endsWith(QLatin1String("pdf"))) {
        return QString();
    }
    if (isWebAddress(content)) {
        const QUrl url(content);
        return url.isValid() && !url.host().isEmpty() ? content : QString();
    }
    // A file of the bundle: a relative name whose every part stays inside it.
    const QStringList segments = content.split(QLatin1Char('/'));
    // "docs/guide.pdf" is checked as "docs" and "guide.pdf"; one refused part refuses the whole
    // name.
    const bool safe = !content.startsWith(QLatin1Char('/')) &&
                      std::all_of(segments.begin(), segments.end(),
                                  [](const QString& s) { return Bundle::isPlainName(s); });
    const QString folder = Bundle::main().bundlePath();
    if (!safe || folder.isEmpty()) {
        return QString();
    }
    const QString path = folder + QLatin1Char('/') + content;
    return QFileInfo(path).isFile() ? path : QString();
}

void TabbedScrollView::setContent(const QString& content) {
    if (_started) {
        return;
    }
    _started = true;
    _activity->startAnimating();
    // Resolved before the worker starts, so the job captures plain values and not the page. An
    // empty location still runs the job, because the closing map is what stops the spinner.
    const QString location = documentLocation(content);
    const double scale = GFX::scale();

    // Hands over one map per page ("index", "height", "image"; no image for a page of no size) and a
    // last one with the page count ("count", "height" of the last page).
    auto work = [location, scale](const HandOverLoader::HandOver& handOver,
                                  const std::shared_ptr<const std::atomic<bool>>& cancelled) {
        // Starts out as the failure result, no pages and no height; failures hand it over
        // unchanged, and success overwrites both values at the end.
        QVariantMap end{{kCountKey, 0}, {kHeightKey, -1.0}};
        if (location.isEmpty()) {
            handOver(0, end);
            return;
        }
        QString path = location;
        // Declared outside the branch because the file is removed when this object goes, and the
        // document must be able to read it until the job ends.
        QTemporaryFile download;
        if (isWebAddress(location)) {
            HttpRequest request;
            request.url = QUrl(location);
            request.timeout = kRemoteTimeout;
            // Sharing the flag lets the request notice that the page is going away while it waits.
            request.cancelled = cancelled;
            const HttpResponse response = Fetch::perform(request);
            // Both the bytes received and the length the server declared must stay within
            // 33554432.
            const bool tooLarge = response.body.size() > kMaxRemoteBytes ||
                                  response.header("Content-Length").toLongLong() > kMaxRemoteBytes;
            // The flush puts all bytes on disk before the document opens the file by name; a short
            // write counts as failure.
            if (!response.succeeded() || tooLarge || !download.open() ||
                download.write(response.body) != response.body.size() || !download.flush()) {
                handOver(0, end);
                return;
            }
            path = download.fileName();
            download.close();
        }
        QPdfDocument document;
        if (document.load(path) != QPdfDocument::Error::None ||
            document.status() != QPdfDocument::Status::Ready) {
            handOver(0, end);
            return;
        }
        const int count = std::max(0, document.pageCount());
        double lastHeight = -1;
        for (int i = 0; i < count; ++i) {
            // A cancelled job sends no closing map, since the page is no longer waiting for one.
            if (*cancelled) {
                return;
            }
            // The page's size stands for its art box, which the library does not give.
            const QSizeF points = document.pagePointSize(i);
            QVariantMap page{{kIndexKey, i}};
            // A page without a usable size is still handed over with its index alone, so later
            // pages keep their places and this one stays blank.
            const std::optional<double> height = displayHeight(points);
            if (height) {
                const QSize pixels = imageSize(points, scale);
                QImage image = document.render(i, pixels);
                if (!image.isNull()) {
                    // At scale 2 an image 640 pixels wide then counts as 320 points.
                    image.setDevicePixelRatio(scale);
                    page.insert(kImageKey, image);
                    page.insert(kHeightKey, *height);
                }
            }
            lastHeight = height.value_or(-1);
            if (!handOver(i, page)) {
                return;
            }
        }
        end.insert(kCountKey, count);
        end.insert(kHeightKey, lastHeight);
        handOver(count, end);
    };
    _loader = std::make_unique<HandOverLoader>(
        this, work,
        [this](int, const QVariant& item) {
            const QVariantMap map = item.toMap();
            // Only the closing map carries the count, so the key tells the two kinds apart.
            if (map.contains(kCountKey)) {
                finishLoading(map.value(kCountKey).toInt(), map.value(kHeightKey).toDouble());
            } else {
                takePage(map);
            }
        },
        QThread::LowPriority);
    _loader->start();
}

void TabbedScrollView::takePage(const QVariantMap& page) {
    const QImage image = page.value(kImageKey).value<QImage>();
    if (image.isNull()) {
        return;
    }
    const int index = page.value(kIndexKey).toInt();
    const double height = page.value(kHeightKey).toDouble();
    const QRect bounds = rect();
    auto* view = new ImageView(image, _scrollView->contentView());
    view->setContentMode(ImageView::ContentMode::ScaleToFill);
    // The index alone decides the place: in a view 320 wide, page 2 starts at 640.
    view->setGeometry(
        QRectF(bounds.x() + index * bounds.width(), bounds.y(), bounds.width(), height).toRect());
    view->show();
}

void TabbedScrollView::finishLoading(int pages, double lastHeight) {
    const QRect bounds = rect();
    // The last page sets the height of the whole row; with no pages, or a last page without a
    // size, the view's own height is used.
    const double height = pages > 0 && lastHeight > 0 ? lastHeight : bounds.height();
    _scrollView->setContentSize(QSizeF(bounds.x() + pages * bounds.width(), height));
    _pageControl->setNumberOfPages(pages);
    fadeDots();
    _activity->stopAnimating();
    _loaded = true;
}

void TabbedScrollView::fadeDots() {
    Animator::Options options;
    options.duration = kDotsFade;
    options.delay = kDotsDelay;
    options.context = this;
    Animator::animate(options, [this]() { Animator::setAlpha(_pageControl, 0); });
}

void TabbedScrollView::scrollViewDidScroll(ScrollView& scrollView) {
    const double width = scrollView.width();
    // A view without width would divide by zero below.
    if (width <= 0) {
        return;
    }
    // An offset of 500 in a view 320 wide is 1.56 pages and selects page 2.
    const double page = std::round(scrollView.contentOffset().x() / width);  // halves away from zero
    // Clamped before the conversion, because a double outside the range of int has no defined
    // result.
    _pageControl->setCurrentPage(int(std::clamp(page, -1.0e6, 1.0e6)));
    // Full alpha comes first, so that the fade has something to fade from.
    Animator::setAlpha(_pageControl, 1);
    fadeDots();
}

/*
 * Searches a store and lists the tracks found, each row with artwork, title, artist and price.
 * searchURL starts one worker, which fetches and parses the answer, then fetches the artworks in
 * turn and hands over one finished record at a time; takeRecord appends it to _items and reloads
 * the table. An invalid item handed over instead brings up the not-found label. The worker uses
 * copied values and static functions, so _items and the widgets are touched just by the callback.
 * Tapping a row opens the track's link, behind a configured prefix when there is one.
 */
#include "iTunesSearchView.h"

#include "core/GFX.h"
#include "core/Globals.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/HandOverLoader.h"
#include "platform/foundation/Records.h"
#include "platform/net/Fetch.h"
#include "platform/views/Application.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "ui/TitleView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <functional>

namespace {

const QString kArtworkKey = QStringLiteral("artworkUrl60");

// The vertical gradient behind a row's content: white at the top to white at 0.95 at the bottom, over
// 320 × 64 points.
class RowGradient : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF area(0, 0, 320, iTunesSearchView::kRowHeight);
        QLinearGradient gradient(area.topLeft(), area.bottomLeft());
        gradient.setColorAt(0, QColor(255, 255, 255));
        // The bottom colour's alpha is 0.95 · 255 = 242.25, rounded to 242, so a trace of what
        // lies behind shows through.
        gradient.setColorAt(1, QColor(255, 255, 255, int(std::lround(0.95 * 255))));
        painter.fillRect(area, gradient);
    }
};

}  // namespace

// Turns the answer into records under the names the rows use. Text that is not JSON, a document
// that is not an object and a missing "results" all give an empty list, which the search treats as
// nothing found. An entry that is not an object still yields a record, an empty one, so the count
// matches the answer's.
QList<QVariantMap> iTunesSearchView::tracksFromAnswer(const QByteArray& answer) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {};
    }
    QList<QVariantMap> tracks;
    for (const QJsonValue& value : document.object().value(QLatin1String("results")).toArray()) {
        const QJsonObject track = value.toObject();
        QVariantMap record;
        const auto copy = [&](const QString& from, const char* to) {
            const QJsonValue field = track.value(from);
            // Strings and numbers keep their type, which priceText relies on; null, missing and
            // other values leave the key out. So {"trackName": "A", "trackPrice": 0.99} becomes
            // "track" with "A" and "price" with the number 0.99.
            if (field.isString() || field.isDouble()) {
                record.insert(QLatin1String(to), field.toVariant());
            }
        };
        copy(QStringLiteral("artistName"), "artist");
        copy(QStringLiteral("trackName"), "track");
        copy(QStringLiteral("trackPrice"), "price");
        copy(QStringLiteral("currency"), "currency");
        copy(QStringLiteral("trackViewUrl"), "viewURL");
        copy(kArtworkKey, "artworkURL");
        tracks.append(record);
    }
    return tracks;
}

iTunesSearchView::iTunesSearchView(const QRect& frame, const QString& title, QWidget* parent)
    : QWidget(parent) {
    _title = title;
    build(frame, true);
    // Must follow build, which creates the title bar.
    _titleView->setText(title);
}

iTunesSearchView::iTunesSearchView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    // Without a bar _titleView stays null, which is why the other methods test it.
    build(frame, false);
}

iTunesSearchView::~iTunesSearchView() {
    _loader.reset();  // before the page's state goes
}

// Lays out both forms of the page. With a bar the page is black and the table has no separators;
// without one the page is transparent, so its container shows through, and lines separate the
// rows.
void iTunesSearchView::build(const QRect& frame, bool titleBar) {
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    _tableView = new TableView(this);
    int top = 0;
    if (titleBar) {
        View::setBackgroundColor(this, Qt::black);
        _titleView = new TitleView(QRect(0, 0, width(), int(kTitleBarHeight)), this);
        View::setAutoresizingMask(_titleView, View::FlexibleWidth);
        top = int(kTitleBarHeight);
        _tableView->setSeparatorStyle(TableView::SeparatorStyle::None);
    } else {
        View::setBackgroundColor(this, Qt::transparent);
        _tableView->setSeparatorStyle(TableView::SeparatorStyle::SingleLine);
    }
    // The table takes what the bar leaves; a page lower than its bar gives a height of 0, not a
    // negative one.
    _tableView->setGeometry(0, top, width(), qMax(0, height() - top));
    View::setBackgroundColor(_tableView, Qt::transparent);
    View::setAutoresizingMask(_tableView, View::FlexibleWidth | View::FlexibleHeight);
    _tableView->setRowHeight(kRowHeight);
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    if (_titleView) {
        _titleView->raise();
    }
}

void iTunesSearchView::setTitle(const QString& title) {
    _title = title;
    if (_titleView) {
        _titleView->setText(title);
    }
}

QString iTunesSearchView::title() const {
    return _title;
}

Label* iTunesSearchView::notFoundLabel() const {
    return _notFound.data();
}

// A search ends in one of two ways: refused before any worker exists, which _searchEnded records,
// or with the worker done. Before searchURL is called the answer is false.
bool iTunesSearchView::isSearchFinished() const {
    return _searchEnded || (_loader && _loader->isFinished());
}

void iTunesSearchView::searchURL(const QString& address) {
    if (_searchStarted) {
        return;
    }
    // Set before anything can fail, so a view searches once at most, even when the first call was
    // refused for want of a setting.
    _searchStarted = true;
    _address = address;
    Globals* g = Globals::shared();
    const QVariantMap settings = g ? g->settings() : QVariantMap();
    if (Records::text(settings.value(QStringLiteral("Store Host"))).isEmpty()) {
        // No store is configured: nothing may be sent to a host no one chose.
        Globals::logShared(QStringLiteral("Store search: no \"Store Host\" is set, nothing is searched"));
        showNotFound();
        // No worker will report an end on this path, so it is recorded by hand.
        _searchEnded = true;
        return;
    }
    const QUrl url(address);
    // Copied here so that the worker does not read the view's members from its own thread.
    const double timeout = _timeout;
    const double scale = GFX::scale();
    // The search's answer, then each track with its artwork, in order; an invalid item means none
    // was found.
    auto work = [url, timeout, scale](const HandOverLoader::HandOver& handOver,
                                      const std::shared_ptr<const std::atomic<bool>>& cancelled) {
        HttpRequest request;
        request.url = url;
        request.timeout = timeout;
        request.cancelled = cancelled;
        const HttpResponse response = Fetch::perform(request);
        QList<QVariantMap> tracks;
        if (response.succeeded()) {
            // A failed request leaves the list empty just as an answer without tracks does, so the
            // user sees the same label for both; the log tells them apart, and a cancelled request
            // is not logged.
            tracks = tracksFromAnswer(response.body);
        } else if (!*cancelled) {
            qWarning("store search failed: %s (status %d)", qPrintable(response.error), response.status);
        }
        if (tracks.isEmpty()) {
            handOver(0, QVariant());
            return;
        }
        // The cancel flag is looked at before each track, and the running request carries it too,
        // so closing the page does not wait for the remaining artworks.
        for (int i = 0; i < tracks.size() && !*cancelled; ++i) {
            QVariantMap& record = tracks[i];
            QImage artwork;
            // Taking the address out means the record handed over carries the picture in its
            // place. A track without an address gives an empty one here and skips the fetch.
            const QUrl artworkAddress(record.take(QStringLiteral("artworkURL")).toString());
            if (artworkAddress.isValid() && !artworkAddress.isEmpty()) {
                HttpRequest fetch;
                fetch.url = artworkAddress;
                fetch.timeout = timeout;
                fetch.cancelled = cancelled;
                const HttpResponse image = Fetch::perform(fetch);
                if (image.succeeded()) {
                    // Data that is no readable picture gives a null image, which is handled like a
                    // missing artwork.
                    artwork = QImage::fromData(image.body);
                }
            }
            // Done for tracks without artwork as well: they get a transparent square of the same
            // size, so the text of all rows starts at the same place.
            record.insert(QStringLiteral("image"), shapedArtwork(artwork, scale));
            // A refused hand-over means nobody takes further records, so the worker stops.
            if (!handOver(i, record)) {
                return;
            }
        }
    };
    _loader = std::make_unique<HandOverLoader>(
        this, work,
        [this](int, const QVariant& item) {
            // The position is ignored because the records arrive in list order and are simply
            // appended.
            if (item.isValid()) {
                takeRecord(item.toMap());
            } else {
                showNotFound();
            }
        },
        QThread::LowPriority);
    _loader->start();
}

// Fits the picture to the square's height and centres it across. For a side of 60 pixels, a
// picture of 100 × 50 is drawn 120 wide from x -30, losing 30 on each side; one of 50 × 100 is
// drawn 30 wide from x 15, with transparent strips beside it. It works on QImage, which unlike
// QPixmap may be painted outside the main thread, where the worker calls it. A scale of 0 or less
// counts as 1.
QImage iTunesSearchView::shapedArtwork(const QImage& artwork, double scale) {
    const double s = scale > 0 ? scale : 1;
    const int side = int(std::lround(kArtworkSide * s));
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    if (!artwork.isNull() && artwork.height() > 0) {
        const double width = double(artwork.width()) * side / artwork.height();
        QPainter painter(&square);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF((side - width) / 2, 0, width, side), artwork);
    }
    // Set after painting: earlier, the painter would measure in points and the pixel coordinates
    // above would be wrong. At scale 2, a square of 120 pixels then shows as 60 points.
    square.setDevicePixelRatio(s);
    return square;
}

// A price that came as text is passed on unchanged. A number is written with the fewest digits
// that still identify it, so 0.99 gives "0.99" and 1.0 gives "1". A missing or unreadable price
// gives an empty text.
QString iTunesSearchView::priceText(const QVariant& price) {
    if (!price.isValid() || price.isNull()) {
        return QString();
    }
    if (price.typeId() == QMetaType::QString) {
        return price.toString();
    }
    bool ok = false;
    const double value = price.toDouble(&ok);
    return ok ? QString::number(value, 'g', QLocale::FloatingPointShortest) : QString();
}

// Two lines under the track's name: artist "A", price 0.99 and currency "USD" give "A" and, below
// it, "0.99 USD".
QString iTunesSearchView::detailText(const QVariantMap& record) {
    return format(QStringLiteral("%@\n%@ %@"), {Records::text(record.value(QStringLiteral("artist"))),
                                                priceText(record.value(QStringLiteral("price"))),
                                                Records::text(record.value(QStringLiteral("currency")))});
}

void iTunesSearchView::takeRecord(const QVariantMap& record) {
    // Reloading after each record lets the rows appear one by one while later artworks are still
    // being fetched.
    _items.append(record);
    _tableView->reloadData();
}

// Covers the table's place with a centred text from the settings. The label is made once, so a
// repeated call adds no second one.
void iTunesSearchView::showNotFound() {
    if (_notFound) {
        return;
    }
    Globals* g = Globals::shared();
    const QVariantMap texts =
        Records::map((g ? g->settings() : QVariantMap()).value(QStringLiteral("Share Dictionary")));
    _notFound = new Label(_tableView->geometry(), this);
    _notFound->setFont(Fonts::systemFontOfSize(22));
    _notFound->setTextAlignment(Label::TextAlignment::Center);
    _notFound->setNumberOfLines(3);
    _notFound->setText(Records::text(texts.value(QStringLiteral("notFound"))));
    View::setAutoresizingMask(_notFound, View::FlexibleWidth | View::FlexibleHeight);
    _notFound->show();
}

// Rows outside the list are ignored, so a caller need not know how many tracks have arrived yet.
void iTunesSearchView::openTrack(int row) {
    if (row < 0 || row >= _items.size()) {
        return;
    }
    const QString link = Records::text(_items[row].value(QStringLiteral("viewURL")));
    // Only a store page on the web goes behind the prefix: any other link (file:, none) is handed on
    // bare, where the application refuses it, rather than smuggled inside the affiliate's address.
    const QString scheme = QUrl(link).scheme().toLower();
    QString address = link;
    Globals* g = Globals::shared();
    const QString prefix =
        Records::text((g ? g->settings() : QVariantMap()).value(QStringLiteral("TradeDoubler URL")));
    if (!prefix.isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        address = format(QStringLiteral("%@%@"), {prefix, link});
    }
    if (Application* application = Application::shared()) {
        application->openURL(QUrl(address));
    }
}

int iTunesSearchView::numberOfRowsInSection(TableView&, int) {
    return int(_items.size());
}

TableViewCell* iTunesSearchView::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    TableViewCell* cell = tableView.dequeueReusableCellWithIdentifier(QLatin1String(kCellIdentifier));
    if (!cell) {
        // Whatever is the same for all rows is set once, when a cell is made. What depends on the
        // record is set further down on every use, because a reused cell still shows its former
        // row.
        cell = new TableViewCell(TableViewCell::CellStyle::Subtitle, QLatin1String(kCellIdentifier));
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        View::setBackgroundColor(cell, Qt::transparent);
        cell->setBackgroundView(new RowGradient);
        // Both labels are see-through so that the gradient behind them stays visible.
        cell->textLabel()->setAttribute(Qt::WA_TranslucentBackground);
        cell->detailTextLabel()->setAttribute(Qt::WA_TranslucentBackground);
    }
    // value() gives an empty record for a row outside the list, so such a cell is blank instead of
    // reading past the end.
    const QVariantMap record = _items.value(indexPath.row);
    cell->textLabel()->setWordWrap(false);
    cell->textLabel()->setText(Records::text(record.value(QStringLiteral("track"))));
    cell->detailTextLabel()->setText(detailText(record));
    cell->imageView()->setImage(record.value(QStringLiteral("image")).value<QImage>());
    // Laid out at once, since the new picture and texts may need other room than those of the row
    // shown before.
    cell->layoutSubviews();
    return cell;
}

double iTunesSearchView::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return kRowHeight;
}

void iTunesSearchView::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // Deselected first, so the row is not still marked when the user comes back from the opened
    // link.
    tableView.deselectRowAtIndexPath(indexPath);
    openTrack(indexPath.row);
}

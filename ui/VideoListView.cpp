/*
 * Searches for videos and plays a chosen result, in stages that each fetch on a HandOverLoader
 * worker and come back through a callback. The constructor builds the views and starts the search;
 * loadReady stores the results and reloads the table. Making a row asks for its picture through
 * loadIcon, whose callback reloads the rows that use it. Choosing a row leads through
 * clickedAtIndexPath to startPlayer, and the finish notification leads to playerDidExit. The
 * worker functions use only what they captured, so _items and _icons need no lock.
 */
#include "VideoListView.h"

#include "core/Globals.h"
#include "core/xml/XMLNode.h"
#include "core/xml/XMLParser2.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/HandOverLoader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Fetch.h"
#include "platform/views/Application.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/MoviePlayerController.h"
#include "platform/views/TableViewCell.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "ui/RotaViewController.h"
#include "ui/Theme.h"
#include "ui/TitleView.h"

#include <QThread>

namespace {

const QString kInfoKey = QStringLiteral("info");
const QString kUrlKey = QStringLiteral("url");
const QString kIconKey = QStringLiteral("icon");
// Holds the row number as an int. It is set once a row has been made without its picture, and
// marks the rows to reload when the picture arrives.
const QString kIndexPathKey = QStringLiteral("indexPath");
// cellForRowAtIndexPath finds the picture and the label by these tags in theme cells and plain
// cells alike, so both kinds must carry them.
constexpr int kImageTag = 1;
constexpr int kLabelTag = 2;
constexpr const char* kPlainCellIdentifier = "vlvc";

// A row in the theme's layout (picture tag 1, text tag 2) for a run without a theme.
TableViewCell* plainCell(TableView& tableView, double height) {
    // A reused cell still shows its former row; the caller overwrites both the text and the
    // picture.
    if (TableViewCell* reused =
            tableView.dequeueReusableCellWithIdentifier(QLatin1String(kPlainCellIdentifier))) {
        return reused;
    }
    auto* cell = new TableViewCell(TableViewCell::CellStyle::Default, QLatin1String(kPlainCellIdentifier));
    cell->setGeometry(0, 0, tableView.width(), int(height));
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    auto* image = new ImageView(cell);
    image->setGeometry(5, 5, 70, 70);
    View::setTag(image, kImageTag);
    auto* label = new Label(QRect(85, 10, 220, 60), cell);
    label->setNumberOfLines(2);
    View::setTag(label, kLabelTag);
    return cell;
}

}  // namespace

VideoListView::VideoListView(const QRect& frame, const QString& title, const QString& search, QWidget* parent)
    : QWidget(parent), _title(title), _searchString(search) {
    Globals* g = Globals::shared();
    _rootViewController = g ? g->viewController() : nullptr;
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    View::setBackgroundColor(this, Qt::black);

    _titleView = new TitleView(QRect(0, 0, width(), int(kTitleBarHeight)), this);
    View::setAutoresizingMask(_titleView, View::FlexibleWidth);
    _titleView->setText(title);

    _tableView = new TableView(this);
    _tableView->setGeometry(0, int(kTitleBarHeight), width(), qMax(0, height() - int(kTitleBarHeight)));
    View::setAutoresizingMask(_tableView, View::FlexibleWidth | View::FlexibleHeight);
    View::setBackgroundColor(_tableView, Qt::transparent);
    _tableView->setSeparatorStyle(TableView::SeparatorStyle::None);
    _tableView->setRowHeight(kRowHeight);
    _tableView->setDataSource(this);
    _tableView->setDelegate(this);
    _titleView->raise();

    // Registered without naming a player, since none exists yet; playerDidExit therefore has to
    // sort out the finishes of other players.
    NotificationCenter::defaultCenter().addObserver(
        this, MoviePlayerController::PlaybackDidFinishNotification,
        [this](const QVariant& object) { playerDidExit(object); });

    // loadDailymotion: the search on a worker, its results handed over whole.
    _site = Records::text((g ? g->settings() : QVariantMap()).value(QStringLiteral("Video Site")));
    const QUrl address = searchURL(_site, _searchString);
    if (!address.isValid()) {
        Globals::logShared(_site.isEmpty()
                               ? QStringLiteral("Video search: no \"Video Site\" is set, nothing is searched")
                               : QStringLiteral("Video search: the \"Video Site\" is no web address"));
        // Counts as loaded although nothing was sent, so that code asking isLoaded() doesn't wait
        // for a result that can't come.
        _loaded = true;
        return;
    }
    _searchAddress = address;
    const QString site = _site;
    // Captures copies of the address and site, not the page, because it runs on another thread.
    auto work = [address, site](const HandOverLoader::HandOver& handOver,
                                const std::shared_ptr<const std::atomic<bool>>& cancelled) {
        HttpRequest request;
        request.url = address;
        request.timeout = kSearchTimeout;
        request.cancelled = cancelled;
        const HttpResponse response = Fetch::perform(request);
        QVariantList items;
        if (response.succeeded()) {
            for (const QVariantMap& item : itemsFromPage(response.body, site)) {
                items.append(item);
            }
        }
        // Handed over after a failed fetch too, as an empty list, so loadReady still marks the
        // page as loaded.
        handOver(0, items);
    };
    _loader = std::make_unique<HandOverLoader>(
        this, work,
        [this](int, const QVariant& item) {
            QList<QVariantMap> items;
            for (const QVariant& entry : item.toList()) {
                items.append(entry.toMap());
            }
            loadReady(items);
        },
        QThread::LowPriority);
    _loader->start();
}

VideoListView::~VideoListView() {
    // The workers first, before anything they hand over to goes.
    _loader.reset();
    _resultLoader.reset();
    _iconLoaders.clear();
    if (_player) {
        // The player's view is moved back under this page before the player is deleted. Deleting
        // at once is possible here, whereas playerDidExit runs inside the player's own
        // notification and has to defer it.
        dismissPlayer(_player, _viewController, this);
        delete _player.data();
    }
}

void VideoListView::setTitle(const QString& title) {
    _title = title;
    _titleView->setText(title);
}

QString VideoListView::title() const {
    return _title;
}

bool VideoListView::isStarting() const {
    // The loader is kept after it has finished, so its mere presence doesn't mean that a fetch is
    // running.
    return _resultLoader && !_resultLoader->isFinished();
}

bool VideoListView::isWebURL(const QUrl& url) {
    return Application::isOpenable(url);
}

QString VideoListView::searchPath(const QString& search) {
    QString text = search;
    // Hyphens go before blanks are replaced, and each blank becomes its own plus: "a-b c" gives
    // "ab+c", while "a - b" leaves two blanks and gives "a++b".
    text.remove(QLatin1Char('-'));
    text.replace(QLatin1Char(' '), QLatin1Char('+'));
    return format(QStringLiteral("/search/%@/1?af=1"), {text});
}

QUrl VideoListView::searchURL(const QString& site, const QString& search) {
    if (site.isEmpty()) {
        return QUrl();
    }
    // The address is escaped first because StrictMode makes QUrl reject illegal characters instead
    // of repairing them.
    const QUrl url(PercentEncoding::legalURL(site + searchPath(search)), QUrl::StrictMode);
    return isWebURL(url) ? url : QUrl();
}

// Walks body > div of class kResultClass > div, where each inner div is one result. A page without
// a body or without matching blocks gives an empty list, not an error.
QList<QVariantMap> VideoListView::itemsFromPage(const QByteArray& page, const QString& site) {
    QList<QVariantMap> items;
    const XMLParser2 parser(page);
    const XMLNodePtr body = XMLNode::childOf(parser.root(), QStringLiteral("body"));
    if (!body || !body->children()) {
        return items;
    }
    const QString div = QStringLiteral("div");
    for (const XMLNodePtr& block : *body->children()) {
        if (!block || block->name() != div ||
            XMLNode::paramOf(block, QStringLiteral("class")) != QLatin1String(kResultClass)) {
            continue;
        }
        const std::optional<XMLNodeList> entries = block->childrenNamed(div);
        if (!entries) {
            continue;
        }
        for (const XMLNodePtr& entry : *entries) {
            const XMLNodePtr link = XMLNode::childOf(entry, QStringLiteral("a"));
            // An entry has two links: the direct one carries the address and the picture, and the
            // one inside the nested div carries the text.
            const XMLNodePtr textLink = XMLNode::childOf(XMLNode::childOf(entry, div), QStringLiteral("a"));
            const std::optional<QString> info = XMLNode::valueOf(textLink);
            const std::optional<QString> href = XMLNode::paramOf(link, QStringLiteral("href"));
            const std::optional<QString> icon =
                XMLNode::paramOf(XMLNode::childOf(link, QStringLiteral("img")), QStringLiteral("src"));
            // A row needs its text and its picture.
            if (!info || !icon) {
                continue;
            }
            QVariantMap item{{kInfoKey, *info}, {kIconKey, *icon}};
            // A result without an address is still listed. Its "url" stays unset, so
            // clickedAtIndexPath later reads an empty address and does nothing.
            if (href) {
                item.insert(kUrlKey, site + *href);
            }
            items.append(item);
        }
    }
    return items;
}

// Searches the text directly instead of parsing it, and gives an invalid URL as soon as one of the
// markers isn't found.
QUrl VideoListView::movieURLFromPage(const QByteArray& page) {
    const QString text = QString::fromUtf8(page);
    const qsizetype embed = text.indexOf(QLatin1String("<embed"));
    if (embed < 0) {
        return QUrl();
    }
    const qsizetype href = text.indexOf(QLatin1String("href="), embed);
    if (href < 0) {
        return QUrl();
    }
    // With "href=" found at 10, the quote is at 15 and the value starts at 16.
    const qsizetype start = href + 6;  // past "href=" and the opening quote
    // Catches a page that breaks off right after "href=", where the start would lie one past the
    // end of the text.
    if (start > text.size()) {
        return QUrl();
    }
    const qsizetype end = text.indexOf(QLatin1Char('"'), start);
    if (end < 0) {
        return QUrl();
    }
    const QUrl url(PercentEncoding::legalURL(text.mid(start, end - start)), QUrl::StrictMode);
    return isWebURL(url) ? url : QUrl();
}

void VideoListView::loadReady(const QList<QVariantMap>& items) {
    _items = items;
    _loaded = true;
    _tableView->reloadData();
}

int VideoListView::numberOfRowsInSection(TableView&, int) {
    return int(_items.size());
}

double VideoListView::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return kRowHeight;
}

// Sets the text and picture anew each time, as the cell may be a reused one. A picture already in
// _icons is shown at once; otherwise the row is marked and its fetch started. When the picture
// arrives the row is reloaded and comes through here again, this time finding it stored, so no
// second fetch follows.
TableViewCell* VideoListView::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    Globals* g = Globals::shared();
    Theme* theme = g ? g->theme() : nullptr;
    TableViewCell* cell =
        theme ? theme->cellForTableView(&tableView, kRowHeight) : plainCell(tableView, kRowHeight);
    // Covers a theme that returns no cell, so the table gets one in either case.
    if (!cell) {
        cell = plainCell(tableView, kRowHeight);
    }
    const int row = indexPath.row;
    if (row < 0 || row >= _items.size()) {
        return cell;
    }
    QVariantMap& item = _items[row];
    if (auto* label = qobject_cast<Label*>(View::viewWithTag(cell, kLabelTag))) {
        label->setText(Records::text(item.value(kInfoKey)));
    }
    const QString icon = Records::text(item.value(kIconKey));
    auto* image = qobject_cast<ImageView*>(View::viewWithTag(cell, kImageTag));
    const auto stored = _icons.constFind(icon);
    if (image) {
        // The null image clears the former row's picture while the new one is being fetched.
        image->setImage(stored != _icons.constEnd() ? *stored : QImage());
    }
    if (stored == _icons.constEnd()) {
        // Marked before the fetch starts, because the loader's callback reloads only rows that
        // carry this key.
        item.insert(kIndexPathKey, row);
        loadIcon(row);
    }
    return cell;
}

void VideoListView::loadIcon(int row) {
    const QString icon = Records::text(_items.value(row).value(kIconKey));
    const QUrl url(icon);
    if (!isWebURL(url)) {
        return;
    }
    // Loaders are kept per picture address, not per row: if rows 2 and 7 share a picture, the
    // second request ends here and the one fetch serves both. A finished loader doesn't block a
    // new try; it is replaced at the end of this method.
    auto running = _iconLoaders.find(icon);
    if (running != _iconLoaders.end() && !running->second->isFinished()) {
        return;  // that picture is on its way
    }
    auto loader = std::make_unique<HandOverLoader>(
        this,
        [url](const HandOverLoader::HandOver& handOver,
              const std::shared_ptr<const std::atomic<bool>>& cancelled) {
            HttpRequest request;
            request.url = url;
            request.timeout = kIconTimeout;
            request.cancelled = cancelled;
            const HttpResponse response = Fetch::perform(request);
            const QImage image = response.succeeded() ? QImage::fromData(response.body) : QImage();
            // Nothing is stored for a failure: the picture is tried again when the row is made again.
            if (!image.isNull()) {
                handOver(0, QVariant(image));
            }
        },
        [this, icon](int, const QVariant& item) {
            _icons.insert(icon, item.value<QImage>());
            // Goes through the whole list because several rows may use this picture. Rows that
            // were not yet made lack the key and will find the picture in _icons when they are.
            for (int i = 0; i < _items.size(); ++i) {
                if (Records::text(_items[i].value(kIconKey)) == icon && _items[i].contains(kIndexPathKey)) {
                    reloadRow(_items[i].value(kIndexPathKey).toInt());
                }
            }
        },
        QThread::LowPriority);
    loader->start();
    _iconLoaders[icon] = std::move(loader);
}

void VideoListView::reloadRow(int row) {
    if (row >= 0 && row < _items.size()) {
        _tableView->reloadRowsAtIndexPaths({IndexPath::indexPathForRow(row, 0)});
    }
}

void VideoListView::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    if (TableViewCell* cell = tableView.cellForRowAtIndexPath(indexPath)) {
        Globals::flashView(cell, Qt::white);
    }
    const int row = indexPath.row;
    // Only the row number is kept over the delay, so clickedAtIndexPath checks it against the list
    // as it is by then.
    DelayedCall::after(this, kClickDelay, [this, row]() { clickedAtIndexPath(row); });
}

void VideoListView::clickedAtIndexPath(int row) {
    // A choice is ignored while a player is open, but not while a result page is still being
    // fetched.
    if (row < 0 || row >= _items.size() || _player) {
        return;
    }
    const QUrl page(Records::text(_items[row].value(kUrlKey)));
    if (!isWebURL(page)) {
        return;
    }
    // The result page on a worker; the player is made here, on the main thread.
    _resultLoader = std::make_unique<HandOverLoader>(
        this,
        [page](const HandOverLoader::HandOver& handOver,
               const std::shared_ptr<const std::atomic<bool>>& cancelled) {
            HttpRequest request;
            request.url = page;
            request.timeout = kResultTimeout;
            request.cancelled = cancelled;
            request.headers.append({QByteArrayLiteral("User-Agent"), QByteArray(kUserAgent)});
            const HttpResponse response = Fetch::perform(request);
            // A failed fetch, or a page without a usable movie address, hands nothing over: the
            // list stays as it is and another row can be chosen.
            if (!response.succeeded()) {
                return;
            }
            const QUrl movie = movieURLFromPage(response.body);
            if (movie.isValid()) {
                handOver(0, movie);
            }
        },
        [this](int, const QVariant& item) { startPlayer(item.toUrl()); }, QThread::NormalPriority);
    _resultLoader->start();
}

void VideoListView::startPlayer(const QUrl& url) {
    if (_player || !url.isValid()) {
        return;
    }
    // The page is the player's parent and so owns it; _player is a QPointer and turns null if the
    // player is deleted elsewhere.
    auto* player = new MoviePlayerController(url, this);
    player->setFullscreen(true);
    _player = player;
    // Without a view or a root controller nothing is presented and _viewController stays null, but
    // the player is still started below.
    if (player->view() && _rootViewController) {
        auto* controller = new RotaViewController();
        _viewController = controller;
        presentPlayer(*player, *controller, *_rootViewController);
    }
    player->setControlStyle(MoviePlayerController::ControlStyle::Fullscreen);
    player->play();
}

void VideoListView::presentPlayer(MoviePlayerController& player, ViewController& controller,
                                  ViewController& root) {
    controller.setWantsFullScreenLayout(true);
    QWidget* view = controller.view();
    view->setGeometry(root.view()->rect());
    View::setAutoresizesSubviews(view, true);
    QWidget* movie = player.view();
    movie->setParent(view);
    movie->setGeometry(view->rect());
    View::setAutoresizingMask(movie, View::FlexibleWidth | View::FlexibleHeight);
    // QWidget::setParent hides the widget it moves, so the movie view has to be shown again.
    movie->show();
    root.presentModalViewController(&controller, false);
}

// Either pointer may be null; a player that was never presented has no controller to dismiss.
void VideoListView::dismissPlayer(MoviePlayerController* player, ViewController* controller,
                                  QWidget* keeper) {
    // The player's view goes with the player, not with the controller's view.
    if (player && player->view()) {
        player->view()->hide();
        player->view()->setParent(keeper);
    }
    if (controller) {
        controller->dismissModalViewControllerAnimated(false);
    }
}

void VideoListView::playerDidExit(const QVariant& object) {
    MoviePlayer* finished = MoviePlayer::fromNotificationObject(object);
    if (!_player || finished != _player.data()) {
        return;  // another page's player
    }
    dismissPlayer(_player, _viewController, this);
    // Both pointers are cleared now, not when the deletion happens: deleteLater waits for the
    // event loop, and a _player still set would make clickedAtIndexPath ignore the next choice.
    _viewController.clear();
    // Posted from inside the player: it goes once the post is over.
    _player->deleteLater();
    _player.clear();
}

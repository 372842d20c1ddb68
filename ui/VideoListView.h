// The video search page: the results of the video site's mobile search for a fixed search text, one
// 80-point row each (picture and text), under a title bar; a chosen row's video plays full screen in a
// RotaViewController presented on the root controller. The page does not touch the radio.
//
// The site's address is the setting "Video Site" (scheme and host, e.g. "http://127.0.0.1:8000");
// without one no request is sent: the list stays empty and the page logs why. The search page is read
// on a worker with the tolerant page parser and handed over whole; each row's picture is fetched on a
// worker of its own when the row is first made (again when it failed); a chosen row's result page is
// fetched on a worker (kResultTimeout) with the fixed User-Agent, and the player starts on the main
// thread. Only http and https addresses with a host are fetched or played. Destroying the page cancels
// and joins every worker and closes a player it presented.
#pragma once

#include "platform/views/MoviePlayerController.h"
#include "platform/views/TableView.h"
#include "platform/views/ViewController.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <map>
#include <memory>

class HandOverLoader;
class TitleView;

class VideoListView : public QWidget, private TableViewDataSource, private TableViewDelegate {
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 44;
    static constexpr double kRowHeight = 80;
    static constexpr double kSearchTimeout = 15;
    static constexpr double kResultTimeout = 15;
    static constexpr double kIconTimeout = 15;
    static constexpr double kClickDelay = 0.1;
    static constexpr const char* kUserAgent =
        "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) Version/3.0 "
        "Mobile/1A543a Safari/419.3";
    static constexpr const char* kResultClass = "dm_widget_iphone_list";

    VideoListView(const QRect& frame, const QString& title, const QString& search, QWidget* parent = nullptr);
    ~VideoListView() override;

    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE QString title() const;
    QString search() const { return _searchString; }

    // Plays the row's video (what choosing the row does after its flash).
    void clickedAtIndexPath(int row);
    // The movie-playback-finished notification: closes the page's own player only.
    void playerDidExit(const QVariant& player);

    // "info", "url", "icon" of each result, in page order.
    QList<QVariantMap> items() const { return _items; }
    TableView* tableView() const { return _tableView; }
    TitleView* titleView() const { return _titleView; }
    MoviePlayerController* player() const { return _player.data(); }
    ViewController* playerController() const { return _viewController.data(); }
    // The search page was read (or nothing was searched).
    bool isLoaded() const { return _loaded; }
    // The address of the last search, empty before one was sent.
    QUrl searchAddress() const { return _searchAddress; }
    // A chosen row's result page is being fetched.
    bool isStarting() const;

    // "/search/TEXT/1?af=1" for a search text, before escaping: hyphens removed, blanks made "+".
    static QString searchPath(const QString& search);
    // The search address on a site, escaped; invalid unless the site is http or https with a host.
    static QUrl searchURL(const QString& site, const QString& search);
    // The results of a search page: the rows of each "body" child div whose class is exactly
    // kResultClass, in page order; results without a text or a picture address are left out.
    static QList<QVariantMap> itemsFromPage(const QByteArray& page, const QString& site);
    // The movie address in a result page: after the first "<embed", the first "href=" and its value up to
    // the next double quote, escaped; invalid when there is none or it is not http(s) with a host.
    static QUrl movieURLFromPage(const QByteArray& page);
    // An address fit to fetch: http or https with a host.
    static bool isWebURL(const QUrl& url);

    // Presents a full-screen player in a controller over `root` without animation: the controller's
    // view takes the root view's bounds and the player's view fills it.
    static void presentPlayer(MoviePlayerController& player, ViewController& controller,
                              ViewController& root);
    // Takes the player's view out of the controller, hidden into `keeper` (a page, so that it never
    // becomes a window of its own) until the player goes, and dismisses the controller without animation.
    static void dismissPlayer(MoviePlayerController* player, ViewController* controller, QWidget* keeper);

private:
    void loadReady(const QList<QVariantMap>& items);
    void loadIcon(int row);
    void reloadRow(int row);
    void startPlayer(const QUrl& url);

    int numberOfRowsInSection(TableView& tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

    // Workers: stopped first in the destructor, before anything they hand over to goes.
    std::unique_ptr<HandOverLoader> _loader;
    std::unique_ptr<HandOverLoader> _resultLoader;
    std::map<QString, std::unique_ptr<HandOverLoader>> _iconLoaders;
    QPointer<ViewController> _rootViewController;
    TitleView* _titleView = nullptr;
    TableView* _tableView = nullptr;
    QString _title;
    QString _searchString;
    QString _site;
    QUrl _searchAddress;
    QList<QVariantMap> _items;
    QMap<QString, QImage> _icons;
    QPointer<MoviePlayerController> _player;
    QPointer<ViewController> _viewController;
    bool _loaded = false;
};

// The music-store search page: it sends one search request, lists the tracks of the answer (artwork,
// title, artist, price and currency), and opens a tapped track's store page outside the application,
// behind the settings' affiliate prefix ("TradeDoubler URL") when there is one.
//
// The search and every artwork fetch run one after the other on one worker thread. Each finished
// track record is handed to the main thread, and the worker waits until the page has taken it, so the
// rows appear one by one in answer order. A failed or timed-out request, an answer that is no JSON
// and an answer without results show the "not found" text (settings "Share Dictionary"/"notFound").
// Without the setting "Store Host" no request is sent at all: the page shows the "not found" text and
// logs why. Destroying the page cancels the worker (a transfer in progress ends at once), releases it
// from a hand-over it waits on and joins it; what it had not handed over is dropped.
#pragma once

#include "platform/views/TableView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class Label;
class TitleView;

class HandOverLoader;

class iTunesSearchView : public QWidget, private TableViewDataSource, private TableViewDelegate {
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 44;
    static constexpr double kRowHeight = 64;
    // Side of the shaped artwork, in points.
    static constexpr double kArtworkSide = 64;
    // The address searchURL was given; empty before.
    QString address() const { return _address; }

    // Seconds each request may take.
    static constexpr double kDefaultTimeout = 10;
    static constexpr const char* kCellIdentifier = "itic";

    // Under a 44-point title bar showing the title, on black, without separator lines.
    iTunesSearchView(const QRect& frame, const QString& title, QWidget* parent = nullptr);
    // The table over the whole page, clear, with the standard separator lines.
    explicit iTunesSearchView(const QRect& frame, QWidget* parent = nullptr);
    ~iTunesSearchView() override;

    // Starts the search on the worker thread; once only (later calls are ignored).
    Q_INVOKABLE void searchURL(const QString& address);
    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE QString title() const;

    // Seconds each request of the search may take; set before searchURL.
    void setTimeout(double seconds) { _timeout = seconds; }
    double timeout() const { return _timeout; }

    // Track records in answer order: "image" (QImage), "artist", "track", "price", "currency",
    // "viewURL", each present only when the answer had it.
    QList<QVariantMap> items() const { return _items; }
    TableView* tableView() const { return _tableView; }
    TitleView* titleView() const { return _titleView; }
    // The "not found" label; nullptr until the search found nothing.
    Label* notFoundLabel() const;
    // The worker has handed over everything it made (or showed "not found").
    bool isSearchFinished() const;

    // The square image a row shows for artwork bytes at screen scale `scale`: the artwork's height
    // fills the square, its width follows its aspect, centred; clear when the bytes are no image.
    static QImage shapedArtwork(const QImage& artwork, double scale);
    // The detail text of a record: artist on the first line, price and currency on the second.
    static QString detailText(const QVariantMap& record);
    // A price as the answer gives it, in its shortest plain form (0.99, 1, 12.5); empty when absent.
    static QString priceText(const QVariant& price);
    // The tracks of a search answer, in order, each with "artist", "track", "price", "currency",
    // "viewURL" and "artworkURL" where the answer gives them as texts or numbers; none for an answer
    // that is not a JSON object with a "results" list.
    static QList<QVariantMap> tracksFromAnswer(const QByteArray& answer);

    // Opens the record's store page (the row-selection action).
    void openTrack(int row);

private:

    void build(const QRect& frame, bool titleBar);
    void takeRecord(const QVariantMap& record);
    void showNotFound();

    int numberOfRowsInSection(TableView& tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

    // Stopped first thing in the destructor, before anything it hands over to goes.
    // Searches, then fetches each track's artwork, handing the tracks over one at a time.
    std::unique_ptr<HandOverLoader> _loader;
    bool _searchStarted = false;
    // The search ended without a worker (no store configured).
    bool _searchEnded = false;
    QString _title;
    QString _address;
    TitleView* _titleView = nullptr;
    TableView* _tableView = nullptr;
    QPointer<Label> _notFound;
    QList<QVariantMap> _items;
    double _timeout = kDefaultTimeout;
};

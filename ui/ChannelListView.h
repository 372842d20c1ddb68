// The picture-and-list channel selector: one big picture of the chosen channel, with its reflection.
// A tap on it opens a table of all channels sorted by name, in sections by first letter with the
// letters as a side index and a small thumbnail in every row. Choosing a row reports the pick
// (ChannelView::reportPick) and zooms the chosen channel's picture out of the row to its big place
// while the table zooms away.
//
// The table zooms as a picture of itself in an overlay, scaled from 1.5 to 1 and faded in (the live
// table, at alpha 0 below it meanwhile, shows once the zoom ends), or scaled to 1.5 and faded out (the
// table hidden and dropped 0.5 s later). Ads pause while the table is up and resume when it goes.
//
// Thumbnails are made once per view by a background loader that works on a copy of the channel list
// taken when the first table opens; every thumbnail is handed to the main thread, which alone reads
// and writes the thumbnail list, and reloads that one row.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/views/TableView.h"
#include "ui/ChannelView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <memory>

class Button;
class HandOverLoader;
class ImageView;

class ChannelListView : public QWidget,
                        public ChannelView,
                        public TableViewDataSource,
                        public TableViewDelegate {
    Q_OBJECT
public:
    // Size of the big picture (picture and reflection), in points.
    static constexpr double PictureWidth = 240;
    static constexpr double PictureHeight = 360;
    // The table leaves this strip at the top free; a tap there opens a fresh table.
    static constexpr int TableTop = 26;
    // Side of a list thumbnail, in points.
    static constexpr double ThumbSide = 40;
    // Seconds of every zoom.
    static constexpr double ZoomDuration = 0.5;
    static constexpr double ZoomScale = 1.5;

    explicit ChannelListView(const QRect& frame, QWidget* parent = nullptr);
    ~ChannelListView() override;

    // ChannelView: only showChannel and channel do anything here.
    void bounce() override {}
    void setChannels() override {}
    // Shows the big picture of the chosen channel, zooming it to its place from wherever it stands;
    // a table still up zooms away and is dropped 0.5 s later.
    void showChannel() override;
    void showAlbum(const QImage&) override {}
    void radioChannelChanged() override {}
    void setWheelHidden(bool) override {}
    int channel() const override { return _channel; }

    // The picture's button: opens the table.
    void buttonPressed();
    // Opens a fresh table (in place of one still present) and pauses the ads.
    void showList();
    // The table goes without a pick (its page leaves the screen): it zooms away and the ads resume.
    // Nothing when no table is up.
    Q_INVOKABLE void closeList();

    // Table data source.
    int numberOfSectionsInTableView(TableView& tableView) override;
    QStringList sectionIndexTitlesForTableView(TableView& tableView) override;
    QString titleForHeaderInSection(TableView& tableView, int section) override;
    int numberOfRowsInSection(TableView& tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    // Table delegate: the row's channel is picked.
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

    // A list thumbnail: the picture filling a 40-point square at screen scale (cut centred), rounded
    // with a black border. Never null: without a picture only the border shows. Any thread.
    static QImage makeListImageFromImage(const QImage& image);

    // Read-only views for tests and the page.
    // Section records: {"letter": text, "channels": list of channel records}.
    QVariantList sections() const { return _sections; }
    QList<QImage> thumbs() const { return _thumbs; }
    // The table while it is present (also while it zooms away).
    TableView* tableView() const { return _tableView; }
    // Whether a table is up (present and not going away).
    bool listShown() const { return _tableView && !_tableGoing; }
    ImageView* iconImageView() const { return _iconImageView; }
    Button* button() const { return _button; }
    int lastChannel() const { return _lastChannel; }
    // The overlay painting the table's zoom (properties "zoomScale" and "zoomAlpha"); hidden while no
    // zoom runs.
    QWidget* zoomView() const { return _zoomView; }
    // Whether the thumbnail loader is still at work.
    bool loadingThumbs() const;

private:
    void removeTableView();
    void loadThumbs();
    void takeThumb(int index, const QImage& thumb);
    void reloadIndex(const IndexPath& indexPath);
    QImage bigPicture() const;
    QRectF pictureFrame(const QImage& picture) const;
    void zoomTableIn();
    void zoomTableOut();
    void resumeAds();

    int _channel = 0;
    int _lastChannel = 0;
    Button* _button = nullptr;
    ImageView* _iconImageView = nullptr;
    QPointer<TableView> _tableView;
    // The table is zooming away and waits to be dropped.
    bool _tableGoing = false;
    // The zoom-in overlay is up (the live table at alpha 0 below it).
    bool _zoomingIn = false;
    int _zoomGeneration = 0;
    DelayedCall _removeCall;
    QWidget* _zoomView = nullptr;
    QVariantList _sections;
    QList<QImage> _thumbs;
    // Destroyed first: it may be handing a thumbnail over.
    std::unique_ptr<HandOverLoader> _thumbLoader;
};

// The page that lists photo galleries: one 80-point row per gallery with a rounded thumbnail and the
// gallery's title; a tapped row opens the gallery as a grid (ZELGallery) in the "gallery" container.
//
// The list comes from a gallery page (a web page carrying an XML gallery document in the comment that
// starts with "<!-- XML content") or from the photo sets of one user of the photo-sharing service
// (PhotoService). The page or answer is fetched and read on one worker; the thumbnails are fetched on a
// second one, started once the list is shown, each handed to the main thread in list order. Destroying
// the page cancels both workers; what they had not handed over is dropped.
//
// This class also reads the gallery page format for the grid (galleryEntries) and shapes thumbnails.
#pragma once

#include "core/xml/XMLNode.h"
#include "platform/views/TableView.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class ActivityIndicatorView;
class HandOverLoader;

class ZELGalleryList : public QWidget, private TableViewDataSource, private TableViewDelegate {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 80;
    // Side of a row's thumbnail, in points; corners of radius 8 inside a margin of 1 (pixels).
    static constexpr double kThumbnailSide = 60;
    static constexpr const char* kMarker = "<!-- XML content";
    static constexpr const char* kContainerName = "gallery";
    // Seconds each request may take.
    static constexpr double kTimeout = 15;

    explicit ZELGalleryList(const QRect& frame, QWidget* parent = nullptr);
    ~ZELGalleryList() override;

    // Fetches the gallery page at the address in the background; once only.
    Q_INVOKABLE void loadFromURL(const QString& address);
    // Fetches the photo sets of that user of the photo-sharing service; once only. Without the
    // setting "Photo API Endpoint" nothing is fetched: the list stays empty and says so in the log.
    Q_INVOKABLE void loadFlickrID(const QString& userId);

    void setLandscape(bool landscape) { _landscape = landscape; }
    bool landscape() const { return _landscape; }
    void setMirror(bool mirror) { _mirror = mirror; }
    bool mirror() const { return _mirror; }
    void setPerspective(bool perspective) { _perspective = perspective; }
    bool perspective() const { return _perspective; }
    // Thumbnails per row for every gallery opened; 0 leaves the gallery's own default.
    void setNumIcons(int numIcons) { _numIcons = numIcons; }
    int numIcons() const { return _numIcons; }
    Q_INVOKABLE void setNavi(QWidget* navi) { _navi = navi; }
    Q_INVOKABLE QWidget* navi() const { return _navi; }
    void setDelegate(QObject* delegate) { _delegate = delegate; }
    QObject* delegate() const { return _delegate; }

    // List item records in source order: "title", "imageurl", "url" or "flickrurl", "image".
    QList<QVariantMap> items() const { return _items; }
    TableView* tableView() const { return _tableView; }
    ActivityIndicatorView* activity() const { return _activity; }
    // The list and every thumbnail have been handed over (or nothing was loaded).
    bool isLoadFinished() const;

    // Opens the row's gallery (the row-selection action); the gallery made, or nullptr.
    QWidget* openGallery(int row);

    // The gallery document a page carries: the text after the first marker up to the next "-->"
    // (any case), line breaks trimmed at both ends; none for text that is not UTF-8, without the
    // marker or without the end.
    static std::optional<QString> galleryDocument(const QByteArray& page);
    // The entries of a gallery page (the document root's children), in order.
    static XMLNodeList galleryEntries(const QByteArray& page);
    // The rows of a gallery page: "title" from `header`, "imageurl" from `icon` made legal, "url" from
    // `url` as written, each only when present.
    static QList<QVariantMap> itemsFromGalleryPage(const QByteArray& page);
    // The rows of a photo-sets answer: "title", "imageurl" (the set icon) and "flickrurl" (the photos
    // of the set); sets with malformed attributes are left out.
    static QList<QVariantMap> itemsFromPhotoSets(const QByteArray& answer, const class PhotoService& service);
    // An address made legal: blanks and other characters that may not stand in an address written as
    // "%XX", an existing "%XX" kept.
    static QString legalAddress(const QString& address);

    // A row thumbnail: 60·scale pixels square, the picture covering it (aspect kept, cropped evenly),
    // rounded with radius 8 and margin 1; null for a null picture.
    static QImage shapedThumbnail(const QImage& image, double scale);
    // The picture (a square `side` pixels) drawn to cover it, at `scale`.
    static QImage aspectFill(const QImage& image, int side, double scale);
    // The picture with its corners cut to arcs of `radius` inside a `margin` (both in pixels); the
    // rest transparent. At the picture's scale when above 1, else 1.
    static QImage roundedImage(const QImage& image, double radius, double margin);

private:
    void startList(const QString& address, bool photoSets);
    void takeItems(const QList<QVariantMap>& items);
    void startThumbnails();

    int numberOfRowsInSection(TableView& tableView, int section) override;
    TableViewCell* cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

    // Stopped first thing in the destructor, before anything they hand over to goes.
    std::unique_ptr<HandOverLoader> _loader;
    std::unique_ptr<HandOverLoader> _thumbnailLoader;
    bool _loadStarted = false;
    bool _listTaken = false;
    TableView* _tableView = nullptr;
    ActivityIndicatorView* _activity = nullptr;
    QList<QVariantMap> _items;
    QPointer<QWidget> _navi;
    QPointer<QObject> _delegate;
    bool _landscape = false;
    bool _mirror = false;
    bool _perspective = false;
    int _numIcons = 0;
};

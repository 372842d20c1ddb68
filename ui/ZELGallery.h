// The page that shows one photo gallery as a grid of square thumbnails with rounded corners, loaded
// from a gallery page or from the photo-sharing service and placed one by one in document order.
// Tapping a thumbnail opens the photo viewer (ZELGalleryImage) at it, in the "gallery" container.
//
// Options: thumbnails per row (`numIcons`, per column in the landscape layout, which scrolls
// sideways), a reflection under the last thumbnail of each row (`mirror`), and a tilt of the whole grid
// that follows scrolling (`perspective`). The tilt is painted: while it is on, a surface over the page
// draws the thumbnails through a projective transform (a turn about the page's centre, about the
// horizontal axis in the portrait layout and the vertical one in the landscape layout, seen in
// perspective), hit-tests taps through its inverse and feeds the finger to the scroll view by hand.
// Without the tilt the thumbnails are plain buttons in the scroll view.
//
// One worker per load fetches the gallery and every thumbnail (up to five tries each), handing each
// step to the main thread and waiting for it; destroying the page cancels it.
#pragma once

#include "platform/views/ScrollView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class ActivityIndicatorView;
class HandOverLoader;
class PhotoService;

class ZELGallery : public QWidget, private ScrollViewDelegate {
    Q_OBJECT
public:
    static constexpr int kDefaultNumIcons = 3;
    static constexpr int kThumbnailAttempts = 5;
    static constexpr double kLoadDelay = 0.1;
    // The tilt at the start of the grid, in radians; scrolling turns it up to kMaxTilt either way.
    static constexpr double kStartTilt = 0.5;
    static constexpr double kMaxTilt = 1;
    // The perspective entry of the tilt (the viewer stands 500 points in front of the page).
    static constexpr double kPerspective = -0.002;
    static constexpr int kViewerTag = 1001;

    explicit ZELGallery(const QRect& frame, QWidget* parent = nullptr);
    ~ZELGallery() override;

    // Start the load 0.1 s later on a worker; once only.
    Q_INVOKABLE void loadFromURL(const QString& address);
    Q_INVOKABLE void loadFlickrURL(const QString& address);

    // Options: set them before the load starts.
    void setLandscape(bool landscape) { _landscape = landscape; }
    bool landscape() const { return _landscape; }
    void setMirror(bool mirror) { _mirror = mirror; }
    bool mirror() const { return _mirror; }
    void setPerspective(bool perspective) { _perspective = perspective; }
    bool perspective() const { return _perspective; }
    // Values below 1 keep the current count (3 by default).
    void setNumIcons(int numIcons);
    int numIcons() const { return _numIcons; }
    Q_INVOKABLE void setTitle(const QString& title) { _title = title; }
    Q_INVOKABLE QString title() const { return _title; }
    Q_INVOKABLE void setNavi(QWidget* navi) { _navi = navi; }
    Q_INVOKABLE QWidget* navi() const { return _navi; }

    // The placed photos in placing order: "imageurl", "url", "title" (service photos), "image" (the
    // shaped thumbnail).
    QList<QVariantMap> items() const { return _items; }
    int numLoadedImages() const { return _numLoadedImages; }
    int numPhotos() const { return _numPhotos; }
    ScrollView* scrollView() const { return _scrollView; }
    ActivityIndicatorView* activity() const { return _activity; }
    // The painted surface of the tilt; hidden while the tilt is off.
    QWidget* tiltSurface() const { return _surface; }
    // The frame of the placed thumbnail's cell in content coordinates (empty for no such index).
    QRectF cellFrame(int index) const { return _cells.value(index); }
    // The current tilt in radians (0 while the tilt is off) and the transform it paints with, in the
    // page's coordinates.
    double tilt() const { return _tilt; }
    QTransform tiltTransform() const;
    // Every step of the load has been handed over.
    bool isLoadFinished() const;

    // Opens the viewer at the placed photo (the thumbnail's tap); the viewer made, or nullptr.
    QWidget* openViewer(int index);

    // The photo records of a gallery page: "imageurl" from `thumb` made legal, "url" from `large`.
    static QList<QVariantMap> photoRecordsFromPage(const QByteArray& page);
    // The photo records of a service answer (`photoset`, else `photos`): "imageurl", "url", "title";
    // photos with malformed attributes are left out. `listed` is the number of photo elements.
    static QList<QVariantMap> photoRecordsFromAnswer(const QByteArray& answer, const PhotoService& service,
                                                     int* listed = nullptr);
    // The tilt's angle for an offset o along the scrolling axis, content length c and visible length v:
    // −clamp(o / (c − v) − 0.5, −1, 1); +0.5 when c − v is not positive.
    static double tiltAngle(double offset, double contentLength, double visibleLength);
    // The turn by `angle` about the centre of an area of `size`, in perspective, as a plane transform.
    static QTransform tiltTransform(double angle, bool landscape, const QSizeF& size);

private:
    friend class ZELGalleryTiltSurface;

    void startLoad(const QString& address, bool service);
    void take(const QVariantMap& step);
    void layoutContent();
    void placeRecord(QVariantMap record);
    void applyPerspective();
    void paintTilt(QPainter& painter) const;
    bool tapTilted(const QPointF& point);

    void scrollViewDidScroll(ScrollView& scrollView) override;

    std::unique_ptr<HandOverLoader> _loader;
    bool _loadStarted = false;
    bool _loadFinished = false;
    ScrollView* _scrollView = nullptr;
    ActivityIndicatorView* _activity = nullptr;
    QWidget* _surface = nullptr;
    QList<QVariantMap> _items;
    QList<QRectF> _cells;
    int _numLoadedImages = 0;
    int _numPhotos = 0;
    QString _title;
    bool _landscape = false;
    bool _mirror = false;
    bool _perspective = false;
    int _numIcons = kDefaultNumIcons;
    double _tilt = 0;
    QPointer<QWidget> _navi;
};

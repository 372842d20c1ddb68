// The photo viewer: the large photos of a gallery one at a time in a horizontal pager, the current
// photo's title in a strip at the bottom, and a full-screen view toggled by tapping the photo.
//
// The current photo and its two neighbours are loaded in the background, each record once in the
// viewer's life (its "bigloaded" turns true when its load starts, failed or not), each on a worker of
// its own that hands the picture to the main thread. Full screen moves the pager into the root view of
// the application's view controller; the pager belongs to the viewer all the same: it goes with the
// viewer, and when the root view goes first the viewer simply has no pager any more.
#pragma once

#include "platform/views/ScrollView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <map>
#include <memory>

class ActivityIndicatorView;
class HandOverLoader;
class Label;

class ZELGalleryImage : public QWidget, private ScrollViewDelegate {
    Q_OBJECT
public:
    static constexpr double kFirstLoadDelay = 0.6;
    static constexpr double kEnterDuration = 0.3;
    static constexpr double kLeaveDuration = 0.5;
    static constexpr double kStripHeight = 64;
    // Pixels of a shaped photo's longer side.
    static constexpr int kLongSide = 480;
    static constexpr int kPageTag = 1000;

    ZELGalleryImage(const QRect& frame, const QList<QVariantMap>& items, int index,
                    QWidget* parent = nullptr);
    ~ZELGalleryImage() override;

    void setMotherView(QWidget* view) { _motherView = view; }
    QWidget* motherView() const { return _motherView; }
    Q_INVOKABLE void setTitle(const QString& title) { _title = title; }
    Q_INVOKABLE QString title() const { return _title; }

    // The records with their "bigloaded".
    QList<QVariantMap> items() const { return _items; }
    int index() const { return _index; }
    bool isFullscreen() const { return _fullscreen; }
    // The pager; nullptr once the root view took it away with itself.
    ScrollView* scrollView() const { return _scrollView; }
    Label* titleView() const { return _titleView; }
    ActivityIndicatorView* activity() const { return _activity; }
    int activeCount() const { return _activeCount; }
    // Indexes whose load was started, in order.
    QList<int> loadOrder() const { return _loadOrder; }

    // Shows the current photo's title and loads it and its neighbours where not done yet.
    void loadCurrent();
    // A tap on a photo.
    void toggleFullscreen();

    // The picture redrawn with its longer side 480 pixels, at `scale`; null for null.
    static QImage shapedImage(const QImage& image, double scale);

private:
    void load(int index);
    void placeImage(int index, const QImage& image);
    void enterFullscreen();
    void leaveFullscreen();
    void layoutPages(const QSizeF& size);
    void scrollViewDidScroll(ScrollView& scrollView) override;

    // Stopped first thing in the destructor, before anything they hand over to goes.
    std::map<int, std::unique_ptr<HandOverLoader>> _loaders;
    QList<QVariantMap> _items;
    int _index = 0;
    QPointer<ScrollView> _scrollView;
    ActivityIndicatorView* _activity = nullptr;
    int _activeCount = 0;
    Label* _titleView = nullptr;
    bool _fullscreen = false;
    QRect _originalFrame;
    int _previousOrientation = -1;
    QPointer<QWidget> _motherView;
    QString _title;
    QList<int> _loadOrder;
};

// The document page: a PDF document shown as a row of page images, one screen per page, flipped
// sideways, with page dots that appear while flipping and fade two seconds after the last movement.
//
// The document is a file of the application bundle (a plain relative name, nothing that leaves the
// bundle) or a web address ("http:" or "https:", fetched first; a document over kMaxRemoteBytes is not
// read). A worker thread opens it and renders each page 320 points wide at screen scale, upright, and
// hands each image to the page, waiting until the page has placed it before rendering the next; the
// last hand-over sets the content size and the dot count and stops the spinner. A page without a
// positive, finite width and height gets no image, and no image is larger than kMaxImageWidth · s ×
// kMaxImageHeight · s pixels (taller pages are scaled to fit, aspect kept). Any failure ends with no
// pages: a white page, no dots, the spinner stopped. Destroying the page cancels and joins the worker.
#pragma once

#include "platform/views/ScrollView.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ActivityIndicatorView;
class HandOverLoader;
class PageControl;

class TabbedScrollView : public QWidget, private ScrollViewDelegate {
    Q_OBJECT
public:
    // Points every page is rendered wide.
    static constexpr double kPageWidth = 320;
    // The largest image, in points (times the screen scale in pixels).
    static constexpr double kMaxImageWidth = 320;
    static constexpr double kMaxImageHeight = 4096;
    static constexpr qint64 kMaxRemoteBytes = 32 * 1024 * 1024;
    static constexpr double kRemoteTimeout = 30;
    static constexpr double kDotsHeight = 20;
    static constexpr double kDotsDelay = 2;
    static constexpr double kDotsFade = 0.5;

    explicit TabbedScrollView(const QRect& frame, QWidget* parent = nullptr);
    ~TabbedScrollView() override;

    // Starts the spinner and the render job for the document name or address; once only.
    Q_INVOKABLE void setContent(const QString& content);
    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE QString title() const;

    ScrollView* scrollView() const { return _scrollView; }
    PageControl* pageControl() const { return _pageControl; }
    ActivityIndicatorView* activity() const { return _activity; }
    // The render job has handed over its last page (or found none).
    bool isLoaded() const { return _loaded; }

    // The display height in points of a page of that size (its width becomes kPageWidth); none for a
    // size that is not positive and finite.
    static std::optional<double> displayHeight(const QSizeF& pagePoints);
    // The pixel size of a page's image at screen scale `scale`: kPageWidth · scale wide, the page's
    // aspect kept, within the largest image; empty for a size that is not positive and finite.
    static QSize imageSize(const QSizeF& pagePoints, double scale);
    // Where the document is: a web address for "http:" and "https:" names, else a file of the bundle;
    // empty when the name is no document (no "pdf" ending) or names no file inside the bundle.
    static QString documentLocation(const QString& content);

private:
    void scrollViewDidScroll(ScrollView& scrollView) override;
    void takePage(const QVariantMap& page);
    void finishLoading(int pages, double lastHeight);
    void fadeDots();

    // Stopped first in the destructor, before anything it hands over to goes.
    std::unique_ptr<HandOverLoader> _loader;
    ScrollView* _scrollView = nullptr;
    PageControl* _pageControl = nullptr;
    ActivityIndicatorView* _activity = nullptr;
    QString _title;
    bool _started = false;
    bool _loaded = false;
};

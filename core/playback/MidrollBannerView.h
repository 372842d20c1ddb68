// The banner of an ad carried inside a stream: a web view of 320 x 50 points that loads the audio ad
// server's banner page, measures its first image once loaded and fits itself to it. Its record holds
// "title" (the ad's stream title), "seconds" (the ad's length) and, once loaded, "fullscreen".
#pragma once

#include <QVariantMap>
#include <QWebEngineView>

#include <functional>
#include <memory>

class MidrollBannerView : public QWebEngineView {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kDefaultHeight = 50;

    MidrollBannerView(const QVariantMap& record, QWidget* parent = nullptr);
    // The web view may still report a load while it is taken apart: nobody hears it any more.
    ~MidrollBannerView() override;

    QVariantMap record() const { return property("record").toMap(); }
    void setRecord(const QVariantMap& record) { setProperty("record", record); }

    // Measures the page's first image and fits the page and the view to it; `done` follows.
    void fitToPage(std::function<void()> done = {});
    // The banner height for an image of the given size: scaled to a width of 320, 50 below 1.
    static int heightFor(double imageWidth, double imageHeight);

private:
    // Gone before the web view's own teardown, which may still answer pending scripts.
    std::shared_ptr<int> _lifetime = std::make_shared<int>(0);
};

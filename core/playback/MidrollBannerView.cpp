/*
 * Fits a web view to the banner image it has loaded: a script measures the page's first image, and
 * the answer sets the page's styles, the view's geometry and a flag in the record. The answer
 * comes asynchronously, so its handler holds a weak token that tells whether the view still
 * exists.
 */
#include "MidrollBannerView.h"

#include "platform/foundation/Format.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <cmath>

MidrollBannerView::MidrollBannerView(const QVariantMap& record, QWidget* parent) : QWebEngineView(parent) {
    setRecord(record);
    setGeometry(0, 0, kWidth, kDefaultHeight);
    page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

MidrollBannerView::~MidrollBannerView() {
    disconnect(this, nullptr, nullptr, nullptr);
}

int MidrollBannerView::heightFor(double imageWidth, double imageHeight) {
    double height = imageHeight;
    // Only wider images are scaled: 640 x 200 gives 200 * 320 / 640 = 100, while 300 x 250 keeps
    // 250. A page without an image measures 0 x 0 and gets the default.
    if (imageWidth > kWidth && imageWidth > 0) {
        height = imageHeight * kWidth / imageWidth;
    }
    return height < 1 ? kDefaultHeight : int(std::lround(height));
}

void MidrollBannerView::fitToPage(std::function<void()> done) {
    MidrollBannerView* self = this;
    std::weak_ptr<int> alive = _lifetime;
    const QString measure = QStringLiteral(
        "(function(){var i=document.body&&document.body.getElementsByTagName('img')[0];"
        "return i?[i.clientWidth,i.clientHeight]:[0,0];})()");
    page()->runJavaScript(measure, [self, alive, done](const QVariant& result) {
        // The raw pointer may be used only once the token shows the view is still there.
        if (alive.expired()) {
            return;
        }
        const QVariantList size = result.toList();
        const int height = heightFor(size.value(0).toDouble(), size.value(1).toDouble());
        const QStringList scripts = {
            format(QStringLiteral("document.body.style.height='%dpx'"), {height}),
            format(QStringLiteral("document.body.style.width='%dpx'"), {kWidth}),
            format(QStringLiteral("var i=document.body.getElementsByTagName('img')[0];if(i){i.style.width='%dpx';"
                                  "i.style.height='%dpx';}"),
                   {kWidth, height}),
            QStringLiteral("document.body.style.margin='0px';document.body.style.overflow='hidden'"),
        };
        for (const QString& script : scripts) {
            self->page()->runJavaScript(script);
        }
        self->setZoomFactor(1.0);
        self->setGeometry(0, 0, kWidth, height);
        QVariantMap record = self->record();
        // An image of 320 x 480 sets the flag, one of 320 x 400 does not.
        record.insert(QStringLiteral("fullscreen"), height > 400);
        self->setRecord(record);
        if (done) {
            done();
        }
    });
}

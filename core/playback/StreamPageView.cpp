#include "StreamPageView.h"

#include "core/Globals.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"

#include <QPointer>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

constexpr int kPageTag = 61820;

class RestrictedPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return StreamPageView::allowsNavigation(url);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

}  // namespace

bool StreamPageView::allowsNavigation(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The page's own text is loaded as "data:"-free HTML with a base address; only web addresses leave it.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || url.isEmpty() ||
           url.toString() == QLatin1String("about:blank");
}

StreamPageView::StreamPageView(const QString& html, const QUrl& baseUrl, QWidget* parent) : QWidget(parent) {
    View::setTag(this, kPageTag);
    setGeometry(0, 20, 320, 460);
    View::setBackgroundColor(this, Qt::white);
    _web = new QWebEngineView(this);
    auto* page = new RestrictedPage(_web);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    _web->setPage(page);
    _web->setGeometry(rect());
    _web->setHtml(html, baseUrl);
    auto* close = new QPushButton(QStringLiteral("\u2715"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setGeometry(width() - 36, 4, 32, 32);
    connect(close, &QPushButton::clicked, this, [this]() { View::removeFromSuperview(this); });
    close->raise();
}

StreamPageView* StreamPageView::show(const QString& html, const QUrl& baseUrl) {
    Globals* g = Globals::shared();
    ViewController* controller = g ? g->viewController() : nullptr;
    if (!controller) {
        return nullptr;
    }
    QWidget* root = controller->view();
    if (QWidget* old = View::viewWithTag(root, kPageTag); old && old != root) {
        View::removeFromSuperview(old);
    }
    auto* page = new StreamPageView(html, baseUrl, root);
    page->QWidget::show();
    page->raise();
    return page;
}

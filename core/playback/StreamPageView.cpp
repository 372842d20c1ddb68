/*
 * Lays a server's HTML text over the root view and tells the caller when it goes away. show()
 * first closes a page it finds by tag, then builds the new one and hands it the callback. The
 * close button and a replacement both end in closePage(), which runs that callback. The shared
 * core and its view controller must exist before a page can be shown.
 */
#include "StreamPageView.h"

#include "core/Globals.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/WebView.h"

#include <QPushButton>

namespace {

// Marks the page among the views under the root, which is how show() finds the one to replace.
constexpr int kPageTag = 61820;

}  // namespace

bool StreamPageView::allowsNavigation(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           url.toString() == QLatin1String("about:blank");
}

StreamPageView::StreamPageView(const QString& html, const QUrl& baseUrl, QWidget* parent) : QWidget(parent) {
    View::setTag(this, kPageTag);
    setGeometry(0, 20, 320, 460);
    View::setBackgroundColor(this, Qt::white);
    // The web view loads the page's own text and refuses every other address that is not a web one;
    // leaving the page is allowed only for web addresses.
    _web = new WebView(this);
    _web->setScriptsEnabled(false);
    _web->setShouldStartLoad([](const QUrl& url, WebView::NavigationType) { return allowsNavigation(url); });
    _web->setGeometry(rect());
    _web->loadHTMLString(html, baseUrl);
    auto* close = new QPushButton(QStringLiteral("\u2715"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setGeometry(width() - 36, 4, 32, 32);
    connect(close, &QPushButton::clicked, this, [this]() { closePage(); });
    close->raise();
}

StreamPageView::~StreamPageView() = default;

void StreamPageView::closePage() {
    // Moved to a local first: the callback then runs at most once, and nothing after the removal
    // reads a member of the page.
    const std::function<void()> closed = std::move(_closed);
    _closed = nullptr;
    View::removeFromSuperview(this);
    if (closed) {
        closed();
    }
}

StreamPageView* StreamPageView::show(const QString& html, const QUrl& baseUrl, std::function<void()> closed) {
    Globals* g = Globals::shared();
    ViewController* controller = g ? g->viewController() : nullptr;
    // With no view controller `closed` is dropped without being called, so a caller that waits for
    // it must check for null.
    if (!controller) {
        return nullptr;
    }
    QWidget* root = controller->view();
    if (QWidget* old = View::viewWithTag(root, kPageTag); old && old != root) {
        if (auto* page = qobject_cast<StreamPageView*>(old)) {
            page->closePage();
        } else {
            View::removeFromSuperview(old);
        }
    }
    auto* page = new StreamPageView(html, baseUrl, root);
    page->_closed = std::move(closed);
    page->QWidget::show();
    page->raise();
    return page;
}

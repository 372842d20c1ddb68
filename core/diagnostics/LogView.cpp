#include "LogView.h"

#include "core/Globals.h"
#include "core/diagnostics/LogViewPage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <QStringList>
#include <QWebEngineView>

#include <vector>

namespace {

const QString kLogNotification = QStringLiteral("TesmorvelLogNotification");
const QString kLineBreak = QStringLiteral("</br>");

// No scripts, no loads of any kind; only the page's own style.
const QString kPageHead = QStringLiteral(
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
    "<style>body{font-family:sans-serif;font-size:12px;margin:6px;overflow-wrap:anywhere}</style>"
    "</head><body>");
const QString kPageTail = QStringLiteral("</body></html>");

// Asks the main thread for one reload of the page unless one is already on its way (that one reads the
// newest log). Safe on any thread: the page is only looked at on the main thread.
void askForReload(const QPointer<LogView>& page, const std::shared_ptr<std::atomic<bool>>& pending) {
    if (pending->exchange(true)) {
        return;
    }
    RunLoop::performOnMain([page, pending]() {
        pending->store(false);
        if (page) {
            page->log();
        }
    });
}

}  // namespace

LogView::LogView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    _webView = new QWebEngineView(this);
    _page = new LogViewPage(_webView);
    _webView->setPage(_page);
    _webView->setContextMenuPolicy(Qt::NoContextMenu);
    _webView->setGeometry(rect());
    log();

    // The handler may run on any thread: it touches nothing of this page there.
    QPointer<LogView> self(this);
    auto pending = _reloadPending;
    NotificationCenter::defaultCenter().addObserver(
        this, kLogNotification, [self, pending](const QVariant&) { askForReload(self, pending); });
}

LogView::~LogView() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

QString LogView::pageHtml(const QString& logString) {
    // Every line is followed by a break, so the last piece is what follows the last break (normally
    // nothing).
    const QStringList lines = logString.split(kLineBreak);
    std::vector<QString> shown;
    qsizetype bytes = kPageHead.size() + kPageTail.size();
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QString line = lines[i].toHtmlEscaped();
        if (i + 1 < lines.size()) {
            line += kLineBreak;
        }
        bytes += line.toUtf8().size();
        if (bytes > kMaxPageBytes) {
            break;
        }
        shown.push_back(std::move(line));
    }
    QString html = kPageHead;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        html += *it;
    }
    html += kPageTail;
    return html;
}

void LogView::logNotification(const QVariant& line) {
    askForReload(QPointer<LogView>(this), _reloadPending);
}

void LogView::log() {
    Globals* globals = Globals::shared();
    _html = pageHtml(globals ? globals->logString() : QString());
    _page->showHtml(_html);
}

void LogView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _webView->setGeometry(rect());
}

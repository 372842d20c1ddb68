// The log page: the core's in-app log shown as text in a web view that fills the page, following the
// log live. Each logged line is shown as text, never as markup; the page runs no scripts and loads
// nothing from outside.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <memory>

class LogViewPage;
class QWebEngineView;

class LogView : public QWidget {
    Q_OBJECT
public:
    // The newest lines whose page text stays below this many bytes (UTF-8) are shown; the web engine
    // cannot take a page much larger.
    static constexpr int kMaxPageBytes = 1'000'000;

    // The page over the frame, showing the whole log at once and every line logged afterwards.
    explicit LogView(const QRect& frame, QWidget* parent = nullptr);
    ~LogView() override;

    // The page text for a log as the core keeps it (every line followed by "</br>"): each line
    // HTML-escaped, the "</br>" breaks kept as the page's own markup, in a page that allows no
    // scripts and no loads. Older lines are left out where the whole would exceed kMaxPageBytes.
    static QString pageHtml(const QString& logString);

    // A line was logged (any thread): a reload is asked for on the main thread without waiting.
    // Lines arriving before that reload has run are picked up by it.
    void logNotification(const QVariant& line);
    // Reloads the whole log into the web view (main thread).
    void log();

    QWebEngineView* webView() const { return _webView; }
    // The text last handed to the web view.
    QString html() const { return _html; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWebEngineView* _webView = nullptr;
    LogViewPage* _page = nullptr;
    QString _html;
    // Set while a reload waits on the main thread; shared with the observer, which may outlive a
    // notification in flight.
    std::shared_ptr<std::atomic<bool>> _reloadPending = std::make_shared<std::atomic<bool>>(false);
};

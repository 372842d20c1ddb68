// The standard edition's main screen: a content area showing one page at a time above a bar of page
// buttons, one per menu entry of the settings list "Views". When the entries do not fit on one screen
// width the bar is a strip of screen-wide button pages with "next" and "previous" arrows. It installs
// the default theme, is the core's view factory (the Content table below), adds an information page
// behind the player page's info button, frees memory of the least recently shown pages on a memory
// warning, adds two debug pages on request, opens a page by its entry's name, shows foreign views that
// pages ask it to show, and tells the ad scheduler where banners go and when to fetch or pause them.
//
// Content table (the first matching row decides):
//   "local:player…"            player page (remembered as the player page)
//   store search prefix…        store search page with the request for the playing title
//   "videosearch:…"             video search list
//   "http:…", "https:…"         web page
//   "local:alarm2…"             container "toot" / "alarm" holding the alarm list
//   "local:alarm…"              alarm list
//   = "local:sleepin"           sleep timer page
//   "local:log…"                log page
//   "local:reporter…"           container "reporter" holding the single or multi report page
//   "local:streamlog…"          the one stream chart of the core, retitled
//   "share:…"                   web page with title bar opening the share address
//   "local:zelgallerylist:…"    container "gallery" holding the gallery list
//   "flickr:…"                  container "gallery" holding the gallery list of a photo-sharing user
//   "local:submenu…"            container named by the entry's "Name" (or "submenu") holding a sub-menu
//   "tab:…"                     document page
//   "video:…"                   video page
//   = "local:facebook"          the empty share page
// The store search prefix is "http://" + the settings' "Store Host" +
// "/WebObjects/MZStoreServices.woa"; without that setting the row never matches.
#pragma once

#include "ViewFactory.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class Button;
class ImageView;
class ZELGalleryList;

class MainView : public QWidget, public ViewFactory {
    Q_OBJECT
public:
    // Actions of bar buttons other than page indexes.
    static constexpr int kActionNextPage = -1;
    static constexpr int kActionPreviousPage = -2;
    static constexpr int kActionPlayInBackground = -3;
    static constexpr double kSecondStepDelay = 0.1;
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kSlideDuration = 0.5;
    static constexpr int kAdSpace = 50;

    MainView(const QRect& frame, const QVariantMap& settings, QWidget* parent = nullptr);
    ~MainView() override;

    // What the Contents of the store search begin with under these settings ("Store Host"); empty
    // without a store host.
    static QString storeSearchPrefix(const QVariantMap& settings);

    // ViewFactory.
    QWidget* viewWithContent(const QString& content, const QString& title, const QVariantMap& info,
                             const QRect& frame) override;

    // Presses the page button of the first entry of the core's "Views" whose "Name" is the name.
    Q_INVOKABLE void openViewNamed(const QString& name);
    // Shows a page, or a foreign view, in the content area.
    void changeToView(QWidget* view);
    int buttonAreaHeight() const { return _buttonAreaHeight; }
    void buttonPressed(Button* button);
    void memoryLow();
    void viewShowRequest(QWidget* view);
    void debugOnRequested();
    // The second step of building, run 0.1 s after creation.
    void initViews();

    // For tests and the edition's own use.
    QWidget* contentView() const { return _viewContent; }
    QWidget* buttonPane() const { return _viewButtonPane; }
    ImageView* buttonPaneBack() const { return _viewButtonPaneBack; }
    QList<QWidget*> viewList() const;
    QList<Button*> buttonList() const;
    QList<int> buttonActions() const { return _buttonAction; }
    QList<QWidget*> viewUsageList() const;
    QWidget* currentView() const { return _currentView; }
    QWidget* playerView() const { return _playerView; }
    QWidget* infoView() const { return _infoView; }
    bool debug() const { return _debug; }
    bool viewsInitialized() const { return _initialized; }
    // The debug list: "Views" with the stream chart and the log inserted at 1 and 2.
    static QVariantList debugList(const QVariantList& views);

private:
    // One entry of the list a bar is laid out for, with its index in "Views" (-1 for debug entries).
    struct LayoutEntry {
        QVariantMap entry;
        int viewsIndex = -1;
    };
    void initButtons(const QList<LayoutEntry>& entries);
    Button* addButtonAt(double x, double width, const QString& onGfx, const QString& offGfx,
                        const QString& content, const QString& title, const QVariantMap& info,
                        int viewsIndex);
    void wireInfoButton();
    void clearButtons();
    QList<LayoutEntry> layoutList() const;
    QVariantList views() const;
    QSize screenSize() const;
    void setBannerFrame(int bottomSpace);
    int pageIndex(QWidget* view) const;
    void slideStrip(double dx);
    ZELGalleryList* galleryList(const QRect& bounds, const QVariantMap& info);
    QWidget* inContainer(const QRect& frame, const QString& title, const QString& name,
                         const std::function<QWidget*(const QRect&)>& makePage);
    QString storeSearchPrefix() const;
    QString playingTitle() const;
    QString storeSearchRequest(const QString& content) const;
    QString shareAddress(const QString& pattern, const QVariantMap& info) const;

    QVariantMap _settings;
    int _buttonAreaHeight = 0;
    QString _buttonBack1;
    QImage _buttonBack;
    QWidget* _viewContent = nullptr;
    ImageView* _viewButtonPaneBack = nullptr;
    QWidget* _viewButtonPane = nullptr;
    QList<QPointer<QWidget>> _viewList;
    // Every bar button in the order made, then the info button; the entry each was made for beside it.
    QList<QPointer<Button>> _buttonList;
    QList<QVariantMap> _buttonEntry;
    QList<int> _buttonAction;
    QList<QPointer<QWidget>> _viewUsageList;
    QPointer<QWidget> _currentView;
    QPointer<QWidget> _playerView;
    QPointer<QWidget> _infoView;
    // Index in "Views" -> page index (-1: the factory had none), so a rebuilt bar reuses the pages.
    QHash<int, int> _pageForEntry;
    // Index in "Views" of each entry of the list the bar was last laid out for (-1: a debug entry).
    QList<int> _layoutSource;
    // The bar's own buttons lead the button list; the info button follows them.
    int _barButtonCount = 0;
    bool _debug = false;
    bool _initialized = false;
};

// The share menu for the title that is playing, built from the settings' share items ("Share": records
// with "Title", "Content" and "Text", a format with one "%@" for the title) and their texts ("Share
// Dictionary": "title" and "cancel").
//
// From system 6 on the menu is the system share sheet: the share text (the longest filled text of the
// sharing items, those whose Content names "facebook" or "twitter", when it is strictly longer than the
// title, else the title), the album image or the channel's image, and one store search activity that
// opens the store item's page (the item whose Content the view factory's store search takes; the last
// one when there are several). The share sheet leaves the ads alone.
//
// Before system 6 it is an action sheet with one button per item among the first four whose sharing
// flag (iTunes, Facebook, Twitter, Video) the playing channel sets; the ads are paused while it is up.
// A chosen item opens its page over the root view below the status bar, with a close button at its top
// left; on system 5 and later the short-message item (the third) opens the compose sheet instead. The
// menu resumes exactly what it paused, once: after cancelling, after the compose sheet ends, when the
// opened page closes or goes, when nothing could be opened, and when the menu itself is freed.
#pragma once

#include "platform/views/ActionSheet.h"
#include "platform/views/ComposeSheet.h"
#include "platform/views/ShareSheet.h"

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class MusicActionSheet;

// The store item's Content, carried through the share sheet's items to the store search activity.
class MusicSearchString {
public:
    MusicSearchString() = default;
    explicit MusicSearchString(const QString& text) : _text(text) {}

    QString text() const { return _text; }
    void setText(const QString& text) { _text = text; }

private:
    QString _text;
};

Q_DECLARE_METATYPE(MusicSearchString)

// The share sheet's store search: "iTunes" with the song-info icon; it can always be performed.
class MusicSearchActivity {
public:
    static const QString ActivityType;   // "musicSearch"
    static const QString ActivityTitle;  // "iTunes"
    static const QString ImageName;
    // The title the opened page is given.
    static const QString PageTitle;

    QString activityType() const { return ActivityType; }
    QString activityTitle() const { return ActivityTitle; }
    QImage activityImage() const;
    bool canPerformWithActivityItems(const QVariantList&) const { return true; }

    // Takes the MusicSearchString among the items as the content, the menu (a QObject*) as the
    // delegate and the text as the title.
    void prepareWithActivityItems(const QVariantList& items);
    // The delegate's openContent with the content; nothing once the delegate is gone.
    void performActivity();

    QString title() const { return _title; }
    void setTitle(const QString& title) { _title = title; }
    QString content() const { return _content; }
    void setContent(const QString& content) { _content = content; }
    MusicActionSheet* delegate() const;
    void setDelegate(MusicActionSheet* delegate);

    // As the share sheet takes it.
    ShareSheet::Activity activity() const;

private:
    QString _title;
    QString _content;
    QPointer<QObject> _delegate;
};

class MusicActionSheet : public QObject {
    Q_OBJECT
public:
    static constexpr int kStatusBarHeight = 20;
    static constexpr int kCloseButtonSide = 44;
    // The action sheet's items and the flags that enable them, by position.
    static constexpr int kActionSheetItems = 4;
    static constexpr int kShortMessageItem = 2;
    static const char* const kSharingFlags[kActionSheetItems];

    MusicActionSheet(const QVariantList& items, const QVariantMap& dictionary, QObject* parent = nullptr);
    // Removes the opened page, dismisses a shown action sheet without animation and resumes the ads
    // when the menu holds their pause.
    ~MusicActionSheet() override;

    // Shows the menu for the current title over the view's window.
    void showInView(QWidget* view);
    // Opens the page of the Content over the root view, closing a shown share sheet first. Nothing is
    // shown when the view factory gives no page.
    void openContent(const QString& content, const QString& title, const QVariantMap& info);
    // The opened page's close button.
    Q_INVOKABLE void viewClosePressed();

    // The action sheet's callbacks.
    void actionSheet(ActionSheet& sheet, int clickedButtonAtIndex);
    void actionSheetCancel(ActionSheet& sheet);

    // What the share sheet gets for these items and this title.
    struct SharePick {
        QString text;          // empty: no text item
        QString storeContent;  // empty: no store item
    };
    static SharePick pickShare(const QVariantList& items, const QString& title, const QVariantMap& settings);
    static bool isSharingItem(const QString& content);
    // The Content the standard view factory opens as the store search.
    static bool isStoreItem(const QString& content, const QVariantMap& settings);
    // An item's "Text" filled with the title; empty when it has none.
    static QString filledText(const QVariantMap& item, const QString& title);

    QVariantList items() const { return _items; }
    QVariantMap dictionary() const { return _dict; }
    ActionSheet* sheet() const { return _sheet; }
    ShareSheet* newSheet() const { return _newSheet; }
    ComposeSheet* composeSheet() const { return _composeSheet; }
    QWidget* popupView() const { return _popupView; }
    // The items the action sheet's buttons stand for, in button order.
    QList<int> sheetItems() const { return _sheetItems; }
    // True while the menu holds the ads' pause.
    bool holdsAdsPause() const { return _adsPaused; }

private:
    void showShareSheet(QWidget* view);
    void showActionSheet(QWidget* view);
    void showComposeSheet(const QVariantMap& item);
    void releaseSheet();
    void removePopup();
    void pauseAds();
    void resumeAds();
    // Resumes when the menu holds the pause but nothing of it is up any more.
    void settleAds();
    static QWidget* rootView();
    static QString currentTitle();

    QVariantList _items;
    QVariantMap _dict;
    QPointer<ActionSheet> _sheet;
    QPointer<ShareSheet> _newSheet;
    QPointer<ComposeSheet> _composeSheet;
    QPointer<QWidget> _popupView;
    QList<int> _sheetItems;
    bool _adsPaused = false;
    bool _freeing = false;
};

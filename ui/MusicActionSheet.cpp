/*
 * Offers the playing title for sharing and follows the choice to its end. showInView picks the
 * system share sheet or the older button sheet; the first reaches openContent through a copied
 * MusicSearchActivity, the second through actionSheet, which may go to the compose sheet instead.
 * The sheets and the opened page are held in QPointers, since they can go by themselves, and their
 * destroyed handlers report back here. _adsPaused records whether this menu holds the ads' pause,
 * and the ways out lead to resumeAds or settleAds, which give it back.
 */
#include "MusicActionSheet.h"

#include "MainView.h"
#include "ViewFactory.h"
#include "ads/Ads.h"
#include "core/Globals.h"
#include "core/playback/Radio.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Records.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/Button.h"
#include "platform/views/ComposeSheet.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"

#include <QColor>

namespace {

QString textOf(const QVariantMap& record, const char* key) {
    return Records::text(record.value(QLatin1String(key)));
}

}  // namespace

// ---- MusicSearchActivity ----

const QString MusicSearchActivity::ActivityType = QStringLiteral("musicSearch");
const QString MusicSearchActivity::ActivityTitle = QStringLiteral("iTunes");
const QString MusicSearchActivity::ImageName = QStringLiteral("icons.bundle/icon_songinfo_no_i_off.png");
const QString MusicSearchActivity::PageTitle = QStringLiteral("pootus");

QImage MusicSearchActivity::activityImage() const {
    Globals* g = Globals::shared();
    return g ? g->loadImage(ImageName) : QImage();
}

// Items are told apart by type, not by position, so their order does not matter and others, such
// as the image, are skipped. When a type occurs twice the last one wins; a type that is absent
// leaves its field as it was.
void MusicSearchActivity::prepareWithActivityItems(const QVariantList& items) {
    for (const QVariant& item : items) {
        if (item.metaType() == QMetaType::fromType<MusicSearchString>()) {
            _content = item.value<MusicSearchString>().text();
        } else if (item.metaType() == QMetaType::fromType<QObject*>()) {
            if (auto* menu = qobject_cast<MusicActionSheet*>(item.value<QObject*>())) {
                _delegate = menu;
            }
        } else if (item.typeId() == QMetaType::QString) {
            _title = item.toString();
        }
    }
}

// Empty content is passed on as well: openContent then opens no page but still closes the share
// sheet.
void MusicSearchActivity::performActivity() {
    if (MusicActionSheet* menu = delegate()) {
        menu->openContent(_content, PageTitle, {});
    }
}

MusicActionSheet* MusicSearchActivity::delegate() const {
    return qobject_cast<MusicActionSheet*>(_delegate.data());
}

void MusicSearchActivity::setDelegate(MusicActionSheet* delegate) {
    _delegate = delegate;
}

ShareSheet::Activity MusicSearchActivity::activity() const {
    // The sheet keeps its own copy of the activity.
    MusicSearchActivity copy = *this;
    // The lambda is mutable because performActivity is not const. Its copy holds the menu through
    // a QPointer, so it may outlive the menu and then does nothing.
    return {ActivityType, ActivityTitle, activityImage(), [copy]() mutable { copy.performActivity(); }};
}

// ---- MusicActionSheet ----

const char* const MusicActionSheet::kSharingFlags[kActionSheetItems] = {"iTunes", "Facebook", "Twitter",
                                                                        "Video"};

// The order of the items matters: showActionSheet pairs _items[i] with kSharingFlags[i].
MusicActionSheet::MusicActionSheet(const QVariantList& items, const QVariantMap& dictionary, QObject* parent)
    : QObject(parent), _items(items), _dict(dictionary) {}

MusicActionSheet::~MusicActionSheet() {
    // Set first, so that the destroyed handlers run by the removals below find settleAds switched
    // off; the resumeAds at the end gives the pause back.
    _freeing = true;
    removePopup();
    if (_sheet && _sheet->isShown()) {
        _sheet->dismissWithClickedButtonIndex(_sheet->cancelButtonIndex());
    }
    _sheet.clear();
    resumeAds();
}

// The words are found anywhere in the content, but only in lower case: "share/facebook" counts,
// "Facebook" does not.
bool MusicActionSheet::isSharingItem(const QString& content) {
    return content.contains(QLatin1String("facebook")) || content.contains(QLatin1String("twitter"));
}

bool MusicActionSheet::isStoreItem(const QString& content, const QVariantMap& settings) {
    const QString prefix = MainView::storeSearchPrefix(settings);
    // Any string starts with an empty prefix, so without the first test every item would count as
    // the store item when no prefix is set.
    return !prefix.isEmpty() && content.startsWith(prefix);
}

QString MusicActionSheet::filledText(const QVariantMap& item, const QString& title) {
    const QString pattern = textOf(item, "Text");
    return pattern.isEmpty() ? QString() : format(pattern, {title});
}

// With the title "Blue" (4 characters) and the filled texts "Hear Blue" and "Play Blue" (9 each),
// the first is kept on the tie and beats the title. With no filled text, longest stays empty and
// the title is used.
MusicActionSheet::SharePick MusicActionSheet::pickShare(const QVariantList& items, const QString& title,
                                                        const QVariantMap& settings) {
    SharePick pick;
    QString longest;
    for (const QVariant& entry : items) {
        const QVariantMap item = Records::map(entry);
        const QString content = textOf(item, "Content");
        // This test goes first: content that names one of the two services is not taken for the
        // store item, even if it starts with the store prefix.
        if (isSharingItem(content)) {
            const QString text = filledText(item, title);
            if (text.size() > longest.size()) {  // the first one on a tie
                longest = text;
            }
        } else if (isStoreItem(content, settings)) {
            pick.storeContent = content;  // the last one counts
        }
    }
    pick.text = longest.size() > title.size() ? longest : title;
    return pick;
}

// Null when any link of the chain is missing. showShareSheet then falls back to the view it was
// given, and openContent opens nothing.
QWidget* MusicActionSheet::rootView() {
    Globals* g = Globals::shared();
    ViewController* controller = g ? g->viewController() : nullptr;
    return controller ? controller->view() : nullptr;
}

QString MusicActionSheet::currentTitle() {
    Globals* g = Globals::shared();
    Radio* radio = g ? g->radio() : nullptr;
    return radio ? radio->currentTitle() : QString();
}

void MusicActionSheet::showInView(QWidget* view) {
    if (Globals::systemVersionAtLeast(QStringLiteral("6"))) {
        showShareSheet(view);
    } else {
        showActionSheet(view);
    }
}

void MusicActionSheet::showShareSheet(QWidget* view) {
    Globals* g = Globals::shared();
    Radio* radio = g ? g->radio() : nullptr;
    const SharePick pick = pickShare(_items, currentTitle(), g ? g->settings() : QVariantMap());
    QImage image;
    if (radio) {
        image = radio->albumImage();
        if (image.isNull()) {
            image = radio->imageForChannel(radio->currentChannel());
        }
    }

    QVariantList activityItems;
    if (!pick.text.isEmpty()) {
        activityItems << pick.text;
    }
    if (!image.isNull()) {
        activityItems << image;
    }
    // Added even when there is no store item; choosing the search then ends in openContent with
    // empty content.
    activityItems << QVariant::fromValue(MusicSearchString(pick.storeContent));
    activityItems << QVariant::fromValue<QObject*>(this);
    MusicSearchActivity search;
    search.prepareWithActivityItems(activityItems);

    if (_newSheet && _newSheet->isShown()) {
        _newSheet->dismissWithClickedButtonIndex(_newSheet->cancelButtonIndex());
    }
    auto* sheet = new ShareSheet(pick.text, image, {search.activity()});
    _newSheet = sheet;
    QWidget* root = rootView();
    sheet->showInView(root ? root : view);
}

void MusicActionSheet::showActionSheet(QWidget* view) {
    Globals* g = Globals::shared();
    Radio* radio = g ? g->radio() : nullptr;
    const QVariantMap sharing = radio ? radio->currentSharing() : QVariantMap();
    if (sharing.isEmpty()) {
        return;
    }
    // The old sheet goes before _sheetItems is refilled, because its button numbers refer to the
    // old list.
    releaseSheet();

    QStringList titles;
    _sheetItems.clear();
    // Buttons are numbered without gaps, so _sheetItems keeps the way back to the item. With only
    // the iTunes and Twitter flags set it becomes {0, 2}, and the second button stands for item 2.
    for (int i = 0; i < kActionSheetItems && i < _items.size(); ++i) {
        if (Records::boolValue(sharing.value(QLatin1String(kSharingFlags[i])))) {
            titles << textOf(Records::map(_items[i]), "Title");
            _sheetItems << i;
        }
    }
    auto* sheet = new ActionSheet(textOf(_dict, "title"), textOf(_dict, "cancel"), QString(), titles);
    QPointer<MusicActionSheet> self(this);
    sheet->onClicked([self](ActionSheet& s, int index) {
        if (self) {
            self->actionSheet(s, index);
        }
    });
    // A sheet that goes without a choice leaves nothing up.
    connect(sheet, &QObject::destroyed, this, [this, sheet]() {
        // Only the address is compared: _sheet may already hold a newer sheet, which must stay.
        if (_sheet.data() == sheet) {
            _sheet.clear();
        }
        settleAds();
    });
    _sheet = sheet;
    sheet->showInView(view);
    // Pausing comes after releaseSheet, since the end of an earlier sheet can give its pause back.
    // If that pause is still held, this call does nothing.
    pauseAds();
}

void MusicActionSheet::actionSheet(ActionSheet& sheet, int clickedButtonAtIndex) {
    // A sheet that was released or replaced may still report a click; it no longer has a say.
    if (&sheet != _sheet.data()) {
        return;
    }
    if (clickedButtonAtIndex == sheet.cancelButtonIndex()) {
        actionSheetCancel(sheet);
        return;
    }
    Globals* g = Globals::shared();
    Radio* radio = g ? g->radio() : nullptr;
    const int button = clickedButtonAtIndex - sheet.firstOtherButtonIndex();
    // The playing channel can change while the sheet is up, so its sharing map is read again; if
    // it is now empty, the click counts as a cancel.
    if (!radio || radio->currentSharing().isEmpty() || button < 0 || button >= _sheetItems.size()) {
        actionSheetCancel(sheet);  // the choice does nothing
        return;
    }
    const int index = _sheetItems[button];
    const QVariantMap item = Records::map(_items.value(index));
    if (index == kShortMessageItem && Globals::systemVersionAtLeast(QStringLiteral("5"))) {
        // Let go of without resuming the ads: the pause passes to the compose sheet, whose end
        // gives it back.
        _sheet.clear();
        showComposeSheet(item);
        return;
    }
    openContent(textOf(item, "Content"), textOf(item, "Title"), item);
}

void MusicActionSheet::actionSheetCancel(ActionSheet& sheet) {
    if (&sheet == _sheet.data()) {
        _sheet.clear();
    }
    resumeAds();
}

void MusicActionSheet::showComposeSheet(const QVariantMap& item) {
    Globals* g = Globals::shared();
    Radio* radio = g ? g->radio() : nullptr;
    auto* compose =
        new ComposeSheet(filledText(item, currentTitle()), radio ? radio->albumImage() : QImage());
    QPointer<MusicActionSheet> self(this);
    compose->onFinished([self](ComposeSheet& sheet, bool) {
        // The result flag is ignored: however the sheet finishes, the pause is given back. A sheet
        // destroyed without finishing is covered by the handler below.
        if (self && &sheet == self->_composeSheet.data()) {
            self->_composeSheet.clear();
            self->resumeAds();
        }
    });
    connect(compose, &QObject::destroyed, this, [this, compose]() {
        if (_composeSheet.data() == compose) {
            _composeSheet.clear();
        }
        settleAds();
    });
    // Stored before showing, so that a callback during showInView already recognises the sheet.
    _composeSheet = compose;
    compose->showInView(rootView());
}

void MusicActionSheet::openContent(const QString& content, const QString& title, const QVariantMap& info) {
    if (_newSheet && _newSheet->isShown()) {
        _newSheet->dismissWithClickedButtonIndex(_newSheet->cancelButtonIndex());
    }
    _newSheet.clear();
    // The action sheet is let go of; while it is in its callback the kit closes it afterwards.
    _sheet.clear();
    removePopup();

    Globals* g = Globals::shared();
    ViewFactory* factory = g ? g->viewFactory() : nullptr;
    QWidget* root = rootView();
    QWidget* page = nullptr;
    if (factory && root && !content.isEmpty()) {
        const QRect bounds = root->rect();
        // With a root view of 320 by 480 the page gets the rectangle at (0, 20), 320 by 460.
        page = factory->viewWithContent(content, title, info, bounds.adjusted(0, kStatusBarHeight, 0, 0));
    }
    if (!page) {
        // Coming from the action sheet the ads are still paused, and without a page no close
        // button would ever resume them.
        settleAds();  // nothing will be closed
        return;
    }
    page->setParent(root);
    page->setGeometry(root->rect().adjusted(0, kStatusBarHeight, 0, 0));
    View::setBackgroundColor(page, QColor(Qt::black));
    auto* close = new Button(page);
    close->setGeometry(0, 0, kCloseButtonSide, kCloseButtonSide);
    close->setImage(g->loadImage(QStringLiteral("close.png")));
    QPointer<MusicActionSheet> self(this);
    close->onTouchUpInside([self](Button&) {
        if (self) {
            self->viewClosePressed();
        }
    });
    // Keeps the button above whatever the factory has put into the page.
    close->raise();
    _popupView = page;
    // A page that goes some other way leaves nothing to close.
    connect(page, &QObject::destroyed, this, [this, page]() {
        if (_popupView.data() == page) {
            _popupView.clear();
        }
        settleAds();
    });
    // setParent hides a widget, so the page must be shown explicitly.
    page->show();
    page->raise();
}

void MusicActionSheet::viewClosePressed() {
    removePopup();
    // Does nothing if the page's destroyed handler has already resumed the ads during removePopup.
    resumeAds();
}

void MusicActionSheet::removePopup() {
    if (QWidget* page = _popupView.data()) {
        // Cleared before the removal, so that settleAds, when the page's end calls it, no longer
        // counts the page as up.
        _popupView.clear();
        View::removeFromSuperview(page);
    }
}

void MusicActionSheet::releaseSheet() {
    if (ActionSheet* old = _sheet.data()) {
        // Cleared before the dismissal, so that a click reported by the dismissal is ignored in
        // actionSheet.
        _sheet.clear();
        if (old->isShown()) {
            old->dismissWithClickedButtonIndex(old->cancelButtonIndex());
        }
    }
}

void MusicActionSheet::pauseAds() {
    if (_adsPaused) {
        return;
    }
    Globals* g = Globals::shared();
    if (Ads* ads = g ? g->ads() : nullptr) {
        ads->pause();
        // Set only when there were ads to pause, so that resumeAds does not resume what this menu
        // did not pause.
        _adsPaused = true;
    }
}

void MusicActionSheet::resumeAds() {
    if (!_adsPaused) {
        return;
    }
    // Cleared before the call, so that a nested call cannot resume a second time.
    _adsPaused = false;
    Globals* g = Globals::shared();
    if (Ads* ads = g ? g->ads() : nullptr) {
        ads->resume();
    }
}

void MusicActionSheet::settleAds() {
    if (_freeing) {
        return;
    }
    // The share sheet is left out because showing it does not pause the ads.
    const bool sheetUp = _sheet && _sheet->isShown();
    const bool composeUp = _composeSheet && _composeSheet->isShown();
    if (!sheetUp && !composeUp && !_popupView) {
        resumeAds();
    }
}

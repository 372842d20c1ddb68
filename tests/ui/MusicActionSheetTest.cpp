// The share menu: which items the action sheet offers for the channel's flags and what each opens, the
// share sheet's text and image, its store search activity and the page it opens, the ads' pause and
// resume on every path, the player page's share button, and the rendered sheets.
#include "ui/MusicActionSheet.h"

#include "ads/Ads.h"
#include "core/playback/Radio.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Records.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/Button.h"
#include "platform/views/ComposeSheet.h"
#include "platform/views/ShareSheet.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "ui/MainView.h"
#include "ui/PlayerView.h"
#include "ui/VideoListView.h"
#include "ui/iTunesSearchView.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>

namespace {

const QString kStoreHost = QStringLiteral("127.0.0.1:1");  // a closed port: the search fails locally
// The host part has to stay equal to kStoreHost, because pickShare compares it with the Store Host
// setting to recognise a store item. The %@ is the place where the title goes.
const QString kStore =
    QStringLiteral("http://127.0.0.1:1/WebObjects/MZStoreServices.woa/wa/wsSearch?term=%@");
// SetUp paints close.png in this flat colour, so a single pixel of the button or of a window
// snapshot proves which image is drawn.
const QColor kClose(240, 120, 20);
// The rendering test accepts red above 180 and blue below 60 for the album picture, so a new value
// here has to stay within those bounds.
const QColor kAlbum(200, 20, 20);
const QColor kChannel(20, 20, 200);

// An empty text leaves the Text key out altogether instead of storing an empty string, which is
// how the tests get an item that has no Text.
QVariantMap item(const QString& title, const QString& content, const QString& text = {}) {
    QVariantMap record{{QStringLiteral("Title"), title}, {QStringLiteral("Content"), content}};
    if (!text.isEmpty()) {
        record.insert(QStringLiteral("Text"), text);
    }
    return record;
}

// Store, social network, short message, video: the pages other than the store's are cheap stand-ins.
QVariantList fourItems() {
    // The order is relied on: tests take [1] as the social item, replace [3] as the video item,
    // and expect the buttons in this sequence.
    return {item(QStringLiteral("Store"), kStore),
            item(QStringLiteral("Friends"), QStringLiteral("videosearch:facebook"), QStringLiteral("F: %@")),
            item(QStringLiteral("Short"), QStringLiteral("videosearch:twitter"), QStringLiteral("Now: %@")),
            item(QStringLiteral("Video"), QStringLiteral("videosearch:clips"))};
}

// The arguments follow the order of fourItems, so flags(false, false, true, true) leaves items 2
// and 3, which then appear as buttons 0 and 1.
QVariantMap flags(bool store, bool friends, bool shortMessage, bool video) {
    return {{QStringLiteral("iTunes"), store},
            {QStringLiteral("Facebook"), friends},
            {QStringLiteral("Twitter"), shortMessage},
            {QStringLiteral("Video"), video}};
}

// Takes the common dialog type so that it serves both the action sheet and the share sheet. The
// cancel button is part of the result, so expected lists end with it.
QStringList buttonTitles(const ChoiceDialog& sheet) {
    QStringList titles;
    for (int i = 0; i < sheet.numberOfButtons(); ++i) {
        titles << sheet.buttonTitleAtIndex(i);
    }
    return titles;
}

// Holds a running interface and the menu under test. A test calls start before touching globals,
// root or menu, since SetUp prepares just the audio sink and the images; a test that loops over
// cases calls TearDown and SetUp itself between them.
class MusicActionSheetTest : public CoreFixture {
protected:
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
    // Created with the root view as its parent, so either the parent or TearDown may delete it.
    // The QPointer turns null in the first case, which makes the later delete harmless.
    QPointer<MainView> main;
    // Owned through a resettable pointer because some cases free the menu while its sheet or page
    // is still up.
    std::unique_ptr<MusicActionSheet> menu;

    void SetUp() override {
        // The base set-up comes first, since the bundle directory written to below belongs to it.
        CoreFixture::SetUp();
        AudioQueue::setSink(QStringLiteral("null"));
        const QString b = bundle.path() + QLatin1Char('/');
        writeImage(b + QStringLiteral("close.png"), 44, kClose);
        // The size of 30 is read back as the activity's image size, and the green is what the
        // rendering test looks for in the store tile, so both are tied to later checks.
        writeImage(b + MusicSearchActivity::ImageName, 30, QColor(20, 160, 20));
    }

    // The menu goes first, while the ads it may still have to resume exist, and settle then runs
    // the deletions it queued before the views and globals disappear. It also has to work when
    // start was never called, as happens after the last SetUp of a looping test, when these
    // pointers are all null.
    void TearDown() override {
        menu.reset();
        settle();
        delete main.data();
        // The shared pointer is cleared before the object is destroyed, so nothing can reach a
        // freed Globals through it.
        Globals::setShared(nullptr);
        globals.reset();
        window.reset();
        root.reset();
        CoreFixture::TearDown();
    }

    // The core on this system with one playing channel carrying the flags (none: no flags), the
    // standard main view as the view factory, and the menu made from the items.
    void start(const QString& system, const QVariantList& items, const QVariant& sharing = {}) {
        // The device is chosen before the interface starts, so everything built below already sees
        // the requested system version.
        useDevice(QStringLiteral("phone:system=") + system);
        QVariantMap settings{
            {QStringLiteral("Views"), QVariantList{}},
            {QStringLiteral("Channel Name"), QVariantList{QStringLiteral("One")}},
            {QStringLiteral("Channel URL"), QVariantList{QStringLiteral("http://127.0.0.1:1/s")}},
            {QStringLiteral("Store Host"), kStoreHost},
            {QStringLiteral("Share"), items},
            {QStringLiteral("Share Dictionary"),
             QVariantMap{{QStringLiteral("title"), QStringLiteral("Share this title")},
                         {QStringLiteral("cancel"), QStringLiteral("Cancel")}}}};
        // An invalid variant leaves the key out, which is different from four flags set to false.
        // The list has one entry because there is one channel.
        if (sharing.isValid()) {
            settings.insert(QStringLiteral("Channel Sharing"), QVariantList{sharing});
        }
        writePlist(QStringLiteral("Settings.plist"), settings);
        writePlist(QStringLiteral("Info.plist"),
                   QVariantMap{{QStringLiteral("UI"), QStringLiteral("no-such-edition")}});
        startInterfaceWithRadio(window, root, globals);
        // Placed 20 points down in the root view with a height of 460, which fills the rest of a
        // 480 point screen.
        main = new MainView(QRect(0, 20, 320, 460), globals->settings(), root->view());
        main->show();
        Clock::step(0.11);
        radio().playChannelWithoutPreroll(0);
        // Set once the channel plays, so the share texts have a title to fill in: "Now: %@"
        // becomes "Now: Harbour Lights - Lena Vask".
        radio().newTitle(QStringLiteral("Harbour Lights - Lena Vask"));
        // The items are read back from the loaded settings instead of being passed straight from
        // the argument, so the path through the settings file is covered too.
        menu =
            std::make_unique<MusicActionSheet>(Records::list(globals->settings().value("Share")),
                                               Records::map(globals->settings().value("Share Dictionary")));
    }

    Radio& radio() const { return *globals->radio(); }
    bool adsPaused() const { return globals->ads()->paused(); }
    // Counts occurrences in the whole log text. Looping tests expect exact numbers per case, so
    // they depend on start making new globals each time.
    int logCount(const char* line) const {
        return int(globals->logString().count(QString::fromLatin1(line)));
    }

    // Lets deleteLater and queued calls run.
    static void settle() {
        Clock::step(0);
        // Several rounds, because a handled event or a destructor may post further events that one
        // round would leave waiting.
        for (int i = 0; i < 3; ++i) {
            // Deferred deletions are asked for by type, since processEvents does not deliver them
            // when no event loop is running, as in a test body.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // Looks among the page's direct children so that a button nested deeper in the page's own
    // content is not mistaken for the close button. Gives null when no page is up.
    Button* closeButton() const {
        QWidget* page = menu->popupView();
        return page ? page->findChild<Button*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }
};

}  // namespace

// Flags NO, NO, YES, YES: the short-message and video items; the first is the compose sheet from
// system 5 on and its page before; the second is the video item's page.
TEST_F(MusicActionSheetTest, FlagsChooseTheItemsAndEachButtonOpensItsItem) {
    struct Case {
        const char* system;
        int button;
        bool compose;
        QString opens;
    };
    // The button number counts the offered buttons, not the items: with the first two flags off,
    // button 0 is item 2 and button 1 is item 3. The first two cases press the same button and
    // differ just in the system version.
    const std::vector<Case> cases = {
        {"5.1", 0, true, {}},
        {"4.3", 0, false, QStringLiteral("twitter")},
        {"5.1", 1, false, QStringLiteral("clips")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.system << " button " << c.button);
        start(QString::fromLatin1(c.system), fourItems(), flags(false, false, true, true));
        menu->showInView(root->view());
        ActionSheet* sheet = ActionSheet::frontmost();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet, menu->sheet());
        EXPECT_EQ(sheet->title(), "Share this title");
        EXPECT_EQ(buttonTitles(*sheet), (QStringList{"Short", "Video", "Cancel"}));
        // Cancel follows the offered items, so its index equals their number, here 2.
        EXPECT_EQ(sheet->cancelButtonIndex(), 2);
        EXPECT_TRUE(adsPaused());

        ASSERT_TRUE(sheet->pressButton(c.button));
        settle();
        EXPECT_EQ(ActionSheet::frontmost(), nullptr);
        EXPECT_EQ(menu->sheet(), nullptr);
        // The sheet is already gone here, yet the pause has to last until the page or compose
        // sheet that replaced it is closed.
        EXPECT_TRUE(adsPaused());
        if (c.compose) {
            ComposeSheet* compose = ComposeSheet::frontmost();
            ASSERT_NE(compose, nullptr);
            EXPECT_EQ(compose->text(), "Now: Harbour Lights - Lena Vask");
            EXPECT_TRUE(compose->image().isNull());  // no album art
            EXPECT_EQ(menu->popupView(), nullptr);
            ASSERT_TRUE(compose->pressButton(ComposeSheet::PostButtonIndex));
            settle();
        } else {
            // Tracked by QPointer because the menu lets go of the page before the widget itself is
            // destroyed: popupView is null first, and the wait below sees the page disappear.
            QPointer<VideoListView> page = qobject_cast<VideoListView*>(menu->popupView());
            ASSERT_NE(page, nullptr);
            // The page's search is the part of Content after the "videosearch:" prefix.
            EXPECT_EQ(page->search(), c.opens);
            EXPECT_EQ(ComposeSheet::frontmost(), nullptr);
            ASSERT_NE(closeButton(), nullptr);
            closeButton()->sendTouchUpInside();
            settle();
            EXPECT_EQ(menu->popupView(), nullptr);
            EXPECT_TRUE(testsupport::waitUntil([&] { return page.isNull(); }));  // gone
        }
        EXPECT_FALSE(adsPaused());
        // Exact counts catch what the state alone would hide, such as a resume and a second pause
        // while the sheet hands over to the page.
        EXPECT_EQ(logCount("ads: paused"), 1);
        EXPECT_EQ(logCount("ads: resumed"), 1);
        // Rebuilds the fixture for the next case. Ending on SetUp leaves the framework's own final
        // TearDown a prepared fixture to take apart.
        TearDown();
        SetUp();
    }
}

// Six items, every flag set: the action sheet offers the first four only; the share sheet still finds
// the sixth item's texts and store Content.
TEST_F(MusicActionSheetTest, SixItems) {
    QVariantList items = fourItems();
    // These two lie beyond the four the action sheet offers. The fifth supplies the longest text,
    // the sixth a second store address that differs from the first item's by its suffix.
    items << item(QStringLiteral("Fifth"), QStringLiteral("videosearch:facebook"),
                  QStringLiteral("A much longer text than any other for %@"))
          << item(QStringLiteral("Sixth"), kStore + QStringLiteral("&sixth"));
    start(QStringLiteral("4.3"), items, flags(true, true, true, true));
    menu->showInView(root->view());
    ASSERT_NE(ActionSheet::frontmost(), nullptr);
    EXPECT_EQ(buttonTitles(*ActionSheet::frontmost()),
              (QStringList{"Store", "Friends", "Short", "Video", "Cancel"}));
    // Maps each button to its item's index. With every flag set the two numberings agree, unlike
    // in the case with flags off.
    EXPECT_EQ(menu->sheetItems(), (QList<int>{0, 1, 2, 3}));

    const MusicActionSheet::SharePick pick =
        MusicActionSheet::pickShare(items, radio().currentTitle(), globals->settings());
    EXPECT_EQ(pick.text, "A much longer text than any other for Harbour Lights - Lena Vask");
    // The first item is a store item as well, so this shows the later one winning. The address
    // comes back with its %@ still unfilled.
    EXPECT_EQ(pick.storeContent, kStore + QStringLiteral("&sixth"));
}

TEST_F(MusicActionSheetTest, ShareTextIsTheLongestFilledTextWhenLongerThanTheTitle) {
    const QVariantMap settings{{QStringLiteral("Store Host"), kStoreHost}};
    // The two titles lie on either side of the fixed texts: 30 is shorter than both 40 and 55, 60
    // is longer than both.
    const QString title30(30, QLatin1Char('t'));
    const QString title60(60, QLatin1Char('t'));
    // Filled texts of 40 and 55 characters whatever the title.
    const QVariantMap text40 = item("a", "share:facebook", QString(40, QLatin1Char('a')));
    const QVariantMap text55 = item("b", "share:twitter", QString(55, QLatin1Char('b')));
    // Has the same length as text55 but another letter, so the result shows which of two equals
    // was kept.
    const QVariantMap other55 = item("c", "share:twitter", QString(55, QLatin1Char('c')));
    // With a title of 36 characters this fills to 5 + 36 = 41 and beats text40, although the raw
    // text has just 7 characters. Comparing lengths before filling would pick the wrong one.
    const QVariantMap withTitle = item("w", "share:twitter", QStringLiteral("Now: %@"));
    const QVariantMap noText = item("d", "share:facebook");
    // Fills to 90 + 30 = 120 characters with the short title, so it would win at once if its
    // Content were counted as a sharing item.
    const QVariantMap notSharing = item("e", "videosearch:x", QString(90, QLatin1Char('e')) + "%@");
    struct Case {
        const char* what;
        QVariantList items;
        QString title;
        QString text;
        QString store;
    };
    const std::vector<Case> cases = {
        {"55 beats 40 and the title", {text40, text55}, title30, QString(55, 'b'), {}},
        {"the filled text counts the title",
         {withTitle, text40},
         QString(36, 't'),
         "Now: " + QString(36, 't'),
         {}},
        {"the title beats both", {text40, text55}, title60, title60, {}},
        {"the first of equals", {text55, other55}, title30, QString(55, 'b'), {}},
        {"no Text never beats a title", {noText}, title30, title30, {}},
        {"no title, no Text: no text", {noText}, {}, {}, {}},
        {"only sharing items count", {notSharing}, title30, title30, {}},
        {"the last store item counts",
         {item("s1", kStore), text40, item("s2", kStore + "&2"),
          item("x", "https://127.0.0.1:1/WebObjects/")},
         title60,
         title60,
         kStore + "&2"},
        {"another host is no store item",
         {item("s", "http://127.0.0.2/WebObjects/MZStoreServices.woa/x")},
         title30,
         title30,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MusicActionSheet::SharePick pick = MusicActionSheet::pickShare(c.items, c.title, settings);
        EXPECT_EQ(pick.text, c.text);
        EXPECT_EQ(pick.storeContent, c.store);
    }
    // A text from the settings is read as text only: the one title goes to the first placeholder and
    // the others take nothing.
    EXPECT_EQ(MusicActionSheet::filledText(item("f", "share:twitter", "%s%d %@"), "T"), "T ");
    // No items, title or settings is valid input and gives an empty store address.
    EXPECT_TRUE(MusicActionSheet::pickShare({}, {}, {}).storeContent.isEmpty());
}

// System 6: the share sheet with the text, the album image and the store activity, which opens the
// store page over the root view below its top 20 points. The ads are left alone.
TEST_F(MusicActionSheetTest, ShareSheetOpensTheStorePage) {
    QVariantList items = fourItems();
    start(QStringLiteral("6.0"), items);  // no flags: the share sheet does not ask
    QImage album(120, 120, QImage::Format_RGB32);
    album.fill(kAlbum);
    // The album arrives before the sheet is shown, since the sheet's image is checked as soon as
    // it is up.
    radio().newAlbum(album);
    menu->showInView(root->view());
    ShareSheet* sheet = ShareSheet::frontmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet, menu->newSheet());
    // The filled texts have 29 characters for "F: " and 31 for "Now: ", against 26 for the bare
    // title, so the short-message text wins.
    EXPECT_EQ(sheet->text(), "Now: Harbour Lights - Lena Vask");
    EXPECT_EQ(sheet->image().pixelColor(60, 60), kAlbum);
    ASSERT_EQ(sheet->activities().size(), 1);
    EXPECT_EQ(sheet->activities()[0].type, "musicSearch");
    EXPECT_EQ(sheet->activities()[0].title, "iTunes");
    EXPECT_EQ(sheet->activities()[0].image.size(), QSize(30, 30));
    // The activity comes before the sheet's own Copy and Cancel, which is why pressing button 0
    // below runs the store search.
    EXPECT_EQ(buttonTitles(*sheet), (QStringList{"iTunes", "Copy", "Cancel"}));
    EXPECT_FALSE(adsPaused());

    ASSERT_TRUE(sheet->pressButton(0));
    settle();
    EXPECT_EQ(ShareSheet::frontmost(), nullptr);
    QPointer<iTunesSearchView> page = qobject_cast<iTunesSearchView*>(menu->popupView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentWidget(), root->view());
    EXPECT_EQ(page->geometry(), QRect(0, 20, 320, 460));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(View::backgroundColor(page), QColor(Qt::black));
    // Just the first word is compared, because the space after it is encoded in an address.
    EXPECT_TRUE(page->address().contains(QStringLiteral("term=Harbour")));
    Button* close = closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry(), QRect(0, 0, 44, 44));
    EXPECT_EQ(close->image().pixelColor(10, 10), kClose);
    // The button fills the page's top left 44 by 44 points and the page starts 20 points down, so
    // its centre (22, 22) is (22, 42) in the window. The hit test proves that nothing lies over
    // it.
    EXPECT_EQ(window->hitTest(QPointF(22, 42)), close);
    EXPECT_FALSE(adsPaused());

    const QImage shot = View::snapshot(window.get(), 2);
    EXPECT_TRUE(shot.save(testsupport::outputPath("music-action-sheet-store-page.png"), "PNG"));
    // The snapshot is taken at scale 2, so window point (22, 42) is pixel (44, 84).
    EXPECT_EQ(shot.pixelColor(2 * 22, 2 * 42), kClose);

    ASSERT_TRUE(window->tap(QPointF(22, 42)));
    settle();
    EXPECT_EQ(menu->popupView(), nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return page.isNull(); }));
    EXPECT_FALSE(adsPaused());
    // Checked as well as the state, since a pause followed by a resume would also leave the ads
    // running.
    EXPECT_EQ(logCount("ads: paused"), 0);
    EXPECT_EQ(logCount("ads: resumed"), 0);
}

// Without album art the channel's image is shared; without a store item the activity only closes the
// sheet.
TEST_F(MusicActionSheetTest, ShareSheetWithoutStoreItemOpensNothing) {
    // The Friends item alone has no store address, so the activity has nothing to open.
    start(QStringLiteral("6.0"), {fourItems()[1]});
    const QImage channel = radio().imageForChannel(radio().currentChannel());
    menu->showInView(root->view());
    ShareSheet* sheet = ShareSheet::frontmost();
    ASSERT_NE(sheet, nullptr);
    // Whether the channel has an image is left open: the sheet's image must be null exactly when
    // the channel's is, and the sizes are compared if there is one.
    EXPECT_EQ(sheet->image().isNull(), channel.isNull());
    if (!channel.isNull()) {
        EXPECT_EQ(sheet->image().size(), channel.size());
    }
    // The activity is still offered as button 0 without a store item; pressing it closes the sheet
    // and brings up no page.
    ASSERT_TRUE(sheet->pressButton(0));
    settle();
    EXPECT_EQ(ShareSheet::frontmost(), nullptr);
    EXPECT_EQ(menu->popupView(), nullptr);
    EXPECT_FALSE(adsPaused());
    EXPECT_EQ(logCount("ads: paused"), 0);
}

// Every way out of the menu resumes what it paused, once; what pauses nothing resumes nothing.
TEST_F(MusicActionSheetTest, AdsPauseAndResumeBalance) {
    // The ways to end a showing of the menu. Each is run against a fresh interface, and the shared
    // checks after the switch apply to all of them.
    enum class Way {
        Cancel,
        PageThenClose,
        ComposePost,
        ComposeCancel,
        NoFlags,
        FreedWithSheet,
        FreedWithPage,
        NoPage,
        PageGoesElsewhere,
        ShareSheetCopy,
        ShareSheetCancel,
        ShownAgain
    };
    struct Case {
        const char* what;
        Way way;
        const char* system;
        // The expected number of pauses and equally of resumes, since the two have to balance.
        int pauses;
    };
    const std::vector<Case> cases = {
        {"cancel", Way::Cancel, "5.1", 1},
        {"page, then close", Way::PageThenClose, "5.1", 1},
        {"compose posted", Way::ComposePost, "5.1", 1},
        {"compose cancelled", Way::ComposeCancel, "5.1", 1},
        {"no flags", Way::NoFlags, "5.1", 0},
        {"freed with the sheet up", Way::FreedWithSheet, "4.3", 1},
        {"freed with the page up", Way::FreedWithPage, "4.3", 1},
        {"the factory gives no page", Way::NoPage, "4.3", 1},
        {"the page goes some other way", Way::PageGoesElsewhere, "4.3", 1},
        {"share sheet copy", Way::ShareSheetCopy, "6.0", 0},
        {"share sheet cancel", Way::ShareSheetCancel, "6.0", 0},
        {"shown again over itself", Way::ShownAgain, "4.3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVariantList items = fourItems();
        // Item 3 is button 1 under the flags used here. For NoPage its Content is one the view
        // factory has no page for, so the press leads nowhere.
        items[3] = item(QStringLiteral("Video"), c.way == Way::NoPage ? QStringLiteral("nothing:here")
                                                                      : QStringLiteral("videosearch:clips"));
        start(QString::fromLatin1(c.system), items,
              c.way == Way::NoFlags ? QVariant() : QVariant(flags(false, false, true, true)));
        menu->showInView(root->view());
        // One of these two is null depending on the system version, and both are null without
        // flags, so each case tests the pointer it needs before using it.
        ActionSheet* sheet = ActionSheet::frontmost();
        ShareSheet* share = ShareSheet::frontmost();
        switch (c.way) {
            case Way::Cancel:
                ASSERT_TRUE(sheet && sheet->pressButton(sheet->cancelButtonIndex()));
                break;
            case Way::PageThenClose:
                ASSERT_TRUE(sheet && sheet->pressButton(1));
                settle();
                ASSERT_NE(menu->popupView(), nullptr);
                EXPECT_TRUE(adsPaused());
                menu->viewClosePressed();
                // The pause was given up by the first press, so this one must not resume again;
                // the resume count after the switch would show 2 if it did.
                menu->viewClosePressed();  // a second press changes nothing
                break;
            case Way::ComposePost:
            case Way::ComposeCancel:
                ASSERT_TRUE(sheet && sheet->pressButton(0));
                settle();
                ASSERT_NE(ComposeSheet::frontmost(), nullptr);
                EXPECT_TRUE(adsPaused());
                ComposeSheet::frontmost()->pressButton(
                    c.way == Way::ComposePost ? ComposeSheet::PostButtonIndex : 0);
                break;
            case Way::NoFlags:
                EXPECT_EQ(sheet, nullptr);
                EXPECT_EQ(menu->sheet(), nullptr);
                break;
            case Way::FreedWithSheet:
                ASSERT_NE(sheet, nullptr);
                // Destroying the menu has to take its sheet down and resume the ads, because
                // nobody is left to do either later.
                menu.reset();
                settle();
                EXPECT_EQ(ActionSheet::frontmost(), nullptr);
                break;
            case Way::FreedWithPage: {
                ASSERT_TRUE(sheet && sheet->pressButton(1));
                settle();
                QPointer<QWidget> page = menu->popupView();
                ASSERT_NE(page, nullptr);
                menu.reset();
                settle();
                EXPECT_TRUE(testsupport::waitUntil([&] { return page.isNull(); }));
                break;
            }
            case Way::NoPage:
                ASSERT_TRUE(sheet && sheet->pressButton(1));
                settle();
                // The sheet has closed and no page followed, so no close button will ever be
                // pressed; the menu has to give the pause back by itself.
                EXPECT_EQ(menu->popupView(), nullptr);
                break;
            case Way::PageGoesElsewhere:
                ASSERT_TRUE(sheet && sheet->pressButton(1));
                settle();
                ASSERT_NE(menu->popupView(), nullptr);
                // Deletes the page without going through the menu, which must notice this and
                // still resume the ads.
                delete menu->popupView();
                break;
            case Way::ShareSheetCopy:
            case Way::ShareSheetCancel:
                ASSERT_NE(share, nullptr);
                EXPECT_FALSE(adsPaused());
                share->pressButton(c.way == Way::ShareSheetCopy ? share->copyButtonIndex()
                                                                : share->cancelButtonIndex());
                break;
            case Way::ShownAgain:
                ASSERT_NE(sheet, nullptr);
                // Shown while its first sheet is still up: the new sheet replaces the old one and
                // the pause already held is carried on, so the log counts one pause and not two.
                menu->showInView(root->view());
                settle();
                ASSERT_NE(ActionSheet::frontmost(), nullptr);
                EXPECT_NE(ActionSheet::frontmost(), sheet);
                EXPECT_EQ(ActionSheet::visibleSheets().size(), 1);
                EXPECT_TRUE(adsPaused());
                ActionSheet::frontmost()->pressButton(ActionSheet::frontmost()->cancelButtonIndex());
                break;
        }
        settle();
        EXPECT_FALSE(adsPaused());
        // Two of the cases have freed the menu by now. In the others it must also know that it
        // holds no pause, as a stale flag would cause an extra resume later.
        if (menu) {
            EXPECT_FALSE(menu->holdsAdsPause());
        }
        EXPECT_EQ(logCount("ads: paused"), c.pauses);
        EXPECT_EQ(logCount("ads: resumed"), c.pauses);
        TearDown();
        SetUp();
    }
}

// A pause the menu does not hold is not its to resume.
TEST_F(MusicActionSheetTest, LeavesOtherPausesAlone) {
    start(QStringLiteral("6.0"), fourItems());
    // Taken directly on the ads, on a system where the menu opens a share sheet and does not pause
    // by itself, so closing the store page must leave this pause in place.
    globals->ads()->pause();
    menu->showInView(root->view());
    ASSERT_NE(ShareSheet::frontmost(), nullptr);
    ShareSheet::frontmost()->pressButton(0);
    settle();
    ASSERT_NE(menu->popupView(), nullptr);
    menu->viewClosePressed();
    EXPECT_TRUE(adsPaused());
}

// The player page's share button keeps one menu for the page's life.
TEST_F(MusicActionSheetTest, PlayerShareButtonShowsTheMenu) {
    start(QStringLiteral("5.1"), fourItems(), flags(true, false, false, true));
    auto* player = new PlayerView(QRect(0, 0, 320, 411), root->view());
    player->firstInit();
    player->show();
    ASSERT_NE(player->extraButton(), nullptr);
    // The menu is not built with the page but on the first press of the button; later presses
    // reuse it, as the pointer comparison further down shows.
    EXPECT_EQ(player->actionSheet(), nullptr);
    player->extraButton()->sendTouchUpInside();
    MusicActionSheet* first = player->actionSheet();
    ASSERT_NE(first, nullptr);
    ActionSheet* sheet = ActionSheet::frontmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(buttonTitles(*sheet), (QStringList{"Store", "Video", "Cancel"}));
    EXPECT_TRUE(adsPaused());
    sheet->pressButton(sheet->cancelButtonIndex());
    settle();
    EXPECT_FALSE(adsPaused());
    player->extraButton()->sendTouchUpInside();
    EXPECT_EQ(player->actionSheet(), first);
    ASSERT_NE(ActionSheet::frontmost(), nullptr);
    EXPECT_TRUE(adsPaused());
    // Deleted with the second sheet still up, so this covers the owner disappearing in the middle
    // of a showing. The root view is its parent, but the test deletes it explicitly to control the
    // moment.
    delete player;  // the menu goes with the page and resumes
    settle();
    EXPECT_EQ(ActionSheet::frontmost(), nullptr);
    EXPECT_FALSE(adsPaused());
}

TEST_F(MusicActionSheetTest, RendersTheActionSheetAndTheShareSheet) {
    start(QStringLiteral("5.1"), fourItems(), flags(false, true, true, true));
    menu->showInView(root->view());
    ActionSheet* sheet = ActionSheet::frontmost();
    ASSERT_NE(sheet, nullptr);
    // The panel moves into place, so the snapshot waits until it rests on the last row.
    // QRect::bottom is top + height - 1, hence height - 1 and not height.
    ASSERT_TRUE(testsupport::waitUntil([&] { return sheet->panelFrame().bottom() == window->height() - 1; }));
    const QImage actionShot = View::snapshot(sheet, 2);
    ASSERT_TRUE(actionShot.save(testsupport::outputPath("music-action-sheet.png")));
    // Four buttons (three items and cancel) with ink on each.
    for (int i = 0; i < 4; ++i) {
        const QRect frame = sheet->buttonFrame(i);
        ASSERT_FALSE(frame.isEmpty()) << i;
        const QImage button = actionShot.copy(QRect(frame.topLeft() * 2, frame.size() * 2));
        // Sampled near the top edge, above the label, and taken as the button's background. Ink is
        // then whatever differs from it by more than 80 in lightness, so the check does not depend
        // on the button's colour.
        const QColor middle = button.pixelColor(button.width() / 2, 4);
        const QRect ink = testsupport::inkBounds(button, [&](const QColor& colour) {
            return std::abs(colour.lightness() - middle.lightness()) > 80;
        });
        EXPECT_FALSE(ink.isEmpty()) << i;
    }
    // Closes the first sheet so that the same menu can be shown again below.
    sheet->pressButton(sheet->cancelButtonIndex());
    settle();

    // The device changes while the menu lives on, so this also shows that the kind of sheet is
    // chosen at each showing and not when the menu is made.
    useDevice(QStringLiteral("phone:system=6.0"));
    QImage album(120, 120, QImage::Format_RGB32);
    album.fill(kAlbum);
    radio().newAlbum(album);
    menu->showInView(root->view());
    ShareSheet* share = ShareSheet::frontmost();
    ASSERT_NE(share, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return share->panelFrame().bottom() == window->height() - 1; }));
    const QImage shareShot = View::snapshot(share, 2);
    ASSERT_TRUE(shareShot.save(testsupport::outputPath("music-share-sheet.png")));
    const QRect imageFrame = share->imageFrame();
    ASSERT_FALSE(imageFrame.isEmpty());
    // The frame is in points and the snapshot has two pixels per point, so the centre is doubled.
    // Bounds are used instead of equality to allow for scaling and blending of the album colour.
    const QColor image = shareShot.pixelColor(imageFrame.center() * 2);
    EXPECT_GT(image.red(), 180) << image.name().toStdString();
    EXPECT_LT(image.blue(), 60) << image.name().toStdString();
    // The store tile shows its green icon.
    const QRect tile = share->buttonFrame(0);
    // The icon's colour (20, 160, 20) meets both limits, green above 130 and red below 60, while
    // white or grey parts of the tile fail the one on red or the one on green.
    const QRect green =
        testsupport::inkBounds(shareShot.copy(QRect(tile.topLeft() * 2, tile.size() * 2)),
                               [](const QColor& c) { return c.green() > 130 && c.red() < 60; });
    EXPECT_FALSE(green.isEmpty());
}

// The standard navigation container: building under the theme, push and pop slides on the stepping
// clock with their page callbacks and notifications, popTo, the popup, the close button, the kit's own
// back button, the registry's part in closing, and the hit-test rule, pure and through real taps.
#include "ui/NavigationView.h"

#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/Image.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationBar.h"
#include "platform/views/StretchableImage.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"
#include "ui/BasicTheme.h"
#include "ui/CustomNavigationBar.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPointer>

#include <memory>

namespace {

// Half the font size per character, and the font size plus 4 high.
QSizeF formula(const QString& text, const QFont& font) {
    // Widths and heights can then be worked out by hand: "Root" at 11 points is 4 × 11 / 2 = 22
    // wide and 11 + 4 = 15 high, whatever fonts the machine has.
    const double size = Fonts::pointSize(font);
    return QSizeF(text.size() * size / 2, size + 4);
}

// A page answering every callback, recording what it hears in a log shared by the pages of a test.
class Page : public QWidget {
    Q_OBJECT
public:
    // Pages built without a log still answer activate and deactivate but write nothing. The log is
    // a raw pointer, so the list must outlive every callback the page hears.
    Page(const QString& title, const QString& name, QStringList* log = nullptr)
        : _title(title), _name(name), _log(log) {
        View::setBackgroundColor(this, QColor(30, 60, 200));
    }

    // The container takes plain QWidget pointers, so Page shares no interface with it. Q_INVOKABLE
    // puts these methods in Qt's meta-object, where they can be found and called by name; renaming
    // one or changing its parameters changes what a caller can find.
    Q_INVOKABLE QString title() const { return _title; }
    Q_INVOKABLE QString navigationName() const { return _name; }
    Q_INVOKABLE void subviewWillClose(QWidget* view) { closed.append(view); }
    Q_INVOKABLE void willAddChild(QWidget* view) { added.append(view); }
    Q_INVOKABLE void activate() { record(QStringLiteral("activate ")); }
    Q_INVOKABLE void deactivate() { record(QStringLiteral("deactivate ")); }

    // The pointers turn null when the widget is deleted, so a test has to compare entries with the
    // closed page before settle() runs the deferred deletions.
    QList<QPointer<QWidget>> closed;
    QList<QPointer<QWidget>> added;

private:
    void record(const QString& what) {
        if (_log) {
            _log->append(what + _name);
        }
    }

    QString _title;
    QString _name;
    // Not owned; null for pages whose callbacks a test does not follow.
    QStringList* _log;
};

// The standard look, closable, with a 50-point bar drawn from a red picture.
class PictureTheme : public BasicTheme {
public:
    QImage contentbarImage() const override {
        // 640 × 100 pixels at a ratio of 2 make 320 × 50 points, the width of kFrame by the bar
        // height given below. Without the ratio the picture would count as twice that size.
        QImage image(640, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        image.setDevicePixelRatio(2);
        return image;
    }
    // Set in the theme, so even a container asked for as not closable gets a close button.
    bool naviClosable() const override { return true; }
    // Different from the standard 44, so a bar height fixed anywhere in the layout would show up
    // in the geometry checks.
    double naviBarHeight() const override { return 50; }
};

// 44 points of bar and 392 of content. The window is 480 high, so the container leaves 44 points
// free below it, and a popup measured by the window differs from one measured by the container.
constexpr QRect kFrame(0, 0, 320, 436);
// The content under the 44-point bar.
constexpr QRect kContent(0, 0, 320, 392);
// "navigation_back.png" is 40 points wide.
constexpr int kBackImageWidth = 40;

// Gives each test a shared Globals with the standard theme, a shown 320 × 480 window, text widths
// from formula() and a clock that moves only when stepped. The three navigation notifications are
// collected by name in posted, in the order they arrive.
class NavigationViewTest : public CoreFixture {
protected:
    // The delegate of the containers it makes, so it has to outlive those still in the window;
    // TearDown releases the two in that order.
    std::unique_ptr<Globals> globals;
    std::unique_ptr<Window> window;
    // Serves only as the identity the handlers are registered under, so one call can remove them
    // all.
    QObject observer;
    QStringList posted;

    void SetUp() override {
        CoreFixture::SetUp();
        // Both pictures have to be in the bundle before a container is built, since building looks
        // them up. A test that wants no back image deletes the file before it calls open().
        writeImage(bundle.path() + QStringLiteral("/close.png"), 30, Qt::white);
        writeImage(bundle.path() + QStringLiteral("/navigation_back.png"), kBackImageWidth,
                   QColor(90, 90, 90));
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        globals->setTheme(std::make_shared<BasicTheme>());
        Fonts::setMeasure(formula);
        // With real time the half-way positions would depend on the machine. Stepped, a slide
        // stands still until Clock::step moves it by an exact amount.
        Clock::setStepping(true);
        window = std::make_unique<Window>(QRect(0, 0, 320, 480));
        window->show();
        // The lambda keeps a copy of the name pointer, not a reference to the loop variable. It
        // points to a string literal, so it stays valid after the loop.
        for (const char* name : {"NavigationNeedsTitlebar", "NavigationFreesTitlebar", "NavigationClosed"}) {
            NotificationCenter::defaultCenter().addObserver(
                &observer, QLatin1String(name), [this, name](const QVariant&) { posted.append(name); });
        }
    }

    void TearDown() override {
        // The handlers write to posted through this, so they go first; nothing posted while the
        // window is taken down can reach them.
        NotificationCenter::defaultCenter().removeObserver(&observer);
        // Containers still on the screen go with the window. Settling next runs the deletions left
        // waiting while globals, their delegate, still exists.
        window.reset();
        settle();
        globals.reset();
        settle();
        // An empty function brings back real text measuring, so formula() does not leak into later
        // tests.
        Fonts::setMeasure({});
        CoreFixture::TearDown();
    }

    // Runs the deletions put off with deleteLater. The tests start no event loop, so without this
    // call a removed container or page would stay alive and its QPointer would not turn null.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A closable container under the name, on the screen, holding a root page.
    QPointer<NavigationView> open(QWidget* root, const QString& name = QStringLiteral("toot")) {
        // Making the container also registers it under the name, which naviViewWithName finds from
        // then on.
        NavigationView* navi = globals->newClosableNaviWithFrame(kFrame, QStringLiteral("Root"), name);
        // The window now owns the container. Qt hides a widget when its parent is set, hence the
        // show() after it.
        navi->setParent(window.get());
        navi->show();
        // With a null root the page stack stays empty while the bar still has its "Root" item.
        if (root) {
            navi->setView(root);
        }
        return navi;
    }

    // Pushes and lets the slide end.
    static void pushed(NavigationView* navi, QWidget* page) {
        navi->pushView(page);
        // One step of the full duration ends the slide, so the container takes input again and a
        // further push or pop can follow.
        Clock::step(NavigationView::kSlideDuration);
    }

    static QStringList barTitles(const NavigationBar* bar) {
        QStringList titles;
        // From the root item up to the top one, the same order as pages().
        for (const NavigationItem* item : bar->items()) {
            titles.append(item->title());
        }
        return titles;
    }

    static Button* closeButton(const NavigationView* navi) {
        // The close button sits on the bar's first item, so it is found even with pages pushed on
        // top. Without one the cast gives nullptr. The bar must have an item, which is no longer
        // so after a popTo that removed everything.
        return qobject_cast<Button*>(navi->naviBar()->items().first()->leftItem());
    }
};

}  // namespace

TEST_F(NavigationViewTest, BuildingGivesABlackBarWithTheTitleAndCloseButtonOverTheContentArea) {
    const QPointer<NavigationView> navi = open(nullptr);
    NavigationBar* bar = navi->naviBar();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 320, 44));
    EXPECT_EQ(bar->barStyle(), NavigationBar::BarStyle::Black);
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(qobject_cast<CustomNavigationBar*>(bar), nullptr);  // the standard theme has no bar picture
    EXPECT_EQ(barTitles(bar), QStringList{QStringLiteral("Root")});
    Button* close = closeButton(navi);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->size(), QSize(44, 44));
    EXPECT_EQ(Image::pointSize(close->image()), QSizeF(30, 30));
    // In the container's coordinates: it starts under the bar and gets 436 - 44 = 392. The content
    // bounds on the next line describe the same area from its own origin, hence y 0.
    EXPECT_EQ(navi->contentView()->geometry(), QRect(0, 44, 320, 392));
    EXPECT_EQ(navi->contentBounds(), kContent);
    // The popup area is the whole window, 480 high, and not the container's 436.
    EXPECT_EQ(navi->popupBounds(), QRect(0, 0, 320, 480));
    EXPECT_EQ(navi->topView(), nullptr);
    // The back image, stretchable by half its size.
    EXPECT_EQ(StretchableImage::leftCapWidth(navi->backImage()), kBackImageWidth / 2);
    EXPECT_EQ(StretchableImage::topCapHeight(navi->backImage()), kBackImageWidth / 2);
    EXPECT_EQ(navi->delegate(), globals.get());

    // The content area follows the container's height.
    navi->resize(320, 336);
    // Applies the new size at once instead of waiting for a layout pass: 336 - 44 = 292.
    View::layoutSubviews(navi);
    EXPECT_EQ(navi->contentView()->geometry(), QRect(0, 44, 320, 292));
}

// A close button appears if either the theme or the creating call asks for one; only the basic
// theme with the plain call goes without. The theme alone sets the bar's height and class.
TEST_F(NavigationViewTest, TheThemeDecidesCloseButtonBarHeightAndBarPicture) {
    struct Case {
        const char* theme;
        bool closableVariant;
        bool hasClose;
    };
    for (const Case c : {Case{"basic", false, false}, Case{"basic", true, true}, Case{"picture", false, true},
                         Case{"picture", true, true}}) {
        const bool picture = QByteArray(c.theme) == "picture";
        // Both branches are turned into the base pointer because a conditional expression needs
        // one common type.
        globals->setTheme(picture ? std::shared_ptr<Theme>(std::make_shared<PictureTheme>())
                                  : std::shared_ptr<Theme>(std::make_shared<BasicTheme>()));
        // These containers are never put into a window, so the test owns them and deletes them
        // itself.
        std::unique_ptr<NavigationView> navi(
            c.closableVariant
                ? globals->newClosableNaviWithFrame(kFrame, QStringLiteral("T"), QStringLiteral("n"))
                : globals->newNaviWithFrame(kFrame, QStringLiteral("T"), QStringLiteral("n")));
        const std::string label = std::string(c.theme) + (c.closableVariant ? " closable" : " plain");
        EXPECT_EQ(closeButton(navi.get()) != nullptr, c.hasClose) << label;
        const int b = picture ? 50 : 44;
        EXPECT_EQ(navi->naviBar()->height(), b) << label;
        // For the picture theme b is 50, so the content starts at y 50 and is 436 - 50 = 386 high.
        EXPECT_EQ(navi->contentView()->geometry(), QRect(0, b, 320, 436 - b)) << label;
        if (c.hasClose) {
            EXPECT_EQ(closeButton(navi.get())->size(), QSize(b, b)) << label;
        }
        auto* custom = qobject_cast<CustomNavigationBar*>(navi->naviBar());
        EXPECT_EQ(custom != nullptr, picture) << label;
        if (custom) {
            // The picture alone, over the whole bar.
            const QImage image = View::snapshot(custom, 2);
            // At scale 2 the 320 × 50 bar becomes 640 × 100 pixels. The two points lie near
            // opposite corners, so a picture drawn at the wrong size or place would miss one of
            // them.
            EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::red)) << label;
            EXPECT_EQ(image.pixelColor(630, 90), QColor(Qt::red)) << label;
        }
        EXPECT_EQ(globals->naviViewWithName(QStringLiteral("n")), navi.get()) << label;
        // Destroying the container is enough to free its name; no close call comes first.
        navi.reset();
        EXPECT_EQ(globals->naviViewWithName(QStringLiteral("n")), nullptr) << label;
    }
}

// A push does its bookkeeping at once and only the painted frames take time. The test therefore
// checks the callbacks, the bar, the stack and the target frames before the first step, then
// follows the slide to its end. A page without a title gets the item title "no title".
TEST_F(NavigationViewTest, PushSlidesThePageInUnderANewItemWithTheCustomBackButton) {
    struct Case {
        bool titled;
        const char* itemTitle;
    };
    for (const Case c : {Case{true, "Second"}, Case{false, "no title"}}) {
        posted.clear();
        auto* root = new Page(QStringLiteral("Root page"), QStringLiteral("root"));
        const QPointer<NavigationView> navi = open(root, QStringLiteral("push"));
        QWidget* page = c.titled
                            ? static_cast<QWidget*>(new Page(QStringLiteral("Second"), QStringLiteral("b")))
                            : new QWidget;
        navi->pushView(page);
        const std::string label = c.itemTitle;

        // At once: the callbacks, the item, the notification, interaction off, the model frames.
        ASSERT_EQ(root->added.size(), 1) << label;
        EXPECT_EQ(root->added.first(), page) << label;
        EXPECT_EQ(barTitles(navi->naviBar()),
                  (QStringList{QStringLiteral("Root"), QLatin1String(c.itemTitle)}))
            << label;
        // One entry only: setting the root page in open() posted nothing, and the bar is asked for
        // when the second page arrives.
        EXPECT_EQ(posted, QStringList{QStringLiteral("NavigationNeedsTitlebar")}) << label;
        EXPECT_FALSE(View::isUserInteractionEnabled(navi)) << label;
        EXPECT_EQ(navi->pages(), (QList<QWidget*>{root, page})) << label;
        EXPECT_EQ(navi->topView(), page) << label;
        // Animator::frame is where the slide will end, geometry() where the widget is painted now.
        // Right after the push the new page's frame is already at x 0 while its geometry is still
        // at 320, and the root's frame is at -320 while it is painted at 0.
        EXPECT_EQ(Animator::frame(page), QRectF(kContent)) << label;
        EXPECT_EQ(Animator::frame(root), QRectF(-320, 0, 320, 392)) << label;
        // The back button: "Root" (4 × 5.5 = 22) + 40 - 20 wide, the bar less 6 high, the back image behind.
        auto* back = qobject_cast<Button*>(navi->naviBar()->topItem()->leftItem());
        ASSERT_NE(back, nullptr) << label;
        // That is 22 + 40 - 20 = 42 wide and 44 - 6 = 38 high.
        EXPECT_EQ(back->size(), QSize(int(22 + kBackImageWidth - 20), 38)) << label;
        EXPECT_EQ(back->currentTitle(), QStringLiteral("Root")) << label;
        EXPECT_EQ(Fonts::pointSize(back->titleLabel()->font()), 11) << label;
        EXPECT_EQ(back->titleEdgeInsets().left, 10) << label;
        EXPECT_EQ(back->titleEdgeInsets().right, 5) << label;
        EXPECT_TRUE(StretchableImage::isStretchable(back->backgroundImage())) << label;

        // Painted: from the right, half way at half time (ease-in-out), in place at the end.
        EXPECT_EQ(page->geometry(), QRect(320, 0, 320, 392)) << label;
        EXPECT_EQ(root->geometry(), QRect(0, 0, 320, 392)) << label;
        Clock::step(NavigationView::kSlideDuration / 2);
        // The easing is symmetric, so half the time covers exactly half of the 320 points: the
        // page is at 160 and the root at -160, edge to edge.
        EXPECT_EQ(page->x(), 160) << label;
        EXPECT_EQ(root->x(), -160) << label;
        EXPECT_FALSE(View::isUserInteractionEnabled(navi)) << label;
        Clock::step(NavigationView::kSlideDuration / 2);
        EXPECT_EQ(page->geometry(), kContent) << label;
        EXPECT_EQ(root->x(), -320) << label;
        EXPECT_TRUE(View::isUserInteractionEnabled(navi)) << label;
        EXPECT_EQ(posted, QStringList{QStringLiteral("NavigationNeedsTitlebar")}) << label;

        // Nothing happens for no page.
        navi->pushView(nullptr);
        EXPECT_EQ(navi->pages().size(), 2) << label;
        // Leaves the window empty and the name free for the next round.
        View::removeFromSuperview(navi);
        settle();
    }
}

// The root page has nothing under it to slide back to, so popping it closes the whole container:
// the notification goes out, the registry forgets the name and the container leaves the window,
// all inside popView() and without a clock step.
TEST_F(NavigationViewTest, PopOnOnePageClosesTheContainerAtOnceThroughTheRegistry) {
    auto* root = new Page(QStringLiteral("Root page"), QStringLiteral("root"));
    const QPointer<NavigationView> navi = open(root);
    ASSERT_EQ(globals->naviViewWithName(QStringLiteral("toot")), navi);

    navi->popView();
    EXPECT_EQ(posted, QStringList{QStringLiteral("NavigationClosed")});
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("toot")), nullptr);
    EXPECT_EQ(Animator::animationCount(root), 0);  // the page is not animated
    EXPECT_TRUE(root->closed.isEmpty());
    // The deletion is put off, so the container outlives the popView() call running in it, and
    // root, which it owns, can still be read above.
    ASSERT_FALSE(navi.isNull());
    EXPECT_EQ(navi->parentWidget(), nullptr);  // off the screen
    settle();
    EXPECT_TRUE(navi.isNull());
}

TEST_F(NavigationViewTest, PopOnTwoPagesSlidesTheTopPageOutAndTheBarFollows) {
    // Through the back button (the bar pops its item and asks the container) or called by a page (the
    // container pops the item itself): either way the bar ends with one item per page.
    for (const bool viaBackButton : {true, false}) {
        const std::string label = viaBackButton ? "back button" : "popView";
        posted.clear();
        auto* root = new Page(QStringLiteral("Root page"), QStringLiteral("root"));
        const QPointer<NavigationView> navi = open(root, QStringLiteral("pop"));
        const QPointer<Page> top = new Page(QStringLiteral("Top"), QStringLiteral("top"));
        pushed(navi, top);
        // The push posted NavigationNeedsTitlebar; cleared so that only the pop's notifications
        // count.
        posted.clear();

        if (viaBackButton) {
            auto* back = qobject_cast<Button*>(navi->naviBar()->topItem()->leftItem());
            ASSERT_NE(back, nullptr) << label;
            back->sendTouchUpInside();
        } else {
            navi->popView();
        }
        // The page underneath, which comes back into view, is the one told, and it is given the
        // page that leaves.
        ASSERT_EQ(root->closed.size(), 1) << label;
        EXPECT_EQ(root->closed.first(), top) << label;
        // The item goes when the slide starts but the page leaves the stack only when it ends, so
        // during the slide the bar has one item and pages() still has two.
        EXPECT_EQ(barTitles(navi->naviBar()), QStringList{QStringLiteral("Root")}) << label;
        EXPECT_FALSE(View::isUserInteractionEnabled(navi)) << label;
        EXPECT_EQ(Animator::frame(root), QRectF(kContent)) << label;
        // The way out mirrors the push: root returns from -320 to 0 and the top page goes from 0
        // to 320, passing 160 at half time.
        EXPECT_EQ(Animator::frame(top), QRectF(320, 0, 320, 392)) << label;
        EXPECT_TRUE(posted.isEmpty()) << label;

        Clock::step(NavigationView::kSlideDuration / 2);
        EXPECT_EQ(top->x(), 160) << label;
        EXPECT_EQ(navi->pages().size(), 2) << label;
        Clock::step(NavigationView::kSlideDuration / 2);
        EXPECT_EQ(navi->pages(), QList<QWidget*>{root}) << label;
        // Posted at the end of the slide, when a single page is left, and not at its start.
        EXPECT_EQ(posted, QStringList{QStringLiteral("NavigationFreesTitlebar")}) << label;
        EXPECT_TRUE(View::isUserInteractionEnabled(navi)) << label;
        EXPECT_EQ(globals->naviViewWithName(QStringLiteral("pop")), navi) << label;
        settle();
        EXPECT_TRUE(top.isNull()) << label;
        View::removeFromSuperview(navi);
        settle();
    }
}

// popTo goes down from the top until a page's navigationName matches. "a" drops b and keeps two
// pages; "none" matches nothing, so even the root goes and the bar is emptied, yet the container
// stays registered and on the screen; "b" is already on top, so nothing is removed but b is still
// told, with itself as the closing page.
TEST_F(NavigationViewTest, PopToRemovesPagesDownToTheNamedOne) {
    struct Case {
        const char* name;
        int pagesLeft;
        QStringList items;
        const char* closedBy;  // the page told of the closing, none for nullptr
    };
    const QStringList all{QStringLiteral("Root"), QStringLiteral("A"), QStringLiteral("B")};
    for (const Case& c :
         {Case{"a", 2, all.mid(0, 2), "a"}, Case{"none", 0, {}, nullptr}, Case{"b", 3, all, "b"}}) {
        const std::string label = c.name;
        auto* root = new Page(QStringLiteral("Root page"), QStringLiteral("root"));
        const QPointer<NavigationView> navi = open(root, QStringLiteral("popto"));
        auto* a = new Page(QStringLiteral("A"), QStringLiteral("a"));
        auto* b = new Page(QStringLiteral("B"), QStringLiteral("b"));
        pushed(navi, a);
        pushed(navi, b);
        posted.clear();

        navi->popTo(QLatin1String(c.name));
        EXPECT_EQ(navi->pages().size(), c.pagesLeft) << label;
        EXPECT_EQ(barTitles(navi->naviBar()), c.items) << label;
        EXPECT_TRUE(posted.isEmpty()) << label;                                        // no notification
        EXPECT_EQ(globals->naviViewWithName(QStringLiteral("popto")), navi) << label;  // the container stays
        EXPECT_EQ(navi->parentWidget(), window.get()) << label;
        if (c.closedBy) {
            // The case table is built before the pages, so it holds a name that is turned into the
            // page here.
            Page* found = QByteArray(c.closedBy) == "a" ? a : b;
            ASSERT_EQ(found->closed.size(), 1) << label;
            // This has to come before settle(): for "a" the removed page b is deleted there, and
            // the recorded pointer would then be null.
            EXPECT_EQ(found->closed.first(), b) << label;  // the page on top when popTo began
            EXPECT_EQ(Animator::frame(found), QRectF(kContent)) << label;
            EXPECT_EQ(navi->topView(), found) << label;
        } else {
            EXPECT_EQ(navi->topView(), nullptr) << label;
        }
        // The root is not told in any case, not even when it is removed itself.
        EXPECT_TRUE(root->closed.isEmpty()) << label;
        View::removeFromSuperview(navi);
        settle();
    }
}

TEST_F(NavigationViewTest, PopupSlidesUpOverTheWindowAndClosesAlone) {
    struct Case {
        int style;
        bool titled;
        const char* title;
        bool done;
    };
    // Style 0 gives the button with the close picture, 1 and 2 the Done button. An untitled page
    // makes the title "popup".
    for (const Case c : {Case{0, true, "Help", false}, Case{0, false, "popup", false},
                         Case{1, false, "popup", true}, Case{2, true, "Help", true}}) {
        const std::string label = std::to_string(c.style) + " " + c.title;
        posted.clear();
        auto* root = new Page(QStringLiteral("Root page"), QStringLiteral("root"));
        const QPointer<NavigationView> navi = open(root, QStringLiteral("popup"));
        const QPointer<QWidget> page =
            c.titled ? static_cast<QWidget*>(new Page(QStringLiteral("Help"), QStringLiteral("help")))
                     : new QWidget;
        // Leaves the style out, which shows that the default is style 0.
        if (c.style == 0 && !c.titled) {
            navi->popupView(page);
        } else {
            navi->popupView(page, c.style);
        }

        const QPointer<QWidget> popup = navi->popupContainer();
        ASSERT_FALSE(popup.isNull()) << label;
        EXPECT_EQ(popup->parentWidget(), window.get()) << label;
        EXPECT_EQ(navi->topView(), popup) << label;
        EXPECT_EQ(popup->geometry(), QRect(0, 480, 320, 460)) << label;  // just below the window
        // Slides from 480 up to 20. The popup is 480 - 20 = 460 high, leaving 20 points of the
        // window free above it, and its page gets 460 - 44 = 416 under the popup's own bar.
        EXPECT_EQ(Animator::frame(popup), QRectF(0, 20, 320, 460)) << label;
        EXPECT_EQ(page->parentWidget(), popup) << label;
        EXPECT_EQ(page->geometry(), QRect(0, 44, 320, 416)) << label;
        auto* bar = popup->findChild<NavigationBar*>();
        ASSERT_NE(bar, nullptr) << label;
        EXPECT_EQ(bar->geometry(), QRect(0, 0, 320, 44)) << label;
        EXPECT_EQ(bar->barStyle(), NavigationBar::BarStyle::Black) << label;
        EXPECT_EQ(barTitles(bar), QStringList{QLatin1String(c.title)}) << label;
        auto* button = qobject_cast<Button*>(bar->topItem()->leftItem());
        ASSERT_NE(button, nullptr) << label;
        EXPECT_EQ(button->type() == Button::Type::Done, c.done) << label;
        if (c.done) {
            EXPECT_EQ(button->currentTitle(), QStringLiteral("Done")) << label;
        } else {
            EXPECT_EQ(Image::pointSize(button->image()), QSizeF(30, 30)) << label;
            EXPECT_EQ(button->size(), QSize(44, 44)) << label;
        }
        // Titles and tool buttons go to the popup's bar while it is open.
        navi->setTitle(QStringLiteral("Renamed"));
        EXPECT_EQ(barTitles(bar), QStringList{QStringLiteral("Renamed")}) << label;
        EXPECT_EQ(barTitles(navi->naviBar()), QStringList{QStringLiteral("Root")}) << label;
        Clock::step(NavigationView::kPopupDuration);
        EXPECT_EQ(popup->geometry(), QRect(0, 20, 320, 460)) << label;

        // Its button closes the popup only, though the stack holds a single page.
        button->sendTouchUpInside();
        // The popup is not in pages(); the page it covers hears of the closing just as it does for
        // a pop.
        ASSERT_EQ(root->closed.size(), 1) << label;
        EXPECT_EQ(root->closed.first(), page) << label;
        EXPECT_EQ(Animator::frame(popup).y(), 480) << label;
        EXPECT_TRUE(posted.isEmpty()) << label;
        button->sendTouchUpInside();  // a second press during the slide does nothing more
        EXPECT_EQ(root->closed.size(), 1) << label;
        Clock::step(NavigationView::kPopupDuration);
        settle();
        EXPECT_TRUE(popup.isNull()) << label;
        EXPECT_TRUE(page.isNull()) << label;
        EXPECT_EQ(navi->topView(), root) << label;
        EXPECT_EQ(globals->naviViewWithName(QStringLiteral("popup")), navi) << label;
        // With the popup gone, setTitle reaches the container's own bar again.
        navi->setTitle(QStringLiteral("Main"));
        EXPECT_EQ(barTitles(navi->naviBar()), QStringList{QStringLiteral("Main")}) << label;
        View::removeFromSuperview(navi);
        settle();
    }
}

TEST_F(NavigationViewTest, PopViewAndTheCloseButtonCloseAnOpenPopupFirst) {
    auto* root = new Page(QStringLiteral("Root page"), QStringLiteral("root"));
    const QPointer<NavigationView> navi = open(root);
    navi->popupView(new QWidget);
    Clock::step(NavigationView::kPopupDuration);
    const QPointer<QWidget> first = navi->popupContainer();
    // On a single page popView would close the container, but an open popup takes the call first.
    navi->popView();
    Clock::step(NavigationView::kPopupDuration);
    settle();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(navi->pages().size(), 1);

    navi->popupView(new QWidget, 1);
    const QPointer<QWidget> second = navi->popupContainer();
    // The container's own close button follows the same rule, also for a popup of another style.
    closeButton(navi)->sendTouchUpInside();
    Clock::step(NavigationView::kPopupDuration);
    settle();
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("toot")), navi);

    // A container that goes takes its open popup with it.
    navi->popupView(new QWidget);
    const QPointer<QWidget> third = navi->popupContainer();
    // The popup's parent is the window, so Qt's ownership would not delete it along with the
    // container; the container has to do that itself, and here at once, without settle().
    delete navi.data();
    EXPECT_TRUE(third.isNull());
}

// How it closes depends on the stack. With one page the container goes at once, like popView() on
// the root. With two it slides down first and is removed when the slide ends. Either way
// NavigationClosed is posted at the press.
TEST_F(NavigationViewTest, TheCloseButtonSlidesTheContainerDownAndRemovesIt) {
    for (const int pageCount : {1, 2}) {
        const std::string label = std::to_string(pageCount) + " pages";
        posted.clear();
        const QPointer<NavigationView> navi =
            open(new Page(QStringLiteral("Root page"), QStringLiteral("root")));
        if (pageCount == 2) {
            pushed(navi, new Page(QStringLiteral("Top"), QStringLiteral("top")));
        }
        posted.clear();

        closeButton(navi)->sendTouchUpInside();
        EXPECT_EQ(posted, QStringList{QStringLiteral("NavigationClosed")}) << label;
        if (pageCount == 1) {
            // The core hears of it at once and takes the container off the screen.
            EXPECT_EQ(globals->naviViewWithName(QStringLiteral("toot")), nullptr) << label;
            settle();
            EXPECT_TRUE(navi.isNull()) << label;
            // Runs the clock past the time a slide would take, with the container already deleted,
            // so that anything still scheduled for it would fire now.
            Clock::step(NavigationView::kPopupDuration);
            continue;
        }
        // The target is y 480, the window's height, so the container ends just out of sight with
        // its size unchanged.
        EXPECT_EQ(Animator::frame(navi), QRectF(0, 480, 320, 436)) << label;
        // Until the slide ends the container stays registered under its name and in the window.
        EXPECT_EQ(globals->naviViewWithName(QStringLiteral("toot")), navi) << label;
        Clock::step(NavigationView::kPopupDuration / 2);
        EXPECT_GT(navi->y(), 0) << label;
        EXPECT_LT(navi->y(), 480) << label;
        EXPECT_EQ(navi->parentWidget(), window.get()) << label;
        Clock::step(NavigationView::kPopupDuration / 2);
        // Removed 0.3 s later; the removal reports to the core.
        EXPECT_EQ(globals->naviViewWithName(QStringLiteral("toot")), nullptr) << label;
        settle();
        EXPECT_TRUE(navi.isNull()) << label;
        // Still a single entry: the removal at the end of the slide does not post a second time.
        EXPECT_EQ(posted, QStringList{QStringLiteral("NavigationClosed")}) << label;
    }
}

TEST_F(NavigationViewTest, WithoutTheBackImageTheBarsOwnBackButtonPopsThroughTheDelegate) {
    // SetUp wrote the picture; it has to go before open(), because the container takes the back
    // image when it is built.
    ASSERT_TRUE(QFile::remove(bundle.path() + QStringLiteral("/navigation_back.png")));
    auto* root = new Page(QStringLiteral("Root page"), QStringLiteral("root"));
    const QPointer<NavigationView> navi = open(root);
    EXPECT_TRUE(navi->backImage().isNull());
    const QPointer<Page> top = new Page(QStringLiteral("Top"), QStringLiteral("top"));
    pushed(navi, top);
    NavigationItem* item = navi->naviBar()->topItem();
    // Without the image the pushed item gets no custom left button, so the bar shows its own,
    // titled after the item below.
    EXPECT_EQ(item->leftItem(), nullptr);
    Button* back = navi->naviBar()->backButton(item);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->currentTitle(), QStringLiteral("Root"));

    back->sendTouchUpInside();
    EXPECT_EQ(root->closed.size(), 1);
    EXPECT_EQ(barTitles(navi->naviBar()), QStringList{QStringLiteral("Root")});
    Clock::step(NavigationView::kSlideDuration);
    EXPECT_EQ(navi->pages(), QList<QWidget*>{root});
    // Only the last entry is checked, since posted also holds NavigationNeedsTitlebar from the
    // push.
    EXPECT_EQ(posted.last(), QStringLiteral("NavigationFreesTitlebar"));
}

// Plain widgets have none of Page's methods, so each call that would notify a page has to cope
// with finding nothing. The test goes through push, activation, popup, pop, popTo and setView in
// one run.
TEST_F(NavigationViewTest, PagesAnsweringNoCallbackWorkEverywhere) {
    auto* root = new QWidget;
    const QPointer<NavigationView> navi = open(root);
    auto* second = new QWidget;
    pushed(navi, second);
    navi->activate();
    navi->deactivate();
    navi->popupView(new QWidget);
    Clock::step(NavigationView::kPopupDuration);
    navi->popView();  // the popup
    Clock::step(NavigationView::kPopupDuration);
    navi->popView();
    Clock::step(NavigationView::kSlideDuration);
    EXPECT_EQ(navi->pages(), QList<QWidget*>{root});
    pushed(navi, new QWidget);
    // A plain widget has no name to match, so the search goes through the whole stack and empties
    // it.
    navi->popTo(QStringLiteral("anything"));
    EXPECT_TRUE(navi->pages().isEmpty());
    // An emptied container can be used again: setView puts a first page into it.
    navi->setView(new QWidget);
    EXPECT_EQ(navi->pages().size(), 1);
    EXPECT_EQ(Animator::frame(navi->pages().first()), QRectF(kContent));
    // With one page there is nothing above the first, so the call changes nothing; unlike
    // popView() it does not close the container.
    navi->popToFirst();
    EXPECT_EQ(navi->pages().size(), 1);
}

TEST_F(NavigationViewTest, SetViewActivateAndToolButtons) {
    QStringList log;
    const QPointer<Page> a = new Page(QStringLiteral("A"), QStringLiteral("a"), &log);
    const QPointer<NavigationView> navi = open(a);
    auto* b = new Page(QStringLiteral("B"), QStringLiteral("b"), &log);
    pushed(navi, b);
    navi->activate();
    navi->deactivate();
    // Both calls go to every page of the stack, bottom first, not just to the visible one.
    EXPECT_EQ(log, (QStringList{QStringLiteral("activate a"), QStringLiteral("activate b"),
                                QStringLiteral("deactivate a"), QStringLiteral("deactivate b")}));

    // A page pushed while the container is shown is activated (a heavy web page loads then); one
    // pushed while it is hidden waits for the container's next activate.
    log.clear();
    navi->activate();
    pushed(navi, new Page(QStringLiteral("C"), QStringLiteral("c"), &log));
    navi->deactivate();
    pushed(navi, new Page(QStringLiteral("D"), QStringLiteral("d"), &log));
    // Pushing C adds "activate c" right after the container's own round, while D, pushed after
    // deactivate, leaves no entry at all.
    EXPECT_EQ(log, (QStringList{QStringLiteral("activate a"), QStringLiteral("activate b"),
                                QStringLiteral("activate c"), QStringLiteral("deactivate a"),
                                QStringLiteral("deactivate b"), QStringLiteral("deactivate c")}));
    // Takes D and then C off again, back to a and b with two items on the bar, the two that
    // setView is later shown to leave in place.
    navi->popView();
    Clock::step(NavigationView::kSlideDuration);
    navi->popView();
    Clock::step(NavigationView::kSlideDuration);
    log.clear();

    auto* tool = new QWidget;
    tool->resize(30, 30);
    navi->addToolButton(tool);
    EXPECT_EQ(navi->naviBar()->topItem()->rightItem(), tool);
    navi->setTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(navi->naviBar()->topItem()->title(), QStringLiteral("Renamed"));

    // setView: the given page alone, in the content area; the bar is left as it is.
    auto* c = new Page(QStringLiteral("C"), QStringLiteral("c"), &log);
    navi->setView(c);
    EXPECT_EQ(navi->pages(), QList<QWidget*>{c});
    EXPECT_EQ(Animator::frame(c), QRectF(kContent));
    EXPECT_EQ(navi->naviBar()->items().size(), 2);
    navi->setView(nullptr);
    EXPECT_EQ(navi->pages(), QList<QWidget*>{c});
    settle();
    // The replaced pages are not kept; they are deleted with the next deferred deletions.
    EXPECT_TRUE(a.isNull());
}

// hitTest takes the time as an argument, so the rule is tested without a clock. The distance
// counts in both directions: a hit at 4.95 after one at 5 is still answered with the earlier
// point.
TEST_F(NavigationViewTest, AHitTestWithinATenthOfASecondIsAnsweredForThePreviousPoint) {
    struct Case {
        double dt;
        bool first;
    };
    const QPointF p(10, 10);
    const QPointF q(200, 300);
    for (const Case c : {Case{0.05, true}, Case{-0.05, true}, Case{0.15, false}, Case{-0.15, false}}) {
        // A new container for each case, because hitTest remembers the last point and time.
        NavigationView navi(kFrame, QStringLiteral("T"), 44, false);
        EXPECT_EQ(navi.hitTest(p, 5), p) << c.dt;
        EXPECT_EQ(navi.hitTest(q, 5 + c.dt), c.first ? p : q) << c.dt;
    }
    // The point used is remembered: a run of quick hits keeps the first point.
    NavigationView navi(kFrame, QStringLiteral("T"), 44, false);
    EXPECT_EQ(navi.hitTest(p, 1), p);
    EXPECT_EQ(navi.hitTest(q, 1.05), p);
    // This hit is a full tenth after the first but only 0.05 after the one before, so the time
    // runs from the latest hit. At 1.3 the gap is 0.2 and the new point counts.
    EXPECT_EQ(navi.hitTest(q, 1.1), p);
    EXPECT_EQ(navi.hitTest(q, 1.3), q);
}

TEST_F(NavigationViewTest, AQuickSecondTapReachesTheFirstButton) {
    auto* page = new QWidget;
    const QPointer<NavigationView> navi = open(page);
    int first = 0;
    int second = 0;
    auto* a = new Button(page);
    a->setGeometry(20, 100, 100, 40);
    a->onTouchUpInside([&first](Button&) { ++first; });
    auto* b = new Button(page);
    b->setGeometry(180, 100, 100, 40);
    b->onTouchUpInside([&second](Button&) { ++second; });
    a->show();
    b->show();
    // In the window: the content starts at y 44.
    const QPointF onA(70, 164);
    // The buttons' centres: y is 44 + 100 + 20 = 164, x is 20 + 50 = 70 for a and 180 + 50 = 230
    // for b.
    const QPointF onB(230, 164);

    ASSERT_TRUE(window->tap(onA));
    Clock::step(0.05);
    // The tap lands on b 0.05 s after the one on a, so it is answered for the earlier point and a
    // counts both.
    ASSERT_TRUE(window->tap(onB));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);

    Clock::step(0.2);
    ASSERT_TRUE(window->tap(onB));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);

    // A drag that starts as a quick second press goes to the first point's view, moves and release too.
    Clock::step(0.05);
    bool done = false;
    // The last tap was on b, 0.05 s ago, so a drag that begins on a is handed to b and its release
    // counts there: second goes to 2 and first stays.
    ASSERT_TRUE(window->drag(onA, onA + QPointF(5, 0), 0.1, [&done]() { done = true; }));
    // The drag takes 0.1 s on the stepped clock, so it ends, and calls back, only within this
    // step.
    Clock::step(0.2);
    EXPECT_TRUE(done);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

TEST_F(NavigationViewTest, RendersABlackBarWithTheBackButtonOverThePushedPage) {
    Fonts::setMeasure({});  // real text widths, for a person to look at
    const QPointer<NavigationView> navi = open(new Page(QStringLiteral("Root page"), QStringLiteral("root")));
    pushed(navi, new Page(QStringLiteral("Second"), QStringLiteral("second")));
    // Two pixels to the point, so the 320 × 436 container gives 640 × 872; the pixel positions
    // below are doubled points.
    const QImage image = View::snapshot(navi, 2);
    ASSERT_TRUE(image.save(testsupport::outputPath(QStringLiteral("navigation-view-pushed.png"))));
    ASSERT_EQ(image.size(), QSize(640, 872));
    // The page under the bar.
    EXPECT_EQ(image.pixelColor(320, 400), QColor(30, 60, 200));
    // The black bar: dark grey, never the page's blue.
    const QColor bar = image.pixelColor(600, 44);
    EXPECT_LT(qGray(bar.rgb()), 70);
    // Equal red and blue mean a neutral grey, whereas the page's colour has 30 and 200.
    EXPECT_EQ(bar.red(), bar.blue());
    // The back button: the back image's grey at its left edge, the bar right of it.
    auto* back = qobject_cast<Button*>(navi->naviBar()->topItem()->leftItem());
    ASSERT_NE(back, nullptr);
    const QRect frame = back->geometry();
    EXPECT_EQ(frame.height(), 38);
    EXPECT_EQ(image.pixelColor((frame.left() + 2) * 2, (frame.top() + 4) * 2), QColor(90, 90, 90));
    EXPECT_LT(qGray(image.pixelColor((frame.right() + 4) * 2, (frame.top() + 4) * 2).rgb()), 70);
    // The white title, centred on the bar.
    const int titleLeft = (frame.right() + 4) * 2;
    // The search starts right of the back button, whose own title could otherwise count as ink,
    // and covers the bar's 44 points, 88 pixels. The copy has its own origin, so the result is
    // moved back by titleLeft.
    const QRect white =
        testsupport::inkBounds(image.copy(titleLeft, 0, 640 - titleLeft, 88), [](const QColor& c) {
            return c.red() > 240 && c.green() > 240 && c.blue() > 240;
        }).translated(titleLeft, 0);
    ASSERT_FALSE(white.isEmpty());
    // QRect::right() is the last pixel inside, hence the + 1: ink from 300 to 339 is centred on
    // 320, half of 640. The tolerance of 12 pixels is 6 points.
    EXPECT_NEAR((white.left() + white.right() + 1) / 2.0, 320, 12);
}

#include "NavigationViewTest.moc"

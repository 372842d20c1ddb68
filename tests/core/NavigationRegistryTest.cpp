// The core's registry of navigation containers, its stack of displaced ones, and the page-load limiter.
#include "CoreFixture.h"

#include "platform/views/View.h"
#include "ui/NavigationView.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

class NavigationRegistryTest : public CoreFixture {
protected:
    std::unique_ptr<Globals> globals;
    QWidget screen;

    void SetUp() override {
        CoreFixture::SetUp();
        globals = std::make_unique<Globals>();
        Globals::setShared(globals.get());
        screen.resize(320, 480);
    }
    void TearDown() override {
        globals.reset();
        CoreFixture::TearDown();
    }

    // A container opened under the name and put on the screen, as a factory and its main view do.
    QPointer<NavigationView> open(const QString& name) {
        NavigationView* navi = globals->newNaviWithFrame(QRect(0, 0, 320, 400), name, name);
        navi->setParent(&screen);
        navi->show();
        return navi;
    }

    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

}  // namespace

TEST_F(NavigationRegistryTest, ANewerContainerDisplacesTheOlderUntilItCloses) {
    const QPointer<NavigationView> g1 = open(QStringLiteral("gallery"));
    const QPointer<NavigationView> g2 = open(QStringLiteral("gallery"));
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("gallery")), g2);
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("alarm")), nullptr);

    globals->naviClosed(g2);
    settle();
    EXPECT_TRUE(g2.isNull());  // taken off the screen
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("gallery")), g1);
    ASSERT_FALSE(g1.isNull());
    EXPECT_EQ(g1->parentWidget(), &screen);  // the displaced one never left
}

TEST_F(NavigationRegistryTest, ThreeUnderOneNameComeBackOldestFirstAndClosedOnesNeverReturn) {
    const QPointer<NavigationView> g1 = open(QStringLiteral("gallery"));
    const QPointer<NavigationView> g2 = open(QStringLiteral("gallery"));
    const QPointer<NavigationView> g3 = open(QStringLiteral("gallery"));

    globals->naviClosed(g3);
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("gallery")), g1);  // the oldest stacked entry

    // G2 is displaced: closing it changes nothing in the registry, but it leaves the screen and the
    // stack, so that closing G1 leaves the name free instead of bringing a closed container back.
    globals->naviClosed(g2);
    settle();
    EXPECT_TRUE(g2.isNull());
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("gallery")), g1);

    globals->naviClosed(g1);
    settle();
    EXPECT_TRUE(g1.isNull());
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("gallery")), nullptr);
}

TEST_F(NavigationRegistryTest, EveryWayOffTheScreenReportsOnceAndUnknownContainersChangeNothing) {
    const QPointer<NavigationView> a = open(QStringLiteral("alarm"));
    const QPointer<NavigationView> b = open(QStringLiteral("reporter"));

    // A container that was never registered: nothing happens to the registry or to it.
    QWidget stranger(&screen);
    globals->naviClosed(&stranger);
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("alarm")), a);
    EXPECT_EQ(stranger.parentWidget(), &screen);

    // Taken off the screen by anyone: the removal itself reports to the registry.
    View::removeFromSuperview(a);
    settle();
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("alarm")), nullptr);
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("reporter")), b);

    // A container destroyed without leaving through the registry is not handed out afterwards.
    delete b.data();
    EXPECT_EQ(globals->naviViewWithName(QStringLiteral("reporter")), nullptr);
}

TEST_F(NavigationRegistryTest, TheThemeDecidesTheCloseButtonUnlessTheCallerAsksForOne) {
    // No theme installed: no close button; the closable variant always has one.
    NavigationView* plain = globals->newNaviWithFrame(QRect(0, 0, 320, 400), QStringLiteral("T"), QStringLiteral("a"));
    NavigationView* closable =
        globals->newClosableNaviWithFrame(QRect(0, 0, 320, 400), QStringLiteral("T"), QStringLiteral("b"));
    plain->setParent(&screen);
    closable->setParent(&screen);
    ASSERT_NE(plain->naviBar()->topItem(), nullptr);
    EXPECT_EQ(plain->naviBar()->topItem()->leftItem(), nullptr);
    EXPECT_NE(closable->naviBar()->topItem()->leftItem(), nullptr);
    EXPECT_EQ(plain->delegate(), globals.get());
}

TEST_F(NavigationRegistryTest, TheLimiterAdmitsFourLoadersInOrderOfFirstRequest) {
    std::vector<std::unique_ptr<QObject>> loaders;
    for (int i = 0; i < 6; ++i) {
        loaders.push_back(std::make_unique<QObject>());
    }
    auto lock = [&](int i) { return globals->lockNetUser(loaders[i].get()); };
    EXPECT_FALSE(lock(0));
    EXPECT_FALSE(lock(1));
    EXPECT_FALSE(lock(2));
    EXPECT_FALSE(lock(3));
    EXPECT_TRUE(lock(4));   // the fifth waits
    EXPECT_FALSE(lock(0));  // asking again keeps the first place
    EXPECT_TRUE(lock(5));

    globals->unlockNetUser(loaders[0].get());
    EXPECT_FALSE(lock(4));  // admitted at its next request
    EXPECT_TRUE(lock(5));

    // Held weakly: a loader destroyed before it unlocks gives up its place.
    loaders[1].reset();
    EXPECT_FALSE(lock(5));

    globals->unlockNetUser(loaders[2].get());
    globals->unlockNetUser(loaders[2].get());  // twice, or never locked: nothing
    globals->unlockNetUser(nullptr);
    EXPECT_FALSE(globals->lockNetUser(nullptr));
}

TEST_F(NavigationRegistryTest, LoadingTheRadioEmptiesTheLimiter) {
    QObject a, b, c, d, e;
    for (QObject* o : {&a, &b, &c, &d}) {
        globals->lockNetUser(o);
    }
    EXPECT_TRUE(globals->lockNetUser(&e));
    globals->loadRadio();
    EXPECT_FALSE(globals->lockNetUser(&e));  // the first free place
}

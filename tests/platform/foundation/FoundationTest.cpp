// Notification centre, optional operations, safe formatting, percent-encoding, the clock and run loops.
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Responds.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

// A receiver for the send and responds tests. Q_OBJECT and Q_INVOKABLE enter the methods in the
// meta-object, which is what lets them be found by name at run time. Because the class is defined
// in a .cpp file, the moc output has to be included at the end of it.
class Page : public QObject {
    Q_OBJECT
public:
    int activations = 0;
    QString title;
    QObject* navi = nullptr;
    Q_INVOKABLE void activate() { ++activations; }
    Q_INVOKABLE void setTitle(const QString& t) { title = t; }
    Q_INVOKABLE bool resident() const { return true; }
    Q_INVOKABLE void setNavi(QObject* n) { navi = n; }
    // The double is cut, not rounded: add(2, 3.9) is 2 + 3 = 5. The mixed parameter types show
    // that each argument reaches its own type.
    Q_INVOKABLE int add(int a, double b) { return a + int(b); }
    Q_INVOKABLE QVariant echo(const QVariant& v) { return v; }
};

class SubPage : public Page {
    Q_OBJECT
public:
    // The base method is not virtual, so this one merely hides it: a plain C++ call through a Page
    // pointer would still answer true. A lookup by name that starts from the object's own
    // meta-object finds this one.
    Q_INVOKABLE bool resident() const { return false; }
};

}  // namespace

TEST(NotificationCenter, DeliversToObserversOfTheNameInOrderAndForgetsDestroyedContexts) {
    NotificationCenter center;
    QStringList seen;
    // Held by pointer so that it can be destroyed halfway through the test, while second lives on.
    auto first = std::make_unique<QObject>();
    QObject second;
    center.addObserver(first.get(), "RadioTitle", [&](const QVariant& v) { seen << "first:" + v.toString(); });
    center.addObserver(&second, "RadioTitle", [&](const QVariant& v) { seen << "second:" + v.toString(); });
    center.addObserver(&second, "RadioPlaying", [&](const QVariant&) { seen << "playing"; });
    center.post("RadioTitle", QStringLiteral("A - T"));
    EXPECT_EQ(seen, QStringList({"first:A - T", "second:A - T"}));

    seen.clear();
    // No removeObserver call is made for first; destroying the context alone has to end its
    // observation.
    first.reset();
    center.post("RadioTitle", QStringLiteral("B"));
    EXPECT_EQ(seen, QStringList({"second:B"}));

    seen.clear();
    // Naming a notification removes the observer for that name alone, so the RadioPlaying one on
    // the same context still answers the last post.
    center.removeObserver(&second, "RadioTitle");
    center.post("RadioTitle", QStringLiteral("C"));
    center.post("RadioPlaying", 2);
    EXPECT_EQ(seen, QStringList({"playing"}));
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsSkippedAndTheTapSeesEveryPost) {
    NotificationCenter center;
    QObject a, b;
    int bCalls = 0;
    // a was added first and so is called first; it removes b while the post of "x" is still going
    // on. Without a name, removeObserver drops b whatever it observes. If the post ran through a
    // list copied beforehand without checking again, bCalls would be 1.
    center.addObserver(&a, "x", [&](const QVariant&) { center.removeObserver(&b); });
    center.addObserver(&b, "x", [&](const QVariant&) { ++bCalls; });
    QStringList tapped;
    center.setTap([&](const QString& name, const QVariant&) { tapped << name; });
    center.post("x");
    // The tap has to see this name too, although there is no observer for it.
    center.post("nobody listens");
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(tapped, QStringList({"x", "nobody listens"}));
}

TEST(NotificationCenter, PostsFromManyThreadsReachTheObserver) {
    NotificationCenter center;
    QObject context;
    std::atomic<int> count{0};
    // The counter is atomic because callbacks may run on several posting threads at once. The main
    // thread just joins and turns no event loop before reading the count, so delivery must not
    // depend on that loop.
    center.addObserver(&context, "tick", [&](const QVariant&) { ++count; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&]() {
            for (int i = 0; i < 500; ++i) center.post("tick", i);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(count.load(), 8 * 500);
}

TEST(Responds, AsksThenSendsWithConvertedArguments) {
    Page page;
    QObject navi;
    EXPECT_TRUE(responds(&page, "activate"));
    EXPECT_FALSE(responds(&page, "deactivate"));
    // A null receiver answers false, so callers can ask without checking the pointer first.
    EXPECT_FALSE(responds(nullptr, "activate"));

    send(&page, "activate");
    send(&page, "setTitle", QStringLiteral("News"));
    send(&page, "setNavi", &navi);
    EXPECT_EQ(page.activations, 1);
    EXPECT_EQ(page.title, "News");
    EXPECT_EQ(page.navi, &navi);
    EXPECT_TRUE(send(&page, "resident").toBool());
    // The int and the double are passed on as 2 and 3.9; add itself cuts the second to 3, giving
    // 5.
    EXPECT_EQ(send(&page, "add", 2, 3.9).toInt(), 5);
    EXPECT_EQ(send(&page, "echo", QStringLiteral("v")).toString(), "v");
    // Wrong arity or an unknown name does nothing and answers nothing.
    EXPECT_FALSE(send(&page, "setTitle").isValid());
    EXPECT_FALSE(send(&page, "nothing").isValid());
    // Still 1 from the first send: the refused calls above did not fall through to another method.
    EXPECT_EQ(page.activations, 1);
}

TEST(Responds, TheMostDerivedOverrideAnswers) {
    SubPage page;
    EXPECT_FALSE(send(&page, "resident").toBool());
}

TEST(Format, FillsOnlyGivenArguments) {
    struct Case {
        const char* pattern;
        QVariantList args;
        const char* expected;
    };
    // Some rows worth tracing: in "%@@2x%@" the first placeholder ends at its own @, so the next @
    // is plain text. "12abc" is not a whole number and gives 0 for %d. In "%2$@ %1$@" the
    // positions count from 1. In the row without arguments, five placeholders vanish and leave
    // their five following spaces, while %n and %p are not placeholders here and stay as text.
    const Case cases[] = {
        {"BrintaveloSettings%@", {QStringLiteral("2.60")}, "BrintaveloSettings2.60"},
        {"%@/alarmsplash", {QStringLiteral("/home/docs")}, "/home/docs/alarmsplash"},
        {"image not found: %@", {QStringLiteral("a.png")}, "image not found: a.png"},
        {"%@@2x%@", {QStringLiteral("icon"), QStringLiteral(".png")}, "icon@2x.png"},
        {"Radio stops in %d minutes", {15}, "Radio stops in 15 minutes"},
        {"%d", {QStringLiteral("12abc")}, "0"},
        {"%02x%02x", {10, 255}, "0aff"},
        {"%.1f km", {2.345}, "2.3 km"},
        {"%5d|%-3d|", {42, 7}, "   42|7  |"},
        {"100%% sure", {}, "100% sure"},
        {"%2$@ %1$@", {QStringLiteral("world"), QStringLiteral("hello")}, "hello world"},
        // Placeholders without arguments show nothing: no stack is ever read.
        {"%@ %s %d %x %f %n %p", {}, "     %n %p"},
        {"%@", {QVariant()}, "(null)"},
        {"%@", {2.6}, "2.6"},
        {"%@", {true}, "1"},
        {"trailing %", {}, "trailing %"},
        {"%lld and %lu", {qlonglong(1) << 40, 3}, "1099511627776 and 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected)) << c.pattern;
    }
}

TEST(PercentEncoding, EncodesUtf8ControlCharactersAndReservedCharacters) {
    // The bytes in keep are left unescaped although they are reserved, as "/" is in "a/b c", which
    // becomes "a/b%20c".
    struct Case {
        QString text;
        QByteArray keep;
        const char* expected;
    };
    // Escapes are made per UTF-8 byte, so ü gives two and the euro sign three. A percent sign is
    // escaped as well: "%41" becomes "%2541", otherwise decoding would turn it into "A".
    const Case cases[] = {
        {QStringLiteral("abc-._~XYZ09"), {}, "abc-._~XYZ09"},
        {QStringLiteral("a b&c=d/e?f#g"), {}, "a%20b%26c%3Dd%2Fe%3Ff%23g"},
        {QString::fromUtf8("Müller"), {}, "M%C3%BCller"},
        {QString::fromUtf8("\xe2\x82\xac"), {}, "%E2%82%AC"},
        {QStringLiteral("line\nbreak\ttab") + QChar(0) + QChar(0x7f), {}, "line%0Abreak%09tab%00%7F"},
        {QStringLiteral("a/b c"), "/", "a/b%20c"},
        {QStringLiteral("%41"), {}, "%2541"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentEncoding::encode(c.text, c.keep), QString::fromLatin1(c.expected));
        EXPECT_EQ(PercentEncoding::decode(PercentEncoding::encode(c.text, c.keep)), c.text);
    }
    // Sequences that are not a percent sign with two hex digits are passed through by decode
    // instead of being dropped or failing.
    EXPECT_EQ(PercentEncoding::decode(QStringLiteral("bad%zzend%4")), QStringLiteral("bad%zzend%4"));
}

TEST(PercentEncoding, LegalURLEscapesWhatIsIllegalAndKeepsDelimitersAndEscapes) {
    struct Case {
        QString text;
        const char* expected;
    };
    // Unlike encode, legalURL takes text that is already a URL: delimiters stay, and so does a
    // complete escape such as "%2F". A percent sign without two hex digits after it is itself
    // escaped, so "%zz%4" becomes "%25zz%254".
    const QList<Case> cases = {
        {QStringLiteral("http://host.example:8080/a/b?x=1&y=2#top"),
         "http://host.example:8080/a/b?x=1&y=2#top"},
        {QStringLiteral("http://h/a b"), "http://h/a%20b"},
        {QStringLiteral("http://h/search?term=Caf\u00e9 del Mar"),
         "http://h/search?term=Caf%C3%A9%20del%20Mar"},
        {QStringLiteral("http://h/already%20done%2F"), "http://h/already%20done%2F"},
        {QStringLiteral("http://h/100%"), "http://h/100%25"},
        {QStringLiteral("http://h/%zz%4"), "http://h/%25zz%254"},
        {QStringLiteral("mailto:a@b.c?subject=Hi there"), "mailto:a@b.c?subject=Hi%20there"},
        {QStringLiteral("http://[::1]/!$&'()*+,;=@"), "http://[::1]/!$&'()*+,;=@"},
        {QStringLiteral("http://h/\"<>\\^`{|}"), "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {QStringLiteral("http://h/tab\there\nline"), "http://h/tab%09here%0Aline"},
        {QStringLiteral("-._~AZaz09"), "-._~AZaz09"},
        {QString(), ""},
    };
    for (const Case& c : cases) {
        const QString legal = PercentEncoding::legalURL(c.text);
        EXPECT_EQ(legal, QString::fromLatin1(c.expected)) << c.text.toStdString();
        // The second pass meets "%25" as a complete escape and leaves it, so a URL may go through
        // legalURL twice without being escaped twice.
        EXPECT_EQ(PercentEncoding::legalURL(legal), legal) << "unchanged a second time";
        // Strict mode refuses illegal characters instead of repairing them. The empty text is let
        // through separately, because an empty QUrl is not valid.
        EXPECT_TRUE(QUrl(legal, QUrl::StrictMode).isValid() || legal.isEmpty()) << legal.toStdString();
    }
}

TEST(Clock, RunsFasterForTestsAndJumpsForward) {
    // Rate and offset are static state shared by the whole process, so the test resets them before
    // and after use.
    Clock::reset();
    const QDateTime before = Clock::now();
    Clock::advance(61);
    // At least 61 and not exactly 61, since real time also passes between the two readings.
    EXPECT_GE(before.secsTo(Clock::now()), 61);
    Clock::setRate(50);
    // One second is 1000 ms, and 1000 / 50 = 20 ms at this rate. A negative delay becomes 0 and
    // not a negative timer interval.
    EXPECT_EQ(Clock::timerMilliseconds(1.0), 20);
    EXPECT_EQ(Clock::timerMilliseconds(-1), 0);
    Clock::reset();
    EXPECT_EQ(Clock::timerMilliseconds(1.0), 1000);
}

TEST(RunLoop, DelayedCallsFireCancelAndDieWithTheirContext) {
    Clock::reset();
    // At rate 100 a delay of one second takes 10 ms of real time.
    Clock::setRate(100);
    QObject context;
    int fired = 0, cancelled = 0, orphaned = 0;
    DelayedCall::after(&context, 1.0, [&]() { ++fired; });
    DelayedCall c = DelayedCall::after(&context, 1.0, [&]() { ++cancelled; });
    c.cancel();
    {
        QObject shortLived;
        // This delay is shorter than that of the call awaited below, so if the dead context did
        // not cancel it, it would be due first.
        DelayedCall::after(&shortLived, 0.5, [&]() { ++orphaned; });
    }
    EXPECT_TRUE(testsupport::waitUntil([&]() { return fired == 1; }));
    // Both one-second calls fall due at about the same time; one more turn of the loop gives the
    // cancelled one its chance to fire wrongly before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(orphaned, 0);
    EXPECT_FALSE(c.pending());
    Clock::reset();
}

TEST(RunLoop, PerformOnMainFromAThreadAndARunLoopThreadThatJoins) {
    std::atomic<bool> ranOnMain{false};
    std::thread worker([&]() {
        // The final true makes the worker wait until the main thread has run the function. Joining
        // the worker before turning the main loop would therefore leave both threads waiting for
        // each other.
        RunLoop::performOnMain([&]() { ranOnMain = RunLoop::isMainThread(); }, true);
    });
    // The worker waits for the main thread; turn the loop until it has run.
    EXPECT_TRUE(testsupport::waitUntil([&]() { return ranOnMain.load(); }));
    worker.join();

    RunLoopThread thread(QStringLiteral("worker"));
    thread.start();
    QThread* ranOn = nullptr;
    // Waiting here is what allows ranOn to be a plain pointer: it is written before perform
    // returns. The calls in the loop below do not wait, so they are still queued when stop is
    // called.
    thread.perform([&]() { ranOn = QThread::currentThread(); }, true);
    EXPECT_EQ(ranOn, thread.thread());
    std::atomic<int> queued{0};
    for (int i = 0; i < 100; ++i) thread.perform([&]() { ++queued; });
    thread.stop();  // work handed over before the stop still runs
    EXPECT_EQ(queued.load(), 100);
    EXPECT_FALSE(thread.isRunning());
}

TEST(DeviceProfile, NamedProfilesAndOverrides) {
    auto phone = DeviceProfile::named("phone");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->screenSize, QSize(320, 480));
    EXPECT_EQ(phone->scale, 2);
    auto tablet = DeviceProfile::named("tablet");
    ASSERT_TRUE(tablet);
    EXPECT_EQ(tablet->screenSize, QSize(768, 1024));
    EXPECT_EQ(tablet->scale, 1);
    // Overrides follow the profile name as key=value parts divided by colons, so the comma in
    // "iPhone2,1" belongs to the value. What is not overridden comes from phone-tall, as the
    // screen size does.
    auto old = DeviceProfile::named("phone-tall:system=4.1:machine=iPhone2,1:multitasking=0");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->screenSize, QSize(320, 568));
    EXPECT_EQ(old->systemVersion, "4.1");
    EXPECT_EQ(old->machine, "iPhone2,1");
    EXPECT_FALSE(old->multitasking);
    QString error;
    // An unknown name gives an empty result and fills in the message.
    EXPECT_FALSE(DeviceProfile::named("watch", &error));
    EXPECT_FALSE(error.isEmpty());
    // An unusable value or an unknown key refuses the whole text; it is not skipped to return the
    // plain phone profile.
    EXPECT_FALSE(DeviceProfile::named("phone:scale=7"));
    EXPECT_FALSE(DeviceProfile::named("phone:colour=red"));
}

#include "FoundationTest.moc"

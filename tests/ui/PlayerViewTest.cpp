// The player page: its views, the title font, picks, the sleep countdown, movie ducking, the news ticker
// (feed parsing, fetching from a loopback server, the pause after an empty feed, the ticker tap), the
// alarm sheet and its choices with the ads, the share pulse and the rendered page.
#include "ui/PlayerView.h"

#include "ads/Ads.h"
#include "alarm/AlarmListView.h"
#include "core/playback/Radio.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/AlertView.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/MoviePlayer.h"
#include "platform/views/TableView.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/VolumeView.h"
#include "platform/views/Window.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"
#include "tools/server/LoopbackHttpServer.h"
#include "ui/ChannelListView.h"
#include "ui/KnightView.h"
#include "ui/NavigationView.h"
#include "ui/TitleScrollerView.h"
#include "ui/TitleView.h"
#include "ui/WheelView.h"
#include "ui/htmlView.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The page is 320 by 411 points: the title bar takes 44, the channel area 317 and the bottom bar
// 50. The positions expected and tapped in the tests below all follow from this frame.
const QRect kPageFrame(0, 0, 320, 411);
// Each test picture is filled with one flat colour of its own, so a single pixel of a rendered
// page tells which picture lies on top there. The skin is saved as a lossy JPG, and no test
// compares a pixel with its colour.
const QColor kSkin(20, 30, 120);
const QColor kBar(90, 90, 90);
const QColor kPlay(30, 200, 30);
const QColor kStop(220, 30, 30);
const QColor kInfo(230, 200, 20);
const QColor kShare(200, 30, 200);
const QColor kAlarm(30, 200, 200);

// Ten points a character at size 20, in proportion to the size.
QSizeF formula(const QString& text, const QFont& font) {
    // Replaces real font metrics, so widths don't depend on the fonts installed. At size 20, 23
    // characters measure 230 by 24; at size 16, 29 characters measure 232.
    const double size = Fonts::pointSize(font);
    return QSizeF(text.size() * size / 2, size + 4);
}

// A fixture that cannot be opened gives an empty array rather than a failure here. The feed tests
// then fail at their headline checks, because an empty feed holds no entries.
QByteArray fixture(const char* name) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/news/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An item without a title gives an empty string, so the result has as many entries as the news
// list and a lost headline can't shift the comparison unnoticed.
QStringList titles(const QVariantList& items) {
    QStringList list;
    for (const QVariant& item : items) {
        list << item.toMap().value(QStringLiteral("title")).toString();
    }
    return list;
}

// Builds a new map on each call, so a test may remove keys from its copy to make buttons disappear
// from the sheet.
QVariantMap alarmTexts() {
    return {{QStringLiteral("sheetTitle"), QStringLiteral("Alarm clock")},
            {QStringLiteral("sheetAlarm"), QStringLiteral("Alarms")},
            {QStringLiteral("sheetSleepInOn"), QStringLiteral("Sleep timer")},
            {QStringLiteral("sheetSleepInOff"), QStringLiteral("Sleep timer off")},
            {QStringLiteral("sheetHelp"), QStringLiteral("Help")},
            {QStringLiteral("cancel"), QStringLiteral("Cancel")},
            {QStringLiteral("sleepInText"), QStringLiteral("Sleep in %d minutes")},
            {QStringLiteral("ok"), QStringLiteral("OK")}};
}

// Every test builds its page with start() after SetUp has filled the bundle. Tests that loop over
// cases call TearDown and SetUp themselves between cases, so both must work repeatedly within one
// test and leave nothing behind for the next page.
class PlayerViewTest : public CoreFixture {
protected:
    std::unique_ptr<Window> window;
    std::unique_ptr<ViewController> root;
    std::unique_ptr<Globals> globals;
    std::unique_ptr<DemoStreamServer> streams;
    // A guarded pointer: it turns null when the page is deleted, so a test may delete the page
    // itself and the delete in TearDown then does nothing.
    QPointer<PlayerView> page;

    void SetUp() override {
        CoreFixture::SetUp();
        AudioQueue::setSink(QStringLiteral("null"));
        // The pictures go into the bundle after the base SetUp and before start() builds the page.
        // Their sizes matter too: the 48 by 48 play picture matches the play button's expected
        // size.
        const QString b = bundle.path() + QLatin1Char('/');
        writeImage(b + QStringLiteral("skin_bg.jpg"), QSize(320, 480), kSkin, "JPG");
        writeImage(b + QStringLiteral("vola_bg.png"), QSize(320, 50), kBar);
        writeImage(b + QStringLiteral("icon_play.png"), QSize(48, 48), kPlay);
        writeImage(b + QStringLiteral("icon_stop.png"), QSize(48, 48), kStop);
        writeImage(b + QStringLiteral("zorpie_info_nappi.png"), QSize(44, 44), kInfo);
        writeImage(b + QStringLiteral("share_track.png"), QSize(44, 44), kShare);
        writeImage(b + QStringLiteral("alarm.png"), QSize(44, 44), kAlarm);
    }

    void TearDown() override {
        // The page goes first, while the globals, the radio and the window still exist. The shared
        // pointer is cleared before the globals are destroyed so that it can't dangle, and the
        // stream server is released after them, so live addresses last as long as the globals.
        delete page.data();
        Globals::setShared(nullptr);
        globals.reset();
        window.reset();
        root.reset();
        streams.reset();
        // The measuring function is global state; clearing it keeps one test's formula out of the
        // next. A test that loops over cases has to set it again after each rebuild.
        Fonts::setMeasure({});
        CoreFixture::TearDown();
    }

    // Returns nothing because a fatal assertion needs a void function. A failed save leaves this
    // function alone, and SetUp carries on with the next picture.
    static void writeImage(const QString& path, const QSize& size, const QColor& colour,
                           const char* kind = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path, kind));
    }

    // The core with these channels (names; addresses on the demo server when `live`), and the page
    // built in both steps inside a phone window.
    PlayerView* start(QVariantMap settings,
                      const QStringList& names = {QStringLiteral("Alpha"), QStringLiteral("Beta")},
                      bool live = false) {
        // Names and addresses are parallel lists: entry i of both describes channel i, so they
        // must grow together.
        QVariantList nameList, urls;
        if (live) {
            streams = std::make_unique<DemoStreamServer>(0, 4.0);
        }
        for (int i = 0; i < names.size(); ++i) {
            nameList << names[i];
            // Live channels all share one stream address, so a switch between them shows in the
            // channel number and title, not in the sound. Otherwise channel 0 gets the address
            // ending in stream0, channel 1 the one ending in stream1, on a local port no test
            // serves.
            urls << (live ? QString::fromLatin1(streams->baseUrl()) + QStringLiteral("/fm.mp3")
                          : QStringLiteral("http://127.0.0.1:1/stream%1").arg(i));
        }
        // The settings are the caller's copy, and these two inserts replace any channel lists the
        // caller put in. Both property lists are on disk before startInterfaceWithRadio runs, so
        // they have to be complete here.
        settings.insert(QStringLiteral("Channel Name"), nameList);
        settings.insert(QStringLiteral("Channel URL"), urls);
        writePlist(QStringLiteral("Settings.plist"), settings);
        writePlist(QStringLiteral("Info.plist"),
                   QVariantMap{{QStringLiteral("UI"), QStringLiteral("no-such-edition")}});
        startInterfaceWithRadio(window, root, globals);
        // The root view is the page's parent. The constructor alone is not enough: firstInit and
        // show follow before the page is handed to the test.
        auto* view = new PlayerView(kPageFrame, root->view());
        view->firstInit();
        view->show();
        page = view;
        return view;
    }

    // Both helpers dereference the globals without a check, so call them after start().
    Radio& radio() const { return *globals->radio(); }
    bool adsPaused() const { return globals->ads()->paused(); }

    // Lets deleteLater and queued calls run.
    static void settle() {
        // Deferred deletions are sent explicitly because processEvents alone does not deliver them
        // when no event loop is running. Three rounds let a deletion or queued call that triggers
        // another one finish as well.
        Clock::step(0);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
};

}  // namespace

// Runs the same layout checks on four settings. The parts that are always there must keep their
// places whatever optional parts join them, and a fresh page is built for each case.
TEST_F(PlayerViewTest, ViewsTable) {
    struct Case {
        const char* what;
        QVariantMap settings;
        // Which optional parts the settings should bring. When list is false, the channel area
        // must hold the wheel instead.
        bool share, alarmButton, alarmLabel, list;
    };
    // Alarm texts alone give a label in the title bar; the same texts with the topbar switch give
    // a button in its place. No case expects both.
    const QVariantMap dictionary{{QStringLiteral("Dictionary"), alarmTexts()}};
    QVariantMap topbar = dictionary;
    topbar.insert(QStringLiteral("Topbar Button"), true);
    const std::vector<Case> cases = {
        {"plain", {}, false, false, false, false},
        {"alarm dictionary only", {{QStringLiteral("Alarm"), dictionary}}, false, false, true, false},
        {"alarm button", {{QStringLiteral("Alarm"), topbar}}, false, true, false, false},
        {"share and list",
         {{QStringLiteral("Share"), QVariantList{QStringLiteral("x")}},
          {QStringLiteral("Channel List"), true}},
         true,
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerView* view = start(c.settings);
        EXPECT_EQ(view->title()->geometry(), QRect(0, 0, 320, 44));
        EXPECT_EQ(view->title()->text(), "Alpha");
        EXPECT_EQ(view->title()->margin(), 44);
        // The three bands meet without a gap: 44 + 317 = 361, where the bottom bar starts, and 361
        // + 50 = 411, the page's height.
        EXPECT_EQ(view->channelArea()->geometry(), QRect(0, 44, 320, 317));
        ASSERT_NE(view->wheelWidget(), nullptr);
        EXPECT_EQ(view->wheelWidget()->geometry(), QRect(0, 0, 320, 317));
        EXPECT_EQ(qobject_cast<ChannelListView*>(view->wheelWidget()) != nullptr, c.list);
        EXPECT_EQ(qobject_cast<WheelView*>(view->wheelWidget()) != nullptr, !c.list);
        EXPECT_EQ(view->bottomBar()->geometry(), QRect(0, 361, 320, 50));
        EXPECT_EQ(view->playButton()->geometry(), QRect(3, 0, 48, 48));
        EXPECT_EQ(view->volumeView()->geometry(), QRect(57, 14, 206, 23));
        EXPECT_NE(qobject_cast<VolumeView*>(view->volumeView()), nullptr);
        auto* info = qobject_cast<Button*>(view->infoButton());
        ASSERT_NE(info, nullptr);
        // The 44 point picture gets a 64 point touch area, ten more on each side. It reaches past
        // the page's right edge (264 + 64 = 328) and above and below the 50 point bar, so it must
        // come last among the bar's children to win the overlap.
        EXPECT_EQ(info->geometry(), QRect(264, -7, 64, 64));
        EXPECT_EQ(view->bottomBar()->children().last(), info);  // brought to the front
        EXPECT_EQ(view->tickerStrip()->geometry(), QRect(0, 44, 320, 25));
        EXPECT_EQ(view->ticker()->parentWidget(), view->tickerStrip());
        EXPECT_EQ(view->idleText(), "Please select a channel...");
        EXPECT_EQ(view->knightView()->geometry(), QRect(0, 44, 320, 3));
        EXPECT_EQ(view->tickerButton()->geometry(), QRect(0, 44, 320, 25));
        // The background is taller than the page, 480 against 411, because it takes its size from
        // the window.
        EXPECT_EQ(view->backgroundView()->geometry(), QRect(0, 0, 320, 480));  // the key window
        // The page's middle is (160, 205.5). A 64 point square would need its top at 173.5 to sit
        // there exactly, and whole-number geometry can't do that, hence the tolerance of one
        // point.
        EXPECT_NEAR(QRectF(view->activityView()->geometry()).center().x(), 160, 1);
        EXPECT_NEAR(QRectF(view->activityView()->geometry()).center().y(), 205.5, 1);
        EXPECT_EQ(view->activityView()->size(), QSize(64, 64));
        EXPECT_EQ(view->extraButton() != nullptr, c.share);
        if (view->extraButton()) {
            EXPECT_EQ(view->extraButton()->geometry(), QRect(276, 0, 44, 44));
            EXPECT_EQ(view->extraButton()->parentWidget(), view->title());
        }
        EXPECT_EQ(view->alarmButton() != nullptr, c.alarmButton);
        EXPECT_EQ(view->alarmLabel() != nullptr, c.alarmLabel);
        if (view->alarmLabel()) {
            EXPECT_EQ(view->alarmLabel()->geometry(), QRect(0, 0, 44, 44));
            EXPECT_EQ(Fonts::pointSize(view->alarmLabel()->font()), 10);
        }
        // Back to front as the table lists them; the tap area above them all.
        const QObjectList kids = view->children();
        // Later children are painted over earlier ones and get touches first, so the index in the
        // child list stands for the depth. The ticker button must end up above the views it
        // overlaps, or they would take its taps.
        const auto at = [&](QObject* o) { return kids.indexOf(o); };
        EXPECT_LT(at(view->backgroundView()), at(view->channelArea()));
        EXPECT_LT(at(view->channelArea()), at(view->bottomBar()));
        EXPECT_LT(at(view->bottomBar()), at(view->tickerStrip()));
        EXPECT_LT(at(view->tickerStrip()), at(view->knightView()));
        EXPECT_LT(at(view->knightView()), at(view->title()));
        EXPECT_LT(at(view->title()), at(view->activityView()));
        EXPECT_LT(at(view->activityView()), at(view->tickerButton()));
        // Rebuilds the fixture by hand for the next case. The SetUp after the last case leaves a
        // valid fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// The title font is fitted to the widest of all channel names, not to the one showing: in the
// second case the page shows Short, yet the 29 characters of the other channel shrink the font.
// One size then serves every channel.
TEST_F(PlayerViewTest, TheWidestChannelNameSetsTheTitleFont) {
    Fonts::setMeasure(formula);  // ten points a character in Helvetica 20; the room is 320 - 88 = 232
    struct Case {
        const char* what;
        QStringList names;
        double size;  // 0: the bar keeps its own font
    };
    // 23 characters are 230 wide and fit into 232. 30 characters are 300 wide, and 20 * 232 / 300
    // = 15.47 is cut to 15, since rounding up could overflow the room.
    const std::vector<Case> cases = {
        {"fits", {QStringLiteral("Short"), QString(23, QLatin1Char('x'))}, 0},
        {"29 characters", {QStringLiteral("Short"), QString(29, QLatin1Char('x'))}, 16},  // 20 * 232 / 290
        {"30 characters", {QString(30, QLatin1Char('x')), QStringLiteral("Short")}, 15},  // 15.47
    };
    // The bar's default size is read from a bare title view that lives for this statement only;
    // the number is copied out before the view is destroyed.
    const double own = Fonts::pointSize(TitleView(QRect(0, 0, 320, 44)).label()->font());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerView* view = start({}, c.names);
        const QFont font = view->title()->label()->font();
        if (c.size == 0) {
            EXPECT_EQ(Fonts::pointSize(font), own);
        } else {
            EXPECT_EQ(Fonts::pointSize(font), c.size);
            EXPECT_EQ(font, Fonts::fontWithName(QStringLiteral("HelveticaNeue-Bold"), c.size));
        }
        TearDown();
        SetUp();
        // TearDown has just removed the formula, so it is set again before the next page measures
        // its names.
        Fonts::setMeasure(formula);
    }
}

// The steps share one page and one radio, and each starts from the state the previous one left, so
// their order is part of the test.
TEST_F(PlayerViewTest, PicksStopStartAndSwitch) {
    Clock::setRate(4);
    // Live addresses are needed here because the picks start the radio for real.
    PlayerView* view = start({{QStringLiteral("Channel List"), true}},
                             {QStringLiteral("Alpha"), QStringLiteral("Beta")}, true);
    auto* list = qobject_cast<ChannelListView*>(view->wheelWidget());
    ASSERT_NE(list, nullptr);
    // Sections A (Alpha) and B (Beta); the current channel, 0, counts as picked before.
    struct Step {
        const char* what;
        int section;
        bool playingAfter;
        int channelAfter;
        const char* titleAfter;
    };
    const std::vector<Step> steps = {
        {"first pick of the current channel starts it", 0, true, 0, "Alpha"},
        {"the same again stops it", 0, false, 0, "Alpha"},
        {"a third time starts it again", 0, true, 0, "Alpha"},
        {"another channel switches", 1, true, 1, "Beta"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The list is shown again before every pick, and its table is checked because the next
        // line dereferences it.
        list->showList();
        ASSERT_NE(list->tableView(), nullptr);
        list->didSelectRowAtIndexPath(*list->tableView(), IndexPath::indexPathForRow(0, s.section));
        EXPECT_EQ(radio().playing(), s.playingAfter);
        EXPECT_EQ(view->playButton()->isSelected(), s.playingAfter);
        // The activity view turns from the pick until the radio reports that it plays, so at this
        // point it has to agree with the playing state. The RadioPlaying message with 2, posted
        // after the loop, is what ends it.
        EXPECT_EQ(view->activityView()->isAnimating(), s.playingAfter);
        EXPECT_EQ(radio().currentChannel(), s.channelAfter);
        EXPECT_EQ(view->title()->text(), s.titleAfter);
    }
    // The radio tells the page it is connected, then playing; a stop deselects play.
    NotificationCenter::defaultCenter().post(QStringLiteral("RadioPlaying"), 2);
    EXPECT_FALSE(view->activityView()->isAnimating());
    EXPECT_TRUE(view->playButton()->isSelected());
    // One button does both jobs, and the radio's state decides which. The test posts the
    // RadioPlaying message with 0 itself, so the button's deselection doesn't depend on when the
    // radio reports the stop.
    view->playButton()->sendTouchUpInside();  // play while playing: stop
    EXPECT_FALSE(radio().playing());
    NotificationCenter::defaultCenter().post(QStringLiteral("RadioPlaying"), 0);
    EXPECT_FALSE(view->playButton()->isSelected());
    view->playButton()->sendTouchUpInside();  // play while stopped: the selector's channel
    EXPECT_TRUE(radio().playing());
    EXPECT_TRUE(view->playButton()->isSelected());
    // Beta was the last pick, so play starts channel 1 again and does not fall back to the first
    // channel.
    EXPECT_EQ(radio().currentChannel(), 1);
    radio().stop();
}

// Posts sleep ticks by hand and checks both forms of the countdown. The label shows the time on
// every tick; the button alternates between time and picture and fades on some ticks.
TEST_F(PlayerViewTest, SleepCountdown) {
    Clock::setStepping(true);
    QVariantMap topbar{{QStringLiteral("Dictionary"), alarmTexts()}, {QStringLiteral("Topbar Button"), true}};
    struct Case {
        qint64 seconds;
        const char* text;
        bool showsText;  // the button shows the countdown, else the alarm image
        bool pulse;
    };
    // Text and pulse are independent: 75 has neither, 80 the text, 70 the pulse, 48 both. The
    // order matters because the cases share a page: 70 after 80 proves that the picture comes
    // back. The times are minutes and seconds, 75 being 1 * 60 + 15.
    const std::vector<Case> cases = {
        {75, "01:15", false, false}, {80, "01:20", true, false}, {70, "01:10", false, true},
        {0, "00:00", false, true},   {48, "00:48", true, true},
    };
    for (const bool withButton : {true, false}) {
        QVariantMap alarm = withButton ? topbar : QVariantMap{{QStringLiteral("Dictionary"), alarmTexts()}};
        PlayerView* view = start({{QStringLiteral("Alarm"), alarm}});
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.seconds << " s, button " << withButton);
            NotificationCenter::defaultCenter().post(QStringLiteral("sleepintick"), c.seconds);
            if (Label* label = view->alarmLabel()) {
                EXPECT_EQ(label->text(), c.text);
            }
            if (Button* button = view->alarmButton()) {
                EXPECT_EQ(button->title(), c.showsText ? QString::fromLatin1(c.text) : QString());
                EXPECT_EQ(button->image().isNull(), c.showsText);
                EXPECT_EQ(Animator::animation(button, "alpha") != nullptr, c.pulse);
                // A pulse starts at full alpha and is down to a half after one second; the extra
                // 0.01 steps past its end. The next pulsing tick is again checked from 1, so a
                // tick must restart the fade, not continue from the half.
                if (c.pulse) {
                    Clock::step(0);
                    EXPECT_NEAR(Animator::paintedAlpha(button), 1, 0.01);
                    Clock::step(1.01);
                    EXPECT_NEAR(Animator::paintedAlpha(button), 0.5, 0.01);
                }
            }
        }
        // The end message carries no value. It must also undo a fade left by the last tick, or the
        // button would stay half transparent.
        NotificationCenter::defaultCenter().post(QStringLiteral("sleepinend"));
        if (view->alarmButton()) {
            EXPECT_DOUBLE_EQ(View::alpha(view->alarmButton()), 1);
        }
        if (view->alarmLabel()) {
            EXPECT_EQ(view->alarmLabel()->text(), "");
        }
        TearDown();
        SetUp();
        // Set again after the rebuild, so that the next page also runs on a clock the test moves.
        Clock::setStepping(true);
    }
}

// The movie is not handed to the page; its state changes reach it by notification. Playing appears
// twice to show that the radio is muted again after it has come back.
TEST_F(PlayerViewTest, AMoviePlayingDucksTheRadio) {
    Clock::setStepping(true);
    start({});
    MoviePlayer movie;
    struct Step {
        MoviePlayer::PlaybackState state;
        float volume;
    };
    for (const Step& s : std::vector<Step>{{MoviePlayer::PlaybackState::Playing, 0.0f},
                                           {MoviePlayer::PlaybackState::Paused, 1.0f},
                                           {MoviePlayer::PlaybackState::Playing, 0.0f},
                                           {MoviePlayer::PlaybackState::Stopped, 1.0f}}) {
        movie.setPlaybackState(s.state);
        // The clock is not moved in this test, so the volume must report its new target at once.
        EXPECT_FLOAT_EQ(radio().volume(), s.volume);
    }
    // Anything that is not a player is ignored.
    radio().slideVolumeTo(0.5f);
    // The volume was set to a half beforehand, so a wrong reaction in either direction, to 0 or to
    // 1, would show. The number 3 stands where a player is expected.
    NotificationCenter::defaultCenter().post(MoviePlayer::PlaybackStateDidChangeNotification, 3);
    EXPECT_FLOAT_EQ(radio().volume(), 0.5f);
}

// The parser is a static function, so these cases need no page. An entry is kept if it has both a
// title and a web link; bad input gives an empty list.
TEST_F(PlayerViewTest, FeedEntries) {
    struct Case {
        const char* what;
        QByteArray feed;
        QStringList titles;
    };
    // Four entries, one survivor. HTTPS in capitals must be accepted, so the scheme is compared
    // without regard to case; the script and mail links fail on their scheme, and the last entry
    // has a good link but no title.
    const QByteArray javascript =
        "<feed><entry><title>Bad</title><link href=\"javascript:alert(1)\"/></entry>"
        "<entry><title>Good</title><link href=\"HTTPS://127.0.0.1/g\"/></entry>"
        "<entry><title>Mail</title><link href=\"mailto:a@b\"/></entry><entry><link "
        "href=\"http://x/\"/></entry></feed>";
    const QByteArray rss =
        "<rss><channel><item><title>One</title><link>http://127.0.0.1/1</link></item></channel></rss>";
    const std::vector<Case> cases = {
        {"six entries, the second without link",
         fixture("news.xml"),
         {"Headline 1", "Headline 3", "Headline 4", "Headline 5"}},
        {"other schemes and entries without title are skipped", javascript, {"Good"}},
        {"an RSS feed has no entries", rss, {}},
        {"not XML", "this is not a feed", {}},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QVariantList items = PlayerView::newsItemsFromFeed(c.feed);
        EXPECT_EQ(titles(items), c.titles);
    }
    const QVariantList items = PlayerView::newsItemsFromFeed(fixture("news.xml"));
    // A fatal check, because the lines below index into the list. Positions and headline numbers
    // differ since Headline 2 was dropped: index 2 is Headline 4.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].toMap().value("url").toString(), "http://127.0.0.1/news/1");
    EXPECT_EQ(items[2].toMap().value("url").toString(), "https://127.0.0.1/news/4");
}

// Follows headlines from fetch to tap: the first request for a title finds nothing and starts the
// fetch, later requests take one item each, and a tap opens the link of the item given last.
TEST_F(PlayerViewTest, HeadlinesFromTheFeedAndTheTickerTap) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/news.xml", 200, {{"Content-Type", "application/atom+xml"}}, fixture("news.xml"));
    const QString feed = QString::fromLatin1(server.baseUrl()) + QStringLiteral("/news.xml");
    Clock::setStepping(true);
    PlayerView* view = start(
        {{QStringLiteral("Ticker"), QVariantMap{{QStringLiteral("News URL"), feed},
                                                {QStringLiteral("News Prefix"), QStringLiteral("News: ")},
                                                {QStringLiteral("Title"), QStringLiteral("Station news")}}}});
    // Collects the views the page asks to have shown. The list is declared before the observer, so
    // it outlives the observer whose callback writes to it.
    QList<QObject*> shown;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("viewShowRequest"),
                                                    [&](const QVariant& v) { shown << v.value<QObject*>(); });

    // No headline yet: a tap on the ticker does nothing.
    EXPECT_TRUE(window->tap(QPointF(160, 56)));
    EXPECT_TRUE(shown.isEmpty());

    // With no items left the answer is an empty title, and the fetch runs in the background. The
    // second request must not start another, which the request count of 1 confirms once the answer
    // is in.
    EXPECT_EQ(view->titleScrollerRequestsTitle(), "");
    EXPECT_TRUE(view->newsLoading());
    EXPECT_EQ(view->titleScrollerRequestsTitle(), "");  // one fetch at a time
    ASSERT_TRUE(testsupport::waitUntil([&]() { return !view->newsLoading(); }));
    EXPECT_EQ(server.requestCount("/news.xml"), 1);
    EXPECT_EQ(titles(view->newsItems()),
              (QStringList{"Headline 1", "Headline 3", "Headline 4", "Headline 5"}));

    // Each title handed out leaves the list, and its link becomes the current one. After Headlines
    // 1 and 3, two of the four items remain.
    EXPECT_EQ(view->titleScrollerRequestsTitle(), "News: Headline 1");
    EXPECT_EQ(view->titleLink(), "http://127.0.0.1/news/1");
    EXPECT_EQ(view->titleScrollerRequestsTitle(), "News: Headline 3");
    EXPECT_EQ(view->newsItems().size(), 2);

    // The point lies in the ticker button, which spans y 44 to 69. The page opened is that of
    // Headline 3, the one given last, not the next in the list.
    EXPECT_TRUE(window->tap(QPointF(160, 56)));
    ASSERT_EQ(shown.size(), 1);
    auto* web = qobject_cast<htmlView*>(shown[0]);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->address(), "http://127.0.0.1/news/3");
    EXPECT_EQ(web->title(), "Station news");
    EXPECT_TRUE(web->hasTitleBar());
    EXPECT_EQ(web->geometry(), QRect(0, 0, 320, 411));
}

// An answer without usable entries must not lead to a new fetch on every title request, so the
// page waits before it asks again.
TEST_F(PlayerViewTest, AnEmptyFeedPausesTheFetchesForAMinute) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    // The answer is a successful one with a well-formed RSS document. It counts as empty because
    // it holds an item, not the entries the parser looks for.
    server.route("/news.xml", 200, {{"Content-Type", "application/rss+xml"}},
                 "<rss><channel><item><title>One</title></item></channel></rss>");
    Clock::setStepping(true);
    PlayerView* view =
        start({{QStringLiteral("Ticker"),
                QVariantMap{{QStringLiteral("News URL"),
                             QString::fromLatin1(server.baseUrl()) + QStringLiteral("/news.xml")}}}});
    view->ticker()->stop();  // only the test asks
    view->titleScrollerRequestsTitle();
    ASSERT_TRUE(testsupport::waitUntil([&]() { return !view->newsLoading(); }));
    EXPECT_TRUE(view->newsItems().isEmpty());
    // 59 seconds after the answer the request is still refused; another 1.5 makes 60.5, just past
    // the minute, and the next request fetches.
    Clock::step(59);
    view->titleScrollerRequestsTitle();
    EXPECT_FALSE(view->newsLoading());
    Clock::step(1.5);
    view->titleScrollerRequestsTitle();
    EXPECT_TRUE(view->newsLoading());
    // Waits for the second fetch to end before counting, and before the local server goes away at
    // the end of the test.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return !view->newsLoading(); }));
    EXPECT_EQ(server.requestCount("/news.xml"), 2);
}

// The sheet's choices have fixed positions: alarms, sleep timer, help. The first missing text ends
// the list, so without the sleep text the help goes too, and without the alarm text just Cancel is
// left. This keeps a button's index tied to its meaning.
TEST_F(PlayerViewTest, TheAlarmSheetsButtons) {
    Clock::setStepping(true);
    struct Case {
        const char* what;
        QStringList missing;
        bool sleeping;
        QStringList buttons;
    };
    const std::vector<Case> cases = {
        {"all texts", {}, false, {"Alarms", "Sleep timer", "Help", "Cancel"}},
        {"sleep timer running", {}, true, {"Alarms", "Sleep timer off", "Help", "Cancel"}},
        {"no help", {"sheetHelp"}, false, {"Alarms", "Sleep timer", "Cancel"}},
        {"no sleep text", {"sheetSleepInOn"}, false, {"Alarms", "Cancel"}},
        {"no alarm text", {"sheetAlarm"}, false, {"Cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap texts = alarmTexts();
        for (const QString& key : c.missing) {
            texts.remove(key);
        }
        start({{QStringLiteral("Alarm"), QVariantMap{{QStringLiteral("Dictionary"), texts},
                                                     {QStringLiteral("Topbar Button"), true}}}});
        // The timer is switched on after start(), which creates the globals, and before the tap,
        // since the sheet picks its sleep text when it opens.
        if (c.sleeping) {
            globals->setSleepin(10);
        }
        // The middle of the 44 point alarm button in the title bar's left corner. Tapping through
        // the window also proves that no view above it takes the touch.
        ASSERT_TRUE(window->tap(QPointF(22, 22)));
        ActionSheet* sheet = ActionSheet::frontmost();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), "Alarm clock");
        QStringList buttons;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) {
            buttons << sheet->buttonTitleAtIndex(i);
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(sheet->cancelButtonIndex(), c.buttons.size() - 1);
        // Cancel opens nothing, so no view would close later to bring the ads back; they must run
        // again right away.
        sheet->pressButton(sheet->cancelButtonIndex());
        EXPECT_FALSE(adsPaused());
        TearDown();
        SetUp();
        Clock::setStepping(true);
    }
}

// The ads stay paused as long as the view opened by a choice exists, not just while the sheet is
// up. The cases therefore close what they opened and check the ads before and after.
TEST_F(PlayerViewTest, SheetChoicesPauseTheAdsUntilWhatTheyOpenGoes) {
    Clock::setStepping(true);
    PlayerView* view =
        start({{QStringLiteral("Alarm"),
                QVariantMap{{QStringLiteral("Dictionary"), alarmTexts()},
                            {QStringLiteral("Topbar Button"), true},
                            {QStringLiteral("Help URL"), QStringLiteral("http://127.0.0.1/help")}}}});
    // Opens the sheet and presses one of its buttons, then settles so that queued openings and
    // deletions are done before the caller looks. A failed assertion leaves the lambda only, and
    // the checks after the call still run.
    const auto choose = [&](int index) {
        view->alarmButtonPressed();
        ActionSheet* sheet = ActionSheet::frontmost();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->pressButton(index));
        settle();
    };

    // 0: the alarm list in a closable container over the window.
    choose(0);
    QPointer<NavigationView> alarms = globals->naviViewWithName(QStringLiteral("alarm"));
    ASSERT_NE(alarms, nullptr);
    EXPECT_EQ(alarms->parentWidget(), window.get());
    // The container leaves the top 20 points of the window free and reaches its foot: 20 + 460 =
    // 480.
    EXPECT_EQ(alarms->geometry(), QRect(0, 20, 320, 460));
    EXPECT_TRUE(alarms->isVisible());
    ASSERT_EQ(alarms->pages().size(), 1);
    EXPECT_NE(qobject_cast<AlarmListView*>(alarms->pages()[0]), nullptr);
    EXPECT_EQ(alarms->naviBar()->topItem() ? alarms->naviBar()->topItem()->title() : QString(), "Alarms");
    EXPECT_TRUE(adsPaused());
    // Removing the container from the window is how it closes. It is deleted later, not at once,
    // so the ads can be checked only after settle().
    View::removeFromSuperview(alarms);
    settle();
    EXPECT_TRUE(alarms.isNull());
    EXPECT_FALSE(adsPaused());

    // 2: the help page, without a title bar, on black.
    choose(2);
    // The help uses the same container name as the alarm list, so the list must be gone by now for
    // this lookup to find the new one.
    QPointer<NavigationView> help = globals->naviViewWithName(QStringLiteral("alarm"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->geometry(), QRect(0, 20, 320, 460));
    ASSERT_EQ(help->pages().size(), 1);
    auto* page = qobject_cast<htmlView*>(help->pages()[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->hasTitleBar());
    EXPECT_EQ(page->address(), "http://127.0.0.1/help");
    EXPECT_EQ(View::backgroundColor(page), QColor(Qt::black));
    EXPECT_TRUE(adsPaused());
    View::removeFromSuperview(help);
    settle();
    EXPECT_FALSE(adsPaused());

    // 1 with the timer off: its dialog; the ads come back when it closes.
    choose(1);
    // The dialog comes after the sheet has gone, and the ads must remain paused across that
    // change.
    AlertView* dialog = AlertView::frontmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(adsPaused());
    ASSERT_TRUE(dialog->pressButton(1));  // OK: five minutes
    settle();
    EXPECT_FALSE(adsPaused());
    EXPECT_TRUE(globals->sleepinOn());

    // 1 with the timer on: off at once, the button back to its picture, the ads too.
    NotificationCenter::defaultCenter().post(QStringLiteral("sleepintick"), 80);
    // 80 is a tick that shows text, so the button has a title for the next choice to clear.
    // Without it the checks below would pass on an untouched button.
    EXPECT_EQ(view->alarmButton()->title(), "01:20");
    choose(1);
    EXPECT_FALSE(globals->sleepinOn());
    EXPECT_EQ(view->alarmButton()->title(), "");
    EXPECT_FALSE(view->alarmButton()->image().isNull());
    EXPECT_DOUBLE_EQ(View::alpha(view->alarmButton()), 1);
    EXPECT_FALSE(adsPaused());
}

// An open channel table holds the ads paused. Deactivating the page must close it and release
// them, without marking memory as low.
TEST_F(PlayerViewTest, DeactivationClosesTheChannelTable) {
    Clock::setStepping(true);
    PlayerView* view = start({{QStringLiteral("Channel List"), true}});
    auto* list = qobject_cast<ChannelListView*>(view->wheelWidget());
    ASSERT_NE(list, nullptr);
    list->showList();
    EXPECT_TRUE(adsPaused());
    view->deactivate();
    EXPECT_FALSE(list->listShown());
    EXPECT_FALSE(adsPaused());
    EXPECT_FALSE(view->memoryLow());
}

// Checks the share button's pulse on a new song title, then the page at rest and stopped. The
// clock moves by hand, so each picture is taken at a known moment of the animation.
TEST_F(PlayerViewTest, TheSharePulseAndTheRenderedPage) {
    Clock::setStepping(true);
    // The sharing list has one map per channel. Channel 0 has a service switched on, so the test
    // plays that one.
    PlayerView* view = start({{QStringLiteral("Share"), QVariantList{QStringLiteral("x")}},
                              {QStringLiteral("Channel Sharing"),
                               QVariantList{QVariantMap{{QStringLiteral("Facebook"), true}}, QVariantMap{}}}},
                             {QStringLiteral("Alpha"), QStringLiteral("Beta")}, true);
    Button* share = view->extraButton();
    ASSERT_NE(share, nullptr);
    radio().playChannel(0);
    radio().newTitle(QStringLiteral("Artist - Song"));
    Clock::step(0);
    // The button's own transform is already the final one while the painted one starts at 2. Code
    // that reads the button's layout during the pulse thus sees its resting place.
    EXPECT_TRUE(Animator::transform(share).isIdentity());  // the model is at rest at once
    EXPECT_DOUBLE_EQ(Animator::paintedTransform(share).m11(), 2);

    // Twice the size, beyond the title bar's foot (y 44) and over its neighbour to the left.
    const QImage pulse = View::snapshot(view, 2);
    pulse.save(testsupport::outputPath(QStringLiteral("player-share-pulse.png")));
    // Pictures are rendered at scale 2, so points are doubled. The button covers x 276 to 320 and
    // y 0 to 44 around (298, 22); at twice the size it covers x 254 to 342 and y -22 to 66. Both
    // points lie in the grown button and outside the resting one.
    EXPECT_EQ(pulse.pixelColor(2 * 298, 2 * 60), kShare);
    EXPECT_EQ(pulse.pixelColor(2 * 262, 2 * 22), kShare);

    Clock::step(0.25);  // ease-in: a quarter of the way down at half time, near 1.7
    const double half = Animator::paintedTransform(share).m11();
    EXPECT_GT(half, 1.5);
    EXPECT_LT(half, 1.9);
    // 0.25 + 0.26 = 0.51, just past the half second the pulse lasts.
    Clock::step(0.26);
    EXPECT_TRUE(Animator::paintedTransform(share).isIdentity());
    // Ends the activity animation before the resting page is drawn.
    NotificationCenter::defaultCenter().post(QStringLiteral("RadioPlaying"), 2);

    const QImage still = View::snapshot(view, 2);
    still.save(testsupport::outputPath(QStringLiteral("player-page.png")));
    EXPECT_NE(still.pixelColor(2 * 298, 2 * 60), kShare);
    EXPECT_EQ(still.pixelColor(2 * 298, 2 * 22), kShare);
    // The points come from the layout: the play button's middle is (3 + 24, 361 + 24) = (27, 385)
    // and the info button's (264 + 32, 361 - 7 + 32) = (296, 386). At y 408 the bar is bare, as
    // the volume view ends at 361 + 37 = 398.
    EXPECT_EQ(still.pixelColor(2 * 27, 2 * 385), kStop);  // playing: the stop picture
    EXPECT_EQ(still.pixelColor(2 * 296, 2 * 386), kInfo);
    EXPECT_EQ(still.pixelColor(2 * 160, 2 * 408), kBar);

    // Stopped: play picture; the share button fades out.
    radio().stop();
    NotificationCenter::defaultCenter().post(QStringLiteral("RadioPlaying"), 0);
    // Steps just past the half-second fade, so the alpha checked is the final one.
    Clock::step(0.51);
    EXPECT_DOUBLE_EQ(View::alpha(share), 0);
    const QImage stopped = View::snapshot(view, 2);
    EXPECT_EQ(stopped.pixelColor(2 * 27, 2 * 385), kPlay);
    EXPECT_NE(stopped.pixelColor(2 * 298, 2 * 22), kShare);
}

// The report goes out while the page is being built, so the route must exist before start(). No
// other setting points at this server, which makes its total request count the number of reports.
TEST_F(PlayerViewTest, TheStartReportIsSentOnceWhenGiven) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route("/start", 200, {}, "ok");
    start({{QStringLiteral("reportURLs"),
            QVariantMap{{QStringLiteral("applicationstart"),
                         QString::fromLatin1(server.baseUrl()) + QStringLiteral("/start")}}}});
    ASSERT_TRUE(testsupport::waitUntil([&]() { return server.requestCount("/start") == 1; }));
    EXPECT_EQ(server.requests().size(), 1);
}

// Deleting the page must not wait for a slow server, and the late answer must not reach a page
// that is gone.
TEST_F(PlayerViewTest, ThePageGoesWhileAFetchWaitsForItsAnswer) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listening());
    // Atomic because the server's handler sets it while the test's thread polls it.
    std::atomic<bool> asked{false};
    server.route("/slow.xml", [&](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& c) {
        asked = true;
        c.pause(8);  // ends early when the server stops
        c.respond(200, {}, fixture("news.xml"));
    });
    PlayerView* view =
        start({{QStringLiteral("Ticker"),
                QVariantMap{{QStringLiteral("News URL"),
                             QString::fromLatin1(server.baseUrl()) + QStringLiteral("/slow.xml")}}}});
    view->titleScrollerRequestsTitle();
    // Waits until the request has reached the server. Deleting the page earlier could hit a fetch
    // that has not begun, which would prove nothing.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return asked.load(); }));
    QElapsedTimer timer;
    timer.start();
    delete view;  // the fetch is cancelled and joined, its answer dropped
    // The server holds its answer for 8 seconds, so finishing within 5 shows that the fetch was
    // cut short, not waited out. The timer measures real time, not the test clock.
    EXPECT_LT(timer.elapsed(), 5000);
    // Delivers anything the fetch had queued, which would fail here if it still called into the
    // deleted page.
    QCoreApplication::processEvents();
}

TEST_F(PlayerViewTest, BufferLevelAndAlbumArt) {
    Clock::setStepping(true);
    PlayerView* view = start({});
    NotificationCenter::defaultCenter().post(QStringLiteral("RadioBufferSize"), 0.55);
    // The level arrives as a share from 0 to 1 and is shown on a scale of ten: 0.55 becomes 5.5.
    EXPECT_DOUBLE_EQ(view->knightView()->value(), 5.5);
    EXPECT_DOUBLE_EQ(view->knightView()->maxValue(), 10);
    // Posted from another thread, it reaches the page on the main thread.
    std::thread([]() {
        NotificationCenter::defaultCenter().post(QStringLiteral("RadioBufferSize"), 0.2);
    }).join();
    // The thread has finished, yet the value is unchanged: the message waits in the main thread's
    // queue until events are processed. This keeps views from being touched on a foreign thread.
    EXPECT_DOUBLE_EQ(view->knightView()->value(), 5.5);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(view->knightView()->value(), 2);

    QImage art(64, 64, QImage::Format_RGB32);
    art.fill(Qt::white);
    NotificationCenter::defaultCenter().post(QStringLiteral("RadioImage"), art);
    // Without the channel list setting the selector is the wheel, which takes the cover picture.
    auto* wheel = qobject_cast<WheelView*>(view->wheelWidget());
    ASSERT_NE(wheel, nullptr);
    EXPECT_FALSE(wheel->albumArtImage().isNull());
}

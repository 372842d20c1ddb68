// The standard player page: the station's skin, a title bar with the channel name, a ticker that
// alternates the playing title with news headlines, the buffer bar, the channel selector (the wheel, or
// the picture and list when the settings ask for "Channel List") and a bottom bar with play, the system
// volume and the info button. Optional title-bar buttons open the alarm sheet (alarm list, sleep timer,
// help) and the share menu; without the alarm button a label shows the sleep countdown.
//
// Made in two steps: the constructor builds the views, firstInit() reads the rest of the settings and
// makes the channel selector. The page follows the radio only through its notifications.
//
// News: the ticker asks between titles for a text; the page answers the next headline of the feed
// ("Ticker"/"News URL", Atom entries with "title" and an http or https "link"/@href, at most four a
// fetch). One fetch runs at a time, on a worker, with a 10-second limit; after a fetch that brought
// nothing the next one waits kNewsRetryInterval seconds. A tap on the ticker opens the link of the
// headline shown last.
#pragma once

#include "ui/TitleScrollerView.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class ActionSheet;
class ActivityIndicatorView;
class Button;
class ChannelView;
class ImageView;
class KnightView;
class Label;
class MusicActionSheet;
class NavigationView;
class TitleView;

class PlayerView : public QWidget, public TitleScrollerViewDataSource {
    Q_OBJECT
public:
    static constexpr int kTitleBarHeight = 44;
    static constexpr int kBottomBarHeight = 50;
    static constexpr int kTickerStripHeight = 25;
    // The title bar's text inset on either side.
    static constexpr double kTitleMargin = 44;
    // News items taken from one feed.
    static constexpr int kMaxNewsItems = 4;
    static constexpr double kNewsTimeout = 10;
    // After a fetch that brought no headline, none is asked for again before this many seconds.
    static constexpr double kNewsRetryInterval = 60;
    static constexpr double kSharePulseDuration = 0.5;
    static constexpr double kAlarmPulseDuration = 1.0;

    explicit PlayerView(const QRect& frame, QWidget* parent = nullptr);
    ~PlayerView() override;

    // The second step of building, sent once right after creation.
    void firstInit();

    // Page callbacks.
    // The info button; the main screen wires it as one of its page buttons.
    Q_INVOKABLE QObject* infoButton() const;
    // The channel selector's pick: the same channel again stops a playing radio and restarts a stopped
    // one; another channel is switched to.
    Q_INVOKABLE void channelIconClicked(bool repeated);
    // The selector's own answer when it has one, else false.
    Q_INVOKABLE bool memoryLow();
    // Closes the channel table when it is up (which resumes the ads).
    Q_INVOKABLE void deactivate();

    // Shows the text in the ticker.
    void setTitle(const QString& title);

    // TitleScrollerViewDataSource: the next headline, or none (and a fetch is started).
    QString titleScrollerRequestsTitle() override;

    // Control actions.
    void pressPlay();
    void extraButtonPressed();
    void alarmButtonPressed();
    void titleClicked();
    // The alarm sheet's choice: 0 alarm list, 1 sleep timer, 2 help; the cancel index does nothing.
    void actionSheetClicked(ActionSheet& sheet, int buttonIndex);

    // Notification handlers.
    void titleChanged(const QVariant& object);
    void playing(const QVariant& object);
    void albumChanged(const QVariant& object);
    void bufferChanged(const QVariant& object);
    void sleepinTick(const QVariant& object);
    void sleepinEnd();
    void moviePlayChanged(const QVariant& object);

    void showExtraButton();
    void hideExtraButton();

    // The sleep countdown "MM:SS" for the seconds left.
    static QString countdownText(qint64 seconds);
    // The entries of an Atom feed as news items {"title", "url"}: at most kMaxNewsItems entries with a
    // title and an http or https link, in document order.
    static QVariantList newsItemsFromFeed(const QByteArray& data);

    // The views, for the main screen and tests.
    TitleView* title() const { return _title; }
    QWidget* channelArea() const { return _channelView; }
    ChannelView* wheelView() const { return _wheelView; }
    QWidget* wheelWidget() const { return _wheelWidget; }
    ActivityIndicatorView* activityView() const { return _activityView; }
    TitleScrollerView* ticker() const { return _artistTextField; }
    QWidget* tickerStrip() const { return _tickerStrip; }
    KnightView* knightView() const { return _knightView; }
    ImageView* backgroundView() const { return _backgroundView; }
    ImageView* bottomBar() const { return _bottomBar; }
    Button* playButton() const { return _playButton; }
    QWidget* volumeView() const { return _volumeView; }
    Button* extraButton() const { return _extraButton; }
    // The share menu; nullptr before the share button's first press.
    MusicActionSheet* actionSheet() const { return _actionSheet.get(); }
    Button* alarmButton() const { return _alarmButton; }
    Label* alarmLabel() const { return _alarmLabel; }
    Button* tickerButton() const { return _tickerButton; }
    QString idleText() const { return _idleText; }
    QString titlePrefix() const { return _titlePrefix; }
    QVariantList newsItems() const { return _newsItems; }
    QString titleLink() const { return _titleLink; }
    bool newsLoading() const { return _newsLoading; }

private:
    void observe(const QString& name, std::function<void(const QVariant&)> handler);
    void fitTitleFont();
    void delayedInit();
    void loadNewsURL(const QString& address);
    void newsListReady(const QVariantList& items);
    QString channelName(int index) const;
    NavigationView* openContainer(const QString& title);
    void resumeAdsWhenGone(QObject* watched);

    QVariantMap _settings;
    ImageView* _backgroundView = nullptr;
    TitleView* _title = nullptr;
    QWidget* _channelView = nullptr;
    QWidget* _wheelWidget = nullptr;
    ChannelView* _wheelView = nullptr;
    ActivityIndicatorView* _activityView = nullptr;
    QWidget* _tickerStrip = nullptr;
    TitleScrollerView* _artistTextField = nullptr;
    KnightView* _knightView = nullptr;
    ImageView* _bottomBar = nullptr;
    Button* _playButton = nullptr;
    QWidget* _volumeView = nullptr;
    Button* _infoButton = nullptr;
    Button* _extraButton = nullptr;
    // The share menu, made on the first press of the share button.
    std::unique_ptr<MusicActionSheet> _actionSheet;
    Button* _alarmButton = nullptr;
    QImage _alarmButtonImage;
    Label* _alarmLabel = nullptr;
    Button* _tickerButton = nullptr;
    QWidget* _pulseOverlay = nullptr;
    QString _idleText;
    QString _titlePrefix;
    QVariantList _newsItems;
    QString _titleLink;
    bool _initialized = false;

    // The news worker: one fetch at a time; cancelled and joined when the page goes.
    QThreadPool _newsJobs;
    std::shared_ptr<std::atomic<bool>> _cancelled = std::make_shared<std::atomic<bool>>(false);
    bool _newsLoading = false;
    double _newsEmptyAt = -1;
};

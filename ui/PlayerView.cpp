/*
 * Runs the radio's main page: title bar, channel selector, ticker, buffer bar and a bottom bar
 * with play, volume and info. The constructor builds the fixed widgets and subscribes to the
 * notifications; firstInit then adds the channel selector, so code that can run in between checks
 * for it. Taps go to the shared Radio, whose notifications come back and set the button, spinner,
 * ticker and artwork. The ticker pulls news headlines from the page, which refills its list
 * through a fetch on a worker thread and takes the answer back on its own thread.
 */
#include "PlayerView.h"

#include "ChannelListView.h"
#include "ChannelView.h"
#include "KnightView.h"
#include "MusicActionSheet.h"
#include "NavigationView.h"
#include "TitleView.h"
#include "WheelView.h"
#include "ads/Ads.h"
#include "alarm/AlarmListView.h"
#include "core/Globals.h"
#include "core/playback/Radio.h"
#include "core/xml/XMLParser.h"
#include "htmlView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/Responds.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Fetch.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/AlertView.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/MoviePlayer.h"
#include "platform/views/View.h"
#include "platform/views/VolumeView.h"
#include "platform/views/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QUrl>

#include <cmath>

namespace {

QString text(const QVariantMap& record, const char* key) {
    return Records::text(record.value(QLatin1String(key)));
}

// Reads a nested setting by a path with slashes, such as "Ticker/Title" for the entry Title in the
// map Ticker.
QString textAt(const QVariantMap& settings, const char* path) {
    return Records::text(Records::valueAtPath(settings, QLatin1String(path)));
}

// Gives a null image when there is no Globals or the name is empty, so a caller can test isNull()
// and fall back, as the share icon does.
QImage load(const QString& name) {
    Globals* g = Globals::shared();
    return g && !name.isEmpty() ? g->loadImage(name) : QImage();
}

Radio* radio() {
    Globals* g = Globals::shared();
    return g ? g->radio() : nullptr;
}

Ads* ads() {
    Globals* g = Globals::shared();
    return g ? g->ads() : nullptr;
}

// Used to filter the start report's address and the links of feed entries, so that other schemes,
// such as file, are dropped. The scheme is the one thing looked at.
bool isWebAddress(const QString& address) {
    const QString scheme = QUrl(address).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QTransform scaled(double factor) {
    return QTransform::fromScale(factor, factor);
}

// The ticker strip: a vertical gradient, dark with a light line near its foot.
class TickerStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(width() / 2.0, 0, width() / 2.0, height());
        gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.8));
        gradient.setColorAt(0.9, QColor::fromRgbF(0, 0, 0, 0.6));
        gradient.setColorAt(0.95, QColor::fromRgbF(0.8, 0.8, 0.8, 0.5));
        gradient.setColorAt(1.0, QColor::fromRgbF(0, 0, 0, 0.8));
        painter.fillRect(rect(), gradient);
    }
};

// The share button. Its pulse grows it to twice its size, more than the title bar holding it can show:
// while its painted transform is not the identity the pulse overlay paints it instead.
class ShareButton : public Button {
public:
    using Button::Button;

protected:
    void paintEvent(QPaintEvent* event) override {
        if (Animator::paintedTransform(this).isIdentity()) {
            Button::paintEvent(event);
        }
    }
};

// Covers the page without taking touches and paints the share button scaled about its centre while it
// pulses. It follows the button's repaints, so it is asked to paint only while the transform moves.
class PulseOverlay : public QWidget {
public:
    // The button is held twice: the QPointer turns null when the button dies, while the raw
    // pointer still allows the identity test in the filter.
    PulseOverlay(Button* button, QWidget* page) : QWidget(page), _button(button), _watched(button) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(page->rect());
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only paints are looked at: the button also sends events while it is being destroyed.
        if (event->type() == QEvent::Paint && watched == _watched && _button) {
            const QTransform t = Animator::paintedTransform(_button);
            // _painted is what the overlay drew last. The step back to the identity still differs
            // from it, which brings one more repaint, and that one draws nothing and so clears the
            // last enlarged picture.
            if (t != _painted) {
                update();
            }
        }
        // Returning false lets the button go on to handle its own event.
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        if (!_button) {
            return;
        }
        // Stored before the early returns below, otherwise an identity transform would never be
        // recorded and each later paint of the button would ask for another update.
        _painted = Animator::paintedTransform(_button);
        if (_painted.isIdentity() || !_button->isVisible()) {
            return;
        }
        const QImage image = _button->currentImage();
        if (image.isNull()) {
            return;
        }
        // The button lives in the title bar, so its corner is mapped into the page, whose
        // coordinates the overlay shares.
        const QRectF frame(_button->mapTo(parentWidget(), QPoint(0, 0)), _button->size());
        const QPointF centre = frame.center();
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(Animator::paintedAlpha(_button));
        // QTransform::translate applies its shift before what is already there, so a point is
        // moved by minus the centre, then scaled, then moved back. With centre (298, 22) and
        // factor 2, the corner (276, 0) becomes (-22, -22), then (-44, -44), and lands at (254,
        // -22).
        QTransform about;
        about.translate(centre.x(), centre.y());
        about = _painted * about;
        about.translate(-centre.x(), -centre.y());
        painter.setTransform(about);
        painter.drawImage(_button->imageRect().translated(frame.topLeft()), image);
    }

private:
    QPointer<Button> _button;
    const QObject* _watched;  // compared only, never followed
    QTransform _painted;
};

}  // namespace

PlayerView::PlayerView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleHeight | View::FlexibleBottomMargin);
    Globals* g = Globals::shared();
    if (g) {
        // The settings are copied here once; a later change in Globals does not reach this page.
        _settings = g->settings();
    }
    Radio* r = radio();
    const QRect B = rect();
    const int W = DeviceProfile::current().screenSize.width();
    // A single worker thread keeps news jobs from overlapping, and a pool of the page's own lets
    // the destructor wait for just these jobs.
    _newsJobs.setMaxThreadCount(1);

    // Background.
    _backgroundView = new ImageView(load(QStringLiteral("skin_bg.jpg")), this);
    _backgroundView->setGeometry(B);
    _backgroundView->setContentMode(ImageView::ContentMode::AspectFill);
    View::setAutoresizingMask(_backgroundView, View::FlexibleTopMargin | View::FlexibleBottomMargin);

    // Title bar and its font.
    _title = new TitleView(QRect(B.x(), B.y(), B.width(), kTitleBarHeight), this);
    _title->setMargin(kTitleMargin);
    // Needs the title view with its margin already set, since the room for the text is computed
    // from both.
    fitTitleFont();

    // Channel area.
    _channelView = new QWidget(this);
    _channelView->setGeometry(B.x(), B.y() + kTitleBarHeight, B.width(), B.height() - 94);
    View::setAutoresizingMask(_channelView, View::FlexibleHeight);

    // Spinner.
    _activityView = Globals::activityIndicatorView();
    _activityView->setParent(this);

    // Ticker strip and ticker.
    _tickerStrip = new TickerStrip(this);
    _tickerStrip->setGeometry(B.x(), kTitleBarHeight, B.width(), kTickerStripHeight);
    View::setAutoresizingMask(_tickerStrip, View::FlexibleTopMargin);
    _artistTextField = new TitleScrollerView(QRect(0, 1, _tickerStrip->width(), 23), _tickerStrip);
    _artistTextField->setDataSource(this);
    _artistTextField->setTitle(r ? r->currentTitle() : QString());

    // Buffer bar.
    _knightView = new KnightView(QRect(B.x(), kTitleBarHeight, B.width(), 3), this);
    View::setAutoresizingMask(_knightView, View::FlexibleTopMargin);

    // Bottom bar: play, volume, info.
    _bottomBar = new ImageView(load(QStringLiteral("vola_bg.png")), this);
    _bottomBar->setGeometry(B.x(), B.height() - kBottomBarHeight, B.width(), kBottomBarHeight);
    View::setUserInteractionEnabled(_bottomBar, true);
    View::setAutoresizingMask(_bottomBar, View::FlexibleTopMargin);

    _playButton = new Button(_bottomBar);
    _playButton->setGeometry(3, 0, 48, 48);
    _playButton->setImage(load(QStringLiteral("icon_play.png")), Button::Normal);
    _playButton->setImage(load(QStringLiteral("icon_stop.png")), Button::Selected);
    // The button handlers capture this guarded pointer and do nothing once the page is gone.
    QPointer<PlayerView> self(this);
    _playButton->onTouchUpInside([self](Button&) {
        if (self)
            self->pressPlay();
    });
    _playButton->setSelected(r && r->playing());

    _infoButton = new Button(_bottomBar);
    _infoButton->setGeometry(W - 46, 3, 44, 44);
    _infoButton->setImage(load(QStringLiteral("zorpie_info_nappi.png")));

    _volumeView = new VolumeView(_bottomBar);
    // On a screen 320 wide the slider covers 57 to 263. The info button starts at 274 and grows to
    // start at 264 in firstInit, so the two stay apart; keep that in mind when moving either.
    _volumeView->setGeometry(57, 14, W - 114, 23);

    // Subviews, back to front.
    for (QWidget* view : {static_cast<QWidget*>(_backgroundView), _channelView,
                          static_cast<QWidget*>(_bottomBar), _tickerStrip, static_cast<QWidget*>(_knightView),
                          static_cast<QWidget*>(_title), static_cast<QWidget*>(_activityView)}) {
        // Each raise() puts a view above all its siblings, so the order of the list is the
        // stacking order and the spinner ends on top.
        view->raise();
    }
    _activityView->move(width() / 2 - _activityView->width() / 2, height() / 2 - _activityView->height() / 2);

    // Title-bar buttons.
    if (_settings.contains(QStringLiteral("Share"))) {
        QImage shareImage = load(text(_settings, "Share Icon"));
        if (shareImage.isNull()) {
            shareImage = load(QStringLiteral("share_track.png"));
        }
        _extraButton = new ShareButton(_title);
        _extraButton->setGeometry(W - 44, 0, 44, 44);
        _extraButton->setImage(shareImage);
        _extraButton->onTouchUpInside([self](Button&) {
            if (self)
                self->extraButtonPressed();
        });
    }
    // Three outcomes: a button when "Topbar Button" is true, a plain label when "Alarm" is a map
    // without it, and neither otherwise. At most one of the two exists, and the sleep-in handlers
    // test both pointers.
    const QVariant alarm = _settings.value(QStringLiteral("Alarm"));
    const QVariantMap alarmSettings = Records::map(alarm);
    _alarmButtonImage = load(QStringLiteral("alarm.png"));
    if (Records::boolValue(alarmSettings.value(QStringLiteral("Topbar Button")))) {
        _alarmButton = new Button(_title);
        _alarmButton->setGeometry(0, 0, 44, 44);
        _alarmButton->setImage(_alarmButtonImage);
        _alarmButton->titleLabel()->setFont(Fonts::systemFontOfSize(12));
        _alarmButton->onTouchUpInside([self](Button&) {
            if (self)
                self->alarmButtonPressed();
        });
    } else if (Records::isMap(alarm)) {
        _alarmLabel = new Label(QRect(0, 0, 44, 44), _title);
        _alarmLabel->setFont(Fonts::systemFontOfSize(10));
        _alarmLabel->setTextAlignment(Label::TextAlignment::Center);
        _alarmLabel->setTextColor(Qt::white);
    }

    // Ticker tap area.
    _tickerButton = new Button(this);
    // Made after the raises above, so it lies over the ticker strip and gets its taps.
    _tickerButton->setGeometry(B.x(), kTitleBarHeight, B.width(), kTickerStripHeight);
    View::setAutoresizingMask(_tickerButton, View::FlexibleTopMargin);
    _tickerButton->onTouchUpInside([self](Button&) {
        if (self)
            self->titleClicked();
    });

    // Created last and as large as the page, so the enlarged share button can be painted over the
    // other views and outside the title bar.
    if (_extraButton) {
        _pulseOverlay = new PulseOverlay(_extraButton, this);
        View::setAutoresizingMask(_pulseOverlay, View::FlexibleHeight);
    }

    if (r) {
        r->setTitlePrefix(textAt(_settings, "Ticker/Music Prefix"));
    }
    _titlePrefix = textAt(_settings, "Ticker/News Prefix");
    // Without a radio the name comes back empty, so the index 0 has no effect.
    _title->setText(channelName(r ? r->currentChannel() : 0));

    // Subscribed at the end because the handlers use the widgets built above. The channel selector
    // does not exist yet at this point, so albumChanged checks for it.
    observe(QStringLiteral("RadioTitle"), [this](const QVariant& v) { titleChanged(v); });
    observe(QStringLiteral("RadioPlaying"), [this](const QVariant& v) { playing(v); });
    observe(QStringLiteral("RadioImage"), [this](const QVariant& v) { albumChanged(v); });
    observe(QStringLiteral("RadioBufferSize"), [this](const QVariant& v) { bufferChanged(v); });
    observe(QStringLiteral("sleepintick"), [this](const QVariant& v) { sleepinTick(v); });
    observe(QStringLiteral("sleepinend"), [this](const QVariant&) { sleepinEnd(); });
    observe(MoviePlayer::PlaybackStateDidChangeNotification,
            [this](const QVariant& v) { moviePlayChanged(v); });
}

PlayerView::~PlayerView() {
    // A fetch under way ends at once; its answer is dropped with the page.
    _cancelled->store(true);
    // The flag has to be set first, or this wait could last as long as the fetch's timeout. The
    // wait itself matters because the job holds a plain pointer to the page and uses it to post
    // its answer.
    _newsJobs.waitForDone();
    _artistTextField->stop();
    // The ticker asks its data source for headlines, and that source is this page, so the link is
    // cut before the page goes.
    _artistTextField->setDataSource(nullptr);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Registers under this page as the observer, which lets the destructor drop all subscriptions with
// one call. The handler sits in a shared pointer so that a call queued for the main thread keeps
// it alive by itself.
void PlayerView::observe(const QString& name, std::function<void(const QVariant&)> handler) {
    // The stream posts some of these on its own threads: the page hears them on the main thread.
    auto shared = std::make_shared<std::function<void(const QVariant&)>>(std::move(handler));
    NotificationCenter::defaultCenter().addObserver(this, name, [this, shared](const QVariant& object) {
        if (RunLoop::isMainThread()) {
            (*shared)(object);
        } else {
            RunLoop::performOn(this, [shared, object]() { (*shared)(object); });
        }
    });
}

QString PlayerView::channelName(int index) const {
    Radio* r = radio();
    // value() gives a null QVariant for an index outside the list, where at() would assert.
    return r ? text(Records::map(r->channels().value(index)), "name") : QString();
}

// Picks one font size for all channel names, so the title does not change size from channel to
// channel. When the widest name measures 250 at size 20 and the room is 200, the size becomes
// floor(20 * 200 / 250) = 16. If all names fit, the title view keeps its own font, and a bar
// narrower than its margins is left alone.
void PlayerView::fitTitleFont() {
    Radio* r = radio();
    if (!r) {
        return;
    }
    const QFont measureFont = Fonts::fontWithName(QStringLiteral("Helvetica"), 20);
    double widest = 0;
    for (const QVariant& channel : r->channels()) {
        widest =
            std::max(widest, Fonts::sizeWithFont(text(Records::map(channel), "name"), measureFont).width());
    }
    const double room = _title->width() - 2 * _title->margin();
    if (widest > room && room > 0) {
        _title->setFont(
            Fonts::fontWithName(QStringLiteral("HelveticaNeue-Bold"), std::floor(20 * room / widest)));
    }
}

// Second step.

void PlayerView::firstInit() {
    // Further calls do nothing, which keeps a second selector from being built and the start
    // report from being sent twice.
    if (_initialized) {
        return;
    }
    _initialized = true;

    // 1. The first ticker text.
    if (_settings.contains(QStringLiteral("Idle Text"))) {
        _idleText = text(_settings, "Idle Text");
    } else {
        _idleText = QCoreApplication::translate("PlayerView", "Please select a channel...");
    }

    // 2. The start report: a plain GET whose answer does not matter.
    const QString report = textAt(_settings, "reportURLs/applicationstart");
    if (!report.isEmpty() && isWebAddress(report)) {
        // Runs on the global pool and captures just the address, so the page can be destroyed
        // while the report is still under way.
        QThreadPool::globalInstance()->start([report]() { Globals::sendHttpRequest(report); });
    }

    // 3. The channel selector.
    const QRect area = _channelView->rect();
    // Both kinds of selector are stored twice: as a widget for layout and for the calls looked up
    // by name, and through the pointer by which the page asks for the channel and shows artwork.
    // The two members must be set together.
    if (Records::boolValue(_settings.value(QStringLiteral("Channel List")))) {
        auto* list = new ChannelListView(area, _channelView);
        _wheelWidget = list;
        _wheelView = list;
    } else {
        auto* wheel = new WheelView(area, _channelView);
        _wheelWidget = wheel;
        _wheelView = wheel;
    }
    View::setAutoresizingMask(_wheelWidget, View::FlexibleHeight | View::FlexibleBottomMargin);
    _wheelWidget->show();

    // 4. The ticker.
    _artistTextField->setTitle(_idleText);

    // 5. The info button's hit area grows by 10 points on every side.
    _infoButton->setGeometry(_infoButton->geometry().adjusted(-10, -10, 10, 10));
    // The grown button reaches beyond its old place in the bar, so it is put above its neighbours
    // there to receive the touches.
    _infoButton->raise();

    // 6. Spinner and background.
    const QPointF centre = QRectF(geometry()).center();
    _activityView->move(int(std::lround(centre.x() - _activityView->width() / 2.0)),
                        int(std::lround(centre.y() - _activityView->height() / 2.0)));
    const Window* key = Window::keyWindow();
    _backgroundView->setGeometry(key ? key->bounds() : rect());

    // 7.
    delayedInit();
}

void PlayerView::delayedInit() {
    if (_wheelView) {
        _wheelView->setChannels();
    }
}

QObject* PlayerView::infoButton() const {
    return _infoButton;
}

bool PlayerView::memoryLow() {
    // The method is looked up by name at run time, so a selector that does not offer it simply
    // counts as having freed nothing.
    if (_wheelWidget && responds(_wheelWidget, "memoryLow")) {
        return send(_wheelWidget, "memoryLow").toBool();
    }
    return false;
}

void PlayerView::deactivate() {
    if (_wheelWidget && responds(_wheelWidget, "closeList")) {
        send(_wheelWidget, "closeList");
    }
}

void PlayerView::setTitle(const QString& title) {
    // Despite the name this changes the ticker; the title bar shows the channel name and is set
    // where a channel is chosen.
    _artistTextField->setTitle(title);
}

// Controls.

void PlayerView::pressPlay() {
    // Acts as a toggle on the radio's own state, not on the button's. The selector is updated even
    // when there is no radio.
    Radio* r = radio();
    if (_wheelView) {
        _wheelView->bounce();
        _wheelView->showChannel();
    }
    if (!r) {
        return;
    }
    if (r->playing()) {
        // The button is not reset here; that happens in playing() when the radio reports a state
        // other than 1 or 2.
        r->stop();
        _activityView->stopAnimating();
        return;
    }
    _playButton->setSelected(true);
    // The selector's channel wins. Before firstInit has built the selector, the radio's current
    // channel is used.
    const int channel = _wheelView ? _wheelView->channel() : r->currentChannel();
    r->setChannel(channel);
    r->playLastChannel();
    _title->setText(channelName(channel));
}

void PlayerView::channelIconClicked(bool repeated) {
    Radio* r = radio();
    if (_wheelView) {
        _wheelView->showChannel();
    }
    if (!r) {
        return;
    }
    // A repeated tap stops the radio only while it plays; on a silent radio it falls through and
    // starts the channel like a first tap.
    if (repeated && r->playing()) {
        r->stop();
        _activityView->stopAnimating();
        _playButton->setSelected(false);
        return;
    }
    // The spinner starts before the radio has answered, and playing() stops it when state 2
    // arrives.
    _activityView->startAnimating();
    const int channel = _wheelView ? _wheelView->channel() : r->currentChannel();
    r->playChannel(channel);
    _title->setText(channelName(channel));
    _playButton->setSelected(true);
}

void PlayerView::extraButtonPressed() {
    // Built on the first press and kept for later ones, so the share settings are read once.
    if (!_actionSheet) {
        _actionSheet = std::make_unique<MusicActionSheet>(
            Records::list(_settings.value(QStringLiteral("Share"))),
            Records::map(_settings.value(QStringLiteral("Share Dictionary"))));
    }
    _actionSheet->showInView(this);
}

void PlayerView::titleClicked() {
    // The link belongs to the last headline handed to the ticker, and it is empty until there has
    // been one. A song title shown since then does not clear it.
    if (_titleLink.isEmpty()) {
        return;
    }
    // Held by the page until the main screen takes it into its content area.
    auto* page = new htmlView(rect(), true, this);
    page->hide();
    page->openAddress(_titleLink);
    page->setTitle(textAt(_settings, "Ticker/Title"));
    NotificationCenter::defaultCenter().post(QStringLiteral("viewShowRequest"),
                                             QVariant::fromValue<QObject*>(page));
}

// Alarm sheet.

void PlayerView::alarmButtonPressed() {
    const QVariantMap texts =
        Records::map(Records::valueAtPath(_settings, QStringLiteral("Alarm/Dictionary")));
    Globals* g = Globals::shared();
    // The middle entry switches sleep-in, so its text depends on whether it is running now.
    const QString sleepKey =
        g && g->sleepinOn() ? QStringLiteral("sheetSleepInOff") : QStringLiteral("sheetSleepInOn");
    // The buttons end at the first missing text, so those present keep their indexes.
    QStringList buttons;
    // Stopping matters because actionSheetClicked goes by position. If the sleep-in text were
    // skipped instead, the help button would move to position 1 and be handled as sleep-in.
    for (const QString& key : {QStringLiteral("sheetAlarm"), sleepKey, QStringLiteral("sheetHelp")}) {
        const QString title = Records::text(texts.value(key));
        if (title.isEmpty()) {
            break;
        }
        buttons.append(title);
    }
    auto* sheet = new ActionSheet(Records::text(texts.value(QStringLiteral("sheetTitle"))),
                                  Records::text(texts.value(QStringLiteral("cancel"))), QString(), buttons);
    QPointer<PlayerView> self(this);
    sheet->onClicked([self](ActionSheet& s, int index) {
        if (self)
            self->actionSheetClicked(s, index);
    });
    sheet->showInView(this);
}

void PlayerView::actionSheetClicked(ActionSheet& sheet, int buttonIndex) {
    if (buttonIndex == sheet.cancelButtonIndex() || buttonIndex < 0) {
        return;
    }
    // Positions count from the first ordinary button: if that is index 1, a click on index 2 is
    // choice 1. The qMax treats a negative first index as 0.
    const int choice = buttonIndex - qMax(0, sheet.firstOtherButtonIndex());
    if (choice < 0 || choice > 2) {
        return;
    }
    Globals* g = Globals::shared();
    if (Ads* a = ads()) {
        // Ads pause before the choice is carried out. The matching resume comes directly when
        // sleep-in is switched off, and otherwise when the opened container or alert is destroyed.
        a->pause();
    }
    switch (choice) {
        case 0: {
            NavigationView* navi = openContainer(QStringLiteral("Alarms"));
            if (navi) {
                navi->setView(new AlarmListView(navi->contentBounds()));
            }
            break;
        }
        case 1:
            if (g && g->sleepinOn()) {
                g->setSleepin(0);
                if (_alarmButton) {
                    // A tick may have left the button showing the countdown at half opacity, so
                    // text, icon and alpha are all put back.
                    _alarmButton->setTitle(QString());
                    _alarmButton->setImage(_alarmButtonImage);
                    Animator::setAlpha(_alarmButton, 1);
                }
                if (Ads* a = ads()) {
                    a->resume();
                }
            } else if (g) {
                g->setSleepin();
                // Looked up after setSleepin, so it is the alert in front at that moment. When
                // there is none, resumeAdsWhenGone resumes the ads at once.
                resumeAdsWhenGone(AlertView::frontmost());
            }
            break;
        case 2: {
            const QString helpTitle = textAt(_settings, "Alarm/Dictionary/sheetHelp");
            NavigationView* navi = openContainer(helpTitle);
            if (navi) {
                auto* help = new htmlView(navi->contentBounds(), false);
                View::setBackgroundColor(help, Qt::black);
                help->openAddress(textAt(_settings, "Alarm/Help URL"));
                navi->setView(help);
            }
            break;
        }
        default:
            break;
    }
}

NavigationView* PlayerView::openContainer(const QString& title) {
    Globals* g = Globals::shared();
    QWidget* top = window();
    if (!g || !top) {
        return nullptr;
    }
    // The container leaves the top 20 points of the window free: a window of 320 by 480 gives a
    // frame at (0, 20) of 320 by 460.
    const QRect frame(0, 20, top->width(), top->height() - 20);
    NavigationView* navi = g->newClosableNaviWithFrame(frame, title, QStringLiteral("alarm"));
    if (!navi) {
        return nullptr;
    }
    // QWidget::setParent hides the widget and moves it to (0, 0) of the new parent, so the
    // geometry must be set again and show() called after it.
    navi->setParent(top);
    navi->setGeometry(frame);
    navi->raise();
    navi->show();
    resumeAdsWhenGone(navi);
    return navi;
}

void PlayerView::resumeAdsWhenGone(QObject* watched) {
    if (!watched) {
        if (Ads* a = ads()) {
            a->resume();
        }
        return;
    }
    // Tied to destruction, so it works for a container and an alert alike, however they were
    // closed. The page is the connection's context, so the connection ends with the page.
    connect(watched, &QObject::destroyed, this, []() {
        if (Ads* a = ads()) {
            a->resume();
        }
    });
}

// Notifications.

void PlayerView::titleChanged(const QVariant& object) {
    // The posted object decides the ticker text, while the share button follows the radio's
    // current title. A valid but empty object is shown as empty; the channel name steps in only
    // for an invalid one.
    Radio* r = radio();
    // None: the current channel's name, else the empty text.
    const QString shown =
        object.isValid() ? object.toString() : (r ? channelName(r->currentChannel()) : QString());
    if (r && !r->currentTitle().isEmpty()) {
        showExtraButton();
    } else {
        hideExtraButton();
    }
    setTitle(shown);
}

void PlayerView::playing(const QVariant& object) {
    // State 2 ends the spinner and state 1 starts it, both with the button selected. Any other
    // value deselects the button and fades the share button out.
    const qlonglong state = Records::integerValue(object);
    if (state == 2) {
        _activityView->stopAnimating();
        _playButton->setSelected(true);
    } else if (state == 1) {
        _activityView->startAnimating();
        _playButton->setSelected(true);
    } else {
        _playButton->setSelected(false);
        hideExtraButton();
    }
}

void PlayerView::albumChanged(const QVariant& object) {
    if (_wheelView) {
        // An object that holds no image converts to a null QImage, which is passed on to the
        // selector as such.
        _wheelView->showAlbum(object.value<QImage>());
    }
}

void PlayerView::bufferChanged(const QVariant& object) {
    // The posted value is scaled to the bar's range of 10, so 0.5 shows as 5 of 10.
    _knightView->setValue(Records::doubleValue(object) * 10);
    _knightView->setMaxValue(10);
    _knightView->setNeedsDisplay();
}

void PlayerView::showExtraButton() {
    if (!_extraButton) {
        return;
    }
    Radio* r = radio();
    // The button appears only when the radio's sharing record has a true value for at least one of
    // the three services; otherwise its present look is kept.
    const QVariantMap sharing = r ? r->currentSharing() : QVariantMap();
    if (sharing.isEmpty()) {
        return;
    }
    bool any = false;
    for (const char* key : {"iTunes", "Facebook", "Twitter"}) {
        any = any || Records::boolValue(sharing.value(QLatin1String(key)));
    }
    if (!any) {
        return;
    }
    Animator::setAlpha(_extraButton, 1);
    // Size and opacity are set outside the animation to give its starting point, twice the normal
    // size. The block then sets the end, the identity, so the button shrinks back into the bar.
    Animator::setTransform(_extraButton, scaled(2));
    Animator::Options pulse;
    pulse.duration = kSharePulseDuration;
    pulse.curve = Animator::curve(Animator::Curve::EaseIn);
    Animator::animate(pulse, [this]() { Animator::setTransform(_extraButton, QTransform()); });
    if (_pulseOverlay) {
        // Siblings may have been raised since the overlay was made, so it is brought to the front
        // again for each pulse.
        _pulseOverlay->raise();
        _pulseOverlay->update();
    }
}

void PlayerView::hideExtraButton() {
    if (!_extraButton) {
        return;
    }
    Animator::Options fade;
    fade.duration = kSharePulseDuration;
    fade.curve = Animator::curve(Animator::Curve::EaseIn);
    Animator::animate(fade, [this]() {
        Animator::setAlpha(_extraButton, 0);
        // The transform goes back to the identity as well, so a pulse that was still running does
        // not leave the overlay painting an enlarged button.
        Animator::setTransform(_extraButton, QTransform());
    });
}

// Minutes and seconds have at least two digits and there is no hour part: 125 gives "02:05" and
// 3725 gives "62:05".
QString PlayerView::countdownText(qint64 seconds) {
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

void PlayerView::sleepinTick(const QVariant& object) {
    const qint64 s = Records::integerValue(object);
    const QString shown = countdownText(s);
    // The low four bits of the seconds within the minute make the button alternate between text
    // and icon. Seconds 0 to 9 show the countdown and 10 to 15 the icon, 16 to 25 the countdown
    // again, and so on; for s = 75 the value is 15, so the icon shows. The cycle starts afresh at
    // each full minute.
    const qint64 k = (s % 60) & 15;
    if (_alarmButton) {
        // The test for s > 0 makes a tick of 0 bring the icon back, although its k is 0.
        if (s > 0 && k <= 9) {
            _alarmButton->setTitle(shown);
            _alarmButton->setImage(QImage());
        } else {
            _alarmButton->setTitle(QString());
            _alarmButton->setImage(_alarmButtonImage);
        }
    }
    if (_alarmLabel) {
        _alarmLabel->setText(shown);
    }
    // With k at 10 or 0 the button jumps to full opacity and fades to half. It stays at half until
    // the next pulse, and sleepinEnd or switching sleep-in off makes it opaque again.
    if (_alarmButton && (k == 0 || k == 10)) {
        Animator::setAlpha(_alarmButton, 1);
        Animator::animate(kAlarmPulseDuration, [this]() { Animator::setAlpha(_alarmButton, 0.5); });
    }
}

void PlayerView::sleepinEnd() {
    if (_alarmButton) {
        Animator::setAlpha(_alarmButton, 1);
    }
    if (_alarmLabel) {
        _alarmLabel->setText(QString());
    }
}

void PlayerView::moviePlayChanged(const QVariant& object) {
    MoviePlayer* player = MoviePlayer::fromNotificationObject(object);
    Radio* r = radio();
    if (!player || !r) {
        return;
    }
    // Playing is the one state that silences the radio; pause, stop and the rest bring its volume
    // back to full.
    r->slideVolumeTo(player->playbackState() == MoviePlayer::PlaybackState::Playing ? 0.0f : 1.0f);
}

// News.

QString PlayerView::titleScrollerRequestsTitle() {
    // Hands out one headline per call and removes it. An empty list starts a fetch and returns
    // nothing for now, so the new headlines appear on a later request by the ticker.
    if (!_newsItems.isEmpty()) {
        const QVariantMap item = Records::map(_newsItems.first());
        _newsItems.removeFirst();
        const QString headline = text(item, "title");
        if (!headline.isEmpty()) {
            // Set together with the returned headline, so a tap on the ticker opens the entry that
            // was handed out last.
            _titleLink = text(item, "url");
            return _titlePrefix + headline;
        }
        return {};
    }
    const QString address = textAt(_settings, "Ticker/News URL");
    if (!address.isEmpty()) {
        loadNewsURL(address);
    }
    return {};
}

void PlayerView::loadNewsURL(const QString& address) {
    // The ticker may ask often, so two gates hold it back: a fetch already under way, and a pause
    // of kNewsRetryInterval after one that brought nothing. A negative _newsEmptyAt means that no
    // such pause applies.
    if (_newsLoading) {
        return;
    }
    if (_newsEmptyAt >= 0 && Clock::seconds() - _newsEmptyAt < kNewsRetryInterval) {
        return;
    }
    _newsLoading = true;
    // The job owns a share of the flag, so it can read it without going through the page.
    const std::shared_ptr<const std::atomic<bool>> cancelled = _cancelled;
    // The page waits for this job before it goes; the answer is dropped when the page is gone by then.
    PlayerView* page = this;
    _newsJobs.start([page, address, cancelled]() {
        HttpRequest request;
        request.url = QUrl(address);
        request.timeout = kNewsTimeout;
        request.cancelled = cancelled;
        const HttpResponse response = Fetch::perform(request);
        QVariantList items;
        // A failed fetch leaves the list empty and is still reported below. Without that report
        // _newsLoading would stay set and no further fetch could start.
        if (response.succeeded() && !cancelled->load()) {
            items = newsItemsFromFeed(response.body);
        }
        if (cancelled->load()) {
            return;
        }
        // The page's members are changed over there, on the page's thread; the worker itself
        // touches none of them, which is why they need no lock.
        RunLoop::performOn(page, [page, items]() { page->newsListReady(items); });
    });
}

void PlayerView::newsListReady(const QVariantList& items) {
    _newsLoading = false;
    _newsItems = items;
    // An empty answer starts the retry pause, and one with items ends it, so the next fetch can
    // begin as soon as the list is used up.
    _newsEmptyAt = items.isEmpty() ? Clock::seconds() : -1;
}

// Takes the direct children of the root named "entry", with the text of their title and the href
// of their link. It uses no page state, so the worker thread can call it.
QVariantList PlayerView::newsItemsFromFeed(const QByteArray& data) {
    QVariantList items;
    if (data.isEmpty()) {
        return items;
    }
    const XMLParser parser(data);
    const XMLNodePtr root = parser.root();
    // Data that yields no root, or a root without children, gives an empty list, just as a failed
    // fetch does.
    if (!root || !root->children()) {
        return items;
    }
    for (const XMLNodePtr& child : *root->children()) {
        if (!child || child->name() != QLatin1String("entry")) {
            continue;
        }
        const std::optional<QString> title =
            XMLNode::valueOf(XMLNode::childOf(child, QStringLiteral("title")));
        const std::optional<QString> link =
            XMLNode::paramOf(XMLNode::childOf(child, QStringLiteral("link")), QStringLiteral("href"));
        if (!title || !link || !isWebAddress(*link)) {
            continue;  // an entry without a title or a web link counts as none
        }
        // The keys must match those that titleScrollerRequestsTitle reads.
        items.append(QVariantMap{{QStringLiteral("title"), *title}, {QStringLiteral("url"), *link}});
        // Counts accepted entries only; those skipped above do not use up the limit.
        if (items.size() >= kMaxNewsItems) {
            break;
        }
    }
    return items;
}

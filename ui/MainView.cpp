/*
 * Builds a paged screen in two steps, then routes presses, notifications and memory warnings to
 * its pages. The constructor lays out empty panes and registers with the core; after a short delay
 * initViews turns the menu settings into buttons and, through viewWithContent, into pages. A press
 * looks up the button's position in _buttonList, and _buttonAction at that position holds either
 * an index into _viewList or a negative command. Page indexes lead to changeToView, which swaps
 * pages and keeps the usage order that memoryLow walks. Nothing is ever removed from _viewList, so
 * indexes stay good when debug mode rebuilds the bar.
 */
#include "MainView.h"

#include "BasicTheme.h"
#include "FacebookShareView.h"
#include "NavigationView.h"
#include "PlayerView.h"
#include "SubMenuView.h"
#include "TabbedScrollView.h"
#include "VideoListView.h"
#include "VideoView.h"
#include "ZELGalleryList.h"
#include "ads/Ads.h"
#include "alarm/AlarmListView.h"
#include "alarm/AlarmSleepView.h"
#include "core/Globals.h"
#include "core/diagnostics/LogView.h"
#include "core/diagnostics/StreamLogView.h"
#include "core/playback/Radio.h"
#include "htmlView.h"
#include "iTunesSearchView.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/Responds.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/Animator.h"
#include "platform/views/Application.h"
#include "platform/views/Button.h"
#include "platform/views/Fonts.h"
#include "platform/views/Image.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "reports/NewReporterView.h"
#include "reports/SingleReporterView.h"

#include <QUrl>

#include <cmath>
#include <optional>

namespace {

const QString kPlaybackground = QStringLiteral("local:playbackground");

QString text(const QVariantMap& record, const char* key) {
    return Records::text(record.value(QLatin1String(key)));
}

bool isPlaybackground(const QVariantMap& entry) {
    return text(entry, "Content") == kPlaybackground;
}

// A null image is the answer both without a core and for an empty name, so callers can pass
// optional settings straight through.
QImage load(const QString& name) {
    Globals* g = Globals::shared();
    return g && !name.isEmpty() ? g->loadImage(name) : QImage();
}

// Puts `value` in place of the first "%@" at or after `from`; answers where the text after it starts, or
// -1 when there is no placeholder (the text is left as it is).
int substitute(QString& text, const QString& value, int from) {
    const int at = text.indexOf(QStringLiteral("%@"), from);
    if (at < 0) {
        return -1;
    }
    text.replace(at, 2, value);
    // Resuming after the inserted text keeps a "%@" inside the value itself from being taken for
    // the next placeholder.
    return at + value.size();
}

QString queryComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// An address from a text whose outside parts are already escaped: what is left unescaped (spaces,
// letters beyond ASCII, a lone "%") is escaped, escapes already there stay as they are.
QString address(const QString& text) {
    return QUrl(text, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

}  // namespace

MainView::MainView(const QRect& frame, const QVariantMap& settings, QWidget* parent)
    : QWidget(parent), _settings(settings) {
    setGeometry(frame);
    // Transparent until initViews has made the pages and fades the whole screen in.
    View::setAlpha(this, 0);
    Globals* g = Globals::shared();
    if (g) {
        g->setTheme(std::make_shared<BasicTheme>());
    }

    const QVariantMap buttonInfo = Records::map(_settings.value(QStringLiteral("Button Info")));
    _buttonBack1 = text(buttonInfo, "Background");
    if (_buttonBack1.isEmpty()) {
        _buttonBack1 = QStringLiteral("button_bg.png");
    }
    _buttonBack = load(_buttonBack1);
    // Without a background image the bar has height 0 and the content area takes the whole frame.
    _buttonAreaHeight = _buttonBack.isNull() ? 0 : static_cast<int>(Image::pointSize(_buttonBack).height());

    const int w = frame.width();
    const int h = _buttonAreaHeight;
    _viewContent = new QWidget(this);
    _viewContent->setGeometry(0, 0, w, frame.height() - h);
    View::setAutoresizesSubviews(_viewContent, true);
    View::setAutoresizingMask(_viewContent, View::FlexibleHeight | View::FlexibleBottomMargin);

    _viewButtonPaneBack = new ImageView(load(QStringLiteral("button_bg2.png")), this);
    _viewButtonPaneBack->setGeometry(0, frame.height() - h, w, h);
    _viewButtonPaneBack->setContentMode(ImageView::ContentMode::ScaleToFill);
    View::setAlpha(_viewButtonPaneBack, 0);

    _viewButtonPane = new QWidget(this);
    _viewButtonPane->setGeometry(0, frame.height() - h, w, h);
    View::setAutoresizingMask(_viewButtonPane, View::FlexibleTopMargin);

    // The pages are made in a later turn of the event loop, so until then the button and page
    // lists are empty and methods that depend on them have to cope with that.
    DelayedCall::after(this, kSecondStepDelay, [this]() { initViews(); });

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Application::DidReceiveMemoryWarningNotification,
                       [this](const QVariant&) { memoryLow(); });
    center.addObserver(this, QStringLiteral("viewShowRequest"), [this](const QVariant& object) {
        // The notification carries its view as a QObject pointer; anything that is not a widget is
        // dropped by the cast.
        if (auto* view = qobject_cast<QWidget*>(object.value<QObject*>())) {
            viewShowRequest(view);
        }
    });
    center.addObserver(this, QStringLiteral("zorp_debug_on"),
                       [this](const QVariant&) { debugOnRequested(); });
    if (g) {
        g->setViewFactory(this);
    }

    setBannerFrame(157);
    // With debug mode already on, this only sets _debug, because nothing is initialized yet; the
    // first layout in initViews then includes the debug entries.
    if (g && g->debugmode()) {
        debugOnRequested();
    }
}

MainView::~MainView() {
    // The ViewFactory destructor unregisters the factory.
    NotificationCenter::defaultCenter().removeObserver(this);
}

QList<QWidget*> MainView::viewList() const {
    QList<QWidget*> views;
    // Deleted pages stay in the answer as null, so positions still agree with the page indexes in
    // _buttonAction.
    for (const QPointer<QWidget>& v : _viewList) {
        views.append(v.data());
    }
    return views;
}

QList<Button*> MainView::buttonList() const {
    QList<Button*> buttons;
    for (const QPointer<Button>& b : _buttonList) {
        buttons.append(b.data());
    }
    return buttons;
}

QList<QWidget*> MainView::viewUsageList() const {
    QList<QWidget*> views;
    for (const QPointer<QWidget>& v : _viewUsageList) {
        if (v) {
            views.append(v.data());
        }
    }
    return views;
}

QVariantList MainView::views() const {
    return Records::list(_settings.value(QStringLiteral("Views")));
}

QVariantList MainView::debugList(const QVariantList& views) {
    QVariantList list = views;
    const QVariantMap analyzer{
        {QStringLiteral("Title"), QStringLiteral("Stream Analyzer")},
        {QStringLiteral("Content"), QStringLiteral("local:streamlog")},
        {QStringLiteral("Button Icon On"), QStringLiteral("icon_debug_buffer.png")},
        {QStringLiteral("Button Icon Off"), QStringLiteral("icon_debug_buffer_off.png")}};
    const QVariantMap log{{QStringLiteral("Title"), QStringLiteral("Stream Log")},
                          {QStringLiteral("Content"), QStringLiteral("local:log")},
                          {QStringLiteral("Button Icon On"), QStringLiteral("icon_debug_bug.png")},
                          {QStringLiteral("Button Icon Off"), QStringLiteral("icon_debug_bug_off.png")}};
    // The clamps allow for short lists: with an empty one the chart goes to 0 and the log to 1,
    // with five entries they go to 1 and 2.
    list.insert(qMin<qsizetype>(1, list.size()), analyzer);
    list.insert(qMin<qsizetype>(2, list.size()), log);
    return list;
}

// Gives the order of the bar without losing where an entry came from. With three menu entries and
// debug on, the viewsIndex values run 0, -1, -1, 1, 2; addButtonAt uses them to find pages already
// made and openViewNamed to find buttons.
QList<MainView::LayoutEntry> MainView::layoutList() const {
    QList<LayoutEntry> entries;
    const QVariantList v = views();
    for (int i = 0; i < v.size(); ++i) {
        entries.append({Records::map(v[i]), i});
    }
    if (_debug) {
        const QVariantList debug = debugList({});
        entries.insert(qMin<qsizetype>(1, entries.size()), {Records::map(debug.value(0)), -1});
        entries.insert(qMin<qsizetype>(2, entries.size()), {Records::map(debug.value(1)), -1});
    }
    return entries;
}

QSize MainView::screenSize() const {
    const QWidget* top = window();
    // When this widget is its own window its size is only that of the frame it was given, so the
    // device profile supplies the screen size instead.
    if (top && top != this) {
        return top->size();
    }
    return DeviceProfile::current().screenSize;
}

void MainView::setBannerFrame(int bottomSpace) {
    Globals* g = Globals::shared();
    if (Ads* ads = g ? g->ads() : nullptr) {
        const QSize screen = screenSize();
        // The area starts 62 below the top and its height is the screen height less bottomSpace:
        // on a 480 high screen, 157 gives a height of 323 and 107 gives 373.
        ads->setBannerFrame(QRect(0, 62, screen.width(), screen.height() - bottomSpace));
    }
}

int MainView::pageIndex(QWidget* view) const {
    for (int i = 0; i < _viewList.size(); ++i) {
        // The null test matters because entries of deleted pages compare equal to null; without it
        // a null view would be reported as one of those pages.
        if (view && _viewList[i] == view) {
            return i;
        }
    }
    return -1;
}

// Second step.

void MainView::initViews() {
    if (_initialized) {
        return;
    }
    _initialized = true;
    // The bar comes first because laying it out creates the pages, the player page among them, and
    // wireInfoButton needs that page to find its button.
    initButtons(layoutList());
    wireInfoButton();

    auto* info = new htmlView(_viewContent->geometry(), _viewContent);
    QString title = Records::text(_settings.value(QStringLiteral("Infobutton Title")));
    if (title.isEmpty()) {
        title = format(QStringLiteral("Brintavelo Info v%@"), {QStringLiteral("2.60")});
    }
    info->setTitle(title);
    const QString url = Records::text(_settings.value(QStringLiteral("Infobutton URL")));
    if (!url.isEmpty()) {
        info->openAddress(url);
    } else if (Globals* g = Globals::shared()) {
        g->log(QStringLiteral("information page: no Infobutton URL"));
    }
    info->hide();
    // wireInfoButton has already promised this page the index _viewList.size(), so no page may be
    // added between that call and this append. The page enters the usage list only once it is
    // shown.
    _viewList.append(info);
    _infoView = info;

    // The first page is put up directly, not through changeToView, so it gets no "activate" call
    // and there is no page to fade from. If the menu produced no pages, this is the information
    // page.
    if (QWidget* first = _viewList.value(0)) {
        first->raise();
        first->show();
        _currentView = first;
    }
    if (Button* button = _buttonList.value(0)) {
        button->setSelected(true);
    }
    Animator::Options fade;
    fade.duration = kFadeDuration;
    fade.context = this;
    Animator::animate(fade, [this]() {
        Animator::setAlpha(this, 1);
        Animator::setAlpha(_viewButtonPaneBack, 1);
    });
}

// Adds the player page's own info button to the button lists, so that a press on it runs through
// buttonPressed like one on the bar. It does nothing when there is no player page or the page
// offers no such button.
void MainView::wireInfoButton() {
    if (!_playerView || !responds(_playerView, "infoButton")) {
        return;
    }
    auto* button = qobject_cast<Button*>(send(_playerView.data(), "infoButton").value<QObject*>());
    if (!button) {
        return;
    }
    QPointer<MainView> self(this);
    button->onTouchUpInside([self](Button& sender) {
        if (self) {
            self->buttonPressed(&sender);
        }
    });
    // On the first run the information page does not exist yet, so its coming index is the present
    // list size; on a rebuild its real index is looked up.
    const int infoIndex = _infoView ? pageIndex(_infoView) : static_cast<int>(_viewList.size());
    _buttonList.append(button);
    // The empty entry has no "AdEnable", which buttonPressed reads as banners allowed.
    _buttonEntry.append(QVariantMap());
    _buttonAction.append(infoIndex);
}

// Button layout.

void MainView::initButtons(const QList<LayoutEntry>& entries) {
    const QVariantMap buttonInfo = Records::map(_settings.value(QStringLiteral("Button Info")));
    const bool half = Records::boolValue(buttonInfo.value(QStringLiteral("Halfsize Arrows")));
    const bool mt = DeviceProfile::current().multitasking;
    const double W = width();
    const int c = static_cast<int>(entries.size());
    _layoutSource.clear();
    for (const LayoutEntry& e : entries) {
        // Recorded before the early return below, so openViewNamed sees the list of this layout
        // even when no buttons come of it.
        _layoutSource.append(e.viewsIndex);
    }
    int n = static_cast<int>(Records::integerValue(buttonInfo.value(QStringLiteral("Number Of Buttons"))));
    if (n <= 0) {
        n = qMin(c, 6);
    }
    if (c == 0 || n <= 0 || W <= 0) {
        _barButtonCount = static_cast<int>(_buttonList.size());
        return;
    }
    // This is the arrow width: a full slot, or half of one when the arrows are half size.
    const double w = half ? W / n / 2 : W / n;
    // With multitasking a trailing playbackground entry gets no button, so it must not take a
    // share of the width either.
    const int e = (isPlaybackground(entries.last().entry) && mt) ? c - 1 : c;
    // Fewer entries than slots are stretched to fill the page: three entries with room for six are
    // laid out as W / 3 each. The lower bound of 1 keeps the division valid when that trailing
    // entry was the only one.
    const int k = qMax(1, qMin(e, n));
    // Shares out what the half-size arrows leave over: one arrow comes off when there is more than
    // one page, and another on pages after the first, which begin with "prev". With W 320, n 5 and
    // seven entries, w is 32, so the first page has (320 - 32) / 5 = 57.6 per button and the
    // second (320 - 64) / 4 = 64.
    const auto halfWidth = [&](double x, int divisor) {
        return (W - (c > n ? w : 0) - (x >= W ? w : 0)) / qMax(1, divisor);
    };

    double x = 0;
    double p = 0;
    double rightEdge = 0;
    for (int i = 0; i < c; ++i) {
        double g = half ? halfWidth(x, x >= W ? n - 1 : n) : W / k;
        const bool beforePlaybackground = mt && i + 1 < c && isPlaybackground(entries[i + 1].entry);
        // A new page starts when only the arrow's room is left on this one. At full size the last
        // entry may take that slot itself, since no "next" is needed after it, and so may an entry
        // followed by a playbackground one that gets no button. Rounding both sides up keeps small
        // errors in the summed widths from missing the page edge.
        if (std::ceil(x + w) >= std::ceil(p + W) && !beforePlaybackground && (half || i < c - 1)) {
            p += W;
            if (Button* next = addButtonAt(p - w, w, QStringLiteral("icon_more.png"),
                                           QStringLiteral("icon_more_off.png"), QStringLiteral("next"),
                                           QString(), {}, -1)) {
                // Tags of page buttons are positions in the layout list, so -1 keeps the arrows
                // out of that range.
                View::setTag(next, -1);
            }
            if (Button* prev = addButtonAt(p, w, QStringLiteral("icon_moreback.png"),
                                           QStringLiteral("icon_moreback_off.png"), QStringLiteral("prev"),
                                           QString(), {}, -1)) {
                View::setTag(prev, -1);
                rightEdge = p + std::ceil(w);
            }
            x = p + w;
            // The width is worked out again because x has moved to a page that also holds a "prev"
            // arrow.
            g = half ? halfWidth(x, c > n ? n - 1 : n) : W / k;
        }
        const QVariantMap& entry = entries[i].entry;
        // x moves on only when a button was made, so an entry without one leaves no gap.
        if (Button* button =
                addButtonAt(x, g, text(entry, "Button Icon On"), text(entry, "Button Icon Off"),
                            text(entry, "Content"), text(entry, "Title"), entry, entries[i].viewsIndex)) {
            View::setTag(button, i);
            rightEdge = x + std::ceil(g);
            x += g;
        }
    }
    // Counted before wireInfoButton appends its button, which keeps that one outside the range
    // openViewNamed searches.
    _barButtonCount = static_cast<int>(_buttonList.size());
    QRectF strip = Animator::frame(_viewButtonPane);
    // Rounded up to whole screen widths: a right edge at 576 with W 320 gives a strip of 640. Only
    // the width changes, so the strip keeps the position it was slid to.
    strip.setWidth(W * std::ceil(rightEdge / W));
    Animator::setFrame(_viewButtonPane, strip);
}

// Settles the action first, then the page, and makes a button only if one of the two exists. Null
// means that no button was made and the three button lists are unchanged.
Button* MainView::addButtonAt(double x, double width, const QString& onGfx, const QString& offGfx,
                              const QString& content, const QString& title, const QVariantMap& info,
                              int viewsIndex) {
    const bool next = content.startsWith(QStringLiteral("next"));
    const bool prev = content.startsWith(QStringLiteral("prev"));
    std::optional<int> action;
    if (next) {
        action = kActionNextPage;
    } else if (prev) {
        action = kActionPreviousPage;
    } else if (content.startsWith(kPlaybackground) && !DeviceProfile::current().multitasking) {
        action = kActionPlayInBackground;
    }

    int page = -1;
    // A remembered -1 counts as well: an entry the factory had nothing for is not offered to it
    // again.
    if (viewsIndex >= 0 && _pageForEntry.contains(viewsIndex)) {
        page = _pageForEntry.value(viewsIndex);  // the bar is laid out anew: the entry keeps its page
    } else if (!next && !prev) {
        QRect frame = _viewContent->rect();
        if (Records::boolValue(info.value(QStringLiteral("AdSpace")))) {
            frame.setHeight(frame.height() - kAdSpace);
        }
        QWidget* view = viewWithContent(content, title, info, frame);
        if (view) {
            page = pageIndex(view);
            if (page < 0) {  // the stream chart is one object however often it is asked for
                page = static_cast<int>(_viewList.size());
                view->setParent(_viewContent);
                view->setGeometry(frame);
                _viewList.append(view);
                // Pages not shown yet queue up behind one another in the order made, so memoryLow
                // starts with the one made last.
                _viewUsageList.append(view);
            }
            view->hide();
        }
        if (viewsIndex >= 0) {
            _pageForEntry.insert(viewsIndex, page);
        }
    }
    if (!action) {
        // Neither a command nor a page, as for unknown content, or for the playbackground entry
        // when multitasking is available.
        if (page < 0) {
            return nullptr;
        }
        action = page;
    }

    auto* button = new Button(_viewButtonPane);
    // The three lists are parallel and are read by the same position, so they must grow and be
    // cleared together.
    _buttonList.append(button);
    _buttonEntry.append(info);
    _buttonAction.append(*action);
    button->setBackgroundImage(_buttonBack);
    // Widths are rounded up while x stays fractional, so neighbours overlap by less than a pixel
    // instead of leaving a gap: six buttons on 320 are 54 wide and start every 53.33.
    const int buttonWidth = static_cast<int>(std::ceil(width));
    Animator::setFrame(button, QRectF(x, 0, buttonWidth, _buttonAreaHeight));
    button->setImage(load(offGfx), Button::Normal);
    button->setImage(load(onGfx), Button::Selected);
    // The guarded pointer turns a press into nothing if this view is gone; the info button is
    // wired the same way.
    QPointer<MainView> self(this);
    button->onTouchUpInside([self](Button& sender) {
        if (self) {
            self->buttonPressed(&sender);
        }
    });
    button->setAdjustsImageWhenHighlighted(false);
    const QString label = text(info, "Label");
    if (!label.isEmpty()) {
        button->setImageEdgeInsets({0, 0, 9, 0});
        auto* caption = new Label(QRect(0, _buttonAreaHeight - 14, buttonWidth, 16), button);
        caption->setTextColor(Qt::white);
        caption->setTextAlignment(Label::TextAlignment::Center);
        caption->setFont(Fonts::fontWithName(QStringLiteral("HelveticaNeue"), 11));
        caption->setText(label);
    }
    // Qt keeps a child hidden when it is added to a parent that is already visible, which is the
    // case when the bar is rebuilt later.
    button->show();
    return button;
}

void MainView::clearButtons() {
    for (int i = 0; i < _buttonList.size(); ++i) {
        Button* button = _buttonList[i];
        // The info button belongs to the player page, so it is only dropped from the lists and
        // stays where it is.
        if (button && button->parentWidget() == _viewButtonPane) {
            View::leaveSuperview(button);
        }
    }
    _buttonList.clear();
    _buttonEntry.clear();
    _buttonAction.clear();
    _barButtonCount = 0;
}

// Presses.

void MainView::slideStrip(double dx) {
    const QRectF from = Animator::frame(_viewButtonPane);
    Animator::animate(kSlideDuration, [&]() { Animator::setFrame(_viewButtonPane, from.translated(dx, 0)); });
}

// Arrows only slide the strip and leave selection and page alone; playing in the background puts
// the selection back on the earlier button. Other actions are page indexes and move the selection,
// set up the banners and then change the page.
void MainView::buttonPressed(Button* button) {
    const int j = button ? static_cast<int>(_buttonList.indexOf(button)) : -1;
    if (j < 0) {
        return;  // a button the bar no longer has
    }
    Button* previous = nullptr;
    for (const QPointer<Button>& b : _buttonList) {
        if (b && b->isSelected()) {
            previous = b;
        }
    }
    const int action = _buttonAction.value(j);
    Globals* g = Globals::shared();
    switch (action) {
        case kActionPlayInBackground:
            if (g) {
                g->launchToBackground();
            }
            button->setSelected(false);
            if (previous) {
                previous->setSelected(true);
            }
            return;
        case kActionPreviousPage:
            slideStrip(width());
            return;
        case kActionNextPage:
            slideStrip(-width());
            return;
        default:
            break;
    }
    if (previous && previous != button) {
        previous->setSelected(false);
    }
    button->setSelected(true);
    // The first button gets a banner area 50 shorter than the others.
    setBannerFrame(j == 0 ? 157 : 107);
    if (Ads* ads = g ? g->ads() : nullptr) {
        const QVariantMap& entry = _buttonEntry[j];
        const QVariant enable = entry.value(QStringLiteral("AdEnable"));
        // A missing "AdEnable" counts as yes; only an entry that sets it to false pauses the
        // banners.
        if (!enable.isValid() || Records::boolValue(enable)) {
            ads->requestNewBanner();
        } else {
            ads->pause();
        }
    }
    if (QWidget* page = _viewList.value(action)) {
        changeToView(page);
    }
}

// Handles both listed pages and foreign views, which pageIndex tells apart by answering -1. The
// old view hears "deactivate" before the new one hears "activate", and these calls go only to
// views that respond to them.
void MainView::changeToView(QWidget* view) {
    if (!view) {
        return;
    }
    if (pageIndex(view) < 0) {
        if (view->parentWidget() != _viewContent) {
            view->setParent(_viewContent);
        }
        setBannerFrame(107);
    }
    // Asking for the view already on screen reloads it where it can, with no fade and no change to
    // the usage order.
    if (view == _currentView) {
        if (responds(view, "reload")) {
            send(view, "reload");
        }
        return;
    }
    QPointer<QWidget> previous = _currentView;
    if (previous && responds(previous, "deactivate")) {
        send(previous.data(), "deactivate");
    }
    if (responds(view, "activate")) {
        send(view, "activate");
    }
    // Walking backwards keeps the positions still to be visited valid while entries are removed.
    // Taking out the view's old entry before the prepend leaves it in the list once, at the front
    // as the most recent.
    for (qsizetype i = _viewUsageList.size() - 1; i >= 0; --i) {
        if (!_viewUsageList[i] || _viewUsageList[i] == view) {
            _viewUsageList.removeAt(i);
        }
    }
    _viewUsageList.prepend(view);

    view->raise();
    view->show();
    // The new view lies on top and fades in from 0, so the old page has to stay visible beneath it
    // until the fade ends.
    Animator::setAlpha(view, 0);
    Animator::Options fade;
    fade.duration = kFadeDuration;
    fade.context = this;
    QPointer<MainView> self(this);
    Animator::animate(
        fade, [view]() { Animator::setAlpha(view, 1); },
        [self, previous](bool) {
            // Hidden only if it has not come back meanwhile.
            if (self && previous && previous != self->_currentView) {
                previous->hide();
            }
        });
    // A foreign view is taken out at once, without waiting for the fade, since it is no page that
    // a button could bring back.
    if (previous && pageIndex(previous) < 0) {
        View::removeFromSuperview(previous);
    }
    _currentView = view;
}

// The pressed button stays selected while the foreign view is up, and pressing it again leads back
// to its page and settles the banners by its entry.
void MainView::viewShowRequest(QWidget* view) {
    Globals* g = Globals::shared();
    if (Ads* ads = g ? g->ads() : nullptr) {
        ads->pause();
    }
    changeToView(view);
}

void MainView::memoryLow() {
    // Works on a copy, so a page that changes the usage list while freeing memory does not disturb
    // the loop.
    const QList<QPointer<QWidget>> usage = _viewUsageList;
    for (qsizetype i = usage.size() - 1; i >= 0; --i) {
        QWidget* view = usage[i];
        // Going from the back asks the least recently shown page first, and the first one to
        // answer true ends the round, so one warning costs no more pages than needed.
        if (view && responds(view, "memoryLow") && send(view, "memoryLow").toBool()) {
            return;
        }
    }
}

void MainView::debugOnRequested() {
    if (_debug) {
        return;
    }
    // Set before the core is told, so that a repeated request arriving during that call returns at
    // once.
    _debug = true;
    if (Globals* g = Globals::shared()) {
        g->setDebugmode(true);
    }
    if (!_initialized) {
        return;
    }
    // The old buttons go first, since a layout only appends. Pages of menu entries are reused
    // through _pageForEntry, and the info button has to be added again after the bar's own.
    clearButtons();
    initButtons(layoutList());
    wireInfoButton();
}

// Goes from the name to the index in "Views", from there to the position in the last layout, and
// then to the button with that tag. With debug on, the entry at index 1 sits at position 3, behind
// the two debug entries, so tag 3 is looked for. An unknown name does nothing.
void MainView::openViewNamed(const QString& name) {
    const QVariantList v = views();
    int index = -1;
    for (int i = 0; i < v.size(); ++i) {
        if (text(Records::map(v[i]), "Name") == name) {
            index = i;
            break;
        }
    }
    // The test for a negative index is needed because -1 also stands in _layoutSource for debug
    // entries and would find one of them.
    const int tag = index < 0 ? -1 : static_cast<int>(_layoutSource.indexOf(index));
    if (tag < 0) {
        return;
    }
    // The bar's buttons lead the list, so positions in this shortened copy still match
    // _buttonAction. The action test below leaves out the arrows and the background command.
    const QList<QPointer<Button>> buttons = _buttonList.mid(0, _barButtonCount);
    for (int j = 0; j < buttons.size(); ++j) {
        if (buttons[j] && _buttonAction.value(j, -1) >= 0 && View::tag(buttons[j]) == tag) {
            buttonPressed(buttons[j]);
        }
    }
}

// View factory.

QWidget* MainView::inContainer(const QRect& frame, const QString& title, const QString& name,
                               const std::function<QWidget*(const QRect&)>& makePage) {
    Globals* g = Globals::shared();
    NavigationView* navi = g ? g->newNaviWithFrame(frame, title, name) : nullptr;
    if (!navi) {
        return nullptr;
    }
    navi->setView(makePage(navi->contentBounds()));
    return navi;
}

ZELGalleryList* MainView::galleryList(const QRect& bounds, const QVariantMap& info) {
    auto* list = new ZELGalleryList(bounds);
    list->setLandscape(Records::boolValue(info.value(QStringLiteral("Landscape"))));
    list->setMirror(Records::boolValue(info.value(QStringLiteral("Mirror"))));
    list->setPerspective(Records::boolValue(info.value(QStringLiteral("Perspective"))));
    list->setNumIcons(int(Records::integerValue(info.value(QStringLiteral("Number of icons")))));
    return list;
}

QString MainView::storeSearchPrefix() const {
    return storeSearchPrefix(_settings);
}

QString MainView::storeSearchPrefix(const QVariantMap& settings) {
    const QString host = Records::text(settings.value(QStringLiteral("Store Host")));
    if (host.isEmpty()) {
        return {};
    }
    return format(QStringLiteral("http://%@/WebObjects/MZStoreServices.woa"), {host});
}

QString MainView::playingTitle() const {
    Globals* g = Globals::shared();
    Radio* radio = g ? g->radio() : nullptr;
    return radio ? radio->currentTitle() : QString();
}

// "Artist - Title" becomes "Artist Title" and goes in as "Artist%20Title". Escaping the words
// before they are inserted keeps a "&" in a title from splitting the query.
QString MainView::storeSearchRequest(const QString& content) const {
    QString words = playingTitle();
    words.replace(QStringLiteral(" - "), QStringLiteral(" "));
    QString request = content;
    substitute(request, queryComponent(words), 0);
    return address(request);
}

// Fills the pattern's first placeholder with the text and its second with the link. The playing
// title goes into the text unescaped, because the whole text is escaped once when it is inserted;
// escaping it earlier would turn "%20" into "%2520".
QString MainView::shareAddress(const QString& pattern, const QVariantMap& info) const {
    QString shareText = text(info, "Text");
    substitute(shareText, playingTitle(), 0);
    QString link = text(info, "Link");
    // For this service a link supplied by the radio takes precedence over the entry's own; when
    // there is none, the entry's link stays.
    if (pattern.contains(QStringLiteral("facebook"))) {
        Globals* g = Globals::shared();
        Radio* radio = g ? g->radio() : nullptr;
        const QString titleLink = radio ? radio->facebookURL() : QString();
        if (!titleLink.isEmpty()) {
            link = titleLink;
        }
    }
    QString result = pattern;
    const int after = substitute(result, queryComponent(shareText), 0);
    if (after >= 0) {
        substitute(result, queryComponent(link), after);
    }
    return address(result);
}

// The order of the tests is part of the result: the store prefix must come before "http:", which
// it also begins with, and "local:alarm2" before "local:alarm". The numbers passed to mid are the
// lengths of the matched prefixes, such as 12 for "videosearch:". New pages are returned without a
// parent, and addButtonAt places them.
QWidget* MainView::viewWithContent(const QString& content, const QString& title, const QVariantMap& info,
                                   const QRect& frame) {
    const QString& c = content;
    const auto begins = [&](const char* prefix) { return c.startsWith(QLatin1String(prefix)); };
    const QString storePrefix = storeSearchPrefix();

    if (begins("local:player")) {  // 1
        auto* player = new PlayerView(frame);
        player->firstInit();
        _playerView = player;
        return player;
    }
    // The emptiness test is essential, since any text starts with an empty prefix and would end up
    // here.
    if (!storePrefix.isEmpty() && c.startsWith(storePrefix)) {  // 2
        auto* search = new iTunesSearchView(frame, text(info, "Subtitle"));
        // The request is built from the title playing when the page is made.
        search->searchURL(storeSearchRequest(c));
        return search;
    }
    if (begins("videosearch:")) {  // 3
        return new VideoListView(frame, text(info, "Subtitle"), c.mid(12));
    }
    if (begins("http:") || begins("https:")) {  // 4
        auto* page = new htmlView(frame);
        page->setTitle(title);
        page->setHeavyPage(Records::boolValue(info.value(QStringLiteral("Heavy"))));
        page->openAddress(c);
        return page;
    }
    if (begins("local:alarm2")) {  // 5
        return inContainer(frame, QStringLiteral("toot"), QStringLiteral("alarm"),
                           [](const QRect& bounds) { return new AlarmListView(bounds); });
    }
    if (begins("local:alarm")) {  // 6
        return new AlarmListView(frame);
    }
    if (c == QLatin1String("local:sleepin")) {  // 7
        return new AlarmSleepView(frame);
    }
    if (begins("local:log")) {  // 8
        return new LogView(frame);
    }
    if (begins("local:reporter")) {  // 9
        return inContainer(frame, title, QStringLiteral("reporter"),
                           [&info](const QRect& bounds) -> QWidget* {
                               // Exactly one reporter gets the single form; an empty list goes to
                               // the multiple form, just as a longer one does.
                               if (Records::list(info.value(QStringLiteral("Reporters"))).size() == 1) {
                                   auto* single = new SingleReporterView(bounds);
                                   single->setInfo(info);
                                   return single;
                               }
                               auto* multi = new NewReporterView(bounds);
                               multi->setInfo(info);
                               return multi;
                           });
    }
    if (begins("local:streamlog")) {  // 10
        Globals* g = Globals::shared();
        // An existing chart comes back with its present parent and size, and only its title
        // changes; addButtonAt recognises it by its page index and does not list it twice.
        auto* chart = g ? qobject_cast<StreamLogView*>(g->streamLogView()) : nullptr;
        if (!chart) {
            chart = new StreamLogView(frame);
            if (g) {
                g->setStreamLogView(chart);
            }
        }
        chart->setTitle(title);
        return chart;
    }
    if (begins("share:")) {  // 11
        auto* page = new htmlView(frame, true);
        page->setTitle(title);
        View::setBackgroundColor(page, Qt::white);
        page->openAddress(shareAddress(c.mid(6), info));
        return page;
    }
    if (begins("local:zelgallerylist:")) {  // 12
        const QString from = c.mid(21);
        return inContainer(frame, title, QStringLiteral("gallery"), [&](const QRect& bounds) {
            ZELGalleryList* list = galleryList(bounds, info);
            list->loadFromURL(from);
            return list;
        });
    }
    if (begins("flickr:")) {  // 13
        const QString user = c.mid(7);
        return inContainer(frame, title, QStringLiteral("gallery"), [&](const QRect& bounds) {
            ZELGalleryList* list = galleryList(bounds, info);
            list->loadFlickrID(user);
            return list;
        });
    }
    if (begins("local:submenu")) {  // 14
        QString name = text(info, "Name");
        if (name.isEmpty()) {
            name = QStringLiteral("submenu");
        }
        return inContainer(frame, title, name, [&](const QRect& bounds) {
            auto* menu = new SubMenuView(bounds);
            menu->setName(name);
            menu->setItems(Records::list(info.value(QStringLiteral("Views"))));
            return menu;
        });
    }
    if (begins("tab:")) {  // 15
        auto* document = new TabbedScrollView(frame);
        document->setContent(c.mid(4));
        document->setTitle(text(info, "Title"));
        return document;
    }
    if (begins("video:")) {  // 16
        Globals* g = Globals::shared();
        const QString icon = text(info, "Content Icon");
        // Without a "Content Icon" the video page gets a null image.
        auto* video = new VideoView(frame, g && !icon.isEmpty() ? g->loadImage(icon) : QImage(),
                                    QUrl(PercentEncoding::legalURL(c.mid(6))));
        video->setTitle(text(info, "Title"));
        return video;
    }
    if (c == QLatin1String("local:facebook")) {  // 17
        return new FacebookShareView(frame, info);
    }
    // Content that matches nothing gives no page, and addButtonAt then makes a button only if the
    // content stands for a command.
    return nullptr;
}

/*
 * Turns the aps part of a push payload into actions and keeps what has to wait. handleNotification
 * acts at once on an address, a calendar event or an alert, but only stores the channel name and
 * the play wish, which radioStarted uses when a radio is handed in. openPage and popupClosePressed
 * form a pair around the modal page and share _adsPaused, which carries the ads' state from
 * opening to closing.
 */
#include "PushHandler.h"

#include "ads/Ads.h"

#include "core/Globals.h"
#include "core/HubvexReporter.h"
#include "core/playback/Radio.h"
#include "platform/foundation/EventWriter.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/EventStore.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/AlertView.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "platform/views/WebView.h"
#include "platform/views/Window.h"

#include <QJsonDocument>
#include <QPushButton>
#include <QTimeZone>
#include <QtDebug>

namespace {

// A value of the message, only when it is text.
QString textOf(const QVariantMap& aps, const char* key) {
    return Records::text(aps.value(QLatin1String(key)));
}

void showMessage(const QString& text) {
    auto* alert = new AlertView(QString(), text, QString(), {QStringLiteral("Ok")});
    alert->show();
}

}  // namespace

PushHandler::PushHandler(QObject* parent) : QObject(parent) {}

PushHandler::~PushHandler() = default;

// A value that is missing or not text gives the fallback, and so does a run without Globals,
// because the settings map is then empty.
QString PushHandler::pushText(const QString& key, const QString& fallback) {
    const QVariantMap settings = Globals::shared() ? Globals::shared()->settings() : QVariantMap();
    const QVariant value = Records::valueAtPath(settings, QStringLiteral("Push/Dictionary/") + key);
    return Records::isText(value) ? value.toString() : fallback;
}

std::optional<QDateTime> PushHandler::dateFromString(const QString& text) {
    static const QString form = QStringLiteral("yyyyMMdd'T'HHmm");
    // Eight date digits, T, four time digits and Z make 14 characters, with T at index 8 and Z at
    // 13. The size is tested first, so both index reads stay inside the text.
    if (text.size() != 14 || text[8] != QLatin1Char('T') || text[13] != QLatin1Char('Z')) {
        return std::nullopt;
    }
    const QDateTime local = QDateTime::fromString(text.left(13), form);
    if (!local.isValid()) {
        return std::nullopt;
    }
    // The form stops before the Z, so the parsed value carries no UTC mark. Its date and clock
    // time are taken over as UTC without conversion: T0930Z gives 09:30 UTC.
    return QDateTime(local.date(), local.time(), QTimeZone::utc());
}

void PushHandler::handleNotification(const QVariantMap& payload) {
    const QVariantMap aps = Records::map(payload.value(QStringLiteral("aps")));
    Globals::logShared(format(QStringLiteral("push message: %@"),
                              {QString::fromUtf8(QJsonDocument::fromVariant(aps).toJson(QJsonDocument::Compact))}));
    const QString url = textOf(aps, "url");
    const QString channel = textOf(aps, "ch");
    const QString calendar = textOf(aps, "cal");
    const QString alert = textOf(aps, "alert");
    const QVariant ps = aps.value(QStringLiteral("ps"));
    const bool play = Records::isNumber(ps) && Records::integerValue(ps) != 0;

    QString address;
    if (!url.isEmpty()) {
        // The first four letters decide, in upper or lower case, so an https address also stays as
        // it is. The finished address is kept because the calendar event below carries it too.
        address = url.left(4).toLower() == QLatin1String("http") ? url : format(QStringLiteral("http://%@"), {url});
        openPage(address);
    }
    // A message without a channel leaves an earlier name waiting, whereas the play wish below is
    // overwritten by every message.
    if (!channel.isEmpty()) {
        _startStreamName = channel;
    }
    _shouldPlayInStart = play;
    if (!calendar.isEmpty()) {
        const auto start = dateFromString(textOf(aps, "d1"));
        const auto end = dateFromString(textOf(aps, "d2"));
        if (!start || !end) {
            // Without both dates there is no event to offer.
            Globals::logShared(QStringLiteral("push calendar event without its dates: not offered"));
        } else {
            CalendarEvent event;
            event.title = calendar;
            event.start = *start;
            event.end = *end;
            event.url = QUrl(address);
            offerEvent(event, calendar);
        }
    }
    // The alert text is shown only when the message names neither a page nor a calendar event.
    if (url.isEmpty() && calendar.isEmpty() && !alert.isEmpty()) {
        showMessage(alert);
    }
}

void PushHandler::openPage(const QString& address) {
    Globals* g = Globals::shared();
    ViewController* root = g ? g->viewController() : nullptr;
    Window* window = Window::keyWindow();
    if (!root || !window) {
        return;
    }
    auto* controller = new ViewController;
    QWidget* view = controller->view();
    view->resize(window->width(), window->height() - 20);
    View::setBackgroundColor(view, Qt::white);

    auto* web = new WebView(view);
    web->setGeometry(view->rect());
    auto* indicator = Globals::activityIndicatorView();
    indicator->setParent(view);
    View::setTag(indicator, kIndicatorTag);
    indicator->move(view->width() / 2 - indicator->width() / 2, view->height() / 2 - indicator->height() / 2);
    // The load callbacks hold a guarded pointer, so one that arrives after the indicator is gone
    // does nothing. They are set before loadRequest so that the start of this load is seen.
    QPointer<ActivityIndicatorView> spinner(indicator);
    web->onDidStartLoad([spinner](WebView&) {
        if (spinner) spinner->startAnimating();
    });
    web->onDidFinishLoad([spinner](WebView&) {
        if (spinner) spinner->stopAnimating();
    });
    web->onDidFailLoad([spinner](WebView&, const QString&) {
        if (spinner) spinner->stopAnimating();
    });
    web->loadRequest(QUrl(address));

    auto* close = new QPushButton(view);
    close->setObjectName(QStringLiteral("close"));
    close->setGeometry(view->width() - 44, 0, 44, 44);
    const QImage icon = g->loadImage(QStringLiteral("close.png"));
    if (icon.isNull()) {
        close->setText(QStringLiteral("\u2715"));
    } else {
        close->setIcon(QIcon(QPixmap::fromImage(icon)));
        close->setIconSize(QSize(44, 44));
        close->setFlat(true);
    }
    connect(close, &QPushButton::clicked, this, &PushHandler::popupClosePressed);
    close->raise();
    indicator->raise();

    // Ads that were paused before the page opened stay paused after it closes.
    Ads* ads = g->ads();
    // The state must be read before the pause() below, or popupClosePressed could not tell whether
    // the ads were running before.
    _adsPaused = ads && ads->paused();
    if (ads) {
        ads->pause();
    }
    _page = controller;
    root->presentModalViewController(controller, true);
}

void PushHandler::popupClosePressed() {
    Globals* g = Globals::shared();
    if (g && g->viewController()) {
        g->viewController()->dismissModalViewControllerAnimated(true);
    }
    if (g && g->ads() && !_adsPaused) {
        g->ads()->resume();
    }
}

void PushHandler::offerEvent(const CalendarEvent& event, const QString& title) {
    // Created for the first event offered and kept for later ones; the sheet's callback relies on
    // it being there.
    if (!_eventStore) {
        _eventStore = std::make_unique<EventStore>();
    }
    const QString question = format(pushText(QStringLiteral("calendar question"), QStringLiteral("Add event to calendar?")),
                                    {title});
    auto* sheet = new ActionSheet(question, pushText(QStringLiteral("cancel"), QStringLiteral("Cancel")), QString(),
                                  {pushText(QStringLiteral("add to calendar"), QStringLiteral("Add"))});
    QPointer<PushHandler> self(this);
    // The answer may come later, so the callback holds its own copy of the event and a guarded
    // pointer to the handler. If the handler is gone, or the answer is cancel, nothing is saved.
    sheet->onClicked([self, event](ActionSheet& s, int index) {
        if (!self || index == s.cancelButtonIndex()) {
            return;
        }
        QString error;
        if (!self->_eventStore->saveEvent(event, &error)) {
            showMessage(format(QStringLiteral("The event could not be saved: %@"), {error}));
        }
    });
    sheet->showInView(Window::keyWindow());
}

void PushHandler::radioStarted(Radio* radio) {
    if (!radio) {
        return;
    }
    // A waiting channel name goes before the play wish, which is looked at only when no name is
    // set.
    if (_startStreamName.isEmpty()) {
        if (_shouldPlayInStart) {
            radio->playLastChannel();
        }
        return;
    }
    const QString name = _startStreamName;
    // Cleared before the search, so a name is tried once, even when no channel matches.
    _startStreamName.clear();
    const QVariantList channels = radio->channels();
    for (int i = 0; i < channels.size(); ++i) {
        if (Records::text(Records::map(channels[i]).value(QStringLiteral("name"))).compare(name, Qt::CaseInsensitive) == 0) {
            radio->playChannel(i);
            return;
        }
    }
    qWarning("did not find channel'%s'", qPrintable(name));
}

void PushHandler::registerDeviceToken(const QByteArray& token) {
    // The token itself is not written to the log.
    const QVariant stored = UserDefaults::standard().object(QStringLiteral("pushtoken"));
    // This method does not write pushtoken itself, so the token is handed over again on later
    // calls until the stored bytes match.
    if (stored.typeId() == QMetaType::QByteArray && stored.toByteArray() == token) {
        return;  // the server knows it already
    }
    if (Globals* g = Globals::shared(); g && g->hubvexReporter()) {
        g->hubvexReporter()->registerPushToken(token);
    }
}

/*
 * Turns channel starts, channel stops and push tokens into GET requests to a statistics server. An
 * event enters through enqueue() on the main thread, waits in the queue while the installation id
 * is empty, and otherwise goes to send(), which gathers its values and posts a job to the serial
 * worker. The worker builds the address, waits for the answer and hands results back through
 * RunLoop::performOn. Without a stored id the constructor starts the registration, whose success
 * flushes the queue and whose failure schedules another attempt. On destruction, reports already
 * posted get a short grace period before the rest is cancelled.
 */
#include "HubvexReporter.h"

#include "core/Globals.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Fetch.h"

#include <QUrl>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <future>

namespace {

// Written after a successful registration; a non-empty text here makes the constructor skip
// registering.
const QString kHubvexIDKey = QStringLiteral("hubvexID");
const QString kPushTokenKey = QStringLiteral("pushtoken");
const QString kDeviceIDKey = QStringLiteral("brintaveloDeviceID");

QVariantMap currentSettings() {
    Globals* globals = Globals::shared();
    return globals ? globals->settings() : QVariantMap();
}

// A value of a record as text: texts as they are, numbers as %@ shows them, anything else empty.
QString textOf(const QVariant& value) {
    if (Records::isText(value)) {
        return Records::text(value);
    }
    if (Records::isNumber(value)) {
        return describe(value);
    }
    return QString();
}

QString enc(const QString& text) {
    return PercentEncoding::encode(text);
}

// A base address from the information list: an http or https address with a host, its trailing
// slashes dropped; empty when the value is absent or unusable.
QString baseAddress(const QString& key) {
    const QVariant value = Bundle::main().objectForInfoDictionaryKey(key);
    if (!value.isValid()) {
        return QString();
    }
    QString text = Records::text(value).trimmed();
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << "HubvexReporter: ignoring" << key << "in the information list:" << text;
        return QString();
    }
    return text;
}

}  // namespace

// The server is chosen once, so later changes to the settings do not move a running reporter. When
// it is off, the worker is not started, and enqueue() and registerThread() test enabled() as well,
// so no job is posted to a worker that does not run.
HubvexReporter::HubvexReporter(ChannelLookup channelLookup, QObject* parent)
    : QObject(parent), _server(chooseServer()), _channelLookup(std::move(channelLookup)) {
    if (!enabled()) {
        return;
    }
    _worker.start();
    const QVariant stored = UserDefaults::standard().object(kHubvexIDKey);
    if (Records::isText(stored) && !Records::text(stored).isEmpty()) {
        _hubvexID = Records::text(stored);
    } else {
        registerThread();
    }
}

HubvexReporter::~HubvexReporter() {
    _retry.cancel();
    // Only reports are counted as in flight, so a registration that is still running does not hold
    // up the end by itself.
    if (enabled() && _reportsInFlight->load() > 0) {
        // Reports already made, such as the stop of the channel that played when the application
        // ends, still go out; a server that does not answer in time loses them.
        auto drained = std::make_shared<std::promise<void>>();
        std::future<void> done = drained->get_future();
        // Jobs run one at a time in order, so this marker is reached only after the reports posted
        // before it are through. The wait below ends after 2000 ms at the latest.
        _worker.perform([drained]() { drained->set_value(); });
        done.wait_for(std::chrono::milliseconds(qint64(kDrainSeconds * 1000)));
    }
    // The flag has to be set before stop(): it cuts the running request short and makes
    // requestWithURL() return at once for jobs still waiting. The worker must end before the
    // members go, because its jobs use this object through the captured pointer.
    _cancelled->store(true);
    _worker.stop();
}

void HubvexReporter::setChannelLookup(ChannelLookup channelLookup) {
    _channelLookup = std::move(channelLookup);
}

// Runs while _server is being initialised, before the other members exist, so it may use nothing
// of the object. A missing test server is not replaced by the normal one; the reporter is then
// off.
QString HubvexReporter::chooseServer() {
    const QVariantMap push = Records::map(currentSettings().value(QStringLiteral("Push")));
    const bool test = Records::boolValue(push.value(QStringLiteral("Use Test Server")));
    const QString key = test ? QStringLiteral("HubvexTestServer") : QStringLiteral("HubvexServer");
    const QString configured = baseAddress(key);
    if (configured.isEmpty()) {
        Globals::logShared(format(QStringLiteral("statistics off: no %@ in the bundle"), {key}));
    }
    return configured;
}

QString HubvexReporter::deviceIdentifier() {
    const QString stored = UserDefaults::standard().string(kDeviceIDKey);
    if (!stored.isEmpty()) {
        return stored;
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // When storing fails the new identifier is still returned, but a later call finds nothing
    // stored and makes a different one.
    if (!UserDefaults::standard().setObject(kDeviceIDKey, made)) {
        qWarning() << "HubvexReporter: device identifier not stored";
    }
    return made;
}

QString HubvexReporter::tokenText(const QByteArray& token) {
    // The two bytes 0x0A 0xFF become "0aff"; leading zeros are kept.
    return QString::fromLatin1(token.toHex());
}

// ---- events (main thread) ----

void HubvexReporter::reportStreamStart(int channel) {
    enqueue(Entry{Kind::Start, channel, Clock::now(), QByteArray()});
}

void HubvexReporter::reportStreamStop(int channel) {
    // The moment of the stop travels in the entry, so the time this entry waits in the queue or
    // behind other requests does not lengthen the duration sent.
    enqueue(Entry{Kind::Stop, channel, Clock::now(), QByteArray()});
}

void HubvexReporter::registerPushToken(const QByteArray& token) {
    // A token belongs to no channel; the -1 is not looked up, because outgoing() skips the lookup
    // for this kind.
    enqueue(Entry{Kind::PushToken, -1, Clock::now(), token});
}

void HubvexReporter::enqueue(Entry entry) {
    if (!enabled()) {
        return;
    }
    if (_hubvexID.isEmpty()) {
        _queue.append(std::move(entry));
        return;
    }
    send(entry);
}

// Needs _hubvexID to be set, since outgoing() copies it into each report. The loop runs in one go
// on the main thread, so a new event cannot overtake the queued ones.
void HubvexReporter::flushQueue() {
    while (!_queue.isEmpty()) {
        const Entry entry = _queue.takeFirst();
        send(entry);
    }
}

// Copies all that the worker needs, so that it does not touch main-thread state. The channel is
// resolved here and not when the event happened: a start queued for index 3 is sent with the id of
// the record found at index 3 when the queue is flushed.
HubvexReporter::Outgoing HubvexReporter::outgoing(const Entry& entry) const {
    const QVariantMap settings = currentSettings();
    // The values follow the field order of Outgoing. The two empty texts are streamID and
    // deviceID; the kind decides which one is filled below.
    Outgoing out{entry.kind,
                 entry.date,
                 _hubvexID,
                 QString(),
                 textOf(settings.value(QStringLiteral("Application Version"))),
                 entry.token,
                 QString()};
    if (entry.kind == Kind::PushToken) {
        out.deviceID = deviceIdentifier();
    } else if (_channelLookup) {
        out.streamID = textOf(Records::map(_channelLookup(entry.channel)).value(QStringLiteral("id")));
    }
    return out;
}

void HubvexReporter::send(const Entry& entry) {
    const Outgoing out = outgoing(entry);
    // Counted before the job is posted and counted out at its end, whether or not the server
    // answered, so the destructor can tell if reports are outstanding.
    _reportsInFlight->fetch_add(1);
    auto inFlight = _reportsInFlight;
    if (entry.kind == Kind::PushToken) {
        _worker.perform([this, out, inFlight]() {
            registerPushTokenThread(out);
            inFlight->fetch_sub(1);
        });
    } else {
        _worker.perform([this, out, inFlight]() {
            reportStreamThread(out);
            inFlight->fetch_sub(1);
        });
    }
}

// ---- registration ----

void HubvexReporter::registerThread() {
    // The flag keeps a second registration from starting while one is under way, and an existing
    // id rules out a new one.
    if (!enabled() || _registering || !_hubvexID.isEmpty()) {
        return;
    }
    _registering = true;
    const QVariantMap settings = currentSettings();
    const QString url =
        format(QStringLiteral("%@/registration/register.php?id=%@&platform=ios&platformvariant=iphone"
                              "&platformversion=%@&appid=%@&version=%@"),
               {_server, enc(deviceIdentifier()), enc(DeviceProfile::current().systemVersion),
                enc(textOf(settings.value(QStringLiteral("Hubvex ID")))),
                enc(textOf(settings.value(QStringLiteral("Application Version"))))});
    // The address is complete before the job is posted, so the settings are read on the main
    // thread only.
    _worker.perform([this, url]() {
        const std::optional<QString> answer = requestWithURL(url);
        Registration result = Registration::Failed;
        if (answer && !answer->isEmpty()) {
            result = Registration::Registered;
            // Stored by the worker before the hand-over below, so the id is kept for the next
            // launch even if the main thread no longer gets to handle the result.
            if (!UserDefaults::standard().setObject(kHubvexIDKey, *answer)) {
                qWarning() << "HubvexReporter: installation id not stored";
            }
        } else if (answer) {
            result = Registration::Empty;
        }
        const QString id = answer.value_or(QString());
        RunLoop::performOn(this, [this, result, id]() {
            // Cleared for each outcome, because registerThread() would otherwise refuse the later
            // retry.
            _registering = false;
            switch (result) {
                case Registration::Registered:
                    registeringDone(id);
                    break;
                case Registration::Empty:
                    qWarning() << "HubvexReporter: registration answered without an id";
                    registeringFailed(kEmptyAnswerRetryInterval);
                    break;
                case Registration::Failed:
                    registeringFailed(kRetryInterval);
                    break;
            }
        });
    });
}

void HubvexReporter::registeringDone(const QString& id) {
    _hubvexID = id;
    flushQueue();
}

void HubvexReporter::registeringFailed(double retryAfter) {
    // Replaces a pending retry, so that at most one is scheduled.
    _retry.cancel();
    _retry = DelayedCall::after(this, retryAfter, [this]() { tryRegisterAgain(); });
}

void HubvexReporter::tryRegisterAgain() {
    registerThread();
}

// ---- requests (worker thread) ----

std::optional<QString> HubvexReporter::requestWithURL(const QString& url) const {
    // No value means that the request failed or was cancelled; an empty text means that the server
    // answered with status 200 and an empty first line. Callers rely on this difference.
    if (_cancelled->load()) {
        return std::nullopt;
    }
    HttpRequest request;
    request.url = QUrl(url, QUrl::TolerantMode);
    request.timeout = kRequestTimeout;
    request.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache, no-transform")});
    request.cancelled = _cancelled;
    const HttpResponse response = Fetch::perform(request);
    if (!response.completed() || response.status != 200) {
        // A request cut short by the destructor is expected to fail and is not logged.
        if (!_cancelled->load()) {
            qWarning().noquote() << "HubvexReporter:" << request.url.path() << "failed:"
                                 << (response.completed() ? QStringLiteral("status %1").arg(response.status)
                                                          : response.error);
        }
        return std::nullopt;
    }
    // A body of "42", carriage return, line feed and more text gives "42"; a body without a line
    // feed is taken whole.
    QString line = QString::fromUtf8(response.body).section(QLatin1Char('\n'), 0, 0);
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    return line;
}

void HubvexReporter::reportStreamThread(const Outgoing& report) {
    QString url;
    if (report.kind == Kind::Start) {
        _streamStartDate = Clock::now();
        url = format(QStringLiteral("%@/logging/stream.php?uid=%@&streamid=%@&version=%@&action=%@"),
                     {_server, enc(report.uid), enc(report.streamID), enc(report.version),
                      enc(QStringLiteral("streamlist"))});
    } else {
        qint64 milliseconds = 0;
        if (_streamStartDate) {
            // A negative span is raised to 0 before the unsigned conversion, which would turn it
            // into a huge number. The division drops the fraction, so 90500 ms is sent as 90.
            milliseconds = qMax<qint64>(0, _streamStartDate->msecsTo(report.date));
        }
        const qulonglong duration = qulonglong(milliseconds / 1000);
        url = format(
            QStringLiteral("%@/logging/stream.php?uid=%@&streamid=%@&version=%@&eventid=%@&duration=%@"),
            {_server, enc(report.uid), enc(report.streamID), enc(report.version), enc(_workerEventID),
             enc(format(QStringLiteral("%lu"), {duration}))});
    }
    const std::optional<QString> answer = requestWithURL(url);
    if (!answer) {
        return;
    }
    // The worker keeps its own copy for the next stop report, so it needs no lock and does not
    // wait for the main thread. The copy behind eventID() is set on the main thread.
    _workerEventID = *answer;
    const QString eventID = *answer;
    RunLoop::performOn(this, [this, eventID]() { _eventID = eventID; });
}

void HubvexReporter::registerPushTokenThread(const Outgoing& push) {
    const QString url = format(
        QStringLiteral("%@/logging/pushregistration.php?uid=%@&pushid=%@&deviceid=%@&system=umber_quillfin"),
        {_server, enc(push.uid), enc(tokenText(push.token)), enc(push.deviceID)});
    // An answer with an empty first line counts as success too. After a failed request the stored
    // token stays as it was.
    if (requestWithURL(url) && !UserDefaults::standard().setObject(kPushTokenKey, push.token)) {
        qWarning() << "HubvexReporter: push token not stored";
    }
}

// The listening statistics: registers the installation once with the statistics server and keeps the id
// it gives, reports every start and stop of a channel with the listening time, and registers the device's
// push token. Events made before the installation is registered wait in a queue and go out in order once
// it is.
//
// Server: the base address (scheme and host, no path) comes from the bundle's information list, key
// "HubvexServer", or "HubvexTestServer" when the settings hold "Push" with "Use Test Server" true. There
// is no built-in server: without the key in use (or with a value that is not an http or https address)
// the reporter is off. It says so once in the log, sends nothing, registers nothing and keeps no events.
//
// Requests are GET requests with a 5-second time-out and "Cache-Control: no-cache, no-transform"; every
// value in an address is percent-encoded. An answer counts only with status 200; its first line (a
// trailing carriage return dropped) is the server's value.
//
// Registration: without "hubvexID" in the user defaults the registration starts at once. An answer with
// a non-empty first line registers (the id is stored in the user defaults and the queue is flushed). A
// failed request or a status other than 200 is tried again after kRetryInterval seconds; an answer with
// an empty first line registers nothing and is tried again after kEmptyAnswerRetryInterval seconds (both
// in application time, without limit).
//
// Threads: the reporter lives on the main thread, where the queue and the decisions are kept. Every
// request, the registration included, runs on one serial worker thread, one at a time in the order made.
// The event id and the start date of the last start report belong to the worker; eventID() gives the
// last value the worker handed back. The destructor cuts a running request short and joins the worker.
#pragma once

#include "platform/foundation/RunLoop.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class HubvexReporter : public QObject {
    Q_OBJECT
public:
    static constexpr double kRequestTimeout = 5;
    // How long the reporter, when it goes, waits for reports already handed to its worker.
    static constexpr double kDrainSeconds = 2;
    static constexpr double kRetryInterval = 10;
    static constexpr double kEmptyAnswerRetryInterval = 60;

    // The channel record at an index (a map with "id"), or an invalid value when there is none.
    using ChannelLookup = std::function<QVariant(int index)>;

    explicit HubvexReporter(ChannelLookup channelLookup = ChannelLookup(), QObject* parent = nullptr);
    ~HubvexReporter() override;
    HubvexReporter(const HubvexReporter&) = delete;
    HubvexReporter& operator=(const HubvexReporter&) = delete;

    // Channel records are looked up on the main thread when a report is handed to the worker. Without a
    // lookup, or for a record without "id", the stream id sent is the empty text.
    void setChannelLookup(ChannelLookup channelLookup);

    void reportStreamStart(int channel);
    void reportStreamStop(int channel);
    void registerPushToken(const QByteArray& token);

    // The installation's id; empty until registered.
    QString hubvexID() const { return _hubvexID; }
    // The id the server gave for the last report answered; empty while there is none.
    QString eventID() const { return _eventID; }
    // The base address in use, without a trailing slash; empty when the reporter is off.
    QString server() const { return _server; }
    // False without a statistics server: events are then dropped.
    bool enabled() const { return !_server.isEmpty(); }
    // Events waiting for the registration.
    int queuedCount() const { return int(_queue.size()); }

    // The installation's stable identifier: a random UUID made once and kept in the user defaults under
    // "brintaveloDeviceID". Main thread.
    static QString deviceIdentifier();
    // Lowercase hexadecimal digits, two per byte.
    static QString tokenText(const QByteArray& token);

private:
    enum class Kind { Start, Stop, PushToken };
    struct Entry {
        Kind kind;
        int channel = -1;
        QDateTime date;
        QByteArray token;
    };
    // What the worker needs, gathered on the main thread.
    struct Outgoing {
        Kind kind;
        QDateTime date;
        QString uid;
        QString streamID;
        QString version;
        QByteArray token;
        QString deviceID;
    };
    enum class Registration { Registered, Empty, Failed };

    static QString chooseServer();
    void registerThread();
    void registeringDone(const QString& id);
    void registeringFailed(double retryAfter);
    void tryRegisterAgain();
    void flushQueue();
    void enqueue(Entry entry);
    void send(const Entry& entry);
    Outgoing outgoing(const Entry& entry) const;

    // Worker thread only.
    void reportStreamThread(const Outgoing& report);
    void registerPushTokenThread(const Outgoing& push);
    std::optional<QString> requestWithURL(const QString& url) const;

    // Main thread.
    const QString _server;
    QList<Entry> _queue;
    QString _hubvexID;
    QString _eventID;
    ChannelLookup _channelLookup;
    bool _registering = false;
    DelayedCall _retry;

    // Worker thread.
    QString _workerEventID;
    std::optional<QDateTime> _streamStartDate;

    std::shared_ptr<std::atomic<bool>> _cancelled = std::make_shared<std::atomic<bool>>(false);
    RunLoopThread _worker{QStringLiteral("HubvexReporter")};
    std::shared_ptr<std::atomic<int>> _reportsInFlight = std::make_shared<std::atomic<int>>(0);
};

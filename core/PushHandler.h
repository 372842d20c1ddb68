// Push messages: a message may open a web page inside the application, offer an event for the
// calendar, show a text, name a channel to start at the next hand-over or ask for the last channel.
// The handler also hands the device's push token to the statistics reporter.
#pragma once

#include "platform/services/CalendarEvent.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

class EventStore;
class Radio;
class ViewController;

class PushHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int kIndicatorTag = 80808;

    explicit PushHandler(QObject* parent = nullptr);
    ~PushHandler() override;

    void handleNotification(const QVariantMap& payload);
    void radioStarted(Radio* radio);
    void registerDeviceToken(const QByteArray& token);
    // "yyyyMMdd'T'HHmm'Z'": the trailing Z means UTC. None for any other form.
    static std::optional<QDateTime> dateFromString(const QString& text);
    void popupClosePressed();

    QString startStreamName() const { return _startStreamName; }
    bool shouldPlayInStart() const { return _shouldPlayInStart; }
    ViewController* page() const { return _page; }

private:
    void openPage(const QString& address);
    void offerEvent(const CalendarEvent& event, const QString& title);
    static QString pushText(const QString& key, const QString& fallback);

    std::unique_ptr<EventStore> _eventStore;
    bool _adsPaused = false;
    QString _startStreamName;
    bool _shouldPlayInStart = false;
    QPointer<ViewController> _page;
};

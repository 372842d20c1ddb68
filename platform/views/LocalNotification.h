// A local notification: scheduled by the application, delivered to its delegate when it fires.
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

struct LocalNotification {
    QDateTime fireDate;
    QString alertBody;
    QString alertAction;
    QString soundName;
    QVariantMap userInfo;
    int repeatInterval = 0;  // 0 none; otherwise a calendar unit of the platform

    // From a dictionary: "userInfo" (else the whole dictionary is the user info), "alertBody",
    // "alertAction", "soundName", "fireDate" (a date or an ISO 8601 text), "repeatInterval".
    static LocalNotification fromDictionary(const QVariantMap& dictionary);
};
Q_DECLARE_METATYPE(LocalNotification)

/*
 * Builds a notification from loosely typed data one field at a time: a text or date of the wrong
 * type leaves its field empty rather than failing the conversion.
 */
#include "LocalNotification.h"

LocalNotification LocalNotification::fromDictionary(const QVariantMap& d) {
    LocalNotification n;
    // A "userInfo" that is present but not a map leaves the user info empty.
    if (d.value(QStringLiteral("userInfo")).typeId() == QMetaType::QVariantMap) {
        n.userInfo = d.value(QStringLiteral("userInfo")).toMap();
    } else if (!d.contains(QStringLiteral("userInfo"))) {
        n.userInfo = d;
    }
    auto text = [&d](const char* key) {
        const QVariant v = d.value(QLatin1String(key));
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    n.alertBody = text("alertBody");
    n.alertAction = text("alertAction");
    n.soundName = text("soundName");
    const QVariant date = d.value(QStringLiteral("fireDate"));
    if (date.typeId() == QMetaType::QDateTime) {
        n.fireDate = date.toDateTime();
    } else if (date.typeId() == QMetaType::QString) {
        n.fireDate = QDateTime::fromString(date.toString(), Qt::ISODate);
    }
    // A missing or non-numeric value gives 0, while a text such as "2" converts to 2.
    n.repeatInterval = d.value(QStringLiteral("repeatInterval")).toInt();
    return n;
}

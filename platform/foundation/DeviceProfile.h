// The device the application believes it runs on: screen size in points and scale, system version,
// machine identifier and multitasking. Chosen once at start (the executable's --device option);
// tests set their own.
#pragma once

#include <QSize>
#include <QString>

#include <optional>

struct DeviceProfile {
    QString name;
    QSize screenSize;  // points
    double scale = 1;
    QString systemVersion;
    QString machine;
    QString model;
    bool multitasking = true;

    static DeviceProfile current();
    static void setCurrent(const DeviceProfile& profile);

    // "phone" (320x480 at scale 2), "phone-tall" (320x568 at 2), "tablet" (768x1024 at 1),
    // "tablet-retina" (768x1024 at 2), each optionally followed by ":key=value" overrides for
    // system, machine, model, scale and multitasking (e.g. "phone:system=4.1:machine=iPhone2,1").
    static std::optional<DeviceProfile> named(const QString& description, QString* error = nullptr);
};

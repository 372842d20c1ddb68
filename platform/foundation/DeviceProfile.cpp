#include "DeviceProfile.h"

#include <QMutex>
#include <QStringList>

namespace {

QMutex& profileMutex() {
    static QMutex m;
    return m;
}

DeviceProfile& storedProfile() {
    static DeviceProfile profile = *DeviceProfile::named(QStringLiteral("phone"));
    return profile;
}

}  // namespace

DeviceProfile DeviceProfile::current() {
    QMutexLocker lock(&profileMutex());
    return storedProfile();
}

void DeviceProfile::setCurrent(const DeviceProfile& profile) {
    QMutexLocker lock(&profileMutex());
    storedProfile() = profile;
}

std::optional<DeviceProfile> DeviceProfile::named(const QString& description, QString* error) {
    const QStringList parts = description.split(QLatin1Char(':'));
    const QString base = parts.value(0).trimmed();
    DeviceProfile p;
    p.name = base;
    p.systemVersion = QStringLiteral("6.1");
    p.multitasking = true;
    if (base == QLatin1String("phone")) {
        p.screenSize = QSize(320, 480);
        p.scale = 2;
        p.machine = QStringLiteral("iPhone4,1");
        p.model = QStringLiteral("iPhone");
    } else if (base == QLatin1String("phone-tall")) {
        p.screenSize = QSize(320, 568);
        p.scale = 2;
        p.machine = QStringLiteral("iPhone5,2");
        p.model = QStringLiteral("iPhone");
    } else if (base == QLatin1String("tablet") || base == QLatin1String("tablet-retina")) {
        p.screenSize = QSize(768, 1024);
        p.scale = base == QLatin1String("tablet") ? 1 : 2;
        p.machine = base == QLatin1String("tablet") ? QStringLiteral("iPad2,1") : QStringLiteral("iPad3,4");
        p.model = QStringLiteral("iPad");
    } else {
        if (error) {
            *error = QStringLiteral("unknown device \"%1\" (phone, phone-tall, tablet, tablet-retina)").arg(base);
        }
        return std::nullopt;
    }
    for (int i = 1; i < parts.size(); ++i) {
        // A machine identifier holds a comma but no colon, so splitting on ':' keeps it whole.
        const QString item = parts[i];
        const int eq = item.indexOf(QLatin1Char('='));
        const QString key = item.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : item.mid(eq + 1).trimmed();
        bool ok = eq > 0;
        if (key == QLatin1String("system")) {
            p.systemVersion = value;
        } else if (key == QLatin1String("machine")) {
            p.machine = value;
        } else if (key == QLatin1String("model")) {
            p.model = value;
        } else if (key == QLatin1String("scale")) {
            const double s = value.toDouble(&ok);
            ok = ok && (s == 1 || s == 2 || s == 3);
            p.scale = s;
        } else if (key == QLatin1String("multitasking")) {
            ok = ok && (value == QLatin1String("0") || value == QLatin1String("1"));
            p.multitasking = value == QLatin1String("1");
        } else {
            ok = false;
        }
        if (!ok) {
            if (error) {
                *error = QStringLiteral("bad device setting \"%1\"").arg(item);
            }
            return std::nullopt;
        }
    }
    return p;
}

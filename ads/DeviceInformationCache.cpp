/*
 * Gathers the platform's device facts into one shared object and hands out references to it. The
 * first caller builds and fills the instance under a mutex, and later callers get the same one. A
 * reset moves the instance to a retired list instead of destroying it, so the next request gathers
 * afresh while older references still point to a live object.
 */
#include "DeviceInformationCache.h"

#include "platform/foundation/Format.h"
#include "platform/services/DeviceFacts.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

QMutex& cacheMutex() {
    static QMutex mutex;
    return mutex;
}

// Empty until the first request and again after a reset. Touch it only with cacheMutex() held, as
// both callers do.
std::unique_ptr<DeviceInformationCache>& currentCache() {
    static std::unique_ptr<DeviceInformationCache> cache;
    return cache;
}

// Instances put aside by resetSharedCache(), kept so that references handed out earlier stay valid.
std::vector<std::unique_ptr<DeviceInformationCache>>& retiredCaches() {
    static std::vector<std::unique_ptr<DeviceInformationCache>> retired;
    return retired;
}

// The range is checked before the cast because converting a double that does not fit an int is
// undefined behaviour. 375.5 gives 375; NaN, infinities and values beyond int give 0.
int pointsCutOff(double width) {
    if (!std::isfinite(width) || width <= double(std::numeric_limits<int>::min()) - 1 ||
        width >= double(std::numeric_limits<int>::max()) + 1) {
        return 0;
    }
    return int(std::trunc(width));
}

}  // namespace

DeviceInformationCache& DeviceInformationCache::sharedCache() {
    QMutexLocker lock(&cacheMutex());
    std::unique_ptr<DeviceInformationCache>& cache = currentCache();
    if (!cache) {
        auto made = std::make_unique<DeviceInformationCache>();
        // Runs with the mutex held, so nothing called from here may ask for sharedCache(): the
        // mutex is not recursive and the thread would deadlock.
        made->initDeviceCache();
        cache = std::move(made);
    }
    return *cache;
}

void DeviceInformationCache::resetSharedCache() {
    QMutexLocker lock(&cacheMutex());
    if (currentCache()) {
        // The move leaves the current pointer null, which is what makes the next sharedCache()
        // build a new instance.
        retiredCaches().push_back(std::move(currentCache()));
    }
}

DeviceInformationCache& DeviceInformationCache::initDeviceCache() {
    _machineVersion = DeviceFacts::systemVersion();
    _screenwidth = pointsCutOff(DeviceFacts::screenWidth());
    _uniqueIdentifier = DeviceFacts::identifier();
    // A name with several parts changes throughout: "zh_Hans_CN" becomes "zh-Hans-CN".
    _locale = DeviceFacts::localeName().replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString countryCode = DeviceFacts::carrierMobileCountryCode();
    const QString networkCode = DeviceFacts::carrierMobileNetworkCode();
    setMCC(countryCode.isEmpty() ? QStringLiteral("-1") : countryCode);
    setMNC(networkCode.isEmpty() ? QStringLiteral("-1") : networkCode);
    _machine = DeviceFacts::machine();
    _macAddress = getMacAddress();
    return *this;
}

QString DeviceInformationCache::connectionType() const {
    return DeviceFacts::connectionType();
}

// Queries the hardware at each call; macAddress() returns the result stored by initDeviceCache().
QString DeviceInformationCache::getMacAddress() const {
    const DeviceFacts::HardwareAddress found = DeviceFacts::hardwareAddress(QStringLiteral("en0"));
    if (!found.ok()) {
        qWarning().noquote() << format(QStringLiteral("Error: %@"), {found.failure});
        return found.failure;
    }
    return found.address;
}

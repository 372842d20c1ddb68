#include "DeviceOrientation.h"

#include "NotificationCenter.h"

#include <atomic>

namespace {
std::atomic<int> currentOrientation{DeviceOrientation::Portrait};
}

const QString DeviceOrientation::DidChangeNotification = QStringLiteral("DeviceOrientationDidChangeNotification");

int DeviceOrientation::current() {
    return currentOrientation.load();
}

bool DeviceOrientation::set(int orientation) {
    if (orientation < Portrait || orientation > FaceDown) {
        return false;
    }
    if (currentOrientation.exchange(orientation) != orientation) {
        NotificationCenter::defaultCenter().post(DidChangeNotification, orientation);
    }
    return true;
}

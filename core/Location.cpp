/*
 * Keeps the latest position and heading delivered by a location manager and computes from them the
 * turn towards a target. start() creates the manager and connects its signals to the two
 * locationManager() overloads, which fill the fields that directionToLocation() reads. stop()
 * removes the manager and clears both fields.
 */
#include "Location.h"

#include "platform/services/LocationManager.h"

#include <QtMath>

#include <cmath>

Location::Location(QObject* parent) : QObject(parent) {}

Location::~Location() {
    stop();
}

void Location::start() {
    stop();
    _manager = std::make_unique<LocationManager>();
    LocationManager* manager = _manager.get();
    // Connected before the updates are started, so that the first one is not missed.
    connect(manager, &LocationManager::didUpdateLocation, this,
            [this, manager](const QGeoPositionInfo& location, const QGeoPositionInfo& previous) {
                locationManager(manager, location, previous);
            });
    connect(manager, &LocationManager::didUpdateHeading, this,
            [this, manager](double trueHeading) { locationManager(manager, trueHeading); });
    manager->startUpdatingLocation();
    manager->startUpdatingHeading();
}

void Location::stop() {
    if (_manager) {
        // Disconnected first, so that nothing sent while the manager shuts down reaches this
        // object.
        _manager->disconnect(this);
        _manager->stopUpdatingLocation();
        _manager->stopUpdatingHeading();
        _manager.reset();
    }
    _location = QGeoCoordinate();
    _heading.reset();
}

void Location::locationManager(LocationManager* manager, const QGeoPositionInfo& didUpdateToLocation,
                               const QGeoPositionInfo& fromLocation) {
    // An invalid fix is ignored and the last good position stays.
    if (!didUpdateToLocation.coordinate().isValid()) {
        return;
    }
    _location = didUpdateToLocation.coordinate();
}

void Location::locationManager(LocationManager* manager, double didUpdateHeading) {
    _heading = didUpdateHeading;
}

float Location::directionToLocation(const QGeoCoordinate& target) const {
    if (!target.isValid()) {
        return 0;
    }
    const double longitude0 = _location.isValid() ? _location.longitude() : 0;
    const double latitude0 = _location.isValid() ? _location.latitude() : 0;
    const double theta = _heading ? qDegreesToRadians(*_heading) : 0;

    const double dx = target.longitude() - longitude0;
    const double dy = target.latitude() - latitude0;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d == 0) {
        return 0;
    }
    // Splits the unit vector to the target into its parts along the heading and to its right.
    double ahead = (dy * std::cos(theta) + dx * std::sin(theta)) / d;
    const double aside = (dx * std::cos(theta) - dy * std::sin(theta)) / d;
    if (ahead == 0) {
        // For a target exactly to the right, 1 / 0.000000001 gives almost pi/2.
        ahead = 0.000000001;
    }
    double angle = std::atan(aside / ahead);
    // atan covers only the front half. Facing north with dx = 1 and dy = -1, it gives -pi/4, and
    // the result is -5pi/4.
    if (ahead < 0) {
        angle -= M_PI;
    }
    return float(angle);
}

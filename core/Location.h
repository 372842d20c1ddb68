// The newest position and compass heading for pages that point a needle at nearby places, and the
// turn such a needle needs to point at a target. Main thread only.
#pragma once

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QObject>

#include <memory>
#include <optional>

class LocationManager;

class Location : public QObject {
    Q_OBJECT
public:
    explicit Location(QObject* parent = nullptr);
    ~Location() override;

    // Stops first, then a new location manager delivers position and heading updates to this object.
    void start();
    // Ends the manager and forgets the kept position and heading.
    void stop();

    // The newest position (invalid when none was reported) and true heading in degrees.
    QGeoCoordinate location() const { return _location; }
    std::optional<double> heading() const { return _heading; }

    // The clockwise turn in radians, from straight up, of a needle on a device held facing the kept
    // heading so that it points from the kept position at the target: 0 straight ahead, pi/2 to the
    // right, -pi/2 to the left, between -3pi/2 and -pi/2 behind. Latitude and longitude are taken as
    // plane coordinates; without a position the own one is latitude 0, longitude 0, without a
    // heading the device faces north. 0 for a target at the kept position or an invalid target.
    float directionToLocation(const QGeoCoordinate& target) const;

    // The manager's delegate calls.
    void locationManager(LocationManager* manager, const QGeoPositionInfo& didUpdateToLocation,
                         const QGeoPositionInfo& fromLocation);
    void locationManager(LocationManager* manager, double didUpdateHeading);

private:
    std::unique_ptr<LocationManager> _manager;
    QGeoCoordinate _location;
    std::optional<double> _heading;
};

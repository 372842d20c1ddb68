// The location manager: position and compass-heading updates for one client, on Qt Positioning.
//
// Where the updates come from, in this order:
//   1. the process-wide fixed position (setFixedPosition), when one is set: the executable sets it from
//      its options or the control input, and tests set it to get known values;
//   2. the machine's default position source, unless turned off with setUsesSystemSource(false);
//      it gives no compass, so heading updates then carry the direction of travel when the source
//      reports one;
//   3. none: didFail("no location source"). The manager keeps running and picks up a fixed position
//      set later.
// Setting a fixed position delivers it to every manager whose updates run. Everything is delivered
// from the event loop of the thread that made the manager, never from inside a start call.
// Main thread only.
#pragma once

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QGeoPositionInfoSource;

class LocationManager : public QObject {
    Q_OBJECT
public:
    explicit LocationManager(QObject* parent = nullptr);
    ~LocationManager() override;

    void startUpdatingLocation();
    void stopUpdatingLocation();
    void startUpdatingHeading();
    void stopUpdatingHeading();
    bool updatingLocation() const { return _updatingLocation; }
    bool updatingHeading() const { return _updatingHeading; }

    // The newest position and true heading (degrees) delivered by this manager.
    QGeoPositionInfo location() const { return _location; }
    std::optional<double> heading() const { return _heading; }

    // Whether a position can be had at all: a fixed position is set or the machine offers a source.
    static bool locationServicesEnabled();

    // The fixed position (heading: true heading in degrees, taken modulo 360). An invalid coordinate
    // or a heading that is not a finite number clears it; managers already running keep what they
    // were given.
    static void setFixedPosition(const QGeoCoordinate& coordinate, double heading = 0);
    static void clearFixedPosition();
    static QGeoCoordinate fixedCoordinate();  // invalid when none is set
    static double fixedHeading();
    // Whether the machine's default source may be used (default: yes).
    static void setUsesSystemSource(bool uses);

signals:
    void didUpdateLocation(const QGeoPositionInfo& location, const QGeoPositionInfo& previous);
    void didUpdateHeading(double trueHeading);
    void didFail(const QString& error);

private:
    void begin(bool location, bool heading);
    void end();
    bool ensureSystemSource();
    void dropSystemSource();
    void scheduleFixed(bool location, bool heading);
    void scheduleFailure(const QString& error);
    void deliverLocation(const QGeoPositionInfo& info);
    void deliverHeading(double trueHeading);
    void systemPositionUpdated(const QGeoPositionInfo& info);

    bool _updatingLocation = false;
    bool _updatingHeading = false;
    bool _failurePending = false;
    std::unique_ptr<QGeoPositionInfoSource> _source;
    bool _sourceRunning = false;
    QGeoPositionInfo _location;
    std::optional<double> _heading;
};

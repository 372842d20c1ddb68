/*
 * Feeds location and heading updates to its listeners from one of two origins: a fixed position
 * shared by all managers, or the machine's own positioning source. Starting either kind of update
 * goes through begin(), which prefers the fixed position, and stopping goes through end(), which
 * lets go of the source once neither kind is wanted. Fixed positions and the lack of a source are
 * reported through the run loop, while the source's own signals are passed on directly. The two
 * updating flags decide what is delivered, whichever origin it comes from.
 */
#include "LocationManager.h"

#include "platform/foundation/RunLoop.h"

#include <QDateTime>
#include <QGeoPositionInfoSource>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct FixedPosition {
    QGeoCoordinate coordinate;  // invalid: none set
    double heading = 0;
};

FixedPosition& fixed() {
    static FixedPosition position;
    return position;
}

// Shared by all managers, and true until setUsesSystemSource() changes it.
bool& usesSystemSource() {
    static bool uses = true;
    return uses;
}

// Every manager alive, so that a new fixed position reaches those that run.
std::vector<LocationManager*>& managers() {
    static std::vector<LocationManager*> list;
    return list;
}

QString errorText(QGeoPositionInfoSource::Error error) {
    switch (error) {
        case QGeoPositionInfoSource::AccessError:
            return QStringLiteral("access to the location source denied");
        case QGeoPositionInfoSource::ClosedError:
            return QStringLiteral("location source closed");
        case QGeoPositionInfoSource::UpdateTimeoutError:
            return QStringLiteral("no position in time");
        case QGeoPositionInfoSource::UnknownSourceError:
        default:
            return QStringLiteral("location source failed");
    }
}

}  // namespace

LocationManager::LocationManager(QObject* parent) : QObject(parent) {
    managers().push_back(this);
}

LocationManager::~LocationManager() {
    auto& list = managers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    dropSystemSource();
}

void LocationManager::startUpdatingLocation() {
    // A second start does nothing, so a listener does not get the same fixed position again for
    // it.
    if (_updatingLocation) {
        return;
    }
    _updatingLocation = true;
    begin(true, false);
}

void LocationManager::stopUpdatingLocation() {
    _updatingLocation = false;
    end();
}

void LocationManager::startUpdatingHeading() {
    if (_updatingHeading) {
        return;
    }
    _updatingHeading = true;
    begin(false, true);
}

void LocationManager::stopUpdatingHeading() {
    _updatingHeading = false;
    end();
}

// The arguments name the kind just started, so that starting the heading does not send the fixed
// location a second time.
void LocationManager::begin(bool location, bool heading) {
    if (fixed().coordinate.isValid()) {
        scheduleFixed(location, heading);
        return;
    }
    if (!ensureSystemSource()) {
        // The updating flag stays set after this failure, so a fixed position set later still
        // reaches the manager.
        scheduleFailure(QStringLiteral("no location source"));
        return;
    }
    // Already running for the other kind of update, the source's next position serves both.
    if (!_sourceRunning) {
        _sourceRunning = true;
        _source->startUpdates();
    }
}

// Stopping one kind leaves the source running for the other.
void LocationManager::end() {
    if (!_updatingLocation && !_updatingHeading) {
        dropSystemSource();
    }
}

bool LocationManager::ensureSystemSource() {
    if (_source) {
        return true;
    }
    if (!usesSystemSource()) {
        return false;
    }
    // Made without a parent because _source owns it; a QObject parent would be a second owner.
    _source.reset(QGeoPositionInfoSource::createDefaultSource(nullptr));
    if (!_source) {
        return false;
    }
    connect(_source.get(), &QGeoPositionInfoSource::positionUpdated, this,
            &LocationManager::systemPositionUpdated);
    connect(_source.get(), &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error error) { emit didFail(errorText(error)); });
    return true;
}

void LocationManager::dropSystemSource() {
    if (!_source) {
        return;
    }
    // Disconnected before it is stopped, so nothing the source emits while shutting down reaches
    // this manager.
    _source->disconnect(this);
    if (_sourceRunning) {
        _source->stopUpdates();
    }
    // Must be cleared along with the source, or begin() would take the next one for running and
    // never start it.
    _sourceRunning = false;
    _source.reset();
}

void LocationManager::scheduleFixed(bool location, bool heading) {
    RunLoop::performOn(this, [this, location, heading]() {
        // Read when the block runs, not when it was scheduled: after two quick changes both blocks
        // deliver the later position, and after a clear they deliver nothing.
        const FixedPosition position = fixed();
        if (!position.coordinate.isValid()) {
            return;
        }
        // Checked again here, as updates may have been stopped since the block was scheduled.
        if (location && _updatingLocation) {
            QGeoPositionInfo info(position.coordinate, QDateTime::currentDateTimeUtc());
            // The position is given, not measured, hence an accuracy radius of zero metres.
            info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 0);
            deliverLocation(info);
        }
        if (heading && _updatingHeading) {
            deliverHeading(position.heading);
        }
    });
}

void LocationManager::scheduleFailure(const QString& error) {
    // Starting location and heading one after the other without a source gives one failure report,
    // not two.
    if (_failurePending) {
        return;
    }
    _failurePending = true;
    RunLoop::performOn(this, [this, error]() {
        _failurePending = false;
        if (_updatingLocation || _updatingHeading) {
            emit didFail(error);
        }
    });
}

void LocationManager::deliverLocation(const QGeoPositionInfo& info) {
    // The old position is copied first, and the new one stored before the signal, so a slot that
    // asks this manager for its location already sees the new one.
    const QGeoPositionInfo previous = _location;
    _location = info;
    emit didUpdateLocation(info, previous);
}

void LocationManager::deliverHeading(double trueHeading) {
    _heading = trueHeading;
    emit didUpdateHeading(trueHeading);
}

void LocationManager::systemPositionUpdated(const QGeoPositionInfo& info) {
    if (!info.isValid()) {
        return;
    }
    if (_updatingLocation) {
        deliverLocation(info);
    }
    // The heading is the direction of travel reported with the position. Positions without one
    // leave the last heading as it was. The flag is read after the location went out, so a slot
    // that stops the heading there is obeyed.
    if (_updatingHeading && info.hasAttribute(QGeoPositionInfo::Direction)) {
        deliverHeading(info.attribute(QGeoPositionInfo::Direction));
    }
}

bool LocationManager::locationServicesEnabled() {
    // A fixed position is enough by itself, even with the system source turned off.
    if (fixed().coordinate.isValid()) {
        return true;
    }
    return usesSystemSource() && !QGeoPositionInfoSource::availableSources().isEmpty();
}

void LocationManager::setFixedPosition(const QGeoCoordinate& coordinate, double heading) {
    // An invalid coordinate or a heading that is not a finite number removes the fixed position
    // instead of setting it.
    if (!coordinate.isValid() || !std::isfinite(heading)) {
        clearFixedPosition();
        return;
    }
    // fmod() keeps the sign of its argument, so negative headings need a full turn added: -90
    // becomes 270, and 725 becomes 5.
    double normalised = std::fmod(heading, 360.0);
    if (normalised < 0) {
        normalised += 360.0;
    }
    fixed() = FixedPosition{coordinate, normalised};
    for (LocationManager* manager : managers()) {
        if (manager->_updatingLocation || manager->_updatingHeading) {
            // A fixed position outranks the machine's source from now on.
            manager->dropSystemSource();
            // Asks for both kinds; the scheduled block sends only those the manager is updating.
            manager->scheduleFixed(true, true);
        }
    }
}

void LocationManager::clearFixedPosition() {
    // The default coordinate is invalid, which is how the other methods recognise that none is
    // set; the heading goes back to 0.
    fixed() = FixedPosition{};
}

QGeoCoordinate LocationManager::fixedCoordinate() {
    return fixed().coordinate;
}

double LocationManager::fixedHeading() {
    return fixed().heading;
}

void LocationManager::setUsesSystemSource(bool uses) {
    // Looked at when a source is about to be made, so a manager that already has one keeps it.
    usesSystemSource() = uses;
}

/*
 * Keeps a dictionary in memory and mirrors it to a property-list file, with one mutex guarding
 * both the path and the values. Changes go through setObject, which normalizes the value, updates
 * the map, writes the whole file and restores the map if writing fails. The typed getters fetch
 * through object() and leave conversion to Records. Methods ending in Locked expect the caller to
 * hold the mutex, which is not recursive, so they must not call the public methods.
 */
#include "UserDefaults.h"

#include "PropertyList.h"
#include "Records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtDebug>

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults;
    return defaults;
}

void UserDefaults::setStandardPath(const QString& path) {
    standard().setPath(path);
}

UserDefaults::UserDefaults(const QString& path) {
    setPath(path);
}

void UserDefaults::setPath(const QString& path) {
    // Path and values change under one lock, so no reader sees the new path with the old values.
    // Those values are dropped, not carried over to the new file.
    QMutexLocker lock(&_mutex);
    _path = path;
    loadLocked();
}

QString UserDefaults::path() const {
    QMutexLocker lock(&_mutex);
    return _path;
}

QVariant UserDefaults::object(const QString& key) const {
    QMutexLocker lock(&_mutex);
    return _values.value(key);
}

bool UserDefaults::setObject(const QString& key, const QVariant& value) {
    QVariant stored;
    if (value.isValid()) {
        // Kept as the property list gives it back, so a value reads the same before and after a restart.
        // Wrapped in its key so that an error names the whole key path.
        QString error;
        // The round trip works on local data only, so it runs before the mutex is taken. For key
        // "count" and int 5 it encodes {count: 5} and reads the value back as a qlonglong 5.
        const QByteArray data =
            PropertyList::toData(QVariantMap{{key, value}}, PropertyList::Format::Binary, &error);
        if (data.isEmpty()) {
            qWarning("user defaults: not stored: %s", qPrintable(error));
            return false;
        }
        stored = PropertyList::fromData(data).toMap().value(key);
    }

    QMutexLocker lock(&_mutex);
    const auto found = _values.constFind(key);
    const bool had = found != _values.constEnd();
    // Removing an absent key succeeds without touching the file.
    if (!stored.isValid() && !had) {
        return true;
    }
    // Copied out before the map changes, since insert or remove can invalidate the iterator.
    const QVariant previous = had ? found.value() : QVariant();
    if (stored.isValid()) {
        _values.insert(key, stored);
    } else {
        _values.remove(key);
    }
    // On failure the map returns to its earlier state, so memory does not run ahead of the file: a
    // replaced or removed value comes back, and a newly added key goes away.
    if (!writeLocked()) {
        if (had) {
            _values.insert(key, previous);
        } else {
            _values.remove(key);
        }
        return false;
    }
    return true;
}

void UserDefaults::removeObject(const QString& key) {
    setObject(key, QVariant());
}

QString UserDefaults::string(const QString& key) const {
    return Records::text(object(key));
}

bool UserDefaults::boolean(const QString& key) const {
    // Stored text counts too: "YES" reads as true and "0" as false. An absent key gives an invalid
    // value, which reads as false.
    return Records::boolValue(object(key));
}

qlonglong UserDefaults::integer(const QString& key) const {
    // Text is read by its leading number and truncated, so "2.60abc" gives 2; an absent key gives
    // 0.
    return Records::integerValue(object(key));
}

double UserDefaults::real(const QString& key) const {
    return Records::doubleValue(object(key));
}

QVariantMap UserDefaults::dictionary(const QString& key) const {
    return Records::map(object(key));
}

QVariantList UserDefaults::array(const QString& key) const {
    return Records::list(object(key));
}

QVariantMap UserDefaults::dictionaryRepresentation() const {
    QMutexLocker lock(&_mutex);
    return _values;
}

bool UserDefaults::synchronize() {
    QMutexLocker lock(&_mutex);
    return writeLocked();
}

void UserDefaults::reload() {
    QMutexLocker lock(&_mutex);
    loadLocked();
}

void UserDefaults::loadLocked() {
    // Cleared first, so each early return below leaves an empty store. A missing file is the
    // normal first start and gives no warning.
    _values.clear();
    if (_path.isEmpty()) {
        return;
    }
    const QFileInfo info(_path);
    if (!info.exists()) {
        return;
    }
    if (!info.isFile()) {
        qWarning("user defaults: %s is not a file; starting empty", qPrintable(_path));
        return;
    }
    QString error;
    const QVariant contents = PropertyList::readFile(_path, &error);
    if (contents.typeId() == QMetaType::QVariantMap) {
        _values = contents.toMap();
        return;
    }
    // The file could be read but its root is of another type, so the reader has left no error to
    // report.
    if (contents.isValid()) {
        error = QStringLiteral("it does not hold a dictionary");
    }
    const QString aside = _path + QStringLiteral(".corrupt");
    // QFile::rename does not overwrite, so an earlier copy has to go first. Only the latest
    // unreadable file is kept.
    QFile::remove(aside);
    if (QFile::rename(_path, aside)) {
        qWarning("user defaults: %s is unreadable (%s); kept aside as %s; starting empty", qPrintable(_path),
                 qPrintable(error), qPrintable(aside));
    } else {
        qWarning("user defaults: %s is unreadable (%s) and could not be kept aside; starting empty",
                 qPrintable(_path), qPrintable(error));
    }
}

bool UserDefaults::writeLocked() {
    // Success for a store in memory only; otherwise setObject would undo every change.
    if (_path.isEmpty()) {
        return true;
    }
    const QString folder = QFileInfo(_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning("user defaults: cannot make the folder %s", qPrintable(folder));
        return false;
    }
    QString error;
    if (!PropertyList::writeFile(_path, _values, PropertyList::Format::Xml, &error)) {
        qWarning("user defaults: cannot write %s: %s", qPrintable(_path), qPrintable(error));
        return false;
    }
    return true;
}

/*
 * Derives the application's paths from one mutex-guarded home folder, and reads and writes whole
 * files. homeDirectory() falls back to Qt's application data location when no path is set and
 * keeps that choice; the other folder methods build on it, so setHomeDirectory() belongs before
 * their first use.
 */
#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
QMutex homeMutex;
// Callers hold homeMutex while they use the reference; homeDirectory() hands out a copy.
QString& home() {
    static QString path;
    return path;
}
}  // namespace

QString Files::homeDirectory() {
    QMutexLocker lock(&homeMutex);
    if (home().isEmpty()) {
        home() = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    return home();
}

void Files::setHomeDirectory(const QString& path) {
    QMutexLocker lock(&homeMutex);
    // Made absolute so that a later change of the working directory does not move the home folder.
    home() = QFileInfo(path).absoluteFilePath();
}

QString Files::documentsDirectory() {
    const QString path = homeDirectory() + QStringLiteral("/Documents");
    QDir().mkpath(path);
    return path;
}

QString Files::userDefaultsPath(const QString& identifier) {
    return homeDirectory() + QStringLiteral("/Library/Preferences/") + identifier + QStringLiteral(".plist");
}

bool Files::prepareHomeDirectory(QString* error) {
    const QString home = homeDirectory();
    for (const QString& path :
         {home + QStringLiteral("/Documents"), home + QStringLiteral("/Library/Preferences")}) {
        // mkpath() also succeeds for a folder that already exists.
        if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
            if (error) {
                *error = QStringLiteral("the home folder %1 cannot be made (at %2)").arg(home, path);
            }
            return false;
        }
        // An existing folder may still refuse writes, so a byte is really written. flush() pushes
        // it out of Qt's buffer, so that a write error shows here; the file is removed when probe
        // goes out of scope.
        QTemporaryFile probe(path + QStringLiteral("/.write-test-XXXXXX"));
        if (!probe.open() || probe.write("x", 1) != 1 || !probe.flush()) {
            if (error) {
                *error = QStringLiteral("the home folder %1 cannot be written (at %2: %3)")
                             .arg(home, path, probe.errorString());
            }
            return false;
        }
    }
    return true;
}

bool Files::writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Without a successful commit() the target is untouched, and QSaveFile discards its temporary
    // file. A failed mkpath() above shows up as a failed open().
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

QByteArray Files::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray bytes = file.readAll();
    // An empty file must differ from an unreadable one, so a null result is replaced by an empty,
    // non-null array.
    if (bytes.isNull()) {
        bytes = QByteArray("");
    }
    return bytes;
}

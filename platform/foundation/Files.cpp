#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
QMutex homeMutex;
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

bool Files::writeAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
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
    if (bytes.isNull()) {
        bytes = QByteArray("");
    }
    return bytes;
}

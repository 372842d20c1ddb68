// The application's home folder and the folders inside it, and atomic file writes.
#pragma once

#include <QByteArray>
#include <QString>

class Files {
public:
    // The home folder; set once at start (the executable's --home option, or the user's data folder).
    static QString homeDirectory();
    static void setHomeDirectory(const QString& path);
    // "<home>/Documents", made when missing.
    static QString documentsDirectory();
    // "<home>/Library/Preferences/<identifier>.plist".
    static QString userDefaultsPath(const QString& identifier);
    // Makes the home folder with its "Documents" and "Library/Preferences" and tries a file in each.
    // False, with a message naming the folder, when one cannot be made or written.
    static bool prepareHomeDirectory(QString* error = nullptr);

    // Writes through a temporary file renamed over the target: the old file stays whole until the new
    // one is complete. False (with a message) on failure.
    static bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // The whole file, or a null QByteArray when it cannot be read.
    static QByteArray read(const QString& path);
};

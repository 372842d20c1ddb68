// The user-defaults store: one XML property-list file holding a dictionary, read on setup and written
// atomically after every change. Safe to use from any thread.
#pragma once

#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class UserDefaults {
public:
    // The process-wide store. Until setStandardPath() points it at a file it lives in memory only.
    static UserDefaults& standard();
    // Points the standard store at a file and loads it (see the constructor).
    static void setStandardPath(const QString& path);

    // A store on the given file (in memory only when the path is empty). A file that cannot be read or
    // does not hold a dictionary is kept aside as "<path>.corrupt" (with a warning) and the store starts
    // empty. The file's folder is made when the store first writes.
    explicit UserDefaults(const QString& path = QString());
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString path() const;

    // The value as the property list gives it back (an int reads as qlonglong, a QUrl as its text);
    // invalid when absent.
    QVariant object(const QString& key) const;
    // An invalid value removes the key. False, with a warning and nothing changed, when the value cannot
    // be a property list or the file cannot be written.
    bool setObject(const QString& key, const QVariant& value);
    // Nothing changes when the file cannot be written (with a warning).
    void removeObject(const QString& key);

    QString string(const QString& key) const;          // the value when it is text, else empty
    bool boolean(const QString& key) const;            // Records::boolValue
    qlonglong integer(const QString& key) const;       // Records::integerValue
    double real(const QString& key) const;             // Records::doubleValue
    QVariantMap dictionary(const QString& key) const;  // empty when absent or not a map
    QVariantList array(const QString& key) const;      // empty when absent or not a list
    QVariantMap dictionaryRepresentation() const;

    // Rewrites the file now; false on failure. True for a store in memory only.
    bool synchronize();
    // Reads the file again, dropping what is in memory.
    void reload();

private:
    void setPath(const QString& path);
    void loadLocked();
    bool writeLocked();

    mutable QMutex _mutex;
    QString _path;
    QVariantMap _values;
};

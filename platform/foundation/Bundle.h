// An application bundle folder: its information list (Info.plist) and its resources. Resource bundles
// inside it ("gfx.bundle", "icons.bundle") are bundles of their own.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

class Bundle {
public:
    Bundle() = default;
    explicit Bundle(const QString& path);

    static Bundle& main();
    static void setMainBundlePath(const QString& path);

    bool isValid() const { return !_path.isEmpty(); }
    QString bundlePath() const { return _path; }
    QString resourcePath() const { return _path; }
    QVariantMap infoDictionary() const { return _info; }
    QVariant objectForInfoDictionaryKey(const QString& key) const { return _info.value(key); }

    // "<resources>/<name>.<type>" (or without the dot when the type is empty) when that file or folder
    // exists; empty otherwise, and for names that would leave the bundle (a separator or "..").
    QString pathForResource(const QString& name, const QString& type) const;

    // Whether a name can stand for one entry inside a folder (no separator, not "." or "..", no NUL).
    static bool isPlainName(const QString& name);

private:
    QString _path;
    QVariantMap _info;
};

/*
 * Loads images from files and finds named ones in a bundle folder. named() checks the name, splits
 * off its extension and tries the candidate files through load(); fromFile() decodes the file and
 * sets the pixel ratio that pointSize() later divides by.
 */
#include "Image.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QtDebug>

#include <cmath>

namespace {

// A name is a relative path inside the bundle folder: not absolute, without "." or ".." parts.
bool isSafeName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)) || QDir::isAbsolutePath(name)) {
        return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

QImage load(const QString& path, double scale) {
    // A missing candidate is normal during the lookup, so it gives a null image without the
    // warning that fromFile() logs.
    if (!QFileInfo(path).isFile()) {
        return {};
    }
    return Image::fromFile(path, scale);
}

}  // namespace

QImage Image::fromFile(const QString& path, double scale) {
    if (path.isEmpty()) {
        return {};
    }
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning() << "Image: cannot read" << path << reader.errorString();
        return {};
    }
    image.setDevicePixelRatio(scale > 0 && std::isfinite(scale) ? scale : 1.0);
    return image;
}

QImage Image::named(const QString& name, const QString& bundleDir, double screenScale) {
    if (!isSafeName(name)) {
        if (!name.isEmpty()) {
            qWarning() << "Image: refusing the image name" << name;
        }
        return {};
    }
    // The extension belongs to the last part of the name only.
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = name;
    QString extension = QStringLiteral(".png");
    // The dot must come after the first character of the last part: "icons/.dot" and "v1.2/icon"
    // have no extension and get ".png", while "icons/a.jpg" splits into "icons/a" and ".jpg".
    if (dot > slash + 1) {
        base = name.left(dot);
        extension = name.mid(dot);
    }
    const QDir dir(bundleDir);
    // A name that already asks for "@2x" loads at scale 2 on any screen, with no fallback.
    if (base.endsWith(QLatin1String("@2x"))) {
        return load(dir.filePath(base + extension), 2);
    }
    if (screenScale >= 2) {
        QImage image = load(dir.filePath(base + QStringLiteral("@2x") + extension), 2);
        if (!image.isNull()) {
            return image;
        }
    }
    return load(dir.filePath(base + extension), 1);
}

QSizeF Image::pointSize(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    // An image 144 pixels wide with a ratio of 2 is 72 points wide.
    return QSizeF(image.size()) / image.devicePixelRatio();
}

// Images at a screen scale: loading from files and the named-image lookup in a bundle folder.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

class Image {
public:
    // The image in the file with its device pixel ratio set to the scale; null when unreadable.
    static QImage fromFile(const QString& path, double scale = 1);

    // The named image of a bundle folder. A name without an extension means ".png". On a screen of
    // scale 2 "NAME@2x.EXT" is tried first (the image gets scale 2), then "NAME.EXT" (scale 1). Null
    // when neither exists, or when the name would lead out of the folder.
    static QImage named(const QString& name, const QString& bundleDir, double screenScale);

    // The size in points: pixels divided by the device pixel ratio.
    static QSizeF pointSize(const QImage& image);
};

/*
 * Turns platform font names into Nimbus Sans fonts and measures text. The font makers all end in
 * nimbus(), which sets the size in pixels so that it doesn't depend on the screen's DPI; faceFor()
 * decides what a name means. Measuring goes through one replaceable function shared by the whole
 * program.
 */
#include "Fonts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

const QString& family() {
    static const QString name = QStringLiteral("Nimbus Sans");
    return name;
}

Fonts::Measure& currentMeasure() {
    static Fonts::Measure measure;
    return measure;
}

QFont nimbus(double size, QFont::Weight weight, bool italic) {
    QFont font(family());
    font.setStyleHint(QFont::SansSerif);
    // Halves round away from zero, so 12.5 becomes 13; 0.3 rounds to 0 and is raised to 1. NaN and
    // infinity become 1, since converting them to int would be undefined.
    const double rounded = std::isfinite(size) ? std::round(size) : 1.0;
    font.setPixelSize(int(std::clamp(rounded, 1.0, 4096.0)));
    font.setWeight(weight);
    font.setItalic(italic);
    return font;
}

struct Face {
    QFont::Weight weight = QFont::Normal;
    bool italic = false;
    bool known = false;
};

// Takes a weight off the front of the variant, then accepts only a slant or nothing after it.
// "HelveticaNeue-BoldItalic" leaves "Italic" after "Bold" and is known; "Helvetica-BoldWide"
// leaves "Wide" and is not.
Face faceFor(const QString& name) {
    QString base = name;
    QString variant;
    const int dash = name.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        base = name.left(dash);
        variant = name.mid(dash + 1);
    }
    if (base != QLatin1String("Helvetica") && base != QLatin1String("HelveticaNeue")) {
        return {};
    }
    Face face;
    face.known = true;
    if (variant.isEmpty()) {
        return face;
    }
    if (variant.startsWith(QLatin1String("Bold"))) {
        face.weight = QFont::Bold;
        variant = variant.mid(4);
    } else if (variant.startsWith(QLatin1String("Light"))) {
        face.weight = QFont::Light;
        variant = variant.mid(5);
    } else if (variant.startsWith(QLatin1String("Medium"))) {
        face.weight = QFont::Medium;
        variant = variant.mid(6);
    } else if (variant.startsWith(QLatin1String("UltraLight"))) {
        face.weight = QFont::ExtraLight;
        variant = variant.mid(10);
    }
    if (variant == QLatin1String("Oblique") || variant == QLatin1String("Italic")) {
        face.italic = true;
    } else if (!variant.isEmpty()) {
        face.known = false;
    }
    return face;
}

}  // namespace

QFont Fonts::fontWithName(const QString& name, double size) {
    const Face face = faceFor(name);
    if (!face.known) {
        return systemFontOfSize(size);
    }
    return nimbus(size, face.weight, face.italic);
}

QFont Fonts::systemFontOfSize(double size) {
    return nimbus(size, QFont::Normal, false);
}

QFont Fonts::boldSystemFontOfSize(double size) {
    return nimbus(size, QFont::Bold, false);
}

double Fonts::pointSize(const QFont& font) {
    // Qt answers -1 for the pixel size of a font that was set in typographic points.
    if (font.pixelSize() > 0) {
        return font.pixelSize();
    }
    return font.pointSizeF();
}

bool Fonts::knowsName(const QString& name) {
    return faceFor(name).known;
}

QSizeF Fonts::defaultMeasure(const QString& text, const QFont& font) {
    const QFontMetricsF metrics(font);
    const double width = text.isEmpty() ? 0.0 : std::ceil(metrics.horizontalAdvance(text));
    return QSizeF(width, std::ceil(metrics.height()));
}

QSizeF Fonts::sizeWithFont(const QString& text, const QFont& font) {
    // An empty function means no replacement is installed.
    const Measure& measure = currentMeasure();
    return measure ? measure(text, font) : defaultMeasure(text, font);
}

void Fonts::setMeasure(Measure measure) {
    currentMeasure() = std::move(measure);
}

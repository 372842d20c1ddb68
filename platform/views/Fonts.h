// Fonts by the platform's names, sized in points, and the one place where text is measured.
//
// "Helvetica" and "HelveticaNeue" with their "-Bold", "-Light", "-Medium", "-Oblique"/"-Italic"
// variants, the system font and the bold system font all map to the installed Nimbus Sans faces. A
// point is a view coordinate unit, so a font of size 20 is 20 units high whatever the screen's DPI.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

#include <functional>

class Fonts {
public:
    // The size of a text in a font: what every label, button and caller lays text out by.
    using Measure = std::function<QSizeF(const QString& text, const QFont& font)>;

    // The face for the platform's font name; an unknown name gives the system font of that size.
    // Sizes are whole points: a fractional size is rounded, and the smallest size is 1.
    static QFont fontWithName(const QString& name, double size);
    static QFont systemFontOfSize(double size);
    static QFont boldSystemFontOfSize(double size);
    // The size in points the font was made with.
    static double pointSize(const QFont& font);
    // Whether the name is one the mapping knows.
    static bool knowsName(const QString& name);

    // The text's size on one line through the current measure. The default measure answers the
    // font's advance width and line height, both rounded up to whole points; an empty text is 0 wide.
    static QSizeF sizeWithFont(const QString& text, const QFont& font);
    // Replaces the measure for every caller (tests install formulas here); an empty function
    // restores the default. Main thread only.
    static void setMeasure(Measure measure);
    static QSizeF defaultMeasure(const QString& text, const QFont& font);
};

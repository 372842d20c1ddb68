// The editions the bundle information key "UI" chooses between, and how each main view is made.
#pragma once

#include <QRect>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QWidget;

struct Edition {
    // The "UI" value; empty for the row chosen when the key is absent.
    QString key;
    // The class of the edition's main view.
    QString mainView;
    // Makes the main view as a child of the parent; empty while the edition is not part of this build.
    std::function<QWidget*(const QRect& frame, const QVariantMap& settings, QWidget* parent)> make;
};

class EditionTable {
public:
    static const QList<Edition>& editions();
    // The row for the "UI" value (an invalid value means the key is absent); compared exactly, so a value
    // that differs from a row only in letter case finds none. nullptr when no row matches.
    static const Edition* editionForKey(const QVariant& ui);
};

/*
 * Matches the "UI" value against a fixed table whose rows pair a key with a main view. The table
 * is built on the first call and kept, so returned pointers stay valid. Only the first row carries
 * a function that makes a view.
 */
#include "EditionTable.h"

#include "ui/MainView.h"

const QList<Edition>& EditionTable::editions() {
    static const QList<Edition> table = {
        {QString(), QStringLiteral("MainView"),
         [](const QRect& frame, const QVariantMap& settings, QWidget* parent) -> QWidget* {
             return new MainView(frame, settings, parent);
         }},
        {QStringLiteral("varitek"), QStringLiteral("VTMainView"), {}},
        {QStringLiteral("veldorn"), QStringLiteral("VeldornMainView"), {}},
        {QStringLiteral("veldornpad"), QStringLiteral("VeldornPadMainView"), {}},
        {QStringLiteral("kvz"), QStringLiteral("KVZMainView"), {}},
        {QStringLiteral("kvzfr"), QStringLiteral("KVZFRMainView"), {}},
        {QStringLiteral("lomenmusik"), QStringLiteral("LomenMainView"), {}},
        {QStringLiteral("quenfaro"), QStringLiteral("QuenfaroMainView"), {}},
        {QStringLiteral("ipad"), QStringLiteral("iPadMainView"), {}},
    };
    return table;
}

const Edition* EditionTable::editionForKey(const QVariant& ui) {
    const bool absent = !ui.isValid() || ui.isNull();
    if (!absent && ui.typeId() != QMetaType::QString) {
        return nullptr;
    }
    const QString key = absent ? QString() : ui.toString();
    for (const Edition& e : editions()) {
        // A null QString compares equal to an empty one, so without the isNull tests a present but
        // empty value would select the row meant for an absent key.
        if (absent ? e.key.isNull() : (!e.key.isNull() && e.key == key)) {
            return &e;
        }
    }
    return nullptr;
}

// Optional operations: ask whether an object answers an invokable method of a name, then send it.
// Methods are Q_INVOKABLE members (or slots); arguments travel as QVariants and are converted to the
// method's parameter types, QObject pointers included.
#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>

bool responds(const QObject* object, const char* name);

// Calls the method of that name whose parameter count and types fit the arguments; answers its result
// (an invalid QVariant for void methods, or when nothing fits, which is logged).
QVariant sendList(QObject* object, const char* name, const QVariantList& arguments);

template <typename... Args>
QVariant send(QObject* object, const char* name, const Args&... args) {
    return sendList(object, name, QVariantList{QVariant::fromValue(args)...});
}

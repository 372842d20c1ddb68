/*
 * Looks up invokable methods by name through Qt's meta-object system and calls them with arguments
 * held in QVariants. sendList tries the candidates from the most derived class down, and adapt
 * converts a copy of the arguments to each candidate's parameter types. The first candidate that
 * fits is called, and its return value comes back as a QVariant.
 */
#include "Responds.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QtDebug>

#include <array>

namespace {

bool isCallable(const QMetaMethod& m) {
    return m.methodType() == QMetaMethod::Method || m.methodType() == QMetaMethod::Slot;
}

// Converts an argument to the parameter's type; false when it cannot be.
bool adapt(QVariant& value, QMetaType target) {
    // A QVariant parameter takes any value as it stands, even an invalid one.
    if (target.id() == QMetaType::QVariant) {
        return true;
    }
    if (value.metaType() == target) {
        return true;
    }
    // Object pointers are matched by the object's actual class, so a QObject* holding a derived
    // instance fits a parameter of the derived type. An invalid or null value becomes a null
    // pointer.
    if (target.flags().testFlag(QMetaType::PointerToQObject)) {
        QObject* object = nullptr;
        if (value.isNull() || !value.isValid()) {
            object = nullptr;
        } else if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
            object = *static_cast<QObject* const*>(value.constData());
        } else {
            return false;
        }
        const QMetaObject* wanted = target.metaObject();
        if (object && wanted && !object->metaObject()->inherits(wanted)) {
            return false;
        }
        // Rewrapped so that the variant's own type is exactly the parameter type, since sendList
        // passes the address of its contents.
        value = QVariant(target, &object);
        return true;
    }
    // An invalid value stands for a default-constructed one, such as 0 for an int parameter.
    if (!value.isValid()) {
        value = QVariant(target);
        return true;
    }
    return value.convert(target);
}

}  // namespace

bool responds(const QObject* object, const char* name) {
    if (!object || !name) {
        return false;
    }
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        QMetaMethod m = meta->method(i);
        if (isCallable(m) && m.name() == name) {
            return true;
        }
    }
    return false;
}

QVariant sendList(QObject* object, const char* name, const QVariantList& arguments) {
    if (!object || !name || arguments.size() > 10) {
        return QVariant();
    }
    const QMetaObject* meta = object->metaObject();
    // Most derived first, so an override wins.
    for (int i = meta->methodCount() - 1; i >= 0; --i) {
        QMetaMethod m = meta->method(i);
        if (!isCallable(m) || m.name() != name || m.parameterCount() != arguments.size()) {
            continue;
        }
        // A fresh copy for each candidate, because adapt changes values in place even when a later
        // argument fails to fit.
        QVariantList args = arguments;
        bool fits = true;
        for (int p = 0; p < m.parameterCount() && fits; ++p) {
            fits = adapt(args[p], m.parameterMetaType(p));
        }
        if (!fits) {
            continue;
        }
        std::array<QGenericArgument, 10> generic{};
        for (int p = 0; p < args.size(); ++p) {
            if (m.parameterMetaType(p).id() == QMetaType::QVariant) {
                // Here the parameter is the variant itself, so its own address is passed and not
                // that of its contents.
                generic[p] = QGenericArgument("QVariant", &args[p]);
            } else {
                generic[p] = QGenericArgument(m.parameterMetaType(p).name(), args[p].constData());
            }
        }
        QVariant result;
        QGenericReturnArgument ret;
        const QMetaType returnType = m.returnMetaType();
        if (returnType.isValid() && returnType.id() != QMetaType::Void) {
            if (returnType.id() == QMetaType::QVariant) {
                ret = QGenericReturnArgument("QVariant", &result);
            } else {
                // The result is given the return type first, so that the call has storage of that
                // type to write into.
                result = QVariant(returnType);
                ret = QGenericReturnArgument(returnType.name(), result.data());
            }
        }
        // The direct connection runs the method on the calling thread before invoke returns, so
        // the pointers into args and result stay valid throughout.
        const bool ok = m.invoke(object, Qt::DirectConnection, ret, generic[0], generic[1], generic[2],
                                 generic[3], generic[4], generic[5], generic[6], generic[7], generic[8],
                                 generic[9]);
        if (!ok) {
            qWarning("send: calling %s::%s failed", meta->className(), name);
            return QVariant();
        }
        return result;
    }
    // A name the object lacks altogether stays silent; only a known name with unsuitable arguments
    // is logged.
    if (responds(object, name)) {
        qWarning("send: no %s::%s takes these %d arguments", meta->className(), name, int(arguments.size()));
    }
    return QVariant();
}

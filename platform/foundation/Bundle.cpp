#include "Bundle.h"

#include "PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

Bundle::Bundle(const QString& path) {
    QFileInfo info(path);
    if (!info.isDir()) {
        return;
    }
    _path = info.absoluteFilePath();
    const QString infoPath = _path + QStringLiteral("/Info.plist");
    if (QFileInfo::exists(infoPath)) {
        QString error;
        QVariant value = PropertyList::readFile(infoPath, &error);
        if (value.typeId() == QMetaType::QVariantMap) {
            _info = value.toMap();
        } else {
            qWarning("bundle: %s is not readable: %s", qPrintable(infoPath), qPrintable(error));
        }
    }
}

Bundle& Bundle::main() {
    static Bundle bundle;
    return bundle;
}

void Bundle::setMainBundlePath(const QString& path) {
    main() = Bundle(path);
}

bool Bundle::isPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

QString Bundle::pathForResource(const QString& name, const QString& type) const {
    if (!isValid()) {
        return QString();
    }
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    if (!isPlainName(file) || name.contains(QLatin1String(".."))) {
        return QString();
    }
    const QString path = _path + QLatin1Char('/') + file;
    return QFileInfo::exists(path) ? path : QString();
}

// Records the addresses the desktop would have been asked to open, for the schemes given, while it
// lives.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class DesktopHandler : public QObject {
    Q_OBJECT
public:
    explicit DesktopHandler(QStringList schemes) : _schemes(std::move(schemes)) {
        for (const QString& scheme : _schemes) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~DesktopHandler() override {
        for (const QString& scheme : _schemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QStringList _schemes;
};

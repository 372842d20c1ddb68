// Makes the page for one menu entry from its Content string, or nothing.
#pragma once

#include <QRect>
#include <QString>
#include <QVariantMap>

class QWidget;

class ViewFactory {
public:
    virtual ~ViewFactory();
    // A new page owned by the caller, or nullptr when no rule matches the content.
    virtual QWidget* viewWithContent(const QString& content, const QString& title, const QVariantMap& info,
                                     const QRect& frame) = 0;
};

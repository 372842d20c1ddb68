// An empty page: a plain view of its frame with no subviews and no background, so whatever lies
// behind it shows through. It answers no page callback, observes nothing and keeps nothing.
#pragma once

#include <QRect>
#include <QVariantMap>
#include <QWidget>

class FacebookShareView : public QWidget {
    Q_OBJECT
public:
    FacebookShareView(const QRect& frame, const QVariantMap& info, QWidget* parent = nullptr);
    ~FacebookShareView() override;
};

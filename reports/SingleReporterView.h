// The start page of a report menu entry with one report target: background, panel, the target's icon,
// title and subtitle. Sending reports is not part of this build yet.
#pragma once

#include <QRect>
#include <QVariantMap>
#include <QWidget>

class ImageView;
class Label;

class SingleReporterView : public QWidget {
    Q_OBJECT
public:
    explicit SingleReporterView(const QRect& frame, QWidget* parent = nullptr);
    ~SingleReporterView() override;

    // Keeps the menu entry and fills the page from the first element of its "Reporters".
    Q_INVOKABLE void setInfo(const QVariantMap& info);
    QVariantMap info() const { return _info; }

    ImageView* iconView() const { return _icon; }
    Label* titleLabel() const { return _title; }
    Label* subtitleLabel() const { return _subtitle; }

private:
    QVariantMap _info;
    QWidget* _panel = nullptr;
    ImageView* _icon = nullptr;
    Label* _title = nullptr;
    Label* _subtitle = nullptr;
};

// The start page of a report menu entry with several report targets: one button row per element of
// "Reporters", each the page height divided by the count when that exceeds 65 points, else 65, on the
// theme's row background. Sending reports is not part of this build yet.
#pragma once

#include <QList>
#include <QRect>
#include <QVariantMap>
#include <QWidget>

class Button;

class NewReporterView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumRowHeight = 65;

    explicit NewReporterView(const QRect& frame, QWidget* parent = nullptr);
    ~NewReporterView() override;

    // Keeps the menu entry and builds the rows anew.
    Q_INVOKABLE void setInfo(const QVariantMap& info);
    QVariantMap info() const { return _info; }

    QList<Button*> rows() const { return _rows; }

private:
    QVariantMap _info;
    QList<Button*> _rows;
};

// The standard edition's look: grey gradient rows, black pages and lists, black row texts with a grey
// shadow, the platform's plain bars, and containers without close button and with 44-point bars.
#pragma once

#include "ui/Theme.h"

#include <QImage>

class BasicTheme : public Theme {
public:
    // The reuse identifier both kinds of cell share, so a plain request may hand back a switch cell.
    static constexpr const char* kCellIdentifier = "cellstyle1";
    enum Tag { ImageTag = 1, LabelTag = 2, SwitchTag = 3 };

    TableViewCell* cellForTableView(TableView* tableView, double height) override;
    TableViewCell* switchCellForTableView(TableView* tableView, double height, QObject* switchTarget) override;
    QImage backImage(double height) override;
    QColor backgroundColor() const override { return Qt::black; }
    QImage backgroundImage() const override { return QImage(); }
    QImage barImage() const override { return QImage(); }
    QImage contentbarImage() const override { return QImage(); }
    QColor textColor() const override { return Qt::black; }
    QColor textShadowColor() const override { return QColor::fromRgbF(0.5, 0.5, 0.5, 1); }
    std::optional<QVariantMap> alarmStyle() const override { return std::nullopt; }
    bool naviClosable() const override { return false; }
    double naviBarHeight() const override { return 44; }
    // (0, 89, W, H - 185) of the root view's bounds as they are now.
    QRect adArea() const override;
    QColor listColor() const override { return _listColor; }

private:
    // The cached row background is made again whenever another height is asked for.
    void prepareBackImage(double height);
    TableViewCell* newCell(double height);

    const QColor _listColor = Qt::black;
    QImage _cellBackImage1;
    double _cellBackHeight = -1;
};

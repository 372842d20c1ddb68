// The look of one edition in one object: list cells and their row backgrounds, the colours of pages
// and texts, the pictures of title bars and navigation containers, the containers' bar height and
// close button, and where banner ads go. The edition's main view installs it (Globals::setTheme);
// pages, containers and drawings ask the current theme instead of fixing a look of their own.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QVariantMap>

#include <optional>

class TableView;
class TableViewCell;

class Theme {
public:
    virtual ~Theme() = default;

    // The theme's list cell for the table, made or taken from the table's reuse pool ("cellstyle1"):
    // an image view tagged 1, a two-line label tagged 2. A reused cell comes back as its last use
    // left it. Owned by the table, not the caller.
    virtual TableViewCell* cellForTableView(TableView* tableView, double height) = 0;
    // The same cell kind with an on/off switch tagged 3 (and no image view); a finished touch on the
    // switch sends "switchChange:" to the target, with the switch.
    virtual TableViewCell* switchCellForTableView(TableView* tableView, double height, QObject* switchTarget) = 0;
    // A row background as wide as the application's window and as high as asked (points).
    virtual QImage backImage(double height) = 0;
    // Behind pages and lists.
    virtual QColor backgroundColor() const = 0;
    // The picture behind pages; null: the background colour shows.
    virtual QImage backgroundImage() const = 0;
    // A title bar's picture; null: bars draw their own.
    virtual QImage barImage() const = 0;
    // A navigation container's bar picture; null: the plain bar.
    virtual QImage contentbarImage() const = 0;
    // The strip under a container's content and the pictures beside it; null: none.
    virtual QImage contentbarFooterImage() const { return QImage(); }
    virtual QImage contentLeftImage() const { return QImage(); }
    virtual QImage contentRightImage() const { return QImage(); }
    // Row texts and their shadow; the text colour also strokes the row chevron.
    virtual QColor textColor() const = 0;
    virtual QColor textShadowColor() const = 0;
    // Layout options of the alarm pages ("double size channelrow", "time wheel position"); none: the
    // pages' own defaults.
    virtual std::optional<QVariantMap> alarmStyle() const = 0;
    // Whether the containers the core makes get a close button, and their bar height (points).
    virtual bool naviClosable() const = 0;
    virtual double naviBarHeight() const = 0;
    // Where the edition wants its banner ads, in window points; empty for none.
    virtual QRect adArea() const = 0;
    // Behind list pages.
    virtual QColor listColor() const = 0;
};

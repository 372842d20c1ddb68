// The sub-menu page: a column of full-width rows, one per item record of a menu entry's own "Views"
// list (keys "Title", "Image", "Content"). A row opens the page of its item's Content, made by the
// current view factory with the item as info, in a navigation container: the one handed with setNavi,
// else the one registered under the page's name. A row whose Content is "switch:KEY" shows a switch
// (tag kSwitchTag) bound to the core value KEY (Globals::getValue / changeValue); a tap anywhere on
// that row toggles it.
//
// Rows share the page's height equally (floor(H / n) each, from the top; the rest stays free at the
// bottom) and never scroll; no items make no rows. The rows are rebuilt on every setItems and on every
// activate, so switches show the core's current values whenever the page is shown. Main thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class Button;
class Switch;

class SubMenuView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSwitchTag = 60001;
    // The Content prefix of switch rows.
    static constexpr const char* kSwitchPrefix = "switch:";

    // An empty page.
    explicit SubMenuView(const QRect& frame, QWidget* parent = nullptr);
    ~SubMenuView() override;

    // Keeps the list and rebuilds the rows.
    void setItems(const QVariantList& items);
    QVariantList items() const { return _items; }

    // The name of the container item pages go into, looked up on the first tap that needs it.
    void setName(const QString& name) { _name = name; }
    QString name() const { return _name; }
    // The container item pages go into (not owned); a page callback that edition factories send.
    Q_INVOKABLE void setNavi(QWidget* navi);
    Q_INVOKABLE QWidget* navi() const { return _navi; }

    // Page callback: rebuilds the rows when a list was set.
    Q_INVOKABLE void activate();

    // Drops the rows and builds them anew for the current bounds and list.
    void reload();

    // A row was tapped: a switch row toggles its switch; any other row opens its item's page.
    void buttonPressed(Button& button);
    // A switch row's switch changed: the core hears the key and the new state.
    void switchChange(Switch& sender);

    // What the last rebuild made: the scroll view holding the rows (none before the first rebuild) and
    // the row buttons, top first.
    QWidget* scrollView() const { return _scrollView; }
    QList<Button*> rowButtons() const;

private:
    QVariantList _items;
    bool _hasItems = false;
    QPointer<QWidget> _scrollView;
    QImage _backImage;
    QImage _detailImage;
    QString _name;
    QPointer<QWidget> _navi;
};

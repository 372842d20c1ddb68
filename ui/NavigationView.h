// The standard navigation container: a bar at the top, a content area below it holding a stack of pages
// (the last subview is the top page), and an optional popup that slides up over the whole window. Made
// only by the core (Globals::newNaviWithFrame / newClosableNaviWithFrame), which keeps it under a name.
//
// Pages hear the informal page callbacks, each only when they answer it: willAddChild: (the page about
// to be pushed), title, subviewWillClose: (the page that leaves), navigationName, activate, deactivate.
// Notifications, object none: "NavigationNeedsTitlebar" after every push, "NavigationFreesTitlebar" when
// a pop has finished with fewer than two pages left, "NavigationClosed" when the container closes.
//
// Hit testing: a touch that comes less than 0.1 s (application time, either direction) after the
// previous one is answered for the previous point.
#pragma once

#include "TesmorvelNaviController.h"
#include "platform/views/NavigationBar.h"

#include <QPointF>
#include <QPointer>
#include <QWidget>

class Button;
class ImageView;
class QMouseEvent;

class NavigationView : public QWidget, public TesmorvelNaviController, public NavigationBarDelegate {
    Q_OBJECT
public:
    static constexpr double kSlideDuration = 0.5;
    static constexpr double kPopupDuration = 0.3;
    static constexpr double kHitInterval = 0.1;

    // The title is the bar's first item, which stays under every page item; with `closable` that item
    // has the close button ("close.png").
    NavigationView(const QRect& frame, const QString& title, double barHeight, bool closable,
                   QWidget* parent = nullptr);
    ~NavigationView() override;

    // TesmorvelNaviController.
    void setView(QWidget* view) override;
    void pushView(QWidget* view, QWidget* fromView) override;
    void pushView(QWidget* view) override;
    void popView() override;
    void popTo(const QString& name) override;
    void popToFirst() override;
    void popupView(QWidget* view) override;
    void popupView(QWidget* view, int style) override;
    void addToolButton(QWidget* item) override;
    void setTitle(const QString& title) override;
    QWidget* topView() const override;
    QRect contentBounds() const override;
    QRect popupBounds() const override;

    // Page callbacks of the container itself: forwarded to every page, bottom first.
    Q_INVOKABLE void activate();
    Q_INVOKABLE void deactivate();
    // Every way off the screen: the core hears Globals::naviClosed first, then the container leaves.
    Q_INVOKABLE void removeFromSuperview();

    // The back button's and the bar's pop path.
    void backPressed();
    bool shouldPopItem(NavigationBar& bar, NavigationItem& item) override;
    // The close button of the first item or of the popup.
    void closePressed(Button* button);
    void closePopupView();

    // The hit-test rule on its own: the point a hit test at `point` and `time` (seconds) is answered
    // for; remembers the time and the point used.
    QPointF hitTest(const QPointF& point, double time);

    // Set by the core to itself; never used by the container.
    void setDelegate(QObject* delegate) { _delegate = delegate; }
    QObject* delegate() const { return _delegate; }

    NavigationBar* naviBar() const { return _naviBar; }
    QWidget* contentView() const { return _contentView; }
    // The open popup container, nullptr when none.
    QWidget* popupContainer() const { return _popupView; }
    // The page stack, bottom first.
    QList<QWidget*> pages() const;
    // The back-button background; null when "navigation_back.png" is missing.
    QImage backImage() const { return _backImage; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page on top of the stack (not the popup); nullptr when the stack is empty.
    QWidget* topPage() const;
    // A custom button of size × size showing "close.png", closing `closes` on touch-up-inside.
    Button* makeCloseButton(QWidget* closes, double size);
    // The press redirection of the hit-test rule; see eventFilter.
    bool filterPress(QWidget* receiver, QMouseEvent* event);
    void deliver(QWidget* target, const QMouseEvent& event, const QPointF& windowPoint);

    NavigationBar* _naviBar = nullptr;
    // The item last pushed onto the main bar or onto the popup's bar; not owned (the bars own their
    // items), so it is watched.
    QPointer<NavigationItem> _topItem;
    QWidget* _contentView = nullptr;
    QImage _backImage;
    QPointer<QWidget> _popupView;
    QPointer<NavigationBar> _popupBar;
    double _lastHitTime = -1;
    QPointF _lastHitPoint;
    bool _hasHit = false;
    bool _popping = false;
    // The main bar is popping its own item (back button): popView leaves the bar alone.
    bool _barPopping = false;
    bool _removing = false;
    // Between activate and deactivate.
    bool _active = false;
    bool _closing = false;
    QPointer<QObject> _delegate;

    // The press last seen in the container (its first receiver, window point and timestamp), so that
    // the copies Qt hands to the receiver's ancestors are not taken for new presses.
    struct Press {
        QPointer<QWidget> receiver;
        QPointF windowPoint;
        quint64 timestamp = 0;
    };
    Press _press;
    // A press answered for another point: its moves and release go to the target, shifted by the offset.
    struct Redirect {
        QPointer<QWidget> source;
        QPointer<QWidget> target;
        QPointF offset;
        bool active = false;
    };
    Redirect _redirect;
    // Set while the container hands an event on, so that the filter lets it pass.
    bool _resending = false;
};

// What a page may ask of the navigation container it lives in, whichever edition's container that is.
// Pages reach it through the container handed to them (setNavi) or looked up by name
// (Globals::naviViewWithName). Main thread only.
#pragma once

#include <QRect>
#include <QString>

class QWidget;

class TesmorvelNaviController {
public:
    virtual ~TesmorvelNaviController() = default;

    // The page becomes the only page, framed to the content area; nullptr is ignored.
    virtual void setView(QWidget* view) = 0;
    // As pushView(view); the second page is not used.
    virtual void pushView(QWidget* view, QWidget* fromView) = 0;
    // The page slides in from the right on top of the stack, under a bar item with its title and a
    // back button; nullptr is ignored.
    virtual void pushView(QWidget* view) = 0;
    // Closes an open popup, else slides the top page out; with one page left the container closes.
    virtual void popView() = 0;
    // Removes pages from the top until the one whose navigationName is the name is on top.
    virtual void popTo(const QString& name) = 0;
    virtual void popToFirst() = 0;
    // As popupView(view, 0).
    virtual void popupView(QWidget* view) = 0;
    // The page slides up over the whole window under a bar of its own: style 0 closes with the close
    // image, any other style with the Done button.
    virtual void popupView(QWidget* view, int style) = 0;
    // The item becomes the right-hand button of the current bar item, replacing an earlier one.
    virtual void addToolButton(QWidget* item) = 0;
    // The popup's bar title while a popup is open, else the main bar's current item's.
    virtual void setTitle(const QString& title) = 0;
    // The popup container while a popup is open, else the top page; nullptr when the stack is empty.
    virtual QWidget* topView() const = 0;
    // The frame a page inside the container should be made with.
    virtual QRect contentBounds() const = 0;
    // The frame a popup page should be made with: the bounds of the window showing the container.
    virtual QRect popupBounds() const = 0;
};

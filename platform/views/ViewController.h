// A controller of one view: loads it on first use, presents other controllers modally over its window
// and may be the application's first responder (the receiver of remote-control events).
#pragma once

#include "Event.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    // Deletes the view unless a superview holds it (then the superview owns it). A view this
    // controller's modal presentation placed in a window is removed with the controller.
    ~ViewController() override;

    // Made on first use by loadView(), then viewDidLoad().
    QWidget* view();
    bool isViewLoaded() const { return !_view.isNull(); }
    // Replaces the view; the previous one is deleted unless a superview holds it.
    void setView(QWidget* view);
    // Default: a plain widget.
    virtual void loadView();
    virtual void viewDidLoad() {}

    void setWantsFullScreenLayout(bool wants) { _wantsFullScreenLayout = wants; }
    bool wantsFullScreenLayout() const { return _wantsFullScreenLayout; }

    // The presented controller's view covers the window of this controller's view (its full bounds,
    // above everything else) and the presenter takes the controller over. While a controller is
    // presented the new one is presented on top of it. Animated, the view slides up from the bottom
    // over 0.3 s.
    void presentModalViewController(ViewController* controller, bool animated);
    // Dismisses the controller this one presented (with any presented over it) and deletes it; called
    // on the presented controller itself, it asks its presenter. Animated, the view slides down first.
    void dismissModalViewControllerAnimated(bool animated);
    ViewController* modalViewController() const { return _modal; }
    ViewController* presentingViewController() const { return _presenting; }

    virtual bool canBecomeFirstResponder() const { return false; }
    // True when it can; then it is the application's first responder.
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    // nullptr when none; cleared when that controller is destroyed.
    static ViewController* firstResponder();

    virtual void remoteControlReceivedWithEvent(const Event& event) {}
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) const { return orientation == 1; }
    // The window keeps its portrait size whatever the device does, so the interface stays upright.
    int interfaceOrientation() const { return 1; }

private:
    QPointer<QWidget> _view;
    QPointer<ViewController> _modal;
    QPointer<ViewController> _presenting;
    bool _loadingView = false;
    bool _wantsFullScreenLayout = false;
    // The view was placed in a window by a modal presentation, so it goes with this controller.
    bool _viewPlacedByPresentation = false;
};

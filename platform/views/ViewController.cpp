/*
 * Loads a controller's view on demand and keeps chains of modal presentations, linked both ways:
 * _modal points to the controller presented, _presenting back to its presenter. Presenting makes
 * the presenter the parent of the new controller, so deleting one deletes those above it. Both
 * links are set or cut together before any view is moved, and a presented view sits in the
 * presenter's window but goes with its controller. One static pointer holds the first responder.
 */
#include "ViewController.h"

#include "Animation.h"
#include "View.h"

#include <QtDebug>

namespace {

// One for the whole application; weak, so it does not keep a controller alive.
QPointer<ViewController> s_firstResponder;

constexpr double ModalTransitionSeconds = 0.3;

}  // namespace

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController() {
    // Done by hand because QPointers to this object turn null only in QObject's destructor, which
    // runs after this body.
    if (s_firstResponder == this) {
        s_firstResponder = nullptr;
    }
    if (_presenting && _presenting->_modal == this) {
        _presenting->_modal = nullptr;
    }
    // Controllers presented over this one are children and go with it, each taking its own view.
    if (_view) {
        if (_viewPlacedByPresentation) {
            // Deleted later: the destruction may start from an event the view itself is handling.
            View::removeFromSuperview(_view);
        } else if (!_view->parentWidget()) {
            // No superview owns this view, so it goes here; one that has a parent is left to that
            // parent.
            delete _view.data();
        }
    }
}

QWidget* ViewController::view() {
    // The flag keeps a loadView() that calls view() from starting itself again; such a call gets
    // whatever is set so far, possibly nullptr. A view set beforehand skips both loadView() and
    // viewDidLoad(), and one deleted from outside is loaded anew.
    if (!_view && !_loadingView) {
        _loadingView = true;
        loadView();
        _loadingView = false;
        if (!_view) {
            qWarning() << "ViewController: loadView of" << metaObject()->className() << "set no view";
            setView(new QWidget);
        }
        viewDidLoad();
    }
    return _view;
}

void ViewController::setView(QWidget* view) {
    QWidget* old = _view;
    if (old == view) {
        return;
    }
    // Assigned before the old view leaves, so code run by its removal already sees the new one.
    _view = view;
    if (!old) {
        return;
    }
    if (_viewPlacedByPresentation && old->parentWidget()) {
        // The new view takes the old one's place over the window.
        if (view) {
            view->setParent(old->parentWidget());
            view->setGeometry(old->geometry());
            view->show();
            view->raise();
        } else {
            _viewPlacedByPresentation = false;
        }
        View::removeFromSuperview(old);
    } else if (!old->parentWidget()) {
        // An old view that sits in a superview by other means than a presentation is left where it
        // is.
        old->deleteLater();
    }
}

void ViewController::loadView() {
    setView(new QWidget);
}

void ViewController::presentModalViewController(ViewController* controller, bool animated) {
    if (!controller || controller == this) {
        qWarning("ViewController: nothing to present");
        return;
    }
    // A controller has one place in one chain, so one that is presented, or is presenting, is
    // turned away.
    if (controller->_presenting || controller->_modal) {
        qWarning() << "ViewController: refusing to present" << controller
                   << "which is already in a presentation";
        return;
    }
    for (ViewController* c = this; c; c = c->_presenting) {
        if (c == controller) {
            qWarning() << "ViewController: refusing to present" << controller << "over itself";
            return;
        }
    }
    // Passed up to the top of the chain: if A presents B and is then asked to present C, B
    // presents C.
    if (_modal) {
        _modal->presentModalViewController(controller, animated);
        return;
    }

    // Asking for view() loads it if need be; a view without a parent is its own window and so
    // becomes the host.
    QWidget* host = view()->window();
    controller->setParent(this);
    _modal = controller;
    // Linked before the view is loaded, so the controller's viewDidLoad() can already ask who
    // presents it.
    controller->_presenting = this;

    QWidget* modalView = controller->view();
    modalView->setParent(host);
    controller->_viewPlacedByPresentation = true;
    const QRect bounds = host->rect();
    if (animated) {
        // Starts just below the window at full size: in a window 480 high it begins at y 480, and
        // only the position is animated up to 0.
        modalView->setGeometry(bounds.translated(0, bounds.height()));
    } else {
        modalView->setGeometry(bounds);
    }
    // Changing the parent hides a widget, so it has to be shown again.
    modalView->show();
    modalView->raise();
    if (animated) {
        Animation::animateProperty(modalView, "pos", bounds.topLeft(), ModalTransitionSeconds, 0,
                                   QEasingCurve::OutCubic);
    }
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
    if (!_modal) {
        // With nothing presented over it, a controller means itself and asks its presenter; with
        // neither link, nothing happens.
        if (_presenting) {
            _presenting->dismissModalViewControllerAnimated(animated);
        }
        return;
    }
    QPointer<ViewController> modal = _modal.data();
    // Cut before the slide, so this controller can present another one while the old view is still
    // moving.
    _modal = nullptr;
    modal->_presenting = nullptr;

    // Anything presented over the dismissed controller goes at once.
    if (ViewController* above = modal->_modal) {
        modal->_modal = nullptr;
        above->_presenting = nullptr;
        if (above->_view) {
            above->_view->hide();
        }
        // Anything presented further up is a child of this one and is deleted with it.
        above->deleteLater();
    }

    QWidget* modalView = modal->_view;
    if (animated && modalView && modalView->parentWidget()) {
        const QPoint hidden(modalView->x(), modalView->parentWidget()->height());
        // The weak pointer matters because the presenter may be destroyed during the slide and
        // take the controller with it.
        QVariantAnimation* slide = Animation::animateProperty(
            modalView, "pos", hidden, ModalTransitionSeconds, 0, QEasingCurve::InCubic, [modal]() {
                if (modal) {
                    modal->deleteLater();
                }
            });
        // When no animation was started its callback cannot be counted on, so the controller is
        // removed at once below.
        if (slide) {
            return;
        }
    }
    if (modalView) {
        modalView->hide();
    }
    // Deleted later because the dismissal may have been asked for by the controller's own code,
    // which still has to return.
    modal->deleteLater();
}

bool ViewController::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) {
        return false;
    }
    // The previous first responder is replaced without being asked or told.
    s_firstResponder = this;
    return true;
}

bool ViewController::resignFirstResponder() {
    if (s_firstResponder == this) {
        s_firstResponder = nullptr;
    }
    // True also when this controller was not the first responder; the current one then stays.
    return true;
}

bool ViewController::isFirstResponder() const {
    return s_firstResponder == this;
}

ViewController* ViewController::firstResponder() {
    return s_firstResponder;
}

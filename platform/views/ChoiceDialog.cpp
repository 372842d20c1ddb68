/*
 * Shared life cycle of modal choice dialogs: a dialog is shown at most once, listed while open,
 * and answers through a button index before it is dismissed and deleted. Cancelling and closing
 * are routed through pressButton too, so they reach the same click handling.
 */
#include "ChoiceDialog.h"

#include "Animation.h"
#include "Window.h"

#include <QCloseEvent>

QList<QPointer<ChoiceDialog>>& ChoiceDialog::openDialogs() {
    static QList<QPointer<ChoiceDialog>> dialogs;
    return dialogs;
}

ChoiceDialog::ChoiceDialog() : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
}

ChoiceDialog::~ChoiceDialog() {
    openDialogs().removeAll(this);
}

bool ChoiceDialog::beginShowing() {
    if (_shown || _dismissed) {
        return false;
    }
    _shown = true;
    return true;
}

void ChoiceDialog::openModal() {
    openDialogs().append(this);
    QDialog::open();
}

bool ChoiceDialog::beginShowingOver(QWidget* view) {
    if (!beginShowing()) {
        return false;
    }
    QWidget* host = view ? view->window() : Window::keyWindow();
    if (host) {
        // The flags are passed again because setParent with a parent alone would clear them and
        // embed the dialog in its host.
        setParent(host, windowFlags());
        setGeometry(QRect(host->mapToGlobal(QPoint(0, 0)), host->size()));
    }
    return true;
}

void ChoiceDialog::slideUpAndOpen(QWidget* panel, double seconds) {
    const QPoint rest = panel->pos();
    panel->move(0, height());
    Animation::animateProperty(panel, "pos", rest, seconds, 0, QEasingCurve::OutCubic);
    openModal();
}

bool ChoiceDialog::pressButton(int index) {
    if (!isShown() || _pressing || index < 0 || index >= _buttonTitles.size()) {
        return false;
    }
    // Blocks a second press while click handling runs. That handling may delete the dialog, so
    // members are touched afterwards only if the guarded pointer is still set.
    _pressing = true;
    QPointer<ChoiceDialog> self(this);
    clicked(index);
    if (self) {
        _pressing = false;
        dismiss();
    }
    return true;
}

void ChoiceDialog::dismissWithClickedButtonIndex(int) {
    if (!_dismissed) {
        dismiss();
    }
}

void ChoiceDialog::dismiss() {
    _dismissed = true;
    openDialogs().removeAll(this);
    hide();
    deleteLater();
}

void ChoiceDialog::reject() {
    if (_hasCancel) {
        pressButton(cancelButtonIndex());
    }
}

void ChoiceDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

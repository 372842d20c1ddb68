// What alerts and action sheets share: a list of buttons, one of them perhaps the cancel button,
// window-modal opening without a nested event loop, pressing a button as a touch would (the callback,
// then dismissal), Escape and closing as the cancel button, and the list of those open.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>

class ChoiceDialog : public QDialog {
    Q_OBJECT
public:
    ~ChoiceDialog() override;

    int tag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    int numberOfButtons() const { return int(_buttonTitles.size()); }
    // Empty for an index out of range.
    QString buttonTitleAtIndex(int index) const { return _buttonTitles.value(index); }
    // -1 when there is no cancel button.
    virtual int cancelButtonIndex() const = 0;

    // Presses the button as a touch would: false (nothing happens) for an index out of range or when
    // the dialog is not shown.
    bool pressButton(int index);
    // Closes the dialog without calling the clicked callback, then deletes it later.
    void dismissWithClickedButtonIndex(int index);
    bool isShown() const { return _shown && !_dismissed; }

public slots:
    // Escape or closing the window: the cancel button when there is one, otherwise nothing.
    void reject() override;

protected:
    // Frameless, with a translucent background the subclass paints.
    ChoiceDialog();
    void closeEvent(QCloseEvent* event) override;

    // Marks the dialog shown; false when it already is or was dismissed.
    bool beginShowing();
    // Registers the dialog as open and opens it window-modal.
    void openModal();
    // Marks the dialog shown and puts it over the whole window of the view (the key window when none);
    // false when it already is or was shown.
    bool beginShowingOver(QWidget* view);
    // Slides the panel up from below the dialog to where it rests, then opens the dialog window-modal.
    void slideUpAndOpen(QWidget* panel, double seconds);
    // The owner's callback for a pressed button, while the dialog is still shown.
    virtual void clicked(int index) = 0;

    // The open dialogs of one kind, the oldest first.
    template <typename T>
    static QList<T*> open() {
        QList<T*> list;
        for (const QPointer<ChoiceDialog>& dialog : std::as_const(openDialogs())) {
            if (auto* d = qobject_cast<T*>(dialog.data()); d && d->isShown()) {
                list.append(d);
            }
        }
        return list;
    }
    // The newest open dialog of one kind; nullptr when none is open.
    template <typename T>
    static T* newest() {
        const QList<T*> list = open<T>();
        return list.isEmpty() ? nullptr : list.last();
    }

    QStringList _buttonTitles;
    bool _hasCancel = false;

private:
    static QList<QPointer<ChoiceDialog>>& openDialogs();
    void dismiss();

    int _tag = 0;
    bool _shown = false;
    bool _dismissed = false;
    bool _pressing = false;
};

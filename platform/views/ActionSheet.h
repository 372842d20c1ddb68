// A sheet of buttons sliding up from the bottom of a window: an optional title, a destructive button
// (red), other buttons and a cancel button set apart at the bottom. showInView() opens it window-modal
// over the view's window without waiting for it (no nested event loop); the rest of the window is
// dimmed. A button press calls the clicked callback, then the sheet closes and is deleted on a later
// turn of the event loop. Once shown the sheet owns itself.
//
// Button indexes: the destructive button first, then the other buttons in order, then the cancel button.
#pragma once

#include "ChoiceDialog.h"
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

class ActionSheet : public ChoiceDialog {
    Q_OBJECT
public:
    using Clicked = std::function<void(ActionSheet& sheet, int buttonIndex)>;

    // The time the sheet takes to slide up, in application seconds.
    static constexpr double SlideDuration = 0.3;

    // Empty titles mean there is no such button.
    ActionSheet(const QString& title, const QString& cancelButtonTitle, const QString& destructiveButtonTitle,
                const QStringList& otherButtonTitles);
    ~ActionSheet() override;

    QString title() const { return _title; }
    void setTitle(const QString& title);

    // -1 when there is no such button.
    int cancelButtonIndex() const override;
    int destructiveButtonIndex() const { return _hasDestructive ? 0 : -1; }
    int firstOtherButtonIndex() const;

    // The delegate's clickedButtonAtIndex, called while the sheet is still shown.
    void onClicked(Clicked clicked) { _clicked = std::move(clicked); }

    // Opens the sheet over the window of the view (the key window without a view) and answers at once.
    // Nothing happens when it is already shown or was dismissed.
    void showInView(QWidget* view);

    // The sheet shown last that is still open; nullptr when none is.
    static ActionSheet* frontmost();
    // The open sheets, the oldest first.
    static QList<ActionSheet*> visibleSheets();

    // The panel holding the title and the buttons, and a button's frame, in the sheet's points (the
    // sheet covers its window).
    QRect panelFrame() const;
    QRect buttonFrame(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void clicked(int index) override;

private:
    void layoutPanel();

    QString _title;
    bool _hasDestructive = false;
    Clicked _clicked;
    QWidget* _panel = nullptr;
    QLabel* _titleLabel = nullptr;
    QList<QPushButton*> _buttons;
};

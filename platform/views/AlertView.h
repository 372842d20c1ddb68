// A message box: a title, a message, optional views of the caller's below them and a row or column of
// buttons, laid out 284 points wide. show() opens it window-modal over the key window without waiting
// for it (no nested event loop); a button press calls the clicked callback, then the alert closes and
// is deleted on a later turn of the event loop. Once shown the alert owns itself (it also goes with the
// window it opened over).
//
// Button indexes: the cancel button is 0 when there is one, the other buttons follow in order. With two
// buttons they sit side by side (cancel on the left), otherwise they are stacked with cancel last.
#pragma once

#include "ChoiceDialog.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;

class AlertView : public ChoiceDialog {
    Q_OBJECT
public:
    using Clicked = std::function<void(AlertView& alert, int buttonIndex)>;

    static constexpr int Width = 284;

    // An empty cancel title means there is no cancel button.
    AlertView(const QString& title, const QString& message, const QString& cancelButtonTitle,
              const QStringList& otherButtonTitles);
    ~AlertView() override;


    // May change while the alert is shown; the alert grows or shrinks about its centre.
    QString title() const { return _title; }
    void setTitle(const QString& title);
    QString message() const { return _message; }
    void setMessage(const QString& message);

    // Places the view at the frame, in the alert's points; the buttons move down below the lowest such
    // view. The alert takes the view over.
    void addSubview(QWidget* view, const QRect& frame);
    // Where the caller's views go when they should sit between the message and the buttons: the top of
    // that area, in the alert's points.
    int customAreaTop() const;

    // 0 when there is a cancel button, -1 otherwise.
    int cancelButtonIndex() const override { return _hasCancel ? 0 : -1; }

    // The delegate's clickedButtonAtIndex, called while the alert is still shown.
    void onClicked(Clicked clicked) { _clicked = std::move(clicked); }

    // Opens the alert window-modal over the key window (a window of its own when there is none),
    // centred on it, and answers at once. Nothing happens when it is already shown or was dismissed.
    // (This hides QWidget::show, which would open the alert without the key window and its modality.)
    void show();

    // The alert shown last that is still open; nullptr when none is.
    static AlertView* frontmost();
    // The open alerts, the oldest first.
    static QList<AlertView*> visibleAlerts();

    // The geometry of the button with the index, in the alert's points (empty when out of range).
    QRect buttonFrame(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void clicked(int index) override;

private:
    void layoutContents();
    void placeOverHost();

    QString _title;
    QString _message;
    Clicked _clicked;
    QLabel* _titleLabel = nullptr;
    QLabel* _messageLabel = nullptr;
    QList<QPushButton*> _buttons;
    QList<QPointer<QWidget>> _subviews;
    int _customTop = 0;
};

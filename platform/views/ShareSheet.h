// The system's share sheet: the text and the image being shared at the top, then a row of tiles, one per
// activity the application gives (its title under its image) followed by "Copy", and a "Cancel" button
// set apart at the bottom. showInView() opens it window-modal over the view's window without waiting for
// it (no nested event loop); it slides up from the bottom edge and dims the rest of the window. A tile
// press performs the activity ("Copy" puts the text on the clipboard), then calls the finished callback
// with the activity's type; Cancel calls it with an empty type. Then the sheet closes and is deleted on
// a later turn of the event loop. Once shown the sheet owns itself.
//
// Button indexes: the activities in the caller's order, then "Copy", then "Cancel".
#pragma once

#include "ChoiceDialog.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QLabel;
class QAbstractButton;

class ShareSheet : public ChoiceDialog {
    Q_OBJECT
public:
    struct Activity {
        QString type;   // what the finished callback reports, "musicSearch" say
        QString title;  // the tile's text
        QImage image;   // the tile's picture; none: a plain tile
        std::function<void()> perform;
    };
    using Finished = std::function<void(ShareSheet& sheet, const QString& activityType)>;

    // The type the finished callback reports for "Copy".
    static const QString CopyActivityType;
    static constexpr double SlideDuration = 0.3;

    // An empty text or a null image is left out.
    ShareSheet(const QString& text, const QImage& image, const QList<Activity>& activities);
    ~ShareSheet() override;

    QString text() const { return _text; }
    QImage image() const { return _image; }
    const QList<Activity>& activities() const { return _activities; }

    int copyButtonIndex() const { return int(_activities.size()); }
    int cancelButtonIndex() const override { return int(_activities.size()) + 1; }

    // Called once the chosen activity was performed (or on Cancel), while the sheet is still shown.
    void onFinished(Finished finished) { _finished = std::move(finished); }

    // Opens the sheet over the window of the view (the key window without a view) and answers at once.
    // Nothing happens when it is already shown or was dismissed.
    void showInView(QWidget* view);

    // The sheet shown last that is still open; nullptr when none is.
    static ShareSheet* frontmost();
    static QList<ShareSheet*> visibleSheets();

    // In the sheet's points (the sheet covers its window).
    QRect panelFrame() const;
    QRect buttonFrame(int index) const;
    QRect imageFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void clicked(int index) override;

private:
    void layoutPanel();

    QString _text;
    QImage _image;
    QList<Activity> _activities;
    Finished _finished;
    QWidget* _panel = nullptr;
    QLabel* _textLabel = nullptr;
    QLabel* _imageLabel = nullptr;
    QList<QAbstractButton*> _buttons;
};

// The system's compose sheet for a short message: a bar with "Cancel" on the left, the title and "Post"
// on the right, the message text (which the person may edit), and the optional image and link that go
// with it. "Post" sends nothing: it writes an events line {"type":"compose","text":…,"link":…,"image":…}
// and closes the sheet. showInView() opens it window-modal over the view's window without waiting for
// it (no nested event loop). A press calls the finished callback (posted or not) while the sheet is
// still shown; then the sheet closes and is deleted on a later turn of the event loop. Once shown the
// sheet owns itself.
//
// Button indexes: 0 "Cancel", 1 "Post".
#pragma once

#include "ChoiceDialog.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class ComposeSheet : public ChoiceDialog {
    Q_OBJECT
public:
    using Finished = std::function<void(ComposeSheet& sheet, bool posted)>;

    static constexpr int PostButtonIndex = 1;

    explicit ComposeSheet(const QString& text, const QImage& image = QImage(), const QUrl& link = QUrl());
    ~ComposeSheet() override;

    QString title() const { return _title; }
    void setTitle(const QString& title);
    // The text as it stands in the editor.
    QString text() const;
    void setText(const QString& text);
    QImage image() const { return _image; }
    QUrl link() const { return _link; }

    int cancelButtonIndex() const override { return 0; }

    void onFinished(Finished finished) { _finished = std::move(finished); }

    // Opens the sheet over the window of the view (the key window without a view), centred near its
    // top, and answers at once. Nothing happens when it is already shown or was dismissed.
    void showInView(QWidget* view);

    static ComposeSheet* frontmost();
    static QList<ComposeSheet*> visibleSheets();

    // In the sheet's points (the sheet covers its window).
    QRect cardFrame() const;
    QRect buttonFrame(int index) const;
    QPlainTextEdit* editor() const { return _editor; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void clicked(int index) override;

private:
    void layoutCard();

    QString _title;
    QImage _image;
    QUrl _link;
    Finished _finished;
    QWidget* _card = nullptr;
    QLabel* _titleLabel = nullptr;
    QPlainTextEdit* _editor = nullptr;
    QLabel* _imageLabel = nullptr;
    QLabel* _linkLabel = nullptr;
    QList<QPushButton*> _buttons;
};

/*
 * Shows a fixed page for a feature that is absent: a title bar, and below it a centred text naming
 * the missing page and, when given, what it would have opened. The constructor does all the layout
 * from the frame it receives, and later size changes are left to the autoresizing masks.
 */
#include "PlaceholderPage.h"

#include "platform/foundation/Format.h"
#include "platform/views/Fonts.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/TitleView.h"

#include <QColor>

namespace {

constexpr int kTitleBarHeight = 44;
constexpr int kTextMargin = 20;

// The same dark grey whatever the theme, so a stand-in never passes for a finished page.
const QColor kPageColor(38, 38, 42);
const QColor kTextColor(220, 220, 220);

}  // namespace

PlaceholderPage::PlaceholderPage(const QRect& frame, const QString& title, const QString& missing,
                                 const QString& opens, QWidget* parent)
    : QWidget(parent), _title(title), _missing(missing), _opens(opens) {
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    View::setBackgroundColor(this, kPageColor);

    _titleView = new TitleView(QRect(0, 0, frame.width(), kTitleBarHeight), this);
    _titleView->setText(title);
    View::setAutoresizingMask(_titleView, View::FlexibleWidth);

    // The texts are shown, never used as formats.
    QString text = format(QStringLiteral("%@ is not part of this build yet."), {missing});
    if (!opens.isEmpty()) {
        text += QStringLiteral("\n\n") + opens;
    }
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A title view 44 high at
    // 0 gives top 44, so the text starts at 64; in a frame 460 high it gets 460 - 44 - 40 = 376.
    // The qMax calls keep a very small frame from producing negative sizes.
    const int top = qMax(kTitleBarHeight, _titleView->geometry().bottom() + 1);
    _text = new Label(QRect(kTextMargin, top + kTextMargin, qMax(0, frame.width() - 2 * kTextMargin),
                            qMax(0, frame.height() - top - 2 * kTextMargin)),
                      this);
    _text->setNumberOfLines(0);
    _text->setLineBreakMode(Label::LineBreakMode::WordWrap);
    _text->setTextAlignment(Label::TextAlignment::Center);
    _text->setTextColor(kTextColor);
    _text->setFont(Fonts::systemFontOfSize(15));
    _text->setText(text);
    View::setAutoresizingMask(_text, View::FlexibleWidth | View::FlexibleHeight);
}

PlaceholderPage::~PlaceholderPage() = default;

QString PlaceholderPage::title() const {
    return _title;
}

// The title is kept twice, in the member that title() answers from and in the bar, so both must
// change together.
void PlaceholderPage::setTitle(const QString& title) {
    _title = title;
    _titleView->setText(title);
}

#include "htmlView.h"

#include "platform/views/Fonts.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/TitleView.h"

#include <QColor>

namespace {

constexpr int kTextMargin = 20;

const QColor kPageColor(38, 38, 42);
const QColor kTextColor(220, 220, 220);
const QString kMissingText = QStringLiteral("Web pages are not part of this build yet.");

}  // namespace

htmlView::htmlView(const QRect& frame, QWidget* parent) : htmlView(frame, true, parent) {}

htmlView::htmlView(const QRect& frame, bool titleBar, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    build(titleBar);
}

htmlView::~htmlView() = default;

void htmlView::build(bool titleBar) {
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    View::setBackgroundColor(this, kPageColor);

    int top = 0;
    if (titleBar) {
        _titleView = new TitleView(QRect(0, 0, width(), int(kTitleBarHeight)), this);
        View::setAutoresizingMask(_titleView, View::FlexibleWidth);
        top = qMax(int(kTitleBarHeight), _titleView->geometry().bottom() + 1);
    }
    _text = new Label(QRect(kTextMargin, top + kTextMargin, qMax(0, width() - 2 * kTextMargin),
                            qMax(0, height() - top - 2 * kTextMargin)),
                      this);
    _text->setNumberOfLines(0);
    _text->setLineBreakMode(Label::LineBreakMode::WordWrap);
    _text->setTextAlignment(Label::TextAlignment::Center);
    _text->setTextColor(kTextColor);
    _text->setFont(Fonts::systemFontOfSize(15));
    View::setAutoresizingMask(_text, View::FlexibleWidth | View::FlexibleHeight);
    showAddress();
}

void htmlView::showAddress() {
    QString text = kMissingText;
    if (!_address.isEmpty()) {
        text += QStringLiteral("\n\n") + _address;
    }
    _text->setText(text);
}

void htmlView::openAddress(const QString& address) {
    // Nothing is loaded: the page only names the address.
    _address = address;
    showAddress();
}

void htmlView::setTitle(const QString& title) {
    _title = title;
    if (_titleView) {
        _titleView->setText(title);
    }
}

QString htmlView::title() const {
    return _title;
}

void htmlView::activate() {
    _active = true;
}

void htmlView::deactivate() {
    _active = false;
}

void htmlView::setRightButton(QWidget* button) {
    _rightButton = button;
}

QWidget* htmlView::rightButton() const {
    return _rightButton;
}

void htmlView::setForceHtmlSize(bool force) {
    _forceHtmlSize = force;
}

void htmlView::openLinksInBrowser() {
    _linksInBrowser = true;
}

void htmlView::setHeavyPage(bool heavy) {
    _heavy = heavy;
}

void htmlView::removeTitleBar() {
    if (!_titleView) {
        return;
    }
    const int top = _text->y() - kTextMargin;
    View::leaveSuperview(_titleView);
    _titleView = nullptr;
    _text->setGeometry(_text->x(), _text->y() - top, _text->width(), _text->height() + top);
}

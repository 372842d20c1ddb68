/*
 * Lays out the page once in the constructor and fills it later: setInfo changes only the texts and
 * the icon, never the geometry. The theme's picture lies at the back, the translucent panel over
 * it, and the icon and labels are children of the panel. Resizing is left to the autoresizing
 * masks, so the sizes computed here hold for the initial frame.
 */
#include "SingleReporterView.h"

#include "core/Globals.h"
#include "platform/foundation/Records.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "ui/Theme.h"

namespace {

constexpr int kMargin = 10;
constexpr int kPanelHeight = 120;
constexpr int kIconSize = 57;
constexpr int kPadding = 12;

const QColor kPanelColor(255, 255, 255, 210);
const QColor kTitleColor(20, 20, 20);
const QColor kSubtitleColor(90, 90, 90);
const QColor kNoteColor(150, 150, 150);

}  // namespace

SingleReporterView::SingleReporterView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    Globals* globals = Globals::shared();
    if (Theme* theme = globals ? globals->theme() : nullptr) {
        View::setBackgroundColor(this, theme->backgroundColor());
        const QImage picture = theme->backgroundImage();
        if (!picture.isNull()) {
            // Created before the panel, since later siblings are stacked on top. It is a child of
            // this view, which deletes it.
            auto* background = new ImageView(picture, this);
            background->setGeometry(rect());
            background->setContentMode(ImageView::ContentMode::AspectFill);
            View::setAutoresizingMask(background, View::FlexibleWidth | View::FlexibleHeight);
            View::setUserInteractionEnabled(background, false);
        }
    }

    // Kept at zero or more for a frame narrower than the two margins.
    const int panelWidth = qMax(0, frame.width() - 2 * kMargin);
    _panel = new QWidget(this);
    _panel->setGeometry(kMargin, kMargin, panelWidth, kPanelHeight);
    View::setBackgroundColor(_panel, kPanelColor);
    View::setAutoresizingMask(_panel, View::FlexibleWidth);

    _icon = new ImageView(_panel);
    _icon->setGeometry(kPadding, kPadding, kIconSize, kIconSize);
    _icon->setContentMode(ImageView::ContentMode::AspectFit);

    // Text starts at 12 + 57 + 12 = 81. In a frame 320 wide the panel is 300, which leaves 300 -
    // 81 - 12 = 207 for the text.
    const int textLeft = kPadding + kIconSize + kPadding;
    const int textWidth = qMax(0, panelWidth - textLeft - kPadding);
    _title = new Label(QRect(textLeft, kPadding, textWidth, 26), _panel);
    _title->setFont(Fonts::boldSystemFontOfSize(20));
    _title->setTextColor(kTitleColor);
    _title->setAdjustsFontSizeToFitWidth(true);
    _title->setMinimumFontSize(12);
    View::setAutoresizingMask(_title, View::FlexibleWidth);

    // The title spans 12 to 38 and the subtitle 40 to 80 in the panel; the note below starts at
    // 90.
    _subtitle = new Label(QRect(textLeft, kPadding + 28, textWidth, 40), _panel);
    _subtitle->setFont(Fonts::systemFontOfSize(14));
    _subtitle->setTextColor(kSubtitleColor);
    _subtitle->setNumberOfLines(2);
    _subtitle->setLineBreakMode(Label::LineBreakMode::WordWrap);
    View::setAutoresizingMask(_subtitle, View::FlexibleWidth);

    // Where the report form will go.
    auto* note = new Label(
        QRect(kPadding, kPanelHeight - kPadding - 18, qMax(0, panelWidth - 2 * kPadding), 18), _panel);
    note->setFont(Fonts::systemFontOfSize(12));
    note->setTextColor(kNoteColor);
    note->setTextAlignment(Label::TextAlignment::Center);
    note->setText(QStringLiteral("Sending reports is not part of this build yet."));
    View::setAutoresizingMask(note, View::FlexibleWidth);
}

SingleReporterView::~SingleReporterView() = default;

void SingleReporterView::setInfo(const QVariantMap& info) {
    _info = info;
    const QVariantList reporters = Records::list(info.value(QStringLiteral("Reporters")));
    // Without reporters an empty map stands in, so the labels and the icon are still set again and
    // nothing of an earlier entry remains.
    const QVariantMap reporter = reporters.isEmpty() ? QVariantMap() : Records::map(reporters.first());
    _title->setText(Records::text(reporter.value(QStringLiteral("Title"))));
    _subtitle->setText(Records::text(reporter.value(QStringLiteral("Subtitle"))));
    const QString icon = Records::text(reporter.value(QStringLiteral("Icon")));
    Globals* globals = Globals::shared();
    // With no icon name or no Globals a null image replaces the previous icon.
    _icon->setImage(globals && !icon.isEmpty() ? globals->loadImage(icon) : QImage());
}

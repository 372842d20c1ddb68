/*
 * Shows a sleep time in whole minutes that follows a slider. The constructor stacks background,
 * label and slider and writes the first text; after that the slider's callback runs sliderChanged,
 * which rounds the value into _minutes and fills the label again. The settings text is looked up
 * at each fill.
 */
#include "AlarmSleepView.h"

#include "core/Globals.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Records.h"
#include "platform/views/Fonts.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Slider.h"
#include "platform/views/View.h"
#include "ui/Theme.h"

#include <cmath>

namespace {

constexpr int kMinimumMinutes = 1;
constexpr int kMaximumMinutes = 15;
constexpr int kMargin = 20;
constexpr int kLabelTop = 30;
constexpr int kLabelHeight = 44;
constexpr int kSliderGap = 16;
constexpr int kSliderHeight = 23;

// A format with one number placeholder, from the settings; filled with format() only.
QString sleepInText() {
    Globals* globals = Globals::shared();
    const QString text = globals ? Records::text(Records::valueAtPath(
                                       globals->settings(), QStringLiteral("Alarm/Dictionary/sleepInText")))
                                 : QString();
    // With the fallback the first label reads "1 min".
    return text.isEmpty() ? QStringLiteral("%d min") : text;
}

}  // namespace

AlarmSleepView::AlarmSleepView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleWidth | View::FlexibleHeight);
    Globals* globals = Globals::shared();
    Theme* theme = globals ? globals->theme() : nullptr;
    // Created before the label and the slider so that it lies beneath them; without a theme the
    // page has no background picture.
    if (theme) {
        auto* background = new ImageView(theme->backImage(frame.height()), this);
        background->setGeometry(rect());
        background->setContentMode(ImageView::ContentMode::ScaleToFill);
        View::setAutoresizingMask(background, View::FlexibleWidth | View::FlexibleHeight);
        View::setUserInteractionEnabled(background, false);
    }

    // A frame 320 wide gives a label of 280; one narrower than both margins gives 0 instead of a
    // negative width.
    _label = new Label(QRect(kMargin, kLabelTop, qMax(0, frame.width() - 2 * kMargin), kLabelHeight), this);
    _label->setFont(Fonts::boldSystemFontOfSize(20));
    _label->setTextAlignment(Label::TextAlignment::Center);
    _label->setAdjustsFontSizeToFitWidth(true);
    _label->setMinimumFontSize(10);
    if (theme) {
        _label->setTextColor(theme->textColor());
        _label->setShadowColor(theme->textShadowColor());
    }
    View::setAutoresizingMask(_label, View::FlexibleWidth);

    _slider = new Slider(this);
    _slider->setGeometry(kMargin, kLabelTop + kLabelHeight + kSliderGap, qMax(0, frame.width() - 2 * kMargin),
                         kSliderHeight);
    _slider->setMinimumValue(kMinimumMinutes);
    _slider->setMaximumValue(kMaximumMinutes);
    _slider->setValue(kMinimumMinutes);
    // Attached after the first setValue, so the constructor fills the label itself below.
    _slider->onValueChanged([this](Slider&) { sliderChanged(); });
    View::setAutoresizingMask(_slider, View::FlexibleWidth);

    _minutes = kMinimumMinutes;
    _label->setText(format(sleepInText(), {_minutes}));
}

AlarmSleepView::~AlarmSleepView() = default;

// The slider can stand between two minutes; lround takes halves upwards here, so 7.4 gives 7 and
// 7.5 gives 8.
void AlarmSleepView::sliderChanged() {
    // Whole minutes; nothing else follows the slider.
    _minutes = int(std::lround(_slider->value()));
    _label->setText(format(sleepInText(), {_minutes}));
}

// The sleep page: the theme's row background, a label with the settings text
// "Alarm"/"Dictionary"/"sleepInText" filled with the chosen minutes, and a slider of 1 to 15 minutes
// that only changes the label.
#pragma once

#include <QRect>
#include <QWidget>

class Label;
class Slider;

class AlarmSleepView : public QWidget {
    Q_OBJECT
public:
    explicit AlarmSleepView(const QRect& frame, QWidget* parent = nullptr);
    ~AlarmSleepView() override;

    int minutes() const { return _minutes; }
    Label* label() const { return _label; }
    Slider* slider() const { return _slider; }

private:
    void sliderChanged();

    int _minutes = 1;
    Label* _label = nullptr;
    Slider* _slider = nullptr;
};

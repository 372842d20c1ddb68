// The system volume control: a slider bound to the system's output volume both ways. Moving the thumb
// sets the volume; a change of the volume from elsewhere moves the thumb.
#pragma once

#include <QWidget>

class Slider;

class VolumeView : public QWidget {
    Q_OBJECT
public:
    explicit VolumeView(QWidget* parent = nullptr);
    ~VolumeView() override;

    // The slider inside, filling the view.
    Slider* slider() const { return _slider; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showVolume(double volume);

    Slider* _slider = nullptr;
};

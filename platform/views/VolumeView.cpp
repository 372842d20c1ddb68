#include "VolumeView.h"

#include "Slider.h"

#include "platform/audio/SystemVolume.h"
#include "platform/foundation/NotificationCenter.h"

#include <QResizeEvent>
#include <QThread>

VolumeView::VolumeView(QWidget* parent) : QWidget(parent), _slider(new Slider(this)) {
    _slider->setGeometry(rect());
    _slider->setValue(float(SystemVolume::value()));
    _slider->onValueChanged([](Slider& slider) { SystemVolume::setValue(slider.value()); });
    // Changes may be posted on any thread; the thumb moves on the main thread.
    NotificationCenter::defaultCenter().addObserver(
        this, SystemVolume::DidChangeNotification, [this](const QVariant& object) {
            const double volume = object.toDouble();
            if (QThread::currentThread() == thread()) {
                showVolume(volume);
                return;
            }
            // The latest value, not this one: later changes may overtake the hop.
            QMetaObject::invokeMethod(
                this, [this]() { showVolume(SystemVolume::value()); }, Qt::QueuedConnection);
        });
}

VolumeView::~VolumeView() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

QSize VolumeView::sizeHint() const {
    return _slider->sizeHint();
}

void VolumeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _slider->setGeometry(rect());
}

void VolumeView::showVolume(double volume) {
    _slider->setValue(float(volume));
}

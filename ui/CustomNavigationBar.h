// A navigation bar drawn from one picture: the picture fills the bar and nothing of the bar's own look
// shows under it (the bar is not opaque and has a clear background, so what lies behind shows through
// the picture's transparent parts). Without a picture it looks like the plain bar.
#pragma once

#include "platform/views/NavigationBar.h"

#include <QImage>
#include <QRect>

class CustomNavigationBar : public NavigationBar {
    Q_OBJECT
public:
    CustomNavigationBar(const QRect& frame, const QImage& image, QWidget* parent = nullptr);

    QImage image() const { return _image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _image;
};

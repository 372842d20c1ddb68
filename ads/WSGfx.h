// The small icons of the ad views, drawn at the screen scale.
#pragma once

#include <QImage>

class WSGfx {
public:
    // A 20 × 20 point icon (20 × scale pixels, rounded down, carrying the scale), white shapes over a
    // soft black shadow on transparency: 0 back triangle, 1 forward triangle, 2 cross, 3 share circles,
    // 4 the round close button of the ad container. Any other style: the transparent square.
    static QImage iconImageStyled(int style);
};

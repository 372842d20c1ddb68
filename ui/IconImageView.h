// The look of channel, alarm and gallery icons: rounded corners, and a reflection fading out below the
// picture. Class operations only; no instance is ever made.
#pragma once

#include <QImage>

class IconImageView {
public:
    IconImageView() = delete;

    // The picture with 16-point rounded corners inside a 2-point margin, at screen scale; null for null.
    static QImage roundedImageFromImage(const QImage& image);
    // The picture in the top two thirds of an image 1.5 times as tall, its bottom rows mirrored below
    // it fading from half strength at the seam towards transparent; at the picture's scale (1 when it
    // has none or a smaller one). Null for null.
    static QImage mirroredImageFromImage(const QImage& image);
};

// A view showing an image, placed in its bounds by a content mode. Its background colour is set with
// View::setBackgroundColor and shows wherever the image leaves the bounds uncovered.
#pragma once

#include <QImage>
#include <QWidget>

class ImageView : public QWidget {
    Q_OBJECT
public:
    enum class ContentMode { ScaleToFill, AspectFit, AspectFill, Center, Top, Bottom };

    explicit ImageView(QWidget* parent = nullptr);
    explicit ImageView(const QImage& image, QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QImage image() const { return _image; }

    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return _contentMode; }

    // A widget never paints outside its bounds, so the image is clipped to them either way.
    void setClipsToBounds(bool clips) { _clipsToBounds = clips; }
    bool clipsToBounds() const { return _clipsToBounds; }

    // Resizes the view to the image's size in points.
    void sizeToFit();
    QSize sizeHint() const override;

    // Where the image lands, in the view's coordinates, for the current bounds and content mode.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _image;
    ContentMode _contentMode = ContentMode::ScaleToFill;
    bool _clipsToBounds = false;
};

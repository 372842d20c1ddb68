// The channel wheel: the radio's channels as pictures on a carousel seen in perspective. The channel
// in front is large and centred, its neighbours recede to the sides. The listener drags it sideways,
// flings it, or taps the front picture to pick that channel; while a title with album art plays, the
// front picture becomes a card flipping between the album art and the channel picture.
//
// The wheel is one painted widget. Its icon views and the album card are painted items: every layout
// gives each item a 4×4 transform (row-vector convention, about the item's centre), and painting draws
// the item's picture through the projective map of its z = 0 plane. Motion goes through the Animator:
// the translation parts of the items' transforms are animated properties, so a layout run inside
// Animator::animate moves the pictures there while the model transforms change at once.
#pragma once

#include "ui/ChannelView.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QTransform>
#include <QVariantList>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class HandOverLoader;
class Timer;
class WheelItem;

class WheelView : public QWidget, public ChannelView {
    Q_OBJECT
public:
    // A 4×4 transform, row-vector convention (points are multiplied on the left): m(4, 1) is the x
    // translation, m(3, 4) the perspective term.
    struct Matrix4 {
        std::array<double, 16> e{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Rows and columns counted from 1.
        double m(int row, int column) const { return e[size_t((row - 1) * 4 + column - 1)]; }
        double& m(int row, int column) { return e[size_t((row - 1) * 4 + column - 1)]; }
        Matrix4 operator*(const Matrix4& other) const;
        // The projective map of the z = 0 plane: QTransform(m11, m12, m14, m21, m22, m24, m41, m42, m44).
        QTransform planeTransform() const;
        static Matrix4 perspective(double m34);
        static Matrix4 rotationY(double angle);
    };

    // What the last layout gave one icon view.
    struct IconState {
        int slot = 0;
        double x = 0;  // place in channel widths: 0 in front, −2 … 3 from left to right
        double X = 0;
        double z = 0;
        int shown = -1;  // the channel it shows
        bool hidden = false;
        double alpha = 1;
        Matrix4 matrix;  // model transform
        bool hasImage = false;
    };

    explicit WheelView(const QRect& frame, QWidget* parent = nullptr);
    ~WheelView() override;

    // ChannelView
    void bounce() override;
    void setChannels() override;
    void showChannel() override;
    void showAlbum(const QImage& image) override;
    void radioChannelChanged() override;
    void setWheelHidden(bool hidden) override;
    int channel() const override { return _channel; }

    Q_INVOKABLE bool memoryLow() { return false; }
    // Stops the card flips, then leaves the superview.
    Q_INVOKABLE void removeFromSuperview();

    // Touches (x only): mouse presses, moves and releases come here too.
    void touchesBegan(const QPointF& location);
    void touchesMoved(const QPointF& previous, const QPointF& location);
    void touchesEnded(const QPointF& location);

    // Layout: transforms, pictures, alpha and hidden flags of the icon views and the card from T.
    void updateSubviews();
    void updateIcons() { updateSubviews(); }
    // T, the wheel position in channels: channel c is in front when T = −c.
    double targetPosition() const { return _targetPosition; }
    void setTargetPosition(double position) { _targetPosition = position; }

    // Read-only state, for the pages that embed the wheel and for tests.
    int iconViewCount() const { return _numIconViews; }
    IconState iconState(int index) const;
    // The transform the icon view is painted with now (moves during animations).
    Matrix4 paintedMatrix(int index) const;
    QSizeF iconViewSize() const;
    double iconSize() const { return _iconSize; }
    bool mirror() const { return _mirror; }
    bool flippingEnabled() const { return _flippingEnabled; }
    int iconCount() const { return int(_icons.size()); }
    QImage icon(int index) const;
    bool isPlaceholder(int index) const;
    bool wheelHidden() const { return _wheelHidden; }
    double clickStrength() const { return _clickStrength; }
    int clickCounter() const { return _clickCounter; }
    bool clickRunning() const;
    bool stepping() const;
    double speed() const { return _speed; }
    int lastChannel() const { return _lastChannel; }
    // The album card: tag (the channel whose art it shows, −1 for none), hidden flag, model alphas
    // (card, channel face, art face) and what is painted now.
    int albumTag() const { return _albumTag; }
    bool albumHidden() const { return _albumHidden; }
    double albumAlpha() const;
    double albumChannelAlpha() const;
    double albumArtAlpha() const;
    double paintedAlbumChannelAlpha() const;
    double paintedAlbumArtAlpha() const;
    bool albumTimerActive() const;
    double albumTimerInterval() const;
    QImage albumArtImage() const { return _albumArtImage; }
    // The picture loader: running, and every picture taken.
    bool loaderRunning() const;
    bool loaderFinished() const;

signals:
    // A channel picture came in from the loader.
    void iconChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int channelCount() const;
    QImage preparedPicture(const QImage& image) const;
    void layout(bool jumped);
    // After the wheel comes to rest on a whole position: T into −n < T ≤ 0.
    void settle();
    void moveInSteps();
    void click();
    void clickPhysics();
    void setChannelsDelayed();
    void newIconWithParams(int index, const QImage& image);
    void flipToAlbum();
    void flipToChannel();
    void flip(WheelItem* from, WheelItem* to, double nextInterval, bool toAlbum);
    void paintItem(QPainter& painter, const WheelItem& item, const QImage& image, const QSizeF& size,
                   bool unscaled, const QTransform& inner, double alpha) const;

    int _numIconViews = 1;
    bool _flippingEnabled = false;
    double _iconSize = 200;
    bool _mirror = true;
    bool _wheelHidden = false;
    QPointF _centre;  // where every item starts, in the wheel
    std::vector<QImage> _icons;
    QImage _dummyImage;
    double _targetPosition = 0;
    int _channel = 0;
    int _lastChannel = 0;
    double _speed = 0;
    QPointF _touchStart;
    QPointF _lastTouch;
    bool _touching = false;
    double _tempPosition = 0;
    double _tempTarget = 0;
    Timer* _stepTimer = nullptr;   // child
    Timer* _clickTimer = nullptr;  // child
    Timer* _albumTimer = nullptr;  // child
    int _clickCounter = 0;
    double _clickStrength = 0;
    bool _firstAlbumShown = false;

    // Icon views, then the card and its two faces.
    std::vector<std::unique_ptr<WheelItem>> _items;
    std::unique_ptr<WheelItem> _albumView;
    std::unique_ptr<WheelItem> _albumChannelView;
    std::unique_ptr<WheelItem> _albumArtView;
    int _albumTag = -1;
    bool _albumHidden = true;
    QImage _albumChannelImage;
    QImage _albumArtImage;

    std::unique_ptr<HandOverLoader> _loader;
};

// One painted item of the wheel: the animated parts of its transform and its alpha. Each change asks
// the wheel to repaint.
class WheelItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(double tx READ tx WRITE setTx)
    Q_PROPERTY(double ty READ ty WRITE setTy)
    Q_PROPERTY(double tz READ tz WRITE setTz)
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
    Q_PROPERTY(double angle READ angle WRITE setAngle)
    Q_PROPERTY(double perspective READ perspective WRITE setPerspective)
public:
    explicit WheelItem(QWidget* wheel) : _wheel(wheel) {}

    double tx() const { return _tx; }
    double ty() const { return _ty; }
    double tz() const { return _tz; }
    double alpha() const { return _alpha; }
    double angle() const { return _angle; }
    double perspective() const { return _perspective; }
    void setTx(double v) { change(_tx, v); }
    void setTy(double v) { change(_ty, v); }
    void setTz(double v) { change(_tz, v); }
    void setAlpha(double v) { change(_alpha, v); }
    void setAngle(double v) { change(_angle, v); }
    void setPerspective(double v) { change(_perspective, v); }

    // Painted transform of an icon view or the card: the translation (tx, ty, tz) then the
    // perspective m34 = −1/512 (m44 = 1 − tz / 512).
    WheelView::Matrix4 placement() const;
    // Painted transform of a card face: the rotation about y, then the perspective term.
    WheelView::Matrix4 turn() const;

    // Model values (what the last change asked for).
    WheelView::Matrix4 model;
    double modelAlpha = 1;
    bool hidden = false;
    QImage image;
    // Layout results, for tests.
    WheelView::IconState state;

private:
    void change(double& field, double value);

    QWidget* _wheel;  // the owner, which outlives the item
    double _tx = 0;
    double _ty = 0;
    double _tz = 0;
    double _alpha = 1;
    double _angle = 0;
    double _perspective = 0;
};

/*
 * Shows channel pictures as a wheel in perspective that turns by drags, taps and radio
 * notifications. The shared state is _targetPosition, where channel c rests at -c: the input
 * handlers change it, layout() derives each item's place and picture from it, and paintEvent()
 * draws the values the Animator has reached so far. Items therefore have model values, where they
 * are heading, and painted values, where they are now. After a move settle() folds the position
 * back into one turn, which must wait until the touch and the steps are over. A card with album
 * art can take the place of a channel's picture, and a background loader replaces placeholders one
 * by one.
 */
#include "WheelView.h"

#include "core/GFX.h"
#include "core/Globals.h"
#include "core/playback/Radio.h"
#include "platform/foundation/HandOverLoader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/Animator.h"
#include "platform/views/View.h"
#include "ui/IconImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Depth z divides the drawn size by 1 + z * kPerspective: at z = -100 the divisor is about 1.195,
// so a picture appears at about 84% of its size.
constexpr double kPerspective = -1.0 / 512;
constexpr double kWhole = 1e-9;  // how close a position must be to a whole number to count as one

bool isWhole(double value) {
    return std::abs(value - std::round(value)) < kWhole;
}

// The remainder of whole division taken into 0 … n − 1.
int wrap(long long value, int n) {
    // The % operator keeps the sign of the value: -1 % 5 is -1, which becomes 4 here. n must not
    // be 0, so callers deal with an empty channel list first.
    long long r = value % n;
    if (r < 0) {
        r += n;
    }
    return int(r);
}

Radio* radio() {
    Globals* globals = Globals::shared();
    return globals ? globals->radio() : nullptr;
}

// Compares the identity of the pixel data, not the pixels. Copies that share their data have the
// same key, which is how a slot holding _dummyImage is recognised as still missing its picture.
bool sameImage(const QImage& a, const QImage& b) {
    return a.cacheKey() == b.cacheKey() && a.isNull() == b.isNull();
}

// Sets an animated property only when its model value changes, so that a layout that leaves an item
// where it is does not cut the item's running animation short.
void moveTo(WheelItem* item, const char* property, double& model, double value) {
    if (model == value) {
        return;
    }
    // The model takes the end value at once, so the next layout compares with where the item is
    // heading and not with where its animation has got to.
    model = value;
    Animator::setProperty(item, property, value);
}

}  // namespace

// ---- matrices ----

WheelView::Matrix4 WheelView::Matrix4::operator*(const Matrix4& other) const {
    // Points are row vectors, so in a * b the matrix a acts first.
    Matrix4 product;
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 4; ++c) {
            double sum = 0;
            for (int k = 1; k <= 4; ++k) {
                sum += m(r, k) * other.m(k, c);
            }
            product.m(r, c) = sum;
        }
    }
    return product;
}

// A picture is flat, with z = 0 on the way in, so row 3 has no effect; its depth on the way out is
// not needed for drawing, so column 3 goes too. Column 4 stays because it holds the perspective
// divisor.
QTransform WheelView::Matrix4::planeTransform() const {
    return QTransform(m(1, 1), m(1, 2), m(1, 4), m(2, 1), m(2, 2), m(2, 4), m(4, 1), m(4, 2), m(4, 4));
}

WheelView::Matrix4 WheelView::Matrix4::perspective(double m34) {
    Matrix4 p;
    p.m(3, 4) = m34;
    return p;
}

WheelView::Matrix4 WheelView::Matrix4::rotationY(double angle) {
    Matrix4 r;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    r.m(1, 1) = c;
    r.m(1, 3) = -s;
    r.m(3, 1) = s;
    r.m(3, 3) = c;
    return r;
}

// ---- items ----

WheelView::Matrix4 WheelItem::placement() const {
    // A move by (tx, ty, tz) followed by the perspective, multiplied out. It reads the painted
    // values, so it follows a running animation, whereas the model matrix written by layout()
    // already holds the end of it.
    WheelView::Matrix4 matrix;
    matrix.m(3, 4) = kPerspective;
    matrix.m(4, 1) = _tx;
    matrix.m(4, 2) = _ty;
    matrix.m(4, 3) = _tz;
    matrix.m(4, 4) = 1 + _tz * kPerspective;
    return matrix;
}

// The turn comes first and the perspective second, so the edge that swings away gets smaller. With
// _perspective at 0 the face just narrows with the cosine of the angle.
WheelView::Matrix4 WheelItem::turn() const {
    return WheelView::Matrix4::rotationY(_angle) * WheelView::Matrix4::perspective(_perspective);
}

// The wheel does the painting for its items, so a changed value asks it for a repaint; an equal
// one costs nothing.
void WheelItem::change(double& field, double value) {
    if (field == value) {
        return;
    }
    field = value;
    _wheel->update();
}

// ---- creation ----

WheelView::WheelView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    View::setAutoresizingMask(this, View::FlexibleLeftMargin | View::FlexibleWidth |
                                        View::FlexibleRightMargin | View::FlexibleTopMargin |
                                        View::FlexibleHeight | View::FlexibleBottomMargin);
    _stepTimer = new Timer(this);
    _clickTimer = new Timer(this);
    _albumTimer = new Timer(this);

    Radio* r = radio();
    const QVariantList channels = r ? r->channels() : QVariantList();
    const int n = int(channels.size());
    const int c = r ? r->currentChannel() : 0;
    // A single channel, or none, gets one still picture; from two channels on there are five
    // places, of which the middle one is in front.
    _numIconViews = n >= 2 ? 5 : 1;
    _flippingEnabled = _numIconViews == 5;
    _iconSize = 200.0 * frame.width() / 320.0;
    const QVariantMap settings = Globals::shared() ? Globals::shared()->settings() : QVariantMap();
    const QVariant mirror = settings.value(QStringLiteral("Channel Picture Mirror"));
    _mirror = mirror.isValid() ? Records::boolValue(mirror) : true;
    const double s = _iconSize;
    const double u = _mirror ? 1.5 * s : s;
    // Puts the top edge at the same height with and without a reflection. For s = 200 the mirrored
    // picture is 300 high around 0, the plain one 200 high around -50, so both start at -150.
    // Together with the H / 2 + s / 4 of layout() the picture proper is centred on the wheel's
    // height.
    _centre = QPointF(frame.width() / 2.0, (u - 1.5 * s) / 2);

    for (int i = 0; i < _numIconViews; ++i) {
        _items.push_back(std::make_unique<WheelItem>(this));
    }

    auto context = GFX::beginImageContext(QSizeF(s, s));
    if (context) {
        const QSize pixels = context->pixelSize();
        context->painter().fillRect(QRectF(0, 0, pixels.width(), pixels.height()),
                                    QColor::fromRgbF(0, 0, 0, 0.2));
    }
    // Rounded and mirrored like a real picture, so that it fills the same area. The slots without
    // a picture share this one image, and sameImage() finds them by it.
    _dummyImage = IconImageView::roundedImageFromImage(GFX::endImageContext(std::move(context)));
    if (_mirror) {
        _dummyImage = IconImageView::mirroredImageFromImage(_dummyImage);
    }

    for (int i = 0; i < n; ++i) {
        // The current channel and its neighbours are read right away since they are seen first;
        // the rest waits for the loader. With n = 6 and c = 0 these are 5, 0 and 1.
        const bool near = i == c || i == wrap(c - 1LL, n) || i == wrap(c + 1LL, n);
        QImage picture;
        if (near && Globals::shared()) {
            const QString name = Records::text(Records::map(channels[i]).value(QStringLiteral("picture")));
            picture = IconImageView::roundedImageFromImage(Globals::shared()->loadImage(name));
            if (_mirror) {
                picture = IconImageView::mirroredImageFromImage(picture);
            }
        }
        // A picture that cannot be read stays a placeholder, which the loader tries again.
        _icons.push_back(picture.isNull() ? _dummyImage : picture);
    }

    // The card consists of three items: _albumView carries its place and overall alpha, the other
    // two are its faces with their own turn and alpha.
    _albumView = std::make_unique<WheelItem>(this);
    _albumChannelView = std::make_unique<WheelItem>(this);
    _albumArtView = std::make_unique<WheelItem>(this);
    _albumArtView->setAlpha(0);
    _albumArtView->modelAlpha = 0;

    _targetPosition = -c;
    // Starting with both equal makes a first tap on the current channel count as a repeated pick.
    _channel = _lastChannel = c;

    NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("radioChannelChanged"),
                                                    [this](const QVariant&) { radioChannelChanged(); });
    if (r && !r->albumImage().isNull()) {
        showAlbum(r->albumImage());
    }
    updateSubviews();
}

WheelView::~WheelView() {
    // The loader first: it hands pictures to this wheel until it is joined.
    _loader.reset();
    // The timer callbacks lay out and animate the items, so the timers stop before the items are
    // freed.
    _stepTimer->stop();
    _clickTimer->stop();
    _albumTimer->stop();
    _items.clear();
    _albumArtView.reset();
    _albumChannelView.reset();
    _albumView.reset();
}

void WheelView::removeFromSuperview() {
    // Each flip starts the timer for the next one, so the card would go on turning off screen if
    // the chain were not broken here.
    _albumTimer->stop();
    View::leaveSuperview(this);
}

int WheelView::channelCount() const {
    Radio* r = radio();
    return r ? int(r->channels().size()) : 0;
}

// ---- layout ----

void WheelView::updateSubviews() {
    layout(false);
}

// Computes the place, depth and picture of each item from _targetPosition. Called inside an
// animation block it makes the items glide, as their values pass through the Animator. Set jumped
// when the whole wheel was renumbered and the items merely exchange places.
void WheelView::layout(bool jumped) {
    const int n = channelCount();
    if (n == 0) {
        return;
    }
    const int m = _numIconViews;
    const double s = _iconSize;
    // A thousand whole turns change no channel but keep P positive, so floor, trunc and % behave
    // alike on both sides of 0. With n = 6 and a position of -2, P is 5998 and -P wraps to channel
    // 2.
    const double P = 1000.0 * n + _targetPosition;
    _channel = wrap((long long)std::trunc(-P), n);
    const double H = height();
    for (int i = 0; i < m; ++i) {
        WheelItem* item = _items[size_t(i)].get();
        // Item i follows P - i round the five places: the whole part gives the place, the fraction
        // the way towards the next. At P = 5998 item 0 has j = 3, so x = 1 and it shows channel 3,
        // while item 1 has j = 2, so x = 0 and it shows channel 2 in front. At position -2.4 those
        // two stand at 0.6 and -0.4.
        const double q = P - i;
        const long long k = (long long)std::floor(q);
        const double f = q - double(k);
        const int j = int(k % m);
        const int slot = j < 0 ? j + m : j;
        const int shown = wrap((long long)std::ceil(j - P - 2), n);
        const double x = m == 1 ? 0 : (slot - 2) + f;
        const double X = (s + 60) * x;
        double z = -100 * std::abs(x);
        // The bounce of a tap: a positive strength pushes the chosen picture back, a negative one
        // brings it forward.
        if (shown == _channel) {
            z -= _clickStrength;
        }
        // Where the item was put by the layout before (a jump of the whole wheel counts as no move).
        const double X0 = jumped ? 0.9 * X : item->model.m(4, 1);

        Matrix4 matrix;
        matrix.m(3, 4) = kPerspective;
        matrix.m(4, 1) = 0.9 * X;
        matrix.m(4, 2) = H / 2 + s / 4;
        matrix.m(4, 3) = z;
        matrix.m(4, 4) = 1 - z / 512;
        moveTo(item, "tx", item->model.m(4, 1), matrix.m(4, 1));
        moveTo(item, "ty", item->model.m(4, 2), matrix.m(4, 2));
        // Cell (4, 4) depends on z alone, so the two change together; on the painted side
        // placement() works it out again.
        if (item->model.m(4, 3) != z) {
            item->model.m(4, 4) = matrix.m(4, 4);
            moveTo(item, "tz", item->model.m(4, 3), z);
        }
        item->model.m(3, 4) = kPerspective;

        // The radio's list may have grown since the wheel was made. An index beyond _icons gives a
        // null image, which paintItem() skips.
        const QImage image = shown < int(_icons.size()) ? _icons[size_t(shown)] : QImage();
        if (!sameImage(item->image, image)) {
            item->image = image;
        }
        // An item leaving at one end comes in again at the other and must not be seen flying
        // across. With s = 200, going from x = -2 to x = 2 compares X = 520 with -468, a distance
        // of 988, and hides it; an ordinary move from x = 1 to x = 2 compares 520 with 234, which
        // is 286, and does not. The next layout that finds it in place shows it again.
        item->hidden = (slot == 0 || j == m - 1) && std::abs(X - X0) > 300;

        // The card stands in for this channel: it copies the item's place and the item fades out
        // under it. A tag of -1 matches no channel, so the items then return to full alpha.
        if (_albumTag == shown) {
            WheelItem* card = _albumView.get();
            moveTo(card, "tx", card->model.m(4, 1), matrix.m(4, 1));
            moveTo(card, "ty", card->model.m(4, 2), matrix.m(4, 2));
            if (card->model.m(4, 3) != z) {
                card->model.m(4, 4) = matrix.m(4, 4);
                moveTo(card, "tz", card->model.m(4, 3), z);
            }
            card->model.m(3, 4) = kPerspective;
            moveTo(item, "alpha", item->modelAlpha, 0);
            if (!sameImage(_albumChannelImage, item->image)) {
                _albumChannelImage = item->image;
            }
        } else {
            moveTo(item, "alpha", item->modelAlpha, 1);
        }

        // A record of the model values for iconState(); paintedMatrix() gives the painted place
        // instead.
        IconState& state = item->state;
        state.slot = slot;
        state.x = x;
        state.X = X;
        state.z = z;
        state.shown = shown;
        state.hidden = item->hidden;
        state.alpha = item->modelAlpha;
        state.matrix = item->model;
        state.hasImage = !item->image.isNull();
    }
    // A new picture or hidden flag does not pass through the Animator, so the repaint is asked for
    // here.
    update();
}

// Brings a resting position into -(n - 1) to 0, so that turns do not add up over time. With n = 6,
// -7 becomes -1 and 1 becomes -5. It does nothing during a touch, during steps or between two
// channels.
void WheelView::settle() {
    const int n = channelCount();
    if (n == 0 || _touching || _stepTimer->isActive() || !isWhole(_targetPosition)) {
        return;
    }
    const long long whole = std::llround(_targetPosition);
    const double reduced = -double(wrap(-whole, n));
    if (reduced != _targetPosition) {
        _targetPosition = reduced;
        // With six channels on five items a shift by one turn moves each item to another place,
        // though the wheel as a whole looks the same. Passing true keeps this from being taken for
        // a trip across the screen.
        layout(true);
    }
}

// ---- touches ----

void WheelView::touchesBegan(const QPointF& location) {
    // Without this the next step would pull the wheel from under the finger.
    _stepTimer->stop();
    _touching = true;
    _touchStart = location;
    _speed = 0;
    layout(false);
}

void WheelView::touchesMoved(const QPointF& previous, const QPointF& location) {
    // Dragging by one icon width moves the wheel by one channel, to the left for higher channels.
    // The speed is a running mean with a quarter weight on the newest move, so one jerky event
    // does not decide the throw.
    const double d = (previous.x() - location.x()) / _iconSize;
    _speed = (d + 3 * _speed) / 4;
    _targetPosition -= d;
    layout(false);
}

void WheelView::touchesEnded(const QPointF& location) {
    _touching = false;
    const double e = location.x();
    // Compares just the start and the end and just sideways, so a drag that comes back to within
    // 20 counts as a tap.
    if (std::trunc(std::abs(e - _touchStart.x())) < 20) {
        // A tap picks the channel in front: the wheel settles on it first.
        _targetPosition = std::round(_targetPosition);
        layout(false);
        settle();
        // The pick may destroy the wheel, so nothing follows it. click() reads _channel, which the
        // layout above has brought up to date.
        click();
        return;
    }
    // Takes a fixed amount off the speed before it is scaled up, so a slow release does not throw
    // the wheel: 0.05 becomes 0, while 0.1 becomes 0.02 and then 0.6 channels.
    if (_speed > 0) {
        _speed = std::max(0.0, _speed - 0.08);
    } else {
        _speed = std::min(0.0, _speed + 0.08);
    }
    _speed *= 30;
    const double t0 = _targetPosition;
    // Rounds in the direction of the drag. To the left, -2.3 with a throw of 0.6 gives floor(-2.9)
    // = -3; to the right, -1.7 with -0.6 gives floor(-1.1) + 1 = -1.
    _targetPosition = std::floor(t0 - _speed) + (e > _touchStart.x() ? 1 : 0);
    if (std::abs(t0 - _targetPosition) < 1) {
        Animator::Options options;
        options.duration = 0.5;
        options.curve = Animator::curve(Animator::Curve::EaseOut);
        options.context = this;
        QPointer<WheelView> self(this);
        Animator::animate(
            options, [this]() { layout(false); },
            [self](bool) {
                // Settling waits for the end of the glide because it exchanges the items' places.
                // If a new touch has begun by then, settle() leaves the position alone.
                if (self) {
                    self->settle();
                }
            });
    } else {
        // layout() reads _targetPosition, so during the steps that walks along with _tempPosition
        // and the real goal is kept in _tempTarget.
        _tempPosition = t0;
        _tempTarget = _targetPosition;
        moveInSteps();
    }
}

void WheelView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // An event brings the current point alone, so the last one is kept to measure the move.
    _lastTouch = event->position();
    touchesBegan(_lastTouch);
}

void WheelView::mouseMoveEvent(QMouseEvent* event) {
    if (!_touching) {
        return;
    }
    const QPointF location = event->position();
    touchesMoved(_lastTouch, location);
    _lastTouch = location;
}

void WheelView::mouseReleaseEvent(QMouseEvent* event) {
    if (!_touching || event->button() != Qt::LeftButton) {
        return;
    }
    touchesEnded(event->position());
}

// ---- stepped moves ----

void WheelView::moveInSteps() {
    // Takes one step and starts the timer for the next. From -2.3 to -6 the distance is -3.7:
    // first -0.7 to reach a whole distance, then -1 and -1 at an even pace, and a last -1 that
    // slows down over 0.4 seconds.
    double d = _tempTarget - _tempPosition;
    if (std::abs(d) < kWhole) {
        // settle() refuses to work while this timer is active.
        _stepTimer->stop();
        _targetPosition = _tempTarget;
        layout(false);
        settle();
        return;
    }
    double step = 0;
    double duration = 0.05;
    Animator::Curve curve = Animator::Curve::Linear;
    if (!isWhole(d)) {
        step = d - std::trunc(d);
        // A part of a step takes the same part of the time, so the pace is that of the full steps.
        duration = 0.05 * std::abs(step);
    } else {
        d = std::round(d);
        if (d > 1) {
            step = 1;
        } else if (d < -1) {
            step = -1;
        } else {
            step = d;
            curve = Animator::Curve::EaseOut;
            duration = 0.4;
        }
    }
    _tempPosition += step;
    if (isWhole(_tempTarget - _tempPosition)) {
        // Keeps sums of fractional steps from drifting off the whole positions.
        _tempPosition = _tempTarget - std::round(_tempTarget - _tempPosition);
    }
    _targetPosition = _tempPosition;
    Animator::animate(duration, 0, Animator::curve(curve), [this]() { layout(false); });
    // The timer runs as long as the animation, so a step begins where the one before it ends.
    _stepTimer->start(duration, false, [this]() { moveInSteps(); });
}

// ---- tap and bounce ----

void WheelView::click() {
    // The card disappears at once through _albumHidden; clearing the tag lets the layouts of the
    // bounce bring the channel's own picture back.
    _speed = 0;
    _albumTag = -1;
    _albumHidden = true;
    update();
    // Compared before _lastChannel is updated below, or each pick would look repeated.
    const bool repeated = _channel == _lastChannel;
    QPointer<WheelView> self(this);
    ChannelView::reportPick(this, repeated);
    // The receiver of the pick may have closed the page and this wheel with it.
    if (!self) {
        return;
    }
    _lastChannel = _channel;
    bounce();
}

void WheelView::bounce() {
    // A new tap during a bounce starts it again from the beginning.
    _clickCounter = 0;
    _clickTimer->start(0.02, true, [this]() { clickPhysics(); });
}

void WheelView::clickPhysics() {
    int k = _clickCounter;
    // A sine wave of height 15 under a slowly falling envelope: at k = 3 the strength is about
    // 14.6 (back), at k = 9 about -11.9 (forward). It ends after one and a half waves, when k
    // reaches 19, which is about 0.38 seconds at 0.02 per tick.
    const float w = float(std::sin(0.5 * k) * 15);
    const double e = std::cos(0.1 * k) * 0.5 + 0.5;
    _clickStrength = float(e * double(w));
    k = k + 1;
    _clickCounter = k;
    if (k * 0.5 >= 3 * M_PI) {
        _clickTimer->stop();
        _clickStrength = 0;
    }
    layout(false);
}

bool WheelView::clickRunning() const {
    return _clickTimer->isActive();
}

bool WheelView::stepping() const {
    return _stepTimer->isActive();
}

// ---- album card ----

void WheelView::showAlbum(const QImage& image) {
    // Shows the art as a card on the current channel: it starts with the channel's picture and
    // fades to the art. A null image leaves things as they are.
    if (image.isNull()) {
        return;
    }
    Radio* r = radio();
    const int c = r ? r->currentChannel() : 0;
    QImage art = image;
    if (GFX::scale() > 1) {
        art.setDevicePixelRatio(GFX::scale());
    }
    art = IconImageView::roundedImageFromImage(GFX::resizeImage(art, QSizeF(200, 200)));
    if (_mirror) {
        art = IconImageView::mirroredImageFromImage(art);
    }
    _albumArtImage = art;
    if (c >= 0 && c < int(_icons.size())) {
        _albumChannelImage = _icons[size_t(c)];
    }
    _albumTag = c;
    _albumHidden = false;
    // An earlier flip may have left a face turned round; with both values at 0 turn() has no
    // effect.
    for (WheelItem* face : {_albumChannelView.get(), _albumArtView.get()}) {
        Animator::setProperty(face, "angle", 0.0);
        Animator::setProperty(face, "perspective", 0.0);
    }
    _albumView->modelAlpha = 1;
    Animator::setProperty(_albumView.get(), "alpha", 1.0);
    _albumChannelView->modelAlpha = 1;
    Animator::setProperty(_albumChannelView.get(), "alpha", 1.0);
    _albumArtView->modelAlpha = 0;
    Animator::setProperty(_albumArtView.get(), "alpha", 0.0);

    Animator::Options fade;
    fade.duration = 0.5;
    // The first album leaves the channel picture in view for five seconds; later ones fade in at
    // once.
    fade.delay = _firstAlbumShown ? 0 : 5.0;
    fade.context = this;
    _firstAlbumShown = true;
    Animator::animate(fade, [this]() {
        _albumChannelView->modelAlpha = 0;
        Animator::setProperty(_albumChannelView.get(), "alpha", 0.0);
        _albumArtView->modelAlpha = 1;
        Animator::setProperty(_albumArtView.get(), "alpha", 1.0);
    });
    // Without flipping, as with a single channel, the card stays on the art.
    if (_flippingEnabled) {
        _albumTimer->start(20, false, [this]() { flipToAlbum(); });
    }
    layout(false);
}

void WheelView::flipToAlbum() {
    // Art to channel picture.
    flip(_albumArtView.get(), _albumChannelView.get(), 3, false);
}

void WheelView::flipToChannel() {
    // Channel picture back to the art.
    flip(_albumChannelView.get(), _albumArtView.get(), 20, true);
}

// Turns one face away and the other in. toAlbum selects the call that follows, not the direction
// of this turn: the art face is followed by flipToAlbum() after 20 seconds, the channel picture by
// flipToChannel() after 3. Both times count from the start of the turn.
void WheelView::flip(WheelItem* from, WheelItem* to, double nextInterval, bool toAlbum) {
    if (toAlbum) {
        _albumTimer->start(nextInterval, false, [this]() { flipToAlbum(); });
    } else {
        _albumTimer->start(nextInterval, false, [this]() { flipToChannel(); });
    }
    // The face turning away starts flat under the perspective; the one coming in starts with its
    // back turned, nearly a half turn round.
    Animator::setProperty(from, "angle", 0.0);
    Animator::setProperty(from, "perspective", kPerspective);
    // Starting a little short of a half turn, the incoming face passes its edge at about 48% of
    // the way and the outgoing one at 50%, so a card in front does not vanish between them.
    Animator::setProperty(to, "angle", M_PI - 0.1);
    Animator::setProperty(to, "perspective", kPerspective);
    Animator::Options turn;
    turn.duration = 2.0;
    turn.context = this;
    Animator::animate(turn, [from, to]() {
        Animator::setProperty(to, "angle", 0.0);
        Animator::setProperty(to, "perspective", 0.0);
        Animator::setProperty(from, "angle", M_PI);
        Animator::setProperty(from, "perspective", 0.0);
        to->modelAlpha = 1;
        Animator::setProperty(to, "alpha", 1.0);
        from->modelAlpha = 0;
        Animator::setProperty(from, "alpha", 0.0);
    });
}

// Takes the card away and gives the place back to the channel's picture. Stopping the timer also
// ends the chain of flips.
void WheelView::showChannel() {
    _albumTimer->stop();
    _albumTag = -1;
    _albumView->modelAlpha = 0;
    Animator::setProperty(_albumView.get(), "alpha", 0.0);
    layout(false);
}

// This alpha and the next two are model values, which a fade is heading for; the painted ones
// below lie in between while it runs.
double WheelView::albumAlpha() const {
    return _albumView->modelAlpha;
}

double WheelView::albumChannelAlpha() const {
    return _albumChannelView->modelAlpha;
}

double WheelView::albumArtAlpha() const {
    return _albumArtView->modelAlpha;
}

double WheelView::paintedAlbumChannelAlpha() const {
    return _albumChannelView->alpha();
}

double WheelView::paintedAlbumArtAlpha() const {
    return _albumArtView->alpha();
}

bool WheelView::albumTimerActive() const {
    return _albumTimer->isActive();
}

double WheelView::albumTimerInterval() const {
    return _albumTimer->interval();
}

// ---- channel changes and hiding ----

void WheelView::radioChannelChanged() {
    Radio* r = radio();
    // Set before showChannel(), whose layout then already places the new channel in front.
    _targetPosition = -(r ? r->currentChannel() : 0);
    showChannel();
    settle();
}

void WheelView::setWheelHidden(bool hidden) {
    // Layouts and timers go on while the wheel is hidden, so it is up to date when it returns.
    _wheelHidden = hidden;
    update();
}

// ---- pictures ----

void WheelView::setChannels() {
    QPointer<WheelView> self(this);
    DelayedCall::after(this, 1.0, [self]() {
        if (self) {
            self->setChannelsDelayed();
        }
    });
}

void WheelView::setChannelsDelayed() {
    // The worker gets its own copy of the channel list and of which pictures are still missing;
    // _icons stays on this thread.
    Radio* r = radio();
    const QVariantList channels = r ? r->channels() : QVariantList();
    // Limited by both lists, so an index is valid in the channel list as well as in _icons.
    const int n = int(std::min<qsizetype>(channels.size(), qsizetype(_icons.size())));
    if (n == 0) {
        return;
    }
    std::vector<bool> missing;
    for (int b = 0; b < n; ++b) {
        missing.push_back(sameImage(_icons[size_t(b)], _dummyImage));
    }
    const int g = int(200 * GFX::scale());
    // A single picture is drawn at its own size, so it is left as it was read.
    const bool resize = channels.size() > 1;
    // The last channel comes first, then 0 and up: for n = 5 the order is 4, 0, 1, 2, 3.
    auto index = [n](int step) { return step == 0 ? n - 1 : step - 1; };
    // The old loader is ended before a new one is made, so two of them do not hand over pictures
    // at once.
    _loader.reset();
    _loader = std::make_unique<HandOverLoader>(
        this, n,
        [channels, missing, g, resize, index](int step,
                                              const std::atomic<bool>& cancelled) -> std::optional<QVariant> {
            const int b = index(step);
            Globals* globals = Globals::shared();
            if (!missing[size_t(b)] || cancelled || !globals) {
                return std::nullopt;
            }
            const QString name = Records::text(Records::map(channels[b]).value(QStringLiteral("picture")));
            QImage image = globals->loadImage(name);
            if (image.isNull()) {
                // The slot keeps its placeholder, so a later setChannelsDelayed() counts it as
                // missing and tries again.
                return std::nullopt;
            }
            if (resize) {
                const double scale = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
                if (int(scale * image.width()) != g) {
                    image = GFX::resizeImage(image, QSizeF(200, 200));
                }
                if (!name.toLower().endsWith(QStringLiteral("png"))) {
                    image = IconImageView::roundedImageFromImage(image);
                }
            }
            return QVariant::fromValue(image);
        },
        [this, index](int step, const QVariant& item) {
            newIconWithParams(index(step), item.value<QImage>());
        });
    _loader->start();
}

void WheelView::newIconWithParams(int index, const QImage& image) {
    if (index < 0 || index >= int(_icons.size()) || image.isNull()) {
        return;
    }
    // The worker delivers pictures without a reflection; it is added here so that the size matches
    // the other slots. From now on the slot no longer counts as a placeholder.
    _icons[size_t(index)] = _mirror ? IconImageView::mirroredImageFromImage(image) : image;
    layout(false);
    emit iconChanged(index);
}

// Before the first start there is no loader, and both this and loaderFinished() return false.
bool WheelView::loaderRunning() const {
    return _loader && !_loader->isFinished();
}

bool WheelView::loaderFinished() const {
    return _loader && _loader->isFinished();
}

// ---- accessors ----

WheelView::IconState WheelView::iconState(int index) const {
    // The index counts the wheel's items, not the channels; an item shows changing channels as the
    // wheel turns.
    if (index < 0 || index >= int(_items.size())) {
        return IconState();
    }
    return _items[size_t(index)]->state;
}

WheelView::Matrix4 WheelView::paintedMatrix(int index) const {
    if (index < 0 || index >= int(_items.size())) {
        return Matrix4();
    }
    return _items[size_t(index)]->placement();
}

QSizeF WheelView::iconViewSize() const {
    if (_numIconViews == 1) {
        return QSizeF(2 * _centre.x(), height());
    }
    return QSizeF(_iconSize, _mirror ? 1.5 * _iconSize : _iconSize);
}

QImage WheelView::icon(int index) const {
    return index >= 0 && index < int(_icons.size()) ? _icons[size_t(index)] : QImage();
}

bool WheelView::isPlaceholder(int index) const {
    return index >= 0 && index < int(_icons.size()) && sameImage(_icons[size_t(index)], _dummyImage);
}

// ---- painting ----

void WheelView::paintItem(QPainter& painter, const WheelItem& item, const QImage& image, const QSizeF& size,
                          bool unscaled, const QTransform& inner, double alpha) const {
    // Draws one picture at its painted place. inner is the turn of a card face and does nothing
    // for ordinary items.
    if (image.isNull() || alpha <= 0) {
        return;
    }
    const QSizeF drawn = unscaled ? image.deviceIndependentSize() : size;
    const QRectF rect(_centre.x() - drawn.width() / 2, _centre.y() - drawn.height() / 2, drawn.width(),
                      drawn.height());
    // The leftmost matrix acts first: the centre moves to the origin, so the face turns about its
    // own middle, then the item is placed, and the last step moves the origin back.
    const QTransform transform = QTransform::fromTranslate(-_centre.x(), -_centre.y()) * inner *
                                 item.placement().planeTransform() *
                                 QTransform::fromTranslate(_centre.x(), _centre.y());
    // The back side is not drawn: a face turned away maps its corners the other way round.
    const QPolygonF corners = transform.map(QPolygonF(rect));
    // Twice the signed area. Corners in the order of a face seen from the front give a positive
    // sum, as the unit square gives 2 with y pointing down; mirrored they give -2, and a face seen
    // edge-on gives 0.
    double area = 0;
    for (int i = 0; i < corners.size(); ++i) {
        const QPointF a = corners[i];
        const QPointF b = corners[(i + 1) % corners.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    if (area <= 0) {
        return;
    }
    painter.save();
    // Combined with the painter's transform rather than replacing it.
    painter.setTransform(transform, true);
    painter.setOpacity(std::clamp(alpha, 0.0, 1.0));
    painter.drawImage(rect, image);
    painter.restore();
}

void WheelView::paintEvent(QPaintEvent*) {
    if (_wheelHidden) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool unscaled = _numIconViews == 1;
    const QSizeF size = iconViewSize();
    // Farther pictures first, so that the nearer ones cover them.
    std::vector<const WheelItem*> order;
    for (const auto& item : _items) {
        if (!item->hidden) {
            order.push_back(item.get());
        }
    }
    // Equal depths are common, as the neighbours on both sides rest at z = -100. A stable sort
    // keeps them in item order, so overlapping pictures do not swap between repaints.
    std::stable_sort(order.begin(), order.end(),
                     [](const WheelItem* a, const WheelItem* b) { return a->tz() < b->tz(); });
    for (const WheelItem* item : order) {
        paintItem(painter, *item, item->image, size, unscaled, QTransform(), item->alpha());
    }
    // The card is painted after the items and so lies over them. Both faces use its place, and
    // their alphas are multiplied by its own, so fading the card fades both.
    if (!_albumHidden && _albumView->alpha() > 0) {
        const WheelItem& card = *_albumView;
        paintItem(painter, card, _albumChannelImage, size, unscaled,
                  _albumChannelView->turn().planeTransform(), card.alpha() * _albumChannelView->alpha());
        paintItem(painter, card, _albumArtImage, size, unscaled, _albumArtView->turn().planeTransform(),
                  card.alpha() * _albumArtView->alpha());
    }
}

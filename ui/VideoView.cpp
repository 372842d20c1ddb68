/*
 * Lays out a picture page and runs one full-screen clip at a time: a tap starts the spinner,
 * startPlaying() follows after a short delay, and the playback-finished notification ends the
 * round. _player ties these steps together: while it is set further taps do nothing, and it tells
 * this page's clip from those of other pages. A clip is taken down through VideoListView both when
 * it finishes and when the page is destroyed during play.
 */
#include "VideoView.h"

#include "core/Globals.h"
#include "core/playback/Radio.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/Animator.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/MoviePlayerController.h"
#include "platform/views/View.h"
#include "platform/views/ViewController.h"
#include "ui/RotateViewController.h"
#include "ui/TitleView.h"
#include "ui/VideoListView.h"

#include <QTransform>

#include <cmath>

namespace {

QRect centredRect(const QPointF& centre, const QSizeF& size) {
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height())
        .toRect();
}

}  // namespace

QImage VideoView::flippedImage(const QImage& image) {
    if (image.isNull()) {
        return image;
    }
    QImage flipped = image.mirrored(false, true);
    // The ratio goes along with the pixels, so that picture and reflection measure the same in
    // points.
    flipped.setDevicePixelRatio(image.devicePixelRatio());
    return flipped;
}

VideoView::VideoView(const QRect& frame, const QImage& icon, const QUrl& url, QWidget* parent)
    : QWidget(parent), _url(url) {
    setGeometry(frame);
    const double w = frame.width();
    const double h = frame.height();
    _titleView = new TitleView(QRect(0, 0, frame.width(), int(kTitleBarHeight)), this);

    // The picture, and under it its reflection with a gap of one point.
    const double ratio = icon.isNull() || icon.devicePixelRatio() <= 0 ? 1 : icon.devicePixelRatio();
    // The layout works in points: 400 pixels at a ratio of 2 give 200.
    const QSizeF size = QSizeF(icon.size()) / ratio;
    const double p = size.height();
    _picture = new ImageView(icon, this);
    // With h = 480 and p = 200 the picture is centred at 240 and covers 140 to 340; the reflection
    // is centred at 441 and starts at 341.
    _picture->setGeometry(centredRect(QPointF(w / 2, h / 2 - p / 4 + 50), size));
    _reflection = new ImageView(flippedImage(icon), this);
    _reflection->setGeometry(centredRect(QPointF(w / 2, h / 2 + 3 * p / 4 + 51), size));
    View::setBackgroundColor(_reflection, QColor::fromRgbF(0, 0, 0.5f, 0.3f));
    Animator::setAlpha(_reflection, kReflectionAlpha);

    _button = new Button(this);
    // Created after the pictures and the title bar, so it lies over them and takes taps on the
    // whole page; the spinner is raised above it further down.
    _button->setGeometry(0, 0, frame.width(), frame.height());
    _button->onTouchUpInside([this](Button&) { buttonPressed(); });

    NotificationCenter::defaultCenter().addObserver(
        this, MoviePlayerController::PlaybackDidFinishNotification,
        [this](const QVariant& object) { playerDidExit(object); });

    _activity = Globals::activityIndicatorView();
    _activity->setParent(this);
    _activity->setHidesWhenStopped(true);
    _activity->setGeometry(centredRect(QPointF(w / 2, h / 2 - p / 4 + 50), QSizeF(_activity->size())));
    _activity->stopAnimating();
    _activity->raise();
}

VideoView::~VideoView() {
    if (_player) {
        // The player still refers to the presented controller, so the presentation is undone
        // before the player goes.
        VideoListView::dismissPlayer(_player, _viewController, this);
        delete _player.data();
    }
}

void VideoView::setTitle(const QString& title) {
    _title = title;
    _titleView->setText(title);
}

QString VideoView::title() const {
    return _title;
}

void VideoView::buttonPressed() {
    if (_player) {
        return;
    }
    _activity->startAnimating();
    DelayedCall::after(this, kStartDelay, [this]() { startPlaying(); });
}

void VideoView::startPlaying() {
    // Two taps within kStartDelay schedule two calls. The second one stops here; otherwise it
    // would find the radio already silent and overwrite _wasPlaying with false.
    if (_player) {
        return;
    }
    Globals* g = Globals::shared();
    Radio* radio = g ? g->radio() : nullptr;
    _wasPlaying = radio && radio->playing();
    if (radio) {
        radio->stop();
    }
    auto* player = new MoviePlayerController(_url, this);
    player->setFullscreen(true);
    // Set before play(), so that playerDidExit() can recognise this clip from its first moment on.
    _player = player;
    ViewController* root = g ? g->viewController() : nullptr;
    if (player->view() && root) {
        auto* controller = new RotateViewController();
        _viewController = controller;
        VideoListView::presentPlayer(*player, *controller, *root);
    }
    player->setControlStyle(MoviePlayerController::ControlStyle::Fullscreen);
    player->play();
}

void VideoView::playerDidExit(const QVariant& object) {
    _activity->stopAnimating();
    MoviePlayer* finished = MoviePlayer::fromNotificationObject(object);
    if (!_player || finished != _player.data()) {
        return;  // another page's player
    }
    VideoListView::dismissPlayer(_player, _viewController, this);
    _viewController.clear();
    // Posted from inside the player: it goes once the post is over.
    _player->deleteLater();
    // An empty _player lets the next tap start the clip again.
    _player.clear();
    if (_wasPlaying) {
        _wasPlaying = false;
        if (Globals* g = Globals::shared(); g && g->radio()) {
            g->radio()->playLastChannel();
        }
    }
}

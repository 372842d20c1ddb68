// The single-video page: a picture of the video with its reflection under a title bar; a tap anywhere
// plays the video full screen in a RotateViewController on the root controller. While it plays the
// radio is stopped; when this page's own clip ends (its end, an error or Done), the last channel starts
// again if the radio was playing before. Ends of other pages' players change nothing but the spinner.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>
#include "platform/views/MoviePlayerController.h"
#include "platform/views/ViewController.h"

class ActivityIndicatorView;
class Button;
class ImageView;
class TitleView;

class VideoView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTitleBarHeight = 44;
    static constexpr double kStartDelay = 0.1;
    static constexpr double kReflectionAlpha = 0.3;

    VideoView(const QRect& frame, const QImage& icon, const QUrl& url, QWidget* parent = nullptr);
    ~VideoView() override;

    Q_INVOKABLE void setTitle(const QString& title);
    Q_INVOKABLE QString title() const;

    // The tap: starts the spinner and plays after kStartDelay.
    void buttonPressed();
    // Stops the radio (remembering whether it played) and plays the video.
    void startPlaying();
    // The movie-playback-finished notification of any player.
    void playerDidExit(const QVariant& player);

    QUrl url() const { return _url; }
    TitleView* titleView() const { return _titleView; }
    ImageView* pictureView() const { return _picture; }
    ImageView* reflectionView() const { return _reflection; }
    Button* button() const { return _button; }
    ActivityIndicatorView* activity() const { return _activity; }
    MoviePlayerController* player() const { return _player.data(); }
    ViewController* playerController() const { return _viewController.data(); }
    bool wasPlaying() const { return _wasPlaying; }

    // The picture turned upside down.
    static QImage flippedImage(const QImage& image);

private:
    QUrl _url;
    QString _title;
    TitleView* _titleView = nullptr;
    ImageView* _picture = nullptr;
    ImageView* _reflection = nullptr;
    Button* _button = nullptr;
    ActivityIndicatorView* _activity = nullptr;
    QPointer<MoviePlayerController> _player;
    QPointer<ViewController> _viewController;
    bool _wasPlaying = false;
};

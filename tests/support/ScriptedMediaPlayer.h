// A media player that plays by a script on the application clock: ready after a set time (or never),
// its position following Clock while it plays (optionally stalling at a position), its duration unknown
// (NaN) until a set time, and its end or failure when the test asks. A video player has a coloured
// picture. What it was asked is kept in a probe the test holds, which outlives the player.
#pragma once

#include "platform/audio/MediaPlayer.h"
#include "platform/foundation/Clock.h"

#include <QColor>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

namespace testsupport {

class ScriptedMediaPlayer : public MediaPlayer {
public:
    struct Script {
        double readyAfter = 0;          // seconds after it was made; below 0: never ready
        double duration = 30;           // the item's length; NaN: never known
        double durationKnownAfter = 0;  // seconds after it was made; below 0: never known
        double stallAt = -1;            // the position it stops at; below 0: never stalls
        bool video = false;
        QColor colour = Qt::blue;  // the picture of a video
    };

    // What the player was asked, for the test to read after the player has gone.
    struct Probe {
        QUrl url;
        int plays = 0;
        int pauses = 0;
        bool destroyed = false;
        double startedAt = -1;  // application seconds when it first played; -1 before
        QPointer<QWidget> picture;
    };

    ScriptedMediaPlayer(const QUrl& url, const Script& script, std::shared_ptr<Probe> probe = nullptr)
        : _url(url), _script(script), _made(Clock::seconds()),
          _probe(probe ? std::move(probe) : std::make_shared<Probe>()) {
        _probe->url = url;
        if (script.video) {
            _picture = new QWidget;
            _picture->setAutoFillBackground(true);
            QPalette palette = _picture->palette();
            palette.setColor(QPalette::Window, script.colour);
            _picture->setPalette(palette);
            _probe->picture = _picture;
        }
    }

    ~ScriptedMediaPlayer() override {
        _probe->destroyed = true;
        delete _picture.data();  // unless its holder deleted it before
    }

    QUrl url() const override { return _url; }
    bool isReady() const override { return !_failed && readyTime() >= 0 && Clock::seconds() >= readyTime(); }
    bool hasFailed() const override { return _failed; }
    QString errorString() const override { return _failed ? QStringLiteral("scripted failure") : QString(); }

    void play() override {
        ++_probe->plays;
        if (_wantsPlay) {
            return;
        }
        _wantsPlay = true;
        if (readyTime() >= 0) {
            _runningSince = std::max(Clock::seconds(), readyTime());
            if (_probe->startedAt < 0) {
                _probe->startedAt = _runningSince;
            }
        }
    }
    void pause() override {
        ++_probe->pauses;
        _played = position();
        _runningSince = -1;
        _wantsPlay = false;
    }
    bool isPlaying() const override { return _runningSince >= 0 && Clock::seconds() >= _runningSince; }

    double position() const override {
        double position = _played;
        if (_runningSince >= 0) {
            position += std::max(0.0, Clock::seconds() - _runningSince);
        }
        if (_script.stallAt >= 0) {
            position = std::min(position, _script.stallAt);
        }
        if (std::isfinite(_script.duration)) {
            position = std::min(position, _script.duration);
        }
        return position;
    }
    double duration() const override {
        const bool known = _script.durationKnownAfter >= 0 && Clock::seconds() >= _made + _script.durationKnownAfter;
        return known ? _script.duration : unknownDuration();
    }
    QWidget* videoView() const override { return _picture; }

    // On demand: the end and the failure callbacks.
    void end() { reportEnd(); }
    void fail() {
        _failed = true;
        _runningSince = -1;
        reportFailure();
    }

    std::shared_ptr<Probe> probe() const { return _probe; }

private:
    double readyTime() const { return _script.readyAfter < 0 ? -1 : _made + _script.readyAfter; }

    QUrl _url;
    Script _script;
    double _made;
    std::shared_ptr<Probe> _probe;
    QPointer<QWidget> _picture;
    double _played = 0;
    double _runningSince = -1;
    bool _wantsPlay = false;
    bool _failed = false;
};

}  // namespace testsupport

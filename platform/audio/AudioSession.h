// The audio session: the application's category and activation, and interruptions (another
// application or a call taking the audio), which the executable's control input can raise.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AudioSession : public QObject {
    Q_OBJECT
public:
    static AudioSession& shared();

    void setCategory(const QString& category);  // "MediaPlayback", "Ambient", ...
    QString category() const { return _category; }
    bool setActive(bool active);
    bool isActive() const { return _active; }

    // Called on the main thread: true at the start of an interruption, false at its end.
    void setInterruptionListener(QObject* context, std::function<void(bool begins)> listener);
    void beginInterruption();
    void endInterruption();
    bool isInterrupted() const { return _interrupted; }

private:
    QString _category;
    bool _active = false;
    bool _interrupted = false;
    QObject* _context = nullptr;
    std::function<void(bool)> _listener;
};

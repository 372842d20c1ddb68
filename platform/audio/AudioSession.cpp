/*
 * Keeps the process-wide audio category and active state, and reports interruptions to a single
 * listener, with a flag that makes repeated begins or ends notify nobody twice.
 */
#include "AudioSession.h"

#include "platform/foundation/RunLoop.h"

#include <QPointer>

AudioSession& AudioSession::shared() {
    static AudioSession session;
    return session;
}

void AudioSession::setCategory(const QString& category) {
    _category = category;
}

bool AudioSession::setActive(bool active) {
    if (active && _interrupted) {
        return false;  // the interrupting party holds the audio
    }
    _active = active;
    return true;
}

void AudioSession::setInterruptionListener(QObject* context, std::function<void(bool)> listener) {
    _context = context;
    _listener = std::move(listener);
    if (context) {
        connect(context, &QObject::destroyed, this, [this, context]() {
            // A context replaced by a later call keeps its connection, so its destruction must not
            // clear the newer listener.
            if (_context == context) {
                _context = nullptr;
                _listener = nullptr;
            }
        });
    }
}

void AudioSession::beginInterruption() {
    if (_interrupted) {
        return;
    }
    _interrupted = true;
    _active = false;
    if (_listener && _context) {
        _listener(true);
    }
}

void AudioSession::endInterruption() {
    if (!_interrupted) {
        return;
    }
    // Cleared before the listener runs, so that it can call setActive(true), which is refused
    // during an interruption; activation is not restored here.
    _interrupted = false;
    if (_listener && _context) {
        _listener(false);
    }
}

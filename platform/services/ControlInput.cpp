/*
 * Runs text commands, one per line, that drive the application from outside: they change its
 * state, deliver events and notifications, touch the key window, or press dialog buttons. Bytes
 * from a pipe, standard input or a regular file gather in _pending; takeLines() cuts them into
 * lines, enqueue() puts them in _queue, and drain() runs them strictly in order. A drag, wait or
 * waitfor sets _waiting, which holds the queue until its own callback clears the flag and drains
 * again. Each outcome goes to _report when one is set.
 */
#include "ControlInput.h"

#include "platform/audio/AudioSession.h"
#include "platform/foundation/DeviceOrientation.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/LocationManager.h"
#include "platform/views/ActionSheet.h"
#include "platform/views/AlertView.h"
#include "platform/views/Application.h"
#include "platform/views/ComposeSheet.h"
#include "platform/views/Event.h"
#include "platform/views/ShareSheet.h"
#include "platform/views/Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Registers the built-in commands. A handler receives the words after the command name, returns
// whether it succeeded, and may put text in *m, which drain() passes to _report. That text is
// mostly an error, but alert also uses it for its answer.
ControlInput::ControlInput(QObject* parent) : QObject(parent) {
    // Looked up at each run, not once here, so commands can be registered before the application
    // object exists. Until then the handlers that need it return false.
    auto app = []() { return Application::shared(); };
    addCommand(QStringLiteral("background"), [app](const QStringList&, QString* m) {
        if (!app()) return false;
        app()->enterBackground();
        return true;
    });
    addCommand(QStringLiteral("foreground"), [app](const QStringList&, QString* m) {
        if (!app()) return false;
        app()->enterForeground();
        return true;
    });
    addCommand(QStringLiteral("memorywarning"), [app](const QStringList&, QString* m) {
        if (!app()) return false;
        app()->deliverMemoryWarning();
        return true;
    });
    addCommand(QStringLiteral("remote"), [app](const QStringList& args, QString* m) {
        if (args.size() != 1 || !app()) {
            *m = QStringLiteral("usage: remote N|play|pause|stop|toggle|next|previous");
            return false;
        }
        // The buttons the platform delivers, by name or by event subtype.
        const int index = int(remoteButtons().indexOf(args[0]));
        bool number = false;
        // A name gives its subtype by position: "next" has index 4, so 100 + 4 = 104. Anything
        // else must parse as a number, and "104" then selects the same button.
        const int subtype = index >= 0 ? Event::RemoteControlPlay + index : args[0].toInt(&number);
        if (index < 0 &&
            (!number || subtype < Event::RemoteControlPlay || subtype > Event::RemoteControlPreviousTrack)) {
            *m = QStringLiteral("unknown button (100 to 105, or play, pause, stop, toggle, next, previous)");
            return false;
        }
        if (!app()->deliverRemoteControlEvent(subtype)) {
            *m = QStringLiteral("remote-control events are not received");
            return false;
        }
        return true;
    });
    addCommand(QStringLiteral("push"), [app](const QStringList& args, QString* m) {
        if (args.size() != 1 || !app()) {
            *m = QStringLiteral("usage: push FILE");
            return false;
        }
        // Arguments are split at spaces, so a path containing one arrives as two words and gets
        // the usage text. readDictionary() has already set the message when it returns an empty
        // map.
        const QVariantMap payload = readDictionary(args[0], m);
        if (payload.isEmpty()) {
            return false;
        }
        app()->deliverRemoteNotification(payload);
        return true;
    });
    addCommand(QStringLiteral("notification"), [app](const QStringList& args, QString* m) {
        if (args.size() != 1 || !app()) {
            *m = QStringLiteral("usage: notification FILE");
            return false;
        }
        const QVariantMap dictionary = readDictionary(args[0], m);
        if (dictionary.isEmpty()) {
            return false;
        }
        app()->deliverLocalNotification(LocalNotification::fromDictionary(dictionary));
        return true;
    });
    addCommand(QStringLiteral("tap"), [](const QStringList& args, QString* m) {
        bool okx = false, oky = false;
        // value() yields an empty string for a missing word, which fails to parse, so reading both
        // coordinates before checking the count is harmless.
        const double x = args.value(0).toDouble(&okx);
        const double y = args.value(1).toDouble(&oky);
        Window* window = Window::keyWindow();
        if (args.size() != 2 || !okx || !oky || !window) {
            *m = QStringLiteral("usage: tap X Y");
            return false;
        }
        if (!window->tap(QPointF(x, y))) {
            *m = QStringLiteral("nothing there");
            return false;
        }
        return true;
    });
    addCommand(QStringLiteral("drag"), [this](const QStringList& args, QString* m) {
        double values[5] = {};
        bool ok = args.size() == 5;
        for (int i = 0; ok && i < 5; ++i) {
            values[i] = args[i].toDouble(&ok);
            ok = ok && std::isfinite(values[i]);
        }
        Window* window = Window::keyWindow();
        if (!ok || values[4] < 0 || !window) {
            *m = QStringLiteral("usage: drag X1 Y1 X2 Y2 SECONDS");
            return false;
        }
        // The drag ends after this handler has returned, and this object may be destroyed by then;
        // the callback checks the pointer before touching any member.
        QPointer<ControlInput> self(this);
        // As a touch screen reports a finger: a move every 1/60 s, also when the event loop is late.
        const bool started = window->drag(
            QPointF(values[0], values[1]), QPointF(values[2], values[3]), values[4],
            [self]() {
                if (!self) {
                    return;
                }
                // Later lines run once the touch has ended.
                self->_waiting = false;
                // The next line runs from a fresh turn of the event loop, not from inside the
                // window's own drag callback.
                QTimer::singleShot(0, self.data(), [self]() {
                    if (self) {
                        self->drain();
                    }
                });
            },
            Window::Moves::Steady);
        if (!started) {
            *m = QStringLiteral("nothing there");
            return false;
        }
        // Back in drain(), the loop sees this flag and leaves the following lines queued. A drag
        // that did not start leaves it clear, so the script goes on at once.
        _waiting = true;
        return true;
    });
    addCommand(QStringLiteral("screenshot"), [](const QStringList& args, QString* m) {
        Window* window = Window::keyWindow();
        if (args.size() != 1 || !window) {
            *m = QStringLiteral("usage: screenshot FILE");
            return false;
        }
        if (!window->saveScreenshot(args[0], DeviceProfile::current().scale)) {
            *m = QStringLiteral("not written");
            return false;
        }
        return true;
    });
    addCommand(QStringLiteral("interruption"), [](const QStringList& args, QString* m) {
        if (args.value(0) == QLatin1String("begin")) {
            AudioSession::shared().beginInterruption();
        } else if (args.value(0) == QLatin1String("end")) {
            AudioSession::shared().endInterruption();
        } else {
            *m = QStringLiteral("usage: interruption begin|end");
            return false;
        }
        return true;
    });
    addCommand(QStringLiteral("location"), [](const QStringList& args, QString* m) {
        // okHeading starts out true because the heading is optional: with two words it is never
        // parsed and stays 0.
        bool okLatitude = false, okLongitude = false, okHeading = true;
        const QGeoCoordinate coordinate(args.value(0).toDouble(&okLatitude),
                                        args.value(1).toDouble(&okLongitude));
        const double heading = args.size() > 2 ? args[2].toDouble(&okHeading) : 0;
        // isValid() refuses a latitude beyond 90 degrees or a longitude beyond 180 either way, so
        // "location 91 0" gets the usage text.
        if (args.size() < 2 || args.size() > 3 || !okLatitude || !okLongitude || !okHeading ||
            !coordinate.isValid() || !std::isfinite(heading)) {
            *m = QStringLiteral("usage: location LAT LON [HEADING]");
            return false;
        }
        LocationManager::setFixedPosition(coordinate, heading);
        return true;
    });
    addCommand(QStringLiteral("orientation"), [](const QStringList& args, QString* m) {
        bool ok = false;
        const int orientation = args.value(0).toInt(&ok);
        // The call in the condition is what changes the orientation. It is reached only with
        // exactly one numeric word, and its own refusal ends in the same usage text.
        if (args.size() != 1 || !ok || !DeviceOrientation::set(orientation)) {
            *m = QStringLiteral("usage: orientation N (1 to 6)");
            return false;
        }
        return true;
    });
    addCommand(QStringLiteral("alert"), [](const QStringList& args, QString* m) {
        // The frontmost of each kind; of those, the one on top of the modal stack, else an alert, else
        // the first of the others in this order.
        struct Shown {
            ChoiceDialog* dialog;
            QString kind;
            QString title;
            // Only alerts fill this in; the default lets the other kinds be listed with three
            // values.
            QString message = QString();
        };
        QList<Shown> shown;
        if (AlertView* alert = AlertView::frontmost()) {
            shown.append({alert, QStringLiteral("alert"), alert->title(), alert->message()});
        }
        if (ActionSheet* sheet = ActionSheet::frontmost()) {
            shown.append({sheet, QStringLiteral("action sheet"), sheet->title()});
        }
        if (ShareSheet* sheet = ShareSheet::frontmost()) {
            shown.append({sheet, QStringLiteral("share sheet"), sheet->text()});
        }
        if (ComposeSheet* sheet = ComposeSheet::frontmost()) {
            shown.append({sheet, QStringLiteral("compose sheet"), sheet->title()});
        }
        bool ok = false;
        const int index = args.value(0).toInt(&ok);
        // Without an argument toInt() also fails, so a failed parse counts as an error only when a
        // word was given. No word at all means describe the dialog instead of pressing a button.
        if (args.size() > 1 || (args.size() == 1 && !ok)) {
            *m = QStringLiteral("usage: alert [N]");
            return false;
        }
        if (shown.isEmpty()) {
            *m = QStringLiteral("no alert is shown");
            return false;
        }
        // The first entry is the fallback. The loop replaces it only when one of the listed
        // dialogs is the active modal widget, so an action sheet opened over an alert is the one
        // chosen.
        Shown chosen = shown.first();
        for (const Shown& candidate : std::as_const(shown)) {
            if (QApplication::activeModalWidget() == candidate.dialog) {
                chosen = candidate;
            }
        }
        // The answer is a single line, such as: alert "Delete?" "This cannot be undone" | 0:
        // Cancel | 1: OK. The numbers are the ones that "alert N" takes, and an empty message is
        // left out.
        if (args.isEmpty()) {
            QString head = chosen.kind + QStringLiteral(" \"") + chosen.title + QLatin1Char('"');
            if (!chosen.message.isEmpty()) {
                head += QStringLiteral(" \"") + chosen.message + QLatin1Char('"');
            }
            QStringList parts{head};
            for (int i = 0; i < chosen.dialog->numberOfButtons(); ++i) {
                parts.append(QString::number(i) + QStringLiteral(": ") +
                             chosen.dialog->buttonTitleAtIndex(i));
            }
            *m = parts.join(QStringLiteral(" | "));
            return true;
        }
        if (!chosen.dialog->pressButton(index)) {
            *m = QStringLiteral("no such button");
            return false;
        }
        return true;
    });
    addCommand(QStringLiteral("quit"), [](const QStringList&, QString*) {
        // quit() asks the event loop to end and then returns, so this command is still reported,
        // and drain() carries on with lines already queued until control is back in the loop.
        QCoreApplication::quit();
        return true;
    });
}

ControlInput::~ControlInput() {
    closeInput();
}

// A second registration under the same name replaces the first. "wait" and "waitfor" cannot be
// overridden this way, since drain() handles them before it looks here.
void ControlInput::addCommand(const QString& name, Command command) {
    _commands[name] = std::move(command);
}

QStringList ControlInput::commands() const {
    // These two are not in _commands because drain() carries them out itself, so they are added by
    // hand.
    QStringList names{QStringLiteral("wait"), QStringLiteral("waitfor")};
    for (const auto& [name, command] : _commands) {
        names.append(name);
    }
    names.sort();
    return names;
}

// The order is a contract: the remote command adds a name's index to Event::RemoteControlPlay, so
// moving an entry would send a different button.
QStringList ControlInput::remoteButtons() {
    // Event::RemoteControlPlay (100) to Event::RemoteControlPreviousTrack (105).
    return {QStringLiteral("play"),   QStringLiteral("pause"), QStringLiteral("stop"),
            QStringLiteral("toggle"), QStringLiteral("next"),  QStringLiteral("previous")};
}

// Returns a descriptor that the caller must close, or -1 with the system's reason in error. "-"
// stands for standard input, which is already open.
int ControlInput::openInput(const QString& path, QString* error) {
    if (path == QLatin1String("-")) {
        return STDIN_FILENO;
    }
    // A named pipe waits here for its writer, as reading it would.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && error) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    }
    return fd;
}

bool ControlInput::start(const QString& path, QString* error) {
    // Checked before opening, because start(fd) would refuse a second descriptor and nothing would
    // then close it.
    if (_started) {
        return false;
    }
    const int fd = openInput(path, error);
    return fd >= 0 && start(fd);
}

// Takes over the descriptor on success; closeInput() closes it later unless it is standard input.
// _started is not reset when the input ends, so one object reads one input.
bool ControlInput::start(int fd) {
    if (_started || fd < 0) {
        return false;
    }
    _started = true;
    _fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // A regular file is always readable: waiting on it would spin. What it holds now is the input.
        char buffer[4096];
        ssize_t n;
        // An interrupted read is retried. Any other error ends the loop as end of file does, and
        // what was read until then still runs.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                _pending.append(buffer, int(n));
            }
        }
        closeInput();
        // From the event loop, as lines from a pipe run.
        QTimer::singleShot(0, this, [this]() { takeLines(true); });
        return true;
    }
    _notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, [this]() { readAvailable(); });
    return true;
}

void ControlInput::readAvailable() {
    // One read per wake-up: the descriptor is readable, so it does not block.
    char buffer[4096];
    const ssize_t n = ::read(_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    // Zero means that the input has ended, for a pipe that its writers have closed it; a real read
    // error is treated alike.
    if (n <= 0) {
        // Closed before the last lines run: a descriptor at its end stays readable, so the
        // notifier would keep firing in any event loop a command starts.
        closeInput();  // end of input: the application goes on
        takeLines(true);
        return;
    }
    _pending.append(buffer, int(n));
    takeLines(false);
}

// Splits off complete lines and keeps the remainder for the next read: "tap 10 20\nwa" runs the
// tap and leaves "wa" until "it 1\n" arrives. Decoding whole lines only also keeps a UTF-8
// character intact when two reads split it. With atEnd, a last line without a newline counts too.
void ControlInput::takeLines(bool atEnd) {
    QPointer<ControlInput> self(this);
    int nl;
    // enqueue() may run the command at once, and the command may destroy this object; self is
    // tested before _pending is touched again.
    while (self && (nl = _pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(_pending.left(nl)).trimmed();
        // Removed before it runs, so a nested call made while the command is busy does not find
        // the same line again.
        _pending.remove(0, nl + 1);
        if (!line.isEmpty()) {
            enqueue(line);
        }
    }
    if (self && atEnd) {
        const QString rest = QString::fromUtf8(_pending).trimmed();
        _pending.clear();
        if (!rest.isEmpty()) {
            enqueue(rest);
        }
    }
}

// May be called repeatedly. The notifier goes first so that it never watches a closed descriptor,
// and the comparison skips both standard input (0) and the "none" value (-1).
void ControlInput::closeInput() {
    _notifier.reset();
    if (_fd > STDIN_FILENO) {
        ::close(_fd);
    }
    _fd = -1;
}

// Goes through the queue even when nothing is waiting, so a new line cannot overtake earlier ones.
void ControlInput::enqueue(const QString& line) {
    _queue.append(line);
    drain();
}

// Runs queued lines until none is left or one has to wait. Whatever set _waiting must clear it and
// call this again: with "wait 2" and "quit" queued, the first call returns after starting the
// delay, and the call made 2 seconds later runs quit.
void ControlInput::drain() {
    while (!_waiting && !_queue.isEmpty()) {
        const QString line = _queue.takeFirst();
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("wait")) {
            bool ok = false;
            const double seconds = words.value(1).toDouble(&ok);
            if (!ok || seconds < 0) {
                if (_report) _report(line, false, QStringLiteral("usage: wait SECONDS"));
                continue;
            }
            _waiting = true;
            // Reported when the pause begins, unlike waitfor, whose result is known only at its
            // end.
            if (_report) _report(line, true, QString());
            DelayedCall::after(this, seconds, [this]() {
                _waiting = false;
                drain();
            });
            return;
        }
        if (words.value(0) == QLatin1String("waitfor")) {
            bool ok = false;
            const double seconds = words.value(1).toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds < 0 || words.size() < 3) {
                if (_report) _report(line, false, QStringLiteral("usage: waitfor SECONDS NAME [TEXT]"));
                continue;
            }
            // The text is rejoined with single spaces: "waitfor 5 Loaded main page" waits for
            // Loaded with the text "main page". A run of several spaces therefore cannot be
            // matched.
            waitFor(line, seconds, words[2], words.mid(3).join(QLatin1Char(' ')));
            return;
        }
        QString message;
        const bool ok = run(line, &message);
        if (_report) {
            _report(line, ok, message);
        }
    }
}

// Holds the queue until a notification called name is posted or the time runs out, then reports
// which came first. Only postings made after this line starts count.
void ControlInput::waitFor(const QString& line, double seconds, const QString& name, const QString& text) {
    _waiting = true;
    // The watch ends with the first of the notification and the time-out; the other then finds it gone.
    QPointer<QObject> watch(new QObject(this));
    // Takes effect once: the first call deletes the watch, which nulls every copy of the pointer,
    // and later calls return. If "waitfor 5 Ready" is met after 2 seconds, the timer at 5 seconds
    // does nothing.
    auto finish = [this, line, watch](bool seen) {
        if (!watch) {
            return;
        }
        delete watch.data();
        // Must come before drain(), whose loop would otherwise stop at once.
        _waiting = false;
        if (_report) {
            _report(line, seen, seen ? QString() : QStringLiteral("timed out"));
        }
        drain();
    };
    // Notifications may be posted on any thread; the watch ends on this object's.
    NotificationCenter::defaultCenter().addObserver(
        watch.data(), name, [this, text, finish](const QVariant& object) {
            // Without a text any posting of that name will do; otherwise the posted object, as a
            // string, must equal the text exactly, case included.
            if (text.isEmpty() || object.toString() == text) {
                QMetaObject::invokeMethod(
                    this, [finish]() { finish(true); }, Qt::QueuedConnection);
            }
        });
    DelayedCall::after(this, seconds, [finish]() { finish(false); });
}

// Looks up the first word and hands the rest to its handler. wait and waitfor are drain()'s
// business and are not built-in entries here.
bool ControlInput::run(const QString& line, QString* message) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return true;
    }
    const QString name = words.takeFirst();
    auto it = _commands.find(name);
    if (it == _commands.end()) {
        *message = QStringLiteral("unknown command");
        return false;
    }
    return it->second(words, message);
}

// Reads a property list or, failing that, a JSON object. An empty map is the failure signal, so a
// well-formed but empty dictionary such as {} is refused as well, with its own message.
QVariantMap ControlInput::readDictionary(const QString& path, QString* message) {
    const QByteArray bytes = Files::read(path);
    if (bytes.isNull()) {
        *message = QStringLiteral("cannot read ") + path;
        return {};
    }
    QString error;
    QVariant value = PropertyList::fromData(bytes, &error);
    if (value.typeId() != QMetaType::QVariantMap) {
        QJsonParseError jsonError;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &jsonError);
        if (!doc.isObject()) {
            *message = QStringLiteral("not a dictionary: ") + path;
            return {};
        }
        value = doc.object().toVariantMap();
    }
    QVariantMap map = value.toMap();
    if (map.isEmpty()) {
        *message = QStringLiteral("empty dictionary: ") + path;
    }
    return map;
}

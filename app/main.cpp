// brintavelo: the radio application for one broadcaster's bundle.
//
//   brintavelo --bundle DIR [--home DIR] [--device phone|phone-tall|tablet|tablet-retina[:key=value...]]
//              [--audio auto|pulse|null|wav:FILE] [--events FILE|-] [--control FILE|-]
//              [--screenshot FILE [--after SECONDS]]
//
// The whole command line is checked before anything runs: a mistake is one line on standard error and
// exit status 2. SIGINT and SIGTERM end the application as the control command "quit" does.
#include "core/radioAppDelegate.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/EventWriter.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ControlInput.h"
#include "platform/views/Application.h"
#include "platform/views/Window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Checks the form only. A bare "wav:" has 4 characters and names no file, so it is refused;
// whether a sink can really be used is for AudioQueue::setSink to say.
bool validAudio(const QString& audio) {
    return audio == QLatin1String("auto") || audio == QLatin1String("pulse") ||
           audio == QLatin1String("null") || (audio.startsWith(QLatin1String("wav:")) && audio.size() > 4);
}

// What the command line asks for, once every option has been checked.
struct Setup {
    // When true, check stopped early and the other fields still hold their defaults.
    bool help = false;
    double rate = 1;
    DeviceProfile device;
    QString identifier;
    QString events;
    // An open descriptor for ControlInput::start, or -1 without --control.
    int controlFd = -1;
    QString screenshot;
    double after = 1;
};

// Declares the options and checks them. The parser must stay the first member: members are
// initialised in the order of declaration, and help already calls addHelpOption on it.
struct Options {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption bundle{QStringLiteral("bundle"), QStringLiteral("The bundle folder."),
                              QStringLiteral("DIR")};
    QCommandLineOption home{QStringLiteral("home"),
                            QStringLiteral("Home folder for documents and user defaults."),
                            QStringLiteral("DIR")};
    QCommandLineOption device{QStringLiteral("device"), QStringLiteral("The device to be."),
                              QStringLiteral("NAME"), QStringLiteral("phone")};
    QCommandLineOption audio{QStringLiteral("audio"), QStringLiteral("auto, pulse, null or wav:FILE."),
                             QStringLiteral("SINK"), QStringLiteral("auto")};
    QCommandLineOption events{QStringLiteral("events"),
                              QStringLiteral("Write a JSON line per notification and message."),
                              QStringLiteral("FILE")};
    QCommandLineOption control{QStringLiteral("control"), QStringLiteral("Read line commands."),
                               QStringLiteral("FILE")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Save the window as PNG, then quit."),
                                  QStringLiteral("FILE")};
    QCommandLineOption after{QStringLiteral("after"), QStringLiteral("Seconds before the screenshot."),
                             QStringLiteral("SECONDS"), QStringLiteral("1")};
    QCommandLineOption clock{QStringLiteral("clock-rate"),
                             QStringLiteral("Run the application clock this many times faster (for tests)."),
                             QStringLiteral("RATE"), QStringLiteral("1")};

    Options() {
        parser.setApplicationDescription(QStringLiteral("Internet radio for one broadcaster's bundle."));
        parser.addOptions({bundle, home, device, audio, events, control, screenshot, after, clock});
    }

    // Checks the whole command line and prepares what needs no application object: the bundle, the
    // audio sink, the home folder, the event file and the control input. Nothing runs yet, so a
    // mistake can end the program with a message.
    std::optional<Setup> check(const QStringList& arguments, EventWriter& writer, QString* error) {
        Setup setup;
        // parse only reports a mistake, while process would print it and end the program itself;
        // this way main decides on the message and the exit status.
        if (!parser.parse(arguments)) {
            *error = parser.errorText();
            return std::nullopt;
        }
        // Asked before the other checks, so help works without --bundle. addHelpOption also
        // registers "--help-all", which the returned option does not cover.
        if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
            setup.help = true;
            return setup;
        }
        if (!parser.positionalArguments().isEmpty()) {
            *error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
            return std::nullopt;
        }

        bool ok = false;
        setup.rate = parser.value(clock).toDouble(&ok);
        if (!ok || !(setup.rate > 0) || setup.rate > 1000) {
            *error = QStringLiteral("--clock-rate takes a number above 0, at most 1000");
            return std::nullopt;
        }
        // A failed lookup leaves its reason in error, and the message below puts the option's name
        // before it.
        const auto profile = DeviceProfile::named(parser.value(device), error);
        if (!profile) {
            *error = QStringLiteral("--device: ") + *error;
            return std::nullopt;
        }
        setup.device = *profile;

        if (!parser.isSet(bundle)) {
            *error = QStringLiteral("--bundle DIR is required");
            return std::nullopt;
        }
        // Must come before the first use of Bundle::main() below, which the settings and the
        // identifier are read through.
        Bundle::setMainBundlePath(parser.value(bundle));
        if (!Bundle::main().isValid()) {
            *error = QStringLiteral("no bundle folder at ") + parser.value(bundle);
            return std::nullopt;
        }
        const QString settingsPath = Bundle::main().bundlePath() + QStringLiteral("/Settings.plist");
        QString reason;
        // A file that reads as something else, such as an array, fails as well. The message takes
        // the first cause that holds: no file, no reason from the reader, which means the wrong
        // type, or else the reader's reason.
        if (PropertyList::readFile(settingsPath, &reason).typeId() != QMetaType::QVariantMap) {
            *error = QStringLiteral("no readable Settings.plist in the bundle %1: %2")
                         .arg(Bundle::main().bundlePath(),
                              !QFile::exists(settingsPath) ? QStringLiteral("there is no such file")
                              : reason.isEmpty()           ? QStringLiteral("it does not hold a dictionary")
                                                           : reason);
            return std::nullopt;
        }
        setup.identifier =
            Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier")).toString();
        // main derives the path of the user defaults from the identifier, so one that is not a
        // plain name is replaced by a fixed name.
        if (!Bundle::isPlainName(setup.identifier)) {
            setup.identifier = QStringLiteral("brintavelo");
        }

        const QString sink = parser.value(audio);
        if (!validAudio(sink) || !AudioQueue::setSink(sink, &reason)) {
            *error = QStringLiteral("--audio takes auto, pulse, null or wav:FILE") +
                     (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
            return std::nullopt;
        }

        // value(after) gives "1" even when the option is absent, so only isSet can tell that it
        // was given.
        if (parser.isSet(after) && !parser.isSet(screenshot)) {
            *error = QStringLiteral("--after needs --screenshot FILE");
            return std::nullopt;
        }
        if (parser.isSet(screenshot)) {
            setup.screenshot = parser.value(screenshot);
            setup.after = parser.value(after).toDouble(&ok);
            // NaN is not below 0, so the isfinite test is what refuses it, along with "inf". A
            // delay of 0 is accepted.
            if (setup.screenshot.isEmpty() || !ok || !std::isfinite(setup.after) || setup.after < 0) {
                *error = setup.screenshot.isEmpty() ? QStringLiteral("--screenshot takes a file name")
                                                    : QStringLiteral("--after takes a number of seconds");
                return std::nullopt;
            }
        }

        if (parser.isSet(home)) {
            if (parser.value(home).isEmpty()) {
                *error = QStringLiteral("--home takes a folder");
                return std::nullopt;
            }
            Files::setHomeDirectory(parser.value(home));
        }
        // Runs with or without --home, and after it, so that the folder prepared is the one asked
        // for.
        if (!Files::prepareHomeDirectory(error)) {
            return std::nullopt;
        }

        if (parser.isSet(events)) {
            setup.events = parser.value(events);
            // The file is only opened here; main installs the writer once the application object
            // exists. A file that cannot be written thus still ends in exit status 2.
            if (setup.events.isEmpty() || !writer.open(setup.events, &reason)) {
                *error = setup.events.isEmpty()
                             ? QStringLiteral("--events takes a file name or -")
                             : QStringLiteral("cannot write events to %1: %2").arg(setup.events, reason);
                return std::nullopt;
            }
        }
        if (parser.isSet(control)) {
            setup.controlFd = ControlInput::openInput(parser.value(control), &reason);
            if (setup.controlFd < 0) {
                *error = QStringLiteral("cannot read control input: ") + reason;
                return std::nullopt;
            }
        }
        // Last, since it makes the file: a WAV file that cannot be made is said now, not at every start.
        if (sink.startsWith(QLatin1String("wav:"))) {
            // QFile closes the file again at the end of this block. Opening it empties a file that
            // is already there, so no check that can still fail may come after this one.
            QFile wav(sink.mid(4));
            if (!wav.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *error = QStringLiteral("--audio: cannot write the WAV file %1: %2")
                             .arg(wav.fileName(), wav.errorString());
                return std::nullopt;
            }
        }
        return setup;
    }
};

// SIGINT and SIGTERM end the application from its event loop, as "quit" does. The handler only
// writes a byte to a pipe, which a socket notifier watches; a second signal ends the process at once.
class StopSignals {
public:
    StopSignals() {
        // Non-blocking at both ends: the read loop stops when the pipe is empty, and the write in
        // the handler cannot hang. O_CLOEXEC keeps the pipe out of programs started from this one.
        if (::pipe2(_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            // With -1 the destructor closes nothing. Returning before sigaction leaves the
            // system's default action for both signals.
            _fds[0] = _fds[1] = -1;
            qWarning("SIGINT and SIGTERM end the application at once: no pipe for them");
            return;
        }
        // The pipe and its notifier are ready before the handlers are installed below, so the
        // first signal already finds them.
        writeFd = _fds[1];
        _notifier = std::make_unique<QSocketNotifier>(_fds[0], QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, _notifier.get(), [this]() {
            char bytes[16];
            // Empties the pipe; bytes left in it would make the notifier fire again.
            while (::read(_fds[0], bytes, sizeof bytes) > 0) {
            }
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = handle;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal are resumed where possible instead of failing
        // with EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals() {
        // The order matters: the default actions come back first, so no new signal enters the
        // handler while the pipe goes away, and the notifier is destroyed before the descriptor it
        // watches is closed.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        writeFd = -1;
        _notifier.reset();
        for (int fd : _fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

private:
    // Runs in the middle of whatever the signal interrupted, so it may use only async-signal-safe
    // calls such as write and sigaction: no Qt, no allocation, no printing. errno is saved because
    // the interrupted code may be about to read it.
    static void handle(int signal) {
        const int saved = errno;
        const char byte = char(signal);
        if (writeFd >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(writeFd, &byte, 1);
        }
        // Gives this one signal its default action back, so the same signal ends the process next
        // time, even when the event loop hangs. A SIGTERM after a SIGINT still comes through the
        // handler once.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        errno = saved;
    }

    // Static because a signal handler receives no object, so only one StopSignals may exist at a
    // time.
    static inline volatile sig_atomic_t writeFd = -1;
    int _fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> _notifier;
};

}  // namespace

int main(int argc, char** argv) {
    // Event lines and titles go out as they happen, also into a pipe, so a script can follow the run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Decided before QApplication is built, since that is when Qt picks its platform. A
    // QT_QPA_PLATFORM set by the user stays as it is.
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (geteuid() == 0) {
        // The web engine will not start as root with its sandbox on; a normal user keeps it.
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    QCoreApplication::setApplicationName(QStringLiteral("brintavelo"));

    // Collected by hand because QCoreApplication::arguments() needs an application object. The
    // program name stays in front, as parse expects it there.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    Options options;
    // Declared before the application and the control input, so it is destroyed after them; the
    // report callback below holds a reference to it.
    EventWriter events;
    QString error;
    const std::optional<Setup> setup = options.check(arguments, events, &error);
    if (!setup) {
        std::fprintf(stderr, "brintavelo: %s\n", qPrintable(error));
        return 2;
    }

    // Built only after the check, so a mistake on the command line is reported without a display.
    QApplication qapp(argc, argv);
    if (setup->help) {
        options.parser.process(qapp);  // prints the help and ends
    }
    QApplication::setFont(QFont(QStringLiteral("Helvetica"), 12));
    // Rate, device and defaults path are set before the delegate is built and launched, so code
    // that runs at launch already finds them.
    Clock::setRate(setup->rate);
    DeviceProfile::setCurrent(setup->device);
    UserDefaults::setStandardPath(Files::userDefaultsPath(setup->identifier));
    if (!setup->events.isEmpty()) {
        events.install();
    }

    // Headless and not writing events to the terminal: say what plays there.
    QObject terminal;
    // With "--events -" standard output carries JSON lines, and plain titles between them would
    // upset a script that parses them.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") &&
        setup->events != QLatin1String("-")) {
        NotificationCenter::defaultCenter().addObserver(
            &terminal, QStringLiteral("RadioTitle"), [](const QVariant& v) {
                std::fprintf(stdout, "%s\n", qPrintable(v.toString()));
                std::fflush(stdout);
            });
    }

    // In place before launch: a signal that arrives during it waits in the pipe until the event
    // loop runs.
    const StopSignals stopSignals;
    Application application(std::make_unique<radioAppDelegate>());
    application.launch();

    ControlInput control;
    if (setup->controlFd >= 0) {
        control.setReport([&events](const QString& line, bool ok, const QString& message) {
            events.write(QStringLiteral("control"), QJsonObject{{QStringLiteral("command"), line},
                                                                {QStringLiteral("ok"), ok},
                                                                {QStringLiteral("message"), message}});
            // Failures also go to standard error, so they are seen without --events.
            if (!ok) {
                std::fprintf(stderr, "brintavelo: %s: %s\n", qPrintable(line), qPrintable(message));
            }
        });
        control.start(setup->controlFd);
    }

    if (!setup->screenshot.isEmpty()) {
        const QString path = setup->screenshot;
        DelayedCall::after(&application, setup->after, [path]() {
            Window* window = Window::keyWindow();
            // A missing key window counts as a failure just like a file that cannot be written;
            // exit(1) makes exec below return 1, which becomes the exit status.
            if (!window || !window->saveScreenshot(path, DeviceProfile::current().scale)) {
                std::fprintf(stderr, "brintavelo: screenshot not written to %s\n", qPrintable(path));
                QCoreApplication::exit(1);
                return;
            }
            QCoreApplication::quit();
        });
    }

    const int result = qapp.exec();
    // Terminated while the event writer is still installed, so notifications posted on the way out
    // can still be written.
    application.terminate();
    events.uninstall();
    return result;
}

// brintavelo: the radio application for one broadcaster's bundle.
//
//   brintavelo --bundle DIR [--home DIR] [--device phone|phone-tall|tablet|tablet-retina[:key=value...]]
//              [--audio auto|pulse|null|wav:FILE] [--events FILE|-] [--control FILE|-]
//              [--screenshot FILE --after SECONDS]
#include "core/radioAppDelegate.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/EventWriter.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ControlInput.h"
#include "platform/views/Application.h"
#include "platform/views/Window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QGuiApplication>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void fail(const QString& message) {
    std::fprintf(stderr, "brintavelo: %s\n", qPrintable(message));
    std::exit(2);
}

bool validAudio(const QString& audio) {
    return audio == QLatin1String("auto") || audio == QLatin1String("pulse") || audio == QLatin1String("null") ||
           (audio.startsWith(QLatin1String("wav:")) && audio.size() > 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (geteuid() == 0) {
        // The web engine will not start as root with its sandbox on; a normal user keeps it.
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    QApplication qapp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brintavelo"));
    QApplication::setFont(QFont(QStringLiteral("Helvetica"), 12));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Internet radio for one broadcaster's bundle."));
    parser.addHelpOption();
    const QCommandLineOption bundleOption(QStringLiteral("bundle"), QStringLiteral("The bundle folder."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption homeOption(QStringLiteral("home"),
                                        QStringLiteral("Home folder for documents and user defaults."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption deviceOption(QStringLiteral("device"), QStringLiteral("The device to be."),
                                          QStringLiteral("NAME"), QStringLiteral("phone"));
    const QCommandLineOption audioOption(QStringLiteral("audio"), QStringLiteral("auto, pulse, null or wav:FILE."),
                                         QStringLiteral("SINK"), QStringLiteral("auto"));
    const QCommandLineOption eventsOption(QStringLiteral("events"),
                                          QStringLiteral("Write a JSON line per notification and message."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption controlOption(QStringLiteral("control"), QStringLiteral("Read line commands."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Save the window as PNG, then quit."),
                                              QStringLiteral("FILE"));
    const QCommandLineOption afterOption(QStringLiteral("after"), QStringLiteral("Seconds before the screenshot."),
                                         QStringLiteral("SECONDS"), QStringLiteral("1"));
    const QCommandLineOption clockOption(QStringLiteral("clock-rate"),
                                         QStringLiteral("Run the application clock this many times faster (for tests)."),
                                         QStringLiteral("RATE"), QStringLiteral("1"));
    parser.addOptions({bundleOption, homeOption, deviceOption, audioOption, eventsOption, controlOption,
                       screenshotOption, afterOption, clockOption});
    parser.process(qapp);

    QString error;
    bool rateOk = false;
    const double rate = parser.value(clockOption).toDouble(&rateOk);
    if (!rateOk || rate <= 0 || rate > 1000) {
        fail(QStringLiteral("--clock-rate takes a number above 0"));
    }
    Clock::setRate(rate);
    const auto device = DeviceProfile::named(parser.value(deviceOption), &error);
    if (!device) {
        fail(error);
    }
    DeviceProfile::setCurrent(*device);

    if (!parser.isSet(bundleOption)) {
        fail(QStringLiteral("--bundle DIR is required"));
    }
    Bundle::setMainBundlePath(parser.value(bundleOption));
    if (!Bundle::main().isValid()) {
        fail(QStringLiteral("no bundle folder at ") + parser.value(bundleOption));
    }
    if (!validAudio(parser.value(audioOption)) || !AudioQueue::setSink(parser.value(audioOption), &error)) {
        fail(QStringLiteral("--audio takes auto, pulse, null or wav:FILE") +
             (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
    }

    if (parser.isSet(homeOption)) {
        Files::setHomeDirectory(parser.value(homeOption));
    }
    QString identifier = Bundle::main().objectForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier")).toString();
    if (!Bundle::isPlainName(identifier)) {
        identifier = QStringLiteral("brintavelo");
    }
    UserDefaults::setStandardPath(Files::userDefaultsPath(identifier));

    EventWriter events;
    if (parser.isSet(eventsOption)) {
        if (!events.open(parser.value(eventsOption), &error)) {
            fail(QStringLiteral("cannot write events: ") + error);
        }
        events.install();
    }

    // Headless and not writing events to the terminal: say what plays there.
    QObject terminal;
    const bool eventsOnTerminal = parser.value(eventsOption) == QLatin1String("-");
    if (QGuiApplication::platformName() == QLatin1String("offscreen") && !eventsOnTerminal) {
        NotificationCenter::defaultCenter().addObserver(&terminal, QStringLiteral("RadioTitle"), [](const QVariant& v) {
            std::fprintf(stdout, "%s\n", qPrintable(v.toString()));
            std::fflush(stdout);
        });
    }

    Application application(std::make_unique<radioAppDelegate>());
    application.launch();

    ControlInput control;
    if (parser.isSet(controlOption)) {
        control.setReport([&events](const QString& line, bool ok, const QString& message) {
            events.write(QStringLiteral("control"), QJsonObject{{QStringLiteral("command"), line},
                                                                {QStringLiteral("ok"), ok},
                                                                {QStringLiteral("message"), message}});
            if (!ok) {
                std::fprintf(stderr, "brintavelo: %s: %s\n", qPrintable(line), qPrintable(message));
            }
        });
        if (!control.start(parser.value(controlOption), &error)) {
            fail(QStringLiteral("cannot read control input: ") + error);
        }
    }

    if (parser.isSet(screenshotOption)) {
        bool ok = false;
        const double after = parser.value(afterOption).toDouble(&ok);
        if (!ok || after < 0) {
            fail(QStringLiteral("--after takes a number of seconds"));
        }
        const QString path = parser.value(screenshotOption);
        DelayedCall::after(&application, after, [path]() {
            Window* window = Window::keyWindow();
            if (!window || !window->saveScreenshot(path, DeviceProfile::current().scale)) {
                std::fprintf(stderr, "brintavelo: screenshot not written to %s\n", qPrintable(path));
                QCoreApplication::exit(1);
                return;
            }
            QCoreApplication::quit();
        });
    }

    const int result = qapp.exec();
    application.terminate();
    events.uninstall();
    return result;
}

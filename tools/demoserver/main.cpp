// brintavelo-demo-server [--port 8765] [--rate 1] [--fixtures DIR]: the demo stream server on 127.0.0.1
// until SIGINT or SIGTERM.
#include "tools/demoserver/DemoStreamServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <pthread.h>
#include <csignal>
#include <cstdio>

namespace {

// Does nothing on purpose: it only has to be installed so that the signal's action isn't "ignore".
// Blocked signals are taken by sigwait, not by this handler.
void ignoreSignal(int) {}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so every server thread inherits the mask and the signals
    // reach only the sigwait below. A handler replaces an inherited "ignore" (a shell starting the
    // server in the background ignores SIGINT for it), which would discard the signal before sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must stay ahead of QCoreApplication and the server: a thread started earlier would keep the
    // signals unblocked and could receive them in place of sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // The empty braces zero the structure, so no flags are set.
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brintavelo-demo-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves the demo streams and playlists on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption rateOption(QStringLiteral("rate"),
                                        QStringLiteral("Pace factor of the streams (1 is real time)."),
                                        QStringLiteral("rate"), QStringLiteral("1"));
    const QCommandLineOption fixturesOption(QStringLiteral("fixtures"),
                                            QStringLiteral("Folder holding the audio fixtures."),
                                            QStringLiteral("dir"), QStringLiteral(BRINTAVELO_FIXTURE_DIR));
    parser.addOptions({portOption, rateOption, fixturesOption});
    // Handles --help and unknown options by itself, printing a message and ending the process.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    bool rateOk = false;
    const double rate = parser.value(rateOption).toDouble(&rateOk);
    // toUInt refuses negative and non-numeric text; the range test keeps the later cast to quint16
    // from wrapping, as 65536 would become 0.
    if (!portOk || port > 65535) {
        std::fputs("brintavelo-demo-server: --port takes a number from 0 to 65535\n", stderr);
        return 2;
    }
    // The negated comparison also refuses NaN, which "rate <= 0" would let through.
    if (!rateOk || !(rate > 0)) {
        std::fputs("brintavelo-demo-server: --rate takes a number above 0\n", stderr);
        return 2;
    }

    const QString fixtures = parser.value(fixturesOption);
    const QFileInfo fixturesInfo(fixtures);
    // The empty name is tested separately and shown as a pair of quotes, so the message doesn't
    // end in nothing.
    if (fixtures.isEmpty() || !fixturesInfo.isDir() || !fixturesInfo.isReadable()) {
        std::fprintf(stderr, "brintavelo-demo-server: --fixtures: no readable folder at %s\n",
                     qPrintable(fixtures.isEmpty() ? QStringLiteral("\"\"") : fixtures));
        return 2;
    }

    DemoStreamServer server(quint16(port), rate, fixtures);
    // Exit status 1 means the server couldn't listen; 2 is kept for bad arguments.
    if (!server.listening()) {
        std::fprintf(stderr, "brintavelo-demo-server: cannot listen on port %u: %s\n", port,
                     qPrintable(server.http().errorString()));
        return 1;
    }
    std::printf("demo server on %s\n", server.baseUrl().constData());
    // Output to a pipe is buffered in full, so without the flush a program waiting for this line
    // would not see it while the server runs.
    std::fflush(stdout);

    int received = 0;
    // The main thread waits here and runs no event loop, so events posted to it are not delivered.
    // A nonzero result is an error, after which received can't be relied on, so the wait is
    // repeated.
    while (sigwait(&stopSignals, &received) != 0) {
    }
    // The set holds two signals, so anything but SIGINT is SIGTERM.
    std::printf("demo server stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stdout);
    // Returning destroys the server first and the application after it, in reverse order of
    // declaration.
    return 0;
}

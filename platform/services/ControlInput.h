// Line commands that stand in for what the system delivers to a running application: state changes,
// remote-control buttons, push and local notifications, touches; plus screenshots and pauses so a
// script can drive the application and look at it.
//
//   background | foreground            the application leaves or returns to the foreground
//   memorywarning                      the system runs short of memory
//   remote N | play | pause | stop | toggle | next | previous
//                                      a remote-control button (N: the event subtype, 100 play,
//                                      101 pause, 102 stop, 103 toggle, 104 next, 105 previous)
//   push FILE                          a push payload (property list or JSON dictionary)
//   notification FILE                  a local notification (its dictionary, see LocalNotification)
//   interruption begin | end           another party takes the audio, and gives it back
//   tap X Y                            a touch at a point of the key window
//   drag X1 Y1 X2 Y2 SECONDS           a touch from one point to another over that long (application
//                                      time), all to the view where it began; later commands wait
//                                      for it to end
//   location LAT LON [HEADING]         the fixed position in degrees, true heading 0 (north) unless
//                                      given; running location managers receive it
//   orientation N                      the device turns to orientation N (1 portrait, 2 upside down,
//                                      3 landscape left, 4 landscape right, 5 face up, 6 face down)
//   alert [N]                          presses button N of the frontmost alert, action sheet, share
//                                      sheet or compose sheet; alone, reports its title and buttons
//   screenshot FILE                    the key window as PNG
//   wait SECONDS                       later commands wait this long (application time)
//   waitfor SECONDS NAME [TEXT]        later commands wait until the notification NAME is posted (with
//                                      TEXT as its object, when given: a log line is
//                                      "TesmorvelLogNotification TEXT"), at most that long; the
//                                      report comes when the wait ends, not ok when it timed out
//   quit                               the application ends
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

class ControlInput : public QObject {
    Q_OBJECT
public:
    using Command = std::function<bool(const QStringList& arguments, QString* message)>;
    using Report = std::function<void(const QString& line, bool ok, const QString& message)>;

    explicit ControlInput(QObject* parent = nullptr);
    ~ControlInput() override;

    // Opens a file to read commands from ("-": standard input) and gives its descriptor, or -1 (and a
    // message) when it cannot be opened. Needs no application object, so callers can check the input
    // before anything runs.
    static int openInput(const QString& path, QString* error = nullptr);
    // Reads commands from the descriptor, which this object takes over (standard input is never
    // closed). A pipe or terminal is read as lines arrive, woken by the descriptor itself; a regular
    // file is read to its end at once. The commands run in order from this object's event loop; at
    // the end of the input the application goes on. False when reading has already started.
    bool start(int fd);
    // openInput() and start().
    bool start(const QString& path, QString* error = nullptr);
    void setReport(Report report) { _report = std::move(report); }
    // Adds or replaces a command.
    void addCommand(const QString& name, Command command);
    // The names of the commands, "wait" among them, in alphabetical order.
    QStringList commands() const;
    // The button names "remote" takes, in the order of their event subtypes.
    static QStringList remoteButtons();

    // Runs one line now (or queues it behind a pending wait).
    void enqueue(const QString& line);

private:
    void readAvailable();
    void takeLines(bool atEnd);
    void closeInput();
    void drain();
    void waitFor(const QString& line, double seconds, const QString& name, const QString& text);
    bool run(const QString& line, QString* message);
    static QVariantMap readDictionary(const QString& path, QString* message);

    std::map<QString, Command> _commands;
    QStringList _queue;
    bool _waiting = false;
    Report _report;
    std::unique_ptr<QSocketNotifier> _notifier;
    QByteArray _pending;
    int _fd = -1;
    bool _started = false;
};

// Line commands that stand in for what the system delivers to a running application: state changes,
// remote-control buttons, push and local notifications, touches; plus screenshots and pauses so a
// script can drive the application and look at it.
//
//   background | foreground            the application leaves or returns to the foreground
//   remote N | play | pause | stop | toggle | next | previous
//                                      a remote-control button (N: the event subtype)
//   push FILE                          a push payload (property list or JSON dictionary)
//   notification FILE                  a local notification (its dictionary, see LocalNotification)
//   interruption begin | end           another party takes the audio, and gives it back
//   tap X Y                            a touch at a point of the key window
//   location LAT LON [HEADING]         the fixed position in degrees, true heading 0 (north) unless
//                                      given; running location managers receive it
//   alert [N]                          presses button N of the frontmost alert or action sheet;
//                                      alone, reports its title and buttons
//   screenshot FILE                    the key window as PNG
//   wait SECONDS                       later commands wait this long (application time)
//   quit                               the application ends
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

class ControlInput : public QObject {
    Q_OBJECT
public:
    using Command = std::function<bool(const QStringList& arguments, QString* message)>;
    using Report = std::function<void(const QString& line, bool ok, const QString& message)>;

    explicit ControlInput(QObject* parent = nullptr);
    ~ControlInput() override;

    // Reads commands from a file ("-": standard input) on a thread of its own; they run on this
    // object's thread in order.
    bool start(const QString& path, QString* error = nullptr);
    void setReport(Report report) { _report = std::move(report); }
    // Adds or replaces a command.
    void addCommand(const QString& name, Command command);

    // Runs one line now (or queues it behind a pending wait).
    void enqueue(const QString& line);

private:
    void drain();
    bool run(const QString& line, QString* message);
    static QVariantMap readDictionary(const QString& path, QString* message);

    std::map<QString, Command> _commands;
    QStringList _queue;
    bool _waiting = false;
    Report _report;
    std::thread _reader;
    int _fd = -1;
    bool _ownsFd = false;
    std::atomic<bool> _stop{false};
};

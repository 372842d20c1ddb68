// Runs the executable headless with the given arguments, its events on standard output and, when
// given, control lines on standard input; gathers what it printed once it has ended.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

struct AppRun {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QList<QJsonObject> events;
    QByteArray errors;

    QStringList logLines() const {
        QStringList lines;
        for (const QJsonObject& e : events) {
            if (e.value("name").toString() == "TesmorvelLogNotification") {
                lines << e.value("object").toString();
            }
        }
        return lines;
    }
    int indexOf(const QString& line, int from = 0) const { return int(logLines().indexOf(line, from)); }
};

inline AppRun runApp(const QStringList& arguments, const QByteArray& control = QByteArray()) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    QStringList args = arguments;
    args << "--events" << "-";
    if (!control.isNull()) {
        args << "--control" << "-";
    }
    process.start(QStringLiteral(BRINTAVELO_BINARY), args);
    EXPECT_TRUE(process.waitForStarted());
    if (!control.isNull()) {
        process.write(control);
        process.closeWriteChannel();
    }
    EXPECT_TRUE(process.waitForFinished(60000));
    AppRun run;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.errors = process.readAllStandardError();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject()) {
            run.events << doc.object();
        }
    }
    return run;
}

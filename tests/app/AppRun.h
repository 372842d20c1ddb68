// Runs the executable headless with the given arguments, its events on standard output and, when
// given, control lines on standard input; gathers what it printed once it has ended.
#pragma once

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// Mean and spread of the brightness of a rectangle given in points (the screenshots are at scale 2).
struct Tone {
    double mean = 0;
    double spread = 0;
};

inline Tone tone(const QImage& image, const QRect& points) {
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = points.top() * 2; y <= points.bottom() * 2 + 1; ++y) {
        for (int x = points.left() * 2; x <= points.right() * 2 + 1; ++x) {
            const double v = qGray(image.pixel(x, y));
            sum += v;
            squares += v * v;
            ++n;
        }
    }
    Tone t;
    t.mean = n ? sum / n : 0;
    t.spread = n ? std::sqrt(std::max(0.0, squares / n - t.mean * t.mean)) : 0;
    return t;
}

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
    args << "--events"
         << "-";
    if (!control.isNull()) {
        args << "--control"
             << "-";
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

// The demo bundle copied to `to`, its loopback addresses moved to the test's server at `base`
// ("http://127.0.0.1:PORT"; the store referral host "localhost:8765" moves along), each of
// `replacements` (text, new text) applied to its settings in order, then `extraSettings` put in before
// the end of the top dictionary. Unless `ads` keeps them, the splash, banner and preroll spaces are emptied, so
// that no ad comes before the boot or over the screen of a test that is not about ads.
enum class DemoAds { Off, Keep };

inline bool copyDemoBundle(const QString& to, const QByteArray& base, const QByteArray& extraSettings = {},
                           const QList<QPair<QByteArray, QByteArray>>& replacements = {},
                           DemoAds ads = DemoAds::Off) {
    const QString from = testsupport::sourcePath("bundles/standard");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            return false;
        }
        QByteArray data = in.readAll();
        if (path.endsWith("Settings.plist")) {
            QByteArray referralHost = base.mid(base.indexOf("//") + 2);
            referralHost.replace("127.0.0.1", "localhost");
            data.replace("http://127.0.0.1:8765", base);
            data.replace("127.0.0.1:8765", base.mid(base.indexOf("//") + 2));
            data.replace("localhost:8765", referralHost);
            if (ads == DemoAds::Off) {
                data.replace("<string>demo-splash</string>", "<string></string>");
                data.replace("<string>demo-banner</string>", "<string></string>");
                data.replace("<string>demo-preroll</string>", "<string></string>");
            }
            for (const auto& [text, replacement] : replacements) {
                data.replace(text, replacement);
            }
            const qsizetype end = data.lastIndexOf("</dict>");
            data.insert(end, extraSettings);
        }
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size()) {
            return false;
        }
    }
    return true;
}

// The demo bundle without its ads, copied into `dir`, its addresses unchanged; its path.
inline QString adFreeDemoBundle(const QTemporaryDir& dir) {
    EXPECT_TRUE(copyDemoBundle(dir.path(), "http://127.0.0.1:8765"));
    return dir.path();
}

// The executable given damaged files where it reads outside input: a property list it cannot read is
// refused with a message, and the application runs on.
#include "platform/foundation/PropertyList.h"
#include "tests/app/AppRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Relative to the source tree; testsupport::sourcePath() turns it into a path that can be opened.
const char* kNulKeyFixture = "tests/fixtures/plist/nul-in-key.bplist";

// A readable bundle, so that the damaged property list is the only bad input in each test.
QString writeBundle(const QString& dir) {
    PropertyList::writeFile(dir + "/Info.plist", QVariantMap{{"CFBundleIdentifier", "test.radio"}});
    PropertyList::writeFile(dir + "/Settings.plist",
                            QVariantMap{{"Application Version", "1.0"},
                                        {"Channel Name", QVariantList{"One"}},
                                        {"Channel URL", QVariantList{"http://127.0.0.1:1/none"}},
                                        {"Channel ID", QVariantList{"One"}}});
    return dir;
}

// Gives no bytes if the file cannot be opened; the caller's check for "bplist00" then fails before
// the application is started.
QByteArray fixture() {
    QFile file(testsupport::sourcePath(kNulKeyFixture));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The damaged file is pushed first and "quit" follows, so an accepted quit shows that the
// application survived the push and still obeys commands.
TEST(BrintaveloHostileInput, APushPayloadThatCannotBeReadIsDroppedWithAMessage) {
    QTemporaryDir home, bundle;
    writeBundle(bundle.path());
    const AppRun run = runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null"},
                              "push " + testsupport::sourcePath(kNulKeyFixture).toUtf8() + "\nquit\n");
    ASSERT_EQ(run.exitStatus, QProcess::NormalExit) << run.errors.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QStringList answers;
    for (const QJsonObject& e : run.events) {
        if (e.value("type").toString() == "control") {
            // Joins command and outcome into one text, such as "quit ok" or "push" with its path
            // and "refused".
            answers << e.value("command").toString() + (e.value("ok").toBool() ? " ok" : " refused");
        }
    }
    // Two commands, so two answers; this must hold before they are indexed below.
    ASSERT_EQ(answers.size(), 2) << answers.join(", ").toStdString();
    EXPECT_TRUE(answers[0].startsWith("push ") && answers[0].endsWith(" refused"))
        << answers[0].toStdString();
    EXPECT_EQ(answers[1], "quit ok");
    EXPECT_TRUE(run.errors.contains("nul-in-key.bplist")) << run.errors.toStdString();
}

// The damaged file is put where the application looks for its defaults, under the bundle
// identifier, before the start. Afterwards it must lie beside that path with ".corrupt" added.
TEST(BrintaveloHostileInput, AnUnreadableUserDefaultsFileIsKeptAsideAndTheAppStarts) {
    QTemporaryDir home, bundle;
    writeBundle(bundle.path());
    const QByteArray bad = fixture();
    ASSERT_TRUE(bad.startsWith("bplist00"));
    const QString defaults = home.path() + "/Library/Preferences/test.radio.plist";
    QDir().mkpath(QFileInfo(defaults).absolutePath());
    QFile file(defaults);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bad);
    // Closing flushes the bytes, so the application finds the whole file.
    file.close();

    const AppRun run =
        runApp({"--bundle", bundle.path(), "--home", home.path(), "--audio", "null"}, "wait 1\nquit\n");
    ASSERT_EQ(run.exitStatus, QProcess::NormalExit) << run.errors.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QFile aside(defaults + ".corrupt");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // Compared byte for byte: the file must be kept as it was, not rewritten.
    EXPECT_EQ(aside.readAll(), bad);
    // The app wrote its own defaults in place of the damaged file, and reads them.
    EXPECT_TRUE(PropertyList::readFile(defaults).toMap().size() > 0);
}

// Push registration: one device token per installation, kept in the user defaults, handed to the
// delegate on the next turn of the event loop.
#include "platform/foundation/UserDefaults.h"
#include "platform/views/Application.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <memory>

namespace {

// Checks that the push token is made once per installation, stored in the user defaults and
// delivered asynchronously. SetUp points the standard defaults at a file in a temporary home.
// registerOnce then launches a new application whose delegate records into a local struct, waits
// for the deliveries and returns the token. The tests compare tokens between such calls, and read
// or write the stored value through a second UserDefaults object on the same file.
struct Registrations {
    QList<QByteArray> tokens;
    QStringList errors;
};

class RecordingDelegate : public ApplicationDelegate {
public:
    explicit RecordingDelegate(Registrations* seen) : _seen(seen) {}
    bool applicationDidFinishLaunching(Application*, const QVariantMap&) override { return true; }
    void applicationDidRegisterForRemoteNotifications(Application*, const QByteArray& token) override {
        _seen->tokens.append(token);
    }
    void applicationDidFailToRegisterForRemoteNotifications(Application*, const QString& error) override {
        _seen->errors.append(error);
    }

private:
    // Borrowed, so the struct must outlive the application that owns the delegate; registerOnce
    // declares it first and it is therefore destroyed last.
    Registrations* _seen;
};

// A fresh installation: the standard user defaults on a file in a temporary home.
class PushRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        UserDefaults::setStandardPath(defaultsPath());
    }
    void TearDown() override { UserDefaults::setStandardPath(QString()); }

    QString defaultsPath() const { return home.filePath(QStringLiteral("Library/Preferences/test.plist")); }

    // Registers with a new application object and answers the token its delegate received.
    QByteArray registerOnce(int registrations = 1) {
        Registrations seen;
        Application application(std::make_unique<RecordingDelegate>(&seen));
        application.launch();
        for (int i = 0; i < registrations; ++i) {
            application.registerForRemoteNotificationTypes(Application::Alert | Application::Sound);
        }
        // No events have been processed yet, so a delegate called from inside the registration
        // itself would fail here.
        EXPECT_TRUE(seen.tokens.isEmpty()) << "handed over on a later turn of the event loop";
        // Each registration call gets its own delivery: two calls must yield two tokens, which the
        // loop below then finds equal.
        EXPECT_TRUE(testsupport::waitUntil([&] { return seen.tokens.size() == registrations; }));
        EXPECT_TRUE(seen.errors.isEmpty());
        EXPECT_EQ(application.registeredRemoteNotificationTypes(), Application::Alert | Application::Sound);
        for (const QByteArray& token : seen.tokens) {
            EXPECT_EQ(token, seen.tokens.value(0));
        }
        return seen.tokens.value(0);
    }

    QTemporaryDir home;
};

}  // namespace

TEST_F(PushRegistration, TheTokenIsMadeOnceAndKeptAcrossRegistrationsAndApplications) {
    const QByteArray first = registerOnce(2);
    EXPECT_EQ(first.size(), 32);
    EXPECT_NE(first, QByteArray(32, '\0'));
    EXPECT_EQ(registerOnce(), first);

    // On disk, so it survives a restart.
    UserDefaults reread(defaultsPath());
    EXPECT_EQ(reread.object(QStringLiteral("platformPushDeviceToken")).toByteArray(), first);
}

TEST_F(PushRegistration, AnotherInstallationHasAnotherToken) {
    const QByteArray first = registerOnce();
    QTemporaryDir otherHome;
    // Only the defaults file changes while the process goes on, so a token cached in memory would
    // show up as an equal one.
    UserDefaults::setStandardPath(otherHome.filePath(QStringLiteral("Library/Preferences/test.plist")));
    const QByteArray other = registerOnce();
    EXPECT_EQ(other.size(), 32);
    EXPECT_NE(other, first);
}

TEST_F(PushRegistration, AKeptTokenIsUsedAndAMalformedOneReplaced) {
    const QByteArray kept(32, '\x5a');
    {
        UserDefaults before(defaultsPath());
        ASSERT_TRUE(before.setObject(QStringLiteral("platformPushDeviceToken"), kept));
    }
    // The token was written through a separate object, so the standard defaults have to read the
    // file again to see it.
    UserDefaults::standard().reload();
    EXPECT_EQ(registerOnce(), kept);

    // The first value has the right type but 16 bytes instead of 32; the second is a string, not
    // bytes.
    for (const QVariant& malformed : {QVariant(QByteArray(16, 'x')), QVariant(QStringLiteral("token"))}) {
        ASSERT_TRUE(UserDefaults::standard().setObject(QStringLiteral("platformPushDeviceToken"), malformed));
        const QByteArray made = registerOnce();
        EXPECT_EQ(made.size(), 32);
        // The replacement has to be stored as well as handed over, or the next launch would make
        // yet another one.
        EXPECT_EQ(UserDefaults::standard().object(QStringLiteral("platformPushDeviceToken")).toByteArray(),
                  made);
    }
}

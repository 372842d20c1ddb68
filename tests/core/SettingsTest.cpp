// The settings dictionary: bundle or cache by version, the 60-second rule and the device filter.
#include "CoreFixture.h"

#include "platform/foundation/Records.h"

namespace {

// Checks which settings dictionary Globals ends up with: the bundle's Settings.plist or the copy
// cached in UserDefaults, when it is read again, and which view entries are left for a device. The
// helpers build small dictionaries whose Marker or Title texts show afterwards where a result came
// from. The tests write the plist, call useBundle, and then let a Globals load. The cache outlives
// a Globals, so what one load stores is still there for the next case.
QVariantMap withVersion(const QVariant& version, const QString& marker) {
    QVariantMap m{{QStringLiteral("Marker"), marker}};
    // An invalid version leaves the key out altogether, which is how a case gets a dictionary
    // without a version.
    if (version.isValid()) {
        m.insert(QStringLiteral("Application Version"), version);
    }
    return m;
}

// Without a name the key is absent, not empty. The Wake entry needs the name: its content is
// local:web, so only the name "alarm" ties it to the alarm entries.
QVariantMap entry(const QString& title, const QString& content, const QString& name = QString()) {
    QVariantMap e{{QStringLiteral("Title"), title}, {QStringLiteral("Content"), content}};
    if (!name.isEmpty()) {
        e.insert(QStringLiteral("Name"), name);
    }
    return e;
}

// Names the case in a failure message. An invalid version prints as nothing, so two missing ones
// read "bundle , cache ".
std::string label(const QVariant& bundleVersion, const QVariant& cacheVersion) {
    return ("bundle " + bundleVersion.toString() + ", cache " + cacheVersion.toString()).toStdString();
}

// Reads the top level only and keeps order and duplicates, so a comparison also catches a moved
// entry or a lost second copy.
QStringList titles(const QVariantMap& settings) {
    QStringList list;
    for (const QVariant& v : Records::list(settings.value(QStringLiteral("Views")))) {
        list << Records::map(v).value(QStringLiteral("Title")).toString();
    }
    return list;
}

}  // namespace

class SettingsTest : public CoreFixture {};

TEST_F(SettingsTest, VersionChoiceBetweenBundleAndCache) {
    struct Case {
        QVariant bundleVersion;  // invalid: no version key; "none": no bundle file
        QVariant cacheVersion;   // invalid: no cache at all
        const char* expected;    // "bundle", "cache" or "empty"
    };
    // The text stands for a missing file. An invalid version differs from it, so that case still
    // writes a plist, just one without a version.
    const QVariant none = QStringLiteral("none");
    const Case cases[] = {
        {QStringLiteral("2.6"), QStringLiteral("2.6"), "bundle"},  // a tie goes to the bundle
        {QStringLiteral("2.6"), QStringLiteral("2.7"), "cache"},
        {QStringLiteral("2.7"), QStringLiteral("2.6"), "bundle"},
        {QStringLiteral("2.10"), QStringLiteral("2.9"), "bundle"},  // part by part, not as decimals
        {QStringLiteral("2.9"), QStringLiteral("2.10"), "cache"},
        {2.6, QStringLiteral("2.6"), "bundle"},                     // numbers and texts compare alike
        {QVariant(), QVariant(), "bundle"},                         // no versions at all: both 0
        {QVariant(), QStringLiteral("0.1"), "cache"},
        {none, QStringLiteral("1.0"), "cache"},
        {none, QVariant(), "empty"},
    };
    for (const Case& c : cases) {
        // Both sides are cleared first, because the winner of the previous case is now in the
        // cache. Without this the last case, with neither file nor cache, would find the 1.0
        // dictionary of the case before it.
        UserDefaults::standard().removeObject(QStringLiteral("BrintaveloSettings2.60"));
        QFile::remove(bundle.path() + QStringLiteral("/Settings.plist"));
        if (c.bundleVersion != none) {
            writePlist(QStringLiteral("Settings.plist"), withVersion(c.bundleVersion, QStringLiteral("bundle")));
        }
        if (c.cacheVersion.isValid()) {
            UserDefaults::standard().setObject(QStringLiteral("BrintaveloSettings2.60"),
                                               withVersion(c.cacheVersion, QStringLiteral("cache")));
        }
        useBundle();
        // A new Globals for each case: one that loaded less than a minute ago would keep its old
        // dictionary.
        Globals globals;
        globals.loadSettings();
        const QString marker = globals.settings().value(QStringLiteral("Marker")).toString();
        const std::string what = label(c.bundleVersion, c.cacheVersion);
        // QByteArray compares the characters; comparing the two char pointers would not.
        if (QByteArray(c.expected) == "empty") {
            EXPECT_TRUE(globals.settings().isEmpty()) << what;
        } else {
            EXPECT_EQ(marker, QString::fromLatin1(c.expected)) << what;
        }
        // Whatever won is what the cache holds now.
        EXPECT_TRUE(Records::equal(globals.globalSettings(), globals.settings())) << what;
    }
}

TEST_F(SettingsTest, ReloadsOnlyWhenTheLastLoadIsAMinuteOld) {
    writePlist(QStringLiteral("Settings.plist"), withVersion(QStringLiteral("1.0"), QStringLiteral("first")));
    useBundle();
    Globals globals;
    globals.loadSettings();
    EXPECT_EQ(globals.settings().value(QStringLiteral("Marker")).toString(), "first");

    // The version stays 1.0, so the bundle wins the tie against the cached copy and the marker
    // depends on the reload alone.
    writePlist(QStringLiteral("Settings.plist"), withVersion(QStringLiteral("1.0"), QStringLiteral("second")));
    // 59 seconds leave one for the running time of the test itself; the 2 that follow make 61 and
    // cross the limit.
    Clock::advance(59);
    globals.loadSettings();
    EXPECT_EQ(globals.settings().value(QStringLiteral("Marker")).toString(), "first");
    Clock::advance(2);
    globals.loadSettings();
    EXPECT_EQ(globals.settings().value(QStringLiteral("Marker")).toString(), "second");
}

TEST_F(SettingsTest, FilterRemovesWhatTheDeviceCannotServe) {
    QVariantMap submenu = entry(QStringLiteral("More"), QStringLiteral("local:submenu"));
    // The nested alarm entry shows whether the filter looks inside sub-menus.
    submenu.insert(QStringLiteral("Views"), QVariantList{entry(QStringLiteral("Inner alarm"), QStringLiteral("local:alarm"))});
    const QVariantList views = {
        entry(QStringLiteral("Player"), QStringLiteral("local:player")),
        entry(QStringLiteral("Alarm"), QStringLiteral("local:alarm")),
        entry(QStringLiteral("Wake"), QStringLiteral("local:web"), QStringLiteral("alarm")),
        entry(QStringLiteral("Report"), QStringLiteral("local:reporter")),
        entry(QStringLiteral("Elsewhere"), QStringLiteral("local:playbackground")),
        submenu,
        entry(QStringLiteral("Elsewhere"), QStringLiteral("local:playbackground")),  // an identical duplicate
    };
    struct Case {
        const char* device;
        QStringList expected;
    };
    // Two filters show here. The playbackground entries stay, both of them, only with
    // multitasking=0. The alarm content, the alarm name and the reporter go together, below system
    // 4.2 or on the iPhone1,2 machine.
    const Case cases[] = {
        {"phone", {"Player", "Alarm", "Wake", "Report", "More"}},
        {"phone:multitasking=0", {"Player", "Alarm", "Wake", "Report", "Elsewhere", "More", "Elsewhere"}},
        {"phone:system=4.1", {"Player", "More"}},
        {"phone:system=4.2.1:machine=iPhone1,2", {"Player", "More"}},  // an old device
        {"phone:system=4.2:machine=iPhone2,1", {"Player", "Alarm", "Wake", "Report", "More"}},
        {"phone:system=4.10", {"Player", "Alarm", "Wake", "Report", "More"}},  // 4.10 is above 4.2
    };
    for (const Case& c : cases) {
        // The profile must be in place before the Globals starts, since the filter depends on it.
        useDevice(QString::fromLatin1(c.device));
        // The cache still holds the list filtered for the previous device, also as 3.0. The tie
        // goes to the bundle, so each case starts from the full list.
        writePlist(QStringLiteral("Settings.plist"),
                   QVariantMap{{QStringLiteral("Application Version"), QStringLiteral("3.0")},
                               {QStringLiteral("Views"), views}});
        useBundle();
        Globals globals;
        // The device model is read at start; here it comes from the machine of the profile.
        globals.startWithViewController(nullptr);
        EXPECT_EQ(titles(globals.settings()), c.expected) << c.device;
        // The cached copy is the filtered list too, not the one read from the file.
        EXPECT_EQ(titles(globals.globalSettings()), c.expected) << c.device;
        // Sub-menus keep their own entries on every device.
        const QVariantList kept = Records::list(globals.settings().value(QStringLiteral("Views")));
        // Each expected list has "More", so the index is never -1: it is 4 for the plain phone and
        // 5 with multitasking=0, where one Elsewhere comes before it.
        const QVariantMap more = Records::map(kept.at(c.expected.indexOf("More")));
        EXPECT_EQ(Records::list(more.value(QStringLiteral("Views"))).size(), 1) << c.device;
    }
}

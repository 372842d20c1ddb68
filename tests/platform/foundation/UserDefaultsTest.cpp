/*
 * Exercises UserDefaults, a key-value store kept in a property-list file, against real files in
 * temporary folders. A typical test changes one store and then opens a second one on the same
 * path, which stands for a restart and shows what really reached the disk. Others damage the file,
 * block it, cap its size or write from several threads, and check that the file and the values in
 * memory still agree. Only the last test touches the process-wide standard store, and it has to
 * reset the path when it ends.
 */
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Records.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>
#include <csignal>
#include <limits>
#include <thread>
#include <vector>

namespace {

// A file that cannot be opened reads as empty, the same as an empty one. Tests that depend on real
// contents therefore first assert that something was read.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT macros return from the function they stand in, so this helper must return void, and a
// failure here ends the helper but not the calling test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// Caps the size any file of this process may grow to, so that a write fails part way even when the
// tests run as root (where permissions stop nothing).
class FileSizeLimit {
public:
    // Lowers only the soft limit. The hard limit stays as it was, since a process without
    // privileges could not raise it again in the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit returns an error instead, which is what the store under test has to handle.
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is lifted before the handler comes back. In the other order, a write between the
    // two steps could still pass the limit and kill the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _handler);
    }

private:
    rlimit _saved{};
    void (*_handler)(int) = nullptr;
};

struct Stored {
    const char* key;
    QVariant written;
    QVariant read;  // what the store answers, before and after a restart
};

TEST(UserDefaultsTest, EveryTypeSurvivesARestart) {
    QTemporaryDir home;
    const QString path = home.filePath("Library/Preferences/user.plist");  // the folders do not exist yet
    // Property lists know fewer types than QVariant, so some values come back changed: an int as
    // qlonglong, a float as double, a QDate as midnight UTC, a string list as a plain list and a
    // URL as its encoded text.
    const Stored values[] = {
        {"station", QStringLiteral("Radio Köln 🎵"), QStringLiteral("Radio Köln 🎵")},
        {"muted", true, true},
        {"volume", int(7), qlonglong(7)},
        {"offset", qlonglong(-300), qlonglong(-300)},
        {"serial", std::numeric_limits<qulonglong>::max(), std::numeric_limits<qulonglong>::max()},
        {"gain", 0.75, 0.75},
        {"ratio", 0.5f, 0.5},
        {"alarm", utc("2024-03-01T06:30:00.125Z"), utc("2024-03-01T06:30:00.125Z")},
        {"birthday", QDate(1990, 5, 17), utc("1990-05-17T00:00:00Z")},
        {"token", QByteArray("\x00\x01\x02", 3), QByteArray("\x00\x01\x02", 3)},
        {"recent", QStringList{"a", "b"}, QVariantList{"a", "b"}},
        {"home", QUrl("https://example.org/ä"), QStringLiteral("https://example.org/%C3%A4")},
        {"channel", QVariantMap{{"id", 3}, {"tags", QVariantList{1, "x", QVariantMap()}}},
         QVariantMap{{"id", qlonglong(3)}, {"tags", QVariantList{qlonglong(1), "x", QVariantMap()}}}},
        {"nothing", QVariantList(), QVariantList()},
    };
    {
        UserDefaults defaults(path);
        for (const Stored& value : values) {
            ASSERT_TRUE(defaults.setObject(value.key, value.written)) << value.key;
            // The type is checked on its own because Records::equal treats the int 7 and the
            // qlonglong 7 as equal. Checking before the restart shows that the store answers with
            // the converted type at once, not only after reading the file back.
            EXPECT_EQ(defaults.object(value.key).typeId(), value.read.typeId()) << value.key;
            EXPECT_TRUE(Records::equal(defaults.object(value.key), value.read)) << value.key;
        }
    }
    UserDefaults restarted(path);
    // Every key in the table is different, so equal sizes mean that nothing was lost and nothing
    // extra was stored.
    EXPECT_EQ(restarted.dictionaryRepresentation().size(), qsizetype(std::size(values)));
    for (const Stored& value : values) {
        EXPECT_EQ(restarted.object(value.key).typeId(), value.read.typeId()) << value.key;
        EXPECT_TRUE(Records::equal(restarted.object(value.key), value.read)) << value.key;
    }
    EXPECT_TRUE(contentsOf(path).startsWith("<?xml"));
}

TEST(UserDefaultsTest, TypedReadersAndRemoval) {
    QTemporaryDir home;
    const QString path = home.filePath("user.plist");
    UserDefaults defaults(path);
    defaults.setObject("flag", QStringLiteral("YES"));
    defaults.setObject("count", QStringLiteral("42abc"));
    defaults.setObject("level", 2.5);
    defaults.setObject("list", QVariantList{1});
    defaults.setObject("map", QVariantMap{{"a", 1}});

    EXPECT_TRUE(defaults.boolean("flag"));
    // The store reads as leniently as Records does: "42abc" counts as 42, and the real 2.5 is cut
    // to 2.
    EXPECT_EQ(defaults.integer("count"), 42);
    EXPECT_EQ(defaults.integer("level"), 2);
    EXPECT_DOUBLE_EQ(defaults.real("count"), 42.0);
    EXPECT_EQ(defaults.string("flag"), "YES");
    // Text and container readers do not convert, so a stored number has no string and a list is
    // not a dictionary.
    EXPECT_TRUE(defaults.string("level").isEmpty());
    EXPECT_TRUE(defaults.dictionary("list").isEmpty());
    EXPECT_TRUE(defaults.array("map").isEmpty());
    EXPECT_EQ(defaults.array("list").size(), 1);
    EXPECT_EQ(defaults.dictionary("map").size(), 1);
    EXPECT_FALSE(defaults.boolean("absent"));
    EXPECT_FALSE(defaults.object("absent").isValid());

    // Setting an invalid value removes the key, as removeObject does, and reports success.
    EXPECT_TRUE(defaults.setObject("flag", QVariant()));
    defaults.removeObject("count");
    defaults.removeObject("never there");
    UserDefaults restarted(path);
    EXPECT_FALSE(restarted.object("flag").isValid());
    EXPECT_FALSE(restarted.object("count").isValid());
    // QVariantMap keeps its keys sorted, so the expected list is in alphabetical order, not in the
    // order of the calls above.
    EXPECT_EQ(restarted.dictionaryRepresentation().keys(), (QStringList{"level", "list", "map"}));
}

TEST(UserDefaultsTest, ReadsABinaryFileAndRewritesItAsXml) {
    QTemporaryDir home;
    const QString path = home.filePath("user.plist");
    // The date lies a quarter of a second before 2001, the zero point of dates in binary property
    // lists, so it is stored as a negative fraction. That catches a reader that drops the sign or
    // the milliseconds.
    const QVariantMap contents{{"station", QStringLiteral("Ein Sender")},
                               {"lastPlayed", utc("2000-12-31T23:59:59.750Z")},
                               {"ids", QVariantList{qlonglong(-1), qlonglong(2)}}};
    QString error;
    const QByteArray binary = PropertyList::toData(contents, PropertyList::Format::Binary, &error);
    ASSERT_TRUE(binary.startsWith("bplist00")) << error.toStdString();
    writeBytes(path, binary);
    // Reading the file without the store first separates a fault in the property-list code from
    // one in UserDefaults.
    EXPECT_TRUE(Records::equal(PropertyList::readFile(path, &error), contents)) << error.toStdString();

    UserDefaults defaults(path);
    EXPECT_TRUE(Records::equal(defaults.dictionaryRepresentation(), contents));
    // Changing a single key rewrites the whole file, so this one call turns the binary file into
    // XML and must carry the other entries over.
    ASSERT_TRUE(defaults.setObject("volume", 3));
    EXPECT_TRUE(contentsOf(path).startsWith("<?xml"));
    QVariantMap expected = contents;
    expected["volume"] = 3;
    EXPECT_TRUE(Records::equal(UserDefaults(path).dictionaryRepresentation(), expected));
}

TEST(UserDefaultsTest, PreviousFileSurvivesAFailedWrite) {
    QTemporaryDir home;
    const QString folder = home.filePath("prefs");
    const QString path = folder + "/user.plist";
    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.setObject("station", QStringLiteral("Radio Eins")));
    const QByteArray before = contentsOf(path);
    ASSERT_FALSE(before.isEmpty());

    {
        // Any new file passes the limit half way.
        FileSizeLimit limit(rlim_t(before.size() / 2));
        EXPECT_FALSE(defaults.setObject("artwork", QByteArray(64 * 1024, 'x')));
        // No new value is involved here; the call must still report failure, because the file
        // cannot be written in full under the limit.
        EXPECT_FALSE(defaults.synchronize());
    }
    // Not a property-list value: refused before anything is written.
    EXPECT_FALSE(defaults.setObject("position", QVariantMap{{"at", QPoint(1, 2)}}));

    EXPECT_EQ(contentsOf(path), before);
    // Hidden files are listed too, so a partly written temporary file left behind by the failed
    // attempts would show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"user.plist"});
    // A refused value must not stay in memory either, or the running store would answer
    // differently from the next one to open the file.
    EXPECT_FALSE(defaults.object("artwork").isValid());
    EXPECT_FALSE(defaults.object("position").isValid());
    EXPECT_EQ(defaults.string("station"), "Radio Eins");
    EXPECT_EQ(UserDefaults(path).dictionaryRepresentation(),
              (QVariantMap{{"station", QStringLiteral("Radio Eins")}}));
}

TEST(UserDefaultsTest, AFolderInTheWayFailsEveryWrite) {
    QTemporaryDir home;
    const QString path = home.filePath("user.plist");
    // A folder at the file's own path cannot be replaced by a file, and unlike a removed
    // permission this also stops a process running as root.
    ASSERT_TRUE(QDir().mkpath(path));
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.setObject("a", 1));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(UserDefaultsTest, CorruptFileIsKeptAside) {
    QTemporaryDir home;
    const QString path = home.filePath("user.plist");
    // A binary property list ends with a trailer that locates its objects. Cutting ten bytes
    // leaves the "bplist00" header intact but damages that trailer.
    const QByteArray truncated =
        PropertyList::toData(QVariantMap{{"a", QStringLiteral("long enough to cut")}},
                             PropertyList::Format::Binary)
            .chopped(10);
    const QByteArray contents[] = {
        "not a property list",
        truncated,
        PropertyList::toData(QVariantList{1, 2}),  // readable, but not a dictionary
        QByteArray(),
        // A key with a NUL character in it (UTF-16): refused as a whole, never a crash.
        contentsOf(testsupport::sourcePath("tests/fixtures/plist/nul-in-key.bplist")),
    };
    // Makes sure the fixture was found, as contentsOf would otherwise return an empty array and
    // the round would only repeat the empty-file case.
    ASSERT_TRUE(contents[4].startsWith("bplist00"));
    // One folder for all: an older ".corrupt" file must not stop the next one being kept aside.
    for (const QByteArray& bad : contents) {
        // From the second round on, this overwrites the good file that the previous round left
        // with its "fresh" entry.
        writeBytes(path, bad);
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
        // Opening the store alone moves the bad file away, before anything is set. Its bytes must
        // then be in the ".corrupt" file unchanged, in place of those from the round before.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(contentsOf(path + ".corrupt"), bad);

        ASSERT_TRUE(defaults.setObject("fresh", true));
        EXPECT_TRUE(UserDefaults(path).boolean("fresh"));
    }
}

TEST(UserDefaultsTest, ReloadReadsWhatAnotherStoreWrote) {
    QTemporaryDir home;
    const QString path = home.filePath("user.plist");
    // Both stores open before the file exists. Each keeps its own values in memory, so the reader
    // does not see the writer's change until it is told to reload.
    UserDefaults reader(path);
    UserDefaults writer(path);
    ASSERT_TRUE(writer.setObject("news", QStringLiteral("fresh")));
    EXPECT_FALSE(reader.object("news").isValid());
    reader.reload();
    EXPECT_EQ(reader.string("news"), "fresh");
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    QTemporaryDir home;
    const QString path = home.filePath("user.plist");
    UserDefaults defaults(path);
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // threads run; the store is shared by reference on purpose.
        threads.emplace_back([&defaults, t]() {
            for (int k = 0; k < kKeys; ++k) {
                // Each value names its writer, for example 2007 for thread 2 and key 7, so a value
                // stored under the wrong key is noticed as well as a missing one.
                defaults.setObject(QStringLiteral("t%1-k%2").arg(t).arg(k), t * 1000 + k);
                // The result does not matter; the read is there to run alongside the writes of the
                // other threads.
                defaults.object(QStringLiteral("t%1-k0").arg(t));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const UserDefaults restarted(path);
    // The store in use and a fresh one from the file must both hold all 4 * 25 = 100 entries. A
    // lost update could affect either of them alone.
    for (const UserDefaults* store : std::initializer_list<const UserDefaults*>{&defaults, &restarted}) {
        const QVariantMap all = store->dictionaryRepresentation();
        EXPECT_EQ(all.size(), kThreads * kKeys);
        for (int t = 0; t < kThreads; ++t) {
            for (int k = 0; k < kKeys; ++k) {
                EXPECT_EQ(all.value(QStringLiteral("t%1-k%2").arg(t).arg(k)).toLongLong(), t * 1000 + k);
            }
        }
    }
}

TEST(UserDefaultsTest, StandardStoreFollowsItsPath) {
    QTemporaryDir home;
    const QString path = home.filePath("standard.plist");
    // With an empty path the standard store still accepts values, but they belong to no file.
    UserDefaults::setStandardPath(QString());
    UserDefaults::standard().setObject("inMemory", 1);
    {
        UserDefaults seeded(path);
        seeded.setObject("fromFile", QStringLiteral("yes"));
    }

    UserDefaults::setStandardPath(path);
    EXPECT_EQ(UserDefaults::standard().path(), path);
    EXPECT_TRUE(UserDefaults::standard().boolean("fromFile"));
    // Switching to a path replaces the contents with those of the file; values held before are not
    // merged in.
    EXPECT_FALSE(UserDefaults::standard().object("inMemory").isValid());
    ASSERT_TRUE(UserDefaults::standard().setObject("written", 2));
    EXPECT_EQ(UserDefaults(path).integer("written"), 2);

    // The standard store outlives this test while its temporary folder does not, so the path is
    // cleared for whatever runs next in this process.
    UserDefaults::setStandardPath(QString());
    EXPECT_TRUE(UserDefaults::standard().path().isEmpty());
}

}  // namespace

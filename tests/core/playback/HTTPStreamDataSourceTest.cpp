// The live-streaming source: playlists read as a whole (variants, numbering, relative addresses, reload
// delays), the reload pace in application time, failures reported at once, segments in order and each
// once, the stream type once per start, holding back while the player is full (also within a segment
// larger than the room left), and channels playing end to end.
#include "../CoreFixture.h"

#include "core/playback/AudioStream.h"
#include "core/playback/HTTPStreamDataSource.h"
#include "core/playback/Radio.h"
#include "platform/audio/AudioQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Fetch.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/DemoStreamServer.h"
#include "tools/server/LoopbackHttpServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <atomic>
#include <cmath>
#include <limits>

namespace {

using Playlist = HTTPStreamDataSource::Playlist;

// Records what the source hands on and, like the player, starts the source again after a failure.
struct Recorder : AudioDataSourceDelegate {
    // Null leaves a failure merely counted; when it is set, dataSourceError() restarts the source
    // from inside the source's own report.
    HTTPStreamDataSource* source = nullptr;
    QStringList mimes;
    QList<qsizetype> mimeAt;  // audio bytes received before each bufferInfo
    QByteArray audio;
    int errors = 0;
    // Tests also write it directly: setting it to 0 stands for the player having played what it
    // held.
    int chunks = 0;  // what the recorder claims to hold
    // Half the overflow limit unless a test changes it; the large-segment test sets 0, which the
    // source takes as no limit at all.
    int limit = AudioStream::kOverflowChunks / 2;
    bool countChunks = false;  // each 4,096 bytes received (or part) counts as a chunk held

    void bufferInfo(const QVariantMap& info) override {
        mimes << info.value(QStringLiteral("mime")).toString();
        mimeAt << audio.size();
    }
    // The rounding is done per call, so 4,097 bytes in one call count as (4097 + 4095) / 4096 = 2
    // chunks. The claimed chunks times 4,096 are therefore at least the bytes received, and the
    // byte bounds in the large-segment test rest on that.
    void fillBuffer(const QByteArray& bytes) override {
        audio += bytes;
        if (countChunks)
            chunks += int((bytes.size() + 4095) / 4096);
    }
    void title(const QString&) override {}
    // The restart runs while the source is still inside its callback, so stop() and start() have
    // to work when called from there.
    void dataSourceError() override {
        ++errors;
        if (source) {
            source->stop();
            source->start();
        }
    }
    int bufferedChunks() const override { return chunks; }
    int chunkLimit() const override { return limit; }
};

// Turns the event loop for the given real milliseconds.
void turn(int ms) {
    // The condition never holds, so the wait always runs its full time and its result is of no
    // interest.
    testsupport::waitUntil([]() { return false; }, ms);
}

// The numbers of the segments requested under the folder ("/live/aac/"), in request order.
QList<qint64> segmentsRequested(const LoopbackHttpServer& http, const QString& folder, const QString& ext) {
    // Both ends are anchored and both arguments escaped, so "/live/aac/seg12.aac" yields 12 while
    // the playlist "/live/aac.m3u8" or a segment of another folder yields nothing.
    const QRegularExpression pattern(
        QStringLiteral("^%1seg(\\d+)\\.%2$")
            .arg(QRegularExpression::escape(folder), QRegularExpression::escape(ext)));
    QList<qint64> numbers;
    for (const LoopbackHttpServer::Request& request : http.requests()) {
        const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(request.path));
        if (match.hasMatch())
            numbers << match.captured(1).toLongLong();
    }
    return numbers;
}

// Makes the list readable in a failure message, for example "1,2,4".
std::string joined(const QList<qint64>& numbers) {
    QStringList texts;
    for (qint64 n : numbers)
        texts << QString::number(n);
    return texts.join(QLatin1Char(',')).toStdString();
}

// A gap, a repeat or a step back fails. An empty list fails as well, so a test in which no segment
// was requested cannot pass by accident; a single number passes.
bool consecutive(const QList<qint64>& numbers) {
    for (qsizetype i = 1; i < numbers.size(); ++i) {
        if (numbers[i] != numbers[i - 1] + 1)
            return false;
    }
    return !numbers.isEmpty();
}

// A failed request marks the test as failed but does not end it: the caller goes on with whatever
// body came back.
QByteArray fetch(const QByteArray& address) {
    HttpRequest request;
    request.url = QUrl(QString::fromLatin1(address));
    request.timeout = 10;
    const HttpResponse response = Fetch::perform(request);
    EXPECT_TRUE(response.succeeded()) << address.constData();
    return response.body;
}

// A file that cannot be opened gives an empty array and no failure of its own.
QByteArray fixture(const char* name) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/audio/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LiveSourceTest : public CoreFixture {
protected:
    // Null until startServer() is called. Tests that use only a LoopbackHttpServer of their own
    // leave it so, and then url() and served() must not be called.
    std::unique_ptr<DemoStreamServer> server;

    // Port 0 lets the server pick a free port, which is why addresses are built from baseUrl().
    // The ASSERT leaves only this function, not the test that called it.
    void startServer(double rate) {
        server = std::make_unique<DemoStreamServer>(0, rate);
        ASSERT_TRUE(server->listening());
    }
    // The server goes first, while what the base fixture set up is still there.
    void TearDown() override {
        server.reset();
        CoreFixture::TearDown();
    }
    QUrl url(const char* path) const { return QUrl(QString::fromLatin1(server->baseUrl() + path)); }
    // This request reaches the test's own server and lands in the log that segmentsRequested()
    // reads. Take the numbers or check them before calling it, or the test's own fetches are
    // counted as the source's.
    QByteArray served(const char* folder, qint64 number, const char* ext) const {
        return fetch(server->baseUrl() + folder + "seg" + QByteArray::number(number) + '.' + ext);
    }
    // A big segment as the demo server serves it, from a server of its own so the requests counted on
    // the test's server are the source's alone.
    static QByteArray bigSegment(qint64 number) {
        // Built with rate 1 while the tests' servers run at 8 or 10: the comparisons rely on a
        // segment's bytes being the same at any rate.
        DemoStreamServer reference(0, 1);
        return fetch(reference.baseUrl() + "/live/big/seg" + QByteArray::number(number) + ".mp3");
    }
};

}  // namespace

// Parses each body directly, with no server and no running source. In the rows that are not valid
// the columns after the flag are placeholders, because the loop checks only the error text there.
TEST(HTTPStreamDataSource, PlaylistTable) {
    struct Segment {
        const char* url;
        // With a media sequence the count starts there and rises by one per accepted segment: 41
        // gives 41, 42, 43 whatever the names. Refused addresses use up no number, so the https
        // segment after a file and an ftp address is still 1. Without a sequence the file name
        // decides: "chunk_12b3.mp3" has the span 12b3 and reads as 12, a name without digits gives
        // 0, and a number too large for 64 bits becomes the largest qint64. Digits in the folder
        // or the query do not count.
        qint64 number;
    };
    struct Case {
        const char* name;
        QByteArray body;
        const char* base;
        bool valid;
        // Empty for a playlist that names segments; the rows that expect a variant expect no
        // segments.
        const char* variant;
        QList<Segment> segments;
        // The last segment's duration cut to whole seconds and kept between 1 and 60: 9.98 gives
        // 9, 0.5 gives 1, 1e12 gives 60. Without a readable duration, and for a playlist of
        // variants, it is 10.
        double reloadDelay;
        bool endList;
    };
    const char* live = "http://127.0.0.1:5123/live/index.m3u8?session=1";
    // Rows come in kinds: variants, numbering, address resolution, reload delay, and bodies that
    // are refused. An address counts as a segment only after an #EXTINF line, with other tags or
    // comments allowed between the two; "stray.aac" has none of its own and is dropped. An address
    // directly after the header, with no #EXTINF before it, is taken as a variant instead, and
    // that row also shows that a byte order mark and a blank line may precede the header.
    const Case cases[] = {
        {"master: the first variant, whatever its bandwidth, resolved against the playlist",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nlow/index.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=256000\nhttp://other.example/high.m3u8\n",
         live,
         true,
         "http://127.0.0.1:5123/live/low/index.m3u8",
         {},
         10,
         false},
        {"numbered by the media sequence, not by the names",
         "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:41\n"
         "#EXTINF:4.0,\nseg7.aac\n#EXTINF:4.0,\nseg3.aac\n#EXTINF:4.0,\nnodigits.aac\n",
         live,
         true,
         "",
         {{"http://127.0.0.1:5123/live/seg7.aac", 41},
          {"http://127.0.0.1:5123/live/seg3.aac", 42},
          {"http://127.0.0.1:5123/live/nodigits.aac", 43}},
         4,
         false},
        {"a media sequence beyond 32 bits",
         "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:9000000000\n#EXTINF:2,\na.aac\n#EXTINF:2,\nb.aac\n",
         live,
         true,
         "",
         {{"http://127.0.0.1:5123/live/a.aac", 9000000000}, {"http://127.0.0.1:5123/live/b.aac", 9000000001}},
         2,
         false},
        {"numbered by the names without a media sequence; first to last digit, leading digits read",
         "#EXTM3U\n#EXTINF:9.98,\nseg101.aac\n#EXTINF:9.98,\nchunk_12b3.mp3\n#EXTINF:9.98,\nnone.aac\n"
         "#EXTINF:9.98,\n/abs/2024/part-00000000042.aac?x=1\n#EXTINF:9.98,\nbig99999999999999999999.aac\n",
         live,
         true,
         "",
         {{"http://127.0.0.1:5123/live/seg101.aac", 101},
          {"http://127.0.0.1:5123/live/chunk_12b3.mp3", 12},
          {"http://127.0.0.1:5123/live/none.aac", 0},
          {"http://127.0.0.1:5123/abs/2024/part-00000000042.aac?x=1", 42},
          {"http://127.0.0.1:5123/live/big99999999999999999999.aac", std::numeric_limits<qint64>::max()}},
         9,
         false},
        {"relative addresses keep the port and their own query",
         "#EXTM3U\r\n#EXT-X-TARGETDURATION:2\r\n#EXT-X-MEDIA-SEQUENCE:7\r\n#EXTINF:2,\r\n"
         "../aac/seg7.aac?token=x\r\n#EXTINF:2,\r\n//cdn.example:8443/seg8.aac\r\n",
         "http://127.0.0.1:5123/live/rel/index.m3u8",
         true,
         "",
         {{"http://127.0.0.1:5123/live/aac/seg7.aac?token=x", 7}, {"http://cdn.example:8443/seg8.aac", 8}},
         2,
         false},
        {"only web addresses; a segment's own tags may stand before its address",
         "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:2,\nfile:///etc/passwd\n#EXTINF:2,\nftp://x/seg2.aac\n"
         "#EXTINF:2,\n#EXT-X-PROGRAM-DATE-TIME:2024-01-01T00:00:00Z\n"
         "# a comment\nhttps://cdn.example/seg3.aac\nstray.aac\n",
         live,
         true,
         "",
         {{"https://cdn.example/seg3.aac", 1}},
         2,
         false},
        {"a reload waits at least a second",
         "#EXTM3U\n#EXT-X-TARGETDURATION:0\n#EXTINF:0.5,\ns1.aac\n",
         live,
         true,
         "",
         {{"http://127.0.0.1:5123/live/s1.aac", 1}},
         1,
         false},
        {"a finished playlist",
         "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\ns1.aac\n#EXT-X-ENDLIST\n",
         live,
         true,
         "",
         {{"http://127.0.0.1:5123/live/s1.aac", 1}},
         2,
         true},
        {"the reload follows the last segment's whole seconds, not the target duration",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:6.5,\na1.aac\n#EXTINF:9.98,\na2.aac\n",
         live,
         true,
         "",
         {{"http://127.0.0.1:5123/live/a1.aac", 1}, {"http://127.0.0.1:5123/live/a2.aac", 2}},
         9,
         false},
        {"no segment duration: the default, whatever the target duration",
         "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:,\ns1.aac\n",
         live,
         true,
         "",
         {{"http://127.0.0.1:5123/live/s1.aac", 1}},
         10,
         false},
        {"a reload waits at most a minute",
         "#EXTM3U\n#EXTINF:1e12,\ns1.aac\n",
         live,
         true,
         "",
         {{"http://127.0.0.1:5123/live/s1.aac", 1}},
         60,
         false},
        {"an address right after the header is a variant",
         "\xEF\xBB\xBF\n#EXTM3U\nnext/index.m3u8\nother.m3u8\n",
         live,
         true,
         "http://127.0.0.1:5123/live/next/index.m3u8",
         {},
         10,
         false},
        {"empty", "", live, false, "", {}, 10, false},
        {"a first line other than the header", "#EXTINF:2,\nseg1.aac\n", live, false, "", {}, 10, false},
        {"only line ends", "\r\n\r\n", live, false, "", {}, 10, false},
        {"not UTF-8", "#EXTM3U\n#EXTINF:2,\nseg\xff\xfe.aac\n", live, false, "", {}, 10, false},
        {"not a playlist", "<html><body>Not found</body></html>\n", live, false, "", {}, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Playlist playlist =
            HTTPStreamDataSource::parsePlaylist(c.body, QUrl(QString::fromLatin1(c.base)));
        EXPECT_EQ(playlist.valid, c.valid);
        // A refused body has to say why, since that text is all a caller gets; its other fields
        // are not looked at.
        if (!c.valid) {
            EXPECT_FALSE(playlist.error.isEmpty());
            continue;
        }
        EXPECT_EQ(playlist.variant.toString(), QString::fromLatin1(c.variant));
        // Has to end the test on a mismatch: the loop below indexes both lists by the expected
        // count and would read past a shorter result.
        ASSERT_EQ(playlist.segments.size(), c.segments.size());
        for (qsizetype i = 0; i < c.segments.size(); ++i) {
            EXPECT_EQ(playlist.segments[i].url.toString(), QString::fromLatin1(c.segments[i].url)) << i;
            EXPECT_EQ(playlist.segments[i].number, c.segments[i].number) << i;
        }
        // Exact comparison of doubles is fine here, because the delays are whole seconds and those
        // are represented exactly.
        EXPECT_EQ(playlist.reloadDelay, c.reloadDelay);
        EXPECT_EQ(playlist.endList, c.endList);
    }
}

// mimeForSegment() looks at the name first, then at the bytes, and may answer "not yet" with an
// empty string until the segment is complete.
TEST(HTTPStreamDataSource, StreamTypeFromTheFirstSegment) {
    const QByteArray adts = fixture("tone550.aac").left(4000);
    const QByteArray mpeg = fixture("tone440.mp3").left(4000);
    // Without real audio in both arrays the rows that depend on the bytes would test nothing.
    ASSERT_FALSE(adts.isEmpty() || mpeg.isEmpty());
    // A ten-byte ID3 header whose last byte gives a body of 5, followed by those 5 bytes, so 15 in
    // all. The length is passed because the zero bytes would otherwise end the string early, and
    // the literal is split because "\x05abcde" would be read as one long hex escape.
    QByteArray tag(
        "ID3\x04\x00\x00\x00\x00\x00\x05"
        "abcde",
        15);
    struct Case {
        const char* url;
        QByteArray bytes;
        // True when no more bytes will come, so the type has to be settled: the bare tag that
        // gives an empty answer with false gives audio/mpeg with true.
        bool complete;
        const char* mime;  // empty: more bytes needed
    };
    // The .aac and .mp3 rows carry the other format's bytes on purpose, to show that the name
    // wins. A .ts name settles nothing, so the bytes decide. The six-byte row ends inside the
    // tag's header and the fifteen-byte row right after its body; neither has reached any audio
    // yet.
    const Case cases[] = {
        {"http://h/a/seg1.aac", mpeg, false, "audio/aacp"},  // the name decides when it can
        {"http://h/a/seg1.AACP", QByteArray(), false, "audio/aacp"},
        {"http://h/a/seg1.mp3", adts, false, "audio/mpeg"},
        {"http://h/a/seg1.ts", adts, false, "audio/aacp"},
        {"http://h/a/seg1", tag + adts, false, "audio/aacp"},  // the tag is skipped
        {"http://h/a/seg1", tag + mpeg, false, "audio/mpeg"},
        {"http://h/a/seg1", tag.left(6), false, ""},
        {"http://h/a/seg1", tag, false, ""},
        {"http://h/a/seg1", tag, true, "audio/mpeg"},  // the whole segment and still not known
    };
    for (const Case& c : cases) {
        // The byte count is printed too, since several rows share the same address.
        EXPECT_EQ(HTTPStreamDataSource::mimeForSegment(QUrl(QString::fromLatin1(c.url)), c.bytes, c.complete),
                  QString::fromLatin1(c.mime))
            << c.url << ' ' << c.bytes.size();
    }
}

// Goes from the master playlist to its first variant, through reloads, and compares both the
// requests made and the bytes handed on with what the server serves.
TEST_F(LiveSourceTest, FollowsTheFirstVariantAndPlaysEverySegmentOnceInOrder) {
    startServer(8);
    Clock::setRate(8);
    HTTPStreamDataSource source(url("/live/master.m3u8"));
    Recorder recorder;
    recorder.source = &source;
    source.setDelegate(&recorder);
    source.start();
    // Past the first window of three: the playlist has been reloaded and named new segments.
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() { return segmentsRequested(server->http(), "/live/aac/", "aac").size() >= 6; }, 15000));
    // Stopped before the log is read, so that the source asks for nothing more while the
    // expectations are worked out.
    source.stop();

    // Copied before served() below adds requests of the test's own to the same log.
    const QList<qint64> numbers = segmentsRequested(server->http(), "/live/aac/", "aac");
    EXPECT_TRUE(consecutive(numbers)) << joined(numbers);
    EXPECT_TRUE(segmentsRequested(server->http(), "/live/mp3/", "mp3").isEmpty());
    EXPECT_EQ(server->http().requestCount("/live/mp3.m3u8"), 0);
    // Once the variant is chosen it becomes the source's address, so reloads go to aac.m3u8 and
    // the master is read a single time.
    EXPECT_EQ(server->http().requestCount("/live/master.m3u8"), 1);
    EXPECT_GE(server->http().requestCount("/live/aac.m3u8"), 2);
    EXPECT_EQ(source.url(), url("/live/aac.m3u8"));

    // The bytes handed on are the served segments back to back (the last perhaps cut by the stop).
    QByteArray expected;
    // Ends up as the size of everything before the last segment: with six segments, the sum of the
    // first five. Those must have arrived in full, since the sixth is requested only after the
    // fifth has been handed on.
    qsizetype allButLast = 0;
    for (qint64 n : numbers) {
        allButLast = expected.size();
        expected += served("/live/aac/", n, "aac");
    }
    EXPECT_GE(recorder.audio.size(), allButLast);
    // The served bytes have to begin with the received ones, not the reverse: a stop in the middle
    // of the last segment leaves the received side shorter.
    EXPECT_TRUE(expected.startsWith(recorder.audio));
    // One type for all the segments of a start, and given before the first audio byte.
    EXPECT_EQ(recorder.mimes, QStringList{"audio/aacp"});
    EXPECT_EQ(recorder.mimeAt, QList<qsizetype>{0});
    EXPECT_EQ(recorder.errors, 0);
}

TEST_F(LiveSourceTest, AFinishedPlaylistPlaysItsSegmentsOnceAndIsNotReloaded) {
    startServer(8);
    Clock::setRate(20);
    HTTPStreamDataSource source(url("/live/vod.m3u8"));
    Recorder recorder;
    source.setDelegate(&recorder);
    source.start();
    // The third request is logged before its body has all arrived; the turn below also gives that
    // segment time to come in, which the exact comparison of the audio needs.
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() { return segmentsRequested(server->http(), "/live/aac/", "aac").size() == 3; }, 10000));
    turn(300);  // six seconds of application time: no reload, no segment again
    source.stop();
    // Checked before served() below requests the same three segments again.
    EXPECT_EQ(segmentsRequested(server->http(), "/live/aac/", "aac"), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(server->http().requestCount("/live/vod.m3u8"), 1);
    const QByteArray expected =
        served("/live/aac/", 1, "aac") + served("/live/aac/", 2, "aac") + served("/live/aac/", 3, "aac");
    EXPECT_EQ(recorder.audio, expected);
    EXPECT_TRUE(served("/live/aac/", 3, "aac").startsWith("ID3"));  // handed on with its tag
}

TEST_F(LiveSourceTest, RelativeSegmentAddressesKeepPortAndQuery) {
    startServer(8);
    Clock::setRate(8);
    HTTPStreamDataSource source(url("/live/rel/index.m3u8"));
    Recorder recorder;
    source.setDelegate(&recorder);
    source.start();
    // Matched against the request's target, which includes the query; segmentsRequested() looks at
    // the path and could not show that the token was kept.
    const QRegularExpression segment(QStringLiteral("^/live/aac/seg\\d+\\.aac\\?token=x$"));
    auto tokenRequests = [&]() {
        int n = 0;
        for (const LoopbackHttpServer::Request& request : server->http().requests()) {
            if (segment.match(QString::fromLatin1(request.target)).hasMatch())
                ++n;
        }
        return n;
    };
    // The server listens on a port of its own choosing; the segments came to that port.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return tokenRequests() >= 2; }, 10000));
    source.stop();
    EXPECT_FALSE(recorder.audio.isEmpty());
    EXPECT_EQ(recorder.errors, 0);
}

// Counts playlist requests over a measured span of application time and holds them against the
// largest number the expected spacing allows.
TEST_F(LiveSourceTest, PlaylistReloadsFollowTheLastSegmentAndWaitAtLeastASecond) {
    struct Case {
        const char* name;
        QByteArray head;
        QByteArray duration;  // of the one segment in each answer
        // The duration cut to whole seconds, but at least 1: 0.4 gives 1 and 3.9 gives 3.
        double spacing;       // the least application seconds between two playlist requests
    };
    const Case cases[] = {
        {"target duration 0", "#EXT-X-TARGETDURATION:0\n", "0.4", 1},
        {"segments shorter than a second", "", "0.4", 1},
        {"the segment's whole seconds, not the target duration", "#EXT-X-TARGETDURATION:1\n", "3.9", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic because the handler runs on the server's threads. Declared before the server so
        // that it is destroyed after it: the handler holds a reference to it.
        std::atomic<int> sequence{1};
        LoopbackHttpServer http;
        ASSERT_TRUE(http.listening());
        const QByteArray head = c.head;
        const QByteArray duration = c.duration;
        // Each answer names one new segment, as a live window does.
        http.route("/p.m3u8", [&sequence, head, duration](const LoopbackHttpServer::Request&,
                                                          LoopbackHttpServer::Connection& connection) {
            // The same number serves as media sequence and in the name, so the first answer lists
            // s1.aac as number 1, the second s2.aac as number 2, and a repeated request would show
            // in the log.
            const QByteArray n = QByteArray::number(sequence++);
            connection.respond(200, {{"Content-Type", "audio/mpegurl"}},
                               "#EXTM3U\n" + head + "#EXT-X-MEDIA-SEQUENCE:" + n + "\n#EXTINF:" + duration +
                                   ",\ns" + n + ".aac\n");
        });
        // Answers s1.aac, s2.aac and so on; "/p.m3u8" does not begin with this prefix and keeps
        // its own handler.
        http.routePrefix("/s",
                         [](const LoopbackHttpServer::Request&, LoopbackHttpServer::Connection& connection) {
                             connection.respond(200, {{"Content-Type", "audio/aac"}}, "segment");
                         });
        Clock::setRate(20);
        HTTPStreamDataSource source(QUrl(QString::fromLatin1(http.baseUrl() + "/p.m3u8")));
        Recorder recorder;
        source.setDelegate(&recorder);
        // Read before start(), and the span is taken after stop(), so it covers every request and
        // the limit computed from it is never too tight.
        const double begin = Clock::seconds();
        source.start();
        // At rate 20 this is about 8 seconds of application time.
        turn(400);
        source.stop();
        const double span = Clock::seconds() - begin;
        const int requests = http.requestCount("/p.m3u8");
        EXPECT_GE(requests, 2);
        // The first request comes at once, hence the one added. With a span of 8 seconds and a
        // spacing of 3 there can be requests at 0, 3 and 6: floor(8 / 3) + 1 = 3.
        EXPECT_LE(requests, int(std::floor(span / c.spacing)) + 1) << span;
        EXPECT_EQ(recorder.errors, 0);
        // Each answer's new segment was fetched once (the last perhaps not yet).
        QList<QByteArray> segments;
        for (const LoopbackHttpServer::Request& request : http.requests()) {
            if (request.path != "/p.m3u8")
                segments << request.path;
        }
        // A set drops repeats, so equal sizes mean that no segment was asked for twice.
        EXPECT_EQ(QSet<QByteArray>(segments.begin(), segments.end()).size(), segments.size());
        EXPECT_GE(segments.size(), requests - 1);
        EXPECT_LE(segments.size(), requests);
        Clock::reset();
    }
}

TEST_F(LiveSourceTest, AFailureIsReportedAtOnceAndOnlyOnce) {
    startServer(8);
    quint16 closedPort = 0;
    {
        LoopbackHttpServer gone;
        // The server is destroyed at the end of this block, which leaves a port number that was
        // just in use and now has nobody listening.
        closedPort = gone.port();
    }
    LoopbackHttpServer http;
    ASSERT_TRUE(http.listening());
    // Neither segment has a route, so the playlist itself loads and the failure comes from the
    // first segment.
    http.route("/missing.m3u8", 200, {{"Content-Type", "audio/mpegurl"}},
               "#EXTM3U\n#EXTINF:2,\nmissing1.aac\n#EXTINF:2,\nmissing2.aac\n");
    struct Case {
        const char* name;
        QUrl url;
        const LoopbackHttpServer* server;  // where the failing request goes, or null
        const char* path;
    };
    const Case cases[] = {
        {"status 500", url("/live/broken.m3u8"), &server->http(), "/live/broken.m3u8"},
        {"no server listening", QUrl(QStringLiteral("http://127.0.0.1:%1/live/master.m3u8").arg(closedPort)),
         nullptr, nullptr},
        {"not a playlist", url("/html"), &server->http(), "/html"},
        {"a segment answered with 404", QUrl(QString::fromLatin1(http.baseUrl() + "/missing.m3u8")), &http,
         "/missing1.aac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A second of application time lasts a hundred real ones: a source waiting that long before it
        // reports would not be heard from within the wait below.
        Clock::setRate(0.01);
        // The servers are shared by the rows and their logs keep growing, so each row compares the
        // count with the one it started from.
        const int before = c.server ? c.server->requestCount(c.path) : 0;
        HTTPStreamDataSource source(c.url);
        Recorder recorder;  // starts nothing again by itself, as a player backing off would not yet
        source.setDelegate(&recorder);
        source.start();
        // Thirty real seconds are only 0.3 seconds of application time at this rate, so even a
        // delay of one application second before the report would run into this limit.
        ASSERT_TRUE(testsupport::waitUntil([&]() { return recorder.errors > 0; }, 30000));
        turn(300);  // nothing more without a new start: no report again, no request again
        EXPECT_EQ(recorder.errors, 1);
        if (c.server) {
            EXPECT_EQ(c.server->requestCount(c.path) - before, 1);
        }
        // Neither a stream type nor any byte may come before the failure, and that includes the
        // body of the page that is not a playlist.
        EXPECT_TRUE(recorder.mimes.isEmpty());
        EXPECT_TRUE(recorder.audio.isEmpty());
        source.stop();
        Clock::reset();
    }
    // The second segment was never asked for: the failure ended the source's work until a new start.
    EXPECT_EQ(http.requestCount("/missing2.aac"), 0);
}

// The first segment fails, the recorder restarts the source, and the new start must pass over that
// segment and go on with the second.
TEST_F(LiveSourceTest, AFailedSegmentIsNotAskedForAgainAfterTheRestart) {
    LoopbackHttpServer http;
    ASSERT_TRUE(http.listening());
    const QByteArray good = fixture("tone550.aac").left(3000);
    // The end mark rules out reloads, so each playlist request belongs to a start; it is honoured
    // although it stands before the segments.
    http.route("/p.m3u8", 200, {{"Content-Type", "audio/mpegurl"}},
               "#EXTM3U\n#EXT-X-ENDLIST\n#EXTINF:2,\ns1.aac\n#EXTINF:2,\ns2.aac\n");
    http.route("/s1.aac", 404, {{"Content-Type", "text/plain"}}, "gone\n");
    http.route("/s2.aac", 200, {{"Content-Type", "audio/aac"}}, good);
    Clock::setRate(20);
    HTTPStreamDataSource source(QUrl(QString::fromLatin1(http.baseUrl() + "/p.m3u8")));
    Recorder recorder;
    recorder.source = &source;  // starts the source again at the failure, as the player does
    source.setDelegate(&recorder);
    source.start();
    // Equality also shows that nothing of the 404 answer's body was handed on as audio.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return recorder.audio == good; }, 10000));
    // About four seconds of application time in which a repeated request or a reload would show.
    turn(200);
    source.stop();
    EXPECT_EQ(recorder.errors, 1);
    EXPECT_EQ(http.requestCount("/s1.aac"), 1);
    EXPECT_EQ(http.requestCount("/s2.aac"), 1);
    // One for the first start and one for the restart after the failure.
    EXPECT_EQ(http.requestCount("/p.m3u8"), 2);
    // Only one although there were two starts: the first never had a segment to take a type from.
    EXPECT_EQ(recorder.mimes, QStringList{"audio/aacp"});
}

TEST_F(LiveSourceTest, StreamTypeOncePerStartAndNoSegmentTwiceAcrossRestarts) {
    startServer(8);
    struct Case {
        const char* playlist;
        const char* folder;
        const char* ext;
        const char* mime;
    };
    const Case cases[] = {
        {"/live/aac.m3u8", "/live/aac/", "aac", "audio/aacp"},
        {"/live/mp3.m3u8", "/live/mp3/", "mp3", "audio/mpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playlist);
        Clock::setRate(8);
        HTTPStreamDataSource source(url(c.playlist));
        Recorder recorder;
        source.setDelegate(&recorder);
        source.start();
        ASSERT_TRUE(testsupport::waitUntil([&]() { return !recorder.audio.isEmpty(); }, 10000));
        const QList<qint64> first = segmentsRequested(server->http(), c.folder, c.ext);
        source.stop();
        // Taken between stop() and the new start, so the second type must be reported at exactly
        // this size, before any audio of the new start.
        const qsizetype atRestart = recorder.audio.size();
        source.start();
        ASSERT_TRUE(testsupport::waitUntil([&]() { return recorder.audio.size() > atRestart; }, 10000));
        // Two more requests than before, because one of them may be the segment cancelled by the
        // stop and asked for again; the other then shows that the source moved on.
        ASSERT_TRUE(testsupport::waitUntil(
            [&]() { return segmentsRequested(server->http(), c.folder, c.ext).size() >= first.size() + 2; },
            10000));
        source.stop();
        EXPECT_EQ(recorder.mimes, (QStringList{c.mime, c.mime}));
        EXPECT_EQ(recorder.mimeAt, (QList<qsizetype>{0, atRestart}));
        // Nothing played is fetched again after the restart. The server logs requests as its threads
        // finish reading them, so the log's order may differ from the source's, and the one segment in
        // flight at the stop (cancelled, never played) may be asked for once more.
        QList<qint64> numbers = segmentsRequested(server->http(), c.folder, c.ext);
        // Sorting puts equal numbers side by side, so comparing neighbours counts the repeats
        // whatever the log's order: 1, 2, 2, 3 gives one.
        std::sort(numbers.begin(), numbers.end());
        int repeats = 0;
        for (qsizetype i = 1; i < numbers.size(); ++i) {
            repeats += numbers[i] == numbers[i - 1];
        }
        EXPECT_LE(repeats, 1);
        Clock::reset();
    }
}

TEST_F(LiveSourceTest, AFullPlayerHoldsTheNextSegmentBack) {
    startServer(8);
    Clock::setRate(20);
    HTTPStreamDataSource source(url("/live/vod.m3u8"));
    Recorder recorder;
    // Equal to the recorder's limit, which already counts as full. Since countChunks is off, the
    // value changes only when the test changes it.
    recorder.chunks = AudioStream::kOverflowChunks / 2;
    source.setDelegate(&recorder);
    source.start();
    // Without this wait the empty list below could simply mean that the playlist had not been read
    // yet.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return server->http().requestCount("/live/vod.m3u8") == 1; }));
    turn(250);  // five seconds of application time
    EXPECT_TRUE(segmentsRequested(server->http(), "/live/aac/", "aac").isEmpty());
    // One chunk below the limit is enough to let the source go on, and as the count stays there,
    // all three segments come.
    recorder.chunks = AudioStream::kOverflowChunks / 2 - 1;
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() { return segmentsRequested(server->http(), "/live/aac/", "aac").size() == 3; }, 10000));
    source.stop();
}

TEST_F(LiveSourceTest, ASegmentLargerThanTheRoomLeftIsHandedOnAsThePlayerPlays) {
    startServer(8);
    Clock::setRate(20);
    const QByteArray first = bigSegment(1);
    const QByteArray second = bigSegment(2);
    // The recorder's limit in bytes, at 4,096 to a chunk.
    const qsizetype room = qsizetype(AudioStream::kOverflowChunks / 2) * 4096;
    ASSERT_GT(first.size(), room);  // more than the player's whole room
    HTTPStreamDataSource source(url("/live/big.m3u8"));
    Recorder recorder;
    recorder.countChunks = true;
    source.setDelegate(&recorder);
    source.start();
    // The player fills up to its limit (a piece beyond it at most) and the rest waits.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return recorder.chunks >= recorder.limit; }, 10000));
    turn(250);  // five seconds of application time
    // A piece is handed on while the player is below its limit, so the last one may reach past it,
    // but by no more than its own size.
    EXPECT_LE(recorder.audio.size(), room + HTTPStreamDataSource::kPieceBytes);
    // That overshoot must still stay short of the point where the player counts as overflowing.
    EXPECT_LT(recorder.chunks, AudioStream::kOverflowChunks);
    // The rest of the first segment is still waiting, so the second must not have been requested.
    EXPECT_EQ(segmentsRequested(server->http(), "/live/big/", "mp3"), QList<qint64>{1});
    // The player plays some: more follows, in order; the next segment is fetched once this one is all
    // given, and it too waits for room.
    recorder.chunks = 0;
    // The audio is not cleared along with the count, so from here on its size is the total over
    // both fillings.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return recorder.chunks >= recorder.limit; }, 10000));
    turn(250);
    // The second filling takes the rest of the first segment and then the beginning of the second.
    EXPECT_GT(recorder.audio.size(), first.size());
    // Two fillings, each at most the room plus one piece.
    EXPECT_LE(recorder.audio.size(), 2 * (room + HTTPStreamDataSource::kPieceBytes));
    EXPECT_TRUE((first + second).startsWith(recorder.audio));
    EXPECT_EQ(segmentsRequested(server->http(), "/live/big/", "mp3"), (QList<qint64>{1, 2}));
    // Without a limit the rest comes as it arrives, every byte once.
    recorder.limit = 0;
    const QByteArray all = first + second + bigSegment(3) + bigSegment(4);
    // Waits for at least the full size; the equality below then also rejects any byte too many.
    ASSERT_TRUE(testsupport::waitUntil([&]() { return recorder.audio.size() >= all.size(); }, 10000));
    source.stop();
    EXPECT_EQ(recorder.audio, all);
    EXPECT_EQ(segmentsRequested(server->http(), "/live/big/", "mp3"), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(recorder.mimes, QStringList{"audio/mpeg"});
    EXPECT_EQ(recorder.errors, 0);
}

// The same large segments, but through Radio and the real AudioStream, with the player's own chunk
// count instead of the recorder's.
TEST_F(LiveSourceTest, SegmentsLargerThanThePlayersRoomPlayInOrderWithoutOverflowing) {
    Clock::setRate(10);
    AudioQueue::setSink(QStringLiteral("null"));
    startServer(10);
    // The lists run in parallel, one entry per channel, so playChannel(0) below takes the first
    // name, address and picture. The address is known only once the server is listening, hence the
    // file is written after startServer().
    writePlist(QStringLiteral("Settings.plist"),
               QVariantMap{{QStringLiteral("Channel Name"), QVariantList{QStringLiteral("Big")}},
                           {QStringLiteral("Channel URL"), QVariantList{url("/live/big.m3u8").toString()}},
                           {QStringLiteral("Channel Picture"), QVariantList{QStringLiteral("play.png")}}});
    useBundle();
    auto globals = std::make_unique<Globals>();
    Globals::setShared(globals.get());
    globals->loadSettings();
    globals->loadRadio();
    Radio& radio = *globals->radio();
    // The reasoning below needs segments this large: 390,000 bytes are more than 95 chunks of
    // 4,096, so two segments hold over 190.
    ASSERT_GT(bigSegment(1).size(), 390 * 1000);

    radio.playChannel(0);
    // The fourth segment is asked for only once the third is all with the player: by then the first
    // two (about 200 chunks) have been played, since the player never held 150.
    int most = 0;
    // Stops early when the log reports an overflow, so such a run fails on the checks below
    // instead of using up the ninety seconds.
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() {
            // There may be no stream at the moment of a poll. The peak is only sampled, so a short
            // rise between two polls could go unseen; the log is checked for that reason too.
            if (radio.stream())
                most = std::max(most, radio.stream()->queuedChunks());
            return segmentsRequested(server->http(), "/live/big/", "mp3").size() >= 4 ||
                   globals->logString().contains(QStringLiteral("buffer overflowing!"));
        },
        90000));
    EXPECT_TRUE(radio.playing());
    radio.stop();

    EXPECT_EQ(segmentsRequested(server->http(), "/live/big/", "mp3"), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_LT(most, AudioStream::kOverflowChunks);
    const QString log = globals->logString();
    EXPECT_TRUE(log.contains(QStringLiteral("mime type:audio/mpeg")));
    EXPECT_FALSE(log.contains(QStringLiteral("buffer overflowing!"))) << log.toStdString();
    // A restart could hide trouble by emptying the player, so the run must also get by without
    // one.
    EXPECT_FALSE(log.contains(QStringLiteral("Audiostream restart"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("connection failed")));
    // The shared pointer is cleared before the object it points to is destroyed; the log was
    // copied earlier for the same reason.
    Globals::setShared(nullptr);
    globals.reset();
}

// The whole path from the channel list to the player, with the playlist reloading while the radio
// plays.
TEST_F(LiveSourceTest, AChannelPlaysTheSegmentsInOrderWhileThePlaylistReloads) {
    Clock::setRate(4);
    AudioQueue::setSink(QStringLiteral("null"));
    startServer(4);
    QObject observer;
    QStringList seen;
    NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("RadioPlaying"), [&](const QVariant& v) {
            const QString what = QStringLiteral("RadioPlaying ") + v.toString();
            // The notification may arrive on another thread. The list is touched only on the main
            // thread, so it needs no lock, and polling it from waitUntil() is fine.
            if (RunLoop::isMainThread()) {
                seen << what;
            } else {
                // The call runs later and refers to a local list of this test; the guarded pointer
                // to the observer, another local, tells whether the test is still there.
                RunLoop::performOnMain([&seen, alive = QPointer<QObject>(&observer), what]() {
                    if (alive)
                        seen << what;
                });
            }
        });
    writePlist(QStringLiteral("Settings.plist"),
               QVariantMap{{QStringLiteral("Channel Name"), QVariantList{QStringLiteral("Live")}},
                           {QStringLiteral("Channel URL"), QVariantList{url("/live/master.m3u8").toString()}},
                           {QStringLiteral("Channel Picture"), QVariantList{QStringLiteral("play.png")}}});
    useBundle();
    auto globals = std::make_unique<Globals>();
    Globals::setShared(globals.get());
    globals->loadSettings();
    globals->loadRadio();
    Radio& radio = *globals->radio();

    radio.playChannel(0);
    ASSERT_TRUE(testsupport::waitUntil([&]() { return seen.contains("RadioPlaying 2"); }, 20000));
    // Counted once playback has begun, so the two further requests awaited below are reloads made
    // during play.
    const int reloadsAtStart = server->http().requestCount("/live/aac.m3u8");
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() { return server->http().requestCount("/live/aac.m3u8") >= reloadsAtStart + 2; }, 20000));
    // More segments than the first window of three can name, so some were learned from a reload.
    ASSERT_TRUE(testsupport::waitUntil(
        [&]() { return segmentsRequested(server->http(), "/live/aac/", "aac").size() >= 6; }, 20000));
    EXPECT_TRUE(radio.playing());
    radio.stop();

    // Read after stop(), when the radio asks for nothing more; no number may be skipped or
    // repeated across the reloads.
    EXPECT_TRUE(consecutive(segmentsRequested(server->http(), "/live/aac/", "aac")));
    EXPECT_TRUE(segmentsRequested(server->http(), "/live/mp3/", "mp3").isEmpty());
    const QString log = globals->logString();
    EXPECT_TRUE(log.contains(QStringLiteral("mime type:audio/aacp")));
    EXPECT_FALSE(log.contains(QStringLiteral("connection failed")));
    EXPECT_FALSE(log.contains(QStringLiteral("buffer overflowing")));
    Globals::setShared(nullptr);
    globals.reset();
}

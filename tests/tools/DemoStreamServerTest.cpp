// The demo stream server as a player sees it: stream heads, ICY metadata framing, looped audio, title
// schedule, playlists, the raw-header variant, stalls, drops and stopping with streams open.
#include "tools/demoserver/DemoStreamServer.h"

#include "core/xml/XMLParser.h"
#include "platform/net/Fetch.h"
#include "tests/support/TestSupport.h"
#include "tools/demoserver/AudioFrames.h"
#include "tools/demoserver/NewsRoutes.h"
#include "tools/demoserver/WebPageRoutes.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Plays the demo server's streams through plain sockets and compares them byte for byte with the
// audio fixtures. StreamClient sends one request and parses the head; IcyBody then separates audio
// from metadata, and announcedTitle() reads the titles out of the blocks. A test has to call
// readHead() first and then feed bodyStart to the IcyBody before readAudio(), since the receive
// that completes the head may already hold audio, and leaving it out would shift every offset.
// Ordinary pages are fetched through get() instead.
constexpr qint64 kMetaInterval = 8192;
// Fast enough that a few seconds of audio arrive in a fraction of a second.
constexpr const char* kFast = "rate=20";

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(BRINTAVELO_FIXTURE_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The fixture's bytes looped to the given length.
QByteArray looped(const QByteArray& bytes, qsizetype size) {
    // The bytes must not be empty, or the loop would never reach the size. The last copy is cut to
    // fit, so the result may end in the middle of a frame, just as a read from a stream may.
    QByteArray result;
    while (result.size() < size) {
        result += bytes;
    }
    result.truncate(size);
    return result;
}

// A blocking client for one stream request. Reads give up after a few seconds, so a broken server fails
// the test instead of hanging it.
class StreamClient {
public:
    // A constructor can't return a failure, so connected() tells whether the connection was made
    // and the whole request sent; tests ask it before reading.
    StreamClient(quint16 port, const QByteArray& target, bool metadata = false) {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Applies to each receive and not to the stream as a whole, so a long stream may take
        // longer than five seconds as long as data keeps coming.
        timeval limit{5, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // The socket stays open here and is closed by the destructor.
            return;
        }
        QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (metadata) {
            // Asks for titles in the stream. The server announces an interval and inserts blocks
            // only for clients that send this, except on the raw variant.
            request += "Icy-MetaData: 1\r\n";
        }
        request += "\r\n";
        // MSG_NOSIGNAL turns a connection closed by the server into a failed send; without it the
        // SIGPIPE signal would end the whole test program.
        _connected = ::send(_fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    }
    ~StreamClient() { close(); }

    bool connected() const { return _connected; }

    // One receive: false at the end of the stream, on an error or after the time limit.
    bool readPiece(QByteArray& piece) {
        char chunk[16384];
        const ssize_t got = ::recv(_fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            // Set on a closed stream, an error and a timeout alike, so ended() means that reading
            // stopped and not why.
            _ended = true;
            return false;
        }
        piece = QByteArray(chunk, got);
        return true;
    }
    bool ended() const { return _ended; }

    // Reads up to the empty line; what came after it is the start of the body.
    bool readHead() {
        QByteArray piece;
        // The empty line can be split between two receives, so the search covers everything
        // collected so far and not just the newest piece.
        while (!_buffer.contains("\r\n\r\n")) {
            if (!readPiece(piece)) {
                return false;
            }
            _buffer += piece;
        }
        const qsizetype end = _buffer.indexOf("\r\n\r\n");
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off.
        const QList<QByteArray> lines = _buffer.left(end).split('\n');
        statusLine = lines.value(0).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splits at the first colon only, so a value that holds colons itself, such as an
            // address, stays whole.
            const qsizetype colon = lines[i].indexOf(':');
            headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // Skips the four bytes of the empty line. These bytes are already taken from the socket,
        // so they can be had only from here.
        bodyStart = _buffer.mid(end + 4);
        _buffer.clear();
        return true;
    }
    // The first header of that name wins, whatever its case. A missing header and an empty one
    // both give an empty value; hasHeader() tells them apart.
    QByteArray header(const QByteArray& name) const {
        for (const auto& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                return header.second;
            }
        }
        return QByteArray();
    }
    bool hasHeader(const QByteArray& name) const {
        for (const auto& header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }

    // Can be called more than once: the descriptor is set to -1 afterwards, so the destructor does
    // not close a number that may by then belong to another socket.
    void close() {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray bodyStart;

private:
    int _fd = -1;
    bool _connected = false;
    bool _ended = false;
    QByteArray _buffer;
};

// Splits an ICY body into audio and metadata blocks, each block at the audio offset it follows.
class IcyBody {
public:
    struct Block {
        // Counts audio bytes only, leaving out the metadata before it, so with an interval of 8192
        // the second block stands at 16384.
        qint64 audioOffset;
        QByteArray bytes;  // the L * 16 bytes after the length byte
    };

    // An interval of 0 stands for a stream without metadata, whose bytes are all audio.
    explicit IcyBody(qint64 metaInterval) : _metaInterval(metaInterval), _untilMeta(metaInterval) {}

    // A small state machine: audio until the interval is used up, then one length byte, then the
    // block's bytes. Its state lives in the members, so a piece may break off anywhere. With an
    // interval of 8192, a first piece of 16384 bytes gives 8192 of audio, a length byte of, say,
    // 2, a block of 32 and 8159 of audio, which leaves 33 until the next block.
    void feed(const QByteArray& piece) {
        for (qsizetype at = 0; at < piece.size();) {
            if (_metaInterval == 0 || _untilMeta > 0) {
                const qsizetype take =
                    _metaInterval == 0 ? piece.size() - at : qMin<qsizetype>(piece.size() - at, _untilMeta);
                audio.append(piece.constData() + at, take);
                at += take;
                // Without metadata this falls below zero, which has no effect because the interval
                // is tested first.
                _untilMeta -= take;
            } else if (_blockLeft < 0) {
                // The cast to uchar matters where char is signed: a length byte of 128 or more
                // would otherwise give a negative size. The largest block is 255 * 16 = 4080
                // bytes.
                _blockLeft = qint64(uchar(piece[at++])) * 16;
                blocks.append({audio.size(), QByteArray()});
            } else {
                const qsizetype take = qMin<qsizetype>(piece.size() - at, _blockLeft);
                blocks.last().bytes.append(piece.constData() + at, take);
                at += take;
                _blockLeft -= take;
            }
            // A length byte of 0 arrives here in the same pass, so an empty block is kept in the
            // list with no bytes and the next interval begins at once.
            if (_blockLeft == 0) {
                _blockLeft = -1;
                _untilMeta = _metaInterval;
            }
        }
    }

    // Reads from the client until there is the given amount of audio or the stream ends.
    void readAudio(StreamClient& client, qint64 size) {
        QByteArray piece;
        // The size is tested first, so nothing is received once there is enough. The last piece is
        // taken in whole, so there can be more audio than was asked for.
        while (audio.size() < size && client.readPiece(piece)) {
            feed(piece);
        }
    }

    QByteArray audio;
    QList<Block> blocks;

private:
    qint64 _metaInterval;
    qint64 _untilMeta;
    // Bytes still to come of the open block; -1 means that the next byte outside the audio is a
    // length byte. It can't be 0 for that, since 0 is the size of an empty block.
    qint64 _blockLeft = -1;
};

// The title a block announces; empty for an empty block. A block that is not a zero-padded
// StreamTitle fails the test.
QString announcedTitle(const QByteArray& block) {
    if (block.isEmpty()) {
        return QString();
    }
    // The text ends at the first quote followed by a semicolon, so a title may contain a quote on
    // its own.
    const qsizetype end = block.indexOf("';");
    EXPECT_TRUE(block.startsWith("StreamTitle='") && end > 0) << block.toStdString();
    EXPECT_EQ(block.mid(end + 2).count('\0'), block.size() - end - 2) << "padding of " << block.toStdString();
    // The server must use the smallest block that fits. A title of two letters takes 13 + 2 + 2 =
    // 17 bytes, so 32 are sent and 15 of them are padding; 16 or more would mean a needless step.
    EXPECT_LT(block.size() - (end + 2), 16) << "more blocks than the text needs";
    // 13 is the length of "StreamTitle='".
    return QString::fromUtf8(block.mid(13, end - 13));
}

class DemoStreamServerTest : public ::testing::Test {
protected:
    // An ASSERT that fails in SetUp() keeps GoogleTest from running the test body, so no test has
    // to check for itself that the server is listening.
    void SetUp() override { ASSERT_TRUE(server.listening()); }

    HttpResponse get(const QByteArray& target) {
        HttpRequest request;
        request.url = QUrl::fromEncoded(server.baseUrl() + target);
        request.timeout = 10;
        return Fetch::perform(request);
    }

    DemoStreamServer server;
};

}  // namespace

TEST_F(DemoStreamServerTest, StreamsEachChannelAsLoopedFramesWithMetadataOnlyWhenAsked) {
    const struct {
        QByteArray path;
        const char* file;
        QByteArray contentType;
        QByteArray bitrate;  // empty: not constant
    } channels[] = {
        {"/fm.mp3", "tone440.mp3", "audio/mpeg", "128"},
        {"/jazz.aac", "tone550.aac", "audio/aacp", ""},
        {"/low.mp3", "tone880-22k.mp3", "audio/mpeg", "32"},
        {"/mono.mp3", "tone660-48k.mp3", "audio/mpeg", "64"},
        {"/mono.aac", "tone330.aac", "audio/aacp", ""},
    };
    for (const auto& channel : channels) {
        const QByteArray file = fixture(channel.file);
        for (const bool metadata : {false, true}) {
            // Both ways of answering are tried with and without metadata, which makes twenty
            // streams. The http parameter changes only the status line; the other expectations are
            // the same.
            for (const bool http : {false, true}) {
                SCOPED_TRACE(channel.path.toStdString() + (metadata ? " with metadata" : "") +
                             (http ? " over HTTP" : ""));
                StreamClient client(server.port(), channel.path + "?rate=100" + (http ? "&http=1" : ""),
                                    metadata);
                ASSERT_TRUE(client.connected());
                ASSERT_TRUE(client.readHead());
                EXPECT_EQ(client.statusLine, http ? "HTTP/1.0 200 OK" : "ICY 200 OK");
                EXPECT_EQ(client.header("Content-Type"), channel.contentType);
                EXPECT_FALSE(client.header("icy-name").isEmpty());
                if (!channel.bitrate.isEmpty()) {
                    EXPECT_EQ(client.header("icy-br"), channel.bitrate);
                } else {
                    EXPECT_GT(client.header("icy-br").toInt(), 0);
                }
                EXPECT_EQ(client.hasHeader("icy-metaint"), metadata);
                // header() gives "" for a missing header, which is why the line before asks
                // whether it is there at all.
                EXPECT_EQ(client.header("icy-metaint"), metadata ? "8192" : "");

                // The audio crosses the end of the file.
                IcyBody body(metadata ? kMetaInterval : 0);
                body.feed(client.bodyStart);
                // A third more than the file, so the comparison covers the point where the end of
                // the file joins its beginning.
                const qsizetype wanted = file.size() + file.size() / 3;
                body.readAudio(client, wanted);
                ASSERT_GE(body.audio.size(), wanted);
                EXPECT_TRUE(body.audio.left(wanted) == looped(file, wanted));
                if (metadata) {
                    ASSERT_FALSE(body.blocks.isEmpty());
                    for (qsizetype i = 0; i < body.blocks.size(); ++i) {
                        // The first block follows the first 8192 bytes of audio; there is none
                        // ahead of the audio. Any slip in a block's length would move all later
                        // offsets.
                        EXPECT_EQ(body.blocks[i].audioOffset, (i + 1) * kMetaInterval);
                    }
                    EXPECT_EQ(announcedTitle(body.blocks.first().bytes), DemoStreamServer::title(1));
                } else {
                    EXPECT_TRUE(body.blocks.isEmpty());
                }
            }
        }
    }
}

// Titles follow the time of the audio and not the clock, so the twentyfold rate leaves the
// schedule as it is. A block is filled when the title has changed since the last one and empty
// otherwise.
TEST_F(DemoStreamServerTest, AnnouncesTitlesOnTheirScheduleAndOnlyWhenTheyChange) {
    // 128 kbit/s: 16000 bytes a second.
    constexpr double kBytesPerSecond = 16000;
    constexpr double kTitleEvery = 1.5;
    StreamClient client(server.port(), QByteArray("/fm.mp3?") + kFast + "&titleEvery=1.5", true);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.readHead());
    IcyBody body(kMetaInterval);
    body.feed(client.bodyStart);
    body.readAudio(client, qint64(10 * kBytesPerSecond));
    // Ten seconds are 160000 bytes, in which 19 whole intervals of 8192 fit; asking for 15 leaves
    // some room.
    ASSERT_GE(body.blocks.size(), 15);

    QStringList announced;
    int current = 0;
    for (const IcyBody::Block& block : body.blocks) {
        const QString title = announcedTitle(block.bytes);
        SCOPED_TRACE("block at " + std::to_string(block.audioOffset) + ": " + title.toStdString());
        if (!title.isEmpty()) {
            // A new title, never the one already playing, numbered on from the last.
            ++current;
            EXPECT_EQ(title, DemoStreamServer::title(current));
            announced.append(title);
        }
        // The title playing at the block's audio position (within a frame).
        const double at = double(block.audioOffset) / kBytesPerSecond / kTitleEvery;
        // A title can change only between frames. The margin of 0.02 titles is 0.03 s, a little
        // more than one frame of 1152 / 44100 = 0.026 s.
        EXPECT_GE(current, int(at - 0.02) + 1);
        EXPECT_LE(current, int(at + 0.02) + 1);
    }
    EXPECT_GE(current, 6);
    client.close();
    // The server announced at least what the client read, in the same order.
    const QStringList sent = server.titlesSent("/fm.mp3");
    // The server may have sent blocks that the client never read, so its list can be longer and
    // only the beginning is compared.
    ASSERT_GE(sent.size(), announced.size());
    EXPECT_EQ(sent.mid(0, announced.size()), announced);
    EXPECT_TRUE(server.titlesSent("/jazz.aac").isEmpty());
}

TEST_F(DemoStreamServerTest, SendsOnlyEmptyBlocksWithoutTitles) {
    // The short title interval would bring a new title into nearly every block if titles=0 did not
    // switch them off.
    StreamClient client(server.port(), QByteArray("/jazz.aac?") + kFast + "&titles=0&titleEvery=0.5", true);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.readHead());
    EXPECT_EQ(client.header("icy-metaint"), "8192");
    IcyBody body(kMetaInterval);
    body.feed(client.bodyStart);
    body.readAudio(client, 8 * kMetaInterval);
    // Reading stops as soon as eight intervals of audio are there, and the block after the eighth
    // may not have arrived yet, so only seven are certain.
    ASSERT_GE(body.blocks.size(), 7);
    for (const IcyBody::Block& block : body.blocks) {
        EXPECT_TRUE(block.bytes.isEmpty());
    }
    EXPECT_TRUE(server.titlesSent("/jazz.aac").isEmpty());
}

TEST_F(DemoStreamServerTest, PlaylistsNameTheStreamWithThePortAndPassTheQueryOn) {
    const QByteArray base = server.baseUrl();
    // An empty body means that only the headers and the named address are compared for that row.
    const struct {
        QByteArray target;
        QByteArray contentType;
        QByteArray body;
        QByteArray stream;  // the address the playlist names
    } cases[] = {
        {"/classics.pls", "audio/x-scpls",
         "[playlist]\nNumberOfEntries=1\nFile1=" + base +
             "/fm.mp3\nTitle1=Demo Classics\nLength1=-1\nVersion=2\n",
         base + "/fm.mp3"},
        {"/talk.m3u", "audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,Talk\n" + base + "/jazz.aac\n",
         base + "/jazz.aac"},
        {"/classics.pls?rate=20&titles=0", "audio/x-scpls", "", base + "/fm.mp3?rate=20&titles=0"},
        {"/talk.m3u?rate=20&x=a%20b", "audio/x-mpegurl", "", base + "/jazz.aac?rate=20&x=a%20b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const HttpResponse response = get(c.target);
        ASSERT_TRUE(response.succeeded()) << response.error.toStdString();
        EXPECT_EQ(response.header("Content-Type"), c.contentType);
        EXPECT_EQ(response.header("Content-Length"), QByteArray::number(response.body.size()));
        if (!c.body.isEmpty()) {
            EXPECT_EQ(response.body, c.body);
        }
        const QList<QByteArray> lines = response.body.split('\n');
        QByteArray named;
        for (const QByteArray& line : lines) {
            if (line.startsWith("http://")) {
                named = line;
            } else if (line.startsWith("File1=")) {
                named = line.mid(6);
            }
        }
        EXPECT_EQ(named, c.stream);

        // The named stream plays, and the server sees the query that was passed on.
        const QUrl url = QUrl::fromEncoded(named);
        // Without scheme and authority the address is what belongs in the request line: path and
        // query, still encoded.
        StreamClient client(quint16(url.port()), url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.readHead());
        EXPECT_EQ(client.statusLine, "ICY 200 OK");
        // Shows that "a%20b" goes from the playlist's query into the address and on to the server
        // without being decoded or encoded twice.
        EXPECT_EQ(server.requests().last().target, named.mid(base.size()));
    }
}

TEST_F(DemoStreamServerTest, RawVariantSendsTheStreamHeadInsideThePlainBody) {
    // The client does not ask for metadata, yet this variant mixes it in; its interval is named
    // only in the head inside the body.
    StreamClient client(server.port(), QByteArray("/raw.mp3?") + kFast);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.readHead());
    EXPECT_EQ(client.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(client.header("Content-Type"), "application/octet-stream");
    for (const auto& header : client.headers) {
        EXPECT_FALSE(header.first.startsWith("icy-")) << header.first.toStdString();
    }

    // The body's first piece is the stream head, alone.
    QByteArray first = client.bodyStart;
    // Nothing follows the HTTP head if it came in a receive of its own; the next receive then
    // brings the inner head.
    if (first.isEmpty()) {
        ASSERT_TRUE(client.readPiece(first));
    }
    // An exact comparison, so audio sent in the same piece would fail here.
    EXPECT_EQ(first, "content-type:audio/mpeg\r\nicy-metaint:8192\r\n\r\n");

    // Gets no part of the first piece, which is head and not audio, so its offsets count from the
    // first audio byte.
    IcyBody body(kMetaInterval);
    const QByteArray file = fixture("tone440.mp3");
    body.readAudio(client, file.size() + kMetaInterval);
    ASSERT_GE(body.audio.size(), file.size() + kMetaInterval);
    EXPECT_TRUE(body.audio == looped(file, body.audio.size()));
    ASSERT_FALSE(body.blocks.isEmpty());
    EXPECT_EQ(announcedTitle(body.blocks.first().bytes), DemoStreamServer::title(1));
    for (qsizetype i = 0; i < body.blocks.size(); ++i) {
        EXPECT_EQ(body.blocks[i].audioOffset, (i + 1) * kMetaInterval);
    }
}

TEST_F(DemoStreamServerTest, DropsTheConnectionAfterTheGivenAudio) {
    const QByteArray file = fixture("tone440.mp3");
    const AudioFrames frames = AudioFrames::split(file);
    const struct {
        QByteArray query;
        double dropAfter;
    } cases[] = {
        {"dropAfter=0.5", 0.5},          // inside the first burst
        {"dropAfter=2.5", 2.5},          // after it
        {"dropAfter=1.2&burst=0", 1.2},  // without a burst
        {"dropAfter=6&burst=0", 6},      // after a loop of the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // The server stops before the first frame that starts at or after the given time.
        qsizetype expected = 0;
        double seconds = 0;
        // Adds up each frame that starts before the limit, going round the file as often as
        // needed. At 0.5 s with frames of about 0.0261 s these are 20 frames, the last of them
        // starting at about 0.496 s.
        for (qsizetype i = 0; seconds < c.dropAfter; i = (i + 1) % frames.frames().size()) {
            expected += frames.frames()[i].size;
            seconds += frames.frames()[i].seconds;
        }

        StreamClient client(server.port(), "/fm.mp3?" + QByteArray(kFast) + "&" + c.query);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.readHead());
        IcyBody body(0);
        body.feed(client.bodyStart);
        // Asks for far more than the server will send, so that reading ends only when the
        // connection does and surplus audio would be noticed.
        body.readAudio(client, expected + 1024 * 1024);
        EXPECT_TRUE(client.ended());
        EXPECT_EQ(body.audio.size(), expected);
        EXPECT_TRUE(body.audio == looped(file, body.audio.size()));
    }
}

TEST_F(DemoStreamServerTest, StallsOnceAtTheGivenAudioAndGoesOn) {
    using Clock = std::chrono::steady_clock;
    // 128 kbit/s: 16000 bytes a second. The stall lasts 12 / 20 s of real time; the writes around it
    // come every hundredth of a second or so.
    constexpr double kBytesPerSecond = 16000;
    const QByteArray file = fixture("tone440.mp3");
    StreamClient client(server.port(), QByteArray("/fm.mp3?") + kFast + "&stallAfter=2&stallFor=12");
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.readHead());

    QByteArray audio = client.bodyStart;
    QByteArray piece;
    double longestGap = 0;
    qsizetype gapAt = -1;
    auto last = Clock::now();
    // Four seconds of audio, twice the stall's position, so that there are pieces on both sides of
    // it.
    while (audio.size() < qsizetype(4 * kBytesPerSecond) && client.readPiece(piece)) {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double>(now - last).count();
        if (gap > longestGap) {
            longestGap = gap;
            // The amount of audio received before the wait, since the piece that ended the wait is
            // added only afterwards.
            gapAt = audio.size();
        }
        last = now;
        audio += piece;
    }
    ASSERT_FALSE(client.ended());
    // Eventually the stream went on, with the audio unbroken across the stall ...
    EXPECT_TRUE(audio == looped(file, audio.size()));
    // ... and the longest wait came where two seconds of audio had been sent.
    EXPECT_NEAR(double(gapAt) / kBytesPerSecond, 2.0, 0.05);
}

TEST_F(DemoStreamServerTest, StatusReportsOpenStreamsAndRequests) {
    StreamClient client(server.port(), QByteArray("/mono.mp3?") + kFast, true);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.readHead());
    // The head can reach the client before the stream is counted as open, so the count is waited
    // for and not read once.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.openStreams() == 1; }));

    const HttpResponse status = get("/status");
    ASSERT_TRUE(status.succeeded()) << status.error.toStdString();
    EXPECT_EQ(status.mimeType(), "application/json");
    const QJsonObject json = QJsonDocument::fromJson(status.body).object();
    EXPECT_EQ(json.value("openStreams").toInt(), 1);
    const QJsonArray requests = json.value("requests").toArray();
    ASSERT_GE(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject().value("target").toString(), "/mono.mp3?rate=20");
    EXPECT_TRUE(requests[0].toObject().value("icyMetaData").toBool());

    const HttpResponse html = get("/html");
    ASSERT_TRUE(html.succeeded());
    EXPECT_EQ(html.mimeType(), "text/html");
    EXPECT_TRUE(html.body.startsWith("<HTML><BODY>") && html.body.endsWith("</BODY></HTML>"));

    // A listener that leaves ends its stream.
    client.close();
    EXPECT_TRUE(testsupport::waitUntil([&] { return server.openStreams() == 0; }));
    // The stream, the status page and the HTML page; asking for /status is itself a request and
    // counts as one.
    EXPECT_EQ(server.requests().size(), 3);
}

// The feed as a reader walks it: the root's "entry" children, each with its "title" text and its
// link's "href" (empty when the entry has no link).
TEST_F(DemoStreamServerTest, NewsFeedHasSixEntriesWhoseLinksArePagesOfThisServer) {
    const HttpResponse news = get("/news.xml");
    ASSERT_TRUE(news.succeeded()) << news.error.toStdString();
    EXPECT_EQ(news.mimeType(), "application/atom+xml");
    const XMLParser parser(news.body);
    ASSERT_TRUE(parser.root());
    EXPECT_EQ(parser.root()->name(), "feed");
    // The loop below dereferences the children, so they must be known to exist.
    ASSERT_TRUE(parser.root()->children());

    QStringList titles;
    QStringList links;
    for (const XMLNodePtr& child : *parser.root()->children()) {
        if (child->name() == QLatin1String("entry")) {
            titles.append(XMLNode::valueOf(child->childNamed(QStringLiteral("title"))).value_or(QString()));
            links.append(XMLNode::paramOf(child->childNamed(QStringLiteral("link")), QStringLiteral("href"))
                             .value_or(QString()));
        }
    }
    // Asserted, because the loop below reads titles and links by index up to the sixth.
    ASSERT_EQ(titles.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(titles[i], newsHeadline(i + 1));
        EXPECT_FALSE(titles[i].isEmpty());
        // The second entry is the one without a link, and there is no page to fetch for it.
        if (i == 1) {
            EXPECT_TRUE(links[i].isEmpty());
            continue;
        }
        EXPECT_EQ(links[i],
                  QString::fromLatin1(server.baseUrl() + "/news/" + QByteArray::number(i + 1) + ".html"));
        // Takes the server's address off the link again, since get() puts it in front.
        const HttpResponse page = get(links[i].toLatin1().mid(server.baseUrl().size()));
        ASSERT_TRUE(page.succeeded()) << page.error.toStdString();
        EXPECT_EQ(page.mimeType(), "text/html");
        EXPECT_TRUE(page.body.contains("<h1>")) << page.body.toStdString();
    }
    EXPECT_EQ(titles[2], "Lighthouse & pier reopen after repairs");  // entities come out as text

    // The entry without a link has no page; the help page exists.
    EXPECT_EQ(get("/news/2.html").status, 404);
    // One past the last entry, while number 2 is a gap in the middle; neither may be answered with
    // a page.
    EXPECT_EQ(get("/news/7.html").status, 404);
    // The headlines page links the same pages.
    const HttpResponse index = get("/news.html");
    ASSERT_TRUE(index.succeeded());
    EXPECT_EQ(index.body.count("<li>"), 6);
    // Six list items but five links: the entry without a page is listed as plain text.
    EXPECT_EQ(index.body.count("<a href=\"/news/"), 5);
    EXPECT_TRUE(index.body.contains("Lighthouse &amp; pier reopen after repairs"));
    const HttpResponse help = get("/help.html");
    ASSERT_TRUE(help.succeeded());
    EXPECT_EQ(help.mimeType(), "text/html");
}

TEST_F(DemoStreamServerTest, WebPagesOfferEveryKindOfLinkAReferralChainAndEscapedSharePages) {
    const HttpResponse links = get("/links.html");
    ASSERT_TRUE(links.succeeded()) << links.error.toStdString();
    EXPECT_EQ(links.mimeType(), "text/html");
    qsizetype at = 0;
    for (const QString& id : linkRowIds()) {
        // The search starts at the row found before, so an id that stands too early is not found.
        // Both that and a missing id give -1, which fails the check, and qMax() then keeps the old
        // position for the rows that follow.
        const qsizetype next = links.body.indexOf("id=\"" + id.toLatin1() + "\"", at);
        EXPECT_GT(next, at) << "row " << id.toStdString() << " in order";
        at = qMax(at, next);
    }
    QByteArray referral = server.baseUrl() + "/referral/start";
    // The link calls the same server by another host name than the page's own, so following it
    // changes the host.
    referral.replace("127.0.0.1", "localhost");
    EXPECT_TRUE(links.body.contains("href=\"" + referral + "\"")) << links.body.toStdString();
    EXPECT_TRUE(links.body.contains("href=\"mailto:a@b.c?subject=Hi%20there\""));

    // Two redirects, then a page.
    HttpRequest start;
    start.url = QUrl::fromEncoded(server.baseUrl() + "/referral/start");
    // Following is switched off so that the first redirect itself can be seen; the next request
    // runs through the whole chain.
    start.followRedirects = false;
    start.timeout = 10;
    const HttpResponse first = Fetch::perform(start);
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(first.header("Location"), "/referral/hop");
    const HttpResponse followed = get("/referral/start");
    ASSERT_TRUE(followed.succeeded());
    EXPECT_EQ(followed.url.path(), "/referral/end");
    EXPECT_EQ(server.requests().size(), 5);  // the links page, the first hop alone, the whole chain

    // Zero seconds, so the page's contents can be checked without waiting.
    const HttpResponse slow = get("/slow.html?seconds=0");
    ASSERT_TRUE(slow.succeeded());
    EXPECT_TRUE(slow.body.contains("A slow page"));

    // The shared text is decoded from the query and escaped into the page.
    const HttpResponse share = get("/share/facebook?t=%3Cb%3E%20%26%20%C3%A4&u=http%3A%2F%2Fx%2F%3Fa%3D1");
    ASSERT_TRUE(share.succeeded());
    EXPECT_TRUE(share.body.contains("<p id=\"text\">&lt;b&gt; &amp; \xC3\xA4</p>"))
        << share.body.toStdString();
    EXPECT_TRUE(share.body.contains("<p id=\"link\">http://x/?a=1</p>"));
    // This page takes its text from the parameter "status", where the other one uses "t" and "u".
    const HttpResponse tweet = get("/share/twitter?status=Now%20on%20air");
    EXPECT_TRUE(tweet.body.contains("<p id=\"text\">Now on air</p>"));
    EXPECT_EQ(get("/share/other").status, 404);
}

TEST(DemoStreamServerStopTest, StopsPromptlyWithStreamsOpen) {
    // Held by a pointer and not by the fixture, because the test has to destroy the server while
    // its clients are still connected.
    auto server = std::make_unique<DemoStreamServer>();
    ASSERT_TRUE(server->listening());
    // One stream paced in real time, one stalled, one the client does not read.
    std::vector<std::unique_ptr<StreamClient>> clients;
    // The second stream stalls from the start for 600 seconds. Stopping must break into that wait,
    // as well as into the pacing of the first stream and the writes to the third.
    for (const QByteArray& target : {QByteArray("/fm.mp3"), QByteArray("/jazz.aac?stallAfter=0&stallFor=600"),
                                     QByteArray("/low.mp3?rate=50")}) {
        clients.push_back(std::make_unique<StreamClient>(server->port(), target, true));
        ASSERT_TRUE(clients.back()->connected());
        ASSERT_TRUE(clients.back()->readHead());
    }
    // Makes sure that all three streams are running when the server is destroyed, so none is
    // refused or ended beforehand.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server->openStreams() == 3; }));
    // Kept aside for the last check, as the server can't be asked after reset().
    const quint16 port = server->port();
    server.reset();

    // Every stream reaches its end, and nothing listens any more.
    for (auto& client : clients) {
        IcyBody body(kMetaInterval);
        // An amount that is never reached, so this reads what is still on its way to the client
        // and stops only when reading does.
        body.readAudio(*client, std::numeric_limits<qint64>::max());
        EXPECT_TRUE(client->ended());
    }
    StreamClient late(port, "/fm.mp3");
    EXPECT_FALSE(late.connected());
}

// The ICY source's handling of received bytes: metadata removal, titles, raw headers, ad fields.
#include "core/playback/ShoutcastDataSource.h"
#include "core/playback/StreamPageView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URLConnection.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// Records what the source hands on, in order: audio bytes and titles interleaved.
struct Recorder : AudioDataSourceDelegate {
    // One entry per bufferInfo call, so comparing with a one-element list also proves that the
    // format was announced exactly once.
    QStringList mimes;
    // Pieces are joined as they come in, so the comparison with the expected audio doesn't depend
    // on how the source cuts its output.
    QByteArray audio;
    // The offset is the audio size at the moment of the call, which ties each title to its place
    // in the stream: a title handed on too early or too late changes the number.
    QList<QPair<qsizetype, QString>> titles;  // audio bytes before the title, the title
    int errors = 0;
    void bufferInfo(const QVariantMap& info) override { mimes << info.value("mime").toString(); }
    void fillBuffer(const QByteArray& bytes) override { audio += bytes; }
    void title(const QString& t) override { titles.append({audio.size(), t}); }
    void dataSourceError() override { ++errors; }
};

// Builds a block as a length byte, the text and zero padding. The length counts units of 16 bytes,
// rounded up: the 22 characters of "StreamTitle='A - One';" give 2, so 10 zeros follow and the
// block takes 33 bytes. An empty text gives the single byte 0. The text may have at most 255 * 16
// = 4080 bytes, or the length no longer fits its byte.
QByteArray metadataBlock(const QByteArray& text) {
    const int length = int((text.size() + 15) / 16);
    QByteArray block(1, char(length));
    block += text;
    block += QByteArray(length * 16 - text.size(), '\0');
    return block;
}

// An ICY body: audio bytes counting up, a block after every `interval` audio bytes.
QByteArray icyBody(qsizetype audioBytes, int interval, const QList<QByteArray>& blocks, QByteArray* audioOut) {
    QByteArray body, audio;
    qsizetype written = 0;
    int block = 0;
    while (written < audioBytes) {
        // The last run may be shorter than the interval; it then ends the body without a block.
        const qsizetype run = qMin<qsizetype>(interval, audioBytes - written);
        QByteArray bytes(run, '\0');
        // 251 doesn't divide the 8192 used as interval, so the pattern is shifted from one
        // interval to the next: the second starts at 8192 % 251 = 160, not 0. Audio lost, repeated
        // or swapped between intervals therefore fails the comparison.
        for (qsizetype i = 0; i < run; ++i) bytes[i] = char((written + i) % 251);
        body += bytes;
        audio += bytes;
        written += run;
        if (run == interval) {
            // Once the list is used up, each further full interval still gets its length byte, a
            // 0. Leaving it out would make the source take an audio byte for a length.
            body += block < blocks.size() ? metadataBlock(blocks[block]) : QByteArray(1, '\0');
            ++block;
        }
    }
    *audioOut = audio;
    return body;
}

// A metaint of 0 leaves the icy-metaint header out altogether, which stands for a stream without
// metadata. The type is set both as the MIME type and as a header so that the two agree.
URLResponse icyResponse(int metaint, const QByteArray& type = "audio/mpeg") {
    URLResponse r;
    r.status = 200;
    r.mimeType = QString::fromLatin1(type);
    r.headers = {{"Content-Type", type}};
    if (metaint > 0) r.headers.append({"icy-metaint", QByteArray::number(metaint)});
    return r;
}

// The cuts are ascending offsets into the whole body, not piece lengths: {1, 2, 3} sends three
// single bytes and then the rest. Without cuts the body goes out in one call.
void feed(ShoutcastDataSource& source, const QByteArray& body, const QList<int>& cuts) {
    qsizetype at = 0;
    for (int cut : cuts) {
        source.didReceiveData(body.mid(at, cut - at));
        at = cut;
    }
    source.didReceiveData(body.mid(at));
}

}  // namespace

TEST(ShoutcastDataSource, RemovesMetadataEvery8192BytesWhateverThePieces) {
    const QList<QByteArray> blocks = {"StreamTitle='A - One';", "", "StreamTitle='B - Two';StreamUrl='';",
                                      "StreamTitle='';"};
    QByteArray audio;
    // Four full intervals, each with its block, and 100 bytes of audio after the last block, so
    // the return from metadata to audio is checked at the end too.
    const QByteArray body = icyBody(8192 * 4 + 100, 8192, blocks, &audio);
    // Whole, byte-aligned to the blocks, split inside a block, and many random splits.
    QList<QList<int>> splits = {{}, {8192, 8193, 8193 + 16}, {8192 + 3}, {1, 2, 3}};
    // The fixed seed gives the same splits on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int k = 0; k < 20; ++k) {
        QList<int> cuts;
        int at = 0;
        while ((at += int(random.bounded(1, 3000))) < body.size()) cuts << at;
        splits << cuts;
    }
    for (const QList<int>& cuts : splits) {
        ShoutcastDataSource source(QUrl("http://127.0.0.1/stream"));
        Recorder recorder;
        source.setDelegate(&recorder);
        source.didReceiveResponse(icyResponse(8192));
        feed(source, body, cuts);
        ASSERT_EQ(recorder.audio, audio) << cuts.size();
        // Four blocks but three titles: the empty second block reports nothing. The assertion also
        // guards the indexing below.
        ASSERT_EQ(recorder.titles.size(), 3);
        EXPECT_EQ(recorder.titles[0], qMakePair(qsizetype(8192), QString("A - One")));
        // Three intervals in, not two, because the empty block lies between the first title and
        // this one.
        EXPECT_EQ(recorder.titles[1], qMakePair(qsizetype(8192 * 3), QString("B - Two")));
        // "StreamTitle='" followed at once by "';" gives an empty title.
        EXPECT_EQ(recorder.titles[2], qMakePair(qsizetype(8192 * 4), QString("")));
        EXPECT_EQ(recorder.mimes, QStringList{"audio/mpeg"});
    }
}

TEST(ShoutcastDataSource, TitleForms) {
    struct Case {
        QByteArray block;
        bool hasTitle;
        QString title;
    };
    const Case cases[] = {
        {"StreamTitle='Rock & Pop';", true, "Rock & Pop"},
        {"StreamTitle='It''s';StreamUrl='x';", true, "It''s"},  // ends at the first "';"
        {"StreamTitle='no end", true, "no end"},  // to the end of the text, without the padding
        {"StreamTitle='Tab\tand\x01" "bell\x07';", true, "Tabandbell"},  // control characters removed
        {"StreamTitle='Line\r\n", true, "Line"},
        {"StreamUrl='only';", false, {}},
        {"StreamTitle='M\xc3\xbcller';", true, QString::fromUtf8("Müller")},
        {"StreamTitle='bad \xff\xfe';", false, {}},  // not UTF-8: dropped
    };
    for (const Case& c : cases) {
        QByteArray audio;
        // The block comes after the first 16 bytes, a zero length byte after the next 16, then one
        // last audio byte. The audio thus shows that a block is removed whole even when its title
        // is dropped.
        const QByteArray body = icyBody(16 * 2 + 1, 16, {c.block}, &audio);
        ShoutcastDataSource source(QUrl("http://127.0.0.1/stream"));
        Recorder recorder;
        source.setDelegate(&recorder);
        source.didReceiveResponse(icyResponse(16));
        source.didReceiveData(body);
        EXPECT_EQ(recorder.audio, audio) << c.block.constData();
        ASSERT_EQ(recorder.titles.size(), c.hasTitle ? 1 : 0) << c.block.constData();
        if (c.hasTitle) {
            EXPECT_EQ(recorder.titles[0].second, c.title) << c.block.constData();
        }
    }
}

TEST(ShoutcastDataSource, RawHeadersInAPieceOfTheirOwn) {
    ShoutcastDataSource source(QUrl("http://127.0.0.1/raw"));
    Recorder recorder;
    source.setDelegate(&recorder);
    URLResponse response;
    response.status = 200;
    response.mimeType = "application/octet-stream";
    response.headers = {{"Content-Type", "application/octet-stream"}};
    // Neither the type nor the headers tell of a stream here, so the source can't announce a
    // format yet; it has to find the real headers at the start of the body.
    source.didReceiveResponse(response);
    EXPECT_TRUE(recorder.mimes.isEmpty());
    source.didReceiveData("content-type:audio/mpeg\r\nicy-metaint:8192\r\n\r\n");
    EXPECT_EQ(recorder.mimes, QStringList{"audio/mpeg"});
    EXPECT_TRUE(recorder.audio.isEmpty());
    QByteArray audio;
    const QByteArray body = icyBody(8192 * 2, 8192, {"StreamTitle='Raw';"}, &audio);
    // Counting to the first block starts after the raw headers: if their bytes counted as audio,
    // the block would be looked for too early.
    source.didReceiveData(body);
    EXPECT_EQ(recorder.audio, audio);
    ASSERT_EQ(recorder.titles.size(), 1);
    EXPECT_EQ(recorder.titles[0].second, "Raw");
}

TEST(ShoutcastDataSource, WithoutMetadataEverythingIsAudio) {
    ShoutcastDataSource source(QUrl("http://127.0.0.1/plain"));
    Recorder recorder;
    source.setDelegate(&recorder);
    // Without an interval no byte may be taken for a metadata length; all of them go to the
    // delegate unchanged.
    source.didReceiveResponse(icyResponse(0, "audio/aacp"));
    source.didReceiveData(QByteArray("\xff\xf1\x50\x80", 4));
    // An empty piece must neither add audio nor announce the format a second time.
    source.didReceiveData(QByteArray());
    EXPECT_EQ(recorder.mimes, QStringList{"audio/aacp"});
    EXPECT_EQ(recorder.audio, QByteArray("\xff\xf1\x50\x80", 4));
}

TEST(ShoutcastDataSource, AdFieldsPostAMidroll) {
    QObject observer;
    QVariantList midrolls;
    NotificationCenter::defaultCenter().addObserver(&observer, "adswizzMidroll",
                                                    [&](const QVariant& v) { midrolls << v; });
    const QList<QByteArray> blocks = {
        "StreamTitle='Ad Break';metadata='adswizzContext=abc%3D1';durationMilliseconds='30000';",
        "StreamTitle='Song';metadata='plain';",                      // no duration: no midroll
        "StreamTitle='Ad';metadata='ctx';durationMilliseconds='5';",  // the whole value is the context
    };
    QByteArray audio;
    const QByteArray body = icyBody(16 * 3, 16, blocks, &audio);
    ShoutcastDataSource source(QUrl("http://127.0.0.1/ads"));
    Recorder recorder;
    source.setDelegate(&recorder);
    source.didReceiveResponse(icyResponse(16));
    source.didReceiveData(body);
    // Checked right after the data without running an event loop, so the notifications have to
    // arrive during didReceiveData.
    ASSERT_EQ(midrolls.size(), 2);
    // The "adswizzContext=" prefix is cut off, while the value stays percent-encoded and the
    // duration stays text in milliseconds.
    EXPECT_EQ(midrolls[0].toMap(), (QVariantMap{{"title", "Ad Break"}, {"adswizzcontext", "abc%3D1"}, {"duration", "30000"}}));
    EXPECT_EQ(midrolls[1].toMap().value("adswizzcontext").toString(), "ctx");
}

TEST(ShoutcastDataSource, AClearedDelegateGetsNothing) {
    ShoutcastDataSource source(QUrl("http://127.0.0.1/stream"));
    Recorder recorder;
    source.setDelegate(&recorder);
    source.didReceiveResponse(icyResponse(0));
    // Cleared after the response, so the source is already in the middle of a stream when the next
    // bytes find no delegate.
    source.setDelegate(nullptr);
    source.didReceiveData("abc");
    EXPECT_TRUE(recorder.audio.isEmpty());
}

TEST(StreamPageView, OnlyWebAddressesLeaveTheServersPage) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {{"http://stream.example/", true},   {"https://stream.example/x", true},
                          {"file:///etc/passwd", false},      {"javascript:alert(1)", false},
                          {"data:text/html,<b>x</b>", false}, {"ftp://host/", false},
                          {"about:blank", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(StreamPageView::allowsNavigation(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    }
}

TEST(ShoutcastDataSource, AnErrorAnswerIsAFailedConnectionNotAudio) {
    for (const int status : {400, 404, 500, 503}) {
        ShoutcastDataSource source(QUrl("http://127.0.0.1/away"));
        Recorder recorder;
        source.setDelegate(&recorder);
        // Type and metadata interval look like a proper stream; only the status tells the two
        // apart.
        URLResponse response = icyResponse(8192);
        response.status = status;
        source.didReceiveResponse(response);
        // The body of the error answer still arrives after the failure was reported. It must not
        // count as audio or raise a second error, hence exactly 1 below.
        source.didReceiveData("<html><body>Not Found</body></html>");
        EXPECT_EQ(recorder.errors, 1) << status;  // at once: the delegate decides when to try again
        EXPECT_TRUE(recorder.mimes.isEmpty()) << status;
        EXPECT_TRUE(recorder.audio.isEmpty()) << status;
    }
    ShoutcastDataSource source(QUrl("http://127.0.0.1/stream"));
    Recorder recorder;
    source.setDelegate(&recorder);
    // The counterpart: with status 200 the same calls deliver audio and no error.
    source.didReceiveResponse(icyResponse(0));
    source.didReceiveData("\xff\xfb");
    EXPECT_EQ(recorder.errors, 0);
    EXPECT_EQ(recorder.audio, "\xff\xfb");
}

TEST(ShoutcastDataSource, PlaylistsNameHttpAndHttpsStreamsOrFail) {
    struct Case {
        QByteArray type;
        QByteArray body;
        bool followed;
    };
    const Case cases[] = {
        {"audio/x-scpls", "[playlist]\nFile1=https://127.0.0.1:9/secure\nTitle1=x\n", true},
        {"audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,Secure\n  https://127.0.0.1:9/secure\n", true},
        {"audio/x-mpegurl", "#EXTM3U\nhttp://127.0.0.1:9/plain\n", true},
        {"audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,Nothing here\n", false},
        {"audio/x-scpls", "[playlist]\nFile1=ftp://127.0.0.1/x\nNumberOfEntries=1\n", false},
        {"audio/x-scpls", "", false},
        {"audio/x-scpls", "\xff\xfb\x90\x00", false},  // not text: no playlist at all
    };
    for (const Case& c : cases) {
        ShoutcastDataSource source(QUrl("http://127.0.0.1/list"));
        Recorder recorder;
        source.setDelegate(&recorder);
        URLResponse response = icyResponse(0, c.type);
        source.didReceiveResponse(response);
        // The whole playlist comes in one piece, and the result is checked directly afterwards: an
        // empty body has to fail here as well, not wait for more.
        source.didReceiveData(c.body);
        EXPECT_TRUE(recorder.audio.isEmpty()) << c.body.constData();
        // A followed entry opens a new connection (whose outcome comes later); none is a failure now.
        EXPECT_EQ(recorder.errors, c.followed ? 0 : 1) << c.body.constData();
        // Ends the connection a followed entry has opened while the recorder still exists; being
        // declared after the source, it is destroyed first.
        source.stop();
    }
    // Marked as a playlist only by its length, the body of an audio file plays.
    ShoutcastDataSource source(QUrl("http://127.0.0.1/file.mp3"));
    Recorder recorder;
    source.setDelegate(&recorder);
    URLResponse response = icyResponse(0);
    response.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("4")));
    source.didReceiveResponse(response);
    source.didReceiveData("\xff\xfb\x90\x00");
    EXPECT_EQ(recorder.audio, "\xff\xfb\x90\x00");
    EXPECT_EQ(recorder.errors, 0);
}

TEST(ShoutcastDataSource, AnHtmlAnswerWaitsForItsPageToClose) {
    ShoutcastDataSource source(QUrl("http://127.0.0.1/html"));
    Recorder recorder;
    source.setDelegate(&recorder);
    URLResponse response = icyResponse(0, "text/html");
    source.didReceiveResponse(response);
    // The closing tag in capitals completes the page within this piece, and from here on the
    // source waits for the page instead of playing.
    source.didReceiveData("<HTML><BODY>Listen with a player</BODY></HTML>");
    EXPECT_TRUE(recorder.audio.isEmpty());
    EXPECT_TRUE(source.waitingForPage());
    // The server closing the page's connection is no failure while the page shows.
    source.didFail("the stream ended");
    EXPECT_EQ(recorder.errors, 0);
    // Stopping also ends the wait for the page, which pageClosed() below relies on.
    source.stop();
    EXPECT_FALSE(source.waitingForPage());
    source.pageClosed();  // stopped: closing the page later connects nothing
    EXPECT_FALSE(source.waitingForPage());
}

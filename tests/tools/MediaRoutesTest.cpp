// The demo server's clip: the committed fixture, whole or in byte ranges.
#include "tools/demoserver/DemoStreamServer.h"
#include "tools/demoserver/MediaRoutes.h"

#include "platform/net/Fetch.h"
#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The fixture is read from disk and serves as the reference, so each expected body and header is
// worked out from its actual size and a replaced clip needs no new constants.
TEST(MediaRoutesTest, ServesTheClipWholeAndInByteRanges) {
    QFile file(testsupport::sourcePath(QStringLiteral("tests/fixtures/media/clip.ogv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray clip = file.readAll();
    ASSERT_GT(clip.size(), 1000);
    ASSERT_TRUE(clip.startsWith("OggS"));

    DemoStreamServer server;
    ASSERT_TRUE(server.listening());
    const auto get = [&](const QByteArray& range) {
        HttpRequest request;
        request.url = QUrl::fromEncoded(server.baseUrl() + kMediaClipPath);
        request.timeout = 10;
        // An empty range sends no Range header at all, which is how the first request gets a plain
        // 200 with the full body.
        if (!range.isEmpty()) {
            request.headers.append({"Range", range});
        }
        return Fetch::perform(request);
    };
    const QByteArray size = QByteArray::number(clip.size());

    const HttpResponse whole = get("");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("Content-Type"), "video/ogg");
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.body, clip);

    const HttpResponse tail = get("bytes=-100");
    EXPECT_EQ(tail.status, 206);
    // Content-Range counts from zero and includes its last byte: a clip of 5000 bytes would give
    // "bytes 4900-4999/5000".
    EXPECT_EQ(tail.header("Content-Range"), "bytes " + QByteArray::number(clip.size() - 100) + '-' +
                                                QByteArray::number(clip.size() - 1) + '/' + size);
    EXPECT_EQ(tail.body, clip.right(100));

    const HttpResponse rest = get("bytes=4096-");
    EXPECT_EQ(rest.status, 206);
    EXPECT_EQ(rest.body, clip.mid(4096));

    // The last byte sits at size - 1, so a range starting at size selects nothing; the 416 reply
    // then names only the total.
    const HttpResponse beyond = get("bytes=" + size + '-');
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */" + size);
}

}  // namespace

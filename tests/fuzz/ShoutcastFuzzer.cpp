// The ICY source on received bytes. The input is a response and its body:
//
//   STATUS [PIECE]\n            the HTTP status; the body is handed on in pieces of PIECE bytes
//   Name: value\n ...           response headers
//   \n                          then the body
//
// An input without the blank line is all body, answered 200 with no headers (a server that sends its
// headers inside the body). There is no event loop, so nothing the source tries to connect to is
// reached (and the network is closed off besides).
#include "core/playback/ShoutcastDataSource.h"
#include "platform/net/URLConnection.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

namespace {

class Swallow : public AudioDataSourceDelegate {
public:
    void bufferInfo(const QVariantMap& info) override { total += info.size(); }
    void fillBuffer(const QByteArray& bytes) override {
        if (bytes.isEmpty()) {
            __builtin_trap();
        }
        total += bytes.size();
    }
    void title(const QString& title) override { total += title.size(); }
    void dataSourceError() override { ++total; }
    qint64 total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    fuzzsupport::keepOffTheNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    URLResponse response;
    response.status = 200;
    response.url = QUrl(QStringLiteral("http://127.0.0.1:1/stream"));
    QByteArray body = input;
    qsizetype piece = 0;
    const qsizetype blank = input.indexOf("\n\n");
    if (blank >= 0) {
        const QList<QByteArray> lines = input.left(blank).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        response.status = first.value(0).toInt();
        piece = first.value(1).toLongLong();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                response.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
            }
        }
        response.mimeType =
            QString::fromLatin1(response.header("content-type")).section(';', 0, 0).trimmed().toLower();
        body = input.mid(blank + 2);
    }
    if (piece <= 0) {
        piece = body.size();
    }
    Swallow delegate;
    ShoutcastDataSource source(response.url);
    source.setDelegate(&delegate);
    source.didReceiveResponse(response);
    for (qsizetype pos = 0; pos < body.size(); pos += piece) {
        source.didReceiveData(body.mid(pos, piece));
    }
    return 0;
}

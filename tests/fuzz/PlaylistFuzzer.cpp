// The live-streaming playlist reader, and the helpers that read its segments.
#include "core/playback/HTTPStreamDataSource.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and kept for the whole run, since it is the same for every input.
    static const QUrl base(QStringLiteral("http://127.0.0.1:1/live/stream.m3u8"));
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const HTTPStreamDataSource::Playlist playlist = HTTPStreamDataSource::parsePlaylist(body, base);
    // The bounds themselves are allowed, so a delay of exactly 60 passes; anything outside traps,
    // which the fuzzer records as a crash.
    if (playlist.valid &&
        (playlist.reloadDelay < HTTPStreamDataSource::kMinimumDelay || playlist.reloadDelay > 60)) {
        __builtin_trap();
    }
    // Runs for invalid playlists too. The playlist's own first 64 bytes, or fewer if it is
    // shorter, serve as the segment's content.
    for (const HTTPStreamDataSource::Segment& segment : playlist.segments) {
        (void)HTTPStreamDataSource::indexOfURLString(segment.url.toString());
        (void)HTTPStreamDataSource::mimeForSegment(segment.url, body.left(64), false);
    }
    (void)HTTPStreamDataSource::mimeForSegment(QUrl(), body, true);
    return 0;
}

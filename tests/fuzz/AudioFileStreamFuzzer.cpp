// The packetiser: the input is fed as a stream, in pieces, once as MP3 and once as ADTS. Every packet
// description it hands out must lie inside the bytes it hands with it.
#include "platform/audio/AudioFileStream.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdint>

namespace {

void parse(uint32_t hint, const uint8_t* data, size_t size, size_t piece) {
    size_t touched = 0;
    AudioFileStream stream(
        hint,
        [](AudioFileStream& s, AudioFileStream::Property property) {
            (void)s.dataFormat();
            (void)s.formatList();
            (void)s.magicCookie().size();
        },
        [&touched](const char* bytes, size_t byteCount, const PacketDescription* descriptions, size_t count) {
            for (size_t i = 0; i < count; ++i) {
                const PacketDescription& d = descriptions[i];
                if (d.startOffset < 0 || uint64_t(d.startOffset) + d.dataByteSize > byteCount) {
                    __builtin_trap();
                }
                // Read the packet's first and last byte, so a description past the data shows.
                if (d.dataByteSize > 0) {
                    touched +=
                        uint8_t(bytes[d.startOffset]) + uint8_t(bytes[d.startOffset + d.dataByteSize - 1]);
                }
            }
        });
    for (size_t pos = 0; pos < size; pos += piece) {
        stream.parseBytes(reinterpret_cast<const char*>(data) + pos, std::min(piece, size - pos));
    }
    (void)stream.fileType();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The piece size comes from the last byte: from 1 byte to a few kilobytes.
    const size_t piece = 1 + size_t(data[size - 1] % 64) * 37;
    parse(AudioCodes::FileMP3, data, size, piece);
    parse(AudioCodes::FileADTS, data, size, piece);
    return 0;
}

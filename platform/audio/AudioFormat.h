// Descriptions shared by the audio file stream parser and the audio queue: the stream's format, the
// entries of its format list and the description of one packet inside a run of packet bytes.
#pragma once

#include <cstdint>

constexpr uint32_t fourCharCode(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

namespace AudioCodes {
// File type hints for the parser.
inline constexpr uint32_t FileMP3 = fourCharCode("MPG3");
inline constexpr uint32_t FileADTS = fourCharCode("adts");
// Formats of stream descriptions.
inline constexpr uint32_t FormatMP3 = fourCharCode(".mp3");
inline constexpr uint32_t FormatAAC = fourCharCode("aac ");      // AAC LC
inline constexpr uint32_t FormatHEAAC = fourCharCode("aach");    // HE-AAC (SBR)
inline constexpr uint32_t FormatHEAACv2 = fourCharCode("aacp");  // HE-AAC v2 (SBR + PS)
}  // namespace AudioCodes

// 40 bytes, field for field as the parser reports a compressed stream.
struct StreamFormat {
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;  // for AAC: the audio object type (2 LC, 5 SBR, 29 PS)
    uint32_t bytesPerPacket = 0;   // 0: variable
    uint32_t framesPerPacket = 0;  // 1152 or 576 for MP3, 1024 for AAC (2048 with SBR)
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(StreamFormat) == 40);

// 44 bytes: one entry of a stream's format list (packed to 4 bytes, as lists are stored).
#pragma pack(push, 4)
struct FormatListItem {
    StreamFormat format;
    uint32_t channelLayoutTag = 0;
};
#pragma pack(pop)
static_assert(sizeof(FormatListItem) == 44);

// 16 bytes: where one packet lies in a run of packet bytes.
struct PacketDescription {
    int64_t startOffset = 0;
    uint32_t variableFramesInPacket = 0;
    uint32_t dataByteSize = 0;
};
static_assert(sizeof(PacketDescription) == 16);

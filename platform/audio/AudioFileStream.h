// The audio file stream parser: fed a compressed stream piece by piece (MP3 frames of MPEG 1, 2 and
// 2.5 layer III, or ADTS AAC), it reports the stream's properties once it knows them and hands out
// whole packets with their descriptions. ID3v2 tags are skipped wherever they stand, garbage between
// frames is skipped by finding the next run of well-formed frames, and at most one partial frame is
// kept between pieces.
//
// Packets: for MP3 a packet is a whole frame (header included); for ADTS a packet is the raw AAC
// frame without its ADTS header (and without a CRC), and the magic cookie is the stream's
// AudioSpecificConfig (object type, sampling frequency index, channel configuration).
#pragma once

#include "AudioFormat.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class AudioFileStream {
public:
    enum class Property { ReadyToProducePackets, DataFormat, FormatList, MagicCookieData };
    using PropertyListener = std::function<void(AudioFileStream& stream, Property property)>;
    // Called from inside parseBytes(), on the caller's thread, with the bytes of one or more whole
    // packets back to back and one description per packet (offsets into `data`).
    using PacketsCallback = std::function<void(const char* data, size_t byteCount,
                                               const PacketDescription* descriptions, size_t packetCount)>;

    // fileTypeHint: AudioCodes::FileMP3 or AudioCodes::FileADTS. When the stream turns out to be of
    // the other kind (its frames, not the hint's, are found), the parser follows the stream.
    AudioFileStream(uint32_t fileTypeHint, PropertyListener propertyListener, PacketsCallback packetsCallback);
    ~AudioFileStream();
    AudioFileStream(const AudioFileStream&) = delete;
    AudioFileStream& operator=(const AudioFileStream&) = delete;

    // Parses the bytes; the property listener (DataFormat, FormatList, MagicCookieData where there is
    // one, then ReadyToProducePackets, each once) and the packets callback are called from in here.
    // Answers false only when the parser was closed.
    bool parseBytes(const char* data, size_t size);
    bool parseBytes(const QByteArray& bytes) { return parseBytes(bytes.constData(), size_t(bytes.size())); }
    void close();

    bool readyToProducePackets() const;
    StreamFormat dataFormat() const;
    // The format list as stored entries (one or more); empty before the format is known.
    std::vector<FormatListItem> formatList() const;
    // Empty when the stream has none (MP3).
    QByteArray magicCookie() const;
    uint32_t fileType() const;  // the kind actually parsed: AudioCodes::FileMP3 or FileADTS; 0 before known
    // Bytes skipped so far as parts of ID3v2 tags (headers included), over every call of parseBytes.
    size_t tagBytesSkipped() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

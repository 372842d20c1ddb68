#include "AudioFileStream.h"

#include <QtGlobal>

#include <algorithm>
#include <array>

namespace {

// What a look at the bytes from some position says: not this, not decidable with the bytes at hand
// yet, or this.
enum class Check { No, NeedMore, Yes };

constexpr size_t id3HeaderSize = 10;
constexpr size_t adtsHeaderSize = 7;
constexpr size_t mp3HeaderSize = 4;

// One parsed frame header, MP3 or ADTS.
struct FrameHeader {
    uint32_t kind = 0;  // AudioCodes::FileMP3 or FileADTS
    // MP3: 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5. ADTS: the MPEG id bit.
    int version = 0;
    int sampleRateIndex = 0;
    // MP3: the channel mode (3 is mono). ADTS: the channel configuration.
    int channelMode = 0;
    int objectType = 0;  // ADTS only
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t framesPerPacket = 0;
    size_t length = 0;      // the whole frame, header included
    size_t headerSize = 0;  // bytes before the packet's payload (0 for MP3: the packet is the frame)
};

constexpr std::array<uint32_t, 15> mpeg1Bitrates = {0,   32,  40,  48,  56,  64,  80, 96,
                                                    112, 128, 160, 192, 224, 256, 320};
constexpr std::array<uint32_t, 15> mpeg2Bitrates = {0,  8,  16, 24,  32,  40,  48, 56,
                                                    64, 80, 96, 112, 128, 144, 160};
constexpr std::array<uint32_t, 3> mpeg1SampleRates = {44100, 48000, 32000};
constexpr std::array<uint32_t, 13> adtsSampleRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                      22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::array<uint32_t, 8> adtsChannels = {0, 1, 2, 3, 4, 5, 6, 8};

Check parseMP3Header(const uint8_t* p, FrameHeader& h) {
    const int version = (p[1] >> 3) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int sampleRateIndex = (p[2] >> 2) & 3;
    const int emphasis = p[3] & 3;
    // Free format (bitrate index 0) has no computable length and is refused.
    if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || sampleRateIndex == 3 || emphasis == 2) {
        return Check::No;
    }
    const bool mpeg1 = version == 3;
    const uint32_t bitrate = (mpeg1 ? mpeg1Bitrates : mpeg2Bitrates)[size_t(bitrateIndex)] * 1000;
    const int divider = version == 3 ? 1 : version == 2 ? 2 : 4;
    h.kind = AudioCodes::FileMP3;
    h.version = version;
    h.sampleRateIndex = sampleRateIndex;
    h.channelMode = p[3] >> 6;
    h.sampleRate = mpeg1SampleRates[size_t(sampleRateIndex)] / uint32_t(divider);
    h.channels = h.channelMode == 3 ? 1 : 2;
    h.framesPerPacket = mpeg1 ? 1152 : 576;
    h.length = size_t((mpeg1 ? 144 : 72) * bitrate / h.sampleRate) + ((p[2] >> 1) & 1);
    h.headerSize = 0;
    return Check::Yes;
}

Check parseADTSHeader(const uint8_t* p, FrameHeader& h) {
    const bool protectionAbsent = p[1] & 1;
    const int sampleRateIndex = (p[2] >> 2) & 0xF;
    const int channelConfig = ((p[2] & 1) << 2) | (p[3] >> 6);
    const size_t length = (size_t(p[3] & 3) << 11) | (size_t(p[4]) << 3) | (p[5] >> 5);
    const int rawDataBlocks = p[6] & 3;
    // Channel configuration 0 (channels given by a program config element inside the payload) is
    // refused: the stream's channel count would stay unknown.
    if (sampleRateIndex >= int(adtsSampleRates.size()) || channelConfig == 0) {
        return Check::No;
    }
    // With a CRC and several raw data blocks the header carries the blocks' positions as well.
    const size_t headerSize =
        protectionAbsent ? adtsHeaderSize : adtsHeaderSize + 2 + 2 * size_t(rawDataBlocks);
    if (length <= headerSize) {
        return Check::No;
    }
    h.kind = AudioCodes::FileADTS;
    h.version = (p[1] >> 3) & 1;
    h.sampleRateIndex = sampleRateIndex;
    h.channelMode = channelConfig;
    h.objectType = (p[2] >> 6) + 1;
    h.sampleRate = adtsSampleRates[size_t(sampleRateIndex)];
    h.channels = adtsChannels[size_t(channelConfig)];
    h.framesPerPacket = 1024;
    h.length = length;
    h.headerSize = headerSize;
    return Check::Yes;
}

// A frame header of either kind at p.
Check parseHeader(const uint8_t* p, size_t available, FrameHeader& h) {
    if (available < 1) {
        return Check::NeedMore;
    }
    if (p[0] != 0xFF) {
        return Check::No;
    }
    if (available < 2) {
        return Check::NeedMore;
    }
    if ((p[1] & 0xE0) == 0xE0 && ((p[1] >> 1) & 3) == 1) {  // 11 sync bits, layer III
        return available < mp3HeaderSize ? Check::NeedMore : parseMP3Header(p, h);
    }
    if ((p[1] & 0xF6) == 0xF0) {  // 12 sync bits, layer 0
        return available < adtsHeaderSize ? Check::NeedMore : parseADTSHeader(p, h);
    }
    return Check::No;
}

// Whether two headers belong to the same stream: bitrate and padding may change from frame to frame,
// the kind, sample rate and channel layout may not.
bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    if (a.kind != b.kind || a.sampleRateIndex != b.sampleRateIndex) {
        return false;
    }
    if (a.kind == AudioCodes::FileMP3) {
        return a.version == b.version && (a.channelMode == 3) == (b.channelMode == 3);
    }
    return a.channelMode == b.channelMode;
}

// An ID3v2 tag at p; on Yes, tagSize is the whole tag with header and footer.
Check parseID3(const uint8_t* p, size_t available, size_t& tagSize) {
    static constexpr char magic[] = "ID3";
    for (size_t i = 0; i < 3; ++i) {
        if (i >= available) {
            return Check::NeedMore;
        }
        if (p[i] != uint8_t(magic[i])) {
            return Check::No;
        }
    }
    for (size_t i = 3; i < id3HeaderSize; ++i) {
        if (i >= available) {
            return Check::NeedMore;
        }
        // The version bytes are never 0xFF, the four size bytes are syncsafe (high bit clear).
        if ((i < 5 && p[i] == 0xFF) || (i >= 6 && (p[i] & 0x80))) {
            return Check::No;
        }
    }
    const size_t bodySize = (size_t(p[6]) << 21) | (size_t(p[7]) << 14) | (size_t(p[8]) << 7) | p[9];
    const bool footer = p[5] & 0x10;
    tagSize = id3HeaderSize + bodySize + (footer ? id3HeaderSize : 0);
    return Check::Yes;
}

}  // namespace

struct AudioFileStream::State {
    uint32_t fileTypeHint = 0;
    PropertyListener propertyListener;
    PacketsCallback packetsCallback;
    bool closed = false;
    bool parsing = false;  // inside parseBytes(): the buffers are in use
    size_t bytesBeforeLock = 0;
    bool warnedNoFrames = false;

    // Bytes held between pieces: the start of a frame (or tag header) not yet decidable, nothing else.
    QByteArray pending;
    // Bytes of an ID3 tag still to be skipped, which may lie in pieces not yet given.
    size_t skipRemaining = 0;
    size_t tagBytes = 0;  // skipped inside tags so far

    bool locked = false;
    FrameHeader lockedHeader;
    // Whether the scanning position follows the last packet directly (ID3 tags aside); a frame there
    // that matches the locked stream is taken without looking at its successor.
    bool contiguous = false;

    bool ready = false;
    StreamFormat format;
    std::vector<FormatListItem> formats;
    QByteArray cookie;

    // The packets found in one call, back to back, and their descriptions.
    QByteArray packetBytes;
    std::vector<PacketDescription> descriptions;

    void report(AudioFileStream& stream, Property property) {
        if (!closed && propertyListener) {
            propertyListener(stream, property);
        }
    }

    void release() {
        pending.clear();
        packetBytes.clear();
        descriptions.clear();
    }

    void lock(AudioFileStream& stream, const FrameHeader& h);
    Check candidate(const uint8_t* p, size_t available, FrameHeader& h) const;
    size_t scan(AudioFileStream& stream, const uint8_t* bytes, size_t size);
};

void AudioFileStream::State::lock(AudioFileStream& stream, const FrameHeader& h) {
    locked = true;
    lockedHeader = h;
    format = StreamFormat{};
    format.sampleRate = h.sampleRate;
    format.framesPerPacket = h.framesPerPacket;
    format.channelsPerFrame = h.channels;
    if (h.kind == AudioCodes::FileMP3) {
        format.formatID = AudioCodes::FormatMP3;
    } else {
        // The format stays plain AAC: whether SBR or PS ride along the decoder finds out itself.
        format.formatID = AudioCodes::FormatAAC;
        format.formatFlags = uint32_t(h.objectType);
        const uint16_t config =
            uint16_t((h.objectType << 11) | (h.sampleRateIndex << 7) | (h.channelMode << 3));
        cookie = QByteArray(2, '\0');
        cookie[0] = char(config >> 8);
        cookie[1] = char(config & 0xFF);
    }
    FormatListItem item;
    item.format = format;
    formats = {item};

    report(stream, Property::DataFormat);
    report(stream, Property::FormatList);
    if (!cookie.isEmpty()) {
        report(stream, Property::MagicCookieData);
    }
    if (!closed) {
        ready = true;
    }
    report(stream, Property::ReadyToProducePackets);
}

// Whether a frame that belongs to the stream starts at p: once locked, one that matches the stream and
// follows the last packet directly; otherwise (before the lock, or after skipped bytes) one whose
// successor at the computed length is a matching frame header or an ID3 tag.
Check AudioFileStream::State::candidate(const uint8_t* p, size_t available, FrameHeader& h) const {
    const Check header = parseHeader(p, available, h);
    if (header != Check::Yes) {
        return header;
    }
    if (locked) {
        if (!sameStream(h, lockedHeader)) {
            return Check::No;
        }
        if (contiguous) {
            return Check::Yes;
        }
    }
    if (available <= h.length) {
        return Check::NeedMore;
    }
    const uint8_t* next = p + h.length;
    const size_t nextAvailable = available - h.length;
    if (next[0] == 'I') {
        size_t tagSize = 0;
        return parseID3(next, nextAvailable, tagSize);
    }
    FrameHeader successor;
    const Check following = parseHeader(next, nextAvailable, successor);
    if (following != Check::Yes) {
        return following;
    }
    return sameStream(h, successor) ? Check::Yes : Check::No;
}

// Goes through the bytes as far as they can be decided, collecting packets; answers how many bytes
// were used up (the rest is the start of something that needs more bytes).
size_t AudioFileStream::State::scan(AudioFileStream& stream, const uint8_t* bytes, size_t size) {
    size_t pos = 0;
    while (pos < size && !closed) {
        if (skipRemaining > 0) {
            const size_t n = std::min(skipRemaining, size - pos);
            skipRemaining -= n;
            tagBytes += n;
            pos += n;
            continue;
        }
        const uint8_t* p = bytes + pos;
        const size_t available = size - pos;

        size_t tagSize = 0;
        const Check tag = parseID3(p, available, tagSize);
        if (tag == Check::NeedMore) {
            break;
        }
        if (tag == Check::Yes) {
            skipRemaining = tagSize;
            continue;
        }

        FrameHeader h;
        const Check frame = candidate(p, available, h);
        if (frame == Check::NeedMore) {
            break;
        }
        if (frame == Check::No) {
            ++pos;  // garbage: look again one byte further on
            contiguous = false;
            continue;
        }
        if (available < h.length) {
            break;  // a frame of the locked stream, not whole yet
        }
        if (!locked) {
            lock(stream, h);
            if (closed) {
                break;
            }
        }
        PacketDescription description;
        description.startOffset = packetBytes.size();
        description.dataByteSize = uint32_t(h.length - h.headerSize);
        descriptions.push_back(description);
        packetBytes.append(reinterpret_cast<const char*>(p + h.headerSize),
                           qsizetype(description.dataByteSize));
        pos += h.length;
        contiguous = true;
    }
    return pos;
}

AudioFileStream::AudioFileStream(uint32_t fileTypeHint, PropertyListener propertyListener,
                                 PacketsCallback packetsCallback)
    : _state(std::make_unique<State>()) {
    _state->fileTypeHint = fileTypeHint;
    _state->propertyListener = std::move(propertyListener);
    _state->packetsCallback = std::move(packetsCallback);
}

AudioFileStream::~AudioFileStream() = default;

bool AudioFileStream::parseBytes(const char* data, size_t size) {
    State& s = *_state;
    if (s.closed) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    s.parsing = true;
    s.packetBytes.clear();
    s.descriptions.clear();
    if (s.pending.isEmpty()) {
        const size_t used = s.scan(*this, reinterpret_cast<const uint8_t*>(data), size);
        if (!s.closed) {
            s.pending = QByteArray(data + used, qsizetype(size - used));
        }
    } else {
        s.pending.append(data, qsizetype(size));
        const size_t used =
            s.scan(*this, reinterpret_cast<const uint8_t*>(s.pending.constData()), size_t(s.pending.size()));
        if (!s.closed) {
            s.pending.remove(0, qsizetype(used));
        }
    }
    if (!s.closed && !s.locked) {
        s.bytesBeforeLock += size;
        // Both kinds are looked for from the start; the hint only names what was expected.
        if (s.bytesBeforeLock > 64 * 1024 && !s.warnedNoFrames) {
            s.warnedNoFrames = true;
            qWarning("AudioFileStream: no %s frames in the first 64 KiB of the stream",
                     s.fileTypeHint == AudioCodes::FileADTS ? "ADTS" : "MP3");
        }
    }
    if (!s.closed && !s.descriptions.empty() && s.packetsCallback) {
        s.packetsCallback(s.packetBytes.constData(), size_t(s.packetBytes.size()), s.descriptions.data(),
                          s.descriptions.size());
    }
    s.parsing = false;
    if (s.closed) {
        s.release();
        return false;
    }
    return true;
}

void AudioFileStream::close() {
    _state->closed = true;
    if (!_state->parsing) {
        _state->release();
    }
}

bool AudioFileStream::readyToProducePackets() const {
    return _state->ready;
}

StreamFormat AudioFileStream::dataFormat() const {
    return _state->format;
}

std::vector<FormatListItem> AudioFileStream::formatList() const {
    return _state->formats;
}

QByteArray AudioFileStream::magicCookie() const {
    return _state->cookie;
}

size_t AudioFileStream::tagBytesSkipped() const {
    return _state->tagBytes;
}

uint32_t AudioFileStream::fileType() const {
    return _state->locked ? _state->lockedHeader.kind : 0;
}

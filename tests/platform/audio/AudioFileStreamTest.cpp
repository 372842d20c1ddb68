/*
 * Checks that the audio stream parser cuts MP3 and ADTS byte streams into the right packets and
 * describes their format, using streams built byte by byte here. Small builders make headers,
 * frames and ID3 tags, and two larger ones mix them with garbage and keep the expected packets
 * beside the bytes. A recorder owns a parser, feeds it in pieces of a chosen size and collects the
 * properties and packets its callbacks report, which the tests then compare. Two tests drive a
 * parser directly to act inside its property callback, and the last one reads encoded files from
 * the fixtures folder.
 */
#include "platform/audio/AudioFileStream.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>

namespace {

using Property = AudioFileStream::Property;

// Payload bytes that never look like a sync word or a tag, so a frame's content is its own.
QByteArray payload(size_t size, int seed) {
    // The values run from 0x20 to 0x6F, so 0xFF cannot occur. Neighbouring bytes step by 7 modulo
    // 80, which also rules out "ID3" and "3DI". Different seeds give different contents, so
    // swapped or repeated frames show up in a comparison.
    QByteArray bytes(qsizetype(size), '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[qsizetype(i)] = char(0x20 + (int(i) * 7 + seed * 13) % 0x50);
    }
    return bytes;
}

// MPEG version bits: 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5. Channel mode 3 is mono.
QByteArray mp3Header(int version, int bitrateIndex, int sampleRateIndex, bool padding, int channelMode = 0) {
    // The arguments are raw field values and are not checked, which lets tests build refused
    // headers as well. MPEG 1 with bitrate index 9, rate index 0 and no padding gives FF FB 90 00.
    QByteArray header(4, '\0');
    header[0] = char(0xFF);
    header[1] = char(0xE0 | (version << 3) | (1 << 1) | 1);  // layer III, no CRC
    header[2] = char((bitrateIndex << 4) | (sampleRateIndex << 2) | (padding ? 2 : 0));
    header[3] = char(channelMode << 6);
    return header;
}

// The length counts the 4 header bytes and must be at least 4, or the unsigned subtraction wraps.
// It is not derived from the other arguments: the caller has to pass the length that the header's
// bitrate, sample rate and padding imply, or the next frame will not stand where a parser looks
// for it.
QByteArray mp3Frame(size_t length, int version, int bitrateIndex, int sampleRateIndex, bool padding,
                    int channelMode = 0, int seed = 0) {
    return mp3Header(version, bitrateIndex, sampleRateIndex, padding, channelMode) +
           payload(length - 4, seed);
}

// 128 kbit/s, 44.1 kHz, MPEG 1 stereo: 417 bytes.
QByteArray plainMp3Frame(int seed) {
    return mp3Frame(417, 3, 9, 0, false, 0, seed);
}

// Holds the header's raw field values; the defaults describe 44.1 kHz LC stereo without a CRC.
struct AdtsConfig {
    int profile = 1;  // object type minus one: 1 is LC
    int sampleRateIndex = 4;
    int channelConfig = 2;
    bool crc = false;
};

// The frame length is a 13-bit field that includes the header, so it must stay below 8192. It is
// spread over three bytes: 307 (a 300-byte payload and 7 header bytes) puts 0 in the low bits of
// byte 3, 0x26 in byte 4 and 3 in the top bits of byte 5, making that one 0x7F. The channel
// configuration is split as well, its top bit in byte 2 and its low two bits in byte 3.
QByteArray adtsHeader(const AdtsConfig& c, size_t frameLength) {
    QByteArray header(c.crc ? 9 : 7, '\0');
    header[0] = char(0xFF);
    // The lowest bit means that no CRC follows, so it is set exactly when the header is the 7-byte
    // one.
    header[1] = char(0xF0 | (c.crc ? 0 : 1));
    header[2] = char((c.profile << 6) | (c.sampleRateIndex << 2) | (c.channelConfig >> 2));
    header[3] = char(((c.channelConfig & 3) << 6) | int((frameLength >> 11) & 3));
    header[4] = char((frameLength >> 3) & 0xFF);
    header[5] = char(((frameLength & 7) << 5) | 0x1F);
    header[6] = char(0xFC);  // buffer fullness all ones, one raw data block
    if (c.crc) {
        // A fixed pattern, not a computed checksum: the tests that use it rely on the parser
        // leaving the CRC out without verifying it.
        header[7] = char(0x5A);
        header[8] = char(0xA5);
    }
    return header;
}

// An ADTS frame around the raw payload.
QByteArray adtsFrame(const QByteArray& raw, const AdtsConfig& c = {}) {
    return adtsHeader(c, size_t(raw.size()) + (c.crc ? 9 : 7)) + raw;
}

// An ID3v2.4 tag with a body of the given size; its body holds a sync word to show it is not looked into.
QByteArray id3Tag(size_t bodySize, bool footer = false) {
    QByteArray tag("ID3");
    tag += char(4);
    tag += char(0);
    tag += char(footer ? 0x10 : 0);
    // The size is written 7 bits to a byte with the top bit clear, so it cannot form a sync word.
    // A body of 300 becomes 00 00 02 2C, as 2 * 128 + 44 = 300. Neither the 10-byte header nor the
    // footer is counted, so a tag with a footer takes the body size plus 20 bytes.
    for (int shift : {21, 14, 7, 0}) {
        tag += char((bodySize >> shift) & 0x7F);
    }
    QByteArray body = payload(bodySize, 99);
    // The planted MP3 header fills body bytes 2 to 5; bodies under 8 bytes go without it.
    if (bodySize >= 8) {
        body.replace(2, 4, mp3Header(3, 9, 0, false));
    }
    tag += body;
    if (footer) {
        // The footer repeats the 10 header bytes with the mark reversed to "3DI".
        QByteArray foot = tag.left(10);
        foot[0] = '3';
        foot[1] = 'D';
        foot[2] = 'I';
        tag += foot;
    }
    return tag;
}

// Runs a parser and records what it reports.
struct Recorder {
    std::vector<Property> properties;
    std::vector<QByteArray> packets;
    bool packetBeforeReady = false;
    bool badDescription = false;
    std::unique_ptr<AudioFileStream> stream;

    explicit Recorder(uint32_t hint = AudioCodes::FileMP3) {
        stream = std::make_unique<AudioFileStream>(
            hint, [this](AudioFileStream&, Property p) { properties.push_back(p); },
            [this](const char* data, size_t byteCount, const PacketDescription* d, size_t count) {
                // The stream pointer is already set here, because packets arrive only while feed
                // is running, after the constructor has finished.
                if (!stream->readyToProducePackets()) {
                    packetBeforeReady = true;
                }
                for (size_t i = 0; i < count; ++i) {
                    // The negative offset is tested first, since the cast to an unsigned type
                    // would turn it into a huge number. A packet outside the buffer is noted and
                    // skipped, so the copy below never reads past the data.
                    if (d[i].startOffset < 0 || size_t(d[i].startOffset) + d[i].dataByteSize > byteCount ||
                        d[i].variableFramesInPacket != 0) {
                        badDescription = true;
                        continue;
                    }
                    packets.emplace_back(data + d[i].startOffset, qsizetype(d[i].dataByteSize));
                }
            });
    }

    // Feeds the bytes in pieces of the given size (0: all at once).
    Recorder& feed(const QByteArray& bytes, qsizetype pieceSize = 0) {
        if (pieceSize <= 0) {
            // The minimum of 1 keeps the step above zero for empty input, for which parseBytes is
            // not called at all.
            pieceSize = std::max<qsizetype>(bytes.size(), 1);
        }
        for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
            // The parser must accept each piece, so feeding a closed stream through here fails the
            // test.
            EXPECT_TRUE(stream->parseBytes(bytes.mid(at, pieceSize)));
        }
        return *this;
    }
};

QByteArray joined(const std::vector<QByteArray>& parts) {
    QByteArray all;
    for (const QByteArray& part : parts) {
        all += part;
    }
    return all;
}

// The fields from version to channelMode go into the header, and the rest are the expected
// results, except that frameLength is also used to build the frames. The name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
struct Mp3Case {
    const char* name;
    int version;
    int bitrateIndex;
    int sampleRateIndex;
    bool padding;
    int channelMode;
    size_t frameLength;
    double sampleRate;
    uint32_t framesPerPacket;
    uint32_t channels;
};

// GoogleTest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const Mp3Case& c, std::ostream* os) {
    *os << c.name;
}

class Mp3FrameLength : public testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3FrameLength, FramesAreCutAtTheirLengthAndDescribeTheFormat) {
    const Mp3Case& c = GetParam();
    std::vector<QByteArray> frames;
    for (int i = 0; i < 4; ++i) {
        // Each frame gets its own seed, so a lost, doubled or reordered one is noticed.
        frames.push_back(mp3Frame(c.frameLength, c.version, c.bitrateIndex, c.sampleRateIndex, c.padding,
                                  c.channelMode, i));
    }
    Recorder r;
    r.feed(joined(frames));
    // The fourth frame is expected too, though nothing follows it: once the stream is recognised,
    // a complete frame needs no successor.
    EXPECT_EQ(r.packets, frames);
    const StreamFormat f = r.stream->dataFormat();
    EXPECT_EQ(f.formatID, AudioCodes::FormatMP3);
    EXPECT_EQ(f.sampleRate, c.sampleRate);
    EXPECT_EQ(f.framesPerPacket, c.framesPerPacket);
    EXPECT_EQ(f.channelsPerFrame, c.channels);
    EXPECT_EQ(r.stream->fileType(), AudioCodes::FileMP3);
    ASSERT_EQ(r.stream->formatList().size(), 1u);
    EXPECT_EQ(r.stream->formatList()[0].format.sampleRate, c.sampleRate);
    EXPECT_TRUE(r.stream->magicCookie().isEmpty());
}

// The lengths follow from 144 * bitrate / sample rate for MPEG 1 and 72 * bitrate / sample rate
// for the other versions, rounded down, plus one byte if padded. For mpeg25_64k_11k_padded, 72 *
// 64000 / 11025 is 417.96, cut to 417, and padding makes it 418. A new row needs its length worked
// out the same way.
INSTANTIATE_TEST_SUITE_P(
    Table, Mp3FrameLength,
    testing::Values(Mp3Case{"mpeg1_128k_44k", 3, 9, 0, false, 0, 417, 44100, 1152, 2},
                    Mp3Case{"mpeg1_128k_44k_padded", 3, 9, 0, true, 1, 418, 44100, 1152, 2},
                    Mp3Case{"mpeg1_320k_48k", 3, 14, 1, false, 0, 960, 48000, 1152, 2},
                    Mp3Case{"mpeg1_32k_32k_mono", 3, 1, 2, false, 3, 144, 32000, 1152, 1},
                    Mp3Case{"mpeg1_320k_32k_padded", 3, 14, 2, true, 2, 1441, 32000, 1152, 2},
                    Mp3Case{"mpeg2_64k_22k", 2, 8, 0, false, 0, 208, 22050, 576, 2},
                    Mp3Case{"mpeg2_160k_16k_mono", 2, 14, 2, false, 3, 720, 16000, 576, 1},
                    Mp3Case{"mpeg2_8k_24k_padded", 2, 1, 1, true, 0, 25, 24000, 576, 2},
                    Mp3Case{"mpeg25_8k_8k_mono", 0, 1, 2, false, 3, 72, 8000, 576, 1},
                    Mp3Case{"mpeg25_64k_11k_padded", 0, 8, 0, true, 0, 418, 11025, 576, 2},
                    Mp3Case{"mpeg25_32k_12k", 0, 4, 1, false, 0, 192, 12000, 576, 2}),
    [](const testing::TestParamInfo<Mp3Case>& info) { return std::string(info.param.name); });

TEST(AudioFileStream, FreeFormatAndReservedHeadersAreNotFrames) {
    // Bitrate index 0 (free format), 15 (bad), sample rate index 3 and MPEG version 1 are all refused.
    QByteArray junk;
    junk += mp3Header(3, 0, 0, false) + payload(200, 1);
    junk += mp3Header(3, 15, 0, false) + payload(200, 2);
    junk += mp3Header(3, 9, 3, false) + payload(200, 3);
    junk += mp3Header(1, 9, 0, false) + payload(200, 4);
    Recorder r;
    r.feed(junk + junk);
    EXPECT_TRUE(r.properties.empty());
    EXPECT_TRUE(r.packets.empty());
    // The file type stays 0 as long as no frame has been recognised.
    EXPECT_EQ(r.stream->fileType(), 0u);
}

TEST(AudioFileStream, AdtsPacketsLeaveOutHeaderAndCrc) {
    for (bool crc : {false, true}) {
        SCOPED_TRACE(crc ? "with CRC" : "without CRC");
        AdtsConfig config;
        config.crc = crc;
        // With the 7-byte header the frames are 307, 24 and 707 bytes long, and 2 bytes longer
        // each with the CRC; the packets must be the bare payloads in both runs.
        std::vector<QByteArray> raws = {payload(300, 1), payload(17, 2), payload(700, 3)};
        QByteArray stream;
        for (const QByteArray& raw : raws) {
            stream += adtsFrame(raw, config);
        }
        Recorder r(AudioCodes::FileADTS);
        r.feed(stream);
        EXPECT_EQ(r.packets, raws);
        const StreamFormat f = r.stream->dataFormat();
        EXPECT_EQ(f.formatID, AudioCodes::FormatAAC);
        // The flags carry the AAC object type, which is the header's profile plus one: LC is 1 + 1
        // = 2.
        EXPECT_EQ(f.formatFlags, 2u);
        EXPECT_EQ(f.sampleRate, 44100);
        EXPECT_EQ(f.channelsPerFrame, 2u);
        EXPECT_EQ(f.framesPerPacket, 1024u);
        EXPECT_EQ(r.stream->fileType(), AudioCodes::FileADTS);
        ASSERT_EQ(r.stream->formatList().size(), 1u);
        EXPECT_EQ(r.stream->formatList()[0].format.formatID, AudioCodes::FormatAAC);
    }
}

// The two cookie bytes hold 5 bits of object type, 4 of sample rate index, 4 of channel
// configuration and 3 zero bits. LC stereo at 44.1 kHz is 00010 0100 0010 000, which reads as 0x12
// 0x10. Channel configuration 7 means 8 channels, so the channel count has its own field.
struct CookieCase {
    AdtsConfig config;
    uint8_t high;
    uint8_t low;
    double sampleRate;
    uint32_t channels;
};

TEST(AudioFileStream, MagicCookieCarriesTypeRateAndChannels) {
    const CookieCase cases[] = {
        {{1, 4, 2, false}, 0x12, 0x10, 44100, 2},  // LC, 44.1 kHz, stereo
        {{1, 3, 1, true}, 0x11, 0x88, 48000, 1},   // LC, 48 kHz, mono
        {{0, 8, 2, false}, 0x0C, 0x10, 16000, 2},  // Main, 16 kHz, stereo
        {{1, 11, 7, false}, 0x15, 0xB8, 8000, 8},  // LC, 8 kHz, 7.1
    };
    for (const CookieCase& c : cases) {
        SCOPED_TRACE(c.config.sampleRateIndex);
        Recorder r(AudioCodes::FileADTS);
        // Two frames are needed, as a lone one has no successor to confirm it and no cookie would
        // be made.
        r.feed(adtsFrame(payload(100, 1), c.config) + adtsFrame(payload(90, 2), c.config));
        EXPECT_EQ(r.stream->magicCookie(),
                  QByteArray::fromRawData(reinterpret_cast<const char*>(&c.high), 1) +
                      QByteArray::fromRawData(reinterpret_cast<const char*>(&c.low), 1));
        EXPECT_EQ(r.stream->dataFormat().sampleRate, c.sampleRate);
        EXPECT_EQ(r.stream->dataFormat().channelsPerFrame, c.channels);
        EXPECT_EQ(r.stream->dataFormat().formatFlags, uint32_t(c.config.profile + 1));
    }
}

// A stream with most of what the parser has to get through: a tag with footer at the start, garbage
// with a false sync word, frames, a tag in the middle, garbage between frames, and a tail.
struct Mixed {
    QByteArray bytes;
    std::vector<QByteArray> packets;
};

Mixed mixedMp3() {
    Mixed m;
    // The tag takes 320 bytes and the false header with its filler 54, so the first real frame
    // starts at 374. The false header's successor would be at 320 + 417 = 737, inside that frame's
    // payload, where no header can be.
    m.bytes += id3Tag(300, true);
    // A valid header whose successor is no header: not a frame.
    m.bytes += mp3Header(3, 9, 0, false) + payload(50, 7);
    for (int i = 0; i < 3; ++i) {
        m.packets.push_back(plainMp3Frame(i));
    }
    m.packets.push_back(mp3Frame(418, 3, 9, 0, true, 0, 3));   // padded
    m.packets.push_back(mp3Frame(313, 3, 7, 0, false, 0, 4));  // 96 kbit/s: the bitrate may change
    for (int i = 0; i < 5; ++i) {
        m.bytes += m.packets[size_t(i)];
    }
    // From here the parser has already recognised the stream, so the tag and the garbage after the
    // next frame test how it finds its place again without losing a frame.
    m.bytes += id3Tag(1000);
    m.packets.push_back(plainMp3Frame(5));
    m.bytes += m.packets.back();
    // Garbage between frames holding a header of the locked stream that leads nowhere.
    m.bytes += payload(33, 8) + mp3Header(3, 9, 0, false) + payload(20, 9);
    for (int i = 6; i < 9; ++i) {
        m.packets.push_back(plainMp3Frame(i));
        m.bytes += m.packets.back();
    }
    return m;
}

Mixed mixedAdts() {
    Mixed m;
    m.bytes += id3Tag(45);
    AdtsConfig config;
    // A header claiming 60 bytes, with no frame behind them.
    m.bytes += adtsHeader(config, 60) + payload(30, 9);
    for (int i = 0; i < 4; ++i) {
        m.packets.push_back(payload(size_t(100 + 40 * i), i));
        m.bytes += adtsFrame(m.packets.back(), config);
    }
    m.bytes += id3Tag(200, true);
    m.bytes += payload(10, 5);
    for (int i = 4; i < 7; ++i) {
        m.packets.push_back(payload(size_t(50 + 3 * i), i));
        m.bytes += adtsFrame(m.packets.back(), config);
    }
    return m;
}

TEST(AudioFileStream, PieceSizeDoesNotChangeThePackets) {
    for (const auto& [name, mixed, hint] : {std::tuple{"mp3", mixedMp3(), AudioCodes::FileMP3},
                                            std::tuple{"adts", mixedAdts(), AudioCodes::FileADTS}}) {
        // Pieces of 1 and 2 bytes cut every header apart, 417 is the length of a plain MP3 frame,
        // and 0 hands everything over at once as the reference.
        for (qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(9), qsizetype(417), qsizetype(0)}) {
            SCOPED_TRACE(std::string(name) + " in pieces of " + std::to_string(piece));
            Recorder r(hint);
            r.feed(mixed.bytes, piece);
            EXPECT_EQ(r.packets, mixed.packets);
            EXPECT_FALSE(r.badDescription);
        }
    }
}

TEST(AudioFileStream, Id3TagsAreSkippedWherever) {
    const std::vector<QByteArray> frames = {plainMp3Frame(0), plainMp3Frame(1), plainMp3Frame(2),
                                            plainMp3Frame(3)};
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The case with a tag right after the first frame is the delicate one: the place where that
    // frame's successor should be holds a tag, and the frame must still be kept.
    const Case cases[] = {
        {"at the start", id3Tag(500) + joined(frames)},
        {"with a footer", id3Tag(500, true) + joined(frames)},
        {"empty", id3Tag(0) + joined(frames)},
        {"in the middle", frames[0] + frames[1] + id3Tag(2000) + frames[2] + frames[3]},
        {"with a footer before the last frame",
         frames[0] + frames[1] + frames[2] + id3Tag(64, true) + frames[3]},
        {"right after the first frame", frames[0] + id3Tag(64, true) + frames[1] + frames[2] + frames[3]},
        {"two in a row", id3Tag(10) + id3Tag(20, true) + joined(frames)},
    };
    for (const Case& c : cases) {
        // Pieces that cut the tag's header and body apart.
        for (qsizetype piece : {qsizetype(0), qsizetype(3), qsizetype(7), qsizetype(256)}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            Recorder r;
            r.feed(c.bytes, piece);
            EXPECT_EQ(r.packets, frames);
        }
    }
}

TEST(AudioFileStream, GarbageBeforeAndBetweenFramesIsSkipped) {
    const QByteArray a = plainMp3Frame(0), b = plainMp3Frame(1), c = plainMp3Frame(2), d = plainMp3Frame(3);
    // A header of the stream's kind whose computed successor lies in garbage, and bytes that come
    // close to a sync word without being one.
    const QByteArray falseSync = mp3Header(3, 9, 0, false) + payload(500, 3);
    // The last 0xFF stands directly before a real frame in its first use, so a search must move on
    // one byte at a time; skipping both 0xFF bytes would lose the frame's start.
    const QByteArray noise = QByteArray("\xFF\xFF\xFF\xE0 junk \xFF", 11);
    Recorder r;
    // The false header's successor, 417 bytes on, lies within its own 500 bytes of filler, both
    // before the stream is recognised and after.
    r.feed(falseSync + noise + a + b + noise + falseSync + c + d);
    EXPECT_EQ(r.packets, (std::vector<QByteArray>{a, b, c, d}));
}

TEST(AudioFileStream, LoneHeaderBeforeLockIsNotTaken) {
    // One frame alone has no successor to confirm it, so nothing is known yet.
    Recorder r;
    r.feed(plainMp3Frame(0) + payload(1000, 1));
    EXPECT_TRUE(r.properties.empty());
    EXPECT_TRUE(r.packets.empty());
}

TEST(AudioFileStream, TruncatedLastFrameWaitsForItsRest) {
    const std::vector<QByteArray> frames = {plainMp3Frame(0), plainMp3Frame(1), plainMp3Frame(2)};
    const QByteArray all = joined(frames);
    Recorder r;
    // The 1241 bytes end 10 short of the third frame. Its header is there, which confirms the
    // second frame, but the third itself must be held back until it is whole.
    r.feed(all.left(all.size() - 10));
    EXPECT_EQ(r.packets, (std::vector<QByteArray>{frames[0], frames[1]}));
    r.feed(all.right(10));
    EXPECT_EQ(r.packets, frames);
}

TEST(AudioFileStream, PropertiesComeOnceInOrderBeforePackets) {
    {
        Recorder r(AudioCodes::FileADTS);
        const Mixed m = mixedAdts();
        r.feed(m.bytes, 5);
        // The second pass goes to the same parser, so a property reported again for a stream
        // already known would show here. MP3 has no cookie, which is why its list below is one
        // shorter.
        r.feed(m.bytes);
        EXPECT_EQ(r.properties,
                  (std::vector<Property>{Property::DataFormat, Property::FormatList,
                                         Property::MagicCookieData, Property::ReadyToProducePackets}));
        EXPECT_FALSE(r.packetBeforeReady);
    }
    {
        Recorder r;
        const Mixed m = mixedMp3();
        r.feed(m.bytes, 100);
        r.feed(m.bytes);
        EXPECT_EQ(r.properties, (std::vector<Property>{Property::DataFormat, Property::FormatList,
                                                       Property::ReadyToProducePackets}));
        EXPECT_FALSE(r.packetBeforeReady);
    }
}

TEST(AudioFileStream, PropertiesAreReadableWhenReported) {
    StreamFormat seen;
    QByteArray cookie;
    // No packet callback is given, so parsing must also get through complete frames with nobody to
    // hand them to. The values are read inside the callback to show that each is set before it is
    // announced.
    AudioFileStream stream(
        AudioCodes::FileADTS,
        [&](AudioFileStream& s, Property p) {
            if (p == Property::DataFormat) {
                seen = s.dataFormat();
            } else if (p == Property::MagicCookieData) {
                cookie = s.magicCookie();
            }
        },
        nullptr);
    stream.parseBytes(mixedAdts().bytes);
    EXPECT_EQ(seen.sampleRate, 44100);
    EXPECT_EQ(cookie.size(), 2);
}

TEST(AudioFileStream, FollowsTheStreamAgainstTheHint) {
    const Mixed adts = mixedAdts();
    // The hint is wrong on purpose: the file type and packets must follow what the bytes hold,
    // with no packet lost on the way.
    Recorder r(AudioCodes::FileMP3);
    r.feed(adts.bytes);
    EXPECT_EQ(r.stream->fileType(), AudioCodes::FileADTS);
    EXPECT_EQ(r.packets, adts.packets);

    const Mixed mp3 = mixedMp3();
    Recorder other(AudioCodes::FileADTS);
    other.feed(mp3.bytes, 3);
    EXPECT_EQ(other.stream->fileType(), AudioCodes::FileMP3);
    EXPECT_EQ(other.packets, mp3.packets);
}

TEST(AudioFileStream, OtherSampleRateAfterLockIsGarbage) {
    const QByteArray a = plainMp3Frame(0);
    const QByteArray at48k = mp3Frame(384, 3, 9, 1, false);  // 128 kbit/s at 48 kHz
    Recorder r;
    // The two 48 kHz frames confirm each other and would be accepted at the start of a stream.
    // After recognition at 44.1 kHz they count as garbage, and the format must not change.
    r.feed(a + a + at48k + at48k + a + a);
    EXPECT_EQ(r.packets, (std::vector<QByteArray>{a, a, a, a}));
    EXPECT_EQ(r.stream->dataFormat().sampleRate, 44100);
}

TEST(AudioFileStream, CloseStopsEverything) {
    const Mixed m = mixedMp3();
    Recorder r;
    // The first frame starts at byte 374, so 1500 bytes hold two whole frames and part of a third,
    // which runs from 1208 to 1625. Closing must drop that remainder: the later calls return false
    // and add nothing.
    r.feed(m.bytes.left(1500));
    const size_t packetsBefore = r.packets.size();
    const size_t propertiesBefore = r.properties.size();
    r.stream->close();
    EXPECT_FALSE(r.stream->parseBytes(m.bytes));
    EXPECT_FALSE(r.stream->parseBytes(m.bytes.mid(1500)));
    EXPECT_EQ(r.packets.size(), packetsBefore);
    EXPECT_EQ(r.properties.size(), propertiesBefore);
}

TEST(AudioFileStream, CloseFromTheListenerStopsTheCall) {
    std::vector<Property> properties;
    int packetCalls = 0;
    AudioFileStream stream(
        AudioCodes::FileADTS,
        [&](AudioFileStream& s, Property p) {
            properties.push_back(p);
            // Closing between two properties must cut the running call short: the cookie, the
            // ready notice and the packets that would follow are not reported, and parseBytes
            // returns false although the call began on an open stream.
            if (p == Property::FormatList) {
                s.close();
            }
        },
        [&](const char*, size_t, const PacketDescription*, size_t) { ++packetCalls; });
    EXPECT_FALSE(stream.parseBytes(mixedAdts().bytes));
    EXPECT_EQ(properties, (std::vector<Property>{Property::DataFormat, Property::FormatList}));
    EXPECT_EQ(packetCalls, 0);
    EXPECT_FALSE(stream.parseBytes(mixedAdts().bytes));
}

// The committed fixtures, encoded by tools/make_audio_fixtures.sh: the frames found cover the file's
// playing time.
TEST(AudioFileStream, RealFilesLastAsLongAsTheirFrames) {
    const QDir dir(testsupport::sourcePath(QStringLiteral("tests/fixtures/audio")));
    const QStringList files = dir.entryList({QStringLiteral("*.mp3"), QStringLiteral("*.aac")}, QDir::Files);
    if (files.isEmpty()) {
        // Without fixtures the test is skipped rather than passed, so their absence shows in the
        // results.
        GTEST_SKIP() << "no audio fixtures";
    }
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const bool adts = name.endsWith(QLatin1String(".aac"));
        Recorder r(adts ? AudioCodes::FileADTS : AudioCodes::FileMP3);
        r.feed(bytes, 1000);
        EXPECT_EQ(r.stream->fileType(), adts ? AudioCodes::FileADTS : AudioCodes::FileMP3);
        const StreamFormat f = r.stream->dataFormat();
        // Stops here if no format was found, as the next line divides by the sample rate.
        ASSERT_GT(f.sampleRate, 0);
        const double seconds = double(r.packets.size()) * f.framesPerPacket / f.sampleRate;
        // Four seconds of tone each, unless the name says otherwise ("-5s"); the encoder's priming and
        // padding add at most a few frames.
        const double expected = name.contains(QLatin1String("-5s.")) ? 5.0 : 4.0;
        // At 44.1 kHz the tolerance of 0.15 seconds is nearly 6 MP3 frames of 1152 samples.
        EXPECT_NEAR(seconds, expected, 0.15);
        // The count below comes out only if the fixtures hold frames alone, so a file with an ID3
        // tag or with ADTS checksums would fail here.
        size_t packetBytes = 0;
        for (const QByteArray& p : r.packets) {
            packetBytes += size_t(p.size());
        }
        // Nothing but headers are left out: every byte of an MP3 file, 7 per ADTS frame.
        EXPECT_EQ(packetBytes + (adts ? 7 * r.packets.size() : 0), size_t(bytes.size()));
    }
}

}  // namespace

/*
 * Cuts audio bytes into MPEG audio or ADTS frames by reading frame headers only. split() walks
 * forward from the end of a leading ID3v2 tag: headerAt() parses the header at the current
 * position, and an accepted one gives the distance to the next. The first accepted frame fixes the
 * kind, which narrows the parsing of what follows. A Header of size 0 is the common sign for "no
 * frame here", on which the walk moves on by one byte.
 */
#include "tools/demoserver/AudioFrames.h"

#include <QDebug>
#include <QFile>

#include <cmath>

namespace {

// size counts the whole frame, header included; samples is per channel, so samples / sampleRate is
// the duration in seconds.
struct Header {
    AudioFrames::Kind kind = AudioFrames::Kind::None;
    qsizetype size = 0;
    int samples = 0;
    int sampleRate = 0;
};

// An MPEG audio frame header (MPEG-1, MPEG-2, MPEG-2.5; layers I, II, III) at p; size 0 when invalid.
Header mpegHeader(const uchar* p) {
    Header header;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) {
        return header;
    }
    const int version = (p[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;    // 1: III, 2: II, 3: I
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    // Besides the reserved values, this refuses index 0 (free format, whose size the header does
    // not tell) and index 15, which would read past the 15 columns of kBitrates.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return header;
    }
    static const int kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layer II, III
    };
    static const int kSampleRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const int bitrate = kBitrates[table][bitrateIndex] * 1000;
    const int sampleRate = kSampleRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);

    header.kind = AudioFrames::Kind::Mpeg;
    header.sampleRate = sampleRate;
    if (layer == 3) {
        header.samples = 384;
        header.size = (12 * bitrate / sampleRate + padding) * 4;
    } else {
        header.samples = (layer == 1 && !mpeg1) ? 576 : 1152;
        // Integer division drops the fraction: 1152 samples at 128 kbit/s and 44100 Hz give 144 *
        // 128000 / 44100 = 417 bytes, or 418 with padding.
        header.size = qsizetype(header.samples / 8) * bitrate / sampleRate + padding;
    }
    return header;
}

// An ADTS header at p (needs 7 bytes); size 0 when invalid.
Header adtsHeader(const uchar* p) {
    Header header;
    // The mask also demands layer bits of 0, which mpegHeader() refuses, so no position can pass
    // as both kinds.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) {
        return header;
    }
    static const int kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
    const int rateIndex = (p[2] >> 2) & 0xF;
    // The 13-bit length spans three bytes and includes the header: low bits 0 in p[3], then 0x2E
    // and 0x60, give 46 * 8 + 3 = 371.
    const qsizetype size = (qsizetype(p[3] & 3) << 11) | (qsizetype(p[4]) << 3) | (p[5] >> 5);
    const qsizetype headerSize = (p[1] & 1) ? 7 : 9;
    if (rateIndex >= 13 || size < headerSize) {
        return header;
    }
    header.kind = AudioFrames::Kind::Adts;
    header.size = size;
    header.sampleRate = kSampleRates[rateIndex];
    header.samples = 1024 * ((p[6] & 3) + 1);
    return header;
}

Header headerAt(const QByteArray& bytes, qsizetype at, AudioFrames::Kind kind) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    const qsizetype left = bytes.size() - at;
    Header header;
    // Kind None lets both parsers try; a known kind shuts the other out. The length checks keep
    // the parsers from reading past the end.
    if (left >= 7 && kind != AudioFrames::Kind::Mpeg) {
        header = adtsHeader(p);
    }
    if (header.size == 0 && left >= 4 && kind != AudioFrames::Kind::Adts) {
        header = mpegHeader(p);
    }
    // A frame cut off by the end of the data counts as none, so an accepted frame lies wholly
    // inside the bytes.
    if (header.size > left) {
        header = Header();
    }
    return header;
}

qsizetype id3v2Size(const QByteArray& bytes) {
    if (bytes.size() < 10 || !bytes.startsWith("ID3")) {
        return 0;
    }
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0) {
        return 0;
    }
    // Each size byte carries 7 bits: 0, 0, 2, 1 mean 257, and with the 10-byte tag header 267. A
    // footer adds 10 more, and the cap keeps a tag longer than the data from pointing past its
    // end.
    const qsizetype size = (qsizetype(p[6]) << 21) | (p[7] << 14) | (p[8] << 7) | p[9];
    return qMin(bytes.size(), 10 + size + ((p[5] & 0x10) ? 10 : 0));
}

}  // namespace

AudioFrames AudioFrames::split(const QByteArray& bytes) {
    AudioFrames result;
    result._bytes = bytes;
    qsizetype at = id3v2Size(bytes);
    bool inSync = false;
    while (at < bytes.size()) {
        const Header header = headerAt(bytes, at, result._kind);
        bool accept = header.size > 0;
        // Out of step (at the start or after stray bytes) a header counts only when the next frame's
        // header, or the end of the data, follows it.
        if (accept && !inSync && at + header.size < bytes.size()) {
            // Passing header.kind makes the follower be of the same kind, even while the result's
            // own kind is still None.
            accept = headerAt(bytes, at + header.size, header.kind).size > 0;
        }
        if (!accept) {
            inSync = false;
            ++at;
            continue;
        }
        const double seconds = double(header.samples) / header.sampleRate;
        result._kind = header.kind;
        result._frames.append({at, header.size, seconds, header.sampleRate});
        result._seconds += seconds;
        result._frameBytes += header.size;
        at += header.size;
        inSync = true;
    }
    if (result._frames.isEmpty()) {
        result._kind = Kind::None;
    }
    return result;
}

AudioFrames AudioFrames::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "AudioFrames: cannot read" << path << '-' << file.errorString();
        return AudioFrames();
    }
    AudioFrames frames = split(file.readAll());
    if (frames.isEmpty()) {
        qWarning().noquote() << "AudioFrames: no audio frames in" << path;
    }
    return frames;
}

QByteArray AudioFrames::frame(qsizetype index) const {
    if (index < 0 || index >= _frames.size()) {
        return QByteArray();
    }
    const Frame& f = _frames[index];
    return _bytes.mid(f.offset, f.size);
}

int AudioFrames::kilobitsPerSecond() const {
    if (_seconds <= 0) {
        return 0;
    }
    // Only frame bytes count, not tags or stray bytes: 16000 bytes lasting 1 s give 128.
    return int(std::lround(double(_frameBytes) * 8 / _seconds / 1000));
}

// Decodes the packets of one compressed stream (MP3 with libavcodec's mp3float decoder; AAC LC, HE-AAC
// v1 and v2 with its aac decoder) and converts what comes out with libswresample to the sink's format:
// interleaved signed 16-bit stereo at 44,100 Hz, mono going to both channels alike. Rate and channels
// are taken from each decoded frame, since an AAC stream's SBR and PS show only in its frames.
#pragma once

#include "AudioFormat.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class AudioDecoder {
public:
    // Null (and a message) for a format there is no decoder for.
    static std::unique_ptr<AudioDecoder> create(const StreamFormat& format, QString* error = nullptr);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // For AAC the AudioSpecificConfig; a changed one takes effect from the next packet on. Without one
    // a configuration is made from the stream format.
    void setMagicCookie(const QByteArray& cookie);
    // Decodes one packet and appends its frames in the sink format to `out`. False (and a message)
    // when the packet could not be decoded; the decoder goes on with the next one.
    bool decode(const uint8_t* data, size_t size, std::vector<int16_t>& out, QString* error = nullptr);
    // Appends what the converter still holds back (at the end of a stream).
    void drain(std::vector<int16_t>& out);
    // Forgets the stream so far: the next packet starts afresh.
    void reset();

    // The AudioSpecificConfig that describes an AAC stream of the given format (object type LC; the
    // decoder finds SBR and PS in the frames themselves).
    static QByteArray aacConfigFor(const StreamFormat& format);

private:
    AudioDecoder(const AVCodec* codec, const StreamFormat& format);
    bool open(QString* error);
    void close();
    bool convert(const AVFrame* frame, std::vector<int16_t>& out);
    bool configureConverter(const AVFrame* frame, std::vector<int16_t>& out);
    void freeConverter();

    const AVCodec* _codec;
    StreamFormat _format;
    bool _aac;
    QByteArray _cookie;
    AVCodecContext* _context = nullptr;
    bool _openFailed = false;  // until the cookie changes
    AVPacket* _packet = nullptr;
    AVFrame* _frame = nullptr;
    SwrContext* _converter = nullptr;
    // What the converter was made for.
    int _inFormat = -1;
    int _inRate = 0;
    QByteArray _inLayout;  // the input channel layout, as text
};

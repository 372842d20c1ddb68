/*
 * Turns compressed packets into samples appended to a vector the caller owns, through a libavcodec
 * context and then a libswresample converter. The two live separately: a new cookie closes only
 * the context, while a frame of another shape replaces only the converter. The MP3 context is
 * opened during creation, the AAC one by the first packet, so a cookie set before that packet is
 * used from the start. Resampling holds samples back between packets, so the end of a stream needs
 * a drain, and a reset before it loses them.
 */
#include "AudioDecoder.h"

#include "AudioSink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>

namespace {

QString errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The text is what configureConverter compares to notice a new layout. Unlike an AVChannelLayout
// it needs no uninit when it is kept.
QByteArray layoutText(const AVChannelLayout& layout) {
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    return QByteArray(text);
}

// libav*'s own messages would repeat every damaged frame of a stream on standard error; the queue
// reports skipped packets itself.
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, []() {
        // The log level belongs to the whole process, so it is only ever lowered here: a host that
        // already set fatal or quieter keeps its setting.
        if (av_log_get_level() > AV_LOG_FATAL) {
            av_log_set_level(AV_LOG_FATAL);
        }
    });
}

}  // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::create(const StreamFormat& format, QString* error) {
    quietLibraries();
    const AVCodec* codec = nullptr;
    bool aac = false;
    switch (format.formatID) {
        case AudioCodes::FormatMP3:
            // Either MP3 decoder will do, although their sample formats may differ, because the
            // converter is set up from the format of each decoded frame.
            codec = avcodec_find_decoder_by_name("mp3float");
            if (!codec) {
                codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
            }
            break;
        case AudioCodes::FormatAAC:
        case AudioCodes::FormatHEAAC:
        case AudioCodes::FormatHEAACv2:
            codec = avcodec_find_decoder_by_name("aac");
            aac = true;
            break;
        default:
            if (error) {
                const uint32_t id = format.formatID;
                // The id is read as four characters, high byte first: 0x61626364 is shown as
                // 'abcd', while 0x00000055 has unprintable bytes and is shown as 0x00000055.
                const char code[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
                const bool printable =
                    std::all_of(code, code + 4, [](char c) { return c >= 0x20 && c < 0x7f; });
                *error = QStringLiteral("no decoder for the audio format %1")
                             .arg(printable ? QStringLiteral("'%1'").arg(QLatin1String(code, 4))
                                            : QStringLiteral("0x%1").arg(id, 8, 16, QLatin1Char('0')));
            }
            return nullptr;
    }
    if (!codec) {
        if (error) {
            *error = aac ? QStringLiteral("libavcodec has no AAC decoder")
                         : QStringLiteral("libavcodec has no MP3 decoder");
        }
        return nullptr;
    }
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder(codec, format));
    // The constructor cannot report a failed allocation, so it is checked here. Returning destroys
    // the decoder, whose destructor copes with either pointer being null.
    if (!decoder->_packet || !decoder->_frame) {
        if (error) {
            *error = QStringLiteral("out of memory for the audio decoder");
        }
        return nullptr;
    }
    // MP3 needs nothing more: open now so a broken decoder shows at once. AAC waits for its cookie.
    if (!aac && !decoder->open(error)) {
        return nullptr;
    }
    return decoder;
}

AudioDecoder::AudioDecoder(const AVCodec* codec, const StreamFormat& format)
    : _codec(codec),
      _format(format),
      _aac(codec->id == AV_CODEC_ID_AAC),
      _packet(av_packet_alloc()),
      _frame(av_frame_alloc()) {}

AudioDecoder::~AudioDecoder() {
    close();
    freeConverter();
    av_packet_free(&_packet);
    av_frame_free(&_frame);
}

// Packs the two bytes from the top bit down: 5 bits object type, 4 bits rate index, 4 bits
// channels, 3 zero bits. For 44100 Hz stereo the index is 4 and the bytes are 0x12 0x10. HE-AAC at
// 44100 Hz with 2048 frames per packet has a 22050 Hz core, index 7, which gives 0x13 0x90.
QByteArray AudioDecoder::aacConfigFor(const StreamFormat& format) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    const bool sbr = format.formatID == AudioCodes::FormatHEAAC ||
                     format.formatID == AudioCodes::FormatHEAACv2 || format.formatFlags == 5 ||
                     format.formatFlags == 29;
    double rate = format.sampleRate > 0 ? format.sampleRate : 44100;
    // With SBR the format's rate is the output rate, twice the core's, when its packets say so.
    if (sbr && format.framesPerPacket == 2048) {
        rate /= 2;
    }
    int index = 4;
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < int(std::size(rates)); ++i) {
        // Picks the nearest listed rate, since the config holds an index and not a frequency:
        // 44000 is 100 away from 44100 and so gets index 4. On a tie the earlier, higher rate
        // stays.
        if (std::abs(rates[i] - rate) < best) {
            best = std::abs(rates[i] - rate);
            index = i;
        }
    }
    // Parametric stereo is coded as one core channel from which the decoder makes two, so the
    // config says 1 whatever channel count the format gives.
    const bool ps = format.formatID == AudioCodes::FormatHEAACv2 || format.formatFlags == 29;
    int channels = ps ? 1 : int(format.channelsPerFrame);
    if (channels < 1 || channels > 7) {
        channels = 2;
    }
    const int objectType = 2;  // AAC LC
    QByteArray config(2, 0);
    config[0] = char((objectType << 3) | (index >> 1));
    config[1] = char(((index & 1) << 7) | (channels << 3));
    return config;
}

void AudioDecoder::setMagicCookie(const QByteArray& cookie) {
    // An unchanged cookie must not get past here, or repeating it in mid-stream would close the
    // context and lose the decoder's state.
    if (!_aac || cookie == _cookie) {
        return;
    }
    _cookie = cookie;
    close();
    // A new configuration deserves a new attempt, even if the last one was refused.
    _openFailed = false;
}

// Expects _context to be null, since it overwrites the pointer, and leaves it null on failure.
// Only a refusal by avcodec_open2 sets _openFailed; after a failed allocation the next packet
// tries again.
bool AudioDecoder::open(QString* error) {
    _context = avcodec_alloc_context3(_codec);
    if (!_context) {
        if (error) {
            *error = QStringLiteral("out of memory for the audio decoder");
        }
        return false;
    }
    if (_aac) {
        const QByteArray config = _cookie.isEmpty() ? aacConfigFor(_format) : _cookie;
        // The buffer must come from libavutil's allocator because avcodec_free_context frees it
        // with the context. The zeroed padding is required by libavcodec, whose bit readers may
        // run past the last byte.
        _context->extradata =
            static_cast<uint8_t*>(av_mallocz(size_t(config.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!_context->extradata) {
            close();
            if (error) {
                *error = QStringLiteral("out of memory for the audio decoder");
            }
            return false;
        }
        std::memcpy(_context->extradata, config.constData(), size_t(config.size()));
        _context->extradata_size = int(config.size());
    }
    const int result = avcodec_open2(_context, _codec, nullptr);
    if (result < 0) {
        close();
        _openFailed = true;
        if (error) {
            *error = QStringLiteral("the %1 decoder did not open: %2")
                         .arg(QString::fromUtf8(_codec->name), errorText(result));
        }
        return false;
    }
    return true;
}

void AudioDecoder::close() {
    // This also sets _context to null, which is how decode knows that it has to open the decoder
    // again.
    avcodec_free_context(&_context);
}

// On false, `out` may still have grown by the frames that did convert. The message is that of the
// first failure; later ones in the same call do not replace it.
bool AudioDecoder::decode(const uint8_t* data, size_t size, std::vector<int16_t>& out, QString* error) {
    if (size == 0) {
        return true;  // an empty packet would tell the decoder the stream has ended
    }
    if (size > size_t(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
        if (error) {
            *error = QStringLiteral("a packet of %1 bytes is too large").arg(size);
        }
        return false;
    }
    if (!_context) {
        // Without this check every further packet would try again to open a configuration already
        // refused.
        if (_openFailed) {
            if (error) {
                *error = QStringLiteral("the decoder could not be opened with the stream's configuration");
            }
            return false;
        }
        if (!open(error)) {
            return false;
        }
    }
    // Not reference-counted: libavcodec copies the bytes into a padded packet of its own.
    _packet->data = const_cast<uint8_t*>(data);
    _packet->size = int(size);
    int result = avcodec_send_packet(_context, _packet);
    // The packet only borrowed the caller's bytes, so the pointer is dropped before they can go
    // out of scope.
    _packet->data = nullptr;
    _packet->size = 0;
    bool ok = result >= 0;
    if (!ok && error) {
        *error = errorText(result);
    }
    // A packet may yield no frame or several, so frames are taken until the decoder asks for more
    // input. This runs even after a failed send, so that frames already finished are not held up.
    for (;;) {
        result = avcodec_receive_frame(_context, _frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            break;
        }
        if (result < 0) {
            if (ok && error) {
                *error = errorText(result);
            }
            ok = false;
            break;
        }
        if (!convert(_frame, out)) {
            if (ok && error) {
                *error = QStringLiteral("the decoded audio could not be converted");
            }
            // No break here: the remaining frames are still fetched, so they do not stay behind in
            // the decoder.
            ok = false;
        }
        av_frame_unref(_frame);
    }
    return ok;
}

bool AudioDecoder::convert(const AVFrame* frame, std::vector<int16_t>& out) {
    if (frame->nb_samples <= 0) {
        return true;
    }
    if (!configureConverter(frame, out)) {
        return false;
    }
    // An upper bound that counts samples held back earlier. The vector grows by that much and is
    // then cut to what was produced: with room for 1200 and 1152 produced, it grows by 2400 values
    // and keeps 2304.
    const int room = swr_get_out_samples(_converter, frame->nb_samples);
    if (room <= 0) {
        return room == 0;
    }
    const size_t start = out.size();
    out.resize(start + size_t(room) * AudioSink::Channels);
    // Taken after the resize, which may move the vector's storage.
    uint8_t* target = reinterpret_cast<uint8_t*>(out.data() + start);
    const int produced = swr_convert(_converter, &target, room,
                                     const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    out.resize(start + size_t(std::max(produced, 0)) * AudioSink::Channels);
    return produced >= 0;
}

bool AudioDecoder::configureConverter(const AVFrame* frame, std::vector<int16_t>& out) {
    if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) {
        return false;
    }
    AVChannelLayout in = {};
    // Such a frame tells only how many channels it has, so the usual layout for that count is
    // assumed.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
        return false;
    }
    const QByteArray inLayout = layoutText(in);
    if (_converter && frame->format == _inFormat && frame->sample_rate == _inRate && inLayout == _inLayout) {
        // A copied layout may own memory, so each way out after the copy has to release it.
        av_channel_layout_uninit(&in);
        return true;
    }
    // The stream changed shape (HE-AAC found in the first frames, a new MP3 rate): hand on what the
    // old converter holds, then make one for the new shape.
    drain(out);
    freeConverter();
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int result = swr_alloc_set_opts2(&_converter, &stereo, AV_SAMPLE_FMT_S16, AudioSink::SampleRate, &in,
                                     AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    if (result >= 0 && in.nb_channels == 1) {
        // Mono goes to both channels at full level, not mixed down by the centre gain.
        const double both[2] = {1.0, 1.0};
        // The matrix has one row per output channel and one column for the single input, hence the
        // stride of 1. It has to be set before swr_init, which builds the mixing from it.
        result = swr_set_matrix(_converter, both, 1);
    }
    if (result >= 0) {
        result = swr_init(_converter);
    }
    av_channel_layout_uninit(&in);
    if (result < 0) {
        // Also clears the remembered shape, so the next frame tries to build a converter again.
        freeConverter();
        return false;
    }
    _inFormat = frame->format;
    _inRate = frame->sample_rate;
    _inLayout = inLayout;
    return true;
}

void AudioDecoder::freeConverter() {
    swr_free(&_converter);
    _inFormat = -1;
    _inRate = 0;
    _inLayout.clear();
}

// Null input with a count of 0 makes swr_convert flush its delayed samples. It is repeated until
// nothing more comes out, and does nothing when no frame has been converted yet.
void AudioDecoder::drain(std::vector<int16_t>& out) {
    if (!_converter) {
        return;
    }
    for (;;) {
        const int room = swr_get_out_samples(_converter, 0);
        if (room <= 0) {
            return;
        }
        const size_t start = out.size();
        out.resize(start + size_t(room) * AudioSink::Channels);
        uint8_t* target = reinterpret_cast<uint8_t*>(out.data() + start);
        const int produced = swr_convert(_converter, &target, room, nullptr, 0);
        out.resize(start + size_t(std::max(produced, 0)) * AudioSink::Channels);
        if (produced <= 0) {
            return;
        }
    }
}

// Flushing keeps the context open with its configuration, so no reopening is needed. The
// converter's held samples are thrown away; a caller who wants them drains first.
void AudioDecoder::reset() {
    if (_context) {
        avcodec_flush_buffers(_context);
    }
    freeConverter();
}

// Reading back what a WAV sink wrote, and measuring the tone in it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QVector>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace testsupport {

struct Wav {
    int sampleRate = 0;
    int channels = 0;
    QVector<float> mono;  // the channels averaged, -1..1
    double seconds() const { return sampleRate ? double(mono.size()) / sampleRate : 0; }
};

// A 16-bit PCM WAV; an empty Wav when the file is not one.
inline Wav readWav(const QString& path) {
    Wav wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return wav;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return wav;
    qsizetype at = 12;
    int bits = 0;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        uint32_t size;
        std::memcpy(&size, bytes.constData() + at + 4, 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            uint16_t channels, bitsPerSample;
            uint32_t rate;
            std::memcpy(&channels, bytes.constData() + body + 2, 2);
            std::memcpy(&rate, bytes.constData() + body + 4, 4);
            std::memcpy(&bitsPerSample, bytes.constData() + body + 14, 2);
            wav.channels = channels;
            wav.sampleRate = int(rate);
            bits = bitsPerSample;
        } else if (id == "data" && bits == 16 && wav.channels > 0) {
            // A file still being written may claim less or more than it holds: take what is there.
            const qsizetype available = bytes.size() - body;
            const qsizetype frames = available / (2 * wav.channels);
            wav.mono.resize(frames);
            const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData() + body);
            for (qsizetype f = 0; f < frames; ++f) {
                float sum = 0;
                for (int c = 0; c < wav.channels; ++c) sum += samples[f * wav.channels + c] / 32768.0f;
                wav.mono[f] = sum / float(wav.channels);
            }
            break;
        }
        at = body + size + (size & 1);
    }
    return wav;
}

// Root mean square of a stretch of samples.
inline double rms(const QVector<float>& s, qsizetype from, qsizetype count) {
    double sum = 0;
    qsizetype n = 0;
    for (qsizetype i = from; i < from + count && i < s.size(); ++i, ++n) sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// The power of one frequency in a stretch (Goertzel), normalised by the stretch's energy.
inline double toneShare(const QVector<float>& s, qsizetype from, qsizetype count, double frequency, int rate) {
    const double w = 2 * M_PI * frequency / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    qsizetype n = 0;
    for (qsizetype i = from; i < from + count && i < s.size(); ++i, ++n) {
        const double s0 = s[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(s[i]) * s[i];
    }
    if (n == 0 || energy <= 0) return 0;
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / (energy * double(n) / 2);
}

// The strongest frequency among 100..2000 Hz in steps of 10 Hz over a stretch.
inline double dominantFrequency(const QVector<float>& s, qsizetype from, qsizetype count, int rate) {
    double best = 0, bestShare = -1;
    for (double f = 100; f <= 2000; f += 10) {
        const double share = toneShare(s, from, count, f, rate);
        if (share > bestShare) {
            bestShare = share;
            best = f;
        }
    }
    return best;
}

}  // namespace testsupport

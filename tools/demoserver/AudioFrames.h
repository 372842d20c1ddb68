// An audio file cut into its MPEG audio (layer I–III) or ADTS frames, so a stream can loop it at frame
// boundaries and pace it by the frames' durations. Knows nothing of decoding: it reads frame headers only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class AudioFrames {
public:
    enum class Kind { None, Mpeg, Adts };

    struct Frame {
        qsizetype offset = 0;
        qsizetype size = 0;
        double seconds = 0;
        int sampleRate = 0;
    };

    // Skips a leading ID3v2 tag and bytes between frames that do not start one; all frames are of the
    // kind of the first. Empty when no frame is found.
    static AudioFrames split(const QByteArray& bytes);
    // Empty, with a warning, when the file cannot be read or holds no frame.
    static AudioFrames load(const QString& path);

    bool isEmpty() const { return _frames.isEmpty(); }
    Kind kind() const { return _kind; }
    const QByteArray& bytes() const { return _bytes; }
    const QList<Frame>& frames() const { return _frames; }
    // A copy of the frame's bytes; empty for an index out of range.
    QByteArray frame(qsizetype index) const;
    // Total duration of the frames.
    double seconds() const { return _seconds; }
    // Average bit rate of the frames in kbit/s, rounded; 0 when empty.
    int kilobitsPerSecond() const;

private:
    Kind _kind = Kind::None;
    QByteArray _bytes;
    QList<Frame> _frames;
    double _seconds = 0;
    qsizetype _frameBytes = 0;
};

#include "WavSink.h"

#include "SystemVolume.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>

namespace {

void putTag(char* at, const char (&tag)[5]) {
    std::memcpy(at, tag, 4);
}

void putU32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}

void putU16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}

}  // namespace

std::unique_ptr<WavSink> WavSink::open(const QString& path, QString* error) {
    std::unique_ptr<WavSink> sink(new WavSink(path));
    if (!sink->_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) {
            *error = QStringLiteral("cannot write the WAV file %1: %2").arg(path, sink->_file.errorString());
        }
        return nullptr;
    }
    std::lock_guard lock(sink->_mutex);
    sink->writeHeaderLocked();
    return sink;
}

WavSink::~WavSink() {
    flush();
}

void WavSink::write(const int16_t* samples, size_t frames) {
    {
        std::lock_guard lock(_mutex);
        if (!_failed && _file.isOpen()) {
            qint64 bytes = qint64(frames) * BytesPerFrame;
            if (_dataBytes + bytes > MaxDataBytes) {
                bytes = MaxDataBytes - _dataBytes;
                qWarning().noquote() << "WAV sink: the file is full, later audio is dropped:"
                                     << _file.fileName();
                _failed = true;
            }
            if (bytes > 0) {
                const int16_t* played = SystemVolume::apply(samples, size_t(bytes / 2), _scratch);
                const char* data = reinterpret_cast<const char*>(played);
                if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
                    // WAV samples are little-endian.
                    QByteArray swapped(data, bytes);
                    qToLittleEndian<qint16>(data, bytes / 2, swapped.data());
                    if (_file.write(swapped) != bytes) {
                        _failed = true;
                    }
                } else if (_file.write(data, bytes) != bytes) {
                    _failed = true;
                }
                if (_failed) {
                    qWarning().noquote() << "WAV sink: writing failed:" << _file.errorString();
                } else {
                    _dataBytes += bytes;
                    _bytesSinceHeader += bytes;
                }
            }
            if (_bytesSinceHeader >= SampleRate * BytesPerFrame) {
                writeHeaderLocked();
            }
        }
    }
    _pacer.pace(frames);
}

void WavSink::flush() {
    std::lock_guard lock(_mutex);
    if (_file.isOpen()) {
        writeHeaderLocked();
    }
}

void WavSink::interrupt() {
    _pacer.interrupt();
}

void WavSink::writeHeaderLocked() {
    char header[HeaderBytes];
    putTag(header, "RIFF");
    putU32(header + 4, quint32(36 + _dataBytes));
    putTag(header + 8, "WAVE");
    putTag(header + 12, "fmt ");
    putU32(header + 16, 16);
    putU16(header + 20, 1);  // PCM
    putU16(header + 22, Channels);
    putU32(header + 24, SampleRate);
    putU32(header + 28, SampleRate * BytesPerFrame);
    putU16(header + 32, BytesPerFrame);
    putU16(header + 34, 16);
    putTag(header + 36, "data");
    putU32(header + 40, quint32(_dataBytes));
    // The data goes to the file before the header that counts it.
    _file.flush();
    if (!_file.seek(0) || _file.write(header, HeaderBytes) != HeaderBytes ||
        !_file.seek(HeaderBytes + _dataBytes)) {
        if (!_failed) {
            qWarning().noquote() << "WAV sink: updating the header failed:" << _file.errorString();
        }
        _failed = true;
    }
    _file.flush();
    _bytesSinceHeader = 0;
}

// One chunk of the stream player: up to 4,096 bytes of packets back to back, one 16-byte packet
// description per packet, and the stream title to announce once the chunk has been heard.
#pragma once

#include "platform/audio/AudioFormat.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QueuePacket {
public:
    static constexpr int kMaxBytes = 4096;

    QueuePacket(QByteArray data, QByteArray descriptions, std::optional<QString> title = std::nullopt)
        : _data(std::move(data)), _descriptions(std::move(descriptions)), _title(std::move(title)) {}

    const QByteArray& data() const { return _data; }
    const QByteArray& descriptions() const { return _descriptions; }
    int numDescriptions() const { return int(_descriptions.size() / int(sizeof(PacketDescription))); }
    const PacketDescription* packetDescriptions() const {
        return reinterpret_cast<const PacketDescription*>(_descriptions.constData());
    }
    const std::optional<QString>& title() const { return _title; }

private:
    QByteArray _data;
    QByteArray _descriptions;
    std::optional<QString> _title;
};

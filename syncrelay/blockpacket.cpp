#include "syncrelay/blockpacket.h"

#include <QDataStream>

namespace syncrelay {

namespace {

QDataStream& bigEndian(QDataStream& stream)
{
    stream.setByteOrder(QDataStream::BigEndian);
    return stream;
}

} // namespace

bool readBlockKind(const QByteArray& content, BlockData& out)
{
    if (!content.startsWith(kBlockHeader) || content.size() < kBlockHeader.size() + 3)
        return false;
    QDataStream in(content);
    bigEndian(in).skipRawData(kBlockHeader.size());
    quint8 kind = 0;
    qint16 nameLength = -1;
    in >> kind >> nameLength;
    out.kind = kind;
    out.nameLength = nameLength;
    return in.status() == QDataStream::Ok;
}

bool readBlockData(const QByteArray& content, std::int32_t maxBlocks, BlockData& out)
{
    if (!readBlockKind(content, out) || out.nameLength < 0)
        return false;
    QDataStream in(content);
    bigEndian(in).skipRawData(kBlockHeader.size() + 3);
    out.name.resize(out.nameLength);
    if (in.readRawData(out.name.data(), out.nameLength) != out.nameLength)
        return false;
    qint32 count = 0, length = 0, index = 0;
    in >> count >> length >> index;
    out.count = count;
    out.length = length;
    out.index = index;
    if (in.status() != QDataStream::Ok || count <= 0 || count > maxBlocks || index < 0 || index >= count ||
        length <= 0 || length > kBlockSize || length > content.size() - out.nameLength - 31)
        return false;
    out.block.resize(length);
    return in.readRawData(out.block.data(), length) == length;
}

bool readBlockStatus(const QByteArray& content, BlockStatus& out)
{
    if (!content.startsWith(kBlockHeader) || content.size() < kBlockHeader.size() + 3 ||
        content.at(kBlockHeader.size()) != 'S')
        return false;
    QDataStream in(content);
    bigEndian(in).skipRawData(kBlockHeader.size() + 1);
    qint16 status = -1;
    in >> status;
    out.status = status;
    out.value = 0;
    out.missing.clear();
    if (status < 0)
        return in.status() == QDataStream::Ok;
    qint32 value = 0;
    in >> value;
    if (in.status() != QDataStream::Ok)
        return false;
    out.value = value;
    if (status == 0) {
        for (qint32 i = 0; i < value && !in.atEnd(); ++i) {
            qint32 index = 0;
            in >> index;
            if (in.status() != QDataStream::Ok)
                break;
            out.missing.push_back(index);
        }
    }
    return true;
}

QByteArray blockStatusPacket(std::int16_t status, std::int32_t value, const std::vector<std::int32_t>& missing)
{
    QByteArray packet = kBlockHeader;
    QDataStream out(&packet, QIODevice::Append);
    bigEndian(out) << quint8('S') << qint16(status);
    if (status < 0)
        return packet;
    out << qint32(value);
    for (std::int32_t index : missing)
        out << qint32(index);
    return packet;
}

QByteArray blockSenderAbort()
{
    QByteArray packet = kBlockHeader;
    packet += 'D';
    packet += char(0xFF);
    packet += char(0xFF);
    return packet;
}

QByteArray blockDataPacket(std::uint8_t kind, const QByteArray& name, std::int32_t count, std::int32_t index,
                           const QByteArray& block)
{
    QByteArray packet = kBlockHeader;
    QDataStream out(&packet, QIODevice::Append);
    bigEndian(out) << quint8(kind) << static_cast<qint16>(name.size());
    out.writeRawData(name.constData(), name.size());
    out << qint32(count) << static_cast<qint32>(block.size()) << qint32(index);
    out.writeRawData(block.constData(), block.size());
    return packet;
}

} // namespace syncrelay

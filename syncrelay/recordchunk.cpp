#include "syncrelay/recordchunk.h"

#include "syncrelay/relaystore.h"
#include "syncrelay/requesttext.h"

#include <QDataStream>

namespace syncrelay {

int readRecordChunk(const QByteArray& content,
                    const std::function<void(const QString& section, int id, const QByteArray& data)>& onRecord,
                    bool& lastChunk, QString& badKey)
{
    lastChunk = false;
    QDataStream in(content);
    in.setByteOrder(QDataStream::BigEndian);
    in.skipRawData(kRecordChunkHeader.size());
    while (!in.atEnd()) {
        quint16 keyLength = 0;
        in >> keyLength;
        if (in.status() != QDataStream::Ok)
            return 19;
        if (keyLength == 0) {
            lastChunk = true;
            return 0;
        }
        QByteArray key(keyLength, Qt::Uninitialized);
        if (in.readRawData(key.data(), keyLength) != keyLength)
            return 19;
        const QString keyText = fromCp1251(key);
        const int slash = keyText.indexOf(QLatin1Char('/'));
        bool ok = false;
        const int id = slash > 0 ? keyText.mid(slash + 1).toInt(&ok) : -1;
        if (!ok || id < 0 || id >= kMaxSlotsPerSection) {
            badKey = keyText;
            return 13;
        }
        quint16 dataLength = 0;
        in >> dataLength;
        if (in.status() != QDataStream::Ok)
            return 19;
        if (dataLength == 0)
            continue;
        QByteArray data(dataLength, Qt::Uninitialized);
        if (in.readRawData(data.data(), dataLength) != dataLength)
            return 19;
        onRecord(keyText.left(slash), id, data);
    }
    return 0;
}

} // namespace syncrelay

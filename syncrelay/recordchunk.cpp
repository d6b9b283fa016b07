#include "syncrelay/recordchunk.h"

#include "syncrelay/relaystore.h"
#include "syncrelay/requesttext.h"

#include <algorithm>
#include <charconv>

namespace syncrelay {

namespace {

void appendLength(QByteArray& out, int length)
{
    out.append(static_cast<char>((length >> 8) & 0xFF));
    out.append(static_cast<char>(length & 0xFF));
}

// Reads a big-endian 16-bit length at `pos`; false when fewer than two bytes are left.
bool readLength(const QByteArray& in, int& pos, int& length)
{
    if (in.size() - pos < 2)
        return false;
    length = (static_cast<unsigned char>(in[pos]) << 8) | static_cast<unsigned char>(in[pos + 1]);
    pos += 2;
    return true;
}

// Keys are nearly always ASCII, which Windows-1251 shares: they skip the codec.
QString keyFromBytes(const char* bytes, int size)
{
    const bool ascii = std::all_of(bytes, bytes + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? QString::fromLatin1(bytes, size) : fromCp1251(QByteArray(bytes, size));
}

} // namespace

int chunkRecordSize(const QByteArray& keyPrefix, int id, const QByteArray& data)
{
    char digits[12];
    const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, id).ptr - digits);
    return keyPrefix.size() + n + data.size() + 4;
}

void appendChunkRecord(QByteArray& chunk, const QByteArray& keyPrefix, int id, const QByteArray& data)
{
    // Thousands of records per answer: the id's digits go straight in, without a key of their own.
    char digits[12];
    const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, id).ptr - digits);
    appendLength(chunk, keyPrefix.size() + n);
    chunk.append(keyPrefix);
    chunk.append(digits, n);
    appendLength(chunk, data.size());
    chunk.append(data);
}

int readRecordChunk(const QByteArray& content,
                    const std::function<void(const QString& section, int id, const QByteArray& data)>& onRecord,
                    bool& lastChunk, QString& badKey)
{
    lastChunk = false;
    int pos = std::min<int>(kRecordChunkHeader.size(), content.size());
    QString section;
    while (pos < content.size()) {
        int keyLength = 0;
        if (!readLength(content, pos, keyLength))
            return 19;
        if (keyLength == 0) {
            lastChunk = true;
            return 0;
        }
        if (content.size() - pos < keyLength)
            return 19;
        const QString keyText = keyFromBytes(content.constData() + pos, keyLength);
        pos += keyLength;
        const int slash = keyText.indexOf(QLatin1Char('/'));
        bool ok = false;
        const int id = slash > 0 ? keyText.mid(slash + 1).toInt(&ok) : -1;
        if (!ok || id < 0 || id >= kMaxSlotsPerSection) {
            badKey = keyText;
            return 13;
        }
        int dataLength = 0;
        if (!readLength(content, pos, dataLength))
            return 19;
        if (dataLength == 0)
            continue;
        if (content.size() - pos < dataLength)
            return 19;
        // Records of one section follow each other: its name is made once for them.
        if (section.size() != slash || QStringView(keyText).left(slash) != section)
            section = keyText.left(slash);
        onRecord(section, id, content.mid(pos, dataLength));
        pos += dataLength;
    }
    return 0;
}

} // namespace syncrelay

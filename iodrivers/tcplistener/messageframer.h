#pragma once
// MessageFramer: cuts a client's byte stream into messages, either of a fixed length or by a
// length field at the start of each message (the length counts the whole message, its field
// included). Lengths are checked before anything is kept: a length above kMaxLength, or one
// below its own field's size (but not 0), is a length error; a length field that reads 0 is
// skipped. Nothing is ever read past the bytes given.
#include "core/types/inputexterndata.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace tcplistener {

class MessageFramer {
public:
    static constexpr int kMaxLength = 16384;

    // `fixedLength` 0: lengths come from each message, in a field of `lengthType` (uchar, ushort,
    // uint little-endian; S7:BYTE, S7:WORD, S7:DWORD big-endian).
    MessageFramer(int fixedLength, IoExternalData::TypeData lengthType);

    using Deliver = std::function<void(const char* data, int length)>;
    // Takes the bytes; delivers every message they complete. False on a length error (the
    // offending length in *badLength); the framer then takes nothing more.
    bool feed(const char* data, int size, const Deliver& deliver, std::uint32_t* badLength = nullptr);

    static int fieldSize(IoExternalData::TypeData lengthType);
    static std::uint32_t readLength(const unsigned char* p, IoExternalData::TypeData lengthType);
    int pendingBytes() const { return static_cast<int>(m_pending.size()); }

private:
    int m_fixed;
    IoExternalData::TypeData m_type;
    QByteArray m_pending;
    bool m_failed = false;
};

} // namespace tcplistener

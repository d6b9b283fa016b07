/*
 * Turns arbitrary chunks of a byte stream into whole messages and hands them to a callback. New
 * bytes join m_pending, complete messages are cut off its front, and an unfinished tail waits for
 * the next call. The first length error sets m_failed for good, since the next message start can
 * no longer be found.
 */
#include "iodrivers/tcplistener/messageframer.h"

#include "iodrivers/core/iodecode.h"

namespace tcplistener {

using T = IoExternalData;

MessageFramer::MessageFramer(int fixedLength, IoExternalData::TypeData lengthType)
    : m_fixed(fixedLength), m_type(lengthType)
{
}

int MessageFramer::fieldSize(IoExternalData::TypeData type)
{
    switch (type) {
    case T::UChar: case T::S7Byte: return 1;
    case T::UShort: case T::S7Word: return 2;
    case T::UInt: case T::S7DWord: return 4;
    default: return 0;
    }
}

std::uint32_t MessageFramer::readLength(const unsigned char* p, IoExternalData::TypeData type)
{
    // The length types are unsigned numbers of the address types: the input decoder reads them.
    return fieldSize(type) > 0 ? iodecode::toDiscrete(p, IoExternalData(type, 0)) : 0;
}

bool MessageFramer::feed(const char* data, int size, const Deliver& deliver, std::uint32_t* badLength)
{
    if (m_failed)
        return false;
    if (m_fixed > kMaxLength || m_fixed < 0) {
        m_failed = true;
        if (badLength)
            *badLength = static_cast<std::uint32_t>(m_fixed);
        return false;
    }
    m_pending.append(data, size);
    int at = 0;
    const int field = fieldSize(m_type);
    // With an S7:WORD field, the bytes 00 00 00 04 AA BB 00 skip the zero field, deliver 00 04 AA
    // BB and leave the last 00 pending.
    for (;;) {
        const int available = static_cast<int>(m_pending.size()) - at;
        const auto* p = reinterpret_cast<const unsigned char*>(m_pending.constData()) + at;
        std::uint32_t length = 0;
        if (m_fixed > 0) {
            length = static_cast<std::uint32_t>(m_fixed);
        } else {
            if (field == 0 || available < field)
                break;
            length = readLength(p, m_type);
            if (length == 0) {
                at += field; // an empty length field completes nothing
                continue;
            }
            // Past this check a length is at most 16384, so the casts to int cannot overflow.
            if (length > kMaxLength || length < static_cast<std::uint32_t>(field)) {
                m_failed = true;
                m_pending.clear();
                if (badLength)
                    *badLength = length;
                return false;
            }
        }
        if (available < static_cast<int>(length))
            break;
        // The pointer leads into m_pending and holds only during the callback.
        deliver(reinterpret_cast<const char*>(p), static_cast<int>(length));
        at += static_cast<int>(length);
    }
    m_pending.remove(0, at);
    return true;
}

} // namespace tcplistener

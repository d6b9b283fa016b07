#include "iodrivers/domvar/framereader.h"

namespace domvar {

namespace {

std::uint16_t u16(const char* p)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

} // namespace

void FrameReader::reset()
{
    m_pending.clear();
    ++m_generation;
}

void FrameReader::feed(const char* data, int size, const std::function<void(const Frame&)>& sink)
{
    if (size > 0)
        m_pending.append(data, size);
    int at = 0;
    while (m_pending.size() - at >= kHeaderSize) {
        const char* p = m_pending.constData() + at;
        Frame frame;
        frame.offset = u16(p);
        frame.length = u16(p + 2);
        if (m_pending.size() - at - kHeaderSize < frame.length)
            break;
        // The sink may reset the reader: a shared copy keeps the bytes alive meanwhile.
        const QByteArray hold = m_pending;
        frame.data = hold.constData() + at + kHeaderSize;
        at += kHeaderSize + frame.length;
        const unsigned generation = m_generation;
        sink(frame);
        if (generation != m_generation)
            return;
    }
    m_pending.remove(0, at);
}

} // namespace domvar

#pragma once
// FrameReader: cuts the Domvar process server's frames out of the byte stream of one connection,
// whatever the segmentation. A frame is the data offset and the data length (unsigned 16-bit,
// little-endian) followed by that many bytes; a length of 0 is a faulty frame, handed out for the
// caller to skip. A frame never reaches past 65535 + 65535 bytes, so nothing a peer sends can
// make the reader hold more than one such frame.
#include <QByteArray>

#include <cstdint>
#include <functional>

namespace domvar {

struct Frame {
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    const char* data = nullptr;
};

class FrameReader {
public:
    static constexpr int kHeaderSize = 4;

    void feed(const char* data, int size, const std::function<void(const Frame&)>& sink);
    void reset();
    int pending() const { return m_pending.size(); }

private:
    QByteArray m_pending;
    unsigned m_generation = 0;
};

} // namespace domvar

#pragma once
// AnswerReader: cuts the Prastel service's answers out of the byte stream of one connection,
// whatever the segmentation. An answer is a 16-byte header (total length, unused word, read
// duration in ms, data offset, data length n; little-endian) followed by n data bytes.
//
// A header whose total length is below 16, differs from 16 + n, or whose data would end past
// byte 65535 of the block is a protocol error: the stream is out of step and nothing after it can
// be trusted, so the reader stops and the connection must be dropped (reset() before reuse).
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace prastel {

struct Answer {
    std::int64_t duration = 0;  // controller read time, ms
    std::uint16_t offset = 0;   // first byte of the data in the block
    std::uint16_t length = 0;   // data bytes (0: a faulty answer, to be skipped)
    const char* data = nullptr; // `length` bytes
};

class AnswerReader {
public:
    static constexpr int kHeaderSize = 16;
    static constexpr int kBlockSize = 65536;

    // Feeds received bytes; `sink` gets each whole answer in order. False on a protocol error
    // (errorText() says which); the bytes after it are dropped.
    bool feed(const char* data, int size, const std::function<void(const Answer&)>& sink);
    void reset();
    bool failed() const { return m_failed; }
    const QString& errorText() const { return m_error; }
    // Bytes held of an answer not yet complete.
    int pending() const { return m_pending.size(); }

private:
    QByteArray m_pending;
    bool m_failed = false;
    QString m_error;
    unsigned m_generation = 0;
};

} // namespace prastel

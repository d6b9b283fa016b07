#include "iodrivers/prastel/answerreader.h"

namespace prastel {

namespace {

std::uint16_t u16(const char* p)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

std::int64_t i64(const char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(p[i]);
    return static_cast<std::int64_t>(v);
}

} // namespace

void AnswerReader::reset()
{
    m_pending.clear();
    m_failed = false;
    m_error.clear();
    ++m_generation;
}

bool AnswerReader::feed(const char* data, int size, const std::function<void(const Answer&)>& sink)
{
    if (m_failed)
        return false;
    if (size > 0)
        m_pending.append(data, size);
    int at = 0;
    while (m_pending.size() - at >= kHeaderSize) {
        const char* p = m_pending.constData() + at;
        const int total = u16(p);
        const int offset = u16(p + 12);
        const int length = u16(p + 14);
        if (total < kHeaderSize || total != kHeaderSize + length) {
            m_error = QStringLiteral("Неверная длина ответа: %1 байт, данных %2 байт").arg(total).arg(length);
            m_failed = true;
        } else if (offset + length > kBlockSize) {
            m_error = QStringLiteral("Данные ответа за пределами блока: смещение %1, длина %2").arg(offset).arg(length);
            m_failed = true;
        }
        if (m_failed) {
            m_pending.clear();
            return false;
        }
        if (m_pending.size() - at < total)
            break;
        Answer answer;
        answer.duration = i64(p + 4);
        answer.offset = static_cast<std::uint16_t>(offset);
        answer.length = static_cast<std::uint16_t>(length);
        // The sink may reset the reader (a stop while handing out): a shared copy keeps the
        // bytes alive meanwhile.
        const QByteArray hold = m_pending;
        answer.data = hold.constData() + at + kHeaderSize;
        at += total;
        const unsigned generation = m_generation;
        sink(answer);
        if (generation != m_generation)
            return true;
    }
    m_pending.remove(0, at);
    return true;
}

} // namespace prastel

// Fuzz target: the MELSEC answer reader and the monitor text. The first byte is the station asked;
// the rest is what the line gave. A value is handed out only for a whole answer of that station.
#include "iodrivers/melsecserial/melsecframe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int station = data[0] % 32;
    const QByteArray answer(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const melsec::Answer a = melsec::parseAnswer(answer, station);
    if (a.kind == melsec::AnswerKind::Value &&
        (answer.size() != melsec::kAnswerLength || answer.mid(3, 2).toUpper() != QByteArray::number(station, 16).toUpper().rightJustified(2, '0')))
        std::abort();
    const QString text = melsec::frameToText(QStringLiteral("Rx: "), answer);
    if (text.size() < 4 + 3 * answer.size() + 3)
        std::abort();
    return 0;
}

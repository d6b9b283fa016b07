// The alphanumeric order (naturalorder.h) on three texts cut from the input at its first two zero
// bytes: the text form on their UTF-8 reading, the byte form on the bytes. Nothing crashes, and
// for every pair and triple the order is antisymmetric and transitive.
#include "widgets/naturalorder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

template <class T, class Compare>
void check(const std::array<T, 3>& t, Compare compare)
{
    for (const T& a : t)
        for (const T& b : t) {
            if (sign(compare(a, b)) != -sign(compare(b, a)))
                std::abort();
            for (const T& c : t) {
                const int ab = compare(a, b);
                const int bc = compare(b, c);
                const int ac = compare(a, c);
                if (ab <= 0 && bc <= 0 && ac > 0)
                    std::abort();
                if (ab == 0 && bc == 0 && ac != 0)
                    std::abort();
            }
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QList<QByteArray> parts = input.split('\0');
    std::array<QByteArray, 3> bytes;
    for (int i = 0; i < 3; ++i)
        bytes[static_cast<std::size_t>(i)] = i < parts.size() ? parts.at(i) : QByteArray();
    std::array<QString, 3> texts;
    for (std::size_t i = 0; i < 3; ++i)
        texts[i] = QString::fromUtf8(bytes[i]);

    check(texts, [](const QString& a, const QString& b) { return alphaNumCompareString(a, b); });
    check(bytes, [](const QByteArray& a, const QByteArray& b) {
        return alphaNumCompareString(a.constData(), b.constData());
    });
    return 0;
}

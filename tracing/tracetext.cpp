/*
 * Turns the texts and colours a caller passes in into what a message record keeps: narrow or wide
 * text becomes a QString, two texts become one of limited length, and bright colours are darkened.
 * The functions share no state apart from one conversion table inside fromNarrow, built on first
 * use.
 */
#include "tracing/tracetext.h"

#include "platform/mfc/qcodepage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>

namespace traceulvo {

QString fromNarrow(const char* text)
{
    if (!text)
        return QString();
    const std::size_t length = std::strlen(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const auto* end = bytes + length;
    // Most traced texts are plain ASCII, which Qt converts fastest as Latin-1.
    if (std::all_of(bytes, end, [](unsigned char c) { return c < 0x80; }))
        return QString::fromLatin1(text, static_cast<int>(length));
    // Built once, even when several threads arrive together. Byte 0xC0 reads entry 0x40, which is
    // U+0410.
    static const auto upper = [] {
        std::array<char16_t, 128> table{};
        for (int i = 0; i < 128; ++i)
            table[i] = cp1251::toUnicode(static_cast<unsigned char>(0x80 + i));
        return table;
    }();
    // Left uninitialised because each byte gives exactly one code unit, so the loop fills it all.
    QString out(static_cast<int>(length), Qt::Uninitialized);
    QChar* p = out.data();
    for (const unsigned char* b = bytes; b != end; ++b)
        *p++ = QChar(*b < 0x80 ? char16_t(*b) : upper[*b - 0x80]);
    return out;
}

QString fromWide(const wchar_t* text)
{
    if (!text)
        return QString();
    return QString::fromWCharArray(text, static_cast<int>(std::wcslen(text)));
}

QString joinMessage(const QString& text, const QString& text2)
{
    QString joined;
    if (text2.isEmpty()) {
        joined = text;
    } else {
        joined.reserve(std::min(text.size() + 2 + text2.size(), kMaxMessageLength));
        joined.append(text.left(kMaxMessageLength));
        // A first text of 511 characters still gets the separator; the cut below then leaves only
        // its comma.
        if (joined.size() < kMaxMessageLength) {
            joined.append(QLatin1String(", "));
            joined.append(text2.left(kMaxMessageLength));
        }
    }
    if (joined.size() > kMaxMessageLength) {
        int cut = kMaxMessageLength;
        if (joined.at(cut - 1).isHighSurrogate() && joined.at(cut).isLowSurrogate())
            --cut;
        joined.truncate(cut);
    }
    return joined;
}

ulvo::TraceColor displayColor(ulvo::TraceColor color)
{
    const unsigned c = color;
    const unsigned r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    const unsigned top = std::max({r, g, b});
    // Value top/255 above 0.5; scaling every component by 127.5/top keeps hue and saturation.
    if (2 * top <= 255)
        return color;
    // Rounds to nearest: 0x0080FF80 has top 255, so 255 becomes 128, 128 becomes 64, and the
    // result is 0x00408040.
    const auto scale = [top](unsigned v) { return (v * 255 + top) / (2 * top); };
    return ulvo::TraceColor(scale(r) | (scale(g) << 8) | (scale(b) << 16));
}

} // namespace traceulvo

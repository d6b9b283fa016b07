/*
 * Turns a text event into its flat byte body and back. Integers are moved byte by byte, so the
 * layout does not depend on the host's byte order. Decode checks the whole body before it writes
 * to the output.
 */
#include "dataserver/supervision/textevent.h"

#include <cstring>

namespace textevent {

namespace {
void putLe(char* out, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
std::uint64_t getLe(const char* in, std::size_t bytes)
{
    std::uint64_t value = 0;
    // The cast to unsigned char comes first because a negative char such as 0xFF would otherwise
    // widen to all ones and spoil the higher bytes.
    for (std::size_t i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}
} // namespace

CString Encode(const TextEvent& event)
{
    const std::size_t n = strnlen(event.text.data(), event.text.size());
    // The zero fill supplies the terminator, as only n text bytes are copied over it.
    std::string body(kFixedBytes + n, '\0');
    body[0] = kKind;
    putLe(&body[kUserOffset], event.user, 4);
    putLe(&body[kListOffset], event.list, 4);
    putLe(&body[kTimeOffset], event.time, 8);
    std::memcpy(&body[kTextOffset], event.text.data(), n);
    return CString(body.data(), static_cast<int>(body.size()));
}

bool Decode(const char* body, std::size_t length, TextEvent& out)
{
    if (!body || length < kFixedBytes || body[0] != kKind)
        return false;
    const char* text = body + kTextOffset;
    // At the least length, 18, the room is one byte, which must be the terminating zero of an
    // empty text.
    const std::size_t room = length - kTextOffset;
    const std::size_t n = strnlen(text, room);
    if (n == room) // no terminating zero within the body
        return false;
    out.user = static_cast<std::uint32_t>(getLe(body + kUserOffset, 4));
    out.list = static_cast<std::uint32_t>(getLe(body + kListOffset, 4));
    out.time = getLe(body + kTimeOffset, 8);
    out.text.assign(text, n);
    return true;
}

} // namespace textevent

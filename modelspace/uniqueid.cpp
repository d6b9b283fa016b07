/*
 * Turns model ids into text, creates new ones and streams them through QDataStream. Text and
 * stream both use the unsigned 64-bit value(), so the split into two words never shows outside.
 */
#include "modelspace/uniqueid.h"

#include "platform/com/guid.h"

#include <cstring>

namespace phm {
inline namespace PHM_GENERATION {

QString UniqueId::toString(bool hex) const
{
    if (hex)
        return QStringLiteral("0x%1").arg(quint64(value()), 0, 16);
    return QString::number(quint64(value()));
}

UniqueId UniqueId::generate()
{
    for (;;) {
        GUID guid{};
        CoCreateGuid(&guid);
        static_assert(sizeof(GUID) == 16);
        std::uint64_t first = 0, last = 0;
        std::memcpy(&first, reinterpret_cast<const unsigned char*>(&guid), 8);
        std::memcpy(&last, reinterpret_cast<const unsigned char*>(&guid) + 8, 8);
        const std::uint64_t id = first ^ last;
        // Two equal halves fold to 0, which means "no id", so another GUID is drawn.
        if (id != 0)
            return UniqueId(id);
    }
}

QDataStream& operator<<(QDataStream& out, const UniqueId& id) { return out << quint64(id.value()); }

QDataStream& operator>>(QDataStream& in, UniqueId& id)
{
    quint64 value = 0;
    in >> value;
    // A failed read gives the null id, not a partial value or the old one.
    id = in.status() == QDataStream::Ok ? UniqueId(value) : UniqueId();
    return in;
}

} // namespace PHM_GENERATION
} // namespace phm

#pragma once
// UniqueId: the 64-bit identity of a model, 0 = none. Stored as two 32-bit words, low word first,
// each little-endian (8 bytes, exactly as it lies in memory on this platform).
#include "modelspace/schemespace_api.h"

#include <QDataStream>
#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace phm {
inline namespace PHM_GENERATION {

class SCHEMESPACE_API UniqueId {
public:
    UniqueId() = default;
    UniqueId(std::uint64_t value) : m_low(std::uint32_t(value)), m_high(std::uint32_t(value >> 32)) {}

    std::uint64_t value() const { return std::uint64_t(m_high) << 32 | m_low; }
    bool isNull() const { return m_low == 0 && m_high == 0; }

    // Decimal, or "0x" and lower-case hexadecimal digits.
    QString toString(bool hex = false) const;

    // A fresh identity: a system GUID folded to 64 bits (its first and last 8 bytes, each read as
    // a little-endian number, combined by exclusive or). Never 0.
    static UniqueId generate();

    bool operator==(const UniqueId& other) const { return m_low == other.m_low && m_high == other.m_high; }
    bool operator!=(const UniqueId& other) const { return !(*this == other); }

private:
    std::uint32_t m_low = 0;
    std::uint32_t m_high = 0;
};
static_assert(sizeof(UniqueId) == 8, "a UniqueId is stored as 8 raw bytes");

// QDataStream form (settings values): the 64-bit value.
SCHEMESPACE_API QDataStream& operator<<(QDataStream& out, const UniqueId& id);
SCHEMESPACE_API QDataStream& operator>>(QDataStream& in, UniqueId& id);

inline size_t qHash(const UniqueId& id, size_t seed = 0) { return ::qHash(quint64(id.value()), uint(seed)); }

} // namespace PHM_GENERATION
} // namespace phm

Q_DECLARE_METATYPE(phm::UniqueId)

#pragma once
// Event trains: several event vectors chained into one sequence of events without copying them,
// and the binary stream form in which a train is written to a buffer and read back as one vector.
//
// Stream form (little-endian):  u32 prefix, then 14-byte events, oldest vector first.
//   short train: the prefix is the train state: event count in the low 16 bits, the holder's value
//                in the high 16 bits (0 for an empty train);
//   long train:  the prefix is the 32-bit event count.
// The prefix always announces exactly the events that follow. A writer whose buffer cannot hold a
// vector skips that vector (reported) and keeps writing later vectors that fit; a stream never
// holds more than 65535 events, the most one vector can take back. A reader refuses, with a
// report and without consuming anything, a stream that announces more events than it holds or
// more than 65535.
#include "runtime/devruntime_api.h"
#include "runtime/events/vector.h"

#include <cstddef>
#include <cstdint>

namespace Binary {

// A byte cursor over a buffer owned by the caller. Reads and writes advance the position by
// exactly the bytes moved; an operation that does not fit moves nothing and sets the failure
// mark, which stays until clear().
class DEVRUNTIME_API stream {
public:
    stream(void* begin, std::size_t size)
        : m_Begin(static_cast<std::byte*>(begin)), m_Pos(m_Begin), m_End(m_Begin + (begin ? size : 0))
    {
    }
    // A stream to read from a buffer the caller does not let us change (never write to it).
    stream(const void* begin, std::size_t size) : stream(const_cast<void*>(begin), size) {}

    std::byte* begin() const { return m_Begin; }
    std::byte* pos() const { return m_Pos; }
    std::byte* end() const { return m_End; }
    std::size_t room() const { return static_cast<std::size_t>(m_End - m_Pos); }
    std::size_t offset() const { return static_cast<std::size_t>(m_Pos - m_Begin); }
    bool fail() const { return m_Fail; }
    void setFail() { m_Fail = true; }
    void clear() { m_Fail = false; }

    bool write(const void* data, std::size_t n);
    bool read(void* data, std::size_t n);
    // Reads without moving.
    bool peek(void* data, std::size_t n) const;

private:
    std::byte* m_Begin;
    std::byte* m_Pos;
    std::byte* m_End;
    bool m_Fail = false;
};

} // namespace Binary

// A train whose event count is 16 bits, kept in the newest vector's train state (word B). The
// vectors form a one-way ring through word A: the newest vector's next is the oldest, and each
// vector's next is the one inserted after it.
class DEVRUNTIME_API CShortTrainVectorEvent {
public:
    using CIterator = CVectorEvent*;
    // The owner text of the vectors this class releases.
    static const char* const spThis;

    bool IsEmpty() const { return m_pVector == nullptr; }
    CVectorEvent* Newest() const { return m_pVector; }
    CVectorEvent* Oldest() const;

    // Adds v as the newest vector: it takes the old newest's train state (0 for an empty train)
    // and its count is added to the low 16 bits.
    void insert(CIterator v);
    // Removes the oldest vector (linked to itself) and answers it; null for an empty train.
    CIterator erase();
    // Releases every vector, oldest first, and empties the train.
    void Release();
    // The stream size: 4 + 14 x the events of all vectors, at most 65524 (4680 events: the most
    // a 16-bit size can hold).
    std::uint16_t SizeBinaryStream() const;

    CVectorEvent* m_pVector = nullptr;
};

// A train with a 32-bit count of its own. The vectors form a two-way ring: word A leads from
// older to newer (the newest to the oldest), word B the other way.
class DEVRUNTIME_API CTrainVectorEvent {
public:
    using CIterator = CVectorEvent*;
    static const char* const spThis;

    bool IsEmpty() const { return m_pVector == nullptr; }
    CVectorEvent* Newest() const { return m_pVector; }
    CVectorEvent* Oldest() const;

    void insert(CIterator v);
    // Unlinks v (its links then point to itself), subtracts its count and answers it.
    CIterator erase(CIterator& v);
    void Release();
    // 4 + 14 x the count (saturating at 0xFFFFFFFF).
    std::uint32_t SizeBinaryStream() const;

    CVectorEvent* m_pVector = nullptr;
    std::uint32_t m_Count = 0;
};

DEVRUNTIME_API Binary::stream& operator<<(Binary::stream& s, const CShortTrainVectorEvent& train);
DEVRUNTIME_API Binary::stream& operator>>(Binary::stream& s, CShortTrainVectorEvent& train);
DEVRUNTIME_API Binary::stream& operator<<(Binary::stream& s, const CTrainVectorEvent& train);
DEVRUNTIME_API Binary::stream& operator>>(Binary::stream& s, CTrainVectorEvent& train);

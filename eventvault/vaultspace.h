#pragma once
// The small types every part of an event vault shares: the state word of a segment, the segment
// key, the ordered map of segments, the reader's context, the result of a search and the
// exception through which a copy vault parks a reader.
//
// Segment state word (CState, 32 bits):
//   bits 0-15  number of events in the segment (its file holds that many 14-byte records)
//   bit 16     unconfirmed: written or counted by a copy vault, may still grow at its source
//   bit 17     set with bit 16 by a copy vault on the segment after a newly confirmed one
//   bits 18-31 not used by the vault; kept as they are
//
// Segment key (CKey, 12 bytes, packed little-endian): the time of the segment's first event
// (signed 64-bit ticks) and its state word. It is the record of the vault's index file, the
// first 12 bytes of a pool entry and the header of a pool blob.
#include "eventvault/eventvault_api.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/events/train.h"
#include "runtime/records/gid.h"

#include <cstdint>
#include <map>

namespace VaultEventSpace {

// The most events a segment holds. A segment file of more records is refused when read, and
// the vault rolls over to a new segment before it would pass this limit, whatever limit the
// vault's user asks for (the 16-bit count of a segment's train never wraps).
inline constexpr unsigned kMaxEventsPerSegment = 4999;

// Start time of a segment -> its state word, ascending by signed time.
using CMapSegments = std::map<LONGLONG, DWORD>;
using CIterator = CMapSegments::iterator;

// A segment's state word sits inside the packed key (after its time, and keys lie back to back in
// the index), so the class is packed too: its members may be called at any address.
#pragma pack(push, 1)
class EVENTVAULT_API CState {
public:
    enum : DWORD {
        MaskCount = 0xFFFF,
        Unconfirmed = 0x10000,  // bit 16
        AfterConfirmed = 0x20000, // bit 17
    };

    CState() = default;
    CState(DWORD state) : m_State(state) {}
    // The state word of the entry the iterator designates (it must designate one).
    explicit CState(const CIterator& it) : m_State(it->second) {}

    operator DWORD() const { return m_State; }
    unsigned Count() const { return m_State & MaskCount; }
    void SetCount(unsigned count) { m_State = (m_State & ~DWORD(MaskCount)) | (count & MaskCount); }
    bool IsUnconfirmed() const { return (m_State & Unconfirmed) != 0; }
    bool IsAfterConfirmed() const { return (m_State & AfterConfirmed) != 0; }

    DWORD m_State = 0;
};
#pragma pack(pop)
static_assert(sizeof(CState) == 4);
static_assert(alignof(CState) == 1);

#pragma pack(push, 1)
class EVENTVAULT_API CKey {
public:
    CKey() = default;
    CKey(const CTimeUlvo& time, CState state) : m_Time(time), m_State(state) {}
    // The entry the iterator designates (it must designate one).
    explicit CKey(const CIterator& it) : m_Time(it->first), m_State(it->second) {}

    CKey& Assign(const CIterator& it)
    {
        m_Time = it->first;
        m_State = it->second;
        return *this;
    }
    void Empty()
    {
        m_Time = 0;
        m_State = 0;
    }
    bool IsEmpty() const { return m_Time.m_Ticks == 0; }
    unsigned Count() const { return m_State.Count(); }

    CTimeUlvo m_Time;
    CState m_State;
};
#pragma pack(pop)
static_assert(sizeof(CKey) == 12, "a segment key is 12 bytes in the index, the pool entries and the blobs");

// The result of CVaultEvents::Find(time, iterator).
enum EResultSearchVault : int {
    SearchEmpty = 0,           // the map is empty; iterator at end
    SearchBefore = 1,          // time before the first segment; iterator on the first
    SearchEqualLater = 2,      // time equals a segment start that is not the first
    SearchInsideFirst = 3,     // time inside the first segment; iterator on the first
    SearchEqualFirst = 4,      // time equals the first start and more segments follow
    SearchInside = 5,          // time inside a later segment; iterator on the greatest start before it
    SearchEqualOnly = 6,       // time equals the start of the only segment
    SearchAfterLast = 7,       // time after the last start; iterator on the last
};

// A reader's context, kept by the reader across calls; a reader may derive from it to carry its
// own request. The vault fills m_Current, m_Found, m_SecondChance, m_End and m_Train; the
// reader sets m_Want, m_Next, m_Gid and m_IdQuery.
//
// m_Train holds the events of the segment loaded last. Each load releases what it held before;
// the reader may take the vectors out (and release them itself) or call m_Train.Release().
struct EVENTVAULT_API CContextVaultEvents {
    CContextVaultEvents() = default;
    CContextVaultEvents(const CContextVaultEvents&) = delete;
    CContextVaultEvents& operator=(const CContextVaultEvents&) = delete;
    // Releases the train.
    virtual ~CContextVaultEvents();

    CGID_Par m_Gid;         // printed in traces of the pool search
    CKey m_Want;            // the time the reader asks for
    CKey m_Current;         // the segment found (state 0 when it could not be loaded)
    BYTE m_Next = 0;        // the reader wants the segment after the current one
    BYTE m_SecondChance = 0; // the search moved to another segment than the one it found first
    BYTE m_Found = 0;       // result of the last FindSegment
    CKey m_End;             // the vault's newest segment key when the answer was given
    CShortTrainVectorEvent m_Train; // the loaded events
    DWORD m_IdQuery = 0;    // the reader's request, in traces and in the primary's repeat check
};

// Thrown by a copy vault when it has queued a reader's context for a segment its source must
// send first; its one word is 0. It leaves through VerifyKey, FindNext and FindSegment and is
// caught by the copy vault's GetSegment; a reader who calls those directly catches it (also
// from another library: the type is exported).
class EVENTVAULT_API CVaultEventsException {
public:
    explicit CVaultEventsException(DWORD code = 0) : m_Code(code) {}
    CVaultEventsException(const CVaultEventsException&) = default;
    CVaultEventsException& operator=(const CVaultEventsException&) = default;
    virtual ~CVaultEventsException();

    DWORD m_Code;
};

} // namespace VaultEventSpace

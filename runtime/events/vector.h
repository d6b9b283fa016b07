#pragma once
// Event vectors: one heap block holding a 12-byte header and a fixed number of event places, the
// events sorted by time where the sorted operations are used. The data server fills vectors with
// values and history answers, history controllers collect events in them, trains chain them. A
// vector has no reference count: whoever holds the pointer releases it once.
//
// The block is the vector's stored and sent form, little-endian:
//   0  u16 capacity    2  u16 count    4  u32 word A    8  u32 word B    12  14 x capacity events
// Words A and B are free for the holder (a query number and an index, links of a train, the time
// relation, or one 64-bit value). The links of a train are ids of the process-wide handle table,
// never addresses: a link read from a file or a peer names no live vector and reads as null.
#include "platform/mfc/cstring.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/devruntime_api.h"
#include "runtime/events/range.h"
#include "runtime/events/valueevent.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>

class CInterfaceContainerEvent;
class CDescribeOfParameter;

class DEVRUNTIME_API CVectorEvent : public CEventUlvoBase {
public:
    using EStyleSeek = CEventUlvoBase::EStyleSeek;
    using CTimeRelation = CTimeUlvoBase::CTimeRelation;
    static constexpr unsigned kMaxCapacity = 0xFFFF;

    // A train link kept in word A or B: reads as the linked vector (null when the word names no
    // live vector) and assigns a vector (null clears the word).
    class DEVRUNTIME_API CLink {
    public:
        explicit CLink(std::uint32_t& word) : m_Word(word) {}
        operator CVectorEvent*() const;
        CVectorEvent* operator->() const { return *this; }
        CLink& operator=(CVectorEvent* vector);
        CLink& operator=(const CLink& other) { return *this = static_cast<CVectorEvent*>(other); }

    private:
        std::uint32_t& m_Word;
    };

    // ---- creation and release (every vector is registered under its owner's text)

    // A zero-filled vector of `capacity` places (at most 65535), count 0, words A and B all ones.
    // Null when the capacity is too large, the heap has no room, or the registry refuses it.
    static CVectorEvent* Create(unsigned capacity, const char* owner);
    // A copy sized for exactly the source's events, with its words A and B.
    static CVectorEvent* Create(const CVectorEvent& source, const char* owner);
    // A copy of the range's events (words all ones); null for an empty range or one of more than
    // 65535 events.
    static CVectorEvent* Create(const CRangeEvent& range, const char* owner);
    // Unregisters and frees the vector and clears the holder. A vector the registry does not know
    // stays allocated and the holder keeps it (the registry reports it).
    static void Release(CVectorEvent** holder, const char* owner);
    // A second owner text in the registry: 1 on success or without a registry, 0 when unknown.
    int Capture(const char* owner);
    // 1 when the registry knows the vector or there is no registry, else 0 (reported).
    int Check() const;
    int SetItem(const char*) { return 1; }
    int SetItemValue(const char*) { return 1; }
    void Dump() const {}

    // ---- sizes
    static unsigned Size(unsigned n) { return 12 + 14 * n; }
    unsigned SizeOf() const { return Size(m_MaxCount); }
    unsigned SizeUseful() const { return Size(m_Count); }
    unsigned MaxCount() const { return m_MaxCount; }
    unsigned Count() const { return m_Count; }
    std::uint16_t& RefMaxCount() { return m_MaxCount; }
    std::uint16_t& RefCount() { return m_Count; }
    unsigned Available() const { return m_MaxCount - m_Count; }
    bool CanAdd() const { return m_Count < m_MaxCount; }
    bool IsEmpty() const { return m_Count == 0; }

    // ---- the words of the holder
    std::uint32_t& Data() { return m_WordA; }
    std::uint32_t& IdQuery() { return m_WordA; }
    std::uint32_t& AuxData() { return m_WordB.value; }
    std::uint32_t& Idx() { return m_WordB.value; }
    CStateTrain& StateTrain() { return m_WordB.train; }
    CTimeRelation RelationTime() const { return CTimeRelation(static_cast<CTimeRelation::ERelation>(m_WordB.relation)); }
    std::int64_t i64Data() const { return static_cast<std::int64_t>(std::uint64_t(m_WordA) | std::uint64_t(m_WordB.value) << 32); }
    void Seti64Data(std::int64_t v)
    {
        m_WordA = static_cast<std::uint32_t>(v);
        m_WordB.value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
    }
    CLink NextVector() { return CLink(m_WordA); }
    CLink PrevVector() { return CLink(m_WordB.value); }

    // ---- access (no bounds checks)
    CValueEvent* Vector() { return reinterpret_cast<CValueEvent*>(reinterpret_cast<std::byte*>(this) + 12); }
    const CValueEvent* Vector() const
    {
        return reinterpret_cast<const CValueEvent*>(reinterpret_cast<const std::byte*>(this) + 12);
    }
    CValueEvent* First() { return Vector(); }
    CValueEvent& operator[](unsigned i) { return Vector()[i]; }
    const CValueEvent& operator[](unsigned i) const { return Vector()[i]; }
    CValueEvent* Last() { return Vector() + m_Count - 1; }
    const CValueEvent* Last() const { return Vector() + m_Count - 1; }
    CValueEvent* End() { return Last(); }
    CValueEvent* Bof() { return Vector() - 1; }
    CValueEvent* Eof() { return Vector() + m_Count; }
    // Times of the first and last event (the vector must not be empty).
    CTimeUlvo Start() const { return Vector()->m_Time; }
    CTimeUlvo Stop() const { return Last()->m_Time; }
    // (first time, last time); the null range for an empty vector.
    CTimeUlvoRange& Range(CTimeUlvoRange& out) const;
    // The seek of CRangeEvent over all events.
    CValueEvent* Seek(const CTimeUlvo& t, EStyleSeek style, CValueEvent* hint = nullptr);

    // ---- appending
    // Copies e behind the last event: the new count, or 0 when full.
    unsigned Put(const CValueEvent& e);
    unsigned PutEx(const CValueEvent& e) { return Put(e); }
    // The place behind the last event, counted; null when full.
    CValueEvent* New();
    // r covers the n places behind the last event, counted; r empty when they do not fit.
    CRangeEvent& New(CRangeEvent& r, unsigned n);
    // The events of r (the vector's tail) move n places up and r covers the freed places; count
    // += n. r empty and nothing moves when n places are not free.
    CRangeEvent& NewProtect(CRangeEvent& r, unsigned n);

    // ---- sorted places (the vector must be sorted)
    // Frees the place at the first event later than t (the seek of style LeftExclusive, which at
    // the last event's time gives the last event itself). Null, nothing changed, when no place is
    // found (t outside the events, the vector empty) or the vector is full.
    CValueEvent* NewSort(const CTimeUlvo& t);
    CRangeEvent NewSort(const CTimeUlvo& t, unsigned n);
    CRangeEvent& NewSort(CRangeEvent& r, const CTimeUlvo& t, unsigned n);
    // The same, searching only within r (a range of this vector).
    CRangeEvent& NewSortProtect(CRangeEvent& r, const CTimeUlvo& t, unsigned n);

    // ---- insertion keeping the time order (a new event goes behind held events of equal time)
    // 0 when full; an event at or after the last is appended, one before the first is dropped,
    // any other takes its sorted place; 1 in all three cases.
    int Insert(const CValueEvent& e);
    // With a container that takes what does not fit (see vectorinsert.cpp). 0 when the event was
    // dropped or refused.
    int Insert(const CValueEvent& e, CInterfaceContainerEvent* container);
    // Merges the sorted events of r; answers r advanced past the events taken. Events earlier than
    // the vector's first event go in front of it, so the order is always kept.
    CRangeEvent& Insert(CRangeEvent& r);
    CRangeEvent& Insert(CRangeEvent& r, CInterfaceContainerEvent* container);
    // Appends what fits of r (this vector's tail) to target, advances r and shortens this vector.
    unsigned MoveEventsTo(CVectorEvent* target, CRangeEvent& r);

    // ---- time relations of [first time, last time] to the argument (Empty for an empty vector)
    CTimeRelation Relative(const CTimeUlvo& t) const;
    CTimeRelation Relative(const CTimeUlvoRange& r) const;
    CTimeRelation Relative(const CVectorEvent& v) const;
    // The same, kept in word B (RelationTime) and answered.
    std::uint32_t DefineRelative(const CTimeUlvo& t);
    std::uint32_t DefineRelative(const CTimeUlvoRange& r);
    std::uint32_t DefineRelative(const CVectorEvent& v);
    template <class T> bool IsLeftOnly(const T& x) const { return Relative(x) == CTimeRelation::LeftOnly; }
    template <class T> bool IsLeftIntersect(const T& x) const { return Relative(x) == CTimeRelation::LeftIntersect; }
    template <class T> bool IsContain(const T& x) const { return Relative(x) == CTimeRelation::Contain; }
    template <class T> bool IsEqual(const T& x) const { return Relative(x) == CTimeRelation::Equal; }
    template <class T> bool IsInside(const T& x) const { return Relative(x) == CTimeRelation::Inside; }
    template <class T> bool IsRightIntersect(const T& x) const { return Relative(x) == CTimeRelation::RightIntersect; }
    template <class T> bool IsRightOnly(const T& x) const { return Relative(x) == CTimeRelation::RightOnly; }

    // ---- interpolation at e's time (p is not used)
    bool GetLinearEvent(CValueEvent& e, const CDescribeOfParameter* p) const;
    static bool CreateLinearEvent(const CValueEvent& a, const CValueEvent& b, CValueEvent& e,
                                  const CDescribeOfParameter* p);
    bool GetStepperEvent(CValueEvent& e, const CDescribeOfParameter* p) const;

    // ---- texts
    std::ostream& Stream(std::ostream& out, const CDescribeOfParameter* p = nullptr, std::uint32_t eventView = 0,
                         CTimeUlvoBase::ETimeView timeView = CTimeUlvoBase::ETimeView(0)) const;
    CString& String(CString& out, const CDescribeOfParameter* p = nullptr, std::uint32_t eventView = 0,
                    CTimeUlvoBase::ETimeView timeView = CTimeUlvoBase::ETimeView(0)) const;
    operator CString() const;

    CVectorEvent(const CVectorEvent&) = delete;
    CVectorEvent& operator=(const CVectorEvent&) = delete;

private:
    // Vectors exist only as blocks of Create.
    CVectorEvent() = default;

    // Moves the events from index `at` to the end n places up and counts them; the caller has
    // checked the room.
    void openGap(unsigned at, unsigned n);
    // Merges the first k events of r (k at most the free places) and advances r past them.
    void mergeFromBack(CRangeEvent& r, unsigned k);

    std::uint16_t m_MaxCount;
    std::uint16_t m_Count;
    std::uint32_t m_WordA;
    union {
        std::uint32_t value;
        CStateTrain train;
        std::int32_t relation;
    } m_WordB;
};
static_assert(sizeof(CVectorEvent) == 12, "the vector header is 12 bytes");

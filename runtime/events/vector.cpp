// Event vectors: creation and release, appending, sorted places, time relations, interpolation,
// train links.
#include "runtime/events/vector.h"

#include "runtime/cp1251literal.h"
#include "runtime/events/valueeventreport.h"
#include "runtime/events/vectorlinks.h"
#include "runtime/events/vectorregistry.h"

#include <cstring>
#include <new>

namespace {

using runtime::detail::cp1251;
using CTimeRelation = CTimeUlvoBase::CTimeRelation;

constexpr auto kLinearRelation = cp1251(
    u8"Здесь вылетал ассерт по поводу RelationTime().IsLeftIntersect() || RelationTime().IsContain() || "
    u8"RelationTime().IsRightIntersect() || RelationTime().IsEqual() из CVectorEvent::GetLinearEvent at line 325");
constexpr auto kLinearNoLeft =
    cp1251(u8"Здесь вылетал ассерт по поводу pEvLeft==NULL из CVectorEvent::GetLinearEvent а затем ломалось вовсе");
// In the 0x00BBGGRR order of trace colors this is red FF with green and blue 80, a light red.
constexpr std::uint32_t kAssertColor = 0x8080FF;

// The difference of two tick counts as a double (wrapping instead of overflowing).
double ticksBetween(LONGLONG from, LONGLONG to)
{
    // The subtraction is done unsigned because a signed one could overflow. The cast back gives a
    // signed distance, negative when `to` lies before `from`.
    return static_cast<double>(
        static_cast<std::int64_t>(static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from)));
}

} // namespace

// ---- train links

CVectorEvent::CLink::operator CVectorEvent*() const { return runtime::detail::vectorFromLinkId(m_Word); }

CVectorEvent::CLink& CVectorEvent::CLink::operator=(CVectorEvent* vector)
{
    // The word has 32 bits and may be stored or sent with the block, so it takes an id from the
    // handle table and not the pointer.
    m_Word = runtime::detail::vectorLinkId(vector);
    return *this;
}

// ---- creation and release

CVectorEvent* CVectorEvent::Create(unsigned capacity, const char* owner)
{
    // The count and capacity fields are 16 bits wide, so a larger number would be cut when stored.
    // The largest block is 12 + 14 * 65535 = 917502 bytes.
    if (capacity > kMaxCapacity)
        return nullptr;
    void* block = runtime::detail::allocVectorBlock(Size(capacity), true);
    if (!block)
        return nullptr;
    // Without parentheses the new expression leaves the header fields unset, so each of them is
    // assigned below before the vector is registered.
    auto* v = new (block) CVectorEvent;
    v->m_MaxCount = static_cast<std::uint16_t>(capacity);
    v->m_Count = 0;
    v->m_WordA = 0xFFFFFFFFu;
    v->m_WordB.value = 0xFFFFFFFFu;
    // A vector the registry refuses must not reach the caller, because Release frees only what it
    // can unregister first.
    if (!runtime::detail::registerVector(v, owner)) {
        runtime::detail::freeVectorBlock(block);
        return nullptr;
    }
    return v;
}

// The capacity becomes the source's count, so the copy is full from the start: a source with 100
// places and 3 events gives a block of 12 + 42 = 54 bytes, and Put on it answers 0. Words A and B
// are copied as they stand. If they hold train links, the copy names the same neighbours, while
// those neighbours still name the source.
CVectorEvent* CVectorEvent::Create(const CVectorEvent& source, const char* owner)
{
    const unsigned n = source.Count();
    void* block = runtime::detail::allocVectorBlock(Size(n), false);
    if (!block)
        return nullptr;
    auto* v = new (block) CVectorEvent;
    v->m_MaxCount = static_cast<std::uint16_t>(n);
    v->m_Count = static_cast<std::uint16_t>(n);
    v->m_WordA = source.m_WordA;
    v->m_WordB = source.m_WordB;
    if (n)
        std::memcpy(static_cast<void*>(v->Vector()), source.Vector(), n * sizeof(CValueEvent));
    if (!runtime::detail::registerVector(v, owner)) {
        runtime::detail::freeVectorBlock(block);
        return nullptr;
    }
    return v;
}

CVectorEvent* CVectorEvent::Create(const CRangeEvent& range, const char* owner)
{
    const unsigned n = range.Count();
    if (n == 0 || n > kMaxCapacity)
        return nullptr;
    CVectorEvent* v = Create(n, owner);
    if (v) {
        std::memcpy(static_cast<void*>(v->Vector()), range.first, n * sizeof(CValueEvent));
        // Create leaves the count at 0, so the copied events become part of the vector only here.
        v->m_Count = static_cast<std::uint16_t>(n);
    }
    return v;
}

void CVectorEvent::Release(CVectorEvent** holder, const char* owner)
{
    if (!holder || !*holder)
        return;
    CVectorEvent* v = *holder;
    if (!runtime::detail::unregisterVector(v, owner))
        return;
    // The link id is dropped while the block still exists. After freeing, a train word holding
    // that id could lead to released memory.
    runtime::detail::forgetVectorLink(v);
    if (runtime::detail::freeVectorBlock(v))
        *holder = nullptr;
}

int CVectorEvent::Capture(const char* owner) { return runtime::detail::captureVector(this, owner); }

int CVectorEvent::Check() const { return runtime::detail::checkVector(this); }

// ---- access

CTimeUlvoRange& CVectorEvent::Range(CTimeUlvoRange& out) const
{
    // Emptiness is tested first because Last() of an empty vector lies at offset 12 - 14, two
    // bytes in front of the block, and Stop() would read there.
    out = IsEmpty() ? CTimeUlvoRange() : CTimeUlvoRange(Start(), Stop());
    return out;
}

CValueEvent* CVectorEvent::Seek(const CTimeUlvo& t, EStyleSeek style, CValueEvent* hint)
{
    return CRangeEvent(this).Seek(t, style, hint);
}

// ---- appending

unsigned CVectorEvent::Put(const CValueEvent& e)
{
    if (!CanAdd())
        return 0;
    // Times are not compared here. A caller that needs a sorted vector must pass an event no
    // earlier than the last one.
    Vector()[m_Count] = e;
    return ++m_Count;
}

// The place is counted before it is filled and keeps whatever bytes it had. Until the caller
// writes its time, Stop() and every search see that old content.
CValueEvent* CVectorEvent::New()
{
    if (!CanAdd())
        return nullptr;
    return Vector() + m_Count++;
}

CRangeEvent& CVectorEvent::New(CRangeEvent& r, unsigned n)
{
    if (n == 0 || n > Available()) {
        r.Empty();
        return r;
    }
    // Eof() depends on the count, so r is set before the count grows. With 5 events and n = 3, r
    // covers indexes 5 to 7 and the count becomes 8.
    r.Move(Eof(), n);
    m_Count = static_cast<std::uint16_t>(m_Count + n);
    return r;
}

CRangeEvent& CVectorEvent::NewProtect(CRangeEvent& r, unsigned n)
{
    if (n == 0 || n > Available() || r.IsEmpty() || r.first < First() || r.last >= Eof()) {
        r.Empty();
        return r;
    }
    m_Count = static_cast<std::uint16_t>(m_Count + n);
    r.CreateSpace(n);
    return r;
}

// Source and destination may overlap, hence memmove. With 5 events, at = 2 and n = 2, events 2 to
// 4 go to 4 to 6 and the count becomes 7. Places 2 and 3 keep their old bytes until the caller
// overwrites them.
void CVectorEvent::openGap(unsigned at, unsigned n)
{
    CValueEvent* p = Vector() + at;
    std::memmove(static_cast<void*>(p + n), p, (m_Count - at) * sizeof(CValueEvent));
    m_Count = static_cast<std::uint16_t>(m_Count + n);
}

// ---- sorted places

CValueEvent* CVectorEvent::NewSort(const CTimeUlvo& t)
{
    CRangeEvent r;
    NewSort(r, t, 1);
    return r.first;
}

CRangeEvent CVectorEvent::NewSort(const CTimeUlvo& t, unsigned n)
{
    CRangeEvent r;
    NewSort(r, t, n);
    return r;
}

CRangeEvent& CVectorEvent::NewSort(CRangeEvent& r, const CTimeUlvo& t, unsigned n)
{
    // Whatever r held on entry is replaced by all events of this vector, so r serves only as
    // output here.
    r.Move(this);
    return NewSortProtect(r, t, n);
}

CRangeEvent& CVectorEvent::NewSortProtect(CRangeEvent& r, const CTimeUlvo& t, unsigned n)
{
    // On entry r bounds the search, on success it covers the new places. With times 10, 20, 30, t
    // = 20 opens the gap before 30. So does t = 30, whereas Insert would append an event of that
    // time.
    CValueEvent* place = r.Seek(t, LeftExclusive);
    // A place outside this vector's events (a range of another array) or more places than are
    // free would write past the block.
    if (!place || n == 0 || n > Available() || place < First() || place >= Eof()) {
        r.Empty();
        return r;
    }
    openGap(static_cast<unsigned>(place - First()), n);
    // The move changes no addresses, so `place` now points at the first freed place.
    r.Move(place, n);
    return r;
}

unsigned CVectorEvent::MoveEventsTo(CVectorEvent* target, CRangeEvent& r)
{
    const unsigned k = r.MoveEventsTo(target);
    // The clamp keeps the 16-bit count from wrapping below zero.
    m_Count = static_cast<std::uint16_t>(k > m_Count ? 0 : m_Count - k);
    return k;
}

// ---- time relations

CTimeRelation CVectorEvent::Relative(const CTimeUlvo& t) const
{
    if (IsEmpty())
        return CTimeRelation::Empty;
    return CTimeUlvoRange(Start(), Stop()).Relative(t);
}

CTimeRelation CVectorEvent::Relative(const CTimeUlvoRange& r) const
{
    if (IsEmpty())
        return CTimeRelation::Empty;
    return CTimeUlvoRange(Start(), Stop()).Relative(r);
}

CTimeRelation CVectorEvent::Relative(const CVectorEvent& v) const
{
    // Only the argument is tested here; the range overload tests this vector itself.
    if (v.IsEmpty())
        return CTimeRelation::Empty;
    return Relative(CTimeUlvoRange(v.Start(), v.Stop()));
}

std::uint32_t CVectorEvent::DefineRelative(const CTimeUlvo& t)
{
    // Word B is shared with Idx, AuxData, StateTrain, PrevVector and the upper half of i64Data, so
    // storing a relation destroys any of those kept there.
    m_WordB.relation = static_cast<CTimeRelation::ERelation>(Relative(t));
    return m_WordB.value;
}

std::uint32_t CVectorEvent::DefineRelative(const CTimeUlvoRange& r)
{
    m_WordB.relation = static_cast<CTimeRelation::ERelation>(Relative(r));
    return m_WordB.value;
}

std::uint32_t CVectorEvent::DefineRelative(const CVectorEvent& v)
{
    m_WordB.relation = static_cast<CTimeRelation::ERelation>(Relative(v));
    return m_WordB.value;
}

// ---- interpolation

bool CVectorEvent::GetLinearEvent(CValueEvent& e, const CDescribeOfParameter* p) const
{
    // The relation is read from word B, not computed, so DefineRelative for the wanted time or
    // range has to come first. An unexpected relation is only traced and the search goes on.
    const CTimeRelation::ERelation relation = RelationTime();
    if (relation != CTimeRelation::LeftIntersect && relation != CTimeRelation::Contain &&
        relation != CTimeRelation::Equal && relation != CTimeRelation::RightIntersect)
        runtime::events::traceThread(kLinearRelation.data(), kAssertColor);

    const LONGLONG t = e.m_Time;
    const CValueEvent* events = Vector();
    unsigned later = Count();
    for (unsigned i = 0; i < Count(); ++i) {
        const LONGLONG ti = events[i].m_Time;
        // An exact hit copies the whole state, while an interpolated event takes over only the
        // state code. Among equal times the first held event wins.
        if (ti == t) {
            e.m_Time = events[i].m_Time;
            e.m_Value = events[i].m_Value;
            e.m_State = events[i].m_State;
            return true;
        }
        if (ti > t) {
            later = i;
            break;
        }
    }
    // This also catches the empty vector, where both numbers are 0, before the test below could
    // trace it.
    if (later == Count())
        return false;
    if (later == 0) {
        runtime::events::traceThread(kLinearNoLeft.data(), kAssertColor);
        return false;
    }
    // The neighbours lie strictly before and after t, so their time difference, the divisor, is
    // not zero.
    return CreateLinearEvent(events[later - 1], events[later], e, p);
}

bool CVectorEvent::CreateLinearEvent(const CValueEvent& a, const CValueEvent& b, CValueEvent& e,
                                     const CDescribeOfParameter*)
{
    const double va = a.GetFloat();
    const double vb = b.GetFloat();
    // With 2 at time 100 and 6 at time 300, time 150 gives 50 * 4 / 200 + 2 = 3. The times of a
    // and b must differ.
    const double value = ticksBetween(a.m_Time, e.m_Time) * (vb - va) / ticksBetween(a.m_Time, b.m_Time) + va;
    e.SetFloat(static_cast<float>(value));
    CStateObject state = e.m_State;
    // The code comes from the earlier event a; b contributes only to the value.
    state.SetCode(CStateObject(a.m_State).Code());
    e.m_State = state;
    return true;
}

bool CVectorEvent::GetStepperEvent(CValueEvent& e, const CDescribeOfParameter*) const
{
    const CTimeRelation::ERelation relation = RelationTime();
    // The comparison relies on the numeric order of the ERelation enumerators, so reordering them
    // changes which relations are accepted.
    if (relation < CTimeRelation::LeftOnly || relation > CTimeRelation::RightIntersect ||
        relation == CTimeRelation::Inside || IsEmpty())
        return false;
    const CValueEvent* source = Last();
    if (relation != CTimeRelation::LeftOnly) {
        const LONGLONG t = e.m_Time;
        // Walking from the back finds the latest event not after t, and the last held among equal
        // times: for times 10, 20, 20, 30 and t = 25 it is index 2.
        for (unsigned i = Count(); i-- > 0;) {
            if (LONGLONG(Vector()[i].m_Time) <= t) {
                source = Vector() + i;
                break;
            }
        }
    }
    e.m_Value = source->m_Value;
    CStateObject state = e.m_State;
    state.SetCode(CStateObject(source->m_State).Code());
    e.m_State = state;
    return true;
}

// Relations of points and ranges, and range arithmetic.
#include "runtime/basetypes/timeulvo.h"

#include <algorithm>

using Relation = CTimeUlvoBase::CTimeRelation;

CTimeUlvoBase::CTimeRelation CTimeUlvo::Relative(const CTimeUlvo& other) const
{
    if (m_Ticks == other.m_Ticks)
        return Relation::Equal;
    return m_Ticks > other.m_Ticks ? Relation::RightOnly : Relation::LeftOnly;
}

CTimeUlvoBase::CTimeRelation CTimeUlvo::Relative(const CTimeUlvoRange& range) const
{
    if (m_Ticks < range.m_Begin.m_Ticks)
        return Relation::LeftOnly;
    // A range whose begin equals its end is caught here, so its single tick is never reported as
    // RightIntersect: 10 against [10, 10] is LeftIntersect.
    if (m_Ticks == range.m_Begin.m_Ticks)
        return Relation::LeftIntersect;
    if (m_Ticks < range.m_End.m_Ticks)
        return Relation::Inside;
    if (m_Ticks == range.m_End.m_Ticks)
        return Relation::RightIntersect;
    return Relation::RightOnly;
}

// Answers from the range's side, where touching an end is already Contain: [10, 20] against 20
// gives Contain, while 20 against [10, 20] gives RightIntersect.
CTimeUlvoBase::CTimeRelation CTimeUlvoRange::Relative(const CTimeUlvo& point) const
{
    if (!IsValid() || point.m_Ticks == 0)
        return Relation::Empty;
    if (m_Begin.m_Ticks > point.m_Ticks)
        return Relation::RightOnly;
    if (m_End.m_Ticks < point.m_Ticks)
        return Relation::LeftOnly;
    return Relation::Contain;
}

CTimeUlvoBase::CTimeRelation CTimeUlvoRange::Relative(const CTimeUlvoRange& other) const
{
    // The point overload does no validity test, so a reversed range has to stop here before its
    // ends are classified.
    if (!IsValid() || !other.IsValid())
        return Relation::Empty;
    const Relation::ERelation begin = m_Begin.Relative(other);
    const Relation::ERelation end = m_End.Relative(other);
    // The positions of both ends against the other range; the begin never lies after the end.
    switch (begin) {
    case Relation::LeftOnly:
        // [10, 20] against [15, 30] has its begin LeftOnly and its end Inside, which makes
        // LeftIntersect; an end on or past the other's end makes Contain.
        switch (end) {
        case Relation::LeftOnly:
            return Relation::LeftOnly;
        case Relation::LeftIntersect:
        case Relation::Inside:
            return Relation::LeftIntersect;
        default:
            return Relation::Contain;
        }
    case Relation::LeftIntersect:
        switch (end) {
        case Relation::LeftIntersect:
            return Relation::LeftIntersect;
        case Relation::Inside:
            return Relation::Inside;
        case Relation::RightIntersect:
            return Relation::Equal;
        default:
            return Relation::Contain;
        }
    case Relation::Inside:
        // An end that only reaches the other's end still counts as Inside, as for [15, 30] against
        // [10, 30].
        return end == Relation::RightOnly ? Relation::RightIntersect : Relation::Inside;
    case Relation::RightIntersect:
        return Relation::RightIntersect;
    default:
        return Relation::RightOnly;
    }
}

CTimeUlvoRange& CTimeUlvoRange::Intersect(const CTimeUlvoRange& other)
{
    // These five relations share at least one tick. Ranges that just touch overlap in a point:
    // [10, 20] with [20, 30] leaves [20, 20].
    switch (Relative(other)) {
    case Relation::LeftIntersect:
    case Relation::Contain:
    case Relation::Equal:
    case Relation::Inside:
    case Relation::RightIntersect:
        m_Begin = std::max(LONGLONG(m_Begin), LONGLONG(other.m_Begin));
        m_End = std::min(LONGLONG(m_End), LONGLONG(other.m_End));
        break;
    default:
        // Empty lands here too, so an invalid range on either side also leaves the null range.
        m_Begin = 0;
        m_End = 0;
        break;
    }
    return *this;
}

CTimeUlvoRange& CTimeUlvoRange::Union(const CTimeUlvoRange& other)
{
    // A gap is covered as well: [10, 20] with [30, 40] becomes [10, 40]. A null range counts as
    // tick 0: [0, 0] with [30, 40] becomes [0, 40].
    m_Begin = std::min(LONGLONG(m_Begin), LONGLONG(other.m_Begin));
    m_End = std::max(LONGLONG(m_End), LONGLONG(other.m_End));
    return *this;
}

CTimeUlvoRange& CTimeUlvoRange::Union(const CTimeUlvo& point)
{
    m_Begin = std::min(LONGLONG(m_Begin), LONGLONG(point));
    m_End = std::max(LONGLONG(m_End), LONGLONG(point));
    return *this;
}

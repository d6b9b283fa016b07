// Reading zipped segments: a reader of a primary vault that asks for a segment which is no longer
// a segment file is served from the pools of the vault's folder (and of a second folder), moving
// on to the next pool when the wanted segment lies at the edge of a day. Runs on the vault's
// owner thread; every pool it opens is freed before it returns.
#include "eventvault/pool.h"
#include "eventvault/segmentevents.h"
#include "eventvault/texts_p.h"
#include "eventvault/vaultfiles_p.h"
#include "platform/win/errors.h"
#include "platform/win/pathsfile.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <cstring>
#include <ostream>
#include <sstream>

using VaultEventSpace::CContextVaultEvents;
using VaultEventSpace::CKey;
using VaultEventSpace::kMaxEventsPerSegment;
namespace text = eventvault::text;
namespace detail = eventvault::detail;

namespace {

constexpr DWORD kRecord = sizeof(CValueEvent);

// Prints a key as <time(count.N)> when its state is unconfirmed and as <time(count.L)> otherwise.
std::ostream& streamKey(std::ostream& out, const CKey& key)
{
    out << "<";
    detail::streamLocal(out, key.m_Time);
    return out << "(" << key.Count() << "." << (key.m_State.IsUnconfirmed() ? "N" : "L") << ")>";
}

// The blob of entry i as a new vector (header checked); null when it cannot be read.
CVectorEvent* loadEntry(PullOfSegment* pool, unsigned i, bool& created)
{
    // Tells the two null results apart: false means no vector could be made, true means one was
    // made but its blob failed a read or a check.
    created = false;
    const CPoolEntry& e = pool->m_Entries[i];
    // The low 16 bits of an entry's state are its event count: a state of 0x10005 gives 5 events.
    const unsigned count = e.m_State & 0xFFFF;
    CVectorEvent* v = CVectorEvent::Create(count, "Pull");
    if (!v)
        return nullptr;
    created = true;
    LONG high = LONG(ULONGLONG(e.m_Offset) >> 32);
    // INVALID_SET_FILE_POINTER is also a possible low half of a 64-bit position, so the last error
    // is cleared first and then decides whether the seek failed.
    SetLastError(0);
    const DWORD low = SetFilePointer(pool->m_hFile, LONG(e.m_Offset), &high, FILE_BEGIN);
    bool ok = !(low == INVALID_SET_FILE_POINTER && GetLastError() != 0);
    if (!ok)
        ReportApiError(GetLastError(), "PullOfSegment::SetFilePointer", nullptr, 3);
    CKey head;
    DWORD read = 0;
    if (ok) {
        // A blob starts with its own key; time and count must both agree with the entry before
        // that many events are read after it.
        ok = ReadFile(pool->m_hFile, &head, sizeof head, &read, nullptr) && read == sizeof head &&
             head.m_Time.m_Ticks == e.m_Key && head.Count() == count;
    }
    if (ok) {
        ok = ReadFile(pool->m_hFile, v->Vector(), count * kRecord, &read, nullptr) && read == count * kRecord;
        if (!ok)
            ReportApiError(GetLastError(), "PullOfSegment::Read", nullptr, 3);
    }
    if (ok) {
        // ReadFile filled the vector's memory directly, so the number of events is set by hand
        // before the first one is compared with the entry's key.
        v->RefCount() = static_cast<std::uint16_t>(count);
        ok = v->Start() == e.m_Key;
    }
    if (!ok)
        CVectorEvent::Release(&v, "Pull");
    return v;
}

} // namespace

// Returns 0 when this pool has no answer and FindInPools may try another, and 1 when the search
// ends here, with or without a loaded vector.
int PullOfSegment::Get(PullOfSegment* pool, CContextVaultEvents* context, std::ostream& trace)
{
    trace << "Pull::Get=Want" << (context->m_Next ? "<Next>" : "<First>");
    streamKey(trace, context->m_Want) << " Key";
    streamKey(trace, context->m_Current) << " End";
    streamKey(trace, context->m_End) << "->\n";
    const int count = int(pool->m_Header.m_Count);
    int chosen;
    if (!context->m_SecondChance) {
        chosen = Search(pool, context->m_Want.m_Time.m_Ticks, &trace);
        if (chosen < 0)
            return 0;
        trace << "->";
        streamKey(trace, CKey(pool->m_Entries[chosen].m_Key, pool->m_Entries[chosen].m_State));
        if (context->m_Next) {
            // Index 0 is the newest entry, so a newer segment can only be in a later pool.
            if (chosen == 0) {
                trace << text::kNothingHere.data();
                return 0;
            }
            trace << text::kSkipBack.data();
            --chosen; // entries are newest first: the next newer one
            context->m_SecondChance = 1;
        }
    } else {
        trace << text::kSecondChance.data();
        if (count == 0) {
            trace << text::kEmptyHere.data();
            return 0;
        }
        trace << text::kToLast.data();
        // On a second chance the pool is entered from its old end: with 5 entries, newest first,
        // index 4 is the earliest segment.
        chosen = count - 1;
    }
    const CPoolEntry& e = pool->m_Entries[chosen];
    // Set before the checks below, so the context holds the chosen key even when nothing is
    // loaded.
    context->m_Current = CKey(e.m_Key, e.m_State);
    const CKey& end = context->m_End;
    // An entry newer than both the end and the wanted time, or one starting at the end key without
    // more events than it, needs no load. With an end of 40 events at time 500, an entry at 500
    // with 30 events is skipped, while one with 60 is loaded.
    if (!end.IsEmpty() && ((e.m_Key > end.m_Time.m_Ticks && e.m_Key > context->m_Want.m_Time.m_Ticks) ||
                           (e.m_Key == end.m_Time.m_Ticks && (e.m_State & 0xFFFF) <= end.Count()))) {
        trace << text::kNoLoadNeeded.data();
        return 1;
    }
    bool created = false;
    CVectorEvent* v = loadEntry(pool, unsigned(chosen), created);
    // A failed load still returns 1: FindInPools then tries no other pool, and the context's train
    // stays as it was.
    if (!v) {
        trace << (created ? text::kVectorNotRead.data() : text::kVectorNotCreated.data());
        return 1;
    }
    trace << text::kRead.data() << v->Count() << "[";
    detail::streamLocal(trace, v->Start()) << "<->";
    detail::streamLocal(trace, v->Stop()) << "]";
    context->m_Train.Release();
    context->m_Train.insert(v);
    // Records that none of these events count as saved in a segment file.
    CSegmentEvents::setSaved(context->m_Train, 0);
    trace << text::kIntoContext.data();
    return 1;
}

// Sets cur to the index record that Search picks for t and next to the record after it; 0 means
// there is none. With records 100, 200 and 300 and 200 picked, cur is 200 and next is 300. Returns
// 0 when the index cannot be read or is empty, leaving range untouched.
int PullOfSegment::LocatePool(CTimeUlvoRange& range, const char* folder, LONGLONG t, LONGLONG& cur, LONGLONG& next,
                              std::ostream& trace)
{
    cur = next = 0;
    std::vector<LONGLONG> records;
    if (!ReadZipIndex(folder, records) || records.empty())
        return 0;
    range = CTimeUlvoRange(records.front(), records.back());
    const int i = Search(records, t, &trace);
    if (i >= 0) {
        cur = records[std::size_t(i)];
        trace << "->";
        detail::streamLocal(trace, cur);
    }
    // A time before the first record has no current pool, but the first pool is still its next
    // one.
    if (t < records.front())
        next = records.front();
    if (i >= 0 && std::size_t(i) + 1 < records.size()) {
        next = records[std::size_t(i) + 1];
        detail::streamLocal(trace, next);
    }
    trace << ">";
    return 1;
}

// Tries up to four pools until Get returns 1. The current pools are skipped on a repeat, which
// looks only at the next ones. Only the primary folder's span goes into range.
int PullOfSegment::FindInPools(CTimeUlvoRange& range, const char* primary, const char* second,
                               CContextVaultEvents* context, int repeat)
{
    std::ostringstream trace;
    if (repeat)
        trace << text::kRepeat.data();
    CString gid;
    context->m_Gid.String(gid);
    trace << text::kOrderFrom.data() << context->m_IdQuery << text::kOn.data() << gid.GetString();
    // Attempts on next pools change this flag, so the incoming value is kept and put back if no
    // pool answers.
    const BYTE rememberedChance = context->m_SecondChance;
    const LONGLONG want = context->m_Want.m_Time.m_Ticks;
    int result = 0;
    bool success = false;
    auto tryPool = [&](const char* folder, LONGLONG key, const char* mark) {
        PullOfSegment* pool = Open(folder, key);
        if (!pool)
            return;
        result = Get(pool, context, trace);
        Free(pool);
        if (result) {
            trace << mark;
            success = true;
        }
    };
    try {
        LONGLONG cur = 0, next = 0;
        LocatePool(range, primary, want, cur, next, trace);
        // The second folder is consulted only when the primary index gives no current pool for the
        // wanted time, and then before the primary's next pool.
        if (cur == 0 && second && *second) {
            CTimeUlvoRange secondRange;
            LONGLONG cur2 = 0, next2 = 0;
            LocatePool(secondRange, second, want, cur2, next2, trace);
            if (!repeat && cur2)
                tryPool(second, cur2, "<DA>");
            if (!success && next2) {
                // The next pool begins after the wanted time, so Get must take its oldest entry
                // instead of searching for the key.
                context->m_SecondChance = 1;
                tryPool(second, next2, "<DNA>");
            }
        }
        if (!success && !repeat && cur)
            tryPool(primary, cur, "<D>");
        if (!success && next) {
            context->m_SecondChance = 1;
            tryPool(primary, next, "<DN>");
        }
    } catch (...) {
        ulvo::Tracer::traceCommonPage(text::kVolumeException.data(), ulvo::TraceColor(0));
    }
    if (!success)
        context->m_SecondChance = rememberedChance;
    ulvo::Tracer::traceThreadPage(trace.str().substr(0, 4095).c_str(), ulvo::TraceColor(success ? 0x80FF80 : 0x8080FF));
    return success ? result : 0;
}

int PullOfSegment::ReadZipRange(const char* folder, CTimeUlvoRange& range)
{
    std::vector<LONGLONG> records;
    if (!ReadZipIndex(folder, records) || records.empty())
        return 0;
    range = CTimeUlvoRange(records.front(), records.back());
    return 1;
}

// Returns a new vector owned by the caller, or null. Unlike Get, it accepts no neighbouring
// segment.
CVectorEvent* PullOfSegment::LoadExact(const char* folder, LONGLONG key)
{
    if (key == 0 || !detail::fileExists(PoolName(folder, key)))
        return nullptr;
    PullOfSegment* pool = Open(folder, key);
    if (!pool)
        return nullptr;
    CVectorEvent* v = nullptr;
    const int i = Search(pool, key, nullptr);
    // Search may settle on an entry with another key, so the match is checked before loading.
    if (i >= 0 && pool->m_Entries[i].m_Key == key) {
        bool created = false;
        v = loadEntry(pool, unsigned(i), created);
    }
    Free(pool);
    return v;
}

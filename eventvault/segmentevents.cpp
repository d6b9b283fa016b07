/*
 * Collects incoming events into the current segment, a train of linked vectors, and stores each
 * segment in a file named after its first event's time. Insert adds vectors and cuts them at the
 * vault's limit; Flush writes the segment and keeps it open, while Close writes it and empties it.
 * Both go through writeTrain, which appends to the file when it can and otherwise replaces it
 * whole. The train's own state carries the total and the number of events already saved, which
 * decides between the two. Trains that Close could not write wait in m_pUnwritten and are tried
 * again at the next Insert, Flush or Close. The destructor writes nothing, so Close must come
 * first if unsaved events are to be kept.
 */
#include "eventvault/segmentevents.h"

#include "eventvault/recordfile.h"
#include "eventvault/texts_p.h"
#include "eventvault/vaultevents.h"
#include "platform/win/paths.h"
#include "platform/win/pathsfile.h"
#include "runtime/events/range.h"
#include "runtime/report.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

using VaultEventSpace::CKey;
using VaultEventSpace::CState;
using VaultEventSpace::kMaxEventsPerSegment;

const char* const CSegmentEvents::spThis = "CSegmentEvents";
const char* const CSegmentEvents::spUnroll = eventvault::text::kUnroll.data();

namespace {

constexpr DWORD kRecord = sizeof(CValueEvent);

// Reads through the train's vector pointer, so the train must not be empty; callers check this
// first.
CEventUlvoBase::CStateTrain& stateOf(const CShortTrainVectorEvent& train)
{
    return train.m_pVector->StateTrain();
}

// The first vector of a train that holds an event, or null.
CVectorEvent* firstFilled(const CShortTrainVectorEvent& train)
{
    CVectorEvent* newest = train.Newest();
    if (!newest)
        return nullptr;
    // The vectors are linked in a ring, so the walk ends at the newest one instead of waiting for
    // a null link.
    CVectorEvent* v = train.Oldest();
    for (;;) {
        if (v->Count())
            return v;
        if (v == newest)
            return nullptr;
        v = v->NextVector();
        if (!v)
            return nullptr;
    }
}

// Calls f for each vector of the train from the oldest to the newest.
template <class F>
void forEachVector(const CShortTrainVectorEvent& train, F f)
{
    CVectorEvent* newest = train.Newest();
    if (!newest)
        return;
    CVectorEvent* v = train.Oldest();
    while (v) {
        // The successor is taken before f runs, so the walk does not depend on v's link
        // afterwards.
        CVectorEvent* next = v == newest ? nullptr : static_cast<CVectorEvent*>(v->NextVector());
        f(v);
        v = next;
    }
}

unsigned trainCount(const CShortTrainVectorEvent& train) { return train.IsEmpty() ? 0 : stateOf(train).m_Count; }

} // namespace

// Drops the current train without writing it. Trains still waiting after failed writes are each
// reported as lost before they are released.
CSegmentEvents::~CSegmentEvents()
{
    Release();
    if (m_pUnwritten) {
        for (CShortTrainVectorEvent& t : *m_pUnwritten) {
            if (!t.IsEmpty())
                ReportUlvoError(eventvault::text::kSegmentLost.data(), spThis, 3);
            t.Release();
        }
        delete m_pUnwritten;
        m_pUnwritten = nullptr;
    }
}

// A vault setting of 0, or one above the maximum, gives the maximum, so callers can rely on a
// limit of at least 1.
unsigned CSegmentEvents::LimitOf(CVaultEvents* vault)
{
    const unsigned limit = vault->GetEventPerSegment();
    return limit == 0 || limit > kMaxEventsPerSegment ? kMaxEventsPerSegment : limit;
}

// The saved count lives in the m_Hold field of the train's state, so it travels with the train
// when Close moves it to the unwritten list. An empty train has no state and is left alone.
void CSegmentEvents::setSaved(CShortTrainVectorEvent& train, unsigned saved)
{
    if (!train.IsEmpty())
        stateOf(train).m_Hold = static_cast<std::uint16_t>(saved);
}

CTimeUlvo CSegmentEvents::Start() const
{
    const CVectorEvent* v = firstFilled(m_Train);
    return v ? v->Start() : CTimeUlvo();
}

unsigned CSegmentEvents::Count() const { return trainCount(m_Train); }

unsigned CSegmentEvents::Saved() const { return m_Train.IsEmpty() ? 0 : stateOf(m_Train).m_Hold; }

void CSegmentEvents::Release() { m_Train.Release(); }

void CSegmentEvents::registerKey(CVaultEvents* vault)
{
    // Without an event there is no start time to build a key from.
    if (m_Train.IsEmpty() || !firstFilled(m_Train))
        return;
    vault->Register(CKey(Start(), CState(Count())));
}

void CSegmentEvents::insertVector(CVaultEvents* vault, CVectorEvent* vector)
{
    m_Train.insert(vector);
}

// Replaces the current segment with the one stored under key. Returns 0 with the segment empty
// when the file is missing, has an unacceptable size or does not start at key.
int CSegmentEvents::Open(CVaultEvents* vault, const CTimeUlvo& key)
{
    Release();
    CString name;
    vault->CreateNameSegment(name, key);
    CFileAsArrayRecords_AccessRead file(kMaxEventsPerSegment);
    if (!file.OpenFile(name, kRecord))
        return 0;
    const DWORD count = file.m_CountRecord;
    // An empty file passes the reader's size check, so zero records are refused here.
    if (count < 1 || count > kMaxEventsPerSegment)
        return 0;
    CVectorEvent* v = CVectorEvent::Create(count, spThis);
    if (!v)
        return 0;
    DWORD read = count;
    if (!file.ReadRecords(v->Vector(), read) || read != count) {
        CVectorEvent::Release(&v, CShortTrainVectorEvent::spThis);
        return 0;
    }
    // The records were read straight into the vector's memory; its event count must be set before
    // Start can be relied on.
    v->RefCount() = static_cast<std::uint16_t>(count);
    if (v->Start() != key) {
        CVectorEvent::Release(&v, CShortTrainVectorEvent::spThis);
        return 0;
    }
    m_Train.insert(v);
    // Everything came from the file, so Flush has nothing to do until events are added, and then
    // it can append.
    setSaved(m_Train, count);
    return 1;
}

// Takes over the vector, including an empty one, which is released at once.
int CSegmentEvents::Insert(CVaultEvents* vault, CVectorEvent* vector)
{
    if (!vector)
        return 1;
    if (vector->Count() == 0) {
        CVectorEvent::Release(&vector, spThis);
        return 1;
    }
    RetryUnwritten(vault);
    const unsigned limit = LimitOf(vault);
    if (vector->Count() > limit) {
        // Larger than a segment may be: cut as a train is.
        CShortTrainVectorEvent train;
        train.insert(vector);
        // The train overload clears the local train's pointer, so the vectors it has taken over
        // are not released when that train goes out of scope.
        return Insert(vault, train);
    }
    // Reaching the limit already starts a new segment: with a limit of 100 and 60 events held, 39
    // more are added, but 40 more close the segment and begin the next one.
    if (!IsEmpty() && Count() + vector->Count() >= limit)
        Close(vault);
    insertVector(vault, vector);
    registerKey(vault);
    return 1;
}

// Takes over the train's vectors and leaves the caller's train empty. Unlike the single-vector
// overload, it fills each segment exactly to the limit. With a limit of 100, 70 events held and a
// vector of 250, the cuts are 30, 100 and 100, and the last 20 stay in the open segment.
int CSegmentEvents::Insert(CVaultEvents* vault, CShortTrainVectorEvent& train)
{
    RetryUnwritten(vault);
    std::ostringstream trace;
    trace << eventvault::text::kUnrollChain.data() << trainCount(train) << "){";
    const unsigned limit = LimitOf(vault);
    long long remaining = trainCount(train);
    CVectorEvent* newest = train.Newest();
    CVectorEvent* v = newest ? train.Oldest() : nullptr;
    while (v) {
        // The successor is read before the vector is used: inserting it links it elsewhere.
        CVectorEvent* next = v == newest ? nullptr : static_cast<CVectorEvent*>(v->NextVector());
        if (!v->Check()) {
            trace << "Erorr,";
            break;
        }
        unsigned n = v->Count();
        trace << n << ",";
        remaining -= n;
        if (n == 0) {
            CVectorEvent::Release(&v, CShortTrainVectorEvent::spThis);
            v = next;
            continue;
        }
        while (n > 0) {
            // Zero means the segment is already full; it was left open when its last event arrived
            // and is closed only now that more follow.
            unsigned room = IsEmpty() ? limit : (Count() < limit ? limit - Count() : 0);
            if (room == 0) {
                Close(vault);
                room = limit;
            }
            // A vector that fits is linked in as it is, without copying its events.
            if (n <= room) {
                insertVector(vault, v);
                registerKey(vault);
                v = nullptr;
                break;
            }
            // Cut: the first `room` events fill this segment, which is then closed; the rest
            // becomes a vector of its own.
            CRangeEvent head(v->Vector(), room);
            CVectorEvent* part = CVectorEvent::Create(head, spUnroll);
            CRangeEvent tail(v->Vector() + room, n - room);
            CVectorEvent* rest = CVectorEvent::Create(tail, spUnroll);
            if (!part || !rest) {
                // No memory for the cut: keep the events in one vector and let this segment pass
                // no limit: better a long segment than lost events. The next insert closes it.
                if (part)
                    CVectorEvent::Release(&part, spUnroll);
                if (rest)
                    CVectorEvent::Release(&rest, spUnroll);
                if (!IsEmpty())
                    Close(vault);
                insertVector(vault, v);
                v = nullptr;
                break;
            }
            insertVector(vault, part);
            registerKey(vault);
            Close(vault);
            // Released only now because both ranges pointed into its memory while the two copies
            // were made.
            CVectorEvent::Release(&v, CShortTrainVectorEvent::spThis);
            v = rest;
            n -= room;
        }
        v = next;
    }
    // The vectors now belong to this segment or its files, so the caller's train must not release
    // them as well.
    train.m_pVector = nullptr;
    registerKey(vault);
    trace << eventvault::text::kUnrollRest.data() << remaining;
    vault->Trace(trace.str().substr(0, 1023).c_str(), 0xFFFFFF);
    return 1;
}

// Keeps a run of equal events as two points, its start and its latest time. With value 5 at times
// 10 and 20, another 5 at 30 moves the second event to 30 instead of adding a third.
int CSegmentEvents::Replace(CVaultEvents* vault, const CValueEvent* event)
{
    if (!event || IsEmpty())
        return 0;
    CVectorEvent* current = m_Train.Newest();
    const unsigned total = Count();
    // Two earlier events are needed: with only one, moving its time would lose the start of the
    // run.
    if (total >= 2 && current->Count() > 0) {
        CValueEvent* last = current->End();
        const CValueEvent* before = nullptr;
        if (current->Count() >= 2) {
            before = last - 1;
        } else {
            // The last event of the vector before the current one in the ring.
            CVectorEvent* prev = nullptr;
            forEachVector(m_Train, [&](CVectorEvent* v) {
                if (v != current && v->Count())
                    prev = v;
            });
            if (prev)
                before = prev->End();
        }
        // Only the low five state bits are compared, so a difference in the higher bits does not
        // stop the merge.
        const auto kind = [](const CValueEvent& e) { return static_cast<unsigned>(e.m_State.m_State) & 0x1F; };
        if (before && last->m_Value == event->m_Value && before->m_Value == event->m_Value &&
            kind(*last) == kind(*event) && kind(*before) == kind(*event)) {
            last->m_Time = event->m_Time;
            return 1;
        }
    }
    if (current->Available() > 0 && total < LimitOf(vault)) {
        current->Put(*event);
        // Put adds to the vector without going through the train, so the train's total has to be
        // raised here or Count would miss the event.
        stateOf(m_Train).m_Count = static_cast<std::uint16_t>(total + 1);
        registerKey(vault);
    }
    return 0;
}

// Cuts an incomplete record off the end of a segment file, since a size that is not a whole number
// of records makes the reader refuse the file. With 14-byte records, 45 bytes become 42. A file no
// longer than one record is left as it is.
void CSegmentEvents::TrimTornTail(const CString& name)
{
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    if (const auto file = win::fileFromHandle(handle)) {
        struct stat info {};
        if (::fstat(file->fd(), &info) == 0 && info.st_size % kRecord != 0 && info.st_size > off_t(kRecord) &&
            ::ftruncate(file->fd(), info.st_size - info.st_size % kRecord) == 0)
            ::fdatasync(file->fd());
    }
    CloseHandle(handle);
}

// Continues the segment's file in place. Needs 0 < saved < total, which writeTrain checks; with
// saved at 0 the index below would wrap around. On false, writeTrain goes on to rewrite the whole
// file.
bool CSegmentEvents::appendTrain(const CString& name, CShortTrainVectorEvent& train, unsigned saved, unsigned total)
{
    // The last saved event is written again: Replace may have moved its time since.
    const unsigned from = saved - 1;
    HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const auto file = win::fileFromHandle(handle);
    const int fd = file ? file->fd() : -1;
    const off_t before = off_t(saved) * kRecord;
    const CVectorEvent* first = firstFilled(train);
    struct stat info {};
    std::int64_t startTicks = 0;
    // Only a file that holds exactly the saved events of this segment is continued.
    bool ok = fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size == before &&
              ::pread(fd, &startTicks, sizeof startTicks, 0) == ssize_t(sizeof startTicks) &&
              first && startTicks == first->Start().m_Ticks;
    if (ok) {
        bool wrote = false;
        unsigned index = 0;
        // With 3 events saved, 5 in total and 14-byte records, writing starts at byte 28 with the
        // third event and must end at byte 70.
        off_t at = off_t(from) * kRecord;
        forEachVector(train, [&](CVectorEvent* v) {
            const unsigned count = v->Count();
            if (!ok || count == 0) {
                index += count;
                return;
            }
            if (index + count > from) {
                // Skips events of this vector that come before the starting index: if it holds
                // events 0 to 2 and writing starts at 2, two are skipped.
                const unsigned skip = from > index ? from - index : 0;
                const char* bytes = reinterpret_cast<const char*>(v->Vector() + skip);
                std::size_t left = std::size_t(count - skip) * kRecord;
                // pwrite may store only part of the bytes or be interrupted by a signal, so it is
                // repeated until the vector is done.
                while (left > 0) {
                    const ssize_t n = ::pwrite(fd, bytes, left, at);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0) {
                        ok = false;
                        return;
                    }
                    bytes += n;
                    left -= std::size_t(n);
                    at += n;
                }
                wrote = true;
            }
            index += count;
        });
        // The end position must match the total as well, which catches a train whose vectors hold
        // a different number of events than its state says.
        ok = ok && wrote && at == off_t(total) * kRecord && ::fdatasync(fd) == 0;
        // A failed append leaves the file as the last whole write had it.
        if (!ok && ::ftruncate(fd, before) == 0)
            ::fdatasync(fd);
    }
    CloseHandle(handle);
    return ok;
}

// Returns true when the train needs no further writing, so the caller may release it; on false it
// still has to be kept. growing is true from Flush, where more events may follow, and false from
// Close and RetryUnwritten.
bool CSegmentEvents::writeTrain(CVaultEvents* vault, CShortTrainVectorEvent& train, bool growing)
{
    CVectorEvent* first = firstFilled(train);
    // A train without events has nothing to store and counts as written.
    if (!first)
        return true;
    const CTimeUlvo key = first->Start();
    CString name;
    vault->CreateNameSegment(name, key);
    // A segment whose file holds its earlier events grows at the file's end: rewriting it whole
    // at every flush cost the square of its length.
    const unsigned saved = train.IsEmpty() ? 0 : stateOf(train).m_Hold;
    const unsigned total = trainCount(train);
    // Appending needs something saved before and something new since; otherwise, or if the append
    // fails, the whole file is written below.
    if (saved > 0 && saved < total && appendTrain(name, train, saved, total)) {
        CState state(total & CState::MaskCount);
        // Segments of a vault that is not the original are registered as unconfirmed.
        if (!vault->IsOriginal())
            state.m_State |= CState::Unconfirmed;
        vault->Register(CKey(key, state));
        setSaved(train, total);
        return true;
    }
    CFileAsArrayRecords_AccessWrite file;
    if (!file.OpenFile(name, kRecord))
        return false;
    // The file of a segment that goes on growing gets its whole room on the disk now; its size
    // stays its records. A flush that appends then writes the events and the size: the disk
    // blocks it would otherwise take every three trains or so each cost one more synced write.
    if (growing)
        if (const auto handle = win::fileFromHandle(file.m_hFile))
            ::fallocate(handle->fd(), FALLOC_FL_KEEP_SIZE, 0, off_t(LimitOf(vault)) * kRecord);
    unsigned written = 0;
    bool whole = true;
    forEachVector(train, [&](CVectorEvent* v) {
        if (!whole || v->Count() == 0)
            return;
        if (file.WriteBytes(v->Vector(), v->Count() * kRecord))
            written += v->Count();
        else
            whole = false;
    });
    // Returning here destroys the write object, which removes its temporary file and leaves the
    // earlier segment file in place.
    if (!whole || !file.Commit())
        return false;
    CState state(written & CState::MaskCount);
    if (!vault->IsOriginal())
        state.m_State |= CState::Unconfirmed;
    // Registered only after Commit, so this key, with the written count, follows the file it
    // describes.
    vault->Register(CKey(key, state));
    setSaved(train, written);
    return true;
}

// Tries each waiting train once and returns how many are still unwritten. The list is deleted when
// it becomes empty, so a null pointer means nothing is waiting.
unsigned CSegmentEvents::RetryUnwritten(CVaultEvents* vault)
{
    if (!m_pUnwritten)
        return 0;
    auto& list = *m_pUnwritten;
    for (auto it = list.begin(); it != list.end();) {
        if (writeTrain(vault, *it, false)) {
            it->Release();
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    const unsigned left = unsigned(list.size());
    if (!left) {
        delete m_pUnwritten;
        m_pUnwritten = nullptr;
    }
    return left;
}

// Finds a waiting segment by its start time, so its events can still be read although its file
// could not be written. The caller owns the returned copy.
CVectorEvent* CSegmentEvents::CopyUnwritten(const CTimeUlvo& key) const
{
    if (!m_pUnwritten)
        return nullptr;
    for (const CShortTrainVectorEvent& t : *m_pUnwritten) {
        const CVectorEvent* first = firstFilled(t);
        if (first && first->Start() == key) {
            CSegmentEvents view;
            // The view only borrows the train to reuse GetCopyVector. Its pointer is cleared
            // before the view is destroyed, since its destructor would release vectors that the
            // list still owns.
            view.m_Train.m_pVector = t.m_pVector;
            CVectorEvent* copy = view.GetCopyVector();
            view.m_Train.m_pVector = nullptr;
            return copy;
        }
    }
    return nullptr;
}

int CSegmentEvents::Flush(CVaultEvents* vault)
{
    RetryUnwritten(vault);
    // Equal counts mean no event was added since the last write, so the disk is not touched.
    if (IsEmpty() || Count() == Saved())
        return 0;
    // After a failure the train stays current with its old saved count, so the next Flush tries
    // the same events again.
    if (!writeTrain(vault, m_Train, true))
        ReportUlvoError(eventvault::text::kSegmentNotWritten.data(), spThis, 3);
    return 0;
}

// Leaves the segment empty whether or not the write succeeds, which lets Insert start a new
// segment straight after it.
int CSegmentEvents::Close(CVaultEvents* vault)
{
    RetryUnwritten(vault);
    if (IsEmpty())
        return 0;
    if (Count() != Saved() && !writeTrain(vault, m_Train, false)) {
        // Never released unwritten: kept and written again later.
        ReportUlvoError(eventvault::text::kSegmentNotWritten.data(), spThis, 3);
        if (!m_pUnwritten)
            m_pUnwritten = new std::vector<CShortTrainVectorEvent>;
        m_pUnwritten->push_back(m_Train);
        // The list entry now owns the vectors; without this the segment would release them too.
        m_Train.m_pVector = nullptr;
        return 0;
    }
    Release();
    return 0;
}

// Hands the segment's events over as one vector owned by the caller. The segment is empty
// afterwards on every path.
CVectorEvent* CSegmentEvents::GetVector()
{
    if (IsEmpty())
        return nullptr;
    const unsigned total = Count();
    if (total == 0) {
        Release();
        return nullptr;
    }
    CVectorEvent* newest = m_Train.Newest();
    // A single vector is passed on without copying; the cleared pointer ends the segment's
    // ownership.
    if (m_Train.Oldest() == newest) {
        m_Train.m_pVector = nullptr;
        return newest;
    }
    CVectorEvent* merged = CVectorEvent::Create(total, spThis);
    if (!merged) {
        Release();
        return nullptr;
    }
    // Copied from oldest to newest, so the merged vector keeps the events in train order.
    forEachVector(m_Train, [&](CVectorEvent* v) {
        CRangeEvent range;
        range.Move(v);
        range.CopyEventsTo(merged);
    });
    // The segment forgets its vectors: they are released, not left behind.
    Release();
    return merged;
}

// Like GetVector, but the segment keeps its events and the caller gets a copy. Null means there
// were no events or no memory; in the latter case the segment is unchanged.
CVectorEvent* CSegmentEvents::GetCopyVector()
{
    if (IsEmpty())
        return nullptr;
    const unsigned total = Count();
    if (total == 0) {
        Release();
        return nullptr;
    }
    CVectorEvent* newest = m_Train.Newest();
    if (m_Train.Oldest() == newest)
        return CVectorEvent::Create(*newest, spThis);
    CVectorEvent* copy = CVectorEvent::Create(total, spThis);
    if (!copy)
        return nullptr;
    forEachVector(m_Train, [&](CVectorEvent* v) {
        CRangeEvent range;
        range.Move(v);
        range.CopyEventsTo(copy);
    });
    return copy;
}

/*
 * Keeps the ordered map of a vault's segments, saves it as an index file and answers reads from
 * it. Create loads the index under the controller's folder, and Release writes it back and drops
 * map and controller. GetSegment runs FindSegment, chooseSegment and loadSegmentFile on one
 * context and ends in finishSegment, which reports to the controller. Changes to the map go with
 * IndexChg, whose flag makes WriteIndex do its work; code that edits the map without it leaves the
 * index file out of date.
 */
#include "eventvault/vaultevents.h"

#include "eventvault/pool.h"
#include "eventvault/recordfile.h"
#include "eventvault/segmentevents.h"
#include "eventvault/texts_p.h"
#include "eventvault/vaultfiles_p.h"
#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/time.h"
#include "runtime/aids/threadheap.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/environment/projectenv.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <cstdio>
#include <mutex>
#include <sstream>

using VaultEventSpace::CContextVaultEvents;
using VaultEventSpace::CKey;
using VaultEventSpace::CState;
using VaultEventSpace::kMaxEventsPerSegment;
namespace text = eventvault::text;
namespace detail = eventvault::detail;

// ---- small types

VaultEventSpace::CContextVaultEvents::~CContextVaultEvents() { m_Train.Release(); }

VaultEventSpace::CVaultEventsException::~CVaultEventsException() = default;

int CControllerVaultEvents::Extension(CVaultEvents*, void*) { return 0; }
CControllerVaultEvents::~CControllerVaultEvents() = default;
CAnswerReadHistory::~CAnswerReadHistory() = default;

namespace eventvault::detail {

// A registry switch of the storage, read once per process (default 0, written when missing).
unsigned readStorageLock(const char* name)
{
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    reg.m_Default = 0u;
    reg.SelectVar(name);
    return static_cast<unsigned>(reg.m_Value);
}

bool zipLocked()
{
    // The static makes the registry read and the message happen once, so a changed switch takes
    // effect only in a new process.
    static const bool locked = [] {
        const bool on = readStorageLock("StorageZipIsLocked") != 0;
        if (on)
            ReportUlvoError(text::kZipLocked.data(), text::kStorage.data(), 2);
        else
            ulvo::Tracer::traceCommonPage(text::kZipEnabled.data(), ulvo::TraceColor(0));
        return on;
    }();
    return locked;
}

bool compressLocked()
{
    // Read once like the zip switch, and independent of it.
    static const bool locked = [] {
        const bool on = readStorageLock("StorageCompressIsLocked") != 0;
        if (on)
            ReportUlvoError(text::kCompressLocked.data(), text::kStorage.data(), 2);
        else
            ulvo::Tracer::traceCommonPage(text::kCompressEnabled.data(), ulvo::TraceColor(0));
        return on;
    }();
    return locked;
}

std::ostream& streamLocal(std::ostream& out, const CTimeUlvo& t)
{
    CTimeUlvo local;
    t.AsLocal(local);
    return local.StreamAsExist(out, CTimeUlvoBase::ETimeView(0));
}

} // namespace eventvault::detail

// ---- construction

CVaultEvents::CVaultEvents()
{
    // Starting both times at now gives a new vault the full idle and write intervals before
    // CanClose or CanWriteIndex can answer yes.
    m_LastAccess = _Now();
    m_LastIndexWrite = m_LastAccess;
}

// The atomic service pointer cannot be copied directly, so its value is loaded.
CVaultEvents::CVaultEvents(const CVaultEvents& other)
    : m_Map(other.m_Map), m_pController(other.m_pController), m_pService(other.m_pService.load()),
      m_Data(other.m_Data), m_LastAccess(other.m_LastAccess), m_LastIndexWrite(other.m_LastIndexWrite),
      m_Flags(other.m_Flags), m_NextCompress(other.m_NextCompress)
{
}

CVaultEvents& CVaultEvents::operator=(const CVaultEvents& other)
{
    if (this != &other) {
        m_Map = other.m_Map;
        m_pController = other.m_pController;
        m_pService.store(other.m_pService.load());
        m_Data = other.m_Data;
        m_LastAccess = other.m_LastAccess;
        m_LastIndexWrite = other.m_LastIndexWrite;
        m_Flags = other.m_Flags;
        m_NextCompress = other.m_NextCompress;
    }
    return *this;
}
// Does not call Release: the index is written and the service left only if Release ran before.
CVaultEvents::~CVaultEvents() = default;

void CVaultEvents::Touch() { m_LastAccess = _Now(); }

LONGLONG CVaultEvents::scaledSecondsSince(const CTimeUlvo& since)
{
    // The factor stretches real time: at a scale of 2, 61 real seconds count as 122. Fractions are
    // cut off, and a clock set back gives a negative result, which keeps the idle and write limits
    // unreached.
    const double elapsed = double(_Now().m_Ticks - since.m_Ticks) * win::timeScale();
    return static_cast<LONGLONG>(elapsed / double(CTimeUlvoBase::Second));
}

CString CVaultEvents::Folder()
{
    CString folder;
    if (m_pController)
        m_pController->GetFolder(this, folder);
    // Names such as ".Index" are appended without a separator. With a trailing backslash, "C:\v\"
    // would give "C:\v\.Index" inside the folder instead of "C:\v.Index" beside it.
    while (!folder.IsEmpty() && (folder[folder.GetLength() - 1] == '\\' || folder[folder.GetLength() - 1] == '/'))
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

void CVaultEvents::AddString(CString& text, const char* bytes, int length)
{
    if (bytes && length > 0)
        text.Append(bytes, length);
}

// ---- virtual operations

int CVaultEvents::GetFromZip(CKey&, CKey&, CVectorEvent*& vector)
{
    vector = nullptr;
    return 0;
}

int CVaultEvents::IsOriginal() { return 0; }
void CVaultEvents::SetEventPerSegment(unsigned) {}
unsigned CVaultEvents::GetEventPerSegment() { return 0xFFFFFFFF; }
void CVaultEvents::FlushData() {}

int CVaultEvents::WriteIndex()
{
    if (!IsIndexChg())
        return 1;
    CString folder = Folder();
    // While the index-failed flag is set the map may be incomplete, so it is saved only under the
    // damaged name and does not pass for a good index.
    const CString target = folder + (IsIndexFail() ? ".~Index" : ".Index");
    CFileAsArrayRecords_AccessWrite file;
    bool ok = file.OpenFile(target, sizeof(CKey)) != 0;
    // An empty map still commits a file, one without records, which Create reads as an empty
    // index.
    if (ok && !m_Map.empty()) {
        const std::size_t bytes = m_Map.size() * sizeof(CKey);
        void* buffer = nullptr;
        try {
            // Lack of memory becomes an ordinary failed write, so Release can go on.
            buffer = deviceaids::threadHeapAlloc(bytes);
        } catch (const std::bad_alloc&) {
            buffer = nullptr;
        }
        if (!buffer) {
            ok = false;
        } else {
            CKey* records = static_cast<CKey*>(buffer);
            std::size_t i = 0;
            for (const auto& [time, state] : m_Map)
                records[i++] = CKey(time, state);
            // The byte count is passed as a DWORD and capped at 0x7FFFFFFF, which is 178,956,970
            // records of 12 bytes.
            ok = bytes <= 0x7FFFFFFF && file.WriteBytes(buffer, DWORD(bytes));
            deviceaids::threadHeapFree(buffer);
        }
    }
    ok = ok && file.Commit();
    if (!ok) {
        // The changed flag stays: the next write tries again.
        ReportUlvoError(target, text::kIndexNotWritten.data(), 3);
        return 0;
    }
    // The old file goes only after the new one is committed; the other order could leave no index
    // at all after a crash.
    if (!IsIndexFail())
        detail::removeFile(folder + ".~Index");
    ClearIndexChg();
    m_LastIndexWrite = _Now();
    return 1;
}

int CVaultEvents::Create(CControllerVaultEvents* controller)
{
    // Runs under the previous controller, so the old map is written to the old vault's folder
    // before the new controller is set.
    Release();
    // Must be set before Folder, which asks the controller.
    m_pController = controller;
    if (!controller)
        return 0;
    const CString folder = Folder();
    if (!detail::folderExists(folder)) {
        MakeFolder(folder);
        AfterCreate();
        return IsCreated();
    }
    detail::removeTemporaryFiles(folder);
    detail::removeFile(folder + ".Index~");

    std::ostringstream message;
    CFileAsArrayRecords_AccessRead file;
    const CString indexName = folder + ".Index";
    if (!file.OpenFile(indexName, sizeof(CKey))) {
        // A lone .~Index means that the map changed after its last good write. Its records are
        // loaded as a start, but the failed flag is set whether or not it opens.
        const bool damagedOpen = file.OpenFile(folder + ".~Index", sizeof(CKey)) != 0;
        message << (damagedOpen ? text::kOpenedDamaged.data() : text::kCannotOpenIndex.data());
        m_Flags |= FlagIndexFailed;
    }
    bool futureDropped = false;
    if (file.IsOpen()) {
        const DWORD count = file.m_CountRecord;
        if (count == 0) {
            message << text::kIndexEmpty.data();
        } else {
            void* buffer = nullptr;
            try {
                buffer = deviceaids::threadHeapAlloc(std::size_t(count) * sizeof(CKey));
            } catch (const std::bad_alloc&) {
                buffer = nullptr;
            }
            if (!buffer) {
                message << text::kNoMemory.data();
            } else {
                DWORD read = count;
                // The count goes in and comes back through the same variable; a short read loads
                // no record.
                if (file.ReadRecords(buffer, read) && read == count) {
                    const CKey* records = static_cast<const CKey*>(buffer);
                    const LONGLONG now = _Now().m_Ticks;
                    bool refused = false;
                    LONGLONG previous = 0;
                    for (DWORD i = 0; i < count; ++i) {
                        const LONGLONG time = records[i].m_Time.m_Ticks;
                        const CState state = records[i].m_State;
                        // A record the vault could never have written: the index is not
                        // trusted, the service builds the map again from the files.
                        if (time == 0 || state.Count() > kMaxEventsPerSegment || (i > 0 && time <= previous))
                            refused = true;
                        previous = time;
                        // Only a zero time or an impossible count drops the record. One out of
                        // order is still loaded: times 100, 300, 200 give three entries and the
                        // failed flag. Of two equal times, emplace keeps the first.
                        if (time == 0 || state.Count() > kMaxEventsPerSegment)
                            continue;
                        if (time > now) {
                            // Dated in the future (the clock was set back): moved aside, never
                            // deleted, and left out of the map.
                            CString name;
                            // A segment that cannot be moved is reported and left out of the map
                            // all the same, and loading goes on.
                            try {
                                CreateNameSegment(name, time);
                                detail::moveAside(name, folder + "\\aside", text::kFutureAside.data());
                            } catch (...) {
                                ReportUlvoError(text::kException.data(), text::kFutureData.data(), 2);
                            }
                            futureDropped = true;
                            continue;
                        }
                        m_Map.emplace(time, state);
                    }
                    if (refused) {
                        message << text::kIndexRefused.data();
                        m_Flags |= FlagIndexFailed;
                    }
                }
                CString loaded;
                loaded.Format(text::kLoaded.data(), int(m_Map.size()));
                message << loaded.GetString();
                deviceaids::threadHeapFree(buffer);
            }
        }
        // Closed before IndexChg below may rename this very file, which an open handle could
        // block.
        file.Close();
    }
    // The loaded map matches its file, so it starts unchanged. Dropping future entries breaks that
    // match, and the mark must come after the clearing or it would be lost.
    ClearIndexChg();
    if (futureDropped)
        IndexChg();
    const std::string line = message.str();
    if (!line.empty())
        Trace(line.c_str(), 0xFF);
    AfterCreate();
    return IsCreated();
}

int CVaultEvents::AfterCreate()
{
    // The zip folder is made before the controller hears of the vault, so it can be used from
    // OnVaultCreated on.
    if (IsOriginal())
        MakeFolder(Folder() + "\\zip");
    if (m_pController)
        m_pController->OnVaultCreated(this);
    return 1;
}

int CVaultEvents::BeforeRelease()
{
    // A stopping service clears this pointer from its own thread. The exchange tests and clears in
    // one step, so Detach is called only by whoever really took the pointer.
    if (IServiceVaultEvents* service = m_pService.exchange(nullptr))
        service->Detach(this);
    return 1;
}

int CVaultEvents::Release()
{
    // Without a controller there is nothing to release, which makes a second call, or the first
    // one from Create, harmless.
    if (!m_pController)
        return 1;
    // The order matters: the service leaves before the map is taken apart, and WriteIndex needs
    // both the map and the controller's folder. The map is dropped even if the write fails.
    BeforeRelease();
    WriteIndex();
    m_Map.clear();
    m_pController = nullptr;
    return 1;
}

int CVaultEvents::GetState(const CTimeUlvo& time, CState& state)
{
    auto it = m_Map.find(time);
    if (it == m_Map.end())
        return 0;
    state = it->second;
    return 1;
}

int CVaultEvents::SetState(const CTimeUlvo& time, CState state)
{
    auto it = m_Map.find(time);
    if (it == m_Map.end())
        return 0;
    it->second = state;
    return 1;
}

int CVaultEvents::GetKey(CKey& key) { return GetState(key.m_Time, key.m_State); }

int CVaultEvents::SetKey(const CKey& key) { return SetState(key.m_Time, key.m_State); }

// Places a time among the segment starts and leaves the iterator on the entry that answers it.
// With starts 100, 200 and 300: 50 gives SearchBefore at 100, 100 SearchEqualFirst, 150
// SearchInsideFirst at 100, 200 SearchEqualLater, 250 SearchInside at 200, and 400 SearchAfterLast
// at 300. The iterator is end only for an empty map.
int CVaultEvents::Find(const CTimeUlvo& time, CIterator& it)
{
    if (m_Map.empty()) {
        it = m_Map.end();
        return VaultEventSpace::SearchEmpty;
    }
    it = m_Map.lower_bound(LONGLONG(time));
    if (it == m_Map.end()) {
        it = std::prev(m_Map.end());
        return VaultEventSpace::SearchAfterLast;
    }
    const bool first = it == m_Map.begin();
    if (it->first > time.m_Ticks) {
        if (first)
            return VaultEventSpace::SearchBefore;
        // lower_bound gave the first start after the time; the segment that covers the time begins
        // one entry earlier.
        --it;
        return it == m_Map.begin() ? VaultEventSpace::SearchInsideFirst : VaultEventSpace::SearchInside;
    }
    if (!first)
        return VaultEventSpace::SearchEqualLater;
    return m_Map.size() == 1 ? VaultEventSpace::SearchEqualOnly : VaultEventSpace::SearchEqualFirst;
}

int CVaultEvents::VerifyKey(CContext* context) { return context->m_Current.Count() != 0; }

int CVaultEvents::FindFirst(const CTimeUlvo& time, CKey& key, CIterator& it)
{
    const int r = Find(time, it);
    // Relies on the order of the result values: those above SearchBefore mean that the entry
    // starts at or before the time. Renumbering the enum would break this test.
    if (r > VaultEventSpace::SearchBefore) {
        key.Assign(it);
        return 1;
    }
    if (r == VaultEventSpace::SearchBefore)
        key.Assign(it);
    else
        key.Empty();
    return 0;
}

int CVaultEvents::FindNext(CContext* context, CIterator& it)
{
    if (it != m_Map.end()) {
        ++it;
        // Set even when no entry follows; the flag tells that the search has moved past the
        // segment of the wanted time.
        context->m_SecondChance = 1;
        if (it != m_Map.end()) {
            context->m_Current.Assign(it);
            return 1;
        }
    }
    context->m_Current.Empty();
    return 0;
}

int CVaultEvents::FindSegment(CContext* context, CIterator& it)
{
    int found = FindFirst(context->m_Want.m_Time, context->m_Current, it);
    // The time lies before the first entry, so that entry already follows it. The second-chance
    // flag keeps chooseSegment from stepping over it: with starts 100 and 200, a "next" read for
    // 50 gets 100, not 200. Only an empty map leaves the found flag at 0.
    if (!found && it != m_Map.end()) {
        found = 1;
        context->m_SecondChance = 1;
        context->m_Current.Assign(it);
    }
    context->m_Found = static_cast<BYTE>(found);
    return found;
}

int CVaultEvents::chooseSegment(CContext* context, CIterator& it)
{
    // For starts 100 and 200 and a wanted time of 150, a plain read takes 100 and a "next" read
    // 200. A plain read also moves on when the current segment has no events.
    if ((!context->m_Next || context->m_SecondChance) && CVaultEvents::VerifyKey(context))
        return 1;
    // This call is virtual, unlike the check above, so a derived vault's own stepping applies. The
    // key it returns is not checked for events here.
    return FindNext(context, it);
}

int CVaultEvents::loadSegmentFile(CContext* context)
{
    CSegmentEvents segment;
    const int opened = segment.Open(this, context->m_Current.m_Time);
    if (opened) {
        context->m_Train.Release();
        // The vector changes hands without a copy. The context's old one is released first, and
        // the local segment's pointer is cleared so that the vector has a single owner when the
        // segment goes out of scope.
        context->m_Train.m_pVector = segment.m_Train.m_pVector;
        segment.m_Train.m_pVector = nullptr;
    } else {
        // The time stays and only the state is zeroed, so a reader can tell which segment failed.
        // The train is not touched on this path.
        context->m_Current.m_State = 0;
    }
    return opened;
}

void CVaultEvents::finishSegment(CContext* context)
{
    if (m_Map.empty())
        context->m_End.Empty();
    else
        context->m_End.Assign(std::prev(m_Map.end()));
    // Called after the end key is set, so the controller sees a complete context.
    if (m_pController)
        m_pController->OnSegmentDone(this, context);
    Touch();
}

int CVaultEvents::GetSegment(CContext* context)
{
    Dump();
    // Cleared here because the search steps only ever set it; a value left from an earlier read
    // would change the choice.
    context->m_SecondChance = 0;
    CIterator it;
    int result = 0;
    if (!FindSegment(context, it)) {
        context->m_Current.Empty();
    } else if (chooseSegment(context, it)) {
        result = loadSegmentFile(context);
    }
    // Runs also when nothing was found or the file did not open, so the reader gets its
    // OnSegmentDone either way.
    finishSegment(context);
    return result;
}

CString& CVaultEvents::CreateNameSegment(CString& name, const CTimeUlvo& time)
{
    // The name is made from the start time alone, so a map entry is enough to find its file.
    name = Folder() + "\\" + detail::hexTime(time.m_Ticks) + ".dat";
    return name;
}

CString& CVaultEvents::CreateNameIndex(CString& name)
{
    name = Folder() + ".Index";
    return name;
}

int CVaultEvents::Register(const CKey& key)
{
    auto it = m_Map.find(LONGLONG(key.m_Time));
    // A new start time takes the key's state whole. For a known one only the count and the
    // Unconfirmed bit are taken over; other stored bits, such as AfterConfirmed, survive. States
    // that differ only in those other bits leave the index unmarked.
    if (it == m_Map.end()) {
        m_Map.emplace(LONGLONG(key.m_Time), DWORD(key.m_State));
        IndexChg();
        return 1;
    }
    CState stored(it->second);
    if (stored.m_State == key.m_State.m_State)
        return 1;
    if (stored.Count() != key.m_State.Count()) {
        stored.SetCount(key.m_State.Count());
        IndexChg();
    }
    // The exclusive or isolates the bits that differ, so this is true only when the Unconfirmed
    // bit changes in either direction.
    if ((stored.m_State ^ key.m_State.m_State) & CState::Unconfirmed) {
        stored.m_State = (stored.m_State & ~DWORD(CState::Unconfirmed)) | (key.m_State.m_State & CState::Unconfirmed);
        IndexChg();
    }
    it->second = stored.m_State;
    return 1;
}

void CVaultEvents::Trace(const char*, const char*, int) {}
void CVaultEvents::Trace(const char*, int) {}
void CVaultEvents::Dump() {}

int CVaultEvents::CanClose() { return scaledSecondsSince(m_LastAccess) > 120; }

int CVaultEvents::CanZip()
{
    // An incomplete map could hide segments of the oldest day, so a failed index forbids zipping.
    if (detail::zipLocked() || IsIndexFail() || m_Map.size() < 2)
        return 0;
    // Compares day numbers, not elapsed time: segments started two minutes apart on either side of
    // a day boundary are enough, while two within one day are not.
    const LONGLONG firstDay = m_Map.begin()->first / CTimeUlvoBase::Day;
    const LONGLONG lastDay = std::prev(m_Map.end())->first / CTimeUlvoBase::Day;
    return firstDay < lastDay;
}

unsigned CVaultEvents::GetCountMaxDays() { return 10; }

const char* CVaultEvents::GetNameVault() { return text::kUnnamed.data(); }

int CVaultEvents::IsOverflow()
{
    // Ten segments or fewer are never too many, however long they span. Above that, only a span
    // longer than the limit counts: 11 segments over exactly 10 days are still within it.
    if (IsIndexFail() || m_Map.size() <= 10)
        return 0;
    CTimeUlvoRange range;
    GetRangeMap(range);
    return range.m_End.m_Ticks - range.m_Begin.m_Ticks > LONGLONG(GetCountMaxDays()) * CTimeUlvoBase::Day;
}

CTimeUlvoRange& CVaultEvents::GetRangeZip(CTimeUlvoRange& range) { return range; }
void CVaultEvents::SetRangeZip(CTimeUlvoRange&) {}

CTimeUlvoRange& CVaultEvents::GetRangeMap(CTimeUlvoRange& range)
{
    if (m_Map.empty()) {
        range = CTimeUlvoRange();
        return range;
    }
    range = CTimeUlvoRange(m_Map.begin()->first, std::prev(m_Map.end())->first);
    return range;
}

void CVaultEvents::SetNextCompress(CTimeUlvo&) {}

// ---- other operations

void CVaultEvents::IndexChg()
{
    // Only the first change after a write does the rename; later ones return here until WriteIndex
    // clears the flag.
    if (IsIndexChg())
        return;
    if (!IsIndexFail()) {
        const CString folder = Folder();
        // From here until the next write no F.Index claims to match the map, so a crash in between
        // is noticed by Create. Replacing is needed because an older .~Index may still be there.
        MoveFileExA(folder + ".Index", folder + ".~Index", MOVEFILE_REPLACE_EXISTING);
    }
    m_Flags |= FlagIndexChanged;
}

int CVaultEvents::CanWriteIndex()
{
    // The division drops the remainder, so 359 scaled seconds give 5 and are not enough; the
    // answer turns to yes at 360.
    return IsIndexChg() && scaledSecondsSince(m_LastIndexWrite) / 60 > 5;
}

int CVaultEvents::FindState(CIterator& it, const CTimeUlvo& time, CState& state)
{
    it = m_Map.find(LONGLONG(time));
    if (it == m_Map.end())
        return 0;
    state = it->second;
    return 1;
}

CState& CVaultEvents::SeekState(CIterator& it, const CTimeUlvo& time, CState& state)
{
    // The state argument works both ways: for a known time it receives the stored state, for an
    // unknown one it supplies the state of the new entry. Only the insertion marks the index.
    it = m_Map.find(LONGLONG(time));
    if (it != m_Map.end()) {
        state = it->second;
        return state;
    }
    it = m_Map.emplace(LONGLONG(time), DWORD(state)).first;
    IndexChg();
    return state;
}

CState& CVaultEvents::WriteState(CIterator& it, CState& state)
{
    // The iterator must stand on an entry, not on end. Unlike SetState, this marks the index
    // changed.
    it->second = state.m_State;
    IndexChg();
    return state;
}

unsigned CVaultEvents::GetCountDays()
{
    CTimeUlvoRange range;
    GetRangeMap(range);
    // Whole days only: starts 36 hours apart give 1, and an empty map or a single segment gives 0.
    return static_cast<unsigned>((range.m_End.m_Ticks - range.m_Begin.m_Ticks) / CTimeUlvoBase::Day);
}

void CVaultEvents::OnAfterSignalService(ECommand command)
{
    switch (command) {
    case CommandWrite:
        Trace(text::kWritingIndex.data(), 0x80FFFF);
        // The open segment is written first, so that a key it registers gets into the index
        // written next.
        FlushData();
        WriteIndex();
        break;
    case CommandClose:
        // The vault does not release itself; closing is left to the controller, which knows the
        // vault by its data word.
        if (m_pController)
            m_pController->CloseVault(m_Data);
        break;
    default:
        break;
    }
}

void CVaultEvents::Statistica()
{
    std::ostringstream line;
    line << text::kInMap.data() << GetCountDays() << text::kDaysAllowed.data() << GetCountMaxDays()
         << text::kDaysFiles.data() << m_Map.size() << text::kSaved.data();
    detail::streamLocal(line, m_LastIndexWrite);
    // A zero time means that no compression is planned, and the part is left out. Otherwise the
    // time shown is the stored one plus the days the vault keeps.
    if (m_NextCompress.m_Ticks) {
        line << text::kUtilisation.data();
        detail::streamLocal(line, CTimeUlvo(m_NextCompress.m_Ticks + LONGLONG(GetCountMaxDays()) * CTimeUlvoBase::Day));
    }
    // The line is cut to its first 127 characters.
    Trace(line.str().substr(0, 127).c_str(), 0x80FFFF);
}

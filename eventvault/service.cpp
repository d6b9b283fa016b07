// The vault service: one background thread that housekeeps any number of vaults (writing the
// index, zipping old days, utilising what is too old, rebuilding an index that could not be
// read, and closing idle vaults).
//
// A vault is not locked, so the service works on it only while the vault's owner thread is
// parked: it asks the owner to call back (IOwnerVaultEvents::RequestSignal), the owner calls
// IServiceVaultEvents::OnSignal from its own thread and waits there, the service does its part,
// then releases the owner with a command the owner runs on its own thread (1 write the index, 2
// close the vault). Long file work (zipping, utilising, deleting, listing a folder) is done on a
// snapshot after the owner has been released; its result goes into the vault after parking the
// owner again.
//
// Ownership and lifetime:
// - The lock guards the two vault sets and the serial numbers only; it is never held while a
//   vault is worked on. The park lock guards the stopping flag and the count of owners inside
//   OnSignal.
// - Every attach gives the vault a new serial number. A vault of a pass's snapshot is touched only
//   while it is still attached with that number, checked before its owner is asked and again once
//   it is parked (a parked owner cannot detach); a vault detached and destroyed during a pass is
//   never touched again.
// - No thread is killed. The stop event is checked between files; the thread, when it ends,
//   releases every owner still inside OnSignal with command 0, and an owner that calls OnSignal
//   after that returns at once. Release waits up to 20 s (scaled, never below 2 s) for the
//   thread; a thread that has not ended by then deletes the service itself when it ends.
#include "eventvault/pool.h"
#include "eventvault/texts_p.h"
#include "eventvault/vaultevents.h"
#include "eventvault/vaultfiles_p.h"
#include "platform/win/critsec.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/win/tls.h"
#include "runtime/aids/devicectrlthread.h"
#include "runtime/aids/threadheap.h"
#include "runtime/report.h"
#include "runtime/threadslots.h"
#include "tracing/tracer.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace text = eventvault::text;
namespace detail = eventvault::detail;
using VaultEventSpace::CState;
using VaultEventSpace::kMaxEventsPerSegment;

namespace {

// How long Release waits for the service's thread (ms, scaled), and the least it waits.
constexpr DWORD kReleaseWait = 20000;
constexpr DWORD kReleaseWaitFloor = 2000;

template <class T>
using ThreadVector = std::vector<T, deviceaids::ThreadHeapAllocator<T>>;
using ThreadKeyMap = std::map<LONGLONG, DWORD, std::less<LONGLONG>,
                              deviceaids::ThreadHeapAllocator<std::pair<const LONGLONG, DWORD>>>;

// The text of one line of a pass (1024 bytes at most when sent).
class PassText {
public:
    std::ostringstream& out() { return m_Out; }
    std::string line() const { return m_Out.str().substr(0, 1023); }
    bool empty() const { return m_Out.str().empty(); }
    void clear()
    {
        m_Out.str(std::string());
        m_Out.clear();
    }
    template <class T>
    PassText& operator<<(const T& v)
    {
        m_Out << v;
        return *this;
    }

private:
    std::ostringstream m_Out;
};

ULONGLONG msSince(ULONGLONG start) { return GetTickCount64() - start; }

struct CommandException {
    CVaultEvents::ECommand command;
};

} // namespace

class CStdServiceVaultEvents final : public IServiceVaultEvents {
public:
    explicit CStdServiceVaultEvents(IOwnerVaultEvents* owner);
    bool start();

    void Attach(CVaultEvents* vault) override;
    void Detach(CVaultEvents* vault) override;
    void Release() override;
    void OnSignal() override;
    void Trace(const char* text, const char* text2, int colour) override;
    void Trace(const char* text, int colour) override;

private:
    struct Snapshot {
        CVaultEvents* vault;
        ULONGLONG serial;
    };

    ~CStdServiceVaultEvents();
    static DWORD threadProc(LPVOID self);
    void run();
    // One pass; true when it was cut short by its time limit.
    bool pass();
    bool stopped() const { return WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0; }
    bool alive(const Snapshot& s);

    Snapshot getFailVault(std::size_t& count);
    std::vector<Snapshot> copyNormal();
    void detachAll();
    void releaseOwnersInside();

    bool fireSignalService(PassText& text, const Snapshot& s);
    void clearSignalService(PassText& text, CVaultEvents::ECommand command);
    void nameVaultToStream(PassText& text, CVaultEvents* vault);

    void scan(PassText& text, const Snapshot& s, CVaultEvents::ECommand& command, DWORD& work);
    bool zip(PassText& text, const Snapshot& s, CVaultEvents::ECommand& command, DWORD& work);
    bool compressOrig(PassText& text, const Snapshot& s, CVaultEvents::ECommand& command, DWORD& work);
    bool compressCopy(PassText& text, const Snapshot& s, CVaultEvents::ECommand& command, DWORD& work);
    bool deleteSegments(const CString& folder, const ThreadVector<LONGLONG>& selected, ThreadVector<LONGLONG>& deleted,
                        ThreadVector<LONGLONG>& notDeleted, DWORD& work);
    bool rebuild(PassText& text, const Snapshot& s, DWORD& work);
    bool scanSegmentFiles(PassText& text, ThreadKeyMap& found, bool primary, const CString& folder);

    // The guarded calls of Scan: skipped (0) without a vault or after an error command; an
    // exception sets the command to 3 and is reported.
    template <class F>
    int guarded(PassText& text, CVaultEvents* vault, CVaultEvents::ECommand& command, bool checkCommand,
                const char* failure, F call);

    CRITICAL_SECTION m_Lock;
    HANDLE m_hThread = nullptr;
    HANDLE m_hStop = nullptr;
    HANDLE m_hReady = nullptr;
    HANDLE m_hGo = nullptr;
    HANDLE m_hTaken = nullptr;
    std::atomic<bool> m_Stopping{false};
    std::set<CVaultEvents*> m_Normal;
    std::set<CVaultEvents*> m_Failed;
    std::map<CVaultEvents*, ULONGLONG> m_Serials;
    ULONGLONG m_NextSerial = 1;
    std::atomic<CVaultEvents*> m_pCurrent{nullptr};
    std::atomic<int> m_Command{CVaultEvents::CommandNone};
    // The command of the last release, for the pass line.
    CVaultEvents::ECommand m_LastCommand = CVaultEvents::CommandNone;
    bool m_Parked = false;
    std::atomic<ulvo::ITracePage*> m_pPage{nullptr};
    IOwnerVaultEvents* m_pOwner;

    std::mutex m_ParkLock;
    int m_InSignal = 0;
    bool m_Orphaned = false;
    bool m_Ended = false;
};

IServiceVaultEvents* CreateServiceVaultEvents(IOwnerVaultEvents* owner)
{
    auto* service = new CStdServiceVaultEvents(owner);
    if (!service->start()) {
        service->Release();
        return nullptr;
    }
    return service;
}

CStdServiceVaultEvents::CStdServiceVaultEvents(IOwnerVaultEvents* owner) : m_pOwner(owner)
{
    InitializeCriticalSection(&m_Lock);
    m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hGo = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_hTaken = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CStdServiceVaultEvents::~CStdServiceVaultEvents()
{
    for (HANDLE h : {m_hStop, m_hReady, m_hGo, m_hTaken, m_hThread}) {
        if (h)
            CloseHandle(h);
    }
    DeleteCriticalSection(&m_Lock);
}

bool CStdServiceVaultEvents::start()
{
    if (!m_hStop || !m_hReady || !m_hGo || !m_hTaken)
        return false;
    DWORD id = 0;
    m_hThread = CreateThread(nullptr, 0, &CStdServiceVaultEvents::threadProc, this, 0, &id);
    return m_hThread != nullptr;
}

DWORD CStdServiceVaultEvents::threadProc(LPVOID self)
{
    auto* service = static_cast<CStdServiceVaultEvents*>(self);
    service->run();
    bool orphaned;
    {
        std::lock_guard guard(service->m_ParkLock);
        service->m_Ended = true;
        orphaned = service->m_Orphaned;
    }
    if (orphaned)
        delete service;
    return 0;
}

// ---- the user's operations

void CStdServiceVaultEvents::Attach(CVaultEvents* vault)
{
    if (!vault || m_Stopping)
        return;
    win::CriticalSectionGuard guard(m_Lock);
    m_Normal.erase(vault);
    m_Failed.erase(vault);
    if (vault->IsIndexFail())
        m_Failed.insert(vault);
    else
        m_Normal.insert(vault);
    m_Serials[vault] = m_NextSerial++;
    vault->AfterServiceAttach(this);
}

void CStdServiceVaultEvents::Detach(CVaultEvents* vault)
{
    if (!vault || m_Stopping)
        return;
    win::CriticalSectionGuard guard(m_Lock);
    vault->BeforeServiceDetach();
    m_Normal.erase(vault);
    m_Failed.erase(vault);
    m_Serials.erase(vault);
}

void CStdServiceVaultEvents::Release()
{
    if (m_hStop)
        SetEvent(m_hStop);
    // The wait follows the time scale; its floor keeps a thread that is merely slow to finish a
    // pass on a loaded machine from being taken for a held one.
    const DWORD wait = std::max<DWORD>(win::scaled(kReleaseWait), kReleaseWaitFloor);
    if (m_hThread && WaitForSingleObject(m_hThread, wait) != WAIT_OBJECT_0) {
        // The thread is still in a file operation: it deletes the service when it ends.
        std::lock_guard guard(m_ParkLock);
        if (!m_Ended) {
            m_Orphaned = true;
            return;
        }
    }
    {
        win::CriticalSectionGuard guard(m_Lock);
        m_Normal.clear();
        m_Failed.clear();
        m_Serials.clear();
    }
    // Owners released by the ending thread leave OnSignal before the service goes.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard guard(m_ParkLock);
            if (m_InSignal == 0)
                break;
        }
        Sleep(1);
    }
    delete this;
}

void CStdServiceVaultEvents::OnSignal()
{
    CVaultEvents* vault;
    {
        std::lock_guard guard(m_ParkLock);
        if (m_Stopping)
            return;
        ++m_InSignal;
        vault = m_pCurrent.load();
    }
    SetEvent(m_hReady);
    WaitForSingleObject(m_hGo, INFINITE);
    const auto command = static_cast<CVaultEvents::ECommand>(m_Command.load());
    SetEvent(m_hTaken);
    {
        std::lock_guard guard(m_ParkLock);
        --m_InSignal;
    }
    if (vault && command != CVaultEvents::CommandNone) {
        try {
            vault->OnAfterSignalService(command);
        } catch (...) {
            ReportUlvoError(text::kExcAfterSignal.data(), text::kServiceTitle.data(), 2);
        }
    }
}

void CStdServiceVaultEvents::Trace(const char* line, const char* text2, int colour)
{
    if (ulvo::ITracePage* page = m_pPage.load())
        page->trace(line, text2, ulvo::TraceColor(colour));
}

void CStdServiceVaultEvents::Trace(const char* line, int colour)
{
    if (ulvo::ITracePage* page = m_pPage.load())
        page->trace(line, ulvo::TraceColor(colour));
}

// ---- the sets

CStdServiceVaultEvents::Snapshot CStdServiceVaultEvents::getFailVault(std::size_t& count)
{
    try {
        win::CriticalSectionGuard guard(m_Lock);
        count = m_Failed.size();
        if (m_Failed.empty())
            return {nullptr, 0};
        CVaultEvents* vault = *m_Failed.begin();
        m_Failed.erase(m_Failed.begin());
        m_Normal.insert(vault);
        return {vault, m_Serials[vault]};
    } catch (...) {
        ReportUlvoError(text::kExcGetFailVault.data(), text::kServiceTitle.data(), 2);
        return {nullptr, 0};
    }
}

std::vector<CStdServiceVaultEvents::Snapshot> CStdServiceVaultEvents::copyNormal()
{
    std::vector<Snapshot> snapshot;
    try {
        win::CriticalSectionGuard guard(m_Lock);
        for (CVaultEvents* vault : m_Normal)
            snapshot.push_back({vault, m_Serials[vault]});
    } catch (...) {
        ReportUlvoError(text::kExcCopy.data(), text::kServiceTitle.data(), 2);
    }
    return snapshot;
}

bool CStdServiceVaultEvents::alive(const Snapshot& s)
{
    win::CriticalSectionGuard guard(m_Lock);
    const auto it = m_Serials.find(s.vault);
    return it != m_Serials.end() && it->second == s.serial;
}

void CStdServiceVaultEvents::detachAll()
{
    win::CriticalSectionGuard guard(m_Lock);
    try {
        for (auto* set : {&m_Normal, &m_Failed}) {
            for (CVaultEvents* vault : *set) {
                try {
                    vault->BeforeServiceDetach();
                } catch (...) {
                    ReportUlvoError(text::kExcDetachOne.data(), text::kServiceTitle.data(), 2);
                }
            }
        }
    } catch (...) {
        ReportUlvoError(text::kExcDetachAll.data(), text::kServiceTitle.data(), 2);
    }
    m_Normal.clear();
    m_Failed.clear();
    m_Serials.clear();
}

void CStdServiceVaultEvents::releaseOwnersInside()
{
    {
        std::lock_guard guard(m_ParkLock);
        m_Stopping = true;
    }
    for (;;) {
        {
            std::lock_guard guard(m_ParkLock);
            if (m_InSignal == 0)
                break;
        }
        m_Command = CVaultEvents::CommandNone;
        ResetEvent(m_hReady);
        SetEvent(m_hGo);
        WaitForSingleObject(m_hTaken, 100);
    }
}

// ---- parking

bool CStdServiceVaultEvents::fireSignalService(PassText& text, const Snapshot& s)
{
    text << " <";
    const ULONGLONG start = GetTickCount64();
    bool parked = false;
    if (alive(s)) {
        m_pCurrent = s.vault;
        try {
            if (m_pOwner && m_pOwner->RequestSignal()) {
                HANDLE handles[2] = {m_hStop, m_hReady};
                parked = WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
            }
        } catch (...) {
            text << text::kExcFire.data();
        }
    }
    m_Parked = parked;
    // A parked owner cannot detach its vaults: what is alive now stays so until the release.
    if (parked && !alive(s)) {
        text << msSince(start) << "-";
        clearSignalService(text, CVaultEvents::CommandNone);
        return false;
    }
    text << msSince(start) << (parked ? "+" : "-");
    return parked;
}

void CStdServiceVaultEvents::clearSignalService(PassText& text, CVaultEvents::ECommand command)
{
    if (!m_Parked)
        return;
    // A stopping service asks nothing of its owners any more.
    if (stopped())
        command = CVaultEvents::CommandNone;
    m_Command = command;
    m_LastCommand = command;
    text << ">";
    // Ready is cleared before go: the woken owner may park again at once.
    ResetEvent(m_hReady);
    SetEvent(m_hGo);
    WaitForSingleObject(m_hTaken, 10000);
    m_Parked = false;
    switch (command) {
    case CVaultEvents::CommandWrite:
        text << "Write";
        break;
    case CVaultEvents::CommandClose:
        text << "Close";
        break;
    case CVaultEvents::CommandError:
        text << "Error";
        break;
    default:
        break;
    }
}

void CStdServiceVaultEvents::nameVaultToStream(PassText& text, CVaultEvents* vault)
{
    try {
        text << (vault ? vault->GetNameVault() : "pVault==NULL");
    } catch (...) {
        ReportUlvoError(text::kExcName.data(), text::kServiceTitle.data(), 2);
        try {
            text << text::kExcName.data();
        } catch (...) {
            ReportUlvoError(text::kExcStream.data(), text::kServiceTitle.data(), 2);
        }
        throw CommandException{CVaultEvents::CommandError};
    }
}

template <class F>
int CStdServiceVaultEvents::guarded(PassText& text, CVaultEvents* vault, CVaultEvents::ECommand& command,
                                    bool checkCommand, const char* failure, F call)
{
    if (!vault || (checkCommand && command == CVaultEvents::CommandError))
        return 0;
    try {
        return call();
    } catch (...) {
        command = CVaultEvents::CommandError;
        ReportUlvoError(failure, text::kServiceTitle.data(), 2);
        try {
            text << failure;
        } catch (...) {
            ReportUlvoError(text::kExcStream.data(), text::kServiceTitle.data(), 2);
        }
        return 0;
    }
}

// ---- the thread

void CStdServiceVaultEvents::run()
{
    ulvo::ITracePage* page = ulvo::Tracer::createThreadPage(500, text::kServiceTitle.data(), nullptr);
    m_pPage = page;
    HeapThread heap;
    if (idx_tls_HeapThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_HeapThreadPtr, &heap.m_Heap);

    DWORD wait = 5;
    for (;;) {
        if (WaitForSingleObject(m_hStop, wait) == WAIT_OBJECT_0)
            break;
        bool cut = false;
        try {
            cut = pass();
        } catch (...) {
            break; // reported by pass
        }
        wait = cut ? 0 : win::scaled(15000);
    }

    releaseOwnersInside();
    ReportUlvo(text::kStopping.data(), text::kServiceTitle.data(), 2);
    detachAll();
    if (idx_tls_HeapThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_HeapThreadPtr, nullptr);
    m_pPage = nullptr;
    if (page)
        page->release();
    heap.m_Heap.Release();
}

bool CStdServiceVaultEvents::pass()
{
    const ULONGLONG start = GetTickCount64();
    unsigned built = 0, inspected = 0;
    bool found = false;
    bool cut = false;
    PassText text;
    auto send = [&](std::uint32_t colour) {
        if (ulvo::ITracePage* page = m_pPage.load())
            page->trace(text.line().c_str(), ulvo::TraceColor(colour));
    };
    try {
        // Vaults whose index failed: their map is built again from the files.
        while (!cut && !stopped()) {
            std::size_t count = 0;
            const Snapshot s = getFailVault(count);
            if (!s.vault)
                break;
            text.clear();
            text << count << "\\";
            DWORD work = 0;
            try {
                if (fireSignalService(text, s)) {
                    nameVaultToStream(text, s.vault);
                    rebuild(text, s, work);
                    ++built;
                    send(0);
                    if (msSince(start) > win::scaled(10 * 60 * 1000))
                        cut = true;
                }
            } catch (const CommandException&) {
                clearSignalService(text, CVaultEvents::CommandNone);
            }
            found = found || (work & 1);
        }
        // The others: scanned one by one.
        if (!stopped()) {
            for (const Snapshot& s : copyNormal()) {
                if (stopped())
                    break;
                if (!alive(s))
                    continue; // detached during the pass: never touched again
                text.clear();
                DWORD work = 0;
                m_LastCommand = CVaultEvents::CommandNone;
                bool abandon = false;
                try {
                    if (fireSignalService(text, s)) {
                        nameVaultToStream(text, s.vault);
                        CVaultEvents::ECommand command = CVaultEvents::CommandNone;
                        scan(text, s, command, work);
                        ++inspected;
                    }
                } catch (const CommandException& e) {
                    clearSignalService(text, e.command);
                    abandon = true;
                }
                if ((work & 1) || m_LastCommand != CVaultEvents::CommandNone) {
                    send(0);
                    found = true;
                }
                if (abandon) {
                    if (ulvo::ITracePage* page = m_pPage.load())
                        page->trace(text::kExcCommand.data(), ulvo::TraceColor(0x8080FF));
                    break;
                }
            }
        }
    } catch (...) {
        ReportUlvoError(text::kExc.data(), text::kServiceTitle.data(), 2);
        if (!text.empty())
            ReportUlvoError(text.line().c_str(), text::kServiceTitle.data(), 3);
        try {
            clearSignalService(text, CVaultEvents::CommandNone);
        } catch (...) {
            ReportUlvoError(text::kExcClear.data(), text::kServiceTitle.data(), 2);
        }
        if (!text.empty())
            ReportUlvoError(text.line().c_str(), text::kServiceTitle.data(), 3);
        throw;
    }
    if (found) {
        text.clear();
        text << text::kBuilt.data() << built << text::kInspected.data() << inspected << text::kTotalTime.data()
             << msSince(start) << text::kMc.data();
        send(0);
    }
    return cut;
}

// ---- the steps

void CStdServiceVaultEvents::scan(PassText& text, const Snapshot& s, CVaultEvents::ECommand& command, DWORD& work)
{
    CVaultEvents* vault = s.vault;
    text << " Scan ";
    if (guarded(text, vault, command, true, text::kExcCanZip.data(), [&] { return vault->CanZip(); })) {
        if (!zip(text, s, command, work))
            return;
    }
    if (guarded(text, vault, command, false, text::kExcIsOverflow.data(), [&] { return vault->IsOverflow(); })) {
        const bool done = vault->IsOriginal() ? compressOrig(text, s, command, work) : compressCopy(text, s, command, work);
        if (!done)
            return;
    }
    if (guarded(text, vault, command, true, text::kExcCanClose.data(), [&] { return vault->CanClose(); }))
        command = CVaultEvents::CommandClose;
    else if (command == CVaultEvents::CommandNone &&
             guarded(text, vault, command, true, text::kExcCanWriteIndex.data(), [&] { return vault->CanWriteIndex(); }))
        command = CVaultEvents::CommandWrite;
    guarded(text, vault, command, true, text::kExcStatistica.data(), [&] {
        vault->Statistica();
        return 1;
    });
    clearSignalService(text, command);
}

bool CStdServiceVaultEvents::zip(PassText& text, const Snapshot& s, CVaultEvents::ECommand& command, DWORD& work)
{
    CVaultEvents* vault = s.vault;
    const ULONGLONG start = GetTickCount64();
    text << "Zip(";
    const CString folder = vault->Folder();
    std::vector<LONGLONG> keys;
    auto& map = vault->Map();
    if (!map.empty()) {
        const LONGLONG day = map.begin()->first / CTimeUlvoBase::Day;
        for (const auto& entry : map) {
            if (entry.first / CTimeUlvoBase::Day != day)
                break;
            keys.push_back(entry.first);
        }
    }
    // The map will change: should the process end during the file work, the next start finds
    // the index marked damaged and builds the map from the files that remain.
    vault->IndexChg();
    clearSignalService(text, CVaultEvents::CommandNone);
    CTimeUlvoRange range;
    std::vector<LONGLONG> consumed;
    LONGLONG poolKey = 0;
    const int zipped = PullOfSegment::ZipDay(range, folder, keys, consumed, m_hStop, work, poolKey, nullptr);
    const bool parked = zipped && fireSignalService(text, s);
    text << "(" << keys.size() << "-" << consumed.size() << ")";
    if (!consumed.empty() && parked) {
        for (LONGLONG key : consumed) {
            if (stopped())
                break;
            map.erase(key);
        }
        vault->IndexChg();
        if (!range.IsNull())
            vault->SetRangeZip(range);
        if (command == CVaultEvents::CommandNone)
            command = CVaultEvents::CommandWrite;
    }
    text << ") " << text::kIn.data() << msSince(start) << text::kMs.data();
    return parked;
}

bool CStdServiceVaultEvents::compressOrig(PassText& text, const Snapshot& s, CVaultEvents::ECommand& command,
                                          DWORD& work)
{
    CVaultEvents* vault = s.vault;
    const ULONGLONG start = GetTickCount64();
    text << "CompressOrig(";
    const CString folder = vault->Folder();
    const unsigned days = vault->GetCountMaxDays();
    CTimeUlvoRange range;
    vault->CVaultEvents::GetRangeMap(range);
    LONGLONG oldest = 0;
    clearSignalService(text, CVaultEvents::CommandNone);
    std::ostringstream trace;
    const int done = PullOfSegment::Utilise(folder, days, m_hStop, range, oldest, work, &trace);
    text << trace.str();
    const bool parked = done && fireSignalService(text, s);
    if (parked) {
        if (!range.IsNull())
            vault->SetRangeZip(range);
        CTimeUlvo next(oldest);
        vault->SetNextCompress(next);
    }
    text << ") " << text::kIn.data() << msSince(start) << text::kMs.data();
    return parked;
}

bool CStdServiceVaultEvents::compressCopy(PassText& text, const Snapshot& s, CVaultEvents::ECommand& command,
                                          DWORD& work)
{
    CVaultEvents* vault = s.vault;
    const ULONGLONG start = GetTickCount64();
    text << "CompressCopy(";
    bool result = true;
    ThreadVector<LONGLONG> previous, failed;
    for (;;) {
        const CString folder = vault->Folder();
        auto& map = vault->Map();
        if (!previous.empty()) {
            for (LONGLONG key : previous)
                map.erase(key);
            work |= 1;
            previous.clear();
            vault->IndexChg();
        }
        const std::size_t n = std::min<std::size_t>(map.size() > 10 ? map.size() - 10 : 0, 50);
        if (n == 0 || map.empty())
            break;
        const LONGLONG cut = std::prev(map.end())->first - LONGLONG(vault->GetCountMaxDays()) * CTimeUlvoBase::Day;
        ThreadVector<LONGLONG> selected;
        for (const auto& entry : map) {
            if (selected.size() >= n || entry.first >= cut)
                break;
            if (std::find(failed.begin(), failed.end(), entry.first) == failed.end())
                selected.push_back(entry.first);
        }
        if (selected.empty())
            break;
        vault->IndexChg();
        clearSignalService(text, CVaultEvents::CommandNone);
        ThreadVector<LONGLONG> deleted, notDeleted;
        const bool whole = deleteSegments(folder, selected, deleted, notDeleted, work);
        const bool parked = whole && fireSignalService(text, s);
        result = parked;
        text << "(" << selected.size() << "-" << deleted.size() << "?" << notDeleted.size() << ")";
        failed.insert(failed.end(), notDeleted.begin(), notDeleted.end());
        previous = deleted;
        if (!parked)
            break;
    }
    if ((work & 1) && command == CVaultEvents::CommandNone)
        command = CVaultEvents::CommandWrite;
    text << ") " << text::kIn.data() << msSince(start) << text::kMs.data();
    return result;
}

bool CStdServiceVaultEvents::deleteSegments(const CString& folder, const ThreadVector<LONGLONG>& selected,
                                            ThreadVector<LONGLONG>& deleted, ThreadVector<LONGLONG>& notDeleted,
                                            DWORD& work)
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    bool halted = false;
    ThreadVector<LONGLONG> keys(selected);
    std::sort(keys.begin(), keys.end());
    for (LONGLONG key : keys) {
        if (stopped()) {
            halted = true;
            break;
        }
        const CString name = PullOfSegment::SegmentName(folder, key);
        // A file already gone counts as deleted: the map catches up.
        if (detail::removeFile(name)) {
            deleted.push_back(key);
        } else {
            ReportApiError(GetLastError(), name, text::kDeleteFile.data(), 1);
            notDeleted.push_back(key);
        }
        work |= 1;
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    return !halted;
}

bool CStdServiceVaultEvents::scanSegmentFiles(PassText& text, ThreadKeyMap& found, bool primary,
                                              const CString& folder)
{
    const ULONGLONG start = GetTickCount64();
    const LONGLONG now = _Now().m_Ticks;
    bool halted = false;
    for (const std::string& name : detail::listFiles(folder, ".dat")) {
        const std::string head = name.substr(0, name.find('.'));
        LONGLONG time = 0;
        ULONGLONG size = 0;
        const CString path = folder + "\\" + name.c_str();
        if (detail::parseHexTime(head, time) && time != 0 && time <= now && detail::fileSize(path, size) &&
            size % sizeof(CValueEvent) == 0) {
            const ULONGLONG count = size / sizeof(CValueEvent);
            // Files the vault could never load are left out of the map.
            if (count >= 1 && count <= kMaxEventsPerSegment)
                found[time] = DWORD(count) | (primary ? 0u : DWORD(CState::Unconfirmed));
        }
        if (stopped()) {
            halted = true;
            break;
        }
    }
    text << text::kFound.data() << found.size() << text::kIn.data() << msSince(start) << text::kMs.data();
    if (halted)
        text << text::kInterrupted.data();
    return !halted;
}

bool CStdServiceVaultEvents::rebuild(PassText& text, const Snapshot& s, DWORD& work)
{
    CVaultEvents* vault = s.vault;
    const ULONGLONG start = GetTickCount64();
    const CString folder = vault->Folder();
    const bool primary = vault->IsOriginal() != 0;
    ThreadKeyMap snapshot(vault->Map().begin(), vault->Map().end());
    clearSignalService(text, CVaultEvents::CommandNone);
    // A failed index is what a process that ended inside file work leaves: the pools' index may
    // lag behind the pool files too.
    DWORD pools = 0;
    if (primary)
        PullOfSegment::RecoverZipIndex(folder, pools);
    work |= pools;
    ThreadKeyMap found;
    if (!scanSegmentFiles(text, found, primary, folder))
        return false;
    ThreadVector<std::pair<LONGLONG, DWORD>> added, changed;
    ThreadVector<LONGLONG> gone;
    for (const auto& [time, state] : found) {
        const auto it = snapshot.find(time);
        if (it == snapshot.end())
            added.emplace_back(time, state);
        else if (CState(it->second).Count() != CState(state).Count())
            changed.emplace_back(time, state);
    }
    for (const auto& [time, state] : snapshot) {
        if (!found.count(time))
            gone.push_back(time);
    }
    text << "(" << added.size() << "," << changed.size() << "," << gone.size() << ")";
    if (!fireSignalService(text, s))
        return true;
    auto& map = vault->Map();
    for (const auto& [time, state] : added)
        map.emplace(time, state);
    for (const auto& [time, state] : changed) {
        auto it = map.find(time);
        if (it != map.end() && CState(it->second).Count() == CState(snapshot[time]).Count())
            it->second = state;
    }
    // The owner wrote on while the folder was listed: an entry it changed since the snapshot,
    // or whose file exists by now (a segment closed meanwhile), is not gone.
    for (LONGLONG time : gone) {
        auto it = map.find(time);
        if (it == map.end() || it->second != snapshot[time])
            continue;
        if (detail::fileExists(PullOfSegment::SegmentName(folder, time)))
            continue;
        map.erase(it);
    }
    if (pools & 1) {
        CTimeUlvoRange range;
        if (PullOfSegment::ReadZipRange(folder, range))
            vault->SetRangeZip(range);
    }
    vault->ClearIndexFail();
    vault->IndexChg();
    work |= 1;
    CVaultEvents::ECommand command = CVaultEvents::CommandWrite;
    scan(text, s, command, work);
    text << ") " << text::kIn.data() << msSince(start) << text::kMs.data();
    return true;
}

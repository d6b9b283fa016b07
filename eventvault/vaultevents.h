#pragma once
// CVaultEvents: the base of both kinds of event vault. A vault keeps the value events of one
// stream (readers name it by a parameter id) cut into segments (segmentevents.h), holds an
// ordered map of all its segments, keeps that map in an index file beside its folder, answers
// readers segment by segment, and offers the predicates by which the vault service
// (CreateServiceVaultEvents) decides when to write the index, close the vault, zip old days and
// utilise what is too old. The primary vault (vaultorig.h) writes events; the copy vault
// (vaultcopy.h) mirrors a primary held elsewhere.
//
// Files of a vault (F = CControllerVaultEvents::GetFolder, without a trailing "\"):
//   F\<start>.dat   segment files (segmentevents.h)
//   F.Index         the index, beside the folder: 12-byte records (start time i64, state u32),
//                   one per map entry, ascending, no header. It exists only while it matches the
//                   map: the first change renames it to F.~Index, and WriteIndex writes F.Index
//                   again (through a temporary file and a rename) and removes F.~Index. A vault
//                   that finds only F.~Index at its start, or an index it cannot read, works with
//                   what it could load, sets its index-failed flag, and the service rebuilds the
//                   map from the segment files.
//   F\zip           pools of zipped days (primary vaults; pool.h)
//   F\aside         files the vault will not use but does not delete: segments dated in the
//                   future at start, segment files that cannot be read when their day is zipped
//
// Threads: a vault belongs to one owner thread; every operation runs there, except that the
// service thread works on it while the owner is parked in IServiceVaultEvents::OnSignal. The
// vault takes no locks.
//
// Calling order:
//     MyVault vault(...);                 // derived from CVaultEventsOrig or CVaultEventsCopy
//     vault.Create(&controller);          // loads the index; ends with AfterCreate
//     service->Attach(&vault);            // the service housekeeps it from now on
//     ... reads and inserts on the owner thread ...
//     vault.Release();                    // detaches, writes the index
//
// Results are int: 1 success, 0 failure, unless said otherwise. Failures are reported through
// ReportUlvoError / ReportApiError (targets 1 to 3) and the Trace hooks.
#include "eventvault/eventvault_api.h"
#include "eventvault/vaultspace.h"
#include "platform/mfc/cstring.h"
#include "runtime/basetypes/timeulvo.h"

#include <atomic>

class CVaultEvents;
class CTaskReadHistory;
class IServiceVaultEvents;

// Supplied by the vault's user. All operations are called on the vault's owner thread, except
// GetFolder and GetSecondFolder, which the service thread also calls.
class EVENTVAULT_API CControllerVaultEvents {
public:
    // The vault is idle and may be closed; `data` is the vault's data word (RefData).
    virtual void CloseVault(DWORD data) = 0;
    // Called at the end of AfterCreate.
    virtual void OnVaultCreated(CVaultEvents* vault) = 0;
    // The vault's folder without a trailing "\"; every file name of the vault is built from it.
    virtual void GetFolder(CVaultEvents* vault, CString& folder) = 0;
    // A second folder whose pools are searched too; may be empty.
    virtual void GetSecondFolder(CVaultEvents* vault, CString& folder) = 0;
    // A copy vault asks its source for a segment; nonzero when the request was taken.
    virtual int RequestSegment(CVaultEvents* vault, VaultEventSpace::CContextVaultEvents* context) = 0;
    // A GetSegment for this context has finished (also for queued contexts, later).
    virtual void OnSegmentDone(CVaultEvents* vault, VaultEventSpace::CContextVaultEvents* context) = 0;
    // Not called by the library; free for the user. Answers 0 here.
    virtual int Extension(CVaultEvents* vault, void* argument);
    virtual ~CControllerVaultEvents();
};

// History read task (GetHistory). The answer callback's first virtual operation receives each
// answer; the task's other fields belong to its creator.
class EVENTVAULT_API CAnswerReadHistory {
public:
    virtual void Answer(CString text, CString body, CTaskReadHistory* task, int final) = 0;
    virtual ~CAnswerReadHistory();
};

class EVENTVAULT_API CTaskReadHistory {
public:
    CString m_Request;              // the vault looks for "serial" and "vector" in it
    CTimeUlvo m_From;               // start of the wanted span
    CTimeUlvo m_To;                 // end of the wanted span, 0 = no end
    CAnswerReadHistory* m_pAnswer = nullptr;
};

class EVENTVAULT_API CVaultEvents {
public:
    using CKey = VaultEventSpace::CKey;
    using CState = VaultEventSpace::CState;
    using CContext = VaultEventSpace::CContextVaultEvents;
    using CIterator = VaultEventSpace::CIterator;
    using CMapSegments = VaultEventSpace::CMapSegments;

    // Commands of the service, run on the owner thread by OnAfterSignalService.
    enum ECommand : int { CommandNone = 0, CommandWrite = 1, CommandClose = 2, CommandError = 3 };
    // Flag bits.
    enum : DWORD { FlagIndexChanged = 1, FlagIndexFailed = 2 };

    CVaultEvents();
    CVaultEvents(const CVaultEvents& other);
    CVaultEvents& operator=(const CVaultEvents& other);

    // ---- virtual operations, in slot order

    // 0: a segment from the pools as a vector; the base gives a null vector and 0.
    virtual int GetFromZip(CKey& want, CKey& found, CVectorEvent*& vector);
    // 1: 1 for a primary vault.
    virtual int IsOriginal();
    // 2, 3: the roll-over limit of segments (the base: nothing; 0xFFFFFFFF).
    virtual void SetEventPerSegment(unsigned count);
    virtual unsigned GetEventPerSegment();
    // 4: writes the open segment (primary).
    virtual void FlushData();
    // 5: writes the index when the map changed since the last write; see the file comment. 1
    // when the index is in step with the map afterwards, 0 when the write failed (reported; the
    // changed flag stays, so the next write tries again).
    virtual int WriteIndex();
    // 6: creates the vault over the controller's folder (the controller must not be null);
    // releases first. 1 when the controller is set.
    virtual int Create(CControllerVaultEvents* controller);
    // 7: makes the zip folder (primary) and tells the controller. 1.
    virtual int AfterCreate();
    // 8: leaves the service. 1.
    virtual int BeforeRelease();
    // 9: BeforeRelease, WriteIndex, empty map, no controller. 1.
    virtual int Release();
    // 10-13: the entry that starts exactly at the time (0 when none). The setters do not mark
    // the index changed.
    virtual int GetState(const CTimeUlvo& time, CState& state);
    virtual int SetState(const CTimeUlvo& time, CState state);
    virtual int GetKey(CKey& key);
    virtual int SetKey(const CKey& key);
    // 14: the search of the map, VaultEventSpace::EResultSearchVault.
    virtual int Find(const CTimeUlvo& time, CIterator& it);
    // 15: nonzero when the current key's event count is not 0.
    virtual int VerifyKey(CContext* context);
    // 16: the first segment for a time: 1 and `key` when one holds or follows it within the
    // map; 0 with `key` the first entry (time before it) or zeros (empty map).
    virtual int FindFirst(const CTimeUlvo& time, CKey& key, CIterator& it);
    // 17: the segment after the iterator's.
    virtual int FindNext(CContext* context, CIterator& it);
    // 18: the segment for the context's wanted time (the first one when the time is before it).
    virtual int FindSegment(CContext* context, CIterator& it);
    // 19: loads the segment the context asks for into its train.
    virtual int GetSegment(CContext* context);
    // 20, 21: file names.
    virtual CString& CreateNameSegment(CString& name, const CTimeUlvo& time);
    virtual CString& CreateNameIndex(CString& name);
    // 22: records a segment key (called by segments). 1.
    virtual int Register(const CKey& key);
    // 23-25: hooks for the user; nothing here.
    virtual void Trace(const char* text, const char* text2, int colour);
    virtual void Trace(const char* text, int colour);
    virtual void Dump();
    // 26: idle for more than 120 s (on the time scale).
    virtual int CanClose();
    // 27: the oldest day of the map is ready for zipping.
    virtual int CanZip();
    // 28: days the vault keeps (10).
    virtual unsigned GetCountMaxDays();
    // 29: "Безымянный".
    virtual const char* GetNameVault();
    // 30: the map is too long (base rule; the primary: utilisation is due).
    virtual int IsOverflow();
    // 31, 32: the span of the pools (the base: the argument unchanged; nothing).
    virtual CTimeUlvoRange& GetRangeZip(CTimeUlvoRange& range);
    virtual void SetRangeZip(CTimeUlvoRange& range);
    // 33: {first start, last start} of the map ({0, 0} when empty).
    virtual CTimeUlvoRange& GetRangeMap(CTimeUlvoRange& range);
    // 34: nothing here (primary: stores the next compression time).
    virtual void SetNextCompress(CTimeUlvo& time);
    // 35
    virtual ~CVaultEvents();
    // 36: history answers. 1.
    virtual int GetHistory(CTaskReadHistory* task);

    // ---- other operations

    int IsCreated() const { return m_pController != nullptr; }
    int IsEmpty() const { return m_pController == nullptr; }
    int IsIndexChg() const { return (m_Flags & FlagIndexChanged) != 0; }
    int IsIndexFail() const { return (m_Flags & FlagIndexFailed) != 0; }
    void ClearIndexChg() { m_Flags &= ~DWORD(FlagIndexChanged); }
    void ClearIndexFail() { m_Flags &= ~DWORD(FlagIndexFailed); }
    // Marks the map changed: the first time after a write renames F.Index to F.~Index.
    void IndexChg();
    CMapSegments& Map() { return m_Map; }
    DWORD& RefData() { return m_Data; }
    const DWORD& ValData() const { return m_Data; }
    CControllerVaultEvents* Controller() const { return m_pController; }
    IServiceVaultEvents* Service() const { return m_pService.load(); }
    // Appends `length` raw bytes (zero bytes included).
    static void AddString(CString& text, const char* bytes, int length);
    // Called by the service (the pointer is atomic: a stopping service clears it from its own
    // thread).
    void AfterServiceAttach(IServiceVaultEvents* service) { m_pService.store(service); }
    void BeforeServiceDetach() { m_pService.store(nullptr); }
    // 1 when the index changed and more than 5 minutes (time scale) passed since the last write.
    int CanWriteIndex();
    int Erase(const CTimeUlvo& from, const CTimeUlvo& to) { return 1; }
    int FindState(CIterator& it, const CTimeUlvo& time, CState& state);
    CState& SeekState(CIterator& it, const CTimeUlvo& time, CState& state);
    CState& WriteState(CIterator& it, CState& state);
    // Whole days between the first and the last start of GetRangeMap.
    unsigned GetCountDays();
    // Runs a service command on the owner thread: 1 writes (FlushData, WriteIndex), 2 asks the
    // controller to close the vault.
    void OnAfterSignalService(ECommand command);
    // The statistics line to Trace.
    void Statistica();
    // The folder (the controller's answer).
    CString Folder();
    // Time of the last access (read or insertion) and of the last index write.
    CTimeUlvo LastAccess() const { return m_LastAccess; }
    CTimeUlvo LastIndexWrite() const { return m_LastIndexWrite; }
    void Touch();

protected:
    // The search of GetSegment step 3: the current key when the next flag is clear or the
    // second-chance flag set and the base VerifyKey accepts it, else FindNext.
    int chooseSegment(CContext* context, CIterator& it);
    // End of every GetSegment: end key, OnSegmentDone, last access.
    void finishSegment(CContext* context);
    // Loads the segment file of the current key into the context (state zeroed on failure).
    int loadSegmentFile(CContext* context);
    // Seconds since `since` on the time scale (whole seconds).
    static LONGLONG scaledSecondsSince(const CTimeUlvo& since);

public:
    CMapSegments m_Map;
    CControllerVaultEvents* m_pController = nullptr;
    std::atomic<IServiceVaultEvents*> m_pService{nullptr};
    DWORD m_Data = 0;
    CTimeUlvo m_LastAccess;
    CTimeUlvo m_LastIndexWrite;
    DWORD m_Flags = 0;
    CTimeUlvo m_NextCompress;
};

// Supplied by the user of the service.
class EVENTVAULT_API IOwnerVaultEvents {
public:
    // Nonzero when the owner thread will call IServiceVaultEvents::OnSignal soon.
    virtual int RequestSignal() = 0;

protected:
    ~IOwnerVaultEvents() = default;
};

// The vault service (CreateServiceVaultEvents).
class EVENTVAULT_API IServiceVaultEvents {
public:
    // The vault's user, after Create: the service housekeeps the vault from now on.
    virtual void Attach(CVaultEvents* vault) = 0;
    // CVaultEvents::BeforeRelease: the service never touches the vault again.
    virtual void Detach(CVaultEvents* vault) = 0;
    // Stops the service and destroys it; returns within about 20 s. An owner parked in OnSignal
    // is released with command 0. The pointer is invalid afterwards.
    virtual void Release() = 0;
    // On the owner thread after IOwnerVaultEvents::RequestSignal: parks until the service
    // releases it, then runs the service's command on the vault it worked on.
    virtual void OnSignal() = 0;
    // A line on the service's trace page.
    virtual void Trace(const char* text, const char* text2, int colour) = 0;
    virtual void Trace(const char* text, int colour) = 0;

protected:
    ~IServiceVaultEvents() = default;
};

// Starts the vault service for `owner`; null when its thread cannot be started.
EVENTVAULT_API IServiceVaultEvents* CreateServiceVaultEvents(IOwnerVaultEvents* owner);

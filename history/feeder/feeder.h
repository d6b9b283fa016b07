#pragma once
// HistoryFeeder, the history controller: a device on the device thread template whose frame
// follows the data server's archive and parameter lists, subscribes every archived parameter
// (CPar), thins its events in its container (CContainerEvent) and hands them, as trains, to the
// long-term storage through the event ring (LGST mode, the default), announcing each parameter
// first with "cmd=create" through the service point router.
//
// Objects and their owners (all on the device thread, from its private heap):
//   CMainFrame  owns the CArc objects (map by archive id), the list clients, the vault
//               descriptions and the ring writer;
//   CArc        one per archive id: the registered CPar (not owned), the queue of CPar with new
//               events, its CSignal (owned) while the record names a signal parameter;
//   CPar        one per enabled parameter of the list, owned by the parameter list's item (its
//               record object creates and deletes it); registers itself with its archive;
//   CSignal     follows a signal parameter's state and opens the send windows of its archive.
//
// Messages of the frame: 1429 ready; 1443 archive-list batch; 1464 parameter-list batch; 1485
// parameter batch of every CPar; 1493 + offset single notices of a CSignal; timers 2002 (2 s:
// every open archive's pass) and 2003 (60 s).
#include "history/feeder/containerevent.h"
#include "history/feeder/segment.h"
#include "platform/storageserver/srvstorage.h"
#include "history/threaddevice/threaddevice.h"
#include "runtime/aids/listclients.h"
#include "runtime/aids/parameter.h"
#include "runtime/aids/threadheap.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class IServicePointRouter;
namespace ulvo {
class ITracePage;
}
namespace norvane::communication::mmf {
class mmf_datastream_writer;
}

namespace historyfeeder {

constexpr UINT WM_FEEDER_INITIALIZE = 1429;
constexpr UINT kListArcBase = 1430;
constexpr UINT kListParBase = 1451;
constexpr UINT kParBase = 1472;
constexpr UINT kSignalBase = 1493;
constexpr UINT kBatchOffset = 13;
constexpr UINT_PTR ID_TIMER_ARCHIVE = 2002;
constexpr UINT_PTR ID_TIMER_STORAGE = 2003;
constexpr unsigned kNoArchive = 0xFFFFFFFFu;


class CMainFrame;
class CArc;
class CSignal;

// The 64-byte vault description sent to a storage (kept in a 72-byte block per parameter).
#pragma pack(push, 1)
struct CVaultDescription {
    std::uint32_t gid;
    std::uint32_t eventPerRecord;
    char name[40];
    std::uint32_t zero[2];
    std::uint32_t daysForOrig;
    std::uint32_t daysForCopy;
};
#pragma pack(pop)
static_assert(sizeof(CVaultDescription) == 64);

// The parameter identifier as stored: a station part of 0 means this station (with bit 15 set).
std::uint32_t NormalizeGid(std::uint32_t gid);

class CPar : public CParameter, public IContainerOwner, public OnThreadHeap {
public:
    CPar(CMainFrame* frame, CDescribeOfParameter* record);
    ~CPar() override;

    int AfterCreate(void* user) override;
    int BeforeRelease() override;

    void OnValue(const CValueEvent& e);
    void OnVector(CVectorEvent* v);
    void Flush(bool final);
    void Clear();
    int SendWindow(const CTimeUlvoRange& keep, const CTimeUlvoRange& send);
    void OnTimer();
    void SetDuplicatePeriod(const CDescribeOfArchive* record);
    void VerifyDescribe(CDescribeOfParameter* record);
    bool UpdatePropertyVault(CVaultDescription& vault);
    void Trace(const char* text);
    std::uint32_t Gid() const;

    // What the parameter keeps of the item's record (the list's record may go first), refreshed by
    // VerifyDescribe.
    const CGID_Par& ParGid() const { return m_ParGid; }
    std::uint32_t ArchiveId() const { return m_ArchiveId; }
    std::uint32_t Type() const { return m_Type; }
    const char* Name() const { return m_Names ? m_Names.get() : ""; }
    const char* ShortName() const { return m_Names ? m_Names.get() + m_ShortAt : ""; }

    // IContainerOwner
    std::uint32_t ContainerType() const override { return m_Type; }
    const char* ContainerName() const override { return Name(); }
    const char* ContainerShortName() const override { return ShortName(); }
    void SendTrain(CShortTrainVectorEvent& train) override;

    CMainFrame* m_pFrame;
    CArc* m_pArc = nullptr;
    CContainerEvent m_Container;
    bool m_bQueued = false;
    std::uint32_t m_ArcIndex = 0; // the place in m_pArc->m_Pars

private:
    void TakeRecord(const CDescribeOfParameter* record);

    CGID_Par m_ParGid;
    std::uint32_t m_ArchiveId = 0;
    std::uint32_t m_Type = 0;
    // The name and the short name, each ended by a zero, in one block sized to them.
    std::unique_ptr<char[]> m_Names;
    std::uint32_t m_ShortAt = 0;
};

class CSignal : public CParameter, public OnThreadHeap {
public:
    enum State { Idle = 0, CancelPending = 1, Fired = 2 };
    explicit CSignal(CArc* arc);
    ~CSignal() override;

    void SetGid(std::uint32_t gid);
    int AfterCreate(void* user) override;
    int BeforeRelease() override;
    void ChangeState(const CValueEvent& e);
    void OnTimer();

    void Fire(LONGLONG t);
    void Cancel(LONGLONG t);
    void Write(LONGLONG t, std::uint32_t value);
    void Trace(const char* text);
    const char* Name() const;

    CArc* m_pArc;
    std::uint32_t m_Gid = 0xFFFFFFFFu;
    LONGLONG m_Before = 0, m_After = 0, m_Max = 0;
    State m_State = Idle;
    bool m_OwnOutput = false;
    LONGLONG m_Deadline = 0, m_FireTime = 0;
    CTimeUlvoRange m_Send, m_Keep;
};

class CArc : public OnThreadHeap {
public:
    CArc(std::uint32_t id, CMainFrame* frame);
    ~CArc();

    void SetDescribe(CDescribeOfArchive* record);
    void OnOpen();
    void OnClose();
    void UpdateSignal();
    void RegisterPar(CPar* p);
    void UnregisterPar(CPar* p, bool flush);
    void QueuePar(CPar* p);
    void UnqueuePar(CPar* p);
    void OnTimer();
    void Flush();
    void SendWindow(const CTimeUlvoRange& keep, const CTimeUlvoRange& send);
    void Trace(const char* name, const char* text);
    bool IsOpen() const { return m_pRecord != nullptr; }

    std::uint32_t m_Id;
    CDescribeOfArchive* m_pRecord = nullptr;
    CSignal* m_pSignal = nullptr;
    ulvo::ITracePage* m_pPage = nullptr;
    CMainFrame* m_pFrame;
    // The registered parameters, in no order; each knows its place (CPar::m_ArcIndex).
    std::vector<CPar*, HeapThreadAllocator<CPar*>> m_Pars;
    std::deque<CPar*, HeapThreadAllocator<CPar*>> m_Queue;
    std::uint32_t m_EventPerRecord = 0, m_DaysForOrig = 0, m_DaysForCopy = 0;
    std::uint32_t m_DuplicatePeriod = 1000;
    bool m_bQueuedInFrame = false;
    std::string m_Name;
};

// The base of the two lists' record objects. The data server's own threads (its loader, its
// journal) and other clients of the list read and commit the same records while the feeder works,
// under the store's lock; so the feeder never reads or changes a live record: it reads a copy taken
// under that lock and sets its working mark through a copy committed under it.
class CListCopyRecord : public CListItemsEx_Base::CRecordBase {
public:
    explicit CListCopyRecord(EInterface kind) : m_Kind(kind) {}
    ~CListCopyRecord() override;
    CListCopyRecord(const CListCopyRecord&) = delete;
    CListCopyRecord& operator=(const CListCopyRecord&) = delete;

protected:
    // The found item's record as it is now, copied into this object's own record (valid until the
    // next call); null when the item has no record left or the copy failed. The item becomes the
    // list's current one.
    CDescribe* TakeCopy();
    // Sets or clears the working mark of the found item's record on a fresh copy and commits it;
    // nothing when the mark already is so or the item has no record left.
    void MarkWorking(bool on);

private:
    EInterface m_Kind;
    CDescribe* m_pCopy = nullptr;
};

// A record object whose item exists while its record is enabled for work: an added or changed
// record creates or releases it, a deleted one releases it, and a change that does neither hands
// the record to the item (Refresh).
class CListWorkingRecord : public CListCopyRecord {
public:
    using CListCopyRecord::CListCopyRecord;
    void OnAdded(void* owner) override;
    void OnDeleted(void* owner) override;
    void OnChanged(void* owner) override;

protected:
    // The item, when there is one, takes the changed record `copy`.
    virtual void Refresh(CDescribe* copy) = 0;
};

// The record objects of the two lists: they create and release the archive binding and the CPar
// of each item.
class CListArcRecord : public CListWorkingRecord {
public:
    CListArcRecord() : CListWorkingRecord(IDI_EDescribeOfArchive) {}
    int Create(void* owner) override;
    int Release(void* owner) override;

protected:
    void Refresh(CDescribe* copy) override;
};
class CListParRecord : public CListWorkingRecord {
public:
    CListParRecord() : CListWorkingRecord(IDI_EDescribeOfParameter) {}
    int Create(void* owner) override;
    int Release(void* owner) override;

protected:
    void Refresh(CDescribe* copy) override;
};

class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame>, public srvstorage::ISrvStorageClient {
public:
    CMainFrame();
    ~CMainFrame() override;

    // ISrvStorageClient (from the storage server's thread)
    void OnConnected() override;
    void OnDisconnected() override;
    srvstorage::IHistoryAssemblerAsSrvStorageClient* GetHistoryClient() override { return nullptr; }
    bool ConnectStorage();
    void DisconnectStorage();

    BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnDeviceTimer() override;

    CArc* GetArc(std::uint32_t id, CDescribeOfArchive* record = nullptr);
    void QueueArc(CArc* a);
    void UnqueueArc(CArc* a);
    void AddOpenArc(CArc* a) { m_OpenArcs.insert(a); }
    void RemoveOpenArc(CArc* a) { m_OpenArcs.erase(a); }
    void AddPar(CPar* p);
    void RemovePar(CPar* p);
    bool VerifyPar(CPar* p) const { return std::binary_search(m_Pars.begin(), m_Pars.end(), p, std::less<CPar*>()); }
    void UpdateVault(CPar* p);
    void SendLgstCreate(CPar* p, bool resync);
    void SendArchive(std::uint32_t gid, CShortTrainVectorEvent& train);
    void SendVaultDescription(const CVaultDescription& vault);
    IServicePointRouter* Router();
    HWND Window() const { return m_hWnd.load(); }

    std::uint32_t m_FixedArchive = kNoArchive;
    bool m_Lgst = true;
    bool m_Resync = false;

private:
    void OnDeviceInitialized();
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    void OnListBatch(LPARAM lParam, bool archives);
    void OnStreamParameter(LPARAM lParam);
    void OnStreamSignal(UINT message, WPARAM wParam, LPARAM lParam);
    void DeleteArcs();

    std::map<std::uint32_t, CArc*> m_Arcs;
    std::set<CArc*> m_QueuedArcs;
    std::set<CArc*> m_OpenArcs;
    std::map<std::uint32_t, CVaultDescription> m_Vaults;
    // A 64-bit digest of the last "cmd=create" of each parameter: the text itself is ten times
    // larger, and two different texts of one parameter sharing a digest is not to be expected.
    // Both sorted arrays: one place per parameter where a tree would hold a node of 48 bytes.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> m_Announced; // by gid
    std::vector<CPar*> m_Pars;                                         // by address
    CListItemsEx_Base m_ListArc{0x6000};
    CListItemsEx_Base m_ListPar{0x6000};
    bool m_ListsMade = false;
    IServicePointRouter* m_pRouter = nullptr;
    CString m_StatusLgst;
    norvane::communication::mmf::mmf_datastream_writer* m_pWriter = nullptr;
    ophysicalstream m_Segment;
    srvstorage::ISrvStorageFeed* m_pStorage = nullptr;
    // Trains kept while no router is known (their streams, in order).
    struct WaitingTrain {
        std::uint32_t gid;
        std::vector<unsigned char> stream;
    };
    std::deque<WaitingTrain> m_Waiting;
    std::size_t m_WaitingBytes = 0;
    void PushTrain(std::uint32_t gid, const std::vector<unsigned char>& stream);
};

// The frame of the calling device thread (null elsewhere).
CMainFrame* ThreadFrame();

} // namespace historyfeeder

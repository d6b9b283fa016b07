// The history assembler's device, frame and answer building.
#include "history/assembler/assembler.h"

#include "history/threaddevice/threaddevice.h"
#include "platform/storageserver/srvstorage.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/range.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace historyassembler {

namespace {

using runtime::detail::cp1251;
using srvstorage::HistoryQuery;

constexpr const char* kComponent = "HistoryAssembler";
// The messages that go through Send carry the address of an int answer in lParam. The query-data,
// connected and disconnected messages carry 0 there, so their handlers must not write an answer.
constexpr UINT kGetHistory = 1429;
constexpr UINT kAbortHistory = 1430;
constexpr UINT kQueryData = 1432;
constexpr UINT kStorageConnected = 1433;
constexpr UINT kStorageDisconnected = 1434;
constexpr UINT kConnectClient = 1435;
constexpr UINT kCloseServer = 1436;
constexpr UINT_PTR ID_TIMER_IDLE = 2003;

constexpr auto kNoStorage = cp1251(u8"Хранилище не найдено при запросе");
constexpr auto kRefused = cp1251(u8"Хранилище отклонило запрос");
constexpr auto kNotFound = cp1251(u8"Запрос не найден ");
constexpr auto kEof = cp1251(u8"Посылаем eof");
constexpr auto kByOwner = cp1251(u8"Финал по требованию владельца");
constexpr auto kByDisconnect = cp1251(u8"Финал по отключению от сервера");
constexpr auto kIdle = cp1251(u8"До отключения от хранилища осталось ");
constexpr auto kDisconnectFault = cp1251(u8"Искл сит при попытке отключения от хранилища");

const ulvo::TraceColor kErrorColor = ulvo::TraceColor(RGB(255, 128, 128));
const ulvo::TraceColor kGreen = ulvo::TraceColor(RGB(0, 255, 0));

// Numbers each hand-over of a record to the storage, continuations included, so one request can
// use several numbers. The first is 0.
std::atomic<std::uint32_t> g_sendNumber{0};

} // namespace

// The window of the device thread, where all requests are kept. Calls from other threads are
// turned into window messages, so the request set, the storage pointer, the client and the idle
// counter need no lock. A request's record is made in OnGetHistory, goes to the storage, comes
// back through OnQueryReady, and either goes out again for its next part or is freed.
class CMainFrame : public CDeviceFrameWindowImpl<CMainFrame>,
                   public srvstorage::IHistoryAssemblerAsSrvStorageClient,
                   public IHistoryAssemblerServer {
public:
    ~CMainFrame() override = default;

    // ---- calls from other threads
    int Send(UINT message, WPARAM wParam)
    {
        // The handle is read once, so the test and the call use the same value.
        const HWND window = m_hWnd.load();
        if (m_bClosing || !window)
            return 0;
        // SendMessage returns after the device thread has handled the message, so the handler can
        // write into this local.
        int answer = 1;
        ::SendMessageA(window, message, wParam, reinterpret_cast<LPARAM>(&answer));
        return answer;
    }
    // The request needs to live only for the duration of the call, because OnGetHistory copies its
    // fields into a record of its own.
    int GetHistory(void* request) override { return Send(kGetHistory, reinterpret_cast<WPARAM>(request)); }
    int AbortHistory(void* owner) override { return Send(kAbortHistory, reinterpret_cast<WPARAM>(owner)); }
    int CloseHistoryAssemblerServer() override { return Send(kCloseServer, 0); }
    int Connect(IHistoryAssemblerClient* client) { return Send(kConnectClient, reinterpret_cast<WPARAM>(client)); }

    void OnConnected() override
    {
        if (HWND window = m_hWnd.load())
            ::PostMessageA(window, kStorageConnected, 0, 0);
    }
    void OnDisconnected() override
    {
        // Sent and not posted: when the call returns, the frame has dropped its storage pointer
        // and freed its records.
        if (HWND window = m_hWnd.load())
            ::SendMessageA(window, kStorageDisconnected, 0, 0);
    }
    srvstorage::IHistoryAssemblerAsSrvStorageClient* GetHistoryClient() override { return this; }
    // Posted also for the record in hand: a continuation asked while its answer is still being
    // built can come back at once, and without its message the request would never end.
    int OnQueryReady(HistoryQuery* query) override
    {
        const HWND window = m_hWnd.load();
        // The answer 0 means that no message was queued, so the frame will not handle this record.
        return window && ::PostMessageA(window, kQueryData, reinterpret_cast<WPARAM>(query), 0) ? 1 : 0;
    }

    // ---- the device thread
    BOOL ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        result = 0;
        int* answer = reinterpret_cast<int*>(lParam);
        switch (message) {
        case WM_DEVICE_INITIALIZED:
            // One tick every 5 seconds; OnIdleTick counts in these ticks.
            SetTimer(ID_TIMER_IDLE, 5000);
            m_bInitialized = true;
            return FALSE;
        case WM_DESTROY:
            // The flag is set first, so that calls from other threads are answered 0 from here on.
            // Then the client is released from this server, and at last the storage, which ends
            // the requests still open.
            m_bClosing = true;
            InsideDisconnectClient(nullptr);
            KillTimer(ID_TIMER_IDLE);
            DisconnectStorage();
            return FALSE;
        case WM_TIMER:
            // Other timers are reported as not handled.
            if (wParam != ID_TIMER_IDLE)
                return FALSE;
            OnIdleTick();
            return TRUE;
        case kGetHistory:
            *answer = OnGetHistory(*reinterpret_cast<HistoryRequest*>(wParam));
            return TRUE;
        case kAbortHistory:
            *answer = OnAbortHistory(reinterpret_cast<void*>(wParam));
            return TRUE;
        case kQueryData:
            OnQueryData(reinterpret_cast<HistoryQuery*>(wParam));
            return TRUE;
        case kStorageConnected:
            ulvo::Tracer::traceThreadPage("Connected", kGreen);
            return TRUE;
        case kStorageDisconnected:
            OnStorageDisconnected();
            return TRUE;
        case kConnectClient:
            *answer = OnConnectClient(reinterpret_cast<IHistoryAssemblerClient*>(wParam));
            return TRUE;
        case kCloseServer:
            InsideDisconnectClient(answer);
            return TRUE;
        default:
            return FALSE;
        }
    }
    void OnDeviceTimer() override
    {
        // The device counts as executing while at least one request is open, including an aborted
        // one whose record has not come back yet.
        if (CThreadDeviceBase* device = Device()) {
            if (m_Queries.empty())
                device->NtfOwner_Sleeping();
            else
                device->NtfOwner_Executing();
        }
    }

private:
    bool ConnectStorage()
    {
        // The connection is made on the first request and reused until the idle countdown or a
        // disconnect clears it.
        if (m_pStorage)
            return true;
        CThreadDeviceBase* device = Device();
        IUlvoUnknown* found[20] = {};
        unsigned count = 20;
        if (!device || !static_cast<IOwnerIUDevice*>(device)->QueryInterface(ULVOIID{srvstorage::kSrvStorageId}, found, &count, nullptr))
            count = 0;
        // count goes in as the room in the array and comes back as the number found; the second
        // bound keeps the loop inside the array whatever comes back.
        for (unsigned i = 0; i < count && i < 20; ++i) {
            auto* storage = static_cast<srvstorage::ISrvStorage*>(found[i]);
            srvstorage::ISrvStorageHistory* history = nullptr;
            // The first server that grants a history interface is taken. The loop still runs on,
            // so that every pointer found is released.
            if (!m_pStorage && storage->ConnectHistory(this, &history) && history)
                m_pStorage = history;
            storage->Release();
        }
        if (!m_pStorage)
            ulvo::Tracer::traceThreadPage(cp1251(u8"Интерфейс Torvik_1 не найден!").data(), kErrorColor);
        return m_pStorage != nullptr;
    }

    void DisconnectStorage()
    {
        if (m_pStorage) {
            try {
                m_pStorage->Disconnect(this);
            } catch (...) {
                ReportUlvoError(kDisconnectFault.data(), kComponent, 3);
            }
        }
        // Reached after an exception as well, so the clean-up below always runs. If Disconnect
        // already called OnDisconnected back, the second clean-up finds no records and only
        // traces.
        m_pStorage = nullptr;
        OnStorageDisconnected();
    }

    // The storage server has let go of every record: answers already posted are handled, every
    // other open request gets its end mark, and all records are freed (none would come back).
    void OnStorageDisconnected()
    {
        // Cleared before the posted answers are handled, so that Continue sends no record back to
        // a storage that has let go.
        m_pStorage = nullptr;
        MSG msg;
        // The messages hold bare record pointers, so they must be taken out before the records are
        // deleted below. Only this message number is removed; the others stay queued.
        while (PeekMessageA(&msg, m_hWnd.load(), kQueryData, kQueryData, PM_REMOVE))
            OnQueryData(reinterpret_cast<HistoryQuery*>(msg.wParam));
        if (!m_Queries.empty()) {
            const std::string text = "DetachAllQueryHistory count=" + std::to_string(m_Queries.size());
            ReportUlvoError(text.c_str(), kComponent, 2);
            for (HistoryQuery* q : m_Queries) {
                // The end mark comes before the delete, as it reads the owner and the query number
                // from the record.
                FinalQuery(q, kByDisconnect.data());
                q->answer.Release();
                delete q;
            }
            m_Queries.clear();
        }
        ulvo::Tracer::traceThreadPage("Disconnected", kGreen);
    }

    static std::string RequestText(std::uint32_t gid, std::uint32_t number)
    {
        char text[20];
        // The number is shown as its low 15 bits, a dot and its high 16 bits: gid 0x00030005 with
        // query 7 gives "5.3 N7". Longer text is cut to 19 characters and stays terminated.
        std::snprintf(text, sizeof text, "%u.%u N%u", gid & 0x7FFF, gid >> 16, number);
        return text;
    }

    int OnGetHistory(const HistoryRequest& r)
    {
        ConnectStorage();
        const std::string text = RequestText(r.gid, r.queryNumber);
        if (!m_pStorage) {
            ulvo::Tracer::traceThreadPage(kNoStorage.data(), text.c_str(), kErrorColor);
            return 0;
        }
        auto* q = new HistoryQuery;
        q->gid = r.gid;
        // requestFrom is where the storage starts reading and moves with each continuation; from
        // and to are the bounds by which Build cuts the answer.
        q->requestFrom = r.from;
        q->owner = r.owner;
        q->sendNumber = g_sendNumber++;
        q->mode = r.mode;
        q->queryNumber = r.queryNumber;
        q->from = r.from;
        q->to = r.to;
        // Entered before the hand-over, because OnQueryData drops a record it does not find in the
        // set without answering its owner.
        m_Queries.insert(q);
        if (m_pStorage->QueryHistory(r.gid, q)) {
            // An accepted request stops a running idle countdown.
            m_Idle = 0;
            return 1;
        }
        // A refused record is still ours and is freed here. The owner gets no end mark; the
        // returned 0 tells the caller.
        m_Queries.erase(q);
        ulvo::Tracer::traceThreadPage(kRefused.data(), text.c_str(), kErrorColor);
        q->answer.Release();
        delete q;
        return 0;
    }

    // Gives the owner its end mark at most once, since the owner is cleared afterwards. The record
    // itself stays for the caller to free. An exception from the owner is swallowed so that this
    // clean-up can go on.
    void FinalQuery(HistoryQuery* q, const char* reason)
    {
        ulvo::Tracer::traceThreadPage("FinalQuery", reason, kGreen);
        if (auto* owner = static_cast<StorageRoot::CQueryOwner*>(q->owner)) {
            try {
                owner->HistoryEof(q->queryNumber);
            } catch (...) {
            }
            q->owner = nullptr;
        }
    }

    int OnAbortHistory(void* owner)
    {
        // The records stay in the set, because the storage may still be filling them; OnQueryData
        // frees each one when it comes back without an owner. A null owner is skipped, as it would
        // match requests that have already ended.
        if (owner)
            for (HistoryQuery* q : m_Queries)
                if (q->owner == owner)
                    FinalQuery(q, kByOwner.data());
        return 1;
    }

    void EndQuery(HistoryQuery* q)
    {
        // The end mark goes out only if the record was still in the set. The record is gone after
        // this method, so callers must not touch it again.
        if (m_Queries.erase(q))
            FinalQuery(q, kEof.data());
        q->answer.Release();
        delete q;
    }

    // Sends the record back for its following part; true when the storage server took it.
    bool Continue(HistoryQuery* q, bool finished)
    {
        // There is a following part only when next lies before end: next 500 with end 900 goes on
        // from 500, while next 900 with end 900 stops. Without a storage the request ends too.
        if (finished || q->next == 0 || q->next >= q->end || !m_pStorage)
            return false;
        q->requestFrom = q->next;
        // The mark returned with the last answer becomes the input of the next query. The answer
        // fields are then zeroed, so that old values cannot pass for the next answer's.
        q->continuationIn = q->continuationOut;
        q->continuationOut = 0;
        q->next = 0;
        q->end = 0;
        q->storageWord = 0;
        q->continuation = 1;
        q->sendNumber = g_sendNumber++;
        return m_pStorage->QueryHistory(q->gid, q) != 0;
    }

    void OnQueryData(HistoryQuery* q)
    {
        m_pCurrent = q;
        if (!m_Queries.count(q)) {
            ulvo::Tracer::traceCommonPage(kNotFound.data(), kErrorColor);
            q->answer.Release();
            delete q;
        } else if (!q->owner) {
            // The owner has had its end mark already, or the request never had one, so the record
            // is freed without a further call.
            m_Queries.erase(q);
            q->answer.Release();
            delete q;
        } else {
            // Take the newest vector of the answer; the rest of the train is given back.
            CVectorEvent* v = q->answer.IsEmpty() ? nullptr : q->answer.erase();
            while (v && !q->answer.IsEmpty()) {
                CVectorEvent* older = v;
                v = q->answer.erase();
                CVectorEvent::Release(&older, kComponent);
            }
            Build(q, v);
        }
        m_pCurrent = nullptr;
    }

    // Cuts one answer to the asked interval, hands it to the owner and ends the request if no part
    // follows. The next part is asked for before this one is built; its answer is only posted to
    // this same thread, so it is handled after Build returns and the parts keep their order.
    void Build(HistoryQuery* q, CVectorEvent* v)
    {
        bool kept = true; // the record stays with us (ended at the end of the build)
        if (!v || v->IsEmpty()) {
            // An empty part does not end the request as long as the storage names a following one.
            kept = !Continue(q, false);
            if (v)
                CVectorEvent::Release(&v, kComponent);
            if (kept)
                EndQuery(q);
            return;
        }
        const std::int64_t from = q->from, to = q->to;
        // Strictly later than `to`: with to = 100, a last event at 100 still asks for the next
        // part, one at 101 does not.
        const bool finished = LONGLONG(v->Last()->m_Time) > to;
        kept = !Continue(q, finished);
        CRangeEvent range(v);
        bool cut = false;
        const bool point = from == to;
        // The vector lies wholly before the interval, so only its last event is kept: with events
        // from 10 to 50 and from = 60, the one at 50. In the opposite case below, only the first
        // is kept.
        if (from > LONGLONG(range.Stop())) {
            range.first = range.last;
            cut = true;
        } else if (to < LONGLONG(range.Start())) {
            range.last = range.first;
            cut = true;
        } else {
            // The left cut applies to the first delivered part alone, as later ones continue from
            // where the previous one ended. A bound equal to the first or last event's time cuts
            // nothing.
            if (q->answerCount == 0 && from > LONGLONG(range.Start()) && from < LONGLONG(range.Stop())) {
                range.LeftMove(CTimeUlvo(from), point ? CEventUlvoBase::LeftInclusive : CEventUlvoBase::RightExclusive);
                cut = true;
            }
            // The left move can leave the range empty, and then there is no start or stop to
            // compare.
            if (!range.IsEmpty() && to > LONGLONG(range.Start()) && to < LONGLONG(range.Stop())) {
                range.RightMove(CTimeUlvo(to), point ? CEventUlvoBase::RightInclusive : CEventUlvoBase::LeftExclusive);
                cut = true;
            }
        }
        // A query for one moment in this mode starts again from the whole vector and replaces the
        // cuts made above. With events at 10, 20, 20 and 30, from = 20 gives both events at 20,
        // while from = 25 gives the one at 30. A moment outside the vector gives nothing.
        if (q->mode == 1 && point) {
            CRangeEvent all(v);
            if (from > LONGLONG(all.Stop()) || from < LONGLONG(all.Start())) {
                range.Empty();
            } else {
                CValueEvent* first = all.first;
                // The scan relies on events being in time order; from is not after the last one,
                // so it stops inside the vector.
                while (first <= all.last && LONGLONG(first->m_Time) < from)
                    ++first;
                CValueEvent* last = first;
                while (last + 1 <= all.last && LONGLONG((last + 1)->m_Time) == from)
                    ++last;
                range = CRangeEvent(first, last);
            }
            cut = true;
        }
        CVectorEvent* out = nullptr;
        // Modes 0 and 2 get the whole vector whatever was cut, and an uncut vector is passed on
        // without copying. Otherwise the range is copied first and the source released after,
        // since the range points into it.
        if (q->mode != 0 && q->mode != 2 && cut) {
            out = range.IsEmpty() ? nullptr : CVectorEvent::Create(range, kComponent);
            CVectorEvent::Release(&v, kComponent);
        } else {
            out = v;
        }
        if (out) {
            // The next part is measured against the last event kept in this one.
            q->from = LONGLONG(out->Last()->m_Time);
            // With this setting on, codes 3 and 7 reach the owner as 0; codes other than 0, 3 and
            // 7 are unchanged.
            if (CDescribeOfParameter::GetTranslateRefusal())
                for (unsigned i = 0; i < out->Count(); ++i) {
                    CStateObject& s = out->Vector()[i].m_State;
                    if (s.Code() == 0 || s.Code() == 3 || s.Code() == 7)
                        s.SetCode(0);
                }
            // Parts are numbered from 0 in order of delivery; a part that yields nothing takes no
            // number, so the owner sees no gap.
            out->Idx() = q->answerCount++;
            out->IdQuery() = q->queryNumber;
            if (auto* owner = static_cast<StorageRoot::CQueryOwner*>(q->owner)) {
                try {
                    owner->History(out);
                    // A normal return leaves the vector with the owner. After an exception, or
                    // without an owner, it is still ours and is released below.
                    out = nullptr;
                } catch (...) {
                }
            }
            if (out)
                CVectorEvent::Release(&out, kComponent);
        }
        // Comes after the delivery, so the end mark follows the data. When the storage took the
        // record back it must be left alone here.
        if (kept)
            EndQuery(q);
    }

    int OnConnectClient(IHistoryAssemblerClient* client)
    {
        // The new client has to accept this server before the old one is let go. A null client, or
        // one that declines, changes nothing and is still answered 1; only an exception gives 0.
        try {
            if (client && client->SetServer(this)) {
                // A client stored before is told that it is replaced.
                if (m_pClient && m_pClient != client)
                    m_pClient->ResetServer();
                m_pClient = client;
            }
            return 1;
        } catch (...) {
            ReportUlvoError("OnConnectClient", kComponent, 3);
            return 0;
        }
    }

    void InsideDisconnectClient(int* answer)
    {
        // answer is null when the window is being destroyed. It is set to 0 first, so an exception
        // from the client leaves that value.
        if (answer)
            *answer = 0;
        try {
            if (m_pClient) {
                m_pClient->ResetServer();
                m_pClient = nullptr;
            }
            if (answer)
                *answer = 1;
        } catch (...) {
            ReportUlvoError("InsideDisconnectClient", kComponent, 3);
        }
    }

    void OnIdleTick()
    {
        if (!m_pStorage)
            return;
        // The countdown starts at the first tick without open requests and drops to 4 in that same
        // tick, so the storage is let go at the fifth tick, 20 to 25 seconds after the last
        // request ended. Once started it no longer looks at the set; a new request stops it by
        // setting the counter to 0.
        if (m_Queries.empty() && m_Idle == 0)
            m_Idle = 5;
        if (m_Idle > 0) {
            --m_Idle;
            ulvo::Tracer::traceThreadPage(kIdle.data(), std::to_string(m_Idle).c_str(), kGreen);
            if (m_Idle == 0)
                DisconnectStorage();
        }
    }

    std::atomic<HistoryQuery*> m_pCurrent{nullptr};
    srvstorage::ISrvStorageHistory* m_pStorage = nullptr;
    // Owns the records of all open requests, including those the storage is working on.
    std::set<HistoryQuery*> m_Queries;
    // Ticks left until the storage is let go; 0 means that no countdown runs.
    int m_Idle = 0;
    IHistoryAssemblerClient* m_pClient = nullptr;
    // Atomic because Send reads it on the callers' threads.
    std::atomic<bool> m_bClosing{false};
};

namespace {

class CDevice;

// The interface of the lookup for 0x1000002, a part of the device.
class CAssemblerPart final : public IHistoryAssemblerDevice {
public:
    explicit CAssemblerPart(CDevice* device) : m_pDevice(device) {}
    int AddRef() override;
    int Release() override;
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    int ConnectClient(IHistoryAssemblerClient* client) override;

private:
    // A plain pointer is enough: the part is a member of the device, and its references are
    // counted by the device.
    CDevice* m_pDevice;
};

// The device object around the frame. It answers the assembler's identifier with its inner part
// and all others through the base, and passes a client on to the frame on the device thread.
class CDevice : public CThreadDeviceT<CDevice, CServerAdaptor<CServerEmpty>, CMainFrame, 6000> {
public:
    CDevice(IUlvoUnknown* outer, const char* name, LONG* counter) : CThreadDeviceT(outer, name, counter), m_Part(this)
    {
        Install(ULVOIID{kHistoryAssemblerId});
    }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (out && iid.number == kHistoryAssemblerId) {
            // The reference is taken on the device before the part is handed out; the caller's
            // Release on the part gives it back.
            AddRef();
            *out = &m_Part;
            return 1;
        }
        return CThreadDeviceT::QueryInterface(iid, out);
    }
    using CThreadDeviceT::QueryInterface;
    int ConnectClient(IHistoryAssemblerClient* client)
    {
        // A client may connect before anything else has started the device, so it is activated
        // here; if it is not initialized afterwards, the answer is 0.
        ActivateDevice();
        if (!DeviceIsInitialize())
            return 0;
        CMainFrame* frame = nullptr;
        {
            // The frame lives while the window does; Send answers 0 once it is gone.
            frame = FrameForCall();
        }
        return frame ? frame->Connect(client) : 0;
    }
    CMainFrame* FrameForCall() { return DeviceIsOpen() ? GetFrameUnlocked() : nullptr; }
    CMainFrame* GetFrameUnlocked() { return GetFrame(); }

private:
    CAssemblerPart m_Part;
};

int CAssemblerPart::AddRef() { return m_pDevice->AddRef(); }
int CAssemblerPart::Release() { return m_pDevice->Release(); }
// Asking the part for an interface gives the same answer as asking the device, so both behave as
// one object.
int CAssemblerPart::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) { return m_pDevice->QueryInterface(iid, out); }
int CAssemblerPart::ConnectClient(IHistoryAssemblerClient* client) { return m_pDevice->ConnectClient(client); }

} // namespace

} // namespace historyassembler

using historyassembler::CDevice;
ULVO_THREAD_DEVICE_ENTRY(CDevice, "HistoryAssembler")

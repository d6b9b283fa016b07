// The history controller's frame: lists, batches, timers and the outputs; the device and its entry.
#include "history/feeder/feeder.h"

#include "dataserver/store/eventqueue.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"
#include "dataserver/store/ulvoparameter.h"
#include "history/ring/ringwriter.h"
#include "platform/servicepoint/servicepoint.h"
#include "platform/winmsg/winmsg.h"
#include "platform/winreg/winreg.h"
#include "runtime/aids/notices.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/train.h"
#include "runtime/querytext.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

// One line for every train handed to the long-term storage: thousands a second on a large
// station, so the default settings leave them out; "history.feeder.details.debug=true" in
// QT_LOGGING_RULES asks for them on the thread page.
Q_LOGGING_CATEGORY(lcFeederDetails, "history.feeder.details", QtInfoMsg)

namespace historyfeeder {

namespace {

using runtime::detail::cp1251;
using norvane::communication::mmf::mmf_datastream_writer;

constexpr const char* kComponent = "HistoryFeeder";
constexpr auto kLgstOn = cp1251(u8"Включен режим трансляции данных в LGST");
constexpr auto kNoAccess = cp1251(u8"не удалось получить доступ к ");
constexpr auto kArchiveOnly = cp1251(u8"устройство ориентировано на работу с архивом");
constexpr auto kTargetOnly = cp1251(u8"устройство ориентировано на работу с данными сервера");
constexpr auto kLgstStarted = cp1251(u8"обнаружен запуск LGST");
constexpr auto kLgstSynced = cp1251(u8"Завершена синхронизация LGST");
constexpr auto kException = cp1251(u8" Исключение");
constexpr auto kSendFault = cp1251(u8"Искл сит при передаче данных");

constexpr UINT kStorageConnected = 1514;
constexpr UINT kStorageDisconnected = 1515;
constexpr UINT kConnectStorage = 1516;
// The shift works out at 16,777,216 bytes (16 MiB). SendArchive holds the trains that wait for a
// router to this bound and drops the oldest first.
constexpr std::size_t kMaxWaitingBytes = 16u << 20;
constexpr auto kTrainLost = cp1251(u8"Цепь событий потеряна: нет доступа к маршрутизатору");
constexpr auto kInterfaceName = cp1251(u8"Интерфейс Torvik_1");
constexpr auto kNotFound = cp1251(u8" не найден!");
constexpr auto kNoService = cp1251(u8" не предоставил требуемый сервис в устройствах:");
constexpr auto kError = cp1251(u8"Ошибка");

const ulvo::TraceColor kRed = ulvo::TraceColor(RGB(255, 0, 0));
const ulvo::TraceColor kErrorColor = ulvo::TraceColor(RGB(255, 128, 128));
const ulvo::TraceColor kInfo2 = ulvo::TraceColor(RGB(0, 255, 255));
const ulvo::TraceColor kColor0 = ulvo::TraceColor(0);

// Called from "catch (...)" blocks, where the exception itself has no name or text, so the report
// can only tell which handler it came from.
void reportException(const char* handler)
{
    const std::string text = std::string(handler) + kException.data();
    ReportUlvoError(text.c_str(), kComponent, 3);
}

// The settings of the device's record ("archive", "target").
bool localNumber(const char* key, unsigned& value)
{
    // The settings belong to the device of the calling thread, so on a thread without a device the
    // answer is false. On false the caller's value stays as it was, which lets OnDeviceInitialized
    // keep its defaults.
    CThreadDeviceBase* device = CThreadDeviceBase::GetThreadDevice();
    CString text;
    if (!device || !device->GetLocalValue(key, text) || text.IsEmpty())
        return false;
    // strtoul stops at the first character that is not a digit: "12" and "12 a" both give 12, and
    // text with no leading number gives 0, which for "target" selects the whole server.
    value = static_cast<unsigned>(std::strtoul(text.GetString(), nullptr, 10));
    return true;
}

// The parameter list's filter on this station: a record passes when the station part of its
// identifier is this station's number or 0, which names this station too (its announcements and
// trains carry this station's number). The list component may ask it on any thread, with the data
// server's lock held.
class ThisStationFilter final : public IFilterUser {
public:
    explicit ThisStationFilter(unsigned station) : m_station(station) {}
    ULONG AddRef() override { return ++m_refs; }
    // The count starts at 1 for whoever made the filter. The new count is kept in a local because
    // the object is gone after the delete, and as the decrement is atomic just one thread can see
    // it reach 0.
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    int IsPassAll() override { return 0; }
    int IsAccept(CDescribe* record) override
    {
        if (!record || record->typeDescribe != IDI_EDescribeOfParameter)
            return 0;
        // The station is in the low 16 bits. For an identifier of 0x00120005 the part is 5, so it
        // passes on station 5 only; 0x00120000 gives 0 and passes on whichever station asks.
        const unsigned part = static_cast<CDescribeOfParameter*>(record)->gid.AsValue() & 0xFFFFu;
        return part == m_station || part == 0;
    }

private:
    // Private, so the filter can't be put on the stack or deleted from outside; Release is the one
    // way to end it.
    ~ThisStationFilter() = default;
    const unsigned m_station;
    std::atomic<ULONG> m_refs{1};
};

} // namespace

CMainFrame* ThreadFrame();

// ---- construction and start-up

CMainFrame::CMainFrame()
{
    // The ring writer is a single shared instance, started before any list exists, so the first
    // train already finds it running. OnDestroy normally ends it and clears the pointer; the
    // destructor does so only if the pointer is still set.
    m_pWriter = mmf_datastream_writer::instance(project::GetPathStorage(), project::GetName());
    m_pWriter->start();
}

CMainFrame::~CMainFrame()
{
    if (m_pWriter)
        mmf_datastream_writer::destroyInstance();
    m_pWriter = nullptr;
}

IServicePointRouter* CMainFrame::Router()
{
    // Read each time: the data server withdraws its link when it closes (then trains wait as
    // before a router appeared). The word only says whether there is one; sends go through
    // project::UseRTIDPOINT.
    m_pRouter = reinterpret_cast<IServicePointRouter*>(project::GetRTIDPOINT());
    return m_pRouter;
}

// The frame's one entry for messages, on the device's thread. Timers, storage notices, list
// batches, parameter batches and signal notices all arrive here one after another, which is why
// the handlers below share the lists and maps without locks. FALSE is returned for start-up and
// destruction too, although they were acted on; TRUE marks a message as used up.
BOOL CMainFrame::ProcessDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    result = 0;
    switch (message) {
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_DEVICE_INITIALIZED:
        OnDeviceInitialized();
        return FALSE;
    case WM_FEEDER_INITIALIZE:
        m_bInitialized = true;
        ReportUlvo("OnHistoryFeederInitialize", kComponent, 3);
        return TRUE;
    case kConnectStorage:
        // Checked again here because the request was posted: a storage timer tick may have made
        // the connection in the meantime.
        if (!m_Lgst && !m_pStorage)
            ConnectStorage();
        return TRUE;
    case kStorageConnected:
        ulvo::Tracer::traceThreadPage("Connected", kColor0);
        return TRUE;
    case kStorageDisconnected:
        // From here SendArchive and SendVaultDescription go to the segment files, until a tick of
        // the storage timer connects again.
        m_pStorage = nullptr;
        ulvo::Tracer::traceThreadPage("Disconnected", kColor0);
        return TRUE;
    case WM_TIMER:
        if (wParam != ID_TIMER_ARCHIVE && wParam != ID_TIMER_STORAGE)
            return FALSE;
        OnTimer(wParam);
        return TRUE;
    default:
        break;
    }
    if (message == kParBase + kBatchOffset) {
        // An exception must not leave the message handler, so each group of notices is caught here
        // and reported by its handler's name. The batch handlers also catch around each item; this
        // outer catch covers what lies outside their loops.
        try {
            OnStreamParameter(lParam);
        } catch (...) {
            reportException("OnStreamParameter");
        }
        return TRUE;
    }
    if (message == kListArcBase + kBatchOffset || message == kListParBase + kBatchOffset) {
        const bool archives = message == kListArcBase + kBatchOffset;
        try {
            OnListBatch(lParam, archives);
        } catch (...) {
            reportException(archives ? "OnListArchive" : "OnListParameter");
        }
        return TRUE;
    }
    // Signals are not batched: each notice is a message of its own, and its distance from
    // kSignalBase, 0 to 19, tells its kind.
    if (message >= kSignalBase && message <= kSignalBase + 19) {
        try {
            OnStreamSignal(message, wParam, lParam);
        } catch (...) {
            reportException("OnStreamSignal");
        }
        return TRUE;
    }
    return FALSE;
}

void CMainFrame::OnDeviceInitialized()
{
    // The mode is read once, and it decides where everything goes: with m_Lgst set, trains go
    // through the ring writer and descriptions through the router; without it, both go to the
    // storage server or the segment files.
    m_Lgst = project::get_mode_lgst(1) != 0;
    if (m_Lgst) {
        ulvo::Tracer::traceThreadPage(kLgstOn.data(), kColor0);
        // The status found at start is the baseline; OnTimer compares with it and resynchronises
        // only when it changes.
        m_StatusLgst = project::GetStatusLgst();
    }
    // The storage server is looked up once the start is over: the owner may still hold its device
    // list while it waits for this device's initialisation.
    if (!m_Lgst && !m_pStorage)
        PostMessage(kConnectStorage);
    if (!Router()) {
        const std::string text = std::string(kNoAccess.data()) + project::const_rt_tyvela();
        ulvo::Tracer::traceThreadPage(text.c_str(), kErrorColor);
    }
    // The default of 0x20000 stays when the key can't be opened, the value is missing, is not a
    // DWORD, or is 0. The result is handed over once in Setup, so a later change in the registry
    // has no effect on a running frame.
    if (!m_Lgst) {
        // The segment files for a storage server: the size is read once from the project's
        // registry path.
        DWORD size = 0x20000, bytes = sizeof size, type = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, GetPathRegistry().GetString(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            DWORD value = 0;
            if (RegQueryValueExA(key, "DefaultStorageSegmentExchangeSize", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                 &bytes) == ERROR_SUCCESS &&
                type == REG_DWORD && value)
                size = value;
            RegCloseKey(key);
        }
        m_Segment.Setup(std::string(project::GetPathStorage()) + "\\" + project::GetName() + "\\ArchiveToStorage",
                        ".Memory", size);
    }
    const HWND window = Window();
    m_ListArc.Create(CGID_List::GetGID_ListOfArchive(), window, kListArcBase);
    m_ListArc.SetRecord(new CListArcRecord);
    unsigned value = 0;
    // Must be settled before the parameter list is created: AddPar reads m_FixedArchive for each
    // new parameter to choose its archive.
    if (localNumber("archive", value)) {
        m_FixedArchive = value;
        ulvo::Tracer::traceThreadPage(kArchiveOnly.data(), std::to_string(value).c_str(), kInfo2);
    }
    // Three cases follow. A "target" of 0 takes the parameters of the whole server with no filter;
    // no "target", or this station's own number, uses ThisStationFilter, which also lets station
    // part 0 through; another station's number is matched by CFilterUINT.
    unsigned station = std::uint16_t(CGID_UserUlvo::CurUserUlvo);
    bool whole = false;
    if (localNumber("target", value)) {
        ulvo::Tracer::traceThreadPage(kTargetOnly.data(), std::to_string(value).c_str(), kInfo2);
        whole = value == 0;
        station = value;
    }
    if (whole)
        m_ListPar.Create(CGID_List::GetGID_ListOfParameter(), window, kListParBase);
    else if (station == std::uint16_t(CGID_UserUlvo::CurUserUlvo)) {
        IFilterUser* filter = new ThisStationFilter(station);
        m_ListPar.Create(CGID_List::GetGID_ListOfParameter(), window, kListParBase, filter);
        // Gives back the maker's reference, the 1 the count started with. From now on the filter
        // lives only as long as the references the list has taken.
        filter->Release();
    } else
        m_ListPar.Create(CGID_List::GetGID_ListOfParameter(), window, kListParBase, CFilterUINT{station, 0xFFFF, 64});
    m_ListPar.SetRecord(new CListParRecord);
    // Set only when both lists have their record objects. While it is false, OnListBatch releases
    // a batch without reading it and OnStreamParameter treats each address as unknown.
    m_ListsMade = true;
    SetTimer(ID_TIMER_ARCHIVE, 2000);
    SetTimer(ID_TIMER_STORAGE, 60000);
    PostMessage(WM_FEEDER_INITIALIZE);
}

// Tells the owner whether the device is busy, and one open archive is enough to count as
// executing.
void CMainFrame::OnDeviceTimer()
{
    if (CThreadDeviceBase* device = Device()) {
        if (m_OpenArcs.empty())
            device->NtfOwner_Sleeping();
        else
            device->NtfOwner_Executing();
    }
}

void CMainFrame::OnTimer(UINT_PTR id)
{
    // The storage timer is the retry: after a failed or lost connection the server is looked up
    // again every 60 seconds. The rest of the method is the two-second archive tick.
    if (id == ID_TIMER_STORAGE) {
        if (!m_Lgst && !m_pStorage)
            ConnectStorage();
        return;
    }
    // Read before Router() overwrites the field, as the two values together show whether the
    // router has just appeared.
    const bool hadRouter = m_pRouter != nullptr;
    Router();
    // A router that appears late: every parameter is announced on this tick, then the trains
    // kept meanwhile go out in their order.
    if (m_Lgst && !hadRouter && m_pRouter)
        m_Resync = true;
    if (m_Lgst) {
        const CString status = project::GetStatusLgst();
        if (status != m_StatusLgst) {
            ulvo::Tracer::traceThreadPage(kLgstStarted.data(), status.GetString(), kInfo2);
            ulvo::Tracer::traceCommonPage(kLgstStarted.data(), status.GetString(), kInfo2);
            m_StatusLgst = status;
            m_Resync = true;
        }
    }
    // The loop runs over a copy because an archive's timer may change m_OpenArcs, which would
    // break an iterator into it. The count() test then skips an archive that an earlier one in the
    // same round has taken out of the set.
    const std::vector<CArc*> open(m_OpenArcs.begin(), m_OpenArcs.end());
    for (CArc* a : open)
        if (m_OpenArcs.count(a))
            a->OnTimer();
    // Cleared only after the archives' timers have run: a parameter's timer calls SendLgstCreate
    // with resync true, and that call does nothing unless the flag is still set.
    if (m_Resync) {
        m_Resync = false;
        ulvo::Tracer::traceThreadPage(kLgstSynced.data(), kInfo2);
        ulvo::Tracer::traceCommonPage(kLgstSynced.data(), kInfo2);
    }
    // Comes after the announcements above, so the storage hears of a parameter before its kept
    // trains are written. Emptying the queue also lets SendArchive push directly again.
    if (m_pRouter && !m_Waiting.empty()) {
        for (const WaitingTrain& w : m_Waiting)
            PushTrain(w.gid, w.stream);
        m_Waiting.clear();
        m_WaitingBytes = 0;
    }
}

void CMainFrame::PushTrain(std::uint32_t gid, const std::vector<unsigned char>& stream)
{
    // The first four bytes of the stream are left out of both the size and the data. A stream of
    // 104 bytes is written as "szstream=100" with the block starting at byte 4.
    const auto n = static_cast<unsigned>(stream.size());
    char command[96];
    const int l1 = std::snprintf(command, sizeof command, "cmd=write&gid=%u&szstream=%u", gid, n - 4);
    m_pWriter->push(static_cast<std::uint32_t>(l1), command, n - 4, stream.data() + 4, 0, nullptr);
    // Tested before the text is put together, so that the normal settings don't pay for a string
    // with each train.
    if (!lcFeederDetails().isDebugEnabled())
        return;
    const std::string trace =
        std::string("archive send ") + project::GetNameInstance() + "\\" + project::const_lgst() + " " + command;
    ulvo::Tracer::traceThreadPage(trace.c_str(), kColor0);
}

// ---- batches

void CMainFrame::OnListBatch(LPARAM lParam, bool archives)
{
    // The message carries the address of a queue filled by the sender. If Detach refuses, the
    // batch is left alone and not released; after it succeeds, this method has to release it on
    // every path, even when the items are skipped.
    auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
    if (!queue || !queue->Detach())
        return;
    CListItemsEx_Base& list = archives ? m_ListArc : m_ListPar;
    CListItemsEx_Base::CRecordBase* record = m_ListsMade ? list.GetRecord() : nullptr;
    if (record) {
        for (const deque_univerevent::Item& item : *queue) {
            try {
                // A foreign item is only traced; it is still read through this list's record.
                if (item.word != reinterpret_cast<UINT_PTR>(&list))
                    ulvo::Tracer::traceThreadPage(archives ? "pListArc && (pListArc==&m_ListArc)"
                                                           : "pListPar && (pListPar==&m_ListPar)",
                                                  kRed);
                // One record object serves all items of the list: ReadItem loads the item into it,
                // and the On... calls then work on what was loaded. Nothing may keep the record
                // beyond its item.
                record->m_pList = list.m_pList;
                if (!record->ReadItem(static_cast<std::uint32_t>(item.payload)))
                    continue;
                switch (item.kind) {
                case 13:
                case 17:
                    record->OnAdded(this);
                    break;
                case 14:
                    record->OnChanged(this);
                    break;
                case 15:
                case 16:
                    record->OnDeleted(this);
                    // The place in the list is freed only after OnDeleted, which still works with
                    // the item that was read from it.
                    if (list.m_pList)
                        list.m_pList->RemoveEmptyItem(static_cast<int>(item.payload));
                    break;
                default:
                    break;
                }
            } catch (...) {
                // Caught for each item, so one failing record costs neither the rest of the batch
                // nor the release at the end.
                reportException(archives ? "OnListArchive" : "OnListParameter");
            }
        }
    }
    deque_univerevent::Release(queue);
}

void CMainFrame::OnStreamParameter(LPARAM lParam)
{
    auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
    if (!queue || !queue->Detach())
        return;
    for (const deque_univerevent::Item& item : *queue) {
        try {
            // The word is the address a parameter gave to SetReaction in AfterCreate. The
            // parameter may have been deleted while the batch was on its way, so the pointer must
            // pass VerifyPar before it is used.
            auto* par = reinterpret_cast<CPar*>(item.word);
            const bool known = m_ListsMade && VerifyPar(par);
            switch (item.kind) {
            case ParamValue:
                if (known && item.payload)
                    par->OnValue(*reinterpret_cast<CValueEvent*>(item.payload));
                else
                    ulvo::Tracer::traceThreadPage("!pPar || (!Verify(pPar))", kRed);
                break;
            case ParamVector:
                if (known)
                    par->OnVector(reinterpret_cast<CVectorEvent*>(item.payload));
                else
                    ulvo::Tracer::traceThreadPage("!pPar || (!Verify(pPar))", kRed);
                break;
            default:
                break;
            }
        } catch (...) {
            reportException("OnStreamParameter");
        }
        // Outside the try block, so the payload is freed for known, unknown and failed items
        // alike. OnValue and OnVector must therefore copy what they want to keep.
        deviceaids::FreeParameterPayload(item.kind, item.payload);
    }
    deque_univerevent::Release(queue);
}

void CMainFrame::OnStreamSignal(UINT message, WPARAM wParam, LPARAM lParam)
{
    const UINT offset = message - kSignalBase;
    if (offset == ParamState && lParam) {
        auto* signal = reinterpret_cast<CSignal*>(wParam);
        // The address from the message is only compared with the archives' present signals, never
        // followed, until a match shows that the signal still exists. A notice for a signal
        // already replaced just has its payload freed.
        bool known = false;
        for (const auto& [id, arc] : m_Arcs)
            known = known || arc->m_pSignal == signal;
        if (known)
            signal->ChangeState(*reinterpret_cast<CValueEvent*>(lParam));
    }
    deviceaids::FreeParameterPayload(offset, lParam);
}

// ---- archives and parameters

CArc* CMainFrame::GetArc(std::uint32_t id, CDescribeOfArchive* record)
{
    // The lookup itself makes an empty slot for an unknown number, filled on the next line. An
    // archive can thus exist before its record is known, for instance when a parameter names it
    // first; the record is then set by a later call.
    CArc*& arc = m_Arcs[id];
    if (!arc)
        arc = new CArc(id, this);
    if (record)
        arc->SetDescribe(record);
    return arc;
}

void CMainFrame::QueueArc(CArc* a)
{
    // The set and the archive's own flag say the same thing and are changed only as a pair, here
    // and in UnqueueArc.
    m_QueuedArcs.insert(a);
    a->m_bQueuedInFrame = true;
}

void CMainFrame::UnqueueArc(CArc* a)
{
    m_QueuedArcs.erase(a);
    a->m_bQueuedInFrame = false;
}

void CMainFrame::AddPar(CPar* p)
{
    // The list is kept sorted by address, which allows a binary search, and std::less is used
    // because it orders unrelated pointers reliably. Adding the same parameter twice leaves one
    // entry.
    const auto at = std::lower_bound(m_Pars.begin(), m_Pars.end(), p, std::less<CPar*>());
    if (at == m_Pars.end() || *at != p)
        m_Pars.insert(at, p);
    // A fixed archive overrides the parameter's own: with "archive" set to 7, a parameter whose
    // record names archive 3 is registered in 7.
    const std::uint32_t archive = m_FixedArchive != kNoArchive ? m_FixedArchive : p->ArchiveId();
    GetArc(archive)->RegisterPar(p);
}

void CMainFrame::RemovePar(CPar* p)
{
    // The archive lets go of the parameter first, while the object is still whole; this runs from
    // the destructor of CPar.
    if (p->m_pArc)
        p->m_pArc->UnregisterPar(p, true);
    const auto at = std::lower_bound(m_Pars.begin(), m_Pars.end(), p, std::less<CPar*>());
    if (at != m_Pars.end() && *at == p)
        m_Pars.erase(at);
}

void CMainFrame::UpdateVault(CPar* p)
{
    // Called in either mode, as SendLgstCreate returns by itself when the long-term storage is not
    // in use.
    SendLgstCreate(p, false);
    // The long-term storage takes its descriptions from "cmd=create": the vault descriptions, and
    // the copy of each kept to send only changes, serve the storage server and segment files.
    if (m_Lgst)
        return;
    const std::uint32_t gid = p->Gid();
    auto it = m_Vaults.find(gid);
    if (it == m_Vaults.end()) {
        // A new entry starts zeroed, so in UpdatePropertyVault any name or number that is not
        // empty counts as a change and the first description is sent.
        CVaultDescription fresh{};
        fresh.gid = gid;
        it = m_Vaults.emplace(gid, fresh).first;
    }
    p->UpdatePropertyVault(it->second);
}

void CMainFrame::SendLgstCreate(CPar* p, bool resync)
{
    // Nothing is announced without a router or with an empty status. A call with resync true comes
    // from each parameter's timer and passes only during the tick on which m_Resync is set; a call
    // with false comes from a change and passes at any time.
    if (!m_Lgst || !Router() || m_StatusLgst.IsEmpty() || (resync && !m_Resync))
        return;
    const char* letter = "S";
    switch (p->Type()) {
    case CDescribeOfParameter::TypeAnalog:
        letter = "A";
        break;
    case CDescribeOfParameter::TypeDiscrete:
        letter = "D";
        break;
    case CDescribeOfParameter::TypeString:
        return; // text parameters are not kept by the long-term storage
    default:
        break;
    }
    // The name is percent-encoded: a "&" or "=" in it must not make keys of its own. The key of the
    // duplicate period is "duplication", the one both sides of the storage agree on.
    const CString name = project::UrlEncode(CString(p->Name()));
    char command[1024];
    const int n = std::snprintf(command, sizeof command, "cmd=create&gid=%u&type=%s&name=%s&archive=%u&duplication=%u",
                                p->Gid(), letter, name.GetString(), p->ArchiveId(),
                                p->m_Container.DuplicatePeriod());
    // snprintf returns the length the whole text would need. At 1024 or more the buffer holds a
    // cut command, which is dropped rather than sent with a key missing.
    if (n <= 0 || n >= int(sizeof command))
        return;
    // The same announcement twice in a row says nothing new; a resynchronisation repeats it.
    const std::uint64_t digest = std::hash<std::string_view>{}(std::string_view(command, std::size_t(n)));
    const auto last = std::lower_bound(m_Announced.begin(), m_Announced.end(), p->Gid(),
                                       [](const auto& entry, std::uint32_t gid) { return entry.first < gid; });
    if (last == m_Announced.end() || last->first != p->Gid()) {
        // Inserted at the place lower_bound found, which keeps m_Announced sorted by identifier
        // for the next search. Only a hash of the command is stored, not its text.
        m_Announced.insert(last, {p->Gid(), digest});
    } else {
        if (!resync && last->second == digest)
            return;
        last->second = digest;
    }
    struct Announcement {
        const char* from;
        const char* command;
        int size;
    } announcement{project::GetNameInstance(), command, n};
    // The lambda captures nothing, so all it needs travels through the context pointer. The
    // announcement and its command are on this stack frame and are valid only during the call.
    project::UseRTIDPOINT(
        [](UINT_PTR link, void* context) {
            const auto* a = static_cast<const Announcement*>(context);
            reinterpret_cast<IServicePointRouter*>(link)->Send(a->from, project::const_lgst(), a->command, a->size, nullptr, 0,
                                                               nullptr, 0);
        },
        &announcement);
    ulvo::Tracer::traceThreadPage(command, kColor0);
}

// Each train leaves through one output: the storage server when connected, the segment files when
// not, or the ring writer in the long-term storage mode. The train is released at the end even if
// the output threw, so the caller must not use its contents afterwards.
void CMainFrame::SendArchive(std::uint32_t gid, CShortTrainVectorEvent& train)
{
    try {
        if (!m_Lgst && m_pStorage) {
            m_pStorage->InsertTrain(gid, &train);
        } else if (!m_Lgst) {
            m_Segment.InsertTrain(gid, train);
        } else {
            const unsigned n = train.SizeBinaryStream();
            std::vector<unsigned char> stream(n);
            Binary::stream out(stream.data(), stream.size());
            out << train;
            // A router alone is not enough: while older trains still wait, a new one joins the
            // queue behind them, or it would overtake them in the storage. The next archive tick
            // sends them all.
            if (Router() && m_Waiting.empty()) {
                PushTrain(gid, stream);
            } else {
                // Without a router the storage cannot have heard of the parameter yet: the train
                // waits (bounded, the oldest go first) until the router is there.
                if (!Router()) {
                    const std::string text = std::string(kNoAccess.data()) + project::const_rt_tyvela();
                    ulvo::Tracer::traceThreadPage(text.c_str(), kErrorColor);
                }
                // Counted before the move, since the vector's size can't be relied on once its
                // contents have gone into the queue.
                m_WaitingBytes += stream.size();
                m_Waiting.push_back({gid, std::move(stream)});
                // With 15 MiB waiting and a new train of 2 MiB, trains leave the front until the
                // sum is 16 MiB or less. The newest one is kept even when it alone exceeds the
                // bound.
                while (m_WaitingBytes > kMaxWaitingBytes && m_Waiting.size() > 1) {
                    m_WaitingBytes -= m_Waiting.front().stream.size();
                    m_Waiting.pop_front();
                    ulvo::Tracer::traceCommonPage(kTrainLost.data(), kErrorColor);
                }
            }
        }
    } catch (...) {
        ReportUlvoError(kSendFault.data(), kComponent, 3);
    }
    train.Release();
}

void CMainFrame::SendVaultDescription(const CVaultDescription& vault)
{
    // The long-term storage takes its descriptions from "cmd=create".
    if (m_Lgst)
        return;
    try {
        if (m_pStorage)
            m_pStorage->DescVault(&vault);
        else
            m_Segment.DescVault(vault);
    } catch (...) {
        ReportUlvoError(cp1251(u8"Искл сит при инициализации точки").data(), kComponent, 3);
    }
}

// ---- shut-down

void CMainFrame::DeleteArcs()
{
    // Every archive loses its record before the first one is deleted, so this is a separate pass.
    // The two sets hold the same pointers without owning them and are emptied along with the map.
    for (auto& [id, arc] : m_Arcs)
        arc->SetDescribe(nullptr);
    for (auto& [id, arc] : m_Arcs)
        delete arc;
    m_Arcs.clear();
    m_QueuedArcs.clear();
    m_OpenArcs.clear();
}

void CMainFrame::OnDestroy()
{
    KillTimer(ID_TIMER_ARCHIVE);
    KillTimer(ID_TIMER_STORAGE);
    // From now on the batch handlers reach neither list nor parameter, so the leftover batches
    // fetched below are only released and their payloads freed.
    m_ListsMade = false;
    // The parameters go first (their final flush reaches the ring), then the writer, which
    // writes what is queued before it stops.
    m_ListPar.Release();
    m_ListArc.Release();
    DeleteArcs();
    m_Vaults.clear();
    m_Announced.clear();
    // Batches already posted to this window are taken back now: a queue left behind would stay
    // with its sender after the window is gone.
    MSG msg;
    for (UINT batch : {kListArcBase + kBatchOffset, kListParBase + kBatchOffset})
        while (PeekMessageA(&msg, Window(), batch, batch, PM_REMOVE))
            OnListBatch(msg.lParam, batch == kListArcBase + kBatchOffset);
    while (PeekMessageA(&msg, Window(), kParBase + kBatchOffset, kParBase + kBatchOffset, PM_REMOVE))
        OnStreamParameter(msg.lParam);
    deviceaids::DrainParameterNotices(Window(), kParBase);
    deviceaids::DrainParameterNotices(Window(), kSignalBase);
    if (m_pWriter)
        mmf_datastream_writer::destroyInstance();
    m_pWriter = nullptr;
    // The storage link and the segment files are closed last, because the final trains of the
    // parameters released above still go out through SendArchive.
    DisconnectStorage();
    m_Segment.Close();
}

// ---- the storage server

void CMainFrame::OnConnected()
{
    // Posted, not sent: the message only leaves a trace line, so the caller need not wait for it.
    if (HWND window = Window())
        ::PostMessageA(window, kStorageConnected, 0, 0);
}

void CMainFrame::OnDisconnected()
{
    // Sent, not posted: the call returns only after the frame has handled the message and cleared
    // m_pStorage, so the caller may be on its way out without the frame using the old link.
    if (HWND window = Window())
        ::SendMessageA(window, kStorageDisconnected, 0, 0);
}

bool CMainFrame::ConnectStorage()
{
    CThreadDeviceBase* device = Device();
    if (!device || m_pStorage)
        return m_pStorage != nullptr;
    IUlvoUnknown* found[20] = {};
    unsigned count = 20;
    // At most 20 interfaces are taken. A failed query counts as none, which leads to the "not
    // found" text below.
    if (!static_cast<IOwnerIUDevice*>(device)->QueryInterface(ULVOIID{srvstorage::kSrvStorageId}, found, &count, nullptr))
        count = 0;
    std::string names;
    for (unsigned i = 0; i < count && i < 20; ++i) {
        auto* storage = static_cast<srvstorage::ISrvStorage*>(found[i]);
        // The first server that accepts the connection and hands over a feed is kept, and the
        // others are not asked. Each interface found is released either way; only the feed stays
        // in use.
        if (!m_pStorage) {
            srvstorage::ISrvStorageFeed* feed = nullptr;
            if (storage->Connect(this, &feed) && feed)
                m_pStorage = feed;
            else
                names += "NULL";
        }
        storage->Release();
    }
    if (!m_pStorage) {
        // Two different failures: no such interface at all, or servers that were found but gave no
        // feed, with one "NULL" added for each.
        const std::string text = std::string(kInterfaceName.data()) + (count ? kNoService.data() + names : kNotFound.data());
        ReportUlvoError(text.c_str(), kError.data(), 1);
    }
    return m_pStorage != nullptr;
}

void CMainFrame::DisconnectStorage()
{
    if (!m_pStorage)
        return;
    try {
        m_pStorage->Disconnect(this);
    } catch (...) {
        ReportUlvoError(cp1251(u8"Искл сит при попытке отключения от хранилища").data(), kComponent, 3);
    }
    // The link is dropped even when Disconnect threw, so a failing server can't be called again.
    m_pStorage = nullptr;
}

// ---- the device

namespace {
class CDevice : public CThreadDeviceT<CDevice, CServerAdaptor<CServerDataUlvo>, CMainFrame, 5000> {
public:
    using CThreadDeviceT::CThreadDeviceT;
};
} // namespace

// Works by the calling thread: it gives null on a thread without a device, and the cast relies on
// a present device being a CDevice. Call it only from this device's own thread.
CMainFrame* ThreadFrame()
{
    auto* device = static_cast<CDevice*>(CThreadDeviceBase::GetThreadDevice());
    return device ? device->GetFrame() : nullptr;
}

} // namespace historyfeeder

using historyfeeder::CDevice;
ULVO_THREAD_DEVICE_ENTRY(CDevice, "HistoryFeeder")

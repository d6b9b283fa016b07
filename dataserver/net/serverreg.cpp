// The server registration link: the controller of the connection to one far server.
#include "dataserver/net/serverreg.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/net/packet.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/time.h"
#include "platform/winreg/winreg.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/events/vector.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace netpacket;
using runtime::detail::cp1251;

namespace {

// Runs the outgoing link to one far server on a thread whose hidden window does nearly all the
// work through messages. Creating the window makes the link known as the station's object; lists
// are then set up and a socket thread is made. The far registration brings the far owner's
// address, and only then are lists and parameter proxies opened at the far side. Other threads
// reach the window through queued nodes and copied items. Queries wait in two tables until an
// answer or the timer ends them. Stopping goes in steps, with the socket thread first and the
// window last.
constexpr UINT_PTR kTimer = 1;
constexpr UINT kSnapshotMessage = 1500;
constexpr int kPendingCountdown = 3;
constexpr ULONGLONG kExpiryPassMs = 3000;
constexpr DWORD kRequesterMode = ParamModeValue | ParamModeVector; // 0x1080000

// An empty prefix matches nothing, so a deployment setting left empty cannot select a location
// mode.
bool startsWith(const CString& text, const CString& prefix)
{
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           std::strncmp(text.GetString(), prefix.GetString(), static_cast<std::size_t>(prefix.GetLength())) == 0;
}

// The answer block of an information text: a NUL-terminated copy on the value-event heap.
void* textBlock(const char* text, std::size_t length)
{
    EnsureNotificationHeaps();
    void* block = HeapAlloc(CValueEvent::sm_Heap, 0, length + 1);
    if (!block)
        return nullptr;
    // Counted only after the allocation has succeeded, so a failed one leaves the count right.
    CValueEvent::sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(block, text, length);
    static_cast<char*>(block)[length] = 0;
    return block;
}

} // namespace

// Other kinds of node, and stations without a link, are passed over silently.
void NetQueryService(CTreeObjectNode* node)
{
    if (!node || node->GetKind() != CTreeObjectNode::KindParameter)
        return;
    CTreeObject* tree = TreeObject();
    if (!tree)
        return;
    // The low 16 bits of a parameter id name its station: 0x00050012 belongs to station 0x12.
    const DWORD station = node->Id() & 0xFFFF;
    TreeLockGuard hold; // the link leaves the station table under this lock before it goes
    if (auto* link = static_cast<CServerRegThread*>(tree->GetStationObject(station)))
        link->QueryService(node);
}

// ======================================================================= thread

CServerRegThread::CServerRegThread() : CNetConnectionThread(NetPriorityBelowNormal, INFINITE) {}

CServerRegThread::~CServerRegThread()
{
    if (GetState() == 2 && !IsOwnThread())
        StopThread(1);
}

int CServerRegThread::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    // The casts choose which base pointer is handed out; the two can be different addresses in one
    // object, so the id decides how the caller may use the result.
    if (id == 0)
        return Answer(static_cast<CStoreConnectionObject*>(this), out);
    if (id == kInterSelf || id == kIdInterServerRegThread || id == kIdServerRegThread)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

void CServerRegThread::TakeRecord(LinkRecordPtr record) { m_record = std::move(record); }

// Works on a copy, so the caller keeps its item. The answer is 1 even without a window or when
// queuing fails, so it does not tell whether the item arrived.
int CServerRegThread::Deliver(void* item)
{
    try {
        HWND w = Window();
        if (!w)
            return 1;
        CItemHead* copy = CopyItem(static_cast<CItemHead*>(item));
        if (!copy)
            return 1;
        // Kind 21 is the one OnPostedItems acts on. After a successful call the copy belongs to
        // the queue; only a failure leaves it to be freed here.
        if (!ParameterQueueContainer().Enqueue(w, NetMsgItems, 0, 21, reinterpret_cast<LPARAM>(copy))) {
            FreeItem(&copy);
            nettrace::Common(cp1251(u8"activ deque: Сообщение CServerRegThread::UserMailBox отправить не удалось.").data(),
                             nettrace::kError);
        }
    } catch (...) {
        nettrace::Common(cp1251(u8"activ deque  -->  UserMailBox искл.сит.").data(), nettrace::kError);
    }
    return 1;
}

void CServerRegThread::QueryService(CTreeObjectNode* node)
{
    // Keeps ExitInstance from destroying the window object while another thread is inside this
    // call.
    std::lock_guard hold(m_wndMutex);
    try {
        if (m_wnd && Window())
            m_wnd->QueryService(node);
        else
            nettrace::Common(cp1251(u8"Нет окна при запросе сервиса").data(), nettrace::kError);
    } catch (...) {
        nettrace::Common(cp1251(u8"Искл при запросе сервиса").data(), nettrace::kError);
    }
}

CServerRegThread::State CServerRegThread::Snapshot()
{
    State state;
    // SendMessageA has the window's own thread fill the state, so its containers are not read from
    // here. Without a window the default state is returned.
    if (HWND w = Window())
        SendMessageA(w, kSnapshotMessage, 0, reinterpret_cast<LPARAM>(&state));
    return state;
}

BOOL CServerRegThread::InitInstance()
{
    if (!m_record)
        return FALSE;
    {
        // The mutex covers the pointer alone and is released before CreateHidden, in which
        // WM_CREATE is already handled.
        std::lock_guard hold(m_wndMutex);
        m_wnd = std::make_unique<CServerRegWnd>(this, m_record);
    }
    if (!m_wnd->CreateHidden("ServerRegWnd")) {
        std::lock_guard hold(m_wndMutex);
        m_wnd.reset();
        return FALSE;
    }
    SetWindow(m_wnd->Handle());
    // Posted, so that the start work runs from the message loop and not inside InitInstance.
    m_wnd->Post(NetMsgStart);
    return TRUE;
}

void CServerRegThread::ExitInstance()
{
    {
        std::lock_guard hold(m_wndMutex);
        m_wnd.reset();
    }
    // The supervisor hears of the end only after the window object is gone, and not at all when
    // the record's identifier is -1.
    if (HWND main = NetSupervisorWindow(); main && m_record && m_record->Identifier() != -1)
        PostMessageA(main, NetMsgEnded, static_cast<WPARAM>(m_record->Identifier()), 0);
}

// ======================================================================= window

CServerRegWnd::CServerRegWnd(CServerRegThread* thread, LinkRecordPtr record)
    : m_thread(thread), m_record(std::move(record))
{
    char name[160];
    std::snprintf(name, sizeof name, cp1251(u8"Id=%u Name=%s <Исходящее>").data(),
                  static_cast<unsigned>(m_record->FarStation()), m_record->Name().GetString());
    m_page = std::make_unique<nettrace::LinkPage>(name);
}

// Repeats much of the work of WM_DESTROY for a window that did not get that far. After a normal
// end the node map and the query tables are empty, so those two calls find nothing to do.
CServerRegWnd::~CServerRegWnd()
{
    ReleaseListAndPar();
    m_registry.DestroyAll();
    if (m_socketThread) {
        m_socketThread->Close(1);
        m_socketThread->Shutdown();
        m_socketThread->ReleaseObject();
        m_socketThread = nullptr;
    }
    ExpirePending(true);
}

void CServerRegWnd::QueryService(CTreeObjectNode* node)
{
    std::lock_guard hold(m_serviceMutex);
    m_service.push_back(node);
    // One message serves the whole list: m_servicePosted stays set until the handler takes the
    // nodes, so a burst of fifty causes one post. With no far address yet, or after a failed post,
    // OnTimer posts later.
    if (!m_servicePosted && Handle() && m_farAddress.load()) {
        m_servicePosted = PostMessageA(Handle(), NetMsgServe, 1, 0);
        if (!m_servicePosted)
            nettrace::Common(cp1251(u8"Сообщение CServerRegWnd::QueryService отправить не удалось.").data(),
                             TranslateApiError(GetLastError()).GetString(), nettrace::kError);
    }
}

// The flag is set only when a supervisor window was found, so OnOpenedObj can try again if the
// first call came too early.
void CServerRegWnd::NotifyOwner()
{
    if (m_notified)
        return;
    if (HWND main = NetSupervisorWindow()) {
        PostMessageA(main, NetMsgReady, static_cast<WPARAM>(m_station), 0);
        m_page->Trace(cp1251(u8"известил владельца о свом открытии>").data());
        m_notified = true;
    }
}

// An existing thread is kept, so the start, service and initialisation paths may each ask for one.
void CServerRegWnd::CreateSocketThread()
{
    if (m_socketThread)
        return;
    m_socketThread = CreateInterObjAs<CActiveSocketThread>(kClassActiveSocketThread, kIdInterActiveSocketThread);
    if (!m_socketThread)
        return;
    m_socketThread->SetContext(m_record);
    m_socketThread->Init();
    m_socketThread->Open();
    m_page->Trace("CreateSocketThread()");
}

void CServerRegWnd::SetLinkUp(bool up) { m_record->SetConnected(up); }

void CServerRegWnd::OnOpenedObj(WPARAM, LPARAM lParam)
{
    if (!IsWindow(reinterpret_cast<HWND>(lParam)))
        m_page->Trace("<!IsWindow(hWndSock )>");
    NotifyOwner();
}

// Opens no parameters yet; that waits for OnFarRegistered, which brings the address to send to.
void CServerRegWnd::OnChanalOpened()
{
    m_channelOpen = true;
    m_shouldClose = false;
    SetLinkUp(true);
}

void CServerRegWnd::OnChanalClosed()
{
    m_channelOpen = false;
    m_shouldClose = false;
    SetLinkUp(false);
    m_registry.CloseAll();
    if (m_nodes.empty()) {
        m_page->Trace(cp1251(u8"нет потребности").data());
    } else {
        char text[96];
        std::snprintf(text, sizeof text, cp1251(u8" Закрываем параметры %d").data(), static_cast<int>(m_nodes.size()));
        m_page->Trace(text);
        int closed = 0;
        // The proxies are closed but stay in m_nodes, so the next far registration can open the
        // same set again.
        for (auto& [node, proxy] : m_nodes)
            closed += proxy->CloseFar();
        std::snprintf(text, sizeof text, cp1251(u8" Закрыто %d").data(), closed);
        m_page->Trace(text);
    }
    // Cleared last, because the proxies hold a pointer to this address and CloseFar runs while it
    // still has its value. Until the next registration, queued nodes are not posted.
    m_farAddress = 0;
}

// Owns the item and frees it on both paths. An item too short to be a registration opens nothing.
void CServerRegWnd::OnFarRegistered(CItemHead* item)
{
    m_page->Trace("OnUserFarSocketWasRegistrated...");
    if (!ItemCovers(item, sizeof(RegistrationItem))) {
        FreeItem(&item);
        return;
    }
    const auto reg = ReadItem<RegistrationItem>(item);
    FreeItem(&item);
    m_openedAnswers = 0;
    m_page->Trace("Begin open far query", nettrace::kBlue);
    // List and parameter items go to the far owner object of the link (its registration's 76).
    m_registry.OpenAllAtFar(m_mailbox, reg.owner);
    // Must be set before the next two calls, since the proxies read the address through their
    // pointer. The scan then fills m_nodes, and OpenParameters goes over that map.
    m_farAddress = reg.owner;
    ScanPendingRequests();
    OpenParameters();
    m_page->Trace("OnUserFarSocketWasRegistrated final");
}

void CServerRegWnd::ScanPendingRequests()
{
    m_page->Trace(cp1251(u8"Сканирование отложенных запросов.").data());
    const ULONGLONG start = GetTickCount64();
    int created = 0;
    int active = 0;
    if (CTreeObject* tree = TreeObject()) {
        tree->ForEachParameterNode(static_cast<std::uint16_t>(m_station), [&](CTreeObjectNode* node) {
            // Caught inside the callback, so that an exception on one node does not keep the
            // others from being visited.
            try {
                // Nodes kept from an earlier connection already have their proxy.
                if (m_nodes.count(node))
                    return;
                bool wanted = false;
                bool queryService = false;
                {
                    TreeLockGuard hold;
                    // A node is worth a proxy when a subscriber or a dependent parameter hangs on
                    // it. The lock covers just this look, and CreateProxyNetPar takes it again for
                    // itself.
                    wanted = !node->Proxies().empty() || !node->Dependants().empty();
                    const auto* p = static_cast<const CDescribeOfParameter*>(node->Record());
                    queryService = !p || p->reserved32 == 0;
                }
                if (!wanted)
                    return;
                ++active;
                created += CreateProxyNetPar(node, queryService);
            } catch (...) {
            }
        });
    }
    // From here on OnParameterItem accepts items beyond query answers.
    m_parametersOpened = true;
    char text[160];
    std::snprintf(text, sizeof text, cp1251(u8"запросов создано=%d активных каналов=%d").data(), created, active);
    m_page->Trace(text, nettrace::kYellow);
    std::snprintf(text, sizeof text, cp1251(u8"Открыто state=0 full=0 fail=0 Время=%llu").data(),
                  static_cast<unsigned long long>(GetTickCount64() - start));
    m_page->Trace(text, nettrace::kYellow);
}

CProxyNetParameter* CServerRegWnd::ProxyOf(CTreeObjectNode* node)
{
    auto it = m_nodes.find(node);
    return it == m_nodes.end() ? nullptr : it->second;
}

// Gives 1 when this window has a proxy for the node, new or old. It gives 0 for a string
// parameter, for a node that carries a network proxy from elsewhere, or when no object could be
// made.
int CServerRegWnd::CreateProxyNetPar(CTreeObjectNode* node, bool queryService)
{
    if (!node)
        return 0;
    {
        TreeLockGuard hold;
        const auto* p = static_cast<const CDescribeOfParameter*>(node->Record());
        // The record can still be absent at this point; OnProxyRecord later removes the proxy if
        // it turns out to describe a string parameter.
        if (IsStringParameterRecord(p))
            return 0;
        if (node->NetworkProxy())
            return m_nodes.count(node) ? 1 : 0;
    }
    auto* proxy = CreateInterObjAs<CProxyNetParameter>(kClassProxyNetParameter, kIdProxyNetParameter);
    if (!proxy)
        return 0;
    proxy->SetQueryService(queryService);
    proxy->SetMode(kRequesterMode);
    // The proxy's own address is the word its messages bring back, and OnProxyRecord looks it up
    // by that word.
    proxy->SetReaction(Handle(), NetMsgProxyBase, reinterpret_cast<UINT_PTR>(proxy));
    // Hands over the address of m_farAddress and not its value, so the proxy follows each
    // reconnect. The proxy must therefore not use the link after this window is gone.
    proxy->SetLink(&m_farAddress, m_record, m_mailbox);
    proxy->SetId(node->Id());
    proxy->SetFarId(kNoFarId);
    m_nodes[node] = proxy;
    {
        TreeLockGuard hold;
        // Comes after all the settings, so whoever finds the proxy through the node sees it fully
        // set.
        node->SetNetworkProxy(proxy);
    }
    proxy->Attach(node);
    return 1;
}

void CServerRegWnd::OpenParameters()
{
    char text[160];
    std::snprintf(text, sizeof text, cp1251(u8"Сервер id=%u открываем параметры %d").data(), static_cast<unsigned>(m_station),
                  static_cast<int>(m_nodes.size()));
    m_page->Trace(text);
    if (m_nodes.empty()) {
        m_page->Trace(cp1251(u8"нет потребности").data());
        return;
    }
    int state = 0, full = 0, fail = 0;
    for (auto& [node, proxy] : m_nodes) {
        // Failures are just counted: the proxy stays in the map and gets another try at the next
        // registration.
        const int r = proxy->OpenFar();
        if (r == 1)
            ++state;
        else if (r == 2)
            ++full;
        else
            ++fail;
    }
    std::snprintf(text, sizeof text, cp1251(u8" Открыто state=%d full=%d fail=%d").data(), state, full, fail);
    m_page->Trace(text);
}

void CServerRegWnd::InitNetResources()
{
    // Set at the start, so neither the timer nor a second NetMsgServe begins this again.
    m_netInitialised = true;
    m_page->Trace("Init net resource", nettrace::kBlue);
    m_registry.Setup(Handle(), NetMsgListBase, ExternListSource(), m_record);
    const CRegInfoStation* config = CGID_UserUlvo::sm_pInfoConfig;
    const CString serverIp = project::GetServerIp();
    // The second half of each test keeps an empty constant from matching an empty server address.
    const bool wksServer = (serverIp == project::const_server_wks9() && *project::const_server_wks9()) ||
                           (serverIp == project::const_server_wks10() && *project::const_server_wks10());
    // The station, device and group lists are opened only on the link to the station named in the
    // local configuration, by the low 16 bits of its Ид.
    if (config && static_cast<DWORD>(config->Ид & 0xFFFF) == m_station && !wksServer) {
        m_page->Trace("Init net resource svr config", nettrace::kBlue);
        m_registry.OpenLocal(CGID_List::GetGID_ListOfStation(), CGID_List::GetGID_ListOfStation(), 32, 716, 748, 36,
                             CFilterUINT{0xFFFFFFFFu, 0, 0}, 0, 0);
        m_registry.OpenLocal(CGID_List::GetGID_ListOfIUDevice(), CGID_List::GetGID_ListOfIUDevice(), 124, 724, 848, 124,
                             CFilterUINT{1, 0xFFFF, 124}, 0, 0);
        m_registry.OpenLocal(CGID_List::GetGID_ListOfGroupUser(), CGID_List::GetGID_ListOfGroupUser(), 36, 84, 120, 36,
                             CFilterUINT{0xFFFFFFFFu, 0, 0}, 0, 0);
    }
    const CString address = m_record->Record() ? m_record->FarHost() : CString("0.0.0.0");
    unsigned exchanged = 712;
    bool prefixed = false;
    char text[160];
    // The prefix alone sets exchanged, to 628 or 372 in place of 712; the location mode also needs
    // the matching compatibility setting. When both prefixes fit, the first one wins.
    if (startsWith(address, project::DeploymentSetting("LocationMode15Prefix"))) {
        exchanged = 628;
        prefixed = true;
        if (project::Getwks9compatible()) {
            m_locationMode = 2;
            std::snprintf(text, sizeof text, cp1251(u8"%s включен режим 15/%d").data(), address.GetString(), 628);
            m_page->Trace(text);
        }
    } else if (startsWith(address, project::DeploymentSetting("LocationMode12Prefix"))) {
        exchanged = 372;
        prefixed = true;
        if (project::Getwks10compatible()) {
            m_locationMode = 1;
            std::snprintf(text, sizeof text, cp1251(u8"%s включен режим 12/%d").data(), address.GetString(), 372);
            m_page->Trace(text);
        }
    }
    std::snprintf(text, sizeof text, "%s set slot", address.GetString());
    m_page->Trace(text);
    // A relay setting of 2 or more leaves the parameter list out, unless the address has one of
    // the two prefixes.
    if (project::GetMigrationTospRelay() < 2 || prefixed)
        m_registry.OpenLocal(CGID_List::GetGID_ListOfParameter(), CGID_List::GetGID_ListOfParameter(), 60, exchanged, 788,
                             64, CFilterUINT{m_station, 0xFFFF, 64}, m_station, m_locationMode);
    m_registry.ReopenAll();
    // Comes after the lists, so a socket thread made here cannot bring a far registration before
    // there are entries to open.
    CreateSocketThread();
}

void CServerRegWnd::OnPostedItems(LPARAM lParam)
{
    auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
    if (!queue || !queue->Detach())
        return;
    const bool drop = m_closing || IsDataServerClosing();
    // While closing, the batch is disposed of whole and no item reaches the registry or a proxy.
    if (drop) {
        CContainer_deque_univerevent::UtiliseEventQueue(queue);
    } else {
        for (const deque_univerevent::Item& entry : *queue) {
            auto* item = reinterpret_cast<CItemHead*>(entry.payload);
            if (entry.kind == 21 && item) {
                // An exception costs just the item it came from; that item is still freed and the
                // loop goes on.
                try {
                    OnItem(item);
                } catch (...) {
                    nettrace::Common(cp1251(u8"OnUserPostMsg искл.сит.").data(), nettrace::kError);
                }
            }
            FreeItem(&item);
        }
        // The payloads were freed one by one above, so the entries must go before the queue is
        // released with pointers to them.
        queue->clear();
    }
    deque_univerevent::Release(queue);
}

void CServerRegWnd::OnItem(const CItemHead* item)
{
    // Asked again for each item, because closing can begin while a batch is being worked through.
    if (m_closing || IsDataServerClosing())
        return;
    if (item->itemClass == ClassList)
        m_registry.ReceiveListItem(item);
    else if (item->itemClass == ClassParameter)
        OnParameterItem(item);
}

void CServerRegWnd::OnParameterItem(const CItemHead* item)
{
    std::uint32_t op = 0;
    if (!ItemOperation(item, &op))
        return;
    // Answers are matched by tag and need no proxy, so they are taken before the test of
    // m_parametersOpened.
    if (op == LastEventAnswer || op == IoInfoText) {
        OnAnswer(item, op == IoInfoText);
        return;
    }
    if (!ItemCovers(item, sizeof(ParamWordItem)) || !m_parametersOpened)
        return;
    const DWORD key = ReadItem<ParamWordItem>(item).word1;
    // The far side may speak here only for parameters of its own station.
    if ((key & 0xFFFF) != m_station)
        return;
    CTreeObject* tree = TreeObject();
    CTreeObjectNode* node = tree ? tree->FindParameterNode(key) : nullptr;
    CProxyNetParameter* proxy = ProxyOf(node);
    if (!proxy)
        return;
    switch (op) {
    case ParameterOpened: {
        ++m_openedAnswers;
        if (!ItemCovers(item, 24))
            return;
        const DWORD identity = ReadItem<ParamEventItem>(item).word2;
        proxy->SetFarId(identity);
        // The event is optional: a shorter item sets just the far identity.
        if (ItemCovers(item, sizeof(ParamEventItem)))
            proxy->ApplyFarEvent(FromWire(ReadItem<ParamEventItem>(item).event));
        int level = 0;
        {
            TreeLockGuard hold;
            level = node->DemandLevel();
        }
        // Demand can change between the request and this answer. The correction waits until now
        // because the far identity is set just above, and the new level is stored so that the next
        // comparison starts from it.
        if (proxy->OpenedLevel() != level) {
            m_page->Trace(cp1251(u8"Коррекция режима").data(), nettrace::kError);
            proxy->ChangeMode(level, proxy->OpenedLevel());
            proxy->SetOpenedLevel(level);
        }
        return;
    }
    case ParameterClosed: proxy->SetFarId(kNoFarId); return;
    case StateEvent:
    case ValueEvent: {
        if (!ItemCovers(item, sizeof(ParamEventItem)))
            return;
        CValueEvent event = FromWire(ReadItem<ParamEventItem>(item).event);
        if (op == StateEvent)
            proxy->FireEvent(&event);
        else
            proxy->FireEventUpstream(&event);
        return;
    }
    case EventVector: {
        // The vector is built in this stack buffer and ends with the case.
        alignas(8) unsigned char room[kBufferSize];
        if (CVectorEvent* vector = VectorOfItem(item, room, sizeof room))
            proxy->FireVector(vector);
        return;
    }
    case CorrectValue:
        if (ItemCovers(item, sizeof(ParamEventItem)))
            proxy->ApplyFarEvent(FromWire(ReadItem<ParamEventItem>(item).event));
        return;
    default: return;
    }
}

void CServerRegWnd::OnAnswer(const CItemHead* item, bool information)
{
    if (!ItemCovers(item, sizeof(AnswerItem)))
        return;
    const auto a = ReadItem<AnswerItem>(item);
    std::vector<Pending>& table = information ? m_pendingInfo : m_pendingLast;
    auto it = std::find_if(table.begin(), table.end(), [&](const Pending& p) { return p.tag == a.tag; });
    if (it == table.end()) {
        // A late answer finds no entry, for instance after its query has expired. An empty one is
        // traced and one with content is dropped silently.
        const bool empty = information ? item->length <= kIoInfoHead : item->length < sizeof(AnswerEventItem);
        if (empty)
            m_page->Trace(information ? cp1251(u8"Получен отриц. ответ на не зарегистрированный запрос информации").data()
                                      : cp1251(u8"Получен отриц. ответ на не зарегистрированный запрос").data());
        return;
    }
    Pending pending = *it;
    // Taken out before delivery, so the timer cannot expire the same query and its reply block is
    // freed once.
    table.erase(it);
    auto* node = static_cast<CTreeObjectNode*>(pending.reply->node);
    // A matching tag is not enough. When the answer names another parameter, the reply goes out
    // without content, which the requester gets as a refusal.
    const bool matches = node && node->Id() == a.parameter;
    if (matches && !pending.reply->answer) {
        if (information && item->length > kIoInfoHead) {
            const char* text = reinterpret_cast<const char*>(item) + kIoInfoHead;
            // strnlen stops at the end of the item, so a text without a terminating zero is not
            // read past it: five bytes after the head give at most five characters.
            pending.reply->answer = textBlock(text, strnlen(text, item->length - kIoInfoHead));
        } else if (!information && ItemCovers(item, sizeof(AnswerEventItem))) {
            pending.reply->answer = NewEventBlock(FromWire(ReadItem<AnswerEventItem>(item).event));
        }
    }
    Deliver(pending, information);
}

// Ends a query in every case: the tag leaves the handle table first, then the requester is told if
// it is still there, and the block is freed.
void CServerRegWnd::Deliver(Pending& pending, bool information)
{
    CQueryReply* reply = pending.reply;
    win::HandleTable::remove(pending.tag);
    if (!reply->answer)
        m_page->Trace(information ? cp1251(u8"Отрицательный ответ на запрос информации").data()
                                  : cp1251(u8"Отрицательный ответ на запрос").data());
    try {
        TreeLockGuard hold;
        auto* node = static_cast<CTreeObjectNode*>(reply->node);
        auto* requester = static_cast<CProxyParameterBase*>(reply->requester);
        // The requester may have left since it asked, so it is called only while the node still
        // lists it, with the tree lock held throughout.
        if (node && requester && node->HasProxy(requester)) {
            if (!information && reply->answer && CDescribeOfParameter::GetTranslateRefusal()) {
                auto* event = static_cast<CValueEvent*>(reply->answer);
                const unsigned code = event->m_State & kStateCodeMask;
                // The mask 0xE0 zeroes the five low bits and keeps the upper three, so a byte of
                // 0x47 becomes 0x40.
                if (code == 3 || code == 7)
                    event->m_State = static_cast<std::uint8_t>(event->m_State & 0xE0);
            }
            // Passing the pointer's address lets the requester change it; whatever reply holds
            // afterwards is freed below.
            if (information)
                requester->InformationAnswer(&reply);
            else
                requester->LastEventAnswer(&reply);
        }
    } catch (...) {
        nettrace::Common(cp1251(u8"Искл сит").data(),
                         information ? "CServerRegWnd::IOInfoResult" : "CServerRegWnd::LastEventResult", nettrace::kError);
    }
    FreeReplyBlock(reply);
    pending.reply = nullptr;
}

void CServerRegWnd::ExpirePending(bool all)
{
    for (bool information : {false, true}) {
        std::vector<Pending>& table = information ? m_pendingInfo : m_pendingLast;
        std::vector<Pending> expired;
        for (auto it = table.begin(); it != table.end();) {
            // An entry starts at 3, is counted down to 2 and then 1, and goes at the third pass.
            // With all set it goes at once.
            if (all || it->countdown-- <= 1) {
                expired.push_back(*it);
                it = table.erase(it);
            } else {
                ++it;
            }
        }
        // Delivered only after the walk, so that nothing a requester does can disturb the
        // iterators. The missing answer makes each one a refusal.
        for (Pending& p : expired)
            Deliver(p, information);
    }
}

void CServerRegWnd::OnTimer()
{
    if (!m_closing) {
        // Catches up on nodes that were queued before the far address was known.
        if (m_farAddress.load()) {
            std::lock_guard hold(m_serviceMutex);
            if (!m_service.empty() && !m_servicePosted)
                m_servicePosted = PostMessageA(Handle(), NetMsgServe, 1, 0);
        }
        if (!m_netInitialised) {
            char text[160];
            std::snprintf(text, sizeof text, cp1251(u8"запуск обслуживания %u - %s").data(), static_cast<unsigned>(m_station),
                          m_record->Name().GetString());
            nettrace::Common(text, nettrace::kGrey);
            Post(NetMsgServe, 0);
            m_page->Trace("timer::Post open server");
        }
        if (GetTickCount64() - m_lastExpiry > win::scaled(kExpiryPassMs)) {
            ExpirePending(false);
            m_lastExpiry = GetTickCount64();
        }
    } else if (m_destroyPending) {
        m_page->Trace("OnTimer ");
        if (m_socketThread) {
            m_page->Trace("SocketThread->CloseObj(FALSE)");
            // Tried again on each tick: while the socket thread refuses to close, the early return
            // keeps m_destroyPending set.
            if (!m_socketThread->Close(0)) {
                m_page->Trace("==FALSE");
                return;
            }
        } else {
            m_page->Trace(cp1251(u8"SocketThread==NULL попытка разрушения себя ").data());
        }
        m_destroyPending = false;
        Post(NetMsgDestroyObject, m_destroyIdentity);
    }
}

void CServerRegWnd::ReleaseListAndPar()
{
    if (!m_nodes.empty()) {
        m_page->Trace("CServerRegWnd::ReleaseListAndPar...");
        for (auto& [node, proxy] : m_nodes)
            ReleaseProxy(node, proxy);
        m_nodes.clear();
        m_page->Trace("CServerRegWnd::ReleaseListAndPar final");
    }
    m_parametersOpened = false;
}

// Gives up the reference held through m_nodes; the callers take the entry out of the map
// themselves.
void CServerRegWnd::ReleaseProxy(CTreeObjectNode* node, CProxyNetParameter* proxy)
{
    // Removed first, so that detaching sends no more messages to this window.
    proxy->SetReaction(nullptr, 0, 0);
    proxy->Detach(0);
    {
        TreeLockGuard hold;
        // The node's pointer is cleared only if it still names this proxy, and nodes are left
        // alone while the data server is closing.
        if (!IsDataServerClosing() && node->NetworkProxy() == proxy)
            node->SetNetworkProxy(nullptr);
    }
    proxy->ReleaseObject();
}

void CServerRegWnd::OnProxyRecord(WPARAM word)
{
    // The word is only compared: a proxy that left the set since it asked is not touched.
    auto it = std::find_if(m_nodes.begin(), m_nodes.end(),
                           [&](const auto& entry) { return reinterpret_cast<WPARAM>(entry.second) == word; });
    if (it == m_nodes.end())
        return;
    {
        TreeLockGuard hold;
        // Only a string parameter loses its proxy; with any other record the proxy keeps serving
        // the node.
        if (!IsStringParameterRecord(it->first->Record()))
            return;
    }
    // Both values are copied before the erase, which makes the iterator unusable.
    CTreeObjectNode* node = it->first;
    CProxyNetParameter* proxy = it->second;
    m_nodes.erase(it);
    char text[96];
    // Prints the station first and the number second: id 0x00050012 appears as 18.5.
    std::snprintf(text, sizeof text, cp1251(u8"строковый параметр %u.%u без посредника").data(),
                  static_cast<unsigned>(node->Id() & 0xFFFF), static_cast<unsigned>(node->Id() >> 16));
    m_page->Trace(text);
    ReleaseProxy(node, proxy);
}

void CServerRegWnd::OnStop(WPARAM wParam)
{
    char text[64];
    std::snprintf(text, sizeof text, "OnUserCloseObj(%u)", static_cast<unsigned>(wParam));
    m_page->Trace(text);
    // Waiting requesters get their refusal first, while the proxies and the socket thread still
    // exist.
    ExpirePending(true);
    ReleaseListAndPar();
    if (m_socketThread) {
        m_page->Trace("SocketThread->CloseObj(FALSE)");
        const DWORD identity = m_socketThread->Handle();
        // A true answer lets the destruction be posted at once; otherwise the identity is kept and
        // OnTimer repeats the attempt.
        if (m_socketThread->Close(0)) {
            m_page->Trace("==TRUE");
            Post(NetMsgDestroyObject, identity);
        } else {
            m_page->Trace("==FALSE");
            m_destroyPending = true;
            m_destroyIdentity = identity;
        }
    } else {
        m_page->Trace(cp1251(u8"==NULL Попытка разрушить себя NULL").data());
        // Without a socket thread, identity 0 takes the short way: OnClosedObj turns it into the
        // message that destroys the window.
        Post(NetMsgEnded, 0);
    }
    // The messages posted above are handled after this method returns, so OnDestroyObj already
    // sees the flag and goes on to the window.
    m_closing = true;
    SetLinkUp(false);
}

void CServerRegWnd::OnClosedObj(WPARAM wParam)
{
    const auto identity = static_cast<DWORD>(wParam);
    // The identity is compared so that a message about an earlier socket thread does not close the
    // present one.
    if (m_socketThread && identity == m_socketThread->Handle()) {
        if (m_socketThread->Close(0)) {
            char text[96];
            std::snprintf(text, sizeof text, cp1251(u8"==TRUE Попытка разрушить себя %u").data(), static_cast<unsigned>(identity));
            m_page->Trace(text);
            Post(NetMsgDestroyObject, identity);
        } else {
            m_page->Trace("==FALSE");
            m_destroyPending = true;
            m_destroyIdentity = identity;
        }
    } else if (!m_socketThread && identity == 0) {
        m_page->Trace(cp1251(u8" экспресс разрушение").data());
        Post(NetMsgDestroyObject, 0);
    }
}

void CServerRegWnd::OnDestroyObj(WPARAM wParam)
{
    m_page->Trace("CServerRegWnd::OnUserDestroyObj...");
    if (m_socketThread && static_cast<DWORD>(wParam) == m_socketThread->Handle()) {
        m_socketThread->Shutdown();
        m_socketThread->ReleaseObject();
        m_socketThread = nullptr;
        m_page->Trace("....m_pInterSocketThread->DestroyObj()");
    }
    // Outside a stop, only the socket thread is dropped; the window lives on and
    // CreateSocketThread can make another.
    if (!m_closing)
        return;
    ReleaseListAndPar();
    m_registry.DestroyAll();
    KillTimer(Handle(), kTimer);
    m_page->Trace("CServerRegWnd::OnUserDestroyObj final. next DestroyWindow");
    Destroy();
}

// Reads the window's containers without a lock, so it belongs on the window's thread; the other
// Snapshot gets here through kSnapshotMessage.
CServerRegThread::State CServerRegWnd::Snapshot()
{
    CServerRegThread::State s;
    s.channelOpen = m_channelOpen;
    s.parametersOpened = m_parametersOpened;
    s.farAddress = m_farAddress.load();
    s.nodes = m_nodes.size();
    s.pendingQueries = m_pendingLast.size() + m_pendingInfo.size();
    for (const ExternListEntry* e : m_registry.Entries()) {
        ++s.entries;
        s.readyEntries += e->ready ? 1 : 0;
    }
    return s;
}

LRESULT CServerRegWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        m_page->Trace("OnCreate...");
        SetTimer(Handle(), kTimer, win::scaled(1000), nullptr);
        // Station and mailbox are set before SetStationObject, because from that call on other
        // threads can find this link by its station.
        m_station = m_record->FarStation();
        m_mailbox = m_thread->Handle();
        m_record->ownerWindow.store(Handle());
        m_record->SetOwner(static_cast<CInterObj*>(m_thread), m_mailbox);
        if (CTreeObject* tree = TreeObject())
            tree->SetStationObject(m_station, m_thread);
        m_lastExpiry = GetTickCount64();
        m_page->Trace("OnCreate final");
        return 0;
    case NetMsgStart:
        NotifyOwner();
        if (!m_nodes.empty()) {
            m_page->Trace("call CreateSocketThread()");
            CreateSocketThread();
        } else {
            m_page->Trace("not call CreateSocketThread()");
        }
        Post(NetMsgServe, 0);
        // The thread is constructed with a priority below normal and is raised once its start work
        // is done.
        if (HANDLE h = m_thread->ThreadHandle())
            SetThreadPriority(h, NetPriorityNormal);
        return 0;
    case NetMsgServe:
        if (wParam == 1) {
            std::deque<CTreeObjectNode*> nodes;
            {
                std::lock_guard hold(m_serviceMutex);
                // List and flag change together under the mutex, so a node queued from now on
                // posts a message of its own. The proxies are then made without holding it.
                nodes.swap(m_service);
                m_servicePosted = false;
            }
            for (CTreeObjectNode* node : nodes)
                CreateProxyNetPar(node, false);
            if (!nodes.empty())
                CreateSocketThread();
        } else if (!m_netInitialised) {
            InitNetResources();
        }
        return 0;
    case NetMsgProxyRecord: OnProxyRecord(wParam); return 0;
    case NetMsgReady: OnOpenedObj(wParam, lParam); return 0;
    case NetMsgConnected: OnChanalOpened(); return 0;
    case NetMsgSocketClosed: OnChanalClosed(); return 0;
    case NetMsgShutLink:
        // Makes the list batches that follow count as dropped until the channel opens or closes.
        m_shouldClose = true;
        SetLinkUp(false);
        return 0;
    case NetMsgFarRegistered: OnFarRegistered(reinterpret_cast<CItemHead*>(lParam)); return 0;
    case NetMsgEnded: OnClosedObj(wParam); return 0;
    case NetMsgDestroyObject: OnDestroyObj(wParam); return 0;
    case NetMsgStop: OnStop(wParam); return 0;
    case NetMsgItems: OnPostedItems(lParam); return 0;
    case NetMsgListBatch: m_registry.OnQueuedNotifications(lParam, m_closing || IsDataServerClosing() || m_shouldClose); return 0;
    case NetMsgLastEventQuery:
    case NetMsgIoInfoQuery: {
        auto* reply = reinterpret_cast<CQueryReply*>(lParam);
        if (!reply)
            return 0;
        // OnStop has already refused the waiting queries, so a new one is not stored: its tag and
        // block are given up here without an answer.
        if (m_closing) {
            win::HandleTable::remove(static_cast<DWORD>(wParam));
            FreeReplyBlock(reply);
            return 0;
        }
        (message == NetMsgLastEventQuery ? m_pendingLast : m_pendingInfo)
            .push_back(Pending{static_cast<DWORD>(wParam), reply, kPendingCountdown});
        return 0;
    }
    case kSnapshotMessage:
        *reinterpret_cast<CServerRegThread::State*>(lParam) = Snapshot();
        return 0;
    case WM_TIMER:
        if (wParam == kTimer)
            OnTimer();
        return 0;
    case WM_DESTROY:
        m_page->Trace("OnDestroy...");
        if (CTreeObject* tree = TreeObject()) {
            TreeLockGuard hold;
            // Removes only this thread's own entry, in case another link has taken the station.
            // NetQueryService looks up under the same lock, so afterwards it cannot reach this
            // one.
            if (tree->GetStationObject(m_station) == m_thread)
                tree->RemoveStationObject(m_station);
        }
        KillTimer(Handle(), kTimer);
        ReleaseListAndPar();
        m_registry.DestroyAll();
        // Refuses whatever is still waiting, while the record still names its owner.
        ExpirePending(true);
        m_record->ClearOwner(static_cast<CInterObj*>(m_thread));
        m_record->ownerWindow.store(nullptr);
        m_page->Trace("OnDestroy  final. next base OnDestroy()");
        return 0;
    default:
        if (message >= NetMsgListBase && message <= NetMsgListBase + 4)
            return 0; // the lists tell their changes through the queued batch (1137)
        return Default(message, wParam, lParam);
    }
}

namespace {
int createRegThread(int id, int, CDescribe*, void** out) { return CreateOnHeap<CServerRegThread>(id, out); }
const InterClassRegistrar kRegThread(kClassServerRegThread, &createRegThread);
} // namespace

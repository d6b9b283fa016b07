// The passive-side worker: serves a far station's requests on an incoming link.
#include "dataserver/net/psworker.h"

#include "dataserver/net/chanal.h"
#include "dataserver/net/classtable.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/packet.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/handletable.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/vector.h"
#include "runtime/records/describe.h"

#include <cstring>
#include <sstream>

using namespace netpacket;
using runtime::detail::cp1251;

namespace {
constexpr UINT kFarOwnerMessage = 1501;
constexpr UINT kSnapshotMessage = 1500;
constexpr DWORD kCloseLimit = 30000;
constexpr std::size_t kInfoText = 1024;
} // namespace

// ======================================================================= thread

CPSWorkThread::CPSWorkThread() : CNetThread(NetPriorityNormal, kCloseLimit)
{
    m_started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CPSWorkThread::~CPSWorkThread()
{
    if (GetState() == 2 && !IsOwnThread())
        StopThread(1);
    if (m_started)
        CloseHandle(m_started);
}

int CPSWorkThread::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == 0 || id == kInterSelf || id == kIdInterPSWorkThread || id == kIdPSWorkThread)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

int CPSWorkThread::Deliver(void* item)
{
    HWND w = Window();
    if (!w)
        return 1;
    CItemHead* copy = CopyItem(static_cast<CItemHead*>(item));
    if (!copy)
        return 1;
    if (!ParameterQueueContainer().Enqueue(w, NetMsgItems, 0, 21, reinterpret_cast<LPARAM>(copy))) {
        FreeItem(&copy);
        nettrace::Common(cp1251(u8"passive deque: Сообщение CPSWorkThread::UserMailBox отправить не удалось.").data(),
                         nettrace::kError);
    }
    return 1;
}

void CPSWorkThread::SetFarOwner(DWORD owner)
{
    if (HWND w = Window())
        PostMessageA(w, kFarOwnerMessage, owner, 0);
}

CPSWorkThread::State CPSWorkThread::Snapshot()
{
    State state;
    if (HWND w = Window())
        SendMessageA(w, kSnapshotMessage, 0, reinterpret_cast<LPARAM>(&state));
    return state;
}

BOOL CPSWorkThread::InitInstance()
{
    if (!m_record) {
        SetEvent(m_started);
        return FALSE;
    }
    m_wnd = std::make_unique<CPSWorkWnd>(this, m_record);
    if (!m_wnd->CreateHidden("PSWorkWnd")) {
        m_wnd.reset();
        SetEvent(m_started);
        return FALSE;
    }
    SetWindow(m_wnd->Handle());
    m_wnd->Post(NetMsgStart, reinterpret_cast<WPARAM>(m_started));
    return TRUE;
}

BOOL CPSWorkThread::AfterStart()
{
    while (WaitForSingleObject(m_started, 5) != WAIT_OBJECT_0)
        if (WaitForSingleObject(ThreadHandle(), 0) == WAIT_OBJECT_0)
            return FALSE;
    return Window() != nullptr || WaitForSingleObject(ThreadHandle(), 0) != WAIT_OBJECT_0;
}

void CPSWorkThread::ExitInstance() { m_wnd.reset(); }

// ======================================================================= window

CPSWorkWnd::CPSWorkWnd(CPSWorkThread* thread, LinkRecordPtr record) : m_thread(thread), m_record(std::move(record)) {}

CPSWorkWnd::~CPSWorkWnd()
{
    m_registry.DestroyAll();
    EndFarProxies();
}

CPSWorkThread::State CPSWorkWnd::Snapshot()
{
    CPSWorkThread::State s;
    s.farProxies = m_proxies.size();
    s.farOwner = m_registry.FarOwner();
    s.entries = static_cast<int>(m_registry.Entries().size());
    return s;
}

bool CPSWorkWnd::HasChannel()
{
    CInter* channel = m_record->Channel();
    if (!channel)
        return false;
    const bool open = static_cast<CChanalSocket*>(channel)->GetState() == 2;
    channel->ReleaseObject();
    return open;
}

void CPSWorkWnd::SendAnswer(CItemHead* item)
{
    CInter* channel = m_record->Channel();
    if (!channel) {
        FreeItem(&item);
        return;
    }
    static_cast<CChanalSocket*>(channel)->PutOutgoing(1, item);
    channel->ReleaseObject();
}

void CPSWorkWnd::OnStarted(HANDLE started)
{
    m_mailbox = m_thread->Handle();
    // The owner of this link is the worker: the registration announces it.
    m_record->SetOwner(static_cast<CInterObj*>(m_thread), m_mailbox);
    m_registry.Setup(Handle(), NetMsgListBase, ExternListSource(), m_record);
    SetEvent(started);
    if (CInter* channel = m_record->Channel()) {
        static_cast<CChanalSocket*>(channel)->SendRegistration();
        channel->ReleaseObject();
    }
}

void CPSWorkWnd::EndFarProxies()
{
    for (auto& [identity, proxy] : m_proxies) {
        proxy->SetReaction(nullptr, 0, 0);
        proxy->Detach(1);
        proxy->ReleaseObject();
        win::HandleTable::remove(identity);
    }
    m_proxies.clear();
}

CProxyNetFarParameter* CPSWorkWnd::FindProxy(DWORD key)
{
    if (key == kNoFarId)
        return nullptr;
    auto it = m_proxies.find(key);
    return it == m_proxies.end() ? nullptr : it->second;
}

void CPSWorkWnd::OnPostedItems(LPARAM lParam)
{
    auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
    if (!queue || !queue->Detach())
        return;
    if (m_closing || IsDataServerClosing()) {
        CContainer_deque_univerevent::UtiliseEventQueue(queue);
    } else {
        for (const deque_univerevent::Item& entry : *queue) {
            auto* item = reinterpret_cast<CItemHead*>(entry.payload);
            if (entry.kind == 21 && item)
                OnItem(item);
            try {
                FreeItem(&item);
            } catch (...) {
                char text[128];
                std::snprintf(text, sizeof text, "CPSWorkWnd::OnUserPostMsg ReleaseSection Type %d Size %d", 0, 0);
                nettrace::Common(text, nettrace::kError);
            }
        }
        queue->clear();
    }
    deque_univerevent::Release(queue);
}

void CPSWorkWnd::OnItem(const CItemHead* item)
{
    if (m_closing || IsDataServerClosing())
        return;
    if (item->itemClass == ClassList) {
        try {
            m_registry.ReceiveListItem(item);
        } catch (...) {
            nettrace::Common("CPSWorkWnd::OnUserPostMsg m_ListQuery.Run", nettrace::kError);
        }
    } else if (item->itemClass == ClassParameter) {
        try {
            OnParameterItem(item);
        } catch (...) {
            nettrace::Common("CPSWorkWnd::OnUserPostMsg", nettrace::kError);
        }
    }
}

void CPSWorkWnd::OnParameterItem(const CItemHead* item)
{
    std::uint32_t op = 0;
    if (!ItemOperation(item, &op))
        return;
    CTreeObject* tree = TreeObject();
    switch (op) {
    case OpenParameter: {
        if (!ItemCovers(item, sizeof(OpenParameterItem)) || !tree)
            return;
        const auto i = ReadItem<OpenParameterItem>(item);
        CTreeObjectNode* node = tree->FindOrCreateParameterNode(i.parameter);
        if (!node)
            return;
        // One far proxy per requester of a parameter on a link: an open made again moves its mode.
        for (auto& [identity, proxy] : m_proxies)
            if (proxy->GetFarId() == i.tag && proxy->Node() == node) {
                proxy->SetMode(FarModeOfLevel(i.level));
                proxy->OpenFar();
                return;
            }
        if (m_proxies.size() >= kMaxFarProxies) {
            nettrace::Common("OpenParameter refused: too many far proxies on the link", nettrace::kError);
            return;
        }
        auto* proxy = CreateInterObjAs<CProxyNetFarParameter>(kClassProxyNetFarParameter, kIdProxyNetFarParameter);
        if (!proxy)
            return;
        const DWORD identity = win::HandleTable::addPointer(proxy, win::ObjectKind::Pointer);
        if (!identity) {
            proxy->ReleaseObject();
            return;
        }
        proxy->SetMode(FarModeOfLevel(i.level));
        proxy->SetReaction(Handle(), NetMsgProxyBase, reinterpret_cast<UINT_PTR>(proxy));
        proxy->SetLink(m_registry.FarOwnerPlace(), m_record, m_mailbox);
        proxy->SetId(identity);
        proxy->SetFarId(i.tag);
        m_proxies[identity] = proxy;
        proxy->Attach(node);
        return;
    }
    case CloseParameter: {
        if (!ItemCovers(item, sizeof(ParamWordItem)) || m_proxies.empty())
            return;
        const DWORD key = ReadItem<ParamWordItem>(item).word1;
        CProxyNetFarParameter* proxy = FindProxy(key);
        if (!proxy)
            return;
        proxy->CloseFar();
        proxy->SetReaction(nullptr, 0, 0);
        proxy->Detach(1);
        proxy->ReleaseObject();
        m_proxies.erase(key);
        win::HandleTable::remove(key);
        return;
    }
    case StateEvent:
    case ValueEvent: {
        if (!ItemCovers(item, sizeof(ParamEventItem)))
            return;
        const auto i = ReadItem<ParamEventItem>(item);
        if (CProxyNetFarParameter* proxy = FindProxy(i.word1)) {
            CValueEvent event = FromWire(i.event);
            if (op == StateEvent)
                proxy->FireEvent(&event);
            else
                proxy->FireEventUpstream(&event);
        }
        return;
    }
    case EventVector: {
        if (!ItemCovers(item, sizeof(ParamVectorItem)))
            return;
        if (CProxyNetFarParameter* proxy = FindProxy(ReadItem<ParamVectorItem>(item).word1)) {
            alignas(8) unsigned char room[kBufferSize];
            if (CVectorEvent* vector = VectorOfItem(item, room, sizeof room))
                proxy->FireVector(vector);
        }
        return;
    }
    case SetMode: {
        if (!ItemCovers(item, kSetModeShort))
            return;
        const auto i = ReadItem<SetModeItem>(item);
        CProxyNetFarParameter* proxy = FindProxy(i.word1);
        if (!proxy)
            return;
        proxy->SetMode(FarModeOfLevel(i.level));
        if (i.level != 0 && proxy->GetDescribe() && ItemCovers(item, kSetModeLong)) {
            WireEvent w;
            std::memcpy(&w, reinterpret_cast<const char*>(item) + kSetModeEventOffset, sizeof w);
            proxy->CorrectRequester(static_cast<int>(i.level), FromWire(w));
        }
        return;
    }
    case LockStream: {
        if (!ItemCovers(item, sizeof(LockStreamItem)))
            return;
        const auto i = ReadItem<LockStreamItem>(item);
        if (CProxyNetFarParameter* proxy = FindProxy(i.word1))
            proxy->Command(i.lock);
        return;
    }
    case QueryLastEvent: {
        if (!ItemCovers(item, sizeof(QueryItem)) || !HasChannel())
            return;
        const auto q = ReadItem<QueryItem>(item);
        CTreeObjectNode* node = tree ? tree->FindParameterNode(q.parameter) : nullptr;
        bool answered = false;
        CValueEvent event;
        if (node) {
            TreeLockGuard hold;
            const auto* p = static_cast<const CDescribeOfParameter*>(node->Record());
            if (p && p->typeDescribe == IDI_EDescribeOfParameter) {
                event = p->lastEvent;
                answered = true;
            }
        }
        SendAnswer(BuildLastEventAnswer(q.replyHandle, q.parameter, q.tag, answered ? &event : nullptr));
        return;
    }
    case QueryIoInfo: {
        if (!ItemCovers(item, sizeof(QueryItem)) || !HasChannel())
            return;
        const auto q = ReadItem<QueryItem>(item);
        CTreeObjectNode* node = tree ? tree->FindParameterNode(q.parameter) : nullptr;
        std::string text;
        if (node) {
            std::ostringstream out;
            {
                TreeLockGuard hold;
                node->Describe(out);
            }
            text = out.str().substr(0, kInfoText - 3);
        } else {
            text = cp1251(u8"Не найден указанный параметр").data();
        }
        text += "\r\n";
        SendAnswer(BuildIoInfoText(q.replyHandle, q.parameter, q.tag, text.c_str()));
        return;
    }
    default: return;
    }
}

LRESULT CPSWorkWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return 0;
    case NetMsgStart: OnStarted(reinterpret_cast<HANDLE>(wParam)); return 0;
    case NetMsgStop:
        m_closing = true;
        m_registry.DestroyAll();
        EndFarProxies();
        Post(NetMsgEnded);
        return 0;
    case NetMsgEnded: Destroy(); return 0;
    case NetMsgItems: OnPostedItems(lParam); return 0;
    case NetMsgListBatch: m_registry.OnQueuedNotifications(lParam, m_closing || IsDataServerClosing()); return 0;
    case kFarOwnerMessage: m_registry.SetExpectedFarOwner(static_cast<DWORD>(wParam)); return 0;
    case kSnapshotMessage: *reinterpret_cast<CPSWorkThread::State*>(lParam) = Snapshot(); return 0;
    case WM_PAINT: return 0;
    case WM_DESTROY:
        m_registry.DestroyAll();
        EndFarProxies();
        m_record->ClearOwner(static_cast<CInterObj*>(m_thread));
        return 0;
    default:
        if (message >= NetMsgListBase && message <= NetMsgListBase + 4)
            return 0;
        return Default(message, wParam, lParam);
    }
}

namespace {
int createWorker(int id, int, CDescribe*, void** out) { return CreateOnHeap<CPSWorkThread>(id, out); }
const InterClassRegistrar kWorker(kClassPSWorkThread, &createWorker);
} // namespace

// Network parameter proxies: the requester on the using station and the far proxy on the owner.
#include "dataserver/net/proxynet.h"

#include "dataserver/net/chanal.h"
#include "dataserver/net/classtable.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/packet.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/handletable.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/vector.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstring>
#include <memory>

using namespace netpacket;
using runtime::detail::cp1251;

namespace {

constexpr DWORD kEventModes = ParamModeValue | ParamModeState | ParamModeVector;
// Events of one vector item at most (the item stays within a packet's payload).
constexpr unsigned kVectorChunk = (kPayloadCapacity - sizeof(ParamVectorItem) - kVectorTrailer - 12) / 14;

} // namespace

bool IsStringParameterRecord(const CDescribe* record)
{
    return record && record->typeDescribe == IDI_EDescribeOfParameter &&
           static_cast<const CDescribeOfParameter*>(record)->type == CDescribeOfParameter::TypeString;
}

DWORD FarModeOfLevel(DWORD level)
{
    switch (level) {
    case 2: return ParamModeValue | ParamModeVector;
    case 1: return ParamModeState;
    default: return 0;
    }
}

// ======================================================================= base

void CProxyNetParameterBase::SetLink(const std::atomic<DWORD>* to, LinkRecordPtr link, DWORD mailbox)
{
    m_to = to;
    m_link = std::move(link);
    m_mailbox = mailbox;
}

bool CProxyNetParameterBase::IsLinked()
{
    if (!IsAttached() || !m_link || !m_to || !m_to->load() || !m_mailbox)
        return false;
    CInter* channel = m_link->Channel();
    if (!channel)
        return false;
    channel->ReleaseObject();
    return true;
}

bool CProxyNetParameterBase::AcceptsFrom(CProxyParameterBase* correspondent)
{
    return correspondent != this && IsAttached() && m_farId != kNoFarId && IsLinked();
}

bool CProxyNetParameterBase::SendItem(CItemHead* item)
{
    CInter* channel = m_link ? m_link->Channel() : nullptr;
    if (!channel) {
        FreeItem(&item);
        return false;
    }
    const bool queued = static_cast<CChanalSocket*>(channel)->PutOutgoing(1, item) != 0;
    channel->ReleaseObject();
    return queued;
}

void CProxyNetParameterBase::SendEvent(int downstream, const CValueEvent& event)
{
    SendItem(BuildParamEvent(downstream ? StateEvent : ValueEvent, To(), m_farId, m_id, event));
}

CValueEvent CProxyNetParameterBase::StatelessCurrent()
{
    CValueEvent current(0, 0, 0, 0);
    {
        TreeLockGuard hold;
        if (m_node && m_node->Object())
            m_node->Object()->GetCurrentEvent(current);
    }
    current.m_State = static_cast<std::uint8_t>(current.m_State & 0xE0);
    return current;
}

int CProxyNetParameterBase::OnEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int downstream)
{
    if (!downstream) {
        // An event going towards the parameter's source: the far proxy passes every one on; the
        // requester only those of local consumers (or of nobody), never one that came from the
        // network itself.
        if (GetKind() != kProxyFarNetwork && correspondent && correspondent->GetKind() != kProxyLocal)
            return 1;
        downstream = 1;
    }
    if (!AcceptsFrom(correspondent))
        return 1;
    const DWORD mode = GetMode();
    if (!(mode & kEventModes))
        return 1;
    if ((mode & ParamModeValue) || ((mode & ParamModeState) && (event.m_State & kStateChanged)))
        SendEvent(downstream, event);
    return 1;
}

int CProxyNetParameterBase::OnVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int downstream)
{
    if (!vector || vector->IsEmpty())
        return 1;
    if (!downstream) {
        if (GetKind() != kProxyFarNetwork && correspondent && correspondent->GetKind() != kProxyLocal)
            return 1;
        downstream = 1;
    }
    if (!AcceptsFrom(correspondent))
        return 1;
    const DWORD mode = GetMode();
    if (!(mode & kEventModes))
        return 1;
    if (mode & ParamModeVector) {
        PostVector(downstream, vector);
        return 1;
    }
    for (unsigned i = 0; i < vector->Count(); ++i)
        OnEvent((*vector)[i], correspondent, downstream);
    return 1;
}

void CProxyNetParameterBase::PostVector(int downstream, const CVectorEvent* vector)
{
    if (!downstream || !vector)
        return;
    // A vector longer than one item travels in parts, in order.
    const unsigned count = vector->Count();
    if (count <= kVectorChunk) {
        SendItem(BuildEventVector(To(), m_farId, m_id, *vector));
        return;
    }
    alignas(8) unsigned char room[12 + 14 * kVectorChunk];
    for (unsigned first = 0; first < count; first += kVectorChunk) {
        const unsigned n = std::min(kVectorChunk, count - first);
        auto* part = reinterpret_cast<CVectorEvent*>(room);
        std::memcpy(room, vector, 12);
        part->RefMaxCount() = static_cast<std::uint16_t>(n);
        part->RefCount() = static_cast<std::uint16_t>(n);
        std::memcpy(room + 12, &(*vector)[first], 14 * n);
        SendItem(BuildEventVector(To(), m_farId, m_id, *part));
    }
}

// ======================================================================= requester

int CProxyNetParameter::QueryObject(int id, void** out)
{
    if (out && id == kIdProxyNetParameter)
        return Answer(static_cast<CInter*>(this), out);
    return CProxyParameterBase::QueryObject(id, out);
}

int CProxyNetParameter::Attach(CTreeObjectNode* node)
{
    if (IsAttached() || !node)
        return 0;
    BeforeAttach();
    {
        TreeLockGuard hold;
        m_node = node;
        JoinNode();
        m_flags.fetch_or(1, std::memory_order_relaxed);
    }
    AfterAttach();
    if (m_queryService)
        QueryFarService();
    return 1;
}

int CProxyNetParameter::JoinNode()
{
    TreeLockGuard hold;
    return m_node->AddProxy(this) ? 1 : 0;
}

int CProxyNetParameter::LeaveNode()
{
    TreeLockGuard hold;
    return m_node && m_node->RemoveProxy(this) ? 1 : 0;
}

void CProxyNetParameter::SetMode(DWORD mode)
{
    const DWORD flags = m_flags.load(std::memory_order_relaxed);
    m_flags.store((flags & 0xFFFF) | (mode & 0xFFFF0000u), std::memory_order_relaxed);
}

int CProxyNetParameter::SetReaction(HWND window, UINT baseMessage, UINT_PTR word)
{
    TreeLockGuard hold;
    m_window = window;
    m_base = baseMessage;
    m_word = word;
    return 1;
}

int CProxyNetParameter::OpenFar()
{
    if (!IsLinked())
        return 0;
    int level = 0;
    {
        TreeLockGuard hold;
        level = m_node ? m_node->DemandLevel() : 0;
    }
    if (level == 0 || level == m_openedLevel)
        return 0;
    if (!SendItem(BuildOpenParameter(To(), m_mailbox, m_id, m_id, static_cast<std::uint32_t>(level))))
        return 0;
    m_openedLevel = level;
    return level;
}

int CProxyNetParameter::CloseFar()
{
    if (m_farId != kNoFarId) {
        if (IsLinked())
            SendItem(BuildParamWord(CloseParameter, To(), m_farId));
        // The node's value stays, without a state: its source is gone.
        m_farId = kNoFarId;
        if (IsAttached()) {
            CValueEvent stateless = StatelessCurrent();
            if (stateless.m_Time.m_Ticks != 0)
                CProxyParameterBase::FireEvent(&stateless);
        }
    }
    m_openedLevel = -1;
    return 1;
}

int CProxyNetParameter::ChangeMode(int newLevel, int oldLevel)
{
    if (!IsLinked())
        return 0;
    if (m_farId == kNoFarId) {
        if (newLevel > 0)
            OpenFar();
        return 1;
    }
    if (newLevel == 0) {
        CloseFar();
    } else if (newLevel > oldLevel) {
        CValueEvent current(0, 0, 0, 0);
        GetCurrentEvent(&current);
        SendItem(BuildSetMode(To(), m_farId, m_id, static_cast<std::uint32_t>(newLevel), &current));
    } else if (newLevel < oldLevel) {
        SendItem(BuildSetMode(To(), m_farId, m_id, static_cast<std::uint32_t>(newLevel), nullptr));
    }
    return 1;
}

int CProxyNetParameter::OnCommand(DWORD word, CProxyParameterBase* correspondent)
{
    if (!AcceptsFrom(correspondent))
        return 0;
    return SendItem(BuildLockStream(To(), m_farId, m_id, static_cast<std::uint16_t>(word))) ? 1 : 0;
}

int CProxyNetParameter::ForwardRequest(CQueryReply** reply, int information)
{
    if (!reply || !*reply || !IsLinked() || !m_window || !m_base)
        return 0;
    const DWORD tag = win::HandleTable::addPointer(*reply, win::ObjectKind::Pointer);
    if (!tag)
        return 0;
    // The pending table hears of the block first, so that an answer never finds it missing.
    const UINT message = m_base + (information ? ParamIoInfo : ParamLastEvent);
    if (!PostMessageA(m_window, message, static_cast<WPARAM>(tag), reinterpret_cast<LPARAM>(*reply))) {
        win::HandleTable::remove(tag);
        return 0;
    }
    *reply = nullptr;
    SendItem(BuildQuery(information ? QueryIoInfo : QueryLastEvent, To(), m_id, m_mailbox, tag));
    return 1;
}

void CProxyNetParameter::ConnectNotify(CDescribe* record) { AskToGoIfString(record); }

void CProxyNetParameter::UpdateProperty(CDescribe* record, CInterParameter*) { AskToGoIfString(record); }

void CProxyNetParameter::AskToGoIfString(const CDescribe* record)
{
    // Called under the tree lock, which guards the reaction: the link lets the proxy go on its
    // own thread (it may ask twice: the link finds it once).
    if (!IsStringParameterRecord(record) || !m_window)
        return;
    if (!PostMessageA(m_window, m_base + ParamProperty, static_cast<WPARAM>(m_word), reinterpret_cast<LPARAM>(record)))
        nettrace::Common(cp1251(u8"Сообщение CProxyNetParameter::ConnectNotify отправить не удалось.").data(), nettrace::kError);
}

void CProxyNetParameter::Refuse(CValueEvent& event)
{
    if (!CDescribeOfParameter::GetTranslateRefusal())
        return;
    const unsigned code = event.m_State & kStateCodeMask;
    if (code == 3 || code == 7)
        event.m_State = static_cast<std::uint8_t>(event.m_State & 0xE0);
}

int CProxyNetParameter::FireEvent(CValueEvent* event)
{
    if (!event)
        return 0;
    Refuse(*event);
    return CProxyParameterBase::FireEvent(event);
}

int CProxyNetParameter::FireVector(CVectorEvent* vector)
{
    if (!vector)
        return 0;
    try {
        for (unsigned i = 0; i < vector->Count(); ++i)
            Refuse((*vector)[i]);
    } catch (...) {
        ReportUlvoError(cp1251(u8"Искл ситуация при трансляции состояний").data(), "CProxyNetParameter::FireVector", 3);
    }
    return CProxyParameterBase::FireVector(vector);
}

void CProxyNetParameter::ApplyFarEvent(const CValueEvent& far)
{
    CValueEvent event = far;
    Refuse(event);
    CValueEvent current(0, 0, 0, 0);
    GetCurrentEvent(&current);
    if (std::memcmp(&current, &event, sizeof event) != 0)
        CProxyParameterBase::FireEvent(&event);
}

// ======================================================================= far proxy

int CProxyNetFarParameter::QueryObject(int id, void** out)
{
    if (out && id == kIdProxyNetFarParameter)
        return Answer(static_cast<CInter*>(this), out);
    return CProxyParameterBase::QueryObject(id, out);
}

bool CProxyNetFarParameter::AcceptsFrom(CProxyParameterBase* correspondent)
{
    return CProxyNetParameterBase::AcceptsFrom(correspondent) && !IsDataServerClosing();
}

int CProxyNetFarParameter::OpenFar()
{
    if (IsLinked()) {
        CValueEvent current(0, 0, 0, 0);
        GetCurrentEvent(&current);
        SendItem(BuildParamEvent(ParameterOpened, To(), m_farId, m_id, current));
    }
    return 1;
}

int CProxyNetFarParameter::CloseFar()
{
    if (IsLinked() && m_farId != kNoFarId)
        SendItem(BuildParamWord(ParameterClosed, To(), m_farId));
    m_farId = kNoFarId;
    return 1;
}

void CProxyNetFarParameter::DisconnectNotify(void*, CDescribe* record)
{
    if (!record || !AcceptsFrom(nullptr))
        return;
    const CValueEvent stateless = StatelessCurrent();
    OnEvent(stateless, nullptr, 1);
}

void CProxyNetFarParameter::CorrectRequester(int level, const CValueEvent& requesters)
{
    if (!m_window)
        return;
    CValueEvent current(0, 0, 0, 0);
    GetCurrentEvent(&current);
    if (std::memcmp(&current, &requesters, sizeof current) == 0)
        return;
    if (level == 1)
        current.m_State = static_cast<std::uint8_t>(current.m_State | kStateChanged);
    if (!AcceptsFrom(nullptr))
        return;
    const DWORD mode = GetMode();
    if ((mode & ParamModeValue) || ((mode & ParamModeState) && (current.m_State & kStateChanged)))
        SendItem(BuildParamEvent(CorrectValue, To(), m_farId, m_id, current));
}

namespace {
int createNet(int id, int, CDescribe*, void** out)
{
    EnsureNotificationHeaps();
    ProxyHeap().Create();
    return CreateOnHeap<CProxyNetParameter>(id, out, ProxyHeap());
}
int createFar(int id, int, CDescribe*, void** out)
{
    EnsureNotificationHeaps();
    ProxyHeap().Create();
    return CreateOnHeap<CProxyNetFarParameter>(id, out, ProxyHeap());
}
const InterClassRegistrar kNet(kClassProxyNetParameter, &createNet);
const InterClassRegistrar kFar(kClassProxyNetFarParameter, &createFar);
} // namespace

// The parameter component.
#include "dataserver/store/components/parameter.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/components/serverdata.h"
#include "dataserver/supervision/servicepointworker.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"

#include <atomic>

namespace {

using runtime::detail::cp1251;

constexpr auto kParameterName = cp1251(u8"[пар]");
constexpr std::uint32_t kRouteBit = 0x20000000u;
constexpr std::uint32_t kInputString = 855;
constexpr long long kNotRouted = -1;
constexpr long long kRoutedNowhere = -2;

// Sends one value event of a string parameter or input to the synchronisation service, which
// passes it to every station that follows the parameter. A project without that service has
// nobody to pass it on: the event goes into this station's runtime as any other value does (the
// runtime keeps its text), rather than being lost. The result is not awaited: the value
// comes back as a stream like any other. The list word is 0: it travels to another process, so it
// carries no address of ours.
void Route(DWORD target, const CValueEvent& event)
{
    const unsigned station = target & 0xFFFF;
    const unsigned number = target >> 16;
    const unsigned own = CGID_UserUlvo::CurUserUlvo.get();
    CString address;
    address.Format("%sparameter_%u", station == own && station != 1 ? "#" : "", station);
    CString stationText;
    stationText.Format("%u", station);
    ServicePointDataCommand(&event, static_cast<int>(number), address.GetString(), stationText.GetString(),
                            "explorer", 0, -1, SpCmdFireText, 0, 0, nullptr, nullptr);
}

} // namespace

CUlvoParameter::CUlvoParameter() : CUnknown(kParameterName.data(), nullptr) {}

CUlvoParameter::~CUlvoParameter()
{
    DropProxy();
}

void* CUlvoParameter::FindInterface(REFIID iid)
{
    if (iid == IIDG_IUlvoParameter || iid == IIDG_IUlvoObject)
        return static_cast<IUlvoParameter*>(this);
    return nullptr;
}

int CUlvoParameter::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    static constexpr DWORD numbers[] = {IID_IUlvoObjectNumber, IID_IUlvoParameterNumber};
    return DelegateQuery(iid, out, static_cast<IUlvoParameter*>(this), numbers, 2);
}

void CUlvoParameter::DropProxy()
{
    if (CProxyParameter* proxy = std::exchange(m_proxy, nullptr)) {
        proxy->Detach(1);
        proxy->ReleaseObject();
    }
}

HRESULT CUlvoParameter::SetTag(UINT_PTR) { return 0; }
HRESULT CUlvoParameter::GetTag(UINT_PTR*) { return 0; }

HRESULT CUlvoParameter::Create()
{
    DropProxy();
    m_proxy = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
    return m_proxy ? 0 : 1;
}

HRESULT CUlvoParameter::Bind(int kind, DWORD id)
{
    m_kind = kind;
    m_id = id;
    return 0;
}

CString CUlvoParameter::GetName() { return Name(); }

CString CUlvoParameter::Name() const
{
    const DWORD id = m_nameId;
    CString name;
    switch (m_nameKind) {
    case UlvoBindInput: name.Format("%u.%u.%u [inp]", id & 0xFF, (id >> 8) & 0xFF, id >> 16); break;
    case UlvoBindParameter: name.Format("%u.%u [par]", id & 0xFFFF, id >> 16); break;
    case UlvoBindStation: name.Format("%d [station]", static_cast<int>(id)); break;
    case UlvoBindIUDevice: name.Format("%u.%u [iudevice]", id & 0xFFFF, id >> 16); break;
    case UlvoBindGroupUser: name.Format("%d [groupuser]", static_cast<int>(id)); break;
    case UlvoBindFolder: name.Format("%d [folder]", static_cast<int>(id)); break;
    default: return CUnknown::Name();
    }
    return name;
}

HRESULT CUlvoParameter::Open()
{
    if (!m_proxy)
        return 0;
    if (m_proxy->IsAttached())
        m_proxy->Detach(1);
    CTreeObject* tree = TreeObject();
    CTreeObjectNode* node = nullptr;
    switch (m_kind) {
    case UlvoBindInput: node = tree ? tree->FindOrCreateInputNode(m_id) : nullptr; break;
    case UlvoBindParameter: node = tree ? tree->FindOrCreateParameterNode(m_id) : nullptr; break;
    case UlvoBindStation: node = tree ? tree->FindOrCreateStationNode(m_id) : nullptr; break;
    case UlvoBindIUDevice: node = tree ? tree->FindOrCreateIUDeviceNode(m_id) : nullptr; break;
    case UlvoBindGroupUser: node = tree ? tree->FindOrCreateGroupUserNode(m_id) : nullptr; break;
    case UlvoBindFolder: node = tree ? tree->FindOrCreateFolderNode(m_id) : nullptr; break;
    default: return 0;
    }
    m_nameKind = m_kind;
    m_nameId = m_id;
    if (node) {
        m_proxy->SetId(m_id);
        m_proxy->Attach(node);
    }
    return 0;
}

HRESULT CUlvoParameter::Close()
{
    if (m_proxy && m_proxy->IsAttached())
        m_proxy->Detach(1);
    return 0;
}

HRESULT CUlvoParameter::Destroy()
{
    DropProxy();
    return 0;
}

HRESULT CUlvoParameter::GetItemType(int* out)
{
    if (out)
        *out = m_proxy && m_kind != UlvoBindNone ? m_proxy->GetItemType() : kUlvoNoItemType;
    return 0;
}

HRESULT CUlvoParameter::GetDescribe(CDescribe** out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetDescribe() : nullptr;
    return 0;
}

HRESULT CUlvoParameter::Refresh()
{
    if (m_proxy)
        m_proxy->WriteRecord();
    return 0;
}

HRESULT CUlvoParameter::SetReaction(HWND window, UINT baseMessage, UINT_PTR word)
{
    if (m_proxy)
        m_proxy->SetReaction(window, baseMessage, word);
    return 0;
}

HRESULT CUlvoParameter::SetMode(DWORD flags)
{
    if (m_proxy)
        m_proxy->SetMode(flags);
    return 0;
}

HRESULT CUlvoParameter::GetMode(DWORD* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetMode() : 0;
    return 0;
}

HRESULT CUlvoParameter::SetData(DWORD word)
{
    if (m_proxy)
        m_data = word;
    return 0;
}

HRESULT CUlvoParameter::GetData(DWORD* out)
{
    if (out)
        *out = m_proxy ? m_data : 0;
    return 0;
}

HRESULT CUlvoParameter::SetDataAux(DWORD word)
{
    if (m_proxy)
        m_dataAux = word;
    return 0;
}

HRESULT CUlvoParameter::GetDataAux(DWORD* out)
{
    if (out)
        *out = m_proxy ? m_dataAux : 0;
    return 0;
}

// ---- history

HRESULT CUlvoParameter::History(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted, int type)
{
    if (accepted)
        *accepted = 0;
    if (!m_proxy || !range || m_kind != UlvoBindParameter)
        return 0;
    CHistoryQuery query;
    DWORD id = m_id;
    if ((id & 0xFFFF) == 0)
        id |= static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo) | 0x8000u;
    query.parameter = id;
    query.range = *range;
    query.idRequest = idRequest;
    query.type = type;
    query.value = value;
    if (m_proxy->GetHistory(&query, &query.value) && accepted)
        *accepted = 1;
    return 0;
}

HRESULT CUlvoParameter::QueryHistory(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted)
{
    return History(range, idRequest, value, accepted, 1);
}

HRESULT CUlvoParameter::QueryHistorySegment(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value,
                                            int* accepted)
{
    return History(range, idRequest, value, accepted, 0);
}

HRESULT CUlvoParameter::QueryHistoryOutflow(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value,
                                            int* accepted)
{
    return History(range, idRequest, value, accepted, 2);
}

HRESULT CUlvoParameter::GetPendingHistory(int* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetHistoryCount() : 0;
    return 0;
}

// ---- values

long long CUlvoParameter::RoutingOf()
{
    if (m_kind != UlvoBindInput && m_kind != UlvoBindParameter)
        return kNotRouted;
    const CDescribe* r = m_proxy ? m_proxy->GetDescribe() : nullptr;
    if (!r)
        return kNotRouted;
    const bool marked = r->status & kRouteBit;
    if (r->typeDescribe == IDI_EDescribeOfInput) {
        const auto* input = static_cast<const CDescribeOfInput*>(r);
        if (static_cast<std::uint32_t>(input->type) != kInputString)
            return kNotRouted;
        const DWORD id = input->gidParameter.AsValue();
        return marked && (id & 0xFFFF) != 0xFFFF ? static_cast<long long>(id) : kRoutedNowhere;
    }
    if (r->typeDescribe == IDI_EDescribeOfParameter) {
        const auto* parameter = static_cast<const CDescribeOfParameter*>(r);
        if (parameter->type != CDescribeOfParameter::TypeString)
            return kNotRouted;
        return marked ? static_cast<long long>(m_id) : kRoutedNowhere;
    }
    return kNotRouted;
}

HRESULT CUlvoParameter::Fire(const CValueEvent* event)
{
    if (!event || !m_proxy)
        return 0;
    const long long target = RoutingOf();
    if (target == kNotRouted || (target >= 0 && components::SyncRelayMode() == 0)) {
        CValueEvent copy = *event;
        m_proxy->FireEvent(&copy);
    } else if (target >= 0) {
        Route(static_cast<DWORD>(target), *event);
    }
    return 0;
}

HRESULT CUlvoParameter::FireDirect(const CValueEvent* event)
{
    if (event && m_proxy) {
        CValueEvent copy = *event;
        m_proxy->FireEvent(&copy);
    }
    return 0;
}

HRESULT CUlvoParameter::FireEvent(CVectorEvent* vector)
{
    if (!vector || vector->Count() == 0 || !m_proxy)
        return 0;
    const long long target = RoutingOf();
    if (target == kNotRouted || (target >= 0 && components::SyncRelayMode() == 0)) {
        m_proxy->FireVector(vector);
    } else if (target >= 0) {
        Route(static_cast<DWORD>(target), *vector->Last());
    }
    return 0;
}

HRESULT CUlvoParameter::FireEventDirect(CVectorEvent* vector)
{
    if (vector && vector->Count() && m_proxy)
        m_proxy->FireVector(vector);
    return 0;
}

HRESULT CUlvoParameter::GetLastEvent(CValueEvent* out)
{
    if (!out)
        return 0;
    if (m_proxy && m_proxy->Node())
        m_proxy->GetCurrentEvent(out);
    else
        *out = CValueEvent(0, 0, 0, 0);
    return 0;
}

HRESULT CUlvoParameter::GetLinkedDescribe(CDescribe** out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetSourceDescribe() : nullptr;
    return 0;
}

HRESULT CUlvoParameter::FireBlink(int flag)
{
    if (m_proxy)
        m_proxy->SetBlink(flag ? 1 : 0);
    return 0;
}

HRESULT CUlvoParameter::LockStream(DWORD word)
{
    if (!m_proxy || !m_proxy->Node() || !m_proxy->Node()->Object())
        return 1;
    m_proxy->Command(word);
    return 0;
}

HRESULT CUlvoParameter::QueryLastEvent(int* out, UINT word)
{
    const int passed = m_proxy ? m_proxy->RequestLastEvent(word) : 0;
    if (out)
        *out = passed ? 1 : 0;
    return 0;
}

HRESULT CUlvoParameter::QueryIoInfo(int* out, UINT word)
{
    const int passed = m_proxy ? m_proxy->RequestInformation(word) : 0;
    if (out)
        *out = passed ? 1 : 0;
    return 0;
}

// ---- server

HRESULT CUlvoParameter::FindObject(DWORD id, int kind, CDescribe** out)
{
    if (out)
        *out = CServerData::Lookup(id, kind);
    return 0;
}

HRESULT CUlvoParameter::SetServer(IUlvoObject* server)
{
    m_server.Bind(server);
    return 0;
}

IUlvoServerData* CUlvoParameter::GetServerData() { return m_server.Data(); }
IUlvoObject* CUlvoParameter::GetServerObject() { return m_server.Object(); }

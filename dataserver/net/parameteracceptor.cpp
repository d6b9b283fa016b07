// The parameter acceptor and the parameter object: event and vector entry, the dependant chain,
// the source, subscriber fan-out and the consumers' requests.
#include "dataserver/net/parameteracceptor.h"

#include "dataserver/net/proxyparameter.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace {

using runtime::detail::cp1251;

constexpr ulvo::TraceColor kRed = ulvo::TraceColor(0x0000FF);
constexpr ulvo::TraceColor kErrorColor = ulvo::TraceColor(0x8080FF);
// All bits set marks an identifier as unset. Source selection compares gidDonor and gidInput with
// it, and Reopen writes it.
constexpr DWORD kNone = 0xFFFFFFFFu;
std::atomic<long> gLiveAcceptors{0};

// The downcast needs an object that really is an acceptor. Chain pointers qualify because
// AddDependant obtains them by asking for kIdParameterAcceptor, which QueryObject answers with the
// CInterParameter base of the same object.
CParameterAcceptor* asAcceptor(CInterParameter* p) { return static_cast<CParameterAcceptor*>(p); }

} // namespace

// ---- helpers

namespace paramrt {

CString TimeText(LONGLONG ticks)
{
    CTimeUlvo local;
    CTimeUlvo(ticks).AsLocal(local);
    CString text;
    CSysTimeUlvo(local).ToString(text, "yyyy.MM.dd hh:mm:ss.zzz.uuu");
    return text;
}

// A parameter record reads "[identifier]name", any other record "[idRecord]", and null gives an
// empty string. strnlen stops at the end of the name array, so a name that fills it without a
// terminator is still read within bounds.
CString RecordText(const CDescribe* record)
{
    if (!record)
        return CString();
    std::ostringstream out;
    if (record->typeDescribe == IDI_EDescribeOfParameter) {
        const auto* p = static_cast<const CDescribeOfParameter*>(record);
        CString id;
        p->gid.String(id);
        out << '[' << static_cast<const char*>(id) << ']' << std::string(p->name, strnlen(p->name, sizeof p->name));
    } else {
        out << '[' << record->idRecord << ']';
    }
    return CString(out.str().c_str());
}

// Does nothing while no record source is installed. OpenOn pairs this with DropRecord in CloseOff,
// so a record is held for as long as the object is open.
void HoldRecord(CDescribe* record)
{
    if (IRuntimeRecords* records = RuntimeRecords())
        records->AddRefRecord(record);
}

void DropRecord(CDescribe* record)
{
    if (IRuntimeRecords* records = RuntimeRecords())
        records->ReleaseRecord(record);
}

} // namespace paramrt

// ---- vector buffers

bool VectorBuffer::Reserve(unsigned count)
{
    if (count <= m_capacity)
        return true;
    // The nothrow form turns a failed allocation into false and leaves the old block in place. A
    // successful growth does not carry the old contents over, so room has to be reserved before
    // anything is copied in.
    std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[CVectorEvent::Size(count)]);
    if (!block)
        return false;
    m_heap = std::move(block);
    m_capacity = count;
    return true;
}

// The copy goes to the heap block once there is one, otherwise to the inline room, and stays valid
// only until the buffer is used again or destroyed. On failed growth the result is null.
CVectorEvent* VectorBuffer::Copy(const CVectorEvent& source)
{
    const unsigned n = source.Count();
    if (!Reserve(n)) {
        m_vector = nullptr;
        return nullptr;
    }
    std::byte* room = m_heap ? m_heap.get() : m_inline;
    std::memcpy(room, &source, source.SizeUseful());
    m_vector = reinterpret_cast<CVectorEvent*>(room);
    // Only the used part of the source was copied, so the maximum must shrink with it. A source
    // holding 3 events with room for 10 becomes a copy with count 3 and maximum 3; keeping 10
    // would promise space the buffer may not have.
    m_vector->RefMaxCount() = static_cast<std::uint16_t>(n);
    return m_vector;
}

// ---- acceptor

CParameterAcceptor::CParameterAcceptor() { gLiveAcceptors.fetch_add(1, std::memory_order_relaxed); }

CParameterAcceptor::~CParameterAcceptor()
{
    {
        // The inner block limits the lock to the unlinking. Both calls give back references: those
        // the chain holds on the dependants and the one held on the source.
        TreeLockGuard hold;
        RemoveAllDependants();
        DetachFromSource();
    }
    gLiveAcceptors.fetch_sub(1, std::memory_order_relaxed);
}

long CParameterAcceptor::LiveCount() { return gLiveAcceptors.load(std::memory_order_relaxed); }

int CParameterAcceptor::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == kInterSelf || id == kIdInterParameter || id == kIdParameterAcceptor)
        return Answer(static_cast<CInterParameter*>(this), out);
    return Refuse(out);
}

// An acceptor that does not override this has no node, so its Notify methods return at once and it
// reaches no subscribers.
CTreeObjectNode* CParameterAcceptor::Register(CDescribe*) { return nullptr; }

int CParameterAcceptor::OpenOn(CDescribe* record, bool hooks)
{
    // An object serves one record at a time: opening it again before closing is refused and leaves
    // the current record alone.
    if (m_record || !record)
        return 0;
    m_record = record;
    paramrt::HoldRecord(record);
    // Registration must come before the next two steps: the parameter's FindSource and
    // NotifyConnect both work through m_node and do nothing without it. A null node does not fail
    // the open, and the result is still 1.
    m_node = Register(record);
    FindSource();
    NotifyConnect(record);
    if (hooks)
        OnOpened();
    return 1;
}

// Takes the object down in the reverse sense of OpenOn. The result is 0 on both paths, so it does
// not tell whether the object was open.
int CParameterAcceptor::CloseOff(bool hooks)
{
    if (!m_record)
        return 0;
    if (hooks)
        OnClosing();
    // Subscribers are told while m_node and m_record are still set, because the walk goes through
    // the node and passes the record.
    NotifyDisconnect(m_record);
    if (m_node)
        m_node->DetachAcceptor(this);
    RemoveAllDependants();
    DetachFromSource();
    // This hook has to run before m_record is cleared, since the parameter's version changes the
    // record's status and writes it.
    if (hooks)
        OnClosed();
    // The pointer is kept locally so that the members are already empty when the reference on the
    // record is given up, which comes last.
    CDescribe* record = m_record;
    m_record = nullptr;
    m_node = nullptr;
    paramrt::DropRecord(record);
    return 0;
}

int CParameterAcceptor::Open(CDescribe* record) { return OpenOn(record, false); }
int CParameterAcceptor::Close() { return CloseOff(false); }

// Links the two objects both ways: the chain keeps the reference obtained by the query, and
// SetSource makes the dependant hold one on this object. Null and the object itself are refused,
// so an acceptor cannot hang directly on itself.
int CParameterAcceptor::AddDependant(CInterParameter* acceptor)
{
    if (!acceptor || acceptor == this)
        return 0;
    TreeLockGuard hold;
    auto* dependant = QueryAs<CInterParameter>(acceptor, kIdParameterAcceptor);
    if (!dependant)
        return 0;
    // A repeated add counts as success, but the reference just taken by the query must go back, as
    // the chain already holds one.
    if (HasDependant(dependant)) {
        dependant->ReleaseObject();
        return 1;
    }
    // New dependants go to the front: adding A and then B gives the chain B, A, and events reach B
    // first. The link lives in the dependant itself, so it can stand in only one chain at a time.
    asAcceptor(dependant)->m_nextSibling = m_firstDependant;
    m_firstDependant = dependant;
    dependant->SetSource(this);
    return 1;
}

int CParameterAcceptor::RemoveDependant(CInterParameter* acceptor)
{
    TreeLockGuard hold;
    // The walk keeps the address of the link rather than the element, so removing the head and
    // removing a middle element are the same assignment.
    CInterParameter** link = &m_firstDependant;
    while (*link && *link != acceptor)
        link = &asAcceptor(*link)->m_nextSibling;
    if (!*link)
        return 0;
    CInterParameter* found = *link;
    *link = asAcceptor(found)->m_nextSibling;
    asAcceptor(found)->m_nextSibling = nullptr;
    // The dependant first lets go of its source; the chain's own reference is released last, so
    // the object stays alive through the calls before it.
    found->SetSource(nullptr);
    found->ReleaseObject();
    return 1;
}

int CParameterAcceptor::HasDependant(CInterParameter* acceptor)
{
    TreeLockGuard hold;
    for (CInterParameter* d = m_firstDependant; d; d = asAcceptor(d)->m_nextSibling)
        if (d == acceptor)
            return 1;
    return 0;
}

int CParameterAcceptor::RemoveAllDependants()
{
    TreeLockGuard hold;
    // Each pass unlinks the current head, so the loop ends with an empty chain.
    while (m_firstDependant)
        RemoveDependant(m_firstDependant);
    return 1;
}

int CParameterAcceptor::DetachFromSource()
{
    TreeLockGuard hold;
    if (CInterParameter* source = m_source) {
        source->AddRef(); // the source may give its last reference back through SetSource(null)
        // RemoveDependant normally calls back SetSource(nullptr) and so clears m_source. If the
        // source does not list this object, the reference is dropped here instead.
        if (!source->RemoveDependant(this))
            SetSource(nullptr);
        m_source = nullptr;
        source->ReleaseObject();
    }
    return 1;
}

int CParameterAcceptor::SetSource(CInterParameter* source)
{
    TreeLockGuard hold;
    // m_source is emptied before the old source is released, so code run by that release does not
    // find the outgoing pointer here.
    if (CInterParameter* old = std::exchange(m_source, nullptr))
        old->ReleaseObject();
    if (!source)
        return 1;
    m_source = QueryAs<CInterParameter>(source, kIdParameterAcceptor);
    return m_source ? 1 : 0;
}

int CParameterAcceptor::WriteRecord()
{
    IRuntimeRecords* records = RuntimeRecords();
    return m_record && records ? records->WriteRecord(m_record) : 0;
}

CVectorEvent* CParameterAcceptor::CopyVector(const CVectorEvent* vector, VectorBuffer& buffer)
{
    return vector ? buffer.Copy(*vector) : nullptr;
}

CVectorEvent* CParameterAcceptor::CopySourceVector(const CVectorEvent* vector, VectorBuffer& buffer)
{
    return vector ? buffer.Copy(*vector) : nullptr;
}

// Equal times are in order. With a last time of 500, an event at 500 passes and refreshes the
// registration time, while one at 499 is traced and leaves both stored times unchanged. The
// callers here ignore the result and go on either way.
bool CParameterAcceptor::CheckOrder(LONGLONG time, const char* what)
{
    if (time >= m_lastTime) {
        m_lastTime = time;
        m_registered = CTimeUlvo(_Now()).m_Ticks;
        return true;
    }
    CString line;
    line.Format("last=<%s> reg=<%s> %s", static_cast<const char*>(paramrt::TimeText(m_lastTime)),
                static_cast<const char*>(paramrt::TimeText(m_registered)), what);
    const CString record = paramrt::RecordText(m_record);
    ulvo::Tracer::traceThreadPage(line, record, kRed);
    ulvo::Tracer::traceCommonPage(line, record, kRed);
    return false;
}

// The accepting methods call this before Last(), which they use without a check of their own. The
// null test must stay first, as the others dereference the pointer.
bool CParameterAcceptor::VectorIsWellFormed(const CVectorEvent* vector)
{
    if (vector && !vector->IsEmpty() && vector->Count() <= vector->MaxCount())
        return true;
    ReportUlvoError(cp1251(u8"Нарушена структура вектора").data(), "DataNexus", 3);
    return false;
}

// A null correspondent does not route upstream, so an event fired without one goes down to the
// dependants.
bool CParameterAcceptor::Upstream(CProxyParameterBase* correspondent)
{
    if (!correspondent)
        return false;
    const int kind = correspondent->GetKind();
    return kind == kProxyLocal || kind == kProxyFarNetwork;
}

int CParameterAcceptor::AcceptEvent(CValueEvent& event, CProxyParameterBase* correspondent)
{
    TreeLockGuard hold;
    // Translation may rewrite the event in place, so the value as it came is set aside first.
    // Dependants receive this second object, subscribers the translated event.
    CValueEvent raw = event;
    CString what;
    if (event.m_Time.m_Ticks < m_lastTime)
        what.Format("fire event=<%s>", static_cast<const char*>(paramrt::TimeText(event.m_Time.m_Ticks)));
    CheckOrder(event.m_Time.m_Ticks, what);
    TranslateEvent(event, raw);
    for (CInterParameter* d = m_firstDependant; d;) {
        // The next link is read before the call, because a dependant that leaves the chain while
        // handling the event has its own link cleared.
        CInterParameter* next = asAcceptor(d)->m_nextSibling;
        d->OnSourceEvent(raw);
        d = next;
    }
    NotifyEvent(event, correspondent, 1);
    return 1;
}

int CParameterAcceptor::FireEvent(CValueEvent& event, CProxyParameterBase* correspondent)
{
    return AcceptEvent(event, correspondent);
}

// Used when a consumer sends a value towards its origin: the event goes to the source instead of
// the dependants, there is no time-order check, and subscribers are told with downstream set to 0.
int CParameterAcceptor::FireEventUpstream(CValueEvent& event, CProxyParameterBase* correspondent)
{
    TreeLockGuard hold;
    CValueEvent copy = event;
    TranslateEvent(event, copy);
    if (m_source)
        m_source->OnDependantEvent(copy);
    NotifyEvent(event, correspondent, 0);
    return 1;
}

// The event passes unchanged through the whole subtree before this object's subscribers hear of
// it. Only the private copy is translated, so one acceptor's translation does not reach the next,
// and m_lastTime is not touched.
void CParameterAcceptor::OnSourceEvent(const CValueEvent& event)
{
    TreeLockGuard hold;
    for (CInterParameter* d = m_firstDependant; d;) {
        CInterParameter* next = asAcceptor(d)->m_nextSibling;
        d->OnSourceEvent(event);
        d = next;
    }
    CValueEvent copy = event;
    TranslateSourceEvent(copy);
    NotifyEvent(copy, nullptr, 1);
}

// The event climbs to the top first and subscribers are told on the way back. If C hangs on B and
// B on A, an upstream event fired at C is announced by A, then B, then C.
void CParameterAcceptor::OnDependantEvent(const CValueEvent& event)
{
    TreeLockGuard hold;
    if (m_source)
        m_source->OnDependantEvent(event);
    CValueEvent copy = event;
    TranslateSourceEvent(copy);
    NotifyEvent(copy, nullptr, 0);
}

int CParameterAcceptor::AcceptVector(CVectorEvent* vector, CProxyParameterBase* correspondent)
{
    if (!VectorIsWellFormed(vector))
        return 0;
    TreeLockGuard hold;
    // The last event stands for the whole vector in the order check; earlier events are not
    // compared with the stored time.
    const LONGLONG last = vector->Last()->m_Time.m_Ticks;
    CString what;
    if (last < m_lastTime)
        what.Format("fire vector=<%s %s> count=<%d>", static_cast<const char*>(paramrt::TimeText(vector->Start().m_Ticks)),
                    static_cast<const char*>(paramrt::TimeText(last)), static_cast<int>(vector->Count()));
    CheckOrder(last, what);
    // Without dependants no copy is made. Otherwise one buffer keeps the untranslated vector and
    // the other is working room that the dependants reuse in turn.
    if (m_firstDependant) {
        VectorBuffer first;
        VectorBuffer second;
        CVectorEvent* copy = CopyVector(vector, first);
        // The working room is reserved up front for the full count, so dependants making a plain
        // copy need no further allocation during the walk.
        if (copy && second.Reserve(copy->Count())) {
            for (CInterParameter* d = m_firstDependant; d;) {
                CInterParameter* next = asAcceptor(d)->m_nextSibling;
                d->OnSourceVector(copy, second);
                d = next;
            }
        } else {
            ReportUlvoError(cp1251(u8"Не смог создать копию вектора").data(), "DataNexus", 3);
        }
    }
    // This may rewrite the caller's vector in place, so it has to follow the copy made for the
    // dependants.
    TranslateVector(vector);
    NotifyVector(vector, correspondent, 1);
    return 1;
}

// Nothing is translated here, so the dependants can read the caller's vector directly and only the
// working buffer is needed.
int CParameterAcceptor::AcceptVectorShort(CVectorEvent* vector, CProxyParameterBase* correspondent)
{
    if (!VectorIsWellFormed(vector))
        return 0;
    TreeLockGuard hold;
    VectorBuffer buffer;
    for (CInterParameter* d = m_firstDependant; d;) {
        CInterParameter* next = asAcceptor(d)->m_nextSibling;
        d->OnSourceVector(vector, buffer);
        d = next;
    }
    NotifyVector(vector, correspondent, 1);
    return 1;
}

int CParameterAcceptor::FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent)
{
    return AcceptVector(vector, correspondent);
}

int CParameterAcceptor::FireVectorUpstream(CVectorEvent* vector, CProxyParameterBase* correspondent)
{
    if (!VectorIsWellFormed(vector))
        return 0;
    TreeLockGuard hold;
    if (m_source) {
        VectorBuffer first;
        VectorBuffer second;
        if (CVectorEvent* copy = CopyVector(vector, first))
            m_source->OnDependantVector(copy, second);
    }
    TranslateVector(vector);
    NotifyVector(vector, correspondent, 0);
    return 1;
}

// All acceptors of the walk share one buffer. Dependants go first, then this object overwrites the
// buffer with its own copy, so a subscriber may not keep the vector pointer after its call
// returns.
void CParameterAcceptor::OnSourceVector(const CVectorEvent* vector, VectorBuffer& buffer)
{
    TreeLockGuard hold;
    for (CInterParameter* d = m_firstDependant; d;) {
        CInterParameter* next = asAcceptor(d)->m_nextSibling;
        d->OnSourceVector(vector, buffer);
        d = next;
    }
    if (CVectorEvent* copy = CopySourceVector(vector, buffer))
        NotifyVector(copy, nullptr, 1);
}

void CParameterAcceptor::OnDependantVector(const CVectorEvent* vector, VectorBuffer& buffer)
{
    TreeLockGuard hold;
    if (m_source)
        m_source->OnDependantVector(vector, buffer);
    if (CVectorEvent* copy = CopySourceVector(vector, buffer))
        NotifyVector(copy, nullptr, 0);
}

int CParameterAcceptor::SetText(const char* bytes, int length)
{
    TreeLockGuard hold;
    // Null bytes or a length of zero or less clears the text. The length is explicit, so the bytes
    // need no terminator.
    m_text = bytes && length > 0 ? CString(bytes, length) : CString();
    return 1;
}

void CParameterAcceptor::NotifyEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int downstream)
{
    if (IsDataServerClosing() || !m_node)
        return;
    TreeLockGuard hold;
    const auto& proxies = m_node->Proxies();
    for (auto it = proxies.begin(); it != proxies.end();) {
        // The iterator moves on before the call, so the loop does not return to this proxy's
        // position if the proxy leaves the list while handling the event.
        CProxyParameterBase* proxy = *it++;
        proxy->OnEvent(event, correspondent, downstream);
        // The server can begin to stop during a callback, so the test is repeated after each proxy
        // and the rest are not called.
        if (IsDataServerClosing())
            break;
    }
}

void CParameterAcceptor::NotifyVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int downstream)
{
    if (IsDataServerClosing() || !m_node || !vector || vector->IsEmpty())
        return;
    TreeLockGuard hold;
    // The newest event of the vector is offered to the object before subscribers are told. This
    // happens only if the object has a node and the server is not stopping.
    TakeLastEvent(*vector->Last());
    const auto& proxies = m_node->Proxies();
    for (auto it = proxies.begin(); it != proxies.end();) {
        CProxyParameterBase* proxy = *it++;
        proxy->OnVector(vector, correspondent, downstream);
        if (IsDataServerClosing())
            break;
    }
}

void CParameterAcceptor::NotifyConnect(CDescribe* record)
{
    if (!m_node)
        return;
    TreeLockGuard hold;
    const auto& proxies = m_node->Proxies();
    for (auto it = proxies.begin(); it != proxies.end();)
        (*it++)->ConnectNotify(record);
}

void CParameterAcceptor::NotifyDisconnect(CDescribe* record)
{
    if (IsDataServerClosing() || !m_node)
        return;
    TreeLockGuard hold;
    const auto& proxies = m_node->Proxies();
    for (auto it = proxies.begin(); it != proxies.end();) {
        (*it++)->DisconnectNotify(nullptr, record);
        if (IsDataServerClosing())
            break;
    }
}

// A command travels up to the acceptor that has no source, and only that one asks its proxies; arg
// is not passed upwards. The first non-zero answer ends the walk, and 0 means nobody answered.
int CParameterAcceptor::Command(DWORD* word, void* arg)
{
    TreeLockGuard hold;
    if (m_source)
        return m_source->Command(word, nullptr);
    if (!m_node || !word)
        return 0;
    const auto& proxies = m_node->Proxies();
    for (auto it = proxies.begin(); it != proxies.end();) {
        CProxyParameterBase* proxy = *it++;
        if (int answer = proxy->OnCommand(*word, static_cast<CProxyParameterBase*>(arg)))
            return answer;
    }
    return 0;
}

// ---- parameter

int CParameter::QueryObject(int id, void** out)
{
    if (out && id == kIdParameter)
        return Answer(static_cast<CInterParameter*>(this), out);
    return CParameterAcceptor::QueryObject(id, out);
}

// The cast relies on Open, which admits only records of the parameter type. The result is null
// while the object is closed.
CDescribeOfParameter* CParameter::Parameter() const { return static_cast<CDescribeOfParameter*>(m_record); }

bool CParameter::IsOwn() const
{
    const CDescribeOfParameter* p = Parameter();
    return p && p->gid.GetIdRegistrator() == ThisStation();
}

CTreeObjectNode* CParameter::Register(CDescribe* record)
{
    CTreeObject* tree = TreeObject();
    return tree ? tree->AttachParameter(static_cast<CDescribeOfParameter*>(record)->gid.AsValue(), this) : nullptr;
}

int CParameter::Open(CDescribe* record)
{
    // The type test must come before the cast on the next check, and Register and Parameter depend
    // on it too.
    if (!record || record->typeDescribe != IDI_EDescribeOfParameter)
        return 0;
    if (static_cast<CDescribeOfParameter*>(record)->gid.GetIdRegistrator() == 0xFFFF)
        return 0;
    return OpenOn(record, true);
}

int CParameter::Reopen(CDescribe* record)
{
    if (record && record->typeDescribe == IDI_EDescribeOfParameter) {
        auto* p = static_cast<CDescribeOfParameter*>(record);
        p->gid.AsRef() = kNone;
        p->gidDonor.AsRef() = kNone;
        p->gidInput.AsRef() = kNone;
        p->gidListInput = CGID_List(kNone, kNone);
        std::memset(p->name, 0, sizeof p->name);
        std::memset(p->shortName, 0, sizeof p->shortName);
        std::memset(p->sourceInfo, 0, sizeof p->sourceInfo);
    }
    return Open(record);
}

int CParameter::Close() { return CloseOff(true); }

void CParameter::OnOpened()
{
    if (m_record) {
        m_record->status |= kRecordServed;
        WriteRecord();
    }
}

// CloseOff calls this while m_record is still set, so the cleared flag can be written back to the
// record.
void CParameter::OnClosed()
{
    if (m_record) {
        m_record->status &= ~kRecordServed;
        WriteRecord();
    }
}

// The old chain is left first because the object has a single sibling link. Attaching to the
// present source, or while closed, answers 0 and changes nothing.
int CParameter::AttachToSource(CInterParameter* source)
{
    if (!IsOpen() || !source || source == m_source)
        return 0;
    TreeLockGuard hold;
    DetachFromSource();
    return source->AddDependant(this);
}

int CParameter::FindSource()
{
    const CDescribeOfParameter* p = Parameter();
    // Only this station's own parameters look for a source, and they need the node that Register
    // supplied.
    if (!p || !m_node || !IsOwn())
        return 0;
    TreeLockGuard hold;
    // A set donor names another parameter as the source; with gidDonor at kNone the input is used.
    // The result of the method is 0 even when a source was attached, so success shows only in
    // m_source.
    CTreeObjectNode* source = p->gidDonor.AsValue() == kNone ? m_node->SelectSourceInput(p->gidInput.AsValue())
                                                             : m_node->SelectSourceParameter(p->gidDonor.AsValue());
    if (source && source->Object() && source->Object() != m_source)
        source->Object()->AddDependant(this);
    return 0;
}

int CParameter::IsSourceChanged()
{
    const CDescribeOfParameter* p = Parameter();
    if (!p || !m_node)
        return 0;
    TreeLockGuard hold;
    return p->gidInput.AsValue() != kNone ? m_node->IsOtherSourceInput(p->gidInput.AsValue())
                                          : m_node->IsOtherSourceParameter(p->gidDonor.AsValue());
}

int CParameter::ReselectSource()
{
    const CDescribeOfParameter* p = Parameter();
    if (!p || !m_node || !IsOwn())
        return 1;
    try {
        // The guard stands inside the try block, so an exception releases the lock before the
        // handler traces it.
        TreeLockGuard hold;
        if (!IsSourceChanged())
            return 1;
        CTreeObjectNode* source = p->gidInput.AsValue() == kNone ? m_node->SelectSourceParameter(p->gidDonor.AsValue())
                                                                 : m_node->SelectSourceInput(p->gidInput.AsValue());
        // The chain follows the node: a source that went, or one whose object is not ours yet.
        if (!source || !source->Object())
            DetachFromSource();
        else if (source->Object() != m_source)
            AttachToSource(source->Object());
    } catch (...) {
        // The exception ends here and the caller still gets 1, so the trace is the only sign that
        // the selection failed.
        ulvo::Tracer::traceCommonPage(cp1251(u8"Искл. сит. SelectSourcePoint").data(), kErrorColor);
    }
    return 1;
}

int CParameter::RefreshState()
{
    CDescribeOfParameter* p = Parameter();
    if (!p || !m_node)
        return 1;
    const unsigned station = p->gid.GetIdRegistrator();
    // Skipped are parameters of other stations, though station 0 passes, outflow parameters, and
    // those whose last event has time 0.
    if ((station != ThisStation() && station != 0) || p->type == CDescribeOfParameter::TypeOutflow ||
        p->lastEvent.m_Time.m_Ticks == 0)
        return 1;
    CValueEvent copy = p->lastEvent;
    p->DefineState(copy);
    // Only the bits under kStateCodeMask count: a difference in other bits alone, such as bits
    // outside the mask, causes no notification.
    if ((copy.m_State & kStateCodeMask) != (p->lastEvent.m_State & kStateCodeMask)) {
        TreeLockGuard hold;
        CValueEvent copy2 = copy;
        TranslateEvent(copy, copy2);
        NotifyEvent(copy, nullptr, 1);
    }
    return 1;
}

// Without a record the argument comes back untouched, so the caller must pass an event that is
// already usable.
CValueEvent& CParameter::GetCurrentEvent(CValueEvent& out)
{
    if (const CDescribeOfParameter* p = Parameter())
        out = p->lastEvent;
    return out;
}

int CParameter::FireEvent(CValueEvent& event, CProxyParameterBase* correspondent)
{
    // For example, a value from a kProxyLocal consumer goes up to the source, while one from any
    // other kind, or with no correspondent, is accepted here and passed down.
    return Upstream(correspondent) ? FireEventUpstream(event, correspondent) : AcceptEvent(event, correspondent);
}

int CParameter::FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent)
{
    return Upstream(correspondent) ? FireVectorUpstream(vector, correspondent) : AcceptVector(vector, correspondent);
}

int CParameter::RequestLastEvent(CProxyParameterBase* requester, UINT_PTR tag)
{
    if (!m_node || !m_node->Record() || !requester)
        return 0;
    // The block is handed on by address, which lets the receiver take it over and clear the
    // pointer. Whatever the variable holds at the end is given to FreeReplyBlock.
    CQueryReply* reply = NewReplyBlock();
    if (!reply)
        return 0;
    reply->tag = tag;
    reply->requester = requester;
    reply->node = m_node;
    const unsigned station = Parameter() ? Parameter()->gid.GetIdRegistrator() : 0;
    int result = 0;
    // Station 0 is handled as local. For another station the request goes through the node's
    // network proxy; without one the result is 0 and the requester is not called.
    if (station != 0 && station != ThisStation()) {
        TreeLockGuard hold;
        if (CProxyParameterBase* link = m_node->NetworkProxy())
            result = link->ForwardRequest(&reply, 0);
    } else {
        // A local request is answered before this method returns, from the event stored in the
        // record.
        CValueEvent current;
        GetCurrentEvent(current);
        reply->answer = NewEventBlock(current);
        requester->LastEventAnswer(&reply);
        result = 1;
    }
    FreeReplyBlock(reply);
    return result;
}

int CParameter::RequestInformation(CProxyParameterBase* requester, UINT_PTR tag)
{
    if (!m_node || !m_node->Record() || !requester)
        return 0;
    CQueryReply* reply = NewReplyBlock();
    if (!reply)
        return 0;
    reply->tag = tag;
    reply->requester = requester;
    reply->node = m_node;
    const CDescribeOfParameter* p = Parameter();
    const unsigned station = p ? p->gid.GetIdRegistrator() : 0;
    int forwarded = 0;
    std::string text;
    if (station != 0 && station != ThisStation()) {
        TreeLockGuard hold;
        if (CProxyParameterBase* link = m_node->NetworkProxy())
            forwarded = link->ForwardRequest(&reply, 1);
        // If the request could not be forwarded, the requester still gets a text saying so, and
        // the method returns 1.
        if (!forwarded) {
            text = cp1251(u8"Информация о параметре:\n").data();
            text += p ? std::string(p->name, strnlen(p->name, sizeof p->name)) : std::string();
            text += cp1251(u8"\n не предоставлена, так как нет соединения с источником параметра.").data();
            text += "\r\n";
        }
    } else {
        std::ostringstream out;
        m_node->Describe(out);
        // The description is cut to 1021 characters; with the two of the line end and the
        // terminator the block is at most 1024 bytes.
        text = out.str().substr(0, 1021);
        text += "\r\n";
    }
    if (!forwarded && reply) {
        // The text is allocated from the event heap and counted in sm_CountBlock like the blocks
        // there, so it must be freed to that same heap. If the allocation fails, the requester is
        // still called, with a null answer.
        void* block = HeapAlloc(CValueEvent::sm_Heap, 0, text.size() + 1);
        if (block) {
            CValueEvent::sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
            std::memcpy(block, text.c_str(), text.size() + 1);
        }
        reply->answer = block;
        requester->InformationAnswer(&reply);
    }
    FreeReplyBlock(reply);
    return 1;
}

void CParameter::SetBlinkFlag(DWORD flag, CProxyParameterBase* arg)
{
    CDescribeOfParameter* p = Parameter();
    if (!p || !m_node)
        return;
    const unsigned station = p->gid.GetIdRegistrator();
    if (station < 1 || station > 0xFFFD)
        return;
    // The walk and the record's state byte are shared with the event path: under the tree lock.
    TreeLockGuard hold;
    std::uint8_t state = p->lastEvent.m_State;
    // Only the low 16 bits of the flag count: 0x00001 turns blinking on, 0x10000 turns it off. The
    // other state bits are kept.
    state = (flag & 0xFFFF) ? (state | kStateBlink) : (state & ~kStateBlink);
    p->lastEvent.m_State = state;
    // Subscribers get the stored value and the new state under the current time, while the time of
    // the record's last event stays as it was.
    const CValueEvent event(CTimeUlvo(_Now()).m_Ticks, p->lastEvent.m_Value, state, p->lastEvent.m_Extra);
    const auto& proxies = m_node->Proxies();
    for (auto it = proxies.begin(); it != proxies.end();)
        (*it++)->BlinkNotify(event, arg);
}

int CParameterAcceptor::ReleaseObject()
{
    // Close runs here and not in the destructor because virtual calls made there no longer reach
    // the derived class, so its closing hooks would be lost. The result is 1 whether or not the
    // object was deleted.
    if (Release() == 0) {
        if (IsOpen())
            Close();
        delete this;
    }
    return 1;
}

// Configuration records seen as parameters.
#include "dataserver/net/recordsasparameters.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "tracing/tracer.h"

#include <cstring>
#include <string>

using runtime::detail::cp1251;

// Gives configuration records runtime objects that sit on tree nodes and pass events on through
// the acceptor base. Opening an input or a folder checks the record's type and then goes through
// OpenOn, while Register picks the tree call that yields the node. An input keeps its last event
// in the record itself, so storing and reading it share one place. The class numbers registered at
// the end lead to creators that build an object on the object heap and hand out the interface
// asked for.
int CRecordAsParameter::QueryObject(int id, void** out)
{
    // The extra id comes from the constructor, so one class can answer to a different id for each
    // record type. Other ids, and a null out, are left to the base.
    if (out && id == m_extraId)
        return Answer(static_cast<CInterParameter*>(this), out);
    return CParameterAcceptor::QueryObject(id, out);
}

// ---- complex, module, device, group

CTreeObjectNode* CShortRecordAsParameter::Register(CDescribe* record)
{
    CTreeObject* tree = TreeObject();
    int kind = 0;
    DWORD id = 0;
    if (!tree || !RuntimeKeyOf(record, &kind, &id))
        return nullptr;
    // The tree call follows the kind found in the record, not m_type, because one class serves
    // four record types. A kind outside these three registers nothing and gives null.
    switch (kind) {
    case RecordInput: return tree->AttachInput(id, this);
    case RecordIUDevice: return tree->AttachIUDevice(id, this);
    case RecordGroupUser: return tree->AttachGroupUser(id, this);
    default: return nullptr;
    }
}

int CShortRecordAsParameter::FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent)
{
    return AcceptVectorShort(vector, correspondent);
}

// ---- input

bool InputFitsParameter(std::uint32_t inputType, std::uint32_t parameterClass)
{
    // An input type that is not listed fits no class, so Open reports a mismatch for it. For
    // example, 853 fits TypeAnalog but not TypeDiscrete.
    switch (inputType) {
    case 851:
    case 853: return parameterClass == CDescribeOfParameter::TypeAnalog;
    case 852:
    case 854: return parameterClass == CDescribeOfParameter::TypeDiscrete;
    case 855: return parameterClass == CDescribeOfParameter::TypeString;
    default: return false;
    }
}

CTreeObjectNode* CInputAsParameter::Register(CDescribe* record)
{
    CTreeObject* tree = TreeObject();
    return tree ? tree->AttachInput(static_cast<CDescribeOfInput*>(record)->gid.AsValue(), this) : nullptr;
}

// Null or a record of another type gives 0 before anything is touched. Once OpenOn has succeeded
// the result is 1, however wrong the wiring turns out to be.
int CInputAsParameter::Open(CDescribe* record)
{
    if (!record || record->typeDescribe != IDI_EDescribeOfInput)
        return 0;
    if (!OpenOn(record, false))
        return 0;
    // The wiring check: one diagnostic line, traced when something does not fit.
    const auto* input = static_cast<const CDescribeOfInput*>(record);
    CString gid;
    input->gid.String(gid);
    std::string line = cp1251(u8"Вход gid=").data();
    line += static_cast<const char*>(gid);
    // The length is bounded by the field, since a name that fills it completely has no terminating
    // zero.
    line += " <" + std::string(input->name, strnlen(input->name, sizeof input->name)) + ">";
    bool wrong = false;
    if (!m_node) {
        line += cp1251(u8" не удалось зарегистрировать в реестре.").data();
        wrong = true;
    }
    CString local;
    input->gidParameter.String(local);
    line += " Local gid=";
    line += static_cast<const char*>(local);
    line += "<";
    CTreeObject* tree = TreeObject();
    CTreeObjectNode* node = tree ? tree->FindParameterNode(input->gidParameter.AsValue()) : nullptr;
    // The order of the tests matters: the record may be read as a parameter only after the node
    // was found and its record type checked.
    if (!node) {
        line += "NULL>";
        wrong = true;
    } else if (!node->Record() || node->Record()->typeDescribe != IDI_EDescribeOfParameter) {
        line += cp1251(u8" Local еще не работает.").data();
        wrong = true;
    } else {
        const auto* p = static_cast<const CDescribeOfParameter*>(node->Record());
        line += std::string(p->name, strnlen(p->name, sizeof p->name)) + ">";
        // The wiring is stored on both sides, so a parameter that names a different input is
        // reported with that input's gid.
        if (p->gidInput.AsValue() != input->gid.AsValue()) {
            CString other;
            p->gidInput.String(other);
            line += cp1251(u8" работает с входом gid=").data();
            line += static_cast<const char*>(other);
            wrong = true;
        }
        if (!InputFitsParameter(static_cast<std::uint32_t>(input->type), p->type)) {
            line += cp1251(u8"<Несоответствие типов>").data();
            wrong = true;
        }
    }
    // The cut comes before the newline, so even the longest line keeps its end: at most 1022
    // characters plus one.
    line.resize(std::min<std::size_t>(line.size(), 1022));
    line += "\n";
    if (wrong)
        ulvo::Tracer::traceCommonPage(line.c_str(), ulvo::TraceColor(0x8080FF));
    return 1;
}

// Keeps the event and returns the caller's copy object, which is not written here.
CValueEvent& CInputAsParameter::TranslateEvent(CValueEvent& event, CValueEvent& copy)
{
    TakeLastEvent(event);
    return copy;
}

CValueEvent& CInputAsParameter::TranslateSourceEvent(CValueEvent& event)
{
    TakeLastEvent(event);
    return event;
}

int CInputAsParameter::TakeLastEvent(const CValueEvent& event)
{
    if (m_record)
        static_cast<CDescribeOfInput*>(m_record)->lastEvent = event;
    return 1;
}

// With no record open, out keeps the value the caller gave it.
CValueEvent& CInputAsParameter::GetCurrentEvent(CValueEvent& out)
{
    if (m_record)
        out = static_cast<CDescribeOfInput*>(m_record)->lastEvent;
    return out;
}

int CInputAsParameter::Command(DWORD* word, void*)
{
    bool changed = false;
    {
        // Comparing and storing happen under one lock, so two commands cannot both start from the
        // same old word.
        TreeLockGuard hold;
        if (!m_record || !word)
            return 1;
        auto* input = static_cast<CDescribeOfInput*>(m_record);
        // A word of 5 becomes 1, so it counts as no change when lockStream is already 1.
        const std::uint32_t enabled = *word ? 1 : 0;
        changed = input->lockStream != enabled;
        input->lockStream = enabled;
    }
    // Writing waits until the lock's block has ended.
    if (changed)
        WriteRecord();
    return 1;
}

// ---- folder

CTreeObjectNode* CFolderAsParameter::Register(CDescribe* record)
{
    CTreeObject* tree = TreeObject();
    return tree ? tree->AttachFolder(static_cast<CDescribeOfFolder*>(record)->gid.AsValue(), this) : nullptr;
}

int CFolderAsParameter::Open(CDescribe* record)
{
    if (!record || record->typeDescribe != IDI_EDescribeOfFolder)
        return 0;
    return OpenOn(record, true);
}

int CFolderAsParameter::Close() { return CloseOff(true); }

// A null correspondent counts as a sender that is not local, so its event is accepted like one
// from the source side.
int CFolderAsParameter::FireEvent(CValueEvent& event, CProxyParameterBase* correspondent)
{
    if (correspondent && correspondent->GetKind() == kProxyLocal)
        return FireEventUpstream(event, correspondent);
    return AcceptEvent(event, correspondent);
}

int CFolderAsParameter::FireVector(CVectorEvent* vector, CProxyParameterBase* correspondent)
{
    if (correspondent && correspondent->GetKind() == kProxyLocal)
        return FireVectorUpstream(vector, correspondent);
    return AcceptVector(vector, correspondent);
}

// Names the acceptor's version because the direct base replaces it with one that just returns 1;
// without this override a local consumer's vector would end there.
int CFolderAsParameter::FireVectorUpstream(CVectorEvent* vector, CProxyParameterBase* correspondent)
{
    return CParameterAcceptor::FireVectorUpstream(vector, correspondent);
}

void CFolderAsParameter::OnOpened()
{
    m_record->status |= kRecordServed;
    WriteRecord();
}

// Needs m_record to be still set, so it has to run before the record is let go.
void CFolderAsParameter::OnClosed()
{
    m_record->status &= ~kRecordServed;
    WriteRecord();
}

// ---- creators

namespace {

// Holds a reference of its own while QueryObject runs and gives it back whatever the answer was,
// so a refused id does not leave that reference behind.
template <class T, class... Args>
int createRecordObject(int id, void** out, Args... args)
{
    if (!out)
        return 0;
    *out = nullptr;
    // The heap has to exist before the placement new takes memory from it.
    CreateObjectHeap();
    T* object = new (ObjectHeap()) T(args...);
    if (!object)
        return 0;
    object->AddRef();
    const int answered = object->QueryObject(id, out);
    object->ReleaseObject();
    return answered;
}

int createComplex(int id, int, CDescribe*, void** out)
{
    return createRecordObject<CShortRecordAsParameter>(id, out, int(kRecordTypeComplex), int(kIdComplexAsParameter));
}
int createModule(int id, int, CDescribe*, void** out)
{
    return createRecordObject<CShortRecordAsParameter>(id, out, int(kRecordTypeModul), int(kIdModulAsParameter));
}
int createDevice(int id, int, CDescribe*, void** out)
{
    return createRecordObject<CShortRecordAsParameter>(id, out, int(kRecordTypeIUDevice), int(kIdIUDeviceAsParameter));
}
// Groups answer to the same extra id as folders, so that id alone does not tell the two apart;
// GetRecordType does.
int createGroup(int id, int, CDescribe*, void** out)
{
    return createRecordObject<CShortRecordAsParameter>(id, out, int(kRecordTypeGroupUser), int(kIdFolderAsParameter));
}
int createInput(int id, int, CDescribe*, void** out) { return createRecordObject<CInputAsParameter>(id, out); }
int createFolder(int id, int, CDescribe*, void** out) { return createRecordObject<CFolderAsParameter>(id, out); }

// These objects are built during static initialisation, which is when the class numbers become
// tied to their creators. Numbers 61 and 67 lead to the same one.
const InterClassRegistrar kComplex(59, &createComplex);
const InterClassRegistrar kModule(60, &createModule);
const InterClassRegistrar kInput(61, &createInput);
const InterClassRegistrar kInputToo(67, &createInput);
const InterClassRegistrar kDevice(62, &createDevice);
const InterClassRegistrar kGroup(63, &createGroup);
const InterClassRegistrar kFolder(70, &createFolder);

} // namespace

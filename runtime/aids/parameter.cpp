#include "runtime/aids/parameter.h"

#include "dataserver/store/ulvoparameter.h"
#include "runtime/records/describe.h"
#include "runtime/components/dllloaders.h"
#include "runtime/report.h"

namespace {

int queryHistory(IUlvoParameter* component,
                 HRESULT (IUlvoParameter::*query)(const CTimeUlvoRange*, UINT, LONGLONG, int*),
                 const CTimeUlvoRange& range, unsigned idRequest, LONGLONG value)
{
    if (!component)
        return 0;
    int accepted = 0;
    (component->*query)(&range, idRequest, value, &accepted);
    return accepted;
}

} // namespace

bool CParameter::MakeComponent(const char* what)
{
    IUlvoParameter* component = nullptr;
    const long code = UlvoCreateParameter(&component);
    if (code != 0)
        ReportApiError(static_cast<DWORD>(code), what, nullptr, 3);
    if (code != 0 || !component)
        return false;
    m_pParameter = component;
    m_pParameter->Create();
    return true;
}

int CParameter::Create(const CGID_Folder& id, void* user)
{
    if (!MakeComponent("CParameter::Create CGID_Folder"))
        return 0;
    m_pParameter->SetFolder(static_cast<DWORD>(id.AsValue()));
    return AfterCreate(user);
}

int CParameter::Create(const CGID_GroupUser& id, void* user)
{
    if (!MakeComponent("CParameter::Create CGID_GroupUser"))
        return 0;
    m_pParameter->SetGroupUser(id.AsValue());
    return AfterCreate(user);
}

int CParameter::Create(const CGID_IUDevice& id, void* user)
{
    if (!MakeComponent("CParameter::Create CGID_IUDevice"))
        return 0;
    m_pParameter->SetIUDevice(id.AsValue());
    return AfterCreate(user);
}

int CParameter::Create(const CGID_Input& id, void* user)
{
    if (!MakeComponent("CParameter::Create CGID_Input"))
        return 0;
    m_pParameter->SetInput(id.AsValue());
    return AfterCreate(user);
}

int CParameter::Create(const CGID_Par& id, void* user)
{
    if (!MakeComponent("CParameter::Create CGID_Par"))
        return 0;
    m_pParameter->SetParameter(id.AsValue());
    return AfterCreate(user);
}

int CParameter::Create(CDescribe* record, void* user)
{
    if (!MakeComponent("CParameter::Create CDescribe*"))
        return 0;
    // The record may be the data server's, which its threads change in place under the record
    // lock: its type and identifier are read inside that lock, and the lock is let go before the
    // component is bound (binding may wait for the server's threads).
    BOOL compatible = FALSE;
    int type = 0;
    unsigned id = 0;
    {
        CRecordLockGuard hold;
        compatible = IsCompatible(record);
        if (compatible) {
            type = static_cast<int>(record->typeDescribe);
            id = Identificator(record);
        }
    }
    if (!compatible) {
        Release();
        return 0;
    }
    switch (type) {
    case IDI_EDescribeOfStation: m_pParameter->SetStation(id); break;
    case IDI_EDescribeOfInput:
    case IDI_EDescribeOfModul:
    case IDI_EDescribeOfComplex: m_pParameter->SetInput(id); break;
    case IDI_EDescribeOfParameter: m_pParameter->SetParameter(id); break;
    case IDI_EDescribeOfIUDevice: m_pParameter->SetIUDevice(id); break;
    case IDI_EDescribeOfGroupUser: m_pParameter->SetGroupUser(id); break;
    default: m_pParameter->SetFolder(id); break;
    }
    return AfterCreate(user);
}

int CParameter::Release()
{
    if (!m_pParameter || !BeforeRelease())
        return 0;
    IUlvoParameter* component = m_pParameter;
    component->SetReaction(nullptr, 0, 0);
    component->Close();
    component->Destroy();
    component->Release();
    m_pParameter = nullptr;
    return 1;
}

int CParameter::AfterCreate(void*)
{
    if (m_pParameter)
        m_pParameter->Open();
    return AfterOpen();
}

int CParameter::AfterOpen() { return 1; }

int CParameter::BeforeRelease() { return 1; }

CParameter::~CParameter() { CParameter::Release(); }

unsigned CParameter::Identificator(CDescribe*& record)
{
    if (!record)
        return 0xFFFFFFFFu;
    switch (static_cast<int>(record->typeDescribe)) {
    case IDI_EDescribeOfStation: return static_cast<CDescribeOfStation*>(record)->gid;
    case IDI_EDescribeOfInput: return static_cast<CDescribeOfInput*>(record)->gid.AsValue();
    case IDI_EDescribeOfModul: return static_cast<CDescribeOfModul*>(record)->gid.AsValue();
    case IDI_EDescribeOfComplex: return static_cast<CDescribeOfComplex*>(record)->gid.AsValue();
    case IDI_EDescribeOfParameter: return static_cast<CDescribeOfParameter*>(record)->gid.AsValue();
    case IDI_EDescribeOfIUDevice: return static_cast<CDescribeOfIUDevice*>(record)->gid.AsValue();
    case IDI_EDescribeOfGroupUser: return static_cast<CDescribeOfGroupUser*>(record)->gid.AsValue();
    case IDI_EDescribeOfFolder:
        return static_cast<unsigned>(static_cast<CDescribeOfFolder*>(record)->gid.AsValue());
    default: return 0xFFFFFFFFu;
    }
}

BOOL CParameter::IsCompatible(CDescribe* record)
{
    if (!record)
        return FALSE;
    switch (static_cast<int>(record->typeDescribe)) {
    case IDI_EDescribeOfStation:
    case IDI_EDescribeOfInput:
    case IDI_EDescribeOfModul:
    case IDI_EDescribeOfComplex:
    case IDI_EDescribeOfParameter:
    case IDI_EDescribeOfIUDevice:
    case IDI_EDescribeOfGroupUser:
    case IDI_EDescribeOfFolder: return TRUE;
    default: return FALSE;
    }
}

int CParameter::QueryHistory(CTimeUlvoRange range, unsigned idRequest, LONGLONG value)
{
    return queryHistory(m_pParameter, &IUlvoParameter::QueryHistory, range, idRequest, value);
}

int CParameter::QueryHistorySegment(CTimeUlvoRange range, unsigned idRequest, LONGLONG value)
{
    return queryHistory(m_pParameter, &IUlvoParameter::QueryHistorySegment, range, idRequest, value);
}

int CParameter::QueryHistoryOutflow(CTimeUlvoRange range, unsigned idRequest, LONGLONG value)
{
    return queryHistory(m_pParameter, &IUlvoParameter::QueryHistoryOutflow, range, idRequest, value);
}

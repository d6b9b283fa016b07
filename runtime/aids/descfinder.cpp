/*
 * Looks up data server records by identifier and kind through a reference-counted parameter
 * component that is created with the finder and shared with its copies. The typed lookups all go
 * through Find, which drops the previous answer first; all but the parameter lookup then pass a
 * type check that turns a mismatch into null. One member holds the latest answer, so each lookup
 * replaces the one before.
 */
#include "runtime/aids/descfinder.h"

#include "dataserver/store/ulvoparameter.h"
#include "runtime/records/describe.h"
#include "runtime/components/dllloaders.h"

CDescFinderBase::CDescFinderBase()
{
    // The member is set only on success, so a failed creation leaves it null and later lookups
    // answer null.
    IUlvoParameter* component = nullptr;
    if (UlvoCreateParameter(&component) == 0)
        m_pParameter = component;
}

// Once the delegated constructor has finished, the destructor releases the component even if Find
// throws.
CDescFinderBase::CDescFinderBase(unsigned id, EMidlUlvoTypeGid kind) : CDescFinderBase() { Find(id, kind); }

CDescFinderBase::CDescFinderBase(const CDescFinderBase& other)
    : m_pParameter(other.m_pParameter), m_pDescribe(other.m_pDescribe)
{
    if (m_pParameter)
        m_pParameter->AddRef();
}

CDescFinderBase& CDescFinderBase::operator=(const CDescFinderBase& other)
{
    if (this == &other)
        return *this;
    // The new component gains its reference before the old one is released, since both finders may
    // share one component whose last reference would otherwise go.
    if (other.m_pParameter)
        other.m_pParameter->AddRef();
    if (m_pParameter)
        m_pParameter->Release();
    m_pParameter = other.m_pParameter;
    m_pDescribe = other.m_pDescribe;
    return *this;
}

CDescFinderBase::~CDescFinderBase()
{
    if (m_pParameter)
        m_pParameter->Release();
    m_pParameter = nullptr;
    m_pDescribe.pDescribe = nullptr;
}

// The returned reference is to the finder's own member, so the next lookup changes it; copy the
// pointer to keep a result.
UnionDescribe& CDescFinderBase::Find(unsigned id, EMidlUlvoTypeGid kind)
{
    m_pDescribe.pDescribe = nullptr;
    if (m_pParameter) {
        CDescribe* record = nullptr;
        m_pParameter->FindObject(id, kind, &record);
        m_pDescribe.pDescribe = record;
    }
    return m_pDescribe;
}

CDescribe* CDescFinderBase::FindTyped(unsigned id, EMidlUlvoTypeGid kind, int type)
{
    CDescribe* record = Find(id, kind).pDescribe;
    // Inputs, modules and complexes share one identifier kind, so only this test tells them apart:
    // FindModule with the identifier of a plain input yields null.
    if (record && static_cast<int>(record->typeDescribe) != type)
        m_pDescribe.pDescribe = nullptr;
    return m_pDescribe.pDescribe;
}

CDescribeOfParameter* CDescFinderBase::FindParameter(const CGID_Par& id)
{
    return Find(id.AsValue(), UlvoGidParameter).pParameter;
}

CDescribeOfInput* CDescFinderBase::FindInput(const CGID_Input& id)
{
    return static_cast<CDescribeOfInput*>(FindTyped(id.AsValue(), UlvoGidInput, IDI_EDescribeOfInput));
}

CDescribeOfModul* CDescFinderBase::FindModule(const CGID_Input& id)
{
    return static_cast<CDescribeOfModul*>(FindTyped(id.AsValue(), UlvoGidInput, IDI_EDescribeOfModul));
}

CDescribeOfComplex* CDescFinderBase::FindComplex(const CGID_Input& id)
{
    return static_cast<CDescribeOfComplex*>(FindTyped(id.AsValue(), UlvoGidInput, IDI_EDescribeOfComplex));
}

CDescribeOfStation* CDescFinderBase::FindStation(const unsigned& station)
{
    return static_cast<CDescribeOfStation*>(FindTyped(station, UlvoGidStation, IDI_EDescribeOfStation));
}

CDescribeOfIUDevice* CDescFinderBase::FindIUDevice(const CGID_IUDevice& id)
{
    return static_cast<CDescribeOfIUDevice*>(FindTyped(id.AsValue(), UlvoGidIUDevice, IDI_EDescribeOfIUDevice));
}

CDescribeOfGroupUser* CDescFinderBase::FindGroupUser(const CGID_GroupUser& id)
{
    return static_cast<CDescribeOfGroupUser*>(FindTyped(id.AsValue(), UlvoGidGroupUser, IDI_EDescribeOfGroupUser));
}

CDescribeOfFolder* CDescFinderBase::FindFolder(const CGID_Folder& id)
{
    return static_cast<CDescribeOfFolder*>(
        FindTyped(static_cast<unsigned>(id.AsValue()), UlvoGidFolder, IDI_EDescribeOfFolder));
}

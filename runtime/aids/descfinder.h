#pragma once
// CDescFinderBase: looks up the data server's records by identifier through the lookup of a
// parameter component it owns. The records belong to the data server; the finder does not copy
// them. Without component, without such a record or with a record of another type the answer is
// null; nothing is reported. A finder belongs to one thread.
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/aids/deviceaids_api.h"
#include "runtime/records/gid.h"

struct IUlvoParameter;
class CDescribe;
class CDescribeOfParameter;
class CDescribeOfInput;
class CDescribeOfModul;
class CDescribeOfComplex;
class CDescribeOfStation;
class CDescribeOfIUDevice;
class CDescribeOfGroupUser;
class CDescribeOfFolder;

// The record found last, read as the record class the caller asked for.
union UnionDescribe {
    CDescribe* pDescribe;
    CDescribeOfParameter* pParameter;
    CDescribeOfInput* pInput;
    CDescribeOfModul* pModul;
    CDescribeOfComplex* pComplex;
    CDescribeOfStation* pStation;
    CDescribeOfIUDevice* pIUDevice;
    CDescribeOfGroupUser* pGroupUser;
    CDescribeOfFolder* pFolder;
};

class DEVICEAIDS_API CDescFinderBase {
public:
    // Creates the component (UlvoCreateParameter); a failure is not reported.
    CDescFinderBase();
    CDescFinderBase(unsigned id, EMidlUlvoTypeGid kind);
    // The copy shares the component (with a reference of its own) and the last record.
    CDescFinderBase(const CDescFinderBase& other);
    CDescFinderBase& operator=(const CDescFinderBase& other);
    // Releases the component.
    virtual ~CDescFinderBase();

    // The component's FindObject with the identifier and the kind; the answer is kept.
    UnionDescribe& Find(unsigned id, EMidlUlvoTypeGid kind);

    // Typed lookups: the record only when its type is the one of the operation (FindParameter
    // takes any record the parameter lookup yields).
    CDescribeOfParameter* FindParameter(const CGID_Par& id);
    CDescribeOfInput* FindInput(const CGID_Input& id);
    CDescribeOfModul* FindModule(const CGID_Input& id);
    CDescribeOfComplex* FindComplex(const CGID_Input& id);
    CDescribeOfStation* FindStation(const unsigned& station);
    CDescribeOfIUDevice* FindIUDevice(const CGID_IUDevice& id);
    CDescribeOfGroupUser* FindGroupUser(const CGID_GroupUser& id);
    CDescribeOfFolder* FindFolder(const CGID_Folder& id);

    IUlvoParameter* m_pParameter = nullptr;
    UnionDescribe m_pDescribe{nullptr};

private:
    // Find, then clears the answer unless the record is of `type`.
    CDescribe* FindTyped(unsigned id, EMidlUlvoTypeGid kind, int type);
};

// The identity of the process: its user and station, the station records, and the test of an
// access scope against a station.
#include "runtime/basetypes/reginfostation.h"
#include "runtime/records/describe.h"
#include "runtime/environment/filevar.h"
#include "runtime/records/gid.h"
#include "runtime/environment/projectenv.h"

#include <atomic>
#include <cstring>

CGID_UserUlvo CGID_UserUlvo::sm_ConfigServerId(1);
CRegInfoStation* CGID_UserUlvo::sm_pInfoThis = nullptr;
CRegInfoStation* CGID_UserUlvo::sm_pInfoConfig = nullptr;

namespace {

constexpr char kStationTopic[] = "CLSID_StationGate";

// Replaces the copy by one of `info` (null clears it) and stores it as the file value.
void keepRecord(CRegInfoStation*& copy, const CRegInfoStation* info, CFileVar& store, const char* prefix)
{
    delete copy;
    copy = nullptr;
    if (!info)
        return;
    copy = new CRegInfoStation(*info);
    CString name;
    name.Format("%s.%s", prefix, project::GetNameInstance());
    store.Set(name, copy, sizeof(CRegInfoStation));
}

} // namespace

int CGID_UserUlvo::SetUser(unsigned user, const CRegInfoStation* infoThis, const CRegInfoStation* infoConfig)
{
    CFileVar store;
    if (infoThis || infoConfig)
        store.SelectTopic(kStationTopic, 1);
    keepRecord(sm_pInfoThis, infoThis, store, "InfoThis");
    keepRecord(sm_pInfoConfig, infoConfig, store, "InfoConfig");
    CGID_List::SetUserOfSystemIdentifiers(static_cast<std::uint16_t>(user));
    // Published last, as the hand-over to a thread that waits for the user (acquire): it then sees
    // the records and identifiers set above.
    CurUserUlvo = user;
    return 1;
}

int CGID_UserUlvo::ResetUser()
{
    delete sm_pInfoThis;
    sm_pInfoThis = nullptr;
    delete sm_pInfoConfig;
    sm_pInfoConfig = nullptr;
    return 1;
}

int CGID_Location::IsCompatible(const void* station) const
{
    if (IsEmpty() || !station)
        return 0;
    const auto* record = static_cast<const CDescribeOfStation*>(station);
    int answer;
    if (IsAll())
        answer = 1;
    else if (IsGroup())
        answer = GetId() == record->gidUserGroup;
    else
        answer = GetId() == record->gid;
    return IsNegative() ? !answer : answer;
}

int CGID_Location::IsCompatible() const
{
    if (IsEmpty())
        return 0;
    int answer;
    if (IsAll())
        answer = 1;
    else if (IsGroup())
        answer = 0;
    else
        answer = CGID_UserUlvo::sm_pInfoThis && GetId() == static_cast<std::uint32_t>(CGID_UserUlvo::sm_pInfoThis->Ид);
    return IsNegative() ? !answer : answer;
}

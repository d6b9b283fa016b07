// The process-wide identifiers: the current user and the fixed devices and lists of the data
// server, with the values they hold before the process learns its user (user part 0; the list of
// lists and the list of devices have every device bit set until then). Learning the user fills in
// the user part.
#include "runtime/records/gid.h"

CGID_UserUlvo::Current CGID_UserUlvo::CurUserUlvo;

CGID_Device CGID_Device::GID_DevStartUp(0, 0xFFFE);
CGID_Device CGID_Device::GID_DevForDescDev(0, 0xFFFD);
CGID_Device CGID_Device::GID_DevForDescList(0, 0);
CGID_Device CGID_Device::GID_Null_Device;

CGID_List CGID_List::GID_Null_List;
CGID_List CGID_List::GID_ListOfList(0xFFFFFFFFu, 0);
CGID_List CGID_List::GID_ListOfDevice(0xFFFFFFFFu, 0);
CGID_List CGID_List::GID_ListOfStation(CGID_Device(0, 1), 0);
CGID_List CGID_List::GID_ListOfRegistrator(CGID_Device(0, 2), 0);
CGID_List CGID_List::GID_ListOfAlgorithm(CGID_Device(0, 3), 0);
// The four category lists share device 4, so the list number, 0 to 3, is all that separates them.
CGID_List CGID_List::GID_ListOfCategory(CGID_Device(0, 4), 0);
CGID_List CGID_List::GID_ListOfCategory1(CGID_Device(0, 4), 1);
CGID_List CGID_List::GID_ListOfCategory2(CGID_Device(0, 4), 2);
CGID_List CGID_List::GID_ListOfCategory3(CGID_Device(0, 4), 3);
CGID_List CGID_List::GID_ListOfComplex(CGID_Device(0, 5), 0);
CGID_List CGID_List::GID_ListOfParameter(CGID_Device(0, 6), 0);
CGID_List CGID_List::GID_ListOfArchive(CGID_Device(0, 7), 0);
// Device 8 carries two lists: number 0 here and number 1 for GID_ListOfGroupUser.
CGID_List CGID_List::GID_ListOfIUDevice(CGID_Device(0, 8), 0);
CGID_List CGID_List::GID_ListOfGroupUser(CGID_Device(0, 8), 1);
CGID_List CGID_List::GID_ListOfFolder(CGID_Device(0, 9), 0);

// Builds each identifier anew, so a second call with another user simply replaces the first.
// GID_Null_Device and GID_Null_List are left alone, as null takes no user part. The statics are
// overwritten in place, and a copy taken earlier keeps its old user part. Device and list numbers
// must stay equal to those in the definitions above, except for the first two lists.
void CGID_List::SetUserOfSystemIdentifiers(std::uint16_t user)
{
    CGID_Device::GID_DevStartUp = CGID_Device(user, 0xFFFE);
    CGID_Device::GID_DevForDescDev = CGID_Device(user, 0xFFFD);
    CGID_Device::GID_DevForDescList = CGID_Device(user, 0);

    // These two leave their all-ones device for a real one: the list of lists shares 0xFFFD with
    // GID_DevForDescDev, the list of devices shares 0xFFFE with GID_DevStartUp.
    GID_ListOfList = CGID_List(CGID_Device(user, 0xFFFD), 0);
    GID_ListOfDevice = CGID_List(CGID_Device(user, 0xFFFE), 0);
    GID_ListOfStation = CGID_List(CGID_Device(user, 1), 0);
    GID_ListOfRegistrator = CGID_List(CGID_Device(user, 2), 0);
    GID_ListOfAlgorithm = CGID_List(CGID_Device(user, 3), 0);
    GID_ListOfCategory = CGID_List(CGID_Device(user, 4), 0);
    GID_ListOfCategory1 = CGID_List(CGID_Device(user, 4), 1);
    GID_ListOfCategory2 = CGID_List(CGID_Device(user, 4), 2);
    GID_ListOfCategory3 = CGID_List(CGID_Device(user, 4), 3);
    GID_ListOfComplex = CGID_List(CGID_Device(user, 5), 0);
    GID_ListOfParameter = CGID_List(CGID_Device(user, 6), 0);
    GID_ListOfArchive = CGID_List(CGID_Device(user, 7), 0);
    GID_ListOfIUDevice = CGID_List(CGID_Device(user, 8), 0);
    GID_ListOfGroupUser = CGID_List(CGID_Device(user, 8), 1);
    GID_ListOfFolder = CGID_List(CGID_Device(user, 9), 0);
}

void runtime::forgetProcessUser()
{
    CGID_UserUlvo::ResetUser();
    CGID_List::SetUserOfSystemIdentifiers(0);
    // Must follow the call above, which with user 0 puts these two lists on devices 0xFFFD and
    // 0xFFFE instead of their starting value.
    CGID_List::GID_ListOfList = CGID_List(0xFFFFFFFFu, 0);
    CGID_List::GID_ListOfDevice = CGID_List(0xFFFFFFFFu, 0);
    CGID_UserUlvo::CurUserUlvo = CGID_UserUlvo();
}

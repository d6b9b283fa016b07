/*
 * Each accessor returns a reference to its own static pointer, so one call serves both to read a
 * slot and to claim or clear it.
 */
#include "dataserver/store/rootinstances.h"

namespace rootinstances {

// The null initialiser is constant, so a slot is usable even from constructors of other static
// objects; it takes no lock and no reference count.
#define SLOT(Type, Name)          \
    Type*& Name()                 \
    {                             \
        static Type* slot = nullptr; \
        return slot;              \
    }
// Slots of one type stay separate because each expansion defines its own function and static.
SLOT(CInterDeviceRecords, StartUpDevice)
SLOT(CInterDeviceRecords, MainDeviceForDescDev)
SLOT(CInterDeviceRecords, MainDevForDescList)
SLOT(CInterListItem, MainListOfDevice)
SLOT(CInterListItem, MainListOfList)
SLOT(CInterDeviceRecords, ParameterFile)
SLOT(CInterDeviceRecords, StationFile)
SLOT(CInterDeviceRecords, FolderFile)
SLOT(CInterListItem, RegistratorList)
SLOT(CInterListItem, StationList)
SLOT(CInterListItem, ParameterList)
SLOT(CInterListItem, ArchiveList)
SLOT(CInterListItem, IUDeviceList)
SLOT(CInterListItem, GroupUserList)
SLOT(CInterListItem, FolderList)
#undef SLOT

} // namespace rootinstances

#pragma once
// The process-wide first instances of the store: the first object of each of these classes made in
// the process becomes "the" one for the whole process (its constructor claims the slot when empty)
// until its UnregisterInstance or its destruction. Other parts of the data server reach the root of
// the store and the lists of its main kinds through them. Read them with the store lock held, or
// through the store's lookups (recordstore.h).
#include "dataserver/datanexus_api.h"

class CInterListItem;
class CInterDeviceRecords;

namespace rootinstances {

// The root: the start-up file, the file of record files with its main list of devices, the file of
// user lists with its main list of lists.
DATANEXUS_API CInterDeviceRecords*& StartUpDevice();
DATANEXUS_API CInterDeviceRecords*& MainDeviceForDescDev();
DATANEXUS_API CInterDeviceRecords*& MainDevForDescList();
DATANEXUS_API CInterListItem*& MainListOfDevice();
DATANEXUS_API CInterListItem*& MainListOfList();

// The record files of the parameters, stations and folders.
DATANEXUS_API CInterDeviceRecords*& ParameterFile();
DATANEXUS_API CInterDeviceRecords*& StationFile();
DATANEXUS_API CInterDeviceRecords*& FolderFile();

// The lists of the kinds that keep their first instance.
DATANEXUS_API CInterListItem*& RegistratorList();
DATANEXUS_API CInterListItem*& StationList();
DATANEXUS_API CInterListItem*& ParameterList();
DATANEXUS_API CInterListItem*& ArchiveList();
DATANEXUS_API CInterListItem*& IUDeviceList();
DATANEXUS_API CInterListItem*& GroupUserList();
DATANEXUS_API CInterListItem*& FolderList();

} // namespace rootinstances

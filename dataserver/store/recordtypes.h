#pragma once
// The record-type operations: what a record does, by its type code, at the few points where the
// store treats records individually (read by a list, made by a list, removed, its runtime object
// created, opened, closed and released, its identifying value). Each is a plain function of the
// record; a type code that is not listed answers 0 (null).
//
// Runtime objects (the live objects some records drive) are created through the class table
// (net/classtable.h) and kept in the record's block (recordblock.h):
//   102 list description       the list object of its kind (classes 30-53, 69), id 401
//   103 record-file description the record file of its class, id 301
//   104 connection              class 6 (listener thread, id 14) or 8 (registration thread, id 18)
//   114-119, 862               classes 61/67, 60, 59, 62, 63, 70 (records as parameters), id 500
//   117 parameter               its class word: 54, 56, 57 or 71 (state translators), id 500
// A later part of the data server provides those classes by registering them. Until it does, the
// class table has no creator for them: creating gives nothing (0) and opening a record without
// runtime object counts as done (1), so the store opens without them.
#include "dataserver/datanexus_api.h"
#include "dataserver/store/storeinterfaces.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace recordtype {

// 1 and the record (one reference added) when `request` is its type or 101; 0 and null otherwise
// (requests outside 101-106, 109-119 and 862 too).
DATANEXUS_API int QueryDescribe(CDescribe* rec, int request, CDescribe** out);
// Prepares a record that `list` read from its file (the list becomes its owner); 1.
DATANEXUS_API int BindToList(CDescribe* rec, CInterListItem* list);
// Fills a record newly attached to `list`: type code, defaults, identifier from the list's
// counters; 1.
DATANEXUS_API int InitForList(CDescribe* rec, CInterListItem* list);
// Sets bit 1 (removal passed) and answers bit 0 (being removed).
DATANEXUS_API int CanRemove(CDescribe* rec);
DATANEXUS_API int CreateRuntimeObject(CDescribe* rec);
DATANEXUS_API int OpenRuntimeObject(CDescribe* rec);
DATANEXUS_API int CloseRuntimeObject(CDescribe* rec, int mode);
DATANEXUS_API int ReleaseRuntimeObject(CDescribe* rec);
// The record's unique key in its list.
DATANEXUS_API std::uint32_t GetUniqueKey(const CDescribe* rec);
// Gives the record back, written, to the list it was obtained from (consumes one reference);
// 0 for a record without owner (made in memory): nothing written, no reference dropped.
DATANEXUS_API int ReleaseDescribeRecord(CDescribe* rec);
// The list through which the record was obtained, or null.
DATANEXUS_API CInterListItem* Owner(const CDescribe* rec);
// The record's name as its property row -1 shows it (Windows-1251; empty for kinds without one).
DATANEXUS_API std::string RecordName(const CDescribe* rec);
// The same, as a view of the record's own bytes (valid while the record is).
DATANEXUS_API std::string_view RecordNameView(const CDescribe* rec);

// Child lists and property rows of a record (propertyrows.cpp, where the texts are).
DATANEXUS_API int GetChildListCount(CDescribe* rec);
DATANEXUS_API int GetChildList(CDescribe* rec, ChildListInfo* request);
DATANEXUS_API int GetPropertyRowFlags(CDescribe* rec, int row);
DATANEXUS_API int GetPropertyRow(CDescribe* rec, PropertyRowRequest* request);

// Connection records of the registrator list: ends and releases the connection object; 1, or 0
// without one. A link whose thread still runs is never waited for under the store lock (its thread
// writes the record under it): it is asked to stop, and ended and released once the lock is left.
// ReleaseRuntimeObject ends a connection record's link the same way.
DATANEXUS_API int CloseConnection(CDescribe* rec);

// ---- the start-up file "StartUp.Dev" (one record: the description of the file of record files)
// The in-memory description of the start-up file (class 18, one record of 276 bytes). With
// `holdsRecord` its allocator head holds record 0 (an existing file is opened), otherwise it is
// empty and the list of lists is kind 37 (a new file is created).
DATANEXUS_API CDescribeOfDevice* InitStartUpDeviceRecord(CDescribeOfDevice* rec, bool holdsRecord);
// Record 0 of the start-up file, attached to its allocator list: the description of the file of
// record files, made and opened.
void InitMainDeviceRecord(CDescribe* rec, CInterListItem* list);
// Record 0 of the start-up file when read: its file opened.
void BindMainDeviceRecord(CDescribe* rec, CInterListItem* list);

// The inputs' unlock switch: on once "UnlockInputs" was found set in this process.
DATANEXUS_API bool InputsUnlocked();
// Forgets the process-wide switches read from the registry (tests).
DATANEXUS_API void ResetProcessSwitches();

} // namespace recordtype

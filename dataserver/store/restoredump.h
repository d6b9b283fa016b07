#pragma once
// The restore dump of record files and the parameter import of a new parameters file, both in the
// folder "prf" of the computer-wide application data folder (see sharedfolders.h):
//
//   - while the project folder holds the marker file "restore.dev", every record file that opens
//     writes its records as "<file>.log" (every record in the XML form with its head), ".struct.log"
//     (the heads alone) and ".xml" (the records grouped by list, the items of a module's or
//     complex's member list nested in place of its placeholder); each begins with the XML
//     declaration and "<root>" and ends with "</root>";
//   - when a new parameters file is made and the marker does not exist, "<file>.make" (a dump's
//     full text) brings this station's parameters back into the new list, the list's counters are
//     set past them, what happened goes to "<file>.make.log" and the ".make" file is deleted.
//
// The folder must not be writable by others: a world-writable (or foreign) "prf" folder is not
// used (a line on the store's common page says why), so nobody else can plant a ".make" file or
// read a dump there; a ".make" file is imported only when it is a regular file of this user; the
// dumps and logs are written readable by their owner only (0600); record file names are plain
// names, never paths.
//
// Neither changes the outcome of the record file's open or of the new file: failures only skip.
#include "dataserver/datanexus_api.h"

#include <string>

class CDeviceRecordsAsFile;
class CDescribeOfDevice;
class CInterListItem;

namespace restoredump {

// The dump folder, made when missing (owner-only permissions); empty when it cannot be used
// (missing and not made, another user's, or writable by others: the last two are traced).
DATANEXUS_API std::string DumpFolder();
// Whether the project folder holds "restore.dev".
DATANEXUS_API bool MarkerExists();

// Writes the three dump files of an open record file (only while the marker exists).
void DumpRecordFile(CDeviceRecordsAsFile* file, const CDescribeOfDevice* desc);
// Imports "<name>.make" into the parameter list of a new parameters file (only without marker).
void ImportParameters(const std::string& fileName, CInterListItem* parameters);

} // namespace restoredump

#pragma once
// The project file (".ulvoproj") and the solution file of the older project format: libconfig
// documents (UTF-8) read into the project environment (projectenv.h), and the migration flag
// file of the project folder.
//
// Project file, settings applied in this order (* required):
//   common.name*        text, the project name and the instance name
//   common.idStation*   unsigned, the station id (255 and above: not set)
//   common.wks9compatible, common.wks10compatible   unsigned
//   common.erase        text, the erase mode (stored as "<disable>")
//   common.devices      text, the device option string; "/SyncRelay=2 " is put in front when it
//                       has no "/SyncRelay=" (absent counts as empty)
//   common.type         text, the project type (absent: 0xFFFFFFFF)
//   network.offline*    boolean, read and not applied
//   network.hostServer  group address + port (only when both are there): the server host
//                       ("all": the first local address; an alias of the solution is replaced
//                       by its value) and the configuration server port
//   network.localServer group address + port: the local interface (as above; "auto" for a
//                       client project) and the local port
//   network.hostIServer group, each member present: integration server host and port
//   storage.path*       text, the storage folder: "$(solution)" and "$(project)" replaced by
//                       the names; a path beginning with ".." gets the program's folder and a
//                       separator in front
// Solution file: common.name* (the solution name), common.title (absent: "ulvo"),
// common.guids (the solution identifiers), common.alias (the alias text).
// Texts are converted to Windows-1251 (characters it lacks become "?"), except common.devices,
// common.type and common.alias, which are taken as stored.
//
// Errors are the configuration library's exceptions (libconfig::FileIOException,
// ParseException, SettingNotFoundException, SettingTypeException, all ConfigException); they
// pass to the caller, and the environment keeps what was applied before the failure.
#include "runtime/devruntime_api.h"

namespace project {

// Sets the project folder and reads the solution file, then the project file. `path` is a
// folder holding ".ulvoproj", a project file, or a folder whose file is named after the project
// name already stored. Reading the solution file fails (FileIOException) while no solution
// file was set; the project folder is stored by then.
DEVRUNTIME_API void SetPath(const char* path);

// The migration mode of the project (the flag file "migrationTospRelay" of the project folder):
// 0 no migration, 1 and 2 migration requested and not yet made, 3 operations with parameters go
// through spRelay, 4 and above stations too. Read from the file at most once per process; the
// stored number is taken as it is, an empty file reads as 3. A missing file reads as 0 and
// creates nothing.
DEVRUNTIME_API unsigned GetMigrationTospRelay();
// Stores a new mode and writes it into the flag file (atomically) when it differs from the
// known one; a mode of 0 reads. Answers the known mode.
DEVRUNTIME_API unsigned SetMigrationTospRelay(unsigned mode);

} // namespace project

namespace solution {

// The solution file; "NULL" until set.
DEVRUNTIME_API const char* GetConfig();
// Stores the path and reads the solution file unless the path is "NULL".
DEVRUNTIME_API void SetConfig(const char* path);

} // namespace solution

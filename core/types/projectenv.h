#pragma once
// The environment of the running project as Qt values: the data server's host and port, the
// integration server's host, the address aliases, the project folder and the project file name.
// Every value but the file name is read from the MFC layer's environment (runtime/environment/projectenv.h)
// at each call; 8-bit texts pass through the Windows-1251 codec. An unknown host or folder is the
// text "NULL", as the MFC layer reports it.
#include "core/ulvocore_api.h"

#include <QMap>
#include <QString>

namespace project {

ULVOCORE_API QString getServerAddress();
ULVOCORE_API QString getIntegrateServerAddress();
// 1001 while the project gives no port.
ULVOCORE_API unsigned int getServerPort();
// Alias name (lower case) to the text it stands for; empty when there are none.
ULVOCORE_API QMap<QString, QString> getAddressAliases();
// The project folder in native separators; "NULL" when no project was chosen. An empty folder
// (a blank "pathinstance" setting) is answered by an empty text and a critical log line.
ULVOCORE_API QString getProjectPath();

// The name last given to setProjectFileName; empty until then. The reference stays valid while
// the library is loaded and follows later changes.
ULVOCORE_API const QString& getProjectFileName();
// Stores the name; a non-empty name also becomes the MFC layer's project (project::SetPath: a
// folder means its ".ulvoproj"), whose settings are then read. A project or solution file that
// cannot be read is reported by a critical log line; the settings read before the failure stay.
ULVOCORE_API void setProjectFileName(const QString& name);

} // namespace project

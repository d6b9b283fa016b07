#pragma once
// Qt plug-ins of the suite that callers reach by a file name and an interface id (the explorer's
// "TreeStudio.dll", the parameter picker's "ParamPicker.dll"; their interface headers,
// qpropertyparameterinterface.h and managerparameterinterface.h, call this).
//
// A plug-in named by "Name.dll" is the component library "Name.so" and is loaded only from where
// components are (platform/win/library.h: the folder of Platform.so, the program's folder, the
// absolute folders of ULVO_PLUGIN_PATH; never the working folder or the system search path), by
// its absolute path, with Qt's plug-in loader, which refuses a plug-in of another Qt build. The
// loader object is dropped after the cast and the library stays loaded for the rest of the
// process, so the plug-in's object lives on for later calls.
//
// Failures write one line to the debug channel and answer null; the caller tells the user:
//   "Error: Can't load plugin <file>"          nothing loadable under that name
//   "Error: This <file> is not plugin for interface <Short>"   no instance, or not that interface
//
// Threads: any thread may load; Qt's plug-in loader locks itself.
#include "core/ulvocore_api.h"

#include <QString>

namespace qtplugins {

// The interface `iid` of the root object of the plug-in in component `component` (a bare name:
// "TreeStudio"), or null. `fileName` ("TreeStudio.dll") and `shortName` ("PropertyParameter")
// name the plug-in and its interface in the debug lines.
ULVOCORE_API void* interfaceOf(const char* component, const char* fileName, const char* iid, const char* shortName);

// The file that interfaceOf would load for `component`: its absolute path, or empty.
ULVOCORE_API QString pluginPath(const char* component);

// Tests only: from here on plug-ins are looked for in this one absolute folder instead of the
// component folders, so that a test never meets a real plug-in that the build put beside the
// programs. An empty text returns to the component folders; a relative folder is refused (false)
// and changes nothing.
ULVOCORE_API bool setTestFolder(const QString& folder);

} // namespace qtplugins

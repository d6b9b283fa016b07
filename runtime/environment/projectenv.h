#pragma once
// The project environment of a process of the MFC layer: the one project, station and solution
// it works for, kept once per process.
//
// Text values use "NULL" for a value that is not set; callers compare with it. Getters with a
// command-line key read that key (GetValueEnvironment, no report) while the value is still
// "NULL" and keep what they find; values written by the project or solution file, the project
// check or a setter are never overridden by the command line:
//   GetPath "pathinstance", GetName "project", GetNameInstance "nameinst", GetServerHost
//   "serverhost", GetNetInterface "netinterface", GetPathStorage "pathstorage", GetIdStation
//   "station", solution::GetName "solution", solution::GetTitleName "titlename",
//   solution::GetServerHost "serverhost".
// Text getters answer pointers into the environment, valid until the value changes.
//
// Deployment settings (HKEY_LOCAL_MACHINE "Software\ulvo\Deployment"): "ServerWKS9" and
// "ServerWKS10" (REG_SZ, the WKS9 and WKS10 server addresses, empty when not set) and
// "AccessPassword" (REG_SZ, the default access password, "5834" when not set).
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

#include <map>

// "Software\<title>" (solution::GetTitleName).
DEVRUNTIME_API CString GetPathRegistry();

namespace project {

// ---- Constants
DEVRUNTIME_API const char* const_lgst();            // "lgst"
DEVRUNTIME_API const char* const_rt_tyvela();       // "rt_tyvela"
DEVRUNTIME_API const char* const_rt_registration(); // "rt_registration"
DEVRUNTIME_API const char* const_serverconfig();    // "serverconfig"
DEVRUNTIME_API const char* const_SyncRelay();       // "SyncRelay"
// A deployment setting (a REG_SZ under HKEY_LOCAL_MACHINE "Software\ulvo\Deployment"), read
// at every call; `fallback` when it is not set or not a text.
DEVRUNTIME_API CString DeploymentSetting(const char* name, const char* fallback = "");
// Deployment settings, read once per process; empty when not set.
DEVRUNTIME_API const char* const_server_wks9();
DEVRUNTIME_API const char* const_server_wks10();

// ---- Project, station and servers
DEVRUNTIME_API const char* GetPath();         // project folder
DEVRUNTIME_API const char* GetName();         // project name
DEVRUNTIME_API const char* GetNameInstance(); // instance name of this process
DEVRUNTIME_API const char* GetServerHost();   // configuration server host
DEVRUNTIME_API unsigned GetServerPort();      // 1001 until a project file sets it
DEVRUNTIME_API const char* GetNetInterface(); // local interface address
DEVRUNTIME_API unsigned GetLocalPort();       // 1000 until set
DEVRUNTIME_API const char* GetPathStorage();  // storage folder
// The station id; 0xFFFFFFFF when not set.
DEVRUNTIME_API unsigned GetIdStation();
// Integration server (port 10003 until set). The setters trace old, given and new value.
DEVRUNTIME_API const char* GetIServerHost();
DEVRUNTIME_API void SetIServerHost(const char* host);
DEVRUNTIME_API unsigned GetIServerPort();
DEVRUNTIME_API void SetIServerPort(unsigned port);
// The device option string (a copy); the setter traces it with secret values masked.
DEVRUNTIME_API CString GetDevices();
DEVRUNTIME_API void SetDevices(const CString& devices);
// The erase mode: empty, or "<disable>" once anything was written since the last file read
// (the writer stores "<disable>" whatever it is given).
DEVRUNTIME_API CString GetErase();
DEVRUNTIME_API void SetErase(const char* text);
// 0 until a project file is read; then 1 configuration server, 2 other server, 3 other,
// 4 client, or 0xFFFFFFFF when the file has no common.type.
DEVRUNTIME_API unsigned GetType();
DEVRUNTIME_API int Getwks9compatible();
DEVRUNTIME_API int Getwks10compatible();
DEVRUNTIME_API unsigned GetOffline();
DEVRUNTIME_API HWND GetHwndMainWindow();
DEVRUNTIME_API void SetHwndMainWindow(HWND window);
// The data server's link to the service point router (an opaque word of this process; 0 when
// none), under a lock.
DEVRUNTIME_API UINT_PTR GetRTIDPOINT();
DEVRUNTIME_API void SetRTIDPOINT(UINT_PTR link);
// Runs `use` with the published link under that lock (readers side by side); false, without a
// call, when none is published. A link withdrawn is never used once the withdrawal returns, so its
// owner may release it then: another thread's use of a link is made through here, never with a
// word kept from GetRTIDPOINT.
DEVRUNTIME_API bool UseRTIDPOINT(void (*use)(UINT_PTR link, void* context), void* context);
// Clears the published link if it is still `link` (its owner, before releasing it); waits for the
// uses in progress.
DEVRUNTIME_API void WithdrawRTIDPOINT(UINT_PTR link);
// Long-term storage status, stored unchanged.
DEVRUNTIME_API CString GetStatusLgst();
DEVRUNTIME_API void SetStatusLgst(const char* status);

// ---- Switches and modes read from the device option string
// The key "enablecopyparameter" (0 when absent), read while unread; storing 0xFFFFFFFF makes the
// next call read again. A project file read makes it unread.
DEVRUNTIME_API unsigned GetEnableCopyParameter();
DEVRUNTIME_API void SetEnableCopyParameter(unsigned value);
// The key "enabletraceservicepoint" (0 when absent), read again when the last read is more than
// 15 seconds old.
DEVRUNTIME_API unsigned GetEnableTraceServicePoint();
// The keys "lgst" and "sp", read once per process; absent answers `fallback`.
DEVRUNTIME_API unsigned get_mode_lgst(unsigned fallback);
DEVRUNTIME_API unsigned get_mode_sp(unsigned fallback);
// The key "SyncRelay", read once per process: absent gives 2.
DEVRUNTIME_API unsigned get_mode_syncrelay();

// ---- Derived values
// "Software\<title>\<solution>\<project>".
DEVRUNTIME_API CString GetPathRegistry();
// The services trace page ("Cервисы" below the common page, capacity 1000) as an
// ulvo::ITracePage pointer; 0 while no trace thread runs (the next call tries again). When the
// trace thread that made it has ended, the next call makes it again under the running one.
DEVRUNTIME_API UINT_PTR GetLGRTIDPOINT();
// Replaces `aliases` by a copy of the alias table (keys lower case without blanks).
DEVRUNTIME_API void GetAlias(std::map<CString, CString>& aliases);

} // namespace project

namespace solution {

DEVRUNTIME_API const char* GetName();
// The title: set, else the key titlename, else the program's base name ("ulvo" for a program
// whose name contains "tyvela"). Under a lock.
DEVRUNTIME_API const char* GetTitleName();
DEVRUNTIME_API void SetTitleName(const char* title);
// The solution identifiers.
DEVRUNTIME_API const char* GetScada();
DEVRUNTIME_API void SetScada(const char* guids);
// The alias text ("/name=value ..."); the setter rebuilds the alias table.
DEVRUNTIME_API const char* GetAlias();
DEVRUNTIME_API void SetAlias(const char* text);
// The solution's server host (the key serverhost); while it is not set every call reports the
// access before initialisation to both trace pages.
DEVRUNTIME_API const char* GetServerHost();
DEVRUNTIME_API unsigned GetServerPort();
// Nothing sets it: every call reports the access before initialisation and answers "NULL".
DEVRUNTIME_API const char* GetVarStorage();
// "Software\<title>\<solution>".
DEVRUNTIME_API CString GetPathRegistry();
// The running program's module.
DEVRUNTIME_API HINSTANCE GetAppInstance();
// The access password of the level-of-access dialogs: the solution identifiers, or, when they
// are "NULL", the deployment setting "AccessPassword" (default "5834").
DEVRUNTIME_API CString GetAccessPassword();

} // namespace solution

namespace runtime {
// Takes the project and solution environment back to its state when the library is loaded: every
// value unset again ("NULL", empty or its initial number), no alias table, the modes of the device
// option string and the deployment settings unread, no router link. Texts answered before are no
// longer valid. For a host that starts over with another project, and for tests that must not
// hand one test's project to the next.
DEVRUNTIME_API void resetProjectEnvironment();
} // namespace runtime

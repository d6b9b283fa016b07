#pragma once
// Private to DevRuntime: the state behind the project environment and the writers that only the
// project and solution files, the project check and the registration use.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <map>
#include <mutex>
#include <optional>

namespace project::detail {

inline constexpr unsigned kNotSet = 0xFFFFFFFFu;

struct Environment {
    CString path{"NULL"};
    CString name{"NULL"};
    CString instance{"NULL"};
    CString serverHost{"NULL"};
    unsigned serverPort = 1001;
    CString netInterface{"NULL"};
    unsigned localPort = 1000;
    CString storage{"NULL"};
    unsigned idStation = kNotSet;
    CString iServerHost{"NULL"};
    unsigned iServerPort = 10003;
    CString devices;
    CString erase;
    unsigned type = 0;
    int wks9 = 0;
    int wks10 = 0;
    unsigned offline = 0;
    HWND mainWindow = nullptr;
    CString statusLgst;
    unsigned enableCopyParameter = kNotSet;
    unsigned enableTraceServicePoint = kNotSet;
    ULONGLONG traceServicePointReadAt = 0;
    std::map<CString, CString> aliasTable;

    CString solutionConfig{"NULL"};
    CString solutionName{"NULL"};
    CString title{"NULL"};
    CString scada{"NULL"};
    CString aliasText{"NULL"};
    CString solutionServerHost{"NULL"};
    unsigned solutionServerPort = 1001;

    // Read once from the device option string (empty until read); kNotSet for an absent key.
    std::optional<unsigned> modeLgst;
    std::optional<unsigned> modeSp;
    std::optional<unsigned> modeSyncRelay;
    // The deployment settings "ServerWKS9" and "ServerWKS10", read once.
    std::optional<CString> serverWks9;
    std::optional<CString> serverWks10;
    // The migration mode of the project folder's flag file, read once (empty until read or set).
    std::optional<unsigned> migrationMode;
};

// Every access to the environment holds this lock (the getters too, so that a lazy read of the
// command line and a writer never meet).
std::recursive_mutex& lock();
Environment& env();

// Resets what a project-file read resets (instance name, servers, interface, ports, storage,
// station id, offline flag, compatibility flags, integration server host, device options, erase
// mode, project type, the two switch caches).
void resetForFileRead();
// The server-host and interface rules of the project file ("all", aliases, WKS resets); they
// trace old, given and new value.
void applyServerHost(const char* given);
void applyNetInterface(const char* given);
// 1 "server_configuration", 2 contains "server_", 4 contains "client", otherwise 3.
unsigned projectTypeOf(const char* text);

} // namespace project::detail

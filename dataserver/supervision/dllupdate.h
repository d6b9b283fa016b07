#pragma once
// The update-check library: an optional library of the installation ("spvigild"), loaded on
// demand, asked through its one entry "CheckUpdate" (no arguments, a signed 32-bit answer) and
// unloaded again when the query ends. The record property row "version" shows the answer with
// the report of the loading.
//
// The library is taken only from the programs' folder (the folder of the deliverables or of the
// program), never from a plug-in folder or the system's search path: it runs inside the data
// server, so whoever can place a file elsewhere must not be able to place it here.
#include "dataserver/datanexus_api.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

class DATANEXUS_API CDllUpdate {
public:
    CDllUpdate() = default;
    ~CDllUpdate();
    CDllUpdate(const CDllUpdate&) = delete;
    CDllUpdate& operator=(const CDllUpdate&) = delete;

    // Loads the library and calls its entry: the entry's answer, or -1 when the library or the
    // entry is missing. `report` is extended as the loading goes.
    int Load(CString& report);
    // The same for a library of another name (tests).
    int LoadNamed(const char* name, CString& report);

    bool Loaded() const { return m_module != nullptr; }

private:
    HMODULE m_module = nullptr;
    int (*m_entry)() = nullptr;
};

// The file name of the library ("spvigild", ".so" added by the loader).
inline constexpr const char* kUpdateLibraryName = "spvigild";

#pragma once
// Sub-storages of a compound file as the model spaces hold them: every model owns one, named by a
// decimal number made from a GUID; the space holds the root storage over its whole file.
//
// Names cross to the storage as UTF-16 from the 8-bit (Windows-1251) text. A name that the
// storage layer refuses (empty, longer than 31 units, with '/', '\', ':' or '!') fails the call,
// reported like any failing storage call. Failures of creating, removing, copying and committing
// are reported through ReportApiError (target 7); opening is not reported (its result tells).
#include "modelspace_mfc/generation.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <memory>

namespace stg {
class Storage;
}

PHM_BEGIN_GENERATION

class PHM_API CStoragePersist {
public:
    CStoragePersist();
    explicit CStoragePersist(const CString& name);
    virtual ~CStoragePersist();
    CStoragePersist(const CStoragePersist&) = delete;
    CStoragePersist& operator=(const CStoragePersist&) = delete;

    // Creates this storage in `parent` (transacted, exclusive, replacing, with `mode`): under its
    // name unless that is empty or taken in the parent, else under a new decimal name.
    bool Create(CStoragePersist& parent, DWORD mode);
    // Opens the parent's sub-storage of this name (transacted, exclusive, with `mode`); never
    // renames.
    bool Open(CStoragePersist& parent, DWORD mode);
    // Whether this storage holds a sub-storage of that name.
    bool Contains(const CString& name) const;
    // Deletes the element of that name from this storage.
    bool Remove(const CString& name);
    // Copies everything this storage holds into `target`.
    bool CopyInto(CStoragePersist& target);
    bool Commit();
    // Closes the storage (what was not committed is dropped); the name stays.
    void Release();

    bool IsOpen() const { return m_storage != nullptr; }
    stg::Storage* GetStorage() const { return m_storage.get(); }
    const CString& GetName() const { return m_name; }
    void SetName(const CString& name) { m_name = name; }

    // A decimal name made from a new GUID that `parent` does not hold as a sub-storage.
    static CString MakeName(const stg::Storage* parent);

protected:
    CString m_name;
    std::unique_ptr<stg::Storage> m_storage;
};

// The root storage over a whole compound file, named by its Windows-1251 path.
class PHM_API CRootStoragePersist : public CStoragePersist {
public:
    // Makes the file (read/write, exclusive, transacted); an empty name makes a temporary file
    // deleted on release.
    bool CreateFile(const CString& path);
    // Opens the file with `mode` (exclusive): false without a report when it does not exist; a
    // file that is not a compound file, is damaged or held by another opener is reported with its
    // name (`shown` when given: the file the user knows, of which `path` is a copy) and the cause.
    bool OpenFile(const CString& path, DWORD mode, const CString& shown = CString());
    // Reports that the file `shown` cannot be used: its name (native form) and `cause`
    // (Windows-1251).
    static void ReportFile(const CString& shown, const CString& cause);
    // Reports a failed storage call `what` with the cause in the user's words.
    static void ReportError(HRESULT hr, const char* what);
    void Close() { Release(); }
    // The native (UTF-8) path of the open file.
    std::string NativePath() const;
};

PHM_END_GENERATION

// Sub-storages and root storages of the model spaces.
#include "modelspace_mfc/persist/storagepersist.h"

#include "platform/com/guid.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "platform/win/paths.h"
#include "runtime/report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Wraps one storage of a compound file in an object that owns the open handle and remembers the
// name. A sub-storage is created or opened through its parent's handle, so the parent must be open
// first, while the root variant works on a whole file by path. An object can be reused: before it
// asks the storage layer for a new handle it drops the old one. Creating, removing, copying and
// committing pass a failed storage call to one shared reporter.
PHM_BEGIN_GENERATION

namespace {

constexpr int kReportTarget = 7;

std::u16string wide(const CString& name) { return cp1251::toUtf16(name.view()); }

} // namespace

void CRootStoragePersist::ReportError(HRESULT hr, const char* what)
{
    CString text(what);
    text += ": ";
    text += CString(cp1251::fromUtf8(stg::errorText(hr)));
    ReportUlvoError(text, nullptr, static_cast<EDirectReport>(kReportTarget));
}

namespace {
void report(HRESULT hr, const char* what) { CRootStoragePersist::ReportError(hr, what); }
} // namespace

CStoragePersist::CStoragePersist() = default;
CStoragePersist::CStoragePersist(const CString& name) : m_name(name) {}
CStoragePersist::~CStoragePersist() = default;

CString CStoragePersist::MakeName(const stg::Storage* parent)
{
    for (;;) {
        GUID g{};
        CoCreateGuid(&g);
        DWORD w[4];
        static_assert(sizeof w == sizeof g);
        std::memcpy(w, &g, sizeof w);
        // Folds the 128 bits of the GUID into 64: words 1, 2, 3, 4 give 4^2 = 6 as the high half
        // and 3^1 = 2 as the low half, so the name is 25769803778. Different GUIDs can fold to the
        // same number, hence the check against the parent and the loop.
        const std::uint64_t value = (std::uint64_t(w[3] ^ w[1]) << 32) | std::uint64_t(w[2] ^ w[0]);
        // A 64-bit number has at most 20 decimal digits, which fits this buffer and the 31-unit
        // limit of element names.
        char text[32];
        std::snprintf(text, sizeof text, "%" PRIu64, value);
        if (!parent || !parent->hasStorage(wide(CString(text))))
            return CString(text);
    }
}

bool CStoragePersist::Create(CStoragePersist& parent, DWORD mode)
{
    if (!parent.m_storage)
        return false;
    // A taken name is swapped for a new one, so STGM_CREATE below does not replace an existing
    // sub-storage. The caller has to read GetName() afterwards to learn the name really used.
    if (m_name.IsEmpty() || parent.m_storage->hasStorage(wide(m_name)))
        m_name = MakeName(parent.m_storage.get());
    m_storage.reset();
    const DWORD flags = mode | stg::STGM_TRANSACTED | stg::STGM_CREATE | stg::STGM_SHARE_EXCLUSIVE;
    if (HRESULT hr = parent.m_storage->createStorage(wide(m_name), flags, &m_storage); FAILED(hr)) {
        report(hr, "CreateStorage");
        return false;
    }
    return true;
}

bool CStoragePersist::Open(CStoragePersist& parent, DWORD mode)
{
    if (!parent.m_storage || m_name.IsEmpty())
        return false;
    // The old handle goes first: if it is the same element, its exclusive hold would make the new
    // opening fail.
    m_storage.reset();
    const DWORD flags = mode | stg::STGM_TRANSACTED | stg::STGM_SHARE_EXCLUSIVE;
    return SUCCEEDED(parent.m_storage->openStorage(wide(m_name), flags, &m_storage));
}

bool CStoragePersist::Contains(const CString& name) const
{
    return m_storage && m_storage->hasStorage(wide(name));
}

bool CStoragePersist::Remove(const CString& name)
{
    if (!m_storage)
        return false;
    if (HRESULT hr = m_storage->destroyElement(wide(name)); FAILED(hr)) {
        report(hr, "DestroyElement");
        return false;
    }
    return true;
}

bool CStoragePersist::CopyInto(CStoragePersist& target)
{
    if (!m_storage || !target.m_storage)
        return false;
    if (HRESULT hr = m_storage->copyTo(*target.m_storage); FAILED(hr)) {
        report(hr, "CopyTo");
        return false;
    }
    return true;
}

// For a transacted sub-storage this hands the changes up to the parent, so commits run from the
// inside out, the root last.
bool CStoragePersist::Commit()
{
    if (!m_storage)
        return false;
    if (HRESULT hr = m_storage->commit(); FAILED(hr)) {
        report(hr, "Commit");
        return false;
    }
    return true;
}

void CStoragePersist::Release() { m_storage.reset(); }

bool CRootStoragePersist::CreateFile(const CString& path)
{
    m_storage.reset();
    m_name = path;
    std::string native;
    if (!path.IsEmpty()) {
        native = win::toNativePath(path.view());
        // An empty native path asks for a temporary file below. A given path that converts to
        // nothing is therefore stopped here, or it would silently become a temporary file.
        if (native.empty()) {
            report(stg::STG_E_INVALIDNAME, "StgCreateDocfile");
            return false;
        }
    }
    const DWORD flags = stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_TRANSACTED | stg::STGM_CREATE;
    if (HRESULT hr = stg::createFile(native, flags, &m_storage); FAILED(hr)) {
        report(hr, "StgCreateDocfile");
        return false;
    }
    return true;
}

void CRootStoragePersist::ReportFile(const CString& shown, const CString& cause)
{
    // The file as the system names it (the Windows form of the path is the suite's own).
    const std::string native = win::toNativePath(cp1251::toUtf8(shown.view()));
    const CString name = native.empty() ? shown : CString(cp1251::fromUtf8(native));
    CString text;
    text.Format(CString(cp1251::fromUtf8("Файл «%s» не открыт: %s.")).GetString(), name.GetString(),
                cause.GetString());
    ReportUlvoError(text, nullptr, static_cast<EDirectReport>(kReportTarget));
}

bool CRootStoragePersist::OpenFile(const CString& path, DWORD mode, const CString& shown)
{
    const auto reportOpen = [&](HRESULT hr) {
        ReportFile(shown.IsEmpty() ? path : shown, CString(cp1251::fromUtf8(stg::errorText(hr))));
    };
    m_storage.reset();
    m_name = path;
    const std::string native = win::toNativePath(path.view());
    if (native.empty())
        return false;
    const HRESULT probe = stg::isStorageFile(native);
    if (probe == stg::STG_E_FILENOTFOUND)
        return false;
    // Compared with S_OK because S_FALSE, the answer for a file that is no compound file, counts
    // as success and would pass a FAILED test.
    if (probe != S_OK) {
        reportOpen(stg::STG_E_INVALIDHEADER);
        return false;
    }
    if (HRESULT hr = stg::openFile(native, mode | stg::STGM_SHARE_EXCLUSIVE, &m_storage);
        FAILED(hr)) {
        reportOpen(hr);
        return false;
    }
    return true;
}

std::string CRootStoragePersist::NativePath() const { return m_storage ? m_storage->path() : std::string(); }

PHM_END_GENERATION

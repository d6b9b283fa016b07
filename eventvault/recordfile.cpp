/*
 * Opens, reads and writes record files through one base class, which leaves obtaining the handle
 * and checking the size to its derived classes. Reading moves forward from the start and stops at
 * the record count that CheckSize worked out. Writing goes OpenFile, WriteBytes as often as
 * needed, then Commit; until Commit succeeds the data exists only under the temporary name, and
 * Close discards it.
 */
#include "eventvault/recordfile.h"

#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/pathsfile.h"
#include "runtime/report.h"

#include <unistd.h>

CFileAsArrayRecords::~CFileAsArrayRecords()
{
    // Derived destructors have run; close here without their Close.
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_SizeRecord = m_CountRecord = m_Position = 0;
}

void CFileAsArrayRecords::Close()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    m_SizeRecord = m_CountRecord = m_Position = 0;
}

int CFileAsArrayRecords::OpenFile(const char* name, DWORD recordSize)
{
    // A virtual call: on a write object it also deletes the temporary file of an earlier,
    // uncommitted open.
    Close();
    m_Name = name ? name : "";
    // CheckSize divides by the record size, so zero is refused before any file is touched.
    if (recordSize == 0)
        return 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!CreateHandle(m_Name, h))
        return 0;
    // The handle must be stored before CheckSize, which measures the file through it, and so that
    // Close can release it if the size is refused.
    m_hFile = h;
    if (!CheckSize(recordSize)) {
        Close();
        return 0;
    }
    m_SizeRecord = recordSize;
    m_Position = 0;
    return 1;
}

int CFileAsArrayRecords::ReadRecords(void* buffer, DWORD& count)
{
    if (m_hFile == INVALID_HANDLE_VALUE || m_SizeRecord == 0 || !buffer)
        return 0;
    // A write object keeps a record count of 0, so there is nothing left to read from it.
    const DWORD left = m_CountRecord > m_Position ? m_CountRecord - m_Position : 0;
    if (count > left)
        count = left;
    if (count == 0)
        return 0;
    const ULONGLONG bytes = ULONGLONG(count) * m_SizeRecord;
    // Keeps one read below 2 GB: with 14-byte records, 153391689 records (2147483646 bytes) pass
    // and one more is refused.
    if (bytes > 0x7FFFFFFFull)
        return 0;
    DWORD read = 0;
    if (!ReadFile(m_hFile, buffer, DWORD(bytes), &read, nullptr) || read != bytes)
        return 0;
    // Advances only after a complete read, so a failed one does not count its records as consumed.
    m_Position += count;
    return 1;
}

bool CFileAsArrayRecords::WriteBytes(const void* data, DWORD bytes)
{
    if (m_hFile == INVALID_HANDLE_VALUE)
        return false;
    if (bytes == 0)
        return true;
    DWORD written = 0;
    return WriteFile(m_hFile, data, bytes, &written, nullptr) && written == bytes;
}

// ---- reading

bool CFileAsArrayRecords_AccessRead::CreateHandle(const char* name, HANDLE& handle)
{
    handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
        ReportApiError(error, name, "OpenFile", 3);
    return false;
}

bool CFileAsArrayRecords_AccessRead::CheckSize(DWORD recordSize)
{
    DWORD high = 0;
    // INVALID_FILE_SIZE can also be the low half of a real size, so only a last error set after
    // this reset means failure.
    SetLastError(0);
    const DWORD low = GetFileSize(m_hFile, &high);
    const ULONGLONG size = ULONGLONG(high) << 32 | low;
    const bool known = !(low == INVALID_FILE_SIZE && GetLastError() != 0);
    // With 14-byte records, 28 bytes give 2 records and 30 bytes are refused. An empty file passes
    // with 0 records, so callers that need one must check the count.
    if (!known || size % recordSize != 0 || size / recordSize > m_MaxRecords) {
        ReportUlvoError(m_Name, "OpenFile! не верный размер файла", 3);
        return false;
    }
    m_CountRecord = DWORD(size / recordSize);
    return true;
}

// ---- writing

CFileAsArrayRecords_AccessWrite::~CFileAsArrayRecords_AccessWrite()
{
    // The base destructor can no longer reach this Close, so the temporary file of an uncommitted
    // write has to be removed here.
    CFileAsArrayRecords_AccessWrite::Close();
}

bool CFileAsArrayRecords_AccessWrite::CreateHandle(const char* name, HANDLE& handle)
{
    m_TempName = CString(name) + "~";
    handle = CreateFileA(m_TempName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        return true;
    ReportApiError(GetLastError(), name, "OpenFile", 3);
    // With the name cleared, a later Close does not try to delete a file that was never created.
    m_TempName.Empty();
    return false;
}

bool CFileAsArrayRecords_AccessWrite::Commit()
{
    // Also the result of a second Commit, since the first clears both the handle and the temporary
    // name.
    if (m_hFile == INVALID_HANDLE_VALUE || m_TempName.IsEmpty())
        return false;
    DWORD error = 0;
    if (auto file = win::fileFromHandle(m_hFile)) {
        // The data reaches the disk before the name does, so a power cut never leaves the name
        // on an empty file.
        if (::fsync(file->fd()) != 0)
            error = win::setLastErrorFromErrno();
    }
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
    // The folder is synced after the rename: a flush that returned has its file under its own
    // name after a power cut too, not only under the temporary one (removed when a vault opens).
    if (!error && !MoveFileExA(m_TempName, m_Name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    // A rename that fails without an error code was given ERROR_GEN_FAILURE above, so zero here
    // really means success.
    const bool ok = error == 0;
    if (!ok) {
        ReportApiError(error, m_Name, "OpenFile", 3);
        DeleteFileA(m_TempName);
    }
    m_TempName.Empty();
    m_SizeRecord = m_CountRecord = m_Position = 0;
    return ok;
}

void CFileAsArrayRecords_AccessWrite::Close()
{
    // The handle is closed before the file under it is deleted.
    CFileAsArrayRecords::Close();
    if (!m_TempName.IsEmpty()) {
        DeleteFileA(m_TempName);
        m_TempName.Empty();
    }
}

#pragma once
// A file seen as an array of fixed-size records: segment files (14-byte events) and the vault's
// index (12-byte keys) are read and written through it. Names are the vault's 8-bit names (the
// platform converts "\" and the encoding at its boundary).
//
// Reading (CFileAsArrayRecords_AccessRead) refuses a file whose size is not a whole multiple of
// the record size, or larger than the most a reader of that kind accepts (SetMaxRecords), so a
// damaged or hostile file is never taken for more records than it holds and never makes a huge
// allocation. Writing (CFileAsArrayRecords_AccessWrite) writes into a temporary file beside the
// target ("<name>~"); Commit flushes it, renames it over the target and syncs the folder, so a
// reader and a crash see the old file or the new one, never a part, and a power cut after Commit
// the new one. A write object closed without Commit removes
// its temporary file and leaves the target as it was.
//
// Failures are reported as the vault reports them (ReportApiError "OpenFile" with the path; a
// missing file is silent on read; a wrong size "OpenFile! не верный размер файла").
#include "eventvault/eventvault_api.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

class EVENTVAULT_PRIVATE_API CFileAsArrayRecords {
public:
    CFileAsArrayRecords() = default;
    CFileAsArrayRecords(const CFileAsArrayRecords&) = delete;
    CFileAsArrayRecords& operator=(const CFileAsArrayRecords&) = delete;

    // Opens the file for this kind of access; true when a handle was obtained.
    virtual bool CreateHandle(const char* name, HANDLE& handle) = 0;
    // Validates the open file for records of `recordSize` bytes and sets the record count.
    virtual bool CheckSize(DWORD recordSize) = 0;
    // Closes the handle and zeroes the record size, count and position.
    virtual ~CFileAsArrayRecords();

    // Closes a file still open, then CreateHandle and CheckSize; on success keeps the record
    // size and sets the read position to 0. 1 or 0.
    int OpenFile(const char* name, DWORD recordSize);
    // Reads min(count, records left) records into `buffer`; 1 and `count` = records read when
    // all their bytes were read, else 0 (also when no record is left). Advances the position.
    int ReadRecords(void* buffer, DWORD& count);
    // Writes `bytes` bytes; true only when all were written.
    bool WriteBytes(const void* data, DWORD bytes);
    virtual void Close();

    bool IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
    const CString& Name() const { return m_Name; }

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    DWORD m_SizeRecord = 0;
    DWORD m_CountRecord = 0;
    DWORD m_Position = 0;

protected:
    CString m_Name;
};

class EVENTVAULT_PRIVATE_API CFileAsArrayRecords_AccessRead : public CFileAsArrayRecords {
public:
    // At most `maxRecords` records are accepted (a larger file fails CheckSize).
    explicit CFileAsArrayRecords_AccessRead(DWORD maxRecords = 0x7FFFFFFF) : m_MaxRecords(maxRecords) {}
    bool CreateHandle(const char* name, HANDLE& handle) override;
    bool CheckSize(DWORD recordSize) override;

    DWORD m_MaxRecords;
};

class EVENTVAULT_PRIVATE_API CFileAsArrayRecords_AccessWrite : public CFileAsArrayRecords {
public:
    ~CFileAsArrayRecords_AccessWrite() override;
    // Creates (or truncates) the temporary file "<name>~".
    bool CreateHandle(const char* name, HANDLE& handle) override;
    bool CheckSize(DWORD recordSize) override { return true; }
    // Flushes the temporary file and renames it over the target; true on success. On failure
    // the temporary file is removed and the target stays as it was (reported).
    bool Commit();
    // Without Commit: removes the temporary file.
    void Close() override;

private:
    CString m_TempName;
};

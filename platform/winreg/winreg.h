#pragma once
// The registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE trees of keys with typed values
// (string, dword, binary), key and value names case-insensitive and case-preserving, shared by
// the processes of the machine and kept in one database file (its path from ULVO_REGISTRY).
// Reads come from a per-process cache that every commit of any process makes stale: a change
// made elsewhere is seen at the next read.
// Narrow names and string values are 8-bit texts of the MFC layer (Windows-1251).
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <string>

using LSTATUS = LONG;
using REGSAM = DWORD;
using PHKEY = HKEY*;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// HKEY values other than the predefined roots are ids of the process-wide handle table; a closed
// key answers ERROR_INVALID_HANDLE and a key deleted meanwhile (by any process) ERROR_KEY_DELETED.
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes. Key paths split at "\". Access masks
// are kept with the key but not enforced. Data is stored exactly as given (a REG_SZ with or without
// its terminator); a string read into a buffer with room to spare gets a terminator after the
// data that the returned size does not count.
//
// Every function answers ERROR_SUCCESS or a Windows error code: ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_MORE_DATA when a buffer is short, ERROR_NO_MORE_ITEMS at the end of
// an enumeration, ERROR_BADDB, ERROR_CANTOPEN, ERROR_CANTREAD or ERROR_CANTWRITE when the database
// is damaged, locked too long or unwritable (never an empty answer in place of an error).
PLATFORM_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
PLATFORM_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                     REGSAM access, void* security, PHKEY result, LPDWORD disposition);
PLATFORM_API LSTATUS RegCloseKey(HKEY key);
// Deletes a key that has no subkeys.
PLATFORM_API LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with all its subkeys and values (subKey null or empty: the contents of `key`).
PLATFORM_API LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
PLATFORM_API LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
PLATFORM_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                      LPDWORD dataSize);
PLATFORM_API LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                    DWORD dataSize);
// Subkeys and values in a stable order (by name without case).
PLATFORM_API LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                                   LPSTR keyClass, LPDWORD classSize, FILETIME* lastWrite);
PLATFORM_API LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize,
                                   LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
PLATFORM_API LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                                      LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                                      LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptor,
                                      FILETIME* lastWrite);

inline LSTATUS RegOpenKeyEx(HKEY k, LPCSTR s, DWORD o, REGSAM a, PHKEY r) { return RegOpenKeyExA(k, s, o, a, r); }
inline LSTATUS RegCreateKeyEx(HKEY k, LPCSTR s, DWORD r, LPSTR c, DWORD o, REGSAM a, void* sec, PHKEY res, LPDWORD d)
{
    return RegCreateKeyExA(k, s, r, c, o, a, sec, res, d);
}
inline LSTATUS RegDeleteKey(HKEY k, LPCSTR s) { return RegDeleteKeyA(k, s); }
inline LSTATUS RegDeleteTree(HKEY k, LPCSTR s) { return RegDeleteTreeA(k, s); }
inline LSTATUS RegDeleteValue(HKEY k, LPCSTR v) { return RegDeleteValueA(k, v); }
inline LSTATUS RegQueryValueEx(HKEY k, LPCSTR v, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD s)
{
    return RegQueryValueExA(k, v, r, t, d, s);
}
inline LSTATUS RegSetValueEx(HKEY k, LPCSTR v, DWORD r, DWORD t, const BYTE* d, DWORD s)
{
    return RegSetValueExA(k, v, r, t, d, s);
}
inline LSTATUS RegEnumKeyEx(HKEY k, DWORD i, LPSTR n, LPDWORD ns, LPDWORD r, LPSTR c, LPDWORD cs, FILETIME* t)
{
    return RegEnumKeyExA(k, i, n, ns, r, c, cs, t);
}
inline LSTATUS RegEnumValue(HKEY k, DWORD i, LPSTR n, LPDWORD ns, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD ds)
{
    return RegEnumValueA(k, i, n, ns, r, t, d, ds);
}

namespace win {
// The database file: ULVO_REGISTRY, else $XDG_CONFIG_HOME/ulvo/registry.db, else
// ~/.config/ulvo/registry.db, else (no home folder known) /tmp/ulvo-<uid>/registry.db, whose
// folder is refused, as the runtime folder is, when it is a link, belongs to another user or
// others can write it. Created with mode 0600 (its missing folders 0700).
PLATFORM_API std::string registryPath();
// How long a registry call waits for a database that another process has locked before it
// answers ERROR_CANTREAD or ERROR_CANTWRITE (default 5000 ms).
PLATFORM_API void setRegistryBusyTimeout(DWORD ms);
PLATFORM_API DWORD registryBusyTimeout();
// How a committed change reaches the disk. Off (the default): the log is flushed at checkpoints,
// so a change survives the end of its process but the last ones may be lost at a power cut (the
// file is never damaged). On: every commit is flushed before the call returns, as
// QSettings::sync() flushes its file.
PLATFORM_API void setRegistryFlushEachWrite(bool flush);
// Closes this process's connection; the next call opens the database again (reading
// ULVO_REGISTRY again). Open keys stay valid as long as the same database is used.
PLATFORM_API void closeRegistry();
// The same, with `change(context)` called while the connection is closed and held: a change of
// ULVO_REGISTRY made there is ordered before any thread's next call reads it.
PLATFORM_API void closeRegistry(void (*change)(void*), void* context);
} // namespace win

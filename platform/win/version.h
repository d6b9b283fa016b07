#pragma once
// Version texts of modules. Linux libraries and programs carry no version resource, so a module
// "X" (a library "Name.so" or a program) has a side-car text file "X.version" beside it:
//
//     # comments start with '#' or ';'
//     FileVersion=1.2.3.4
//     ProductVersion=1.2.0.0
//     FileDescription=Archive server
//     CompanyName=...
//     Translation=041904b0
//
// One "Key=Value" per line, UTF-8. FileVersion and ProductVersion give the numbers of the fixed
// part ("1.2.3.4" or "1, 2, 3, 4"; missing parts are 0; ProductVersion defaults to FileVersion).
// Translation (language and code page in hex, default 041904b0) names the one string block.
// Keys are found without regard to case. The file is at most 64 KiB.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <string>

namespace win {

// The FileVersion text of a module ("1.2.3.4"), empty when it has none.
PLATFORM_API std::string fileVersionText(const std::string& modulePath);

} // namespace win

#pragma pack(push, 1)
struct VS_FIXEDFILEINFO {
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
#pragma pack(pop)
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

// The size of the version block of a module, 0 when it has none (ERROR_RESOURCE_TYPE_NOT_FOUND;
// ERROR_FILE_NOT_FOUND when neither the module nor its side-car exists). `handle` is set to 0.
PLATFORM_API DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
// Fills `data` (at least the size above) with the version block.
PLATFORM_API BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
// Finds a value in a version block: "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation"
// the language and code page (one DWORD: language in the low word), and
// "\StringFileInfo\<lang><codepage>\<Key>" a string (Windows-1251; length in characters with the
// terminator). The pointer points into the block.
PLATFORM_API BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);

inline DWORD GetFileVersionInfoSize(LPCSTR path, LPDWORD handle) { return GetFileVersionInfoSizeA(path, handle); }
inline BOOL GetFileVersionInfo(LPCSTR path, DWORD handle, DWORD size, LPVOID data)
{
    return GetFileVersionInfoA(path, handle, size, data);
}
inline BOOL VerQueryValue(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length)
{
    return VerQueryValueA(block, subBlock, buffer, length);
}

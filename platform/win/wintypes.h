/*
 * Gives the Windows type names, constants and word-packing helpers to code on a platform where
 * `long` may be wider than 32 bits: LONG and DWORD stay 32 bits, while message parameters follow
 * the pointer size. The structures are packed, and each is followed by a size check, so a change
 * of layout stops the build. The helpers split and join message parameters and colours by shifts
 * and masks, so their results do not depend on byte order.
 */
#pragma once
// Scalar types and small structures of the Windows design, with the widths they have there.
// Stored and sent forms use only the fixed-width types; WPARAM, LPARAM, LRESULT and the handle
// types are pointer-sized and never appear in a stored form.
#include <cstddef>
#include <cstdint>

using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using BYTE = std::uint8_t;
using CHAR = char;
using UCHAR = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WCHAR = char16_t; // UTF-16 code unit, as on Windows
using FLOAT = float;
using DOUBLE = double;
using COLORREF = DWORD; // 0x00BBGGRR
using ATOM = WORD;
using HRESULT = std::int32_t;

using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

// Handles are opaque pointer-sized words; kernel handles carry ids of the process-wide handle
// table (win/handletable.h), so a stale or foreign handle is refused, never dereferenced.
using HANDLE = void*;
// Each handle type points to its own struct that is never defined, so passing an HKEY where an
// HWND is expected does not compile. All of them convert to HANDLE (void*) implicitly; the way
// back needs a cast.
#define ULVO_DECLARE_HANDLE(name) \
    struct name##__;              \
    using name = name##__*
ULVO_DECLARE_HANDLE(HWND);
ULVO_DECLARE_HANDLE(HINSTANCE);
ULVO_DECLARE_HANDLE(HKEY);
ULVO_DECLARE_HANDLE(HICON);
ULVO_DECLARE_HANDLE(HMENU);
ULVO_DECLARE_HANDLE(HDC);
ULVO_DECLARE_HANDLE(HBITMAP);
ULVO_DECLARE_HANDLE(HFONT);
ULVO_DECLARE_HANDLE(HBRUSH);
ULVO_DECLARE_HANDLE(HPEN);
ULVO_DECLARE_HANDLE(HCURSOR);
ULVO_DECLARE_HANDLE(HIMAGELIST);
#undef ULVO_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All bits set, not null, so a null test does not catch it. It is `const` rather than `constexpr`
// because reinterpret_cast is not allowed in a constant expression.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// Same bits as WAIT_FAILED, but this one is a timeout argument and the other a result.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080u;
constexpr DWORD WAIT_ABANDONED = WAIT_ABANDONED_0;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// Results WAIT_OBJECT_0 + index end at 63 (0x3F), so they stay below WAIT_ABANDONED_0 (0x80).
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD MAX_PATH = 260; // characters of a path in the fixed buffers of the Windows interface

// 0x00050003 gives LOWORD 3 and HIWORD 5; bits above 31 are ignored. The result is unsigned: a
// packed coordinate of -1 reads as 65535 until it is cast to SHORT.
constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(DWORD_PTR v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(DWORD_PTR v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// `hi` is widened before the shift; as a promoted int, a value from 0x8000 up would be shifted
// into the sign bit.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }
// The joined value is unsigned before it is widened, so with 64-bit pointers MAKELPARAM(0xFFFF,
// 0xFFFF) is 0xFFFFFFFF, not -1.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
// Red is the lowest byte: RGB(1, 2, 3) is 0x00030201.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

#pragma pack(push, 1)
// Packing makes the alignment 1, so join the halves by shifting rather than by reading through a
// 64-bit pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

struct SYSTEMTIME {
    // The day of the week stands between month and day, which matters when the fields are
    // initialised by position.
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(RECT) == 16);

struct POINT {
    LONG x;
    LONG y;
};
static_assert(sizeof(POINT) == 8);

struct SIZE {
    LONG cx;
    LONG cy;
};
static_assert(sizeof(SIZE) == 8);

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);
#pragma pack(pop)

using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;
using LPFILETIME = FILETIME*;
using LPSYSTEMTIME = SYSTEMTIME*;

// 64-bit values split in two 32-bit halves (QueryPerformanceCounter, file sizes and offsets).
union LARGE_INTEGER {
    // The unnamed struct and `u` name the same bytes, so both v.LowPart and v.u.LowPart compile.
    // LowPart comes first, which matches QuadPart on a little-endian machine.
    struct {
        DWORD LowPart;
        // Signed, unlike in ULARGE_INTEGER: a QuadPart of -1 has HighPart -1 and LowPart
        // 0xFFFFFFFF.
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8);
using PLARGE_INTEGER = LARGE_INTEGER*;
using PULARGE_INTEGER = ULARGE_INTEGER*;
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           __builtin_memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}
// Compares edges, not areas: two empty rectangles at different places are unequal.
inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

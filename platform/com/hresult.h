#pragma once
// HRESULT codes and the macros that read them. An HRESULT is a signed 32-bit word: bit 31 set means
// failure, bits 16-26 the facility, bits 0-15 the code.
#include "platform/win/wintypes.h"

using SCODE = LONG;

constexpr HRESULT makeHresult(DWORD value) { return static_cast<HRESULT>(value); }

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr bool IS_ERROR(HRESULT hr) { return static_cast<DWORD>(hr) >> 31 == 1; }
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFF; }
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFF; }
constexpr DWORD HRESULT_SEVERITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 31) & 1; }
constexpr DWORD SCODE_CODE(SCODE sc) { return HRESULT_CODE(sc); }

constexpr DWORD SEVERITY_SUCCESS = 0;
constexpr DWORD SEVERITY_ERROR = 1;
constexpr DWORD FACILITY_NULL = 0;
constexpr DWORD FACILITY_RPC = 1;
constexpr DWORD FACILITY_DISPATCH = 2;
constexpr DWORD FACILITY_STORAGE = 3;
constexpr DWORD FACILITY_ITF = 4;
constexpr DWORD FACILITY_WIN32 = 7;
constexpr DWORD FACILITY_WINDOWS = 8;

constexpr HRESULT MAKE_HRESULT(DWORD severity, DWORD facility, DWORD code)
{
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}

// A Win32 error code as an HRESULT: 0 stays S_OK, a value that already is an HRESULT (zero or
// negative) is kept, anything else becomes a failure of FACILITY_WIN32.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    return static_cast<HRESULT>(error) <= 0 ? static_cast<HRESULT>(error)
                                            : static_cast<HRESULT>((error & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT NOERROR = 0;

constexpr HRESULT E_NOTIMPL = makeHresult(0x80004001);
constexpr HRESULT E_NOINTERFACE = makeHresult(0x80004002);
constexpr HRESULT E_POINTER = makeHresult(0x80004003);
constexpr HRESULT E_ABORT = makeHresult(0x80004004);
constexpr HRESULT E_FAIL = makeHresult(0x80004005);
constexpr HRESULT E_PENDING = makeHresult(0x8000000A);
constexpr HRESULT E_UNEXPECTED = makeHresult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = makeHresult(0x80070005);
constexpr HRESULT E_HANDLE = makeHresult(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = makeHresult(0x8007000E);
constexpr HRESULT E_INVALIDARG = makeHresult(0x80070057);

constexpr HRESULT CLASS_E_NOAGGREGATION = makeHresult(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeHresult(0x80040111);
constexpr HRESULT CLASS_E_NOTLICENSED = makeHresult(0x80040112);

constexpr HRESULT REGDB_E_READREGDB = makeHresult(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = makeHresult(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = makeHresult(0x80040152);
constexpr HRESULT REGDB_E_INVALIDVALUE = makeHresult(0x80040153);
constexpr HRESULT REGDB_E_CLASSNOTREG = makeHresult(0x80040154);
constexpr HRESULT REGDB_E_IIDNOTREG = makeHresult(0x80040155);

constexpr HRESULT SELFREG_E_TYPELIB = makeHresult(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = makeHresult(0x80040201);

constexpr HRESULT CO_E_NOTINITIALIZED = makeHresult(0x800401F0);
constexpr HRESULT CO_E_ALREADYINITIALIZED = makeHresult(0x800401F1);
constexpr HRESULT CO_E_CLASSSTRING = makeHresult(0x800401F3);
constexpr HRESULT CO_E_IIDSTRING = makeHresult(0x800401F4);
constexpr HRESULT CO_E_APPNOTFOUND = makeHresult(0x800401F5);
constexpr HRESULT CO_E_DLLNOTFOUND = makeHresult(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = makeHresult(0x800401F9);
constexpr HRESULT CO_E_OBJNOTREG = makeHresult(0x800401FB);
constexpr HRESULT CO_E_OBJNOTCONNECTED = makeHresult(0x800401FD);

constexpr HRESULT RPC_E_CHANGED_MODE = makeHresult(0x80010106);

constexpr HRESULT DISP_E_MEMBERNOTFOUND = makeHresult(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = makeHresult(0x80020005);
constexpr HRESULT DISP_E_BADINDEX = makeHresult(0x8002000B);

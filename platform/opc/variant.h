#pragma once
// VARIANT: the tagged value of COM automation, as far as OPC DA values need it (scalars, BSTR
// text, dates, currency; no arrays, no records, no references), with VariantInit, VariantClear,
// VariantCopy and a small owning wrapper `_variant_t`.
#include "platform/com/hresult.h"
#include "platform/com/memory.h"
#include "platform/opc/opcda_api.h"
#include "platform/win/wintypes.h"

#include <cstring>

using VARTYPE = WORD;
using VARIANT_BOOL = SHORT;
using DATE = double;
using LCID = DWORD;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

constexpr HRESULT DISP_E_BADVARTYPE = makeHresult(0x80020008);

union CY {
    LONGLONG int64;
    struct {
        DWORD Lo;
        LONG Hi;
    };
};

// Packed as on Windows: the type word, three reserved words, then the 8-byte value.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        SHORT iVal;
        USHORT uiVal;
        CHAR cVal;
        BYTE bVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        BYTE bytes[8];
    };
};
static_assert(sizeof(VARIANT) == 16);
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;

// Whether a type is one of those listed above (no arrays, no references).
OPCDA_API bool isSupportedVarType(VARTYPE vt);
// Sets VT_EMPTY.
OPCDA_API void VariantInit(VARIANT* v);
// Frees what the value owns (its BSTR) and sets VT_EMPTY; DISP_E_BADVARTYPE (value left alone)
// for a type this layer does not know.
OPCDA_API HRESULT VariantClear(VARIANT* v);
// Clears the target, then copies (a BSTR is duplicated). DISP_E_BADVARTYPE for an unknown type,
// E_OUTOFMEMORY when the text cannot be copied (the target is then VT_EMPTY).
OPCDA_API HRESULT VariantCopy(VARIANT* target, const VARIANT* source);

// An owned VARIANT that clears itself.
class _variant_t : public VARIANT {
public:
    _variant_t() noexcept { VariantInit(this); }
    _variant_t(const VARIANT& other) { VariantInit(this), VariantCopy(this, &other); }
    _variant_t(const _variant_t& other) : _variant_t(static_cast<const VARIANT&>(other)) {}
    _variant_t& operator=(const _variant_t& other)
    {
        if (this != &other)
            VariantCopy(this, &other);
        return *this;
    }
    ~_variant_t() { VariantClear(this); }
    void Clear() { VariantClear(this); }
    VARIANT Detach()
    {
        VARIANT v = *this;
        VariantInit(this);
        return v;
    }
};

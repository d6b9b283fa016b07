/*
 * Clears and deep-copies tagged values in which only a BSTR owns memory. VariantClear and
 * VariantCopy both check the type tag first, and VariantCopy releases its target through
 * VariantClear. The target must therefore be initialised beforehand, since its tag decides whether
 * a pointer is freed.
 */
#include "platform/opc/variant.h"

bool isSupportedVarType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_ERROR: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8:
    case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

void VariantInit(VARIANT* v)
{
    if (!v)
        return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    if (!isSupportedVarType(v->vt))
        return DISP_E_BADVARTYPE;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source)
{
    if (!target || !source)
        return E_INVALIDARG;
    if (!isSupportedVarType(source->vt))
        return DISP_E_BADVARTYPE;
    // Must come before the clear below, which would otherwise free the text about to be copied.
    if (target == source)
        return S_OK;
    const HRESULT cleared = VariantClear(target);
    if (FAILED(cleared))
        return cleared;
    if (source->vt == VT_BSTR) {
        BSTR copy = nullptr;
        if (source->bstrVal) {
            // Copies by stored length, so text with embedded zero characters stays whole.
            copy = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy)
                return E_OUTOFMEMORY;
        }
        *target = *source;
        target->bstrVal = copy;
        return S_OK;
    }
    *target = *source;
    return S_OK;
}

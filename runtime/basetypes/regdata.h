#pragma once
// CRegData: one registry value in a fixed buffer (a number, a text of at most 255 characters or
// at most 256 raw bytes), the buffer that CRegVar reads into and writes from. A plain value type,
// copied bytewise; its memory image (264 bytes, no padding, little-endian) is that of the Windows
// design.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/basetypes/basetypes_api.h"

class BASETYPES_API CRegData {
public:
    enum : DWORD { DataSize = 256, MaxText = 255 };

    CRegData() { Empty(); }

    // Size, type and the number become zero.
    void Empty();
    // Readies the buffer for a registry read: size 256, no type, the number zero.
    void Prepare();

    // A number: REG_DWORD, 4 bytes. Answers the stored number.
    int& operator=(int value);
    UINT& operator=(unsigned int value);
    UINT& operator=(unsigned long value); // stored as 32 bits, as a REG_DWORD
    // A text: REG_SZ, at most 255 characters, always terminated; a null text is empty. Answers
    // the data.
    char* operator=(const char* text);
    char* operator=(const CString& text);
    // Raw bytes: REG_BINARY, at most 256 (the rest is cut). Answers the data.
    char* Assign(const void* data, DWORD size);

    bool operator==(int value) const { return number() == static_cast<UINT>(value); }
    bool operator==(unsigned int value) const { return number() == value; }
    bool operator==(unsigned long value) const { return number() == static_cast<UINT>(value); }

    operator int() const { return static_cast<int>(number()); }
    operator unsigned int() const { return number(); }
    operator unsigned long() const { return number(); }
    operator char*() { return m_Data; }
    operator unsigned char*() { return reinterpret_cast<unsigned char*>(m_Data); }
    operator void*() { return m_Data; }
    operator const char*() const { return m_Data; }

    // These change the stored number in place (plus and minus too) and answer it.
    UINT& operator+(int value) { return add(static_cast<UINT>(value)); }
    UINT& operator+(unsigned int value) { return add(value); }
    UINT& operator+(unsigned long value) { return add(static_cast<UINT>(value)); }
    UINT& operator-(int value) { return add(0u - static_cast<UINT>(value)); }
    UINT& operator-(unsigned int value) { return add(0u - value); }
    UINT& operator-(unsigned long value) { return add(0u - static_cast<UINT>(value)); }
    UINT& operator+=(int value) { return add(static_cast<UINT>(value)); }
    UINT& operator+=(unsigned int value) { return add(value); }
    UINT& operator+=(unsigned long value) { return add(static_cast<UINT>(value)); }
    UINT& operator-=(int value) { return add(0u - static_cast<UINT>(value)); }
    UINT& operator-=(unsigned int value) { return add(0u - value); }
    UINT& operator-=(unsigned long value) { return add(0u - static_cast<UINT>(value)); }

    DWORD m_Size; // meaningful bytes of m_Data (a text: its length without the terminator)
    DWORD m_Type; // REG_SZ, REG_BINARY, REG_DWORD or 0
    // The first four bytes hold the number of a REG_DWORD (little-endian).
    union {
        char m_Data[DataSize];
        UINT m_Number;
        int m_SignedNumber;
    };

private:
    UINT number() const { return m_Number; }
    UINT& add(UINT delta)
    {
        m_Number += delta;
        return m_Number;
    }
};

// One row of a table that maps registry values to the fields of a caller's structure.
struct CNameRegVar {
    char name[16]; // value name, terminated
    DWORD type;    // registry type of the value
    DWORD offset;  // byte offset of the field in the structure
    DWORD size;    // byte size of the field
};

static_assert(sizeof(CRegData) == 264);
static_assert(sizeof(CNameRegVar) == 28);

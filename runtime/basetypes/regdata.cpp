/*
 * Fills the fixed value buffer, with each assignment setting type and size together with the data,
 * so one object can hold different kinds of value in turn.
 */
#include "runtime/basetypes/regdata.h"

#include "platform/winreg/winreg.h"

#include <algorithm>
#include <cstring>

void CRegData::Empty()
{
    m_Size = 0;
    m_Type = REG_NONE;
    m_Number = 0;
}

void CRegData::Prepare()
{
    // The size here is the room offered to the reader, not a count of valid bytes.
    m_Size = DataSize;
    m_Type = REG_NONE;
    m_Number = 0;
}

int& CRegData::operator=(int value)
{
    m_Size = 4;
    m_Type = REG_DWORD;
    m_SignedNumber = value;
    return m_SignedNumber;
}

UINT& CRegData::operator=(unsigned int value)
{
    m_Size = 4;
    m_Type = REG_DWORD;
    m_Number = value;
    return m_Number;
}

UINT& CRegData::operator=(unsigned long value) { return *this = static_cast<unsigned int>(value); }

char* CRegData::operator=(const char* text)
{
    // A text of 300 characters is cut to 255, with its terminator at m_Data[255].
    const std::size_t length = text ? ::strnlen(text, MaxText) : 0;
    m_Type = REG_SZ;
    m_Size = static_cast<DWORD>(length);
    if (length)
        std::memmove(m_Data, text, length);
    m_Data[length] = '\0';
    m_Data[MaxText] = '\0';
    return m_Data;
}

char* CRegData::operator=(const CString& text)
{
    // A CString may hold zero bytes; the text ends at the first one, as a registry string does.
    return *this = text.GetString();
}

char* CRegData::Assign(const void* data, DWORD size)
{
    const DWORD count = data ? std::min<DWORD>(size, DataSize) : 0;
    m_Type = REG_BINARY;
    m_Size = count;
    if (count)
        std::memmove(m_Data, data, count);
    return m_Data;
}

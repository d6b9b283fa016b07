#pragma once
// CRegInfoStation: the description of a station that the station entry client fills and the
// runtime keeps for this station and for the configuration server. Its memory image (232 bytes,
// packed, little-endian) is also its stored form in the file values.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/basetypes/basetypes_api.h"

#include <cstddef>

#pragma pack(push, 1)
struct BASETYPES_API CRegInfoStation {
    INT Ид;             // station number
    INT m_Port;         // port of the station's point
    DWORD m_Reserved;   // belongs to the station entry client
    char m_Name[60];    // station name, at most 59 characters, terminated
    char m_Address[30]; // address of the station's point, at most 29 characters, terminated
    char m_Path[128];   // path text, at most 127 characters, terminated
    BYTE m_Padding[2];

    // Replaces `text` by "<text> Ид=<number> Имя=<name> Точка=<address>:<port>" (Windows-1251)
    // and answers it. Texts are read only up to the end of their fields.
    CString& String(CString& text) const;
};
#pragma pack(pop)
static_assert(sizeof(CRegInfoStation) == 232);
static_assert(offsetof(CRegInfoStation, m_Name) == 12);
static_assert(offsetof(CRegInfoStation, m_Address) == 72);
static_assert(offsetof(CRegInfoStation, m_Path) == 102);

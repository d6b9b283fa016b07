#pragma once
// Fixed system colours and metrics of the desktop tools: the values of the classic Windows 7
// theme, the same on every machine, so that pictures and stored defaults do not depend on the
// desktop the tool runs on. Colours are 0x00BBGGRR.
#include "platform/win/wintypes.h"

namespace win {

enum SysColor : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
};

// The colour of a system element; 0 for an index the tools never use.
constexpr COLORREF GetSysColor(int index)
{
    switch (index) {
    case COLOR_SCROLLBAR: return 0x00C8C8C8;
    case COLOR_BACKGROUND: return 0x00000000;
    case COLOR_ACTIVECAPTION: return 0x00D1B499;
    case COLOR_INACTIVECAPTION: return 0x00DBCDBF;
    case COLOR_MENU: return 0x00F0F0F0;
    case COLOR_WINDOW: return 0x00FFFFFF;
    case COLOR_WINDOWFRAME: return 0x00646464;
    case COLOR_MENUTEXT: return 0x00000000;
    case COLOR_WINDOWTEXT: return 0x00000000;
    case COLOR_CAPTIONTEXT: return 0x00000000;
    case COLOR_HIGHLIGHT: return 0x00FF9933;
    case COLOR_HIGHLIGHTTEXT: return 0x00FFFFFF;
    case COLOR_BTNFACE: return 0x00F0F0F0;
    case COLOR_BTNSHADOW: return 0x00A0A0A0;
    case COLOR_GRAYTEXT: return 0x006D6D6D;
    case COLOR_BTNTEXT: return 0x00000000;
    case COLOR_BTNHIGHLIGHT: return 0x00FFFFFF;
    case COLOR_3DDKSHADOW: return 0x00696969;
    case COLOR_3DLIGHT: return 0x00E3E3E3;
    case COLOR_INFOTEXT: return 0x00000000;
    case COLOR_INFOBK: return 0x00E1FFFF;
    default: return 0;
    }
}

} // namespace win

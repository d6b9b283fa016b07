#pragma once
// Lets GoogleTest print a CString as its text (shown as UTF-8) instead of a pointer.
#include "platform/mfc/codepage.h"
#include "platform/mfc/cstring.h"

#include <ostream>

inline void PrintTo(const CString& s, std::ostream* os)
{
    *os << '"' << cp1251::toUtf8(s.view()) << '"';
}

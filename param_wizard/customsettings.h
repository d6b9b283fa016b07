#pragma once
// The wizard's values under its "\Custom" key (HKEY_CURRENT_USER): the frame, the trees and the
// list read and write their DWORDs and texts through these. A value of another type or size, or
// a key that cannot be opened, counts as absent.
#include "platform/mfc/cstring.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

namespace customsettings {

// The key opened (made when missing) for reading and writing; null for an empty path or a key
// that cannot be opened. The caller closes it.
HKEY open(const CString& path);
bool readDword(HKEY key, const char* name, DWORD& value);
void writeDword(HKEY key, const char* name, DWORD value);
// A REG_SZ or REG_EXPAND_SZ value; false for another type or a text without its NUL.
bool readText(HKEY key, const char* name, CString& value);
void writeText(HKEY key, const char* name, const CString& value);

} // namespace customsettings

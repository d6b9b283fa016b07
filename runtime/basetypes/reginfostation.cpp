/*
 * Formats a station record as one line of text, placed after whatever the caller's string already
 * holds.
 */
#include "runtime/basetypes/reginfostation.h"

#include "platform/mfc/codepage.h"
#include "runtime/basetypes/elements.h"

#include <cstring>
#include <string>

CString& CRegInfoStation::String(CString& text) const
{
    static const std::string format = cp1251::fromUtf8("%s Ид=%d Имя=%s Точка=%s:%d");
    // Copied first because Format overwrites `text`, which is also its first argument.
    const CString previous(text);
    text.Format(format.c_str(), previous, Ид, fieldText(m_Name),
                fieldText(m_Address), m_Port);
    return text;
}

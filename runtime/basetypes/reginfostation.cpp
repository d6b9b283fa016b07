#include "runtime/basetypes/reginfostation.h"

#include "platform/mfc/codepage.h"

#include <cstring>
#include <string>

namespace {

CString fieldText(const char* field, std::size_t size)
{
    return CString(field, static_cast<int>(::strnlen(field, size)));
}

} // namespace

CString& CRegInfoStation::String(CString& text) const
{
    static const std::string format = cp1251::fromUtf8("%s Ид=%d Имя=%s Точка=%s:%d");
    const CString previous(text);
    text.Format(format.c_str(), previous, Ид, fieldText(m_Name, sizeof m_Name),
                fieldText(m_Address, sizeof m_Address), m_Port);
    return text;
}

// Text forms of the identifiers and the readers of their texts.
//
// Reading rules, shared by CGID_Categ, CGID_Par and CGID_Input: an empty text or exactly "NULL"
// gives the empty value. Otherwise ".", "/" and "\" separate the numbers (as do blanks and the
// other white space), and the numbers are read in order as unsigned 16-bit decimals, each after
// optional white space and an optional "+". Reading stops at the first number that cannot be read
// (no digit, a "-", or a value above 65535, which reads as 65535): that number and those after it
// keep 65535. Text after the last wanted number is ignored.
#include "runtime/records/gid.h"

#include "runtime/cp1251literal.h"

#include <ostream>
#include <string>
#include <string_view>

namespace {

using runtime::detail::cp1251;

constexpr auto kComplexWord = cp1251(u8"Комплекс");
constexpr auto kModuleWord = cp1251(u8"Модуль");
constexpr auto kInputWord = cp1251(u8"Вход");
constexpr auto kEverywhere = cp1251(u8"[Везде]");
constexpr auto kGroup = cp1251(u8"[Группа ");

constexpr std::uint16_t kUnread = 0xFFFF;

bool isSeparator(char c)
{
    switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case '.': case '/': case '\\':
        return true;
    default:
        return false;
    }
}

bool isEmptyText(std::string_view text) { return text.empty() || text == "NULL"; }

// Reads up to `count` numbers into `out` (see the rules at the top); unread ones stay 65535.
void readNumbers(std::string_view text, std::uint16_t* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = kUnread;
    std::size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        while (pos < text.size() && isSeparator(text[pos]))
            ++pos;
        if (pos < text.size() && text[pos] == '+')
            ++pos;
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
            return;
        std::uint32_t value = 0;
        bool overflow = false;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            if (value > 0xFFFF) {
                overflow = true;
                value = 0xFFFF;
            }
        }
        out[i] = static_cast<std::uint16_t>(value);
        if (overflow)
            return;
    }
}

// Removes every occurrence of `word` from `text`.
void removeAll(std::string& text, std::string_view word)
{
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
        text.erase(at, word.size());
}

} // namespace

// ---- CGID_Categ

CGID_Categ& CGID_Categ::operator=(const char* text)
{
    if (!text)
        return *this;
    if (isEmptyText(text)) {
        Empty();
        return *this;
    }
    std::uint16_t n[4];
    readNumbers(text, n, 4);
    return *this = CGID_Categ(n[0], n[1], n[2], n[3]);
}

CGID_Categ::operator CString() const
{
    if (IsNull())
        return CString("NULL");
    CString s;
    s.Format("%u.%u.%u.%u", m_b[0], m_b[1], m_b[2], m_b[3]);
    return s;
}

// ---- CGID_IUDevice

CString& CGID_IUDevice::String(CString& out) const
{
    if (IsEmpty())
        out = "Null";
    else
        out.Format("%u.%u", m_registrator, m_device);
    return out;
}

CString CGID_IUDevice::String() const
{
    CString s;
    return String(s);
}

void CGID_IUDevice::Stream(std::ostream& out) const
{
    CString s;
    out << String(s).view();
}

// ---- CGID_Location

CString& CGID_Location::String(CString& out) const
{
    if (IsEmpty()) {
        out = "Null";
        return out;
    }
    out = IsNegative() ? "-" : "+";
    if (IsAll())
        out += kEverywhere.data();
    else if (IsGroup())
        out.AppendFormat("%s%u]", kGroup.data(), GetId());
    else
        out.AppendFormat("[%u]", GetId());
    return out;
}

CString CGID_Location::String() const
{
    CString s;
    return String(s);
}

void CGID_Location::Stream(std::ostream& out) const
{
    CString s;
    out << String(s).view();
}

// ---- CGID_Par

CGID_Par& CGID_Par::operator=(const char* text)
{
    if (!text)
        return *this;
    if (isEmptyText(text)) {
        Empty();
        return *this;
    }
    std::uint16_t n[2];
    readNumbers(text, n, 2);
    return *this = CGID_Par(n[0], n[1]);
}

CString& CGID_Par::String(CString& out) const
{
    if (IsEmpty())
        out = "NULL";
    else
        out.Format("%u.%u", m_registrator, m_parameter);
    return out;
}

// ---- CGID_Input

CGID_Input& CGID_Input::operator=(const char* text)
{
    if (!text)
        return *this;
    if (isEmptyText(text)) {
        Empty();
        return *this;
    }
    std::string t(text);
    removeAll(t, kComplexWord.data());
    removeAll(t, kModuleWord.data());
    removeAll(t, kInputWord.data());
    std::erase(t, ' ');
    std::uint16_t n[3];
    readNumbers(t, n, 3);
    return *this = CGID_Input(static_cast<std::uint8_t>(n[0]), static_cast<std::uint8_t>(n[1]), n[2]);
}

CString& CGID_Input::String(CString& out) const
{
    if (m_input != 0xFFFF)
        out.Format("%s %u.%u.%u", kInputWord.data(), m_complex, m_module, m_input);
    else if (m_module == 0xFF && m_complex < 0xFF)
        out.Format("%s %u", kComplexWord.data(), m_complex);
    else if (m_module < 0xFF)
        out.Format("%s %u.%u", kModuleWord.data(), m_complex, m_module);
    else
        out = "NULL";
    return out;
}

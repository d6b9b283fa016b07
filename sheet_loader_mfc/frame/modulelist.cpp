/*
 * Walks the complexes' list and, inside each complex, its module list, turning each module into a
 * text row that carries its address word. fill() comes first: it reads the stored word, makes and
 * sorts the rows, and then searches them for that word. The selection is an index into the sorted
 * rows, shared by select(), selectedModule() and store(). The registry holds the same word as the
 * row, so no conversion lies between them.
 */
#include "sheet_loader_mfc/frame/modulelist.h"

#include "dataserver/store/ulvolistofitems.h"
#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/aids/listclients.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"

#include <QString>

#include <algorithm>
#include <cstring>

namespace sheetloader {

namespace {

constexpr auto kRowText = runtime::detail::cp1251(u8"Комплекс <%s>.Модуль <%s>");
constexpr const char* kValue = "GidModule";

template <std::size_t N>
CString fieldText(const char (&field)[N])
{
    // A field filled to its last byte has no terminating zero, so the search for one stops at the
    // array's end.
    return CString(field, static_cast<int>(strnlen(field, N)));
}

// The records of a list, in list order.
template <class F>
void walk(const CGID_List& id, F&& visit)
{
    // A list that cannot be opened counts as empty: the visitor is not called and the caller is
    // not told.
    CListItemsExBase list(0x2000);
    if (list.Create(id, nullptr, 0) != 0 || !list.m_pList)
        return;
    int count = 0;
    list.m_pList->GetCount(&count);
    for (int i = 0; i < count; ++i) {
        CDescribe* record = nullptr;
        if (list.m_pList->GetAt(i, &record) == 0 && record)
            visit(*record);
    }
}

} // namespace

ModuleList::ModuleList(const CString& registryEntry) : m_entry(registryEntry) {}

void ModuleList::fill()
{
    m_rows.clear();
    m_selected = -1;
    DWORD stored = 0xFFFFFFFFu;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, this->key(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        DWORD type = 0, size = sizeof stored;
        // Read into its own variable, so a value of another type cannot overwrite the "nothing
        // stored" word.
        DWORD value = 0;
        if (RegQueryValueExA(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS && type == REG_DWORD)
            stored = value;
        RegCloseKey(key);
    }
    walk(CGID_List::GetGID_ListOfComplex(), [&](const CDescribe& record) {
        if (record.typeDescribe != IDI_EDescribeOfComplex)
            return;
        const auto& complex = static_cast<const CDescribeOfComplex&>(record);
        const CString complexName = fieldText(complex.name);
        walk(complex.gidListModule, [&](const CDescribe& m) {
            if (m.typeDescribe != IDI_EDescribeOfModul)
                return;
            const auto& module = static_cast<const CDescribeOfModul&>(m);
            ModuleRow row;
            row.text.Format(kRowText.data(), complexName.GetString(), fieldText(module.name).GetString());
            row.address = module.gid.AsValue();
            m_rows.push_back(row);
        });
    });
    // Sorted as the list control sorts its rows: by their text, letters without regard to case.
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const ModuleRow& a, const ModuleRow& b) {
        return cp1251::toQString(a.text.view()).compare(cp1251::toQString(b.text.view()), Qt::CaseInsensitive) < 0;
    });
    // Searched only after the sort, since sorting moves the rows and an earlier index would point
    // at another module.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].address == stored)
            m_selected = static_cast<int>(i);
}

std::optional<CGID_Input> ModuleList::selectedModule() const
{
    if (m_selected < 0)
        return std::nullopt;
    const DWORD word = m_rows[static_cast<std::size_t>(m_selected)].address;
    // The low byte is the complex, the next the module, the high half the input: 0x00030201 gives
    // 1, 2 and 3.
    return CGID_Input(static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), static_cast<std::uint16_t>(word >> 16));
}

void ModuleList::store() const
{
    if (m_selected < 0)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, this->key(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD value = m_rows[static_cast<std::size_t>(m_selected)].address;
    RegSetValueExA(key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

} // namespace sheetloader

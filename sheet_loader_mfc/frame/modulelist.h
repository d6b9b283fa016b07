#pragma once
// The module list of the module choice: one row per module of every complex of the
// configuration, "Комплекс <complex>.Модуль <module>", sorted by its text, each carrying the
// module's address word (complex, module, input word as the record holds it). Filled once from
// the data server's lists (list clients open only while the rows are made); it does not follow
// later changes.
//
// The last chosen module is kept per device in the registry: under HKEY_CURRENT_USER, the
// device's model-space entry followed by "\Custom", value "GidModule" (REG_DWORD). Filling
// selects the stored module's row when it is there; store() writes the selected row's word (a key
// that cannot be opened stores nothing and selects nothing).
//
// This is the list's state on the device thread; the dialog that shows it lives on the GUI
// thread. Device thread only.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/records/gid.h"

#include <optional>
#include <vector>

namespace sheetloader {

struct ModuleRow {
    CString text;
    DWORD address = 0xFFFFFFFFu;
};

class ModuleList {
public:
    // `registryEntry`: the model space's entry, relative to HKEY_CURRENT_USER.
    explicit ModuleList(const CString& registryEntry);

    void fill();
    const std::vector<ModuleRow>& rows() const { return m_rows; }
    // The selected row, or -1.
    int selected() const { return m_selected; }
    void select(int row) { m_selected = row >= 0 && row < static_cast<int>(m_rows.size()) ? row : -1; }
    // The selected row's module address; none without a selection.
    std::optional<CGID_Input> selectedModule() const;
    // Writes "GidModule" when a row is selected.
    void store() const;

    CString key() const { return m_entry + "\\Custom"; }

private:
    CString m_entry;
    std::vector<ModuleRow> m_rows;
    int m_selected = -1;
};

} // namespace sheetloader

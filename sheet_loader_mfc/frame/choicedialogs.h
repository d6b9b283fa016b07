#pragma once
// The category and module choice dialogs as the engineer sees them, and their runs.
//
// The dialogs are Qt widgets of the GUI thread; the tree and the list they show stay on the device
// thread (their list clients with them). chooseCategory and chooseModule, called on the device
// thread, show the dialog on the GUI thread and wait for it while the device thread serves its
// messages (the tree's list notices and the view's requests among them); a quit that arrives
// meanwhile closes the dialog as a cancel. Called on the GUI thread (a test without a device
// thread) they run there directly.
//
// Each dialog's size survives in the registry: under HKEY_CURRENT_USER, the key "<dialog
// name>\Custom" with the REG_DWORD values "dialog_<number>_cx" and "dialog_<number>_cy" (the
// dialog's resource number, four digits); a first opening, or a stored zero, keeps the template
// size.
#include "platform/mfc/cstring.h"
#include "sheet_loader_mfc/frame/categorytree.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sheetloader {

struct ModuleRow;

// The size of a dialog kept in the registry.
struct DialogSize {
    static constexpr int kCategoryDialog = 19018;
    static constexpr int kModuleDialog = 19019;
    // The stored size; (0, 0) when none (or either is missing or zero).
    static QSize load(const char* keyName, int dialogId);
    static void store(const char* keyName, int dialogId, const QSize& size);
};

// "Выбор категории": the tree control with OK (enabled only on a category) and Cancel.
class CategoryChooseDialog : public QDialog {
public:
    using Request = std::function<void(std::uint64_t)>;
    CategoryChooseDialog(Request expand, Request collapse, Request select, QWidget* parent = nullptr);
    ~CategoryChooseDialog() override;

    // Shows the rows (the tree's copy after a change).
    void apply(const std::vector<CategoryRow>& rows);
    // The selected row's category and its id (for the tree to store).
    std::optional<std::uint32_t> result() const;
    std::uint64_t selectedId() const;

    QTreeWidget* tree() const { return m_tree; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The item that shows the row with this text (first found), or null.
    QTreeWidgetItem* itemByText(const QString& text) const;

    void done(int code) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onCurrentChanged();

    Request m_expand, m_collapse, m_select;
    QTreeWidget* m_tree;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    std::map<std::uint64_t, QTreeWidgetItem*> m_items;
    bool m_applying = false;
    bool m_sized = false;
};

// The module choice (dialog 19019): the module list with OK (enabled by a row's change) and Cancel.
class ModuleChooseDialog : public QDialog {
public:
    ModuleChooseDialog(const std::vector<ModuleRow>& rows, int selected, QWidget* parent = nullptr);
    ~ModuleChooseDialog() override;

    // The selected row, or -1.
    int selectedRow() const;

    QListWidget* list() const { return m_list; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    void done(int code) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    bool m_sized = false;
};

// What a choice gave: the dialog's code (IDOK or IDCANCEL) and the chosen value, none when
// nothing with a value was selected (or no dialog could be shown).
struct CategoryChoice {
    int code = 2;
    std::optional<std::uint32_t> category;
};
struct ModuleChoice {
    int code = 2;
    std::optional<std::uint32_t> module;
};

// `registryEntry`: the device's model-space entry (the tree's and the list's "\Custom" key).
// `shown`, when given, is called on the GUI thread with the dialog once it is up (tests drive it).
CategoryChoice chooseCategory(const CString& registryEntry, std::function<void(CategoryChooseDialog&)> shown = {});
ModuleChoice chooseModule(const CString& registryEntry, std::function<void(ModuleChooseDialog&)> shown = {});

} // namespace sheetloader

/*
 * Shows two modal Qt choice dialogs, one over a category tree and one over a module list, and
 * hands the chosen value back to the calling thread. Each run fills its model, creates the dialog
 * on the GUI thread, reads the selection before the dialog goes out of scope and passes it back to
 * the model. For categories, user actions reach the tree as posted requests, and changed rows
 * return as posted copies that rebuild the widget. A shared link tells posted work whether the
 * dialog still exists. Both dialogs take their stored size on first show and save it when they
 * finish.
 */
#include "sheet_loader_mfc/frame/choicedialogs.h"

#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/aids/guicall_p.h"
#include "sheet_loader_mfc/frame/modulelist.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace sheetloader {

namespace {

constexpr char kCategoryKey[] = "DialogCategoryChoose";
constexpr char kModuleKey[] = "DialogModuleChoose";
// The templates' 190 x 210 dialog units at the 8-point dialog font.
constexpr int kTemplateWidth = 285;
// With base units of 6 by 13 pixels, 190 * 6 / 4 gives 285 and 210 * 13 / 8 gives 341.25, cut to
// 341.
constexpr int kTemplateHeight = 341;
// Tree items keep the row id under this role and the category under Qt::UserRole. They are
// separate because a row without a category still needs its id for the expand, collapse and select
// requests.
constexpr int kRoleId = Qt::UserRole + 1;

CString sizeKey(const char* keyName) { return CString(keyName) + "\\Custom"; }

// The width of four is a minimum, so longer numbers stay whole: 19018 with 'x' gives
// "dialog_19018_cx".
std::string valueName(int dialogId, char axis)
{
    char name[32];
    std::snprintf(name, sizeof name, "dialog_%04d_c%c", dialogId, axis);
    return name;
}

// OK and Cancel along the bottom right, the control above them taking the rest.
void layOut(QDialog* dialog, QWidget* control, QPushButton* ok, QPushButton* cancel)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // Constructing the layout with the dialog installs it there; the button row added below then
    // belongs to it, so neither needs deleting.
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(control, 1);
    layout->addLayout(buttons);
    dialog->setSizeGripEnabled(true);
    dialog->resize(kTemplateWidth, kTemplateHeight);
}

// Overrides the template size from layOut only when a complete stored size exists; otherwise the
// dialog stays as it is.
void applyStoredSize(QDialog* dialog, const char* keyName, int dialogId)
{
    const QSize stored = DialogSize::load(keyName, dialogId);
    if (stored.width() > 0 && stored.height() > 0)
        dialog->resize(stored);
}

} // namespace

QSize DialogSize::load(const char* keyName, int dialogId)
{
    HKEY key = nullptr;
    // Opened, not created: a first opening leaves the registry as it was.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, sizeKey(keyName), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return {};
    // Gives 0 for a value that is absent, of another type or above 32767, so one test at the end
    // covers every failure. The variables are set afresh for each axis because the query
    // overwrites the size with the byte count it found.
    auto read = [&](char axis) {
        DWORD type = 0, value = 0, size = sizeof value;
        if (RegQueryValueExA(key, valueName(dialogId, axis).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size)
                != ERROR_SUCCESS
            || type != REG_DWORD)
            return 0;
        // A size no screen has is taken for a damaged value.
        return value <= 32767 ? static_cast<int>(value) : 0;
    };
    const QSize size(read('x'), read('y'));
    RegCloseKey(key);
    // One unusable axis discards both, so a stored width is never combined with a default height.
    // A default QSize has negative sides, which the test in applyStoredSize rejects too.
    return size.width() > 0 && size.height() > 0 ? size : QSize();
}

// Creates the key when it is missing. A failure is silent, as losing the size only means that the
// next opening uses the template's.
void DialogSize::store(const char* keyName, int dialogId, const QSize& size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, sizeKey(keyName), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    // Negative sides are raised to 0 before the cast; -1 would otherwise become 4294967295. A
    // stored 0 reads back as no size.
    const DWORD cx = static_cast<DWORD>(std::max(0, size.width()));
    const DWORD cy = static_cast<DWORD>(std::max(0, size.height()));
    RegSetValueExA(key, valueName(dialogId, 'x').c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&cx), sizeof cx);
    RegSetValueExA(key, valueName(dialogId, 'y').c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&cy), sizeof cy);
    RegCloseKey(key);
}

// ---- category choice ----

CategoryChooseDialog::CategoryChooseDialog(Request expand, Request collapse, Request select, QWidget* parent)
    : QDialog(parent),
      m_expand(std::move(expand)),
      m_collapse(std::move(collapse)),
      m_select(std::move(select)),
      m_tree(new QTreeWidget(this)),
      m_ok(new QPushButton(QStringLiteral("OK"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Выбор категории"));
    m_tree->setObjectName(QStringLiteral("Tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_ok->setDefault(true);
    // OK starts disabled because the tree is still empty; apply and onCurrentChanged enable it
    // once a category is current.
    m_ok->setEnabled(false);
    layOut(this, m_tree, m_ok, m_cancel);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { onCurrentChanged(); });
    // Expanding items inside apply raises this signal as well. The m_applying test keeps those
    // from going back to the tree as if the user had asked, which could set off another round of
    // rows.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!m_applying && m_expand)
            m_expand(item->data(0, kRoleId).toULongLong());
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (!m_applying && m_collapse)
            m_collapse(item->data(0, kRoleId).toULongLong());
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // Only a category ends the dialog; the root and a placeholder do not.
        if (item && item->data(0, Qt::UserRole).isValid())
            accept();
    });
}

CategoryChooseDialog::~CategoryChooseDialog() = default;

// Rebuilds the whole widget from the rows, taking expansion and selection from them and not from
// the old items. m_applying stays set throughout, so the signals raised by clearing and filling
// send no requests.
void CategoryChooseDialog::apply(const std::vector<CategoryRow>& rows)
{
    m_applying = true;
    m_tree->clear();
    // Clearing the tree deleted the items these pointers refer to, so the map must be emptied with
    // it.
    m_items.clear();
    QTreeWidgetItem* current = nullptr;
    std::vector<QTreeWidgetItem*> toExpand;
    for (const CategoryRow& row : rows) {
        // A parent is found only if its row came earlier, so rows must list parents before
        // children. A row whose parent id is not in the map yet becomes a top-level item.
        const auto parent = m_items.find(row.parent);
        auto* item = parent == m_items.end() ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(parent->second);
        item->setText(0, row.text);
        item->setData(0, kRoleId, QVariant::fromValue<qulonglong>(row.id));
        if (row.category)
            item->setData(0, Qt::UserRole, QVariant::fromValue<uint>(*row.category));
        if (!row.placeholder)
            item->setIcon(0, style()->standardIcon(row.image == CategoryTree::kImageRegistrator ? QStyle::SP_ComputerIcon
                                                                                                 : QStyle::SP_DirClosedIcon));
        m_items[row.id] = item;
        // Expansion waits until the loop is over, when the items have their children.
        if (row.expanded)
            toExpand.push_back(item);
        if (row.selected)
            current = item;
    }
    for (QTreeWidgetItem* item : toExpand)
        item->setExpanded(true);
    if (current) {
        m_tree->setCurrentItem(current);
        m_tree->scrollToItem(current);
    }
    m_applying = false;
    // Set here as well as in onCurrentChanged, so that OK is also right when no row is marked
    // selected.
    m_ok->setEnabled(current && current->data(0, Qt::UserRole).isValid());
}

// OK follows the current item even during apply; only the select request is held back then.
void CategoryChooseDialog::onCurrentChanged()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    m_ok->setEnabled(item && item->data(0, Qt::UserRole).isValid());
    if (!m_applying && item && m_select)
        m_select(item->data(0, kRoleId).toULongLong());
}

// Depends on the current item alone, not on how the dialog ended, so a category can be returned
// after a cancel too.
std::optional<std::uint32_t> CategoryChooseDialog::result() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || !item->data(0, Qt::UserRole).isValid())
        return std::nullopt;
    return item->data(0, Qt::UserRole).toUInt();
}

// Returns 0 for no current item, which chooseCategory takes as nothing to select.
std::uint64_t CategoryChooseDialog::selectedId() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    return item ? item->data(0, kRoleId).toULongLong() : 0;
}

QTreeWidgetItem* CategoryChooseDialog::itemByText(const QString& text) const
{
    // The map is ordered by id, so among rows with equal text the lowest id wins, not the topmost
    // row.
    for (const auto& [id, item] : m_items)
        if (item->text(0) == text)
            return item;
    return nullptr;
}

void CategoryChooseDialog::showEvent(QShowEvent* event)
{
    // Only the first show applies the stored size; showing the dialog again keeps what the user
    // has set since.
    if (!m_sized) {
        m_sized = true;
        applyStoredSize(this, kCategoryKey, DialogSize::kCategoryDialog);
    }
    QDialog::showEvent(event);
}

// Accepting and rejecting both pass through here, so the size is saved after a cancel as well. It
// is taken before the base class hides the dialog.
void CategoryChooseDialog::done(int code)
{
    DialogSize::store(kCategoryKey, DialogSize::kCategoryDialog, size());
    QDialog::done(code);
}

// ---- module choice ----

ModuleChooseDialog::ModuleChooseDialog(const std::vector<ModuleRow>& rows, int selected, QWidget* parent)
    : QDialog(parent),
      m_list(new QListWidget(this)),
      m_ok(new QPushButton(QStringLiteral("OK"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    // Without a caption of its own the window would carry the host program's name.
    setWindowTitle(QStringLiteral("Выбор модуля"));
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ok->setDefault(true);
    m_ok->setEnabled(false);
    layOut(this, m_list, m_ok, m_cancel);
    // Items are added in the order of the rows, so a list position is also an index into them;
    // chooseModule relies on this to find the address.
    for (const ModuleRow& row : rows) {
        auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_DriveHDIcon), cp1251::toQString(row.text.view()), m_list);
        item->setData(Qt::UserRole, QVariant::fromValue<uint>(row.address));
    }
    // Any change of a row enables OK; a press without a selection still gives nothing.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            m_ok->setEnabled(true);
    });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { m_ok->setEnabled(true); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] {
        if (selectedRow() >= 0)
            accept();
    });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Runs after the signals are connected, so a valid preselection enables OK. An index such as
    // -1, or one past the end, leaves nothing selected.
    if (selected >= 0 && selected < m_list->count()) {
        m_list->setCurrentRow(selected);
        m_list->scrollToItem(m_list->item(selected));
    }
}

ModuleChooseDialog::~ModuleChooseDialog() = default;

// Looks at the selection and not at the current item, since an item can be current without being
// selected. With single selection the first hit is the only one.
int ModuleChooseDialog::selectedRow() const
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->isSelected())
            return i;
    return -1;
}

void ModuleChooseDialog::showEvent(QShowEvent* event)
{
    if (!m_sized) {
        m_sized = true;
        applyStoredSize(this, kModuleKey, DialogSize::kModuleDialog);
    }
    QDialog::showEvent(event);
}

void ModuleChooseDialog::done(int code)
{
    DialogSize::store(kModuleKey, DialogSize::kModuleDialog, size());
    QDialog::done(code);
}

// ---- the runs ----

namespace {

// The dialog of a run as the GUI thread knows it (only the GUI thread reads or writes it).
template <class D>
struct Shown {
    // Clears itself if the dialog is destroyed, so a late callback finds null and not a dangling
    // pointer.
    QPointer<D> dialog;
};

} // namespace

CategoryChoice chooseCategory(const CString& registryEntry, std::function<void(CategoryChooseDialog&)> shown)
{
    CategoryChoice choice;
    if (!deviceaids::detail::hasWidgetApplication())
        return choice;
    CategoryTree tree(registryEntry);
    auto link = std::make_shared<Shown<CategoryChooseDialog>>();
    tree.create();
    // The first rows are copied here on the calling thread, before the listener is set, and the
    // GUI lambda shows this copy without touching the tree.
    const std::vector<CategoryRow> first = tree.rows();
    // Every later change of the tree goes to the dialog as a copy of its rows.
    tree.setListener([&tree, link] {
        // The posted call owns its rows and shares the link, so it may run even after this
        // function has returned; it then finds no dialog and does nothing.
        deviceaids::detail::postToGui([link, rows = tree.rows()] {
            if (link->dialog)
                link->dialog->apply(rows);
        });
    });
    std::uint64_t selected = 0;
    CategoryTree* t = &tree;
    const bool ran = deviceaids::detail::runOnGuiModal(
        [&] {
            // These callbacks run on the GUI thread and therefore only post to the tree; the
            // results come back through the listener.
            CategoryChooseDialog dialog([t](std::uint64_t id) { t->postExpand(id); },
                                        [t](std::uint64_t id) { t->postCollapse(id); },
                                        [t](std::uint64_t id) { t->postSelect(id); });
            link->dialog = &dialog;
            dialog.apply(first);
            if (shown)
                QTimer::singleShot(0, &dialog, [&] { shown(dialog); });
            // 1 and 2 are IDOK and IDCANCEL. The category is filled in either way, so a caller
            // must check the code before using it.
            choice.code = dialog.exec() == QDialog::Accepted ? 1 : 2;
            choice.category = dialog.result();
            selected = dialog.selectedId();
            link->dialog = nullptr;
        },
        [link] {
            if (link->dialog)
                link->dialog->reject();
        });
    if (!ran)
        choice = CategoryChoice();
    // What the dialog showed selected is what the next opening walks down to, also after a cancel.
    if (selected)
        tree.select(selected);
    // The listener captures the tree by reference and is removed before the tree is taken down, so
    // destroy cannot trigger it.
    tree.setListener({});
    tree.destroy();
    return choice;
}

ModuleChoice chooseModule(const CString& registryEntry, std::function<void(ModuleChooseDialog&)> shown)
{
    ModuleChoice choice;
    if (!deviceaids::detail::hasWidgetApplication())
        return choice;
    ModuleList list(registryEntry);
    list.fill();
    int row = -1;
    auto link = std::make_shared<Shown<ModuleChooseDialog>>();
    const bool ran = deviceaids::detail::runOnGuiModal(
        [&] {
            ModuleChooseDialog dialog(list.rows(), list.selected());
            link->dialog = &dialog;
            if (shown)
                QTimer::singleShot(0, &dialog, [&] { shown(dialog); });
            choice.code = dialog.exec() == QDialog::Accepted ? 1 : 2;
            row = dialog.selectedRow();
            link->dialog = nullptr;
        },
        [link] {
            if (link->dialog)
                link->dialog->reject();
        });
    // Without a dialog there is no choice to record, so the list is neither changed nor stored.
    if (!ran)
        return ModuleChoice();
    // Passes on the final row after a cancel as well, and -1 when nothing was selected; the store
    // below comes after it so that it covers this selection.
    list.select(row);
    if (row >= 0)
        choice.module = list.rows()[static_cast<std::size_t>(row)].address;
    list.store();
    return choice;
}

} // namespace sheetloader

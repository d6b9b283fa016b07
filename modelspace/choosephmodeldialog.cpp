/*
 * Shows the model tree of a space in a modal dialog and keeps the picked model in step with the
 * tree's selection. The constructor settles which model to start on, fills the tree recursively
 * and then selects that model's item, which feeds the choice back through the selection handler.
 * Both ways of closing store the id of the picked model in the space's registry settings, where
 * the next dialog looks for it. Tree items carry plain model pointers, so the models must outlive
 * the dialog.
 */
#include "modelspace/choosephmodeldialog.h"

#include "modelspace/phspace.h"
#include "platform/winreg/regsettings.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

const char kFocusedKey[] = "Custom/DlgChoosePhModel/IdFocusedModel";

// Accepts the stored id either as a UniqueId variant, the form saveFocused hands to the settings,
// or as a plain number. A missing or non-numeric value fails the conversion and gives a default
// UniqueId.
UniqueId readFocused(const Space* space)
{
    auto settings = win::openRegistrySettings(space->getRegEntry());
    const QVariant value = settings->value(QLatin1String(kFocusedKey));
    if (value.userType() == qMetaTypeId<UniqueId>())
        return value.value<UniqueId>();
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok);
    return ok ? UniqueId(number) : UniqueId();
}

} // namespace

CDlgChoosePhModel::CDlgChoosePhModel(const QString& title, Space* space, Model* focused, QWidget* parent)
    : QDialog(parent), m_space(space), m_focused(focused)
{
    setObjectName(QStringLiteral("CDlgChoosePhModel"));
    setWindowTitle(QString::fromUtf8("Выбор"));
    resize(308, 262);
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tree"));
    m_tree->setHeaderHidden(true);
    m_tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setRootIsDecorated(true);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    layout->addWidget(m_tree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgChoosePhModel::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgChoosePhModel::reject);

    if (m_space) {
        // Runs after the resize above, so that the default of 308 by 262 cannot overwrite a
        // restored size.
        m_size.DlgResize_Init(this, m_space->getRegEntry(), IDD);
        const UniqueId remembered = readFocused(m_space);
        // A stored id takes precedence over the model the caller passed in.
        if (!remembered.isNull())
            m_focused = m_space->findModelById(remembered);
    }
    // The tree's selection is the focused model from here on.
    Model* const wanted = m_focused;
    // The selection, not the current item: the view makes its first row current (unselected) when
    // it takes the focus, which is no choice of the user's.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
        m_focused = selected.isEmpty() ? nullptr
                                       : static_cast<Model*>(selected.first()->data(0, Qt::UserRole).value<void*>());
    });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        // Set before accept(), because accept() stores whatever m_focused holds at that moment.
        m_focused = static_cast<Model*>(item->data(0, Qt::UserRole).value<void*>());
        accept();
    });
    if (m_space)
        for (const ModelPtr& root : m_space->children())
            if (root)
                fill(nullptr, root.get());
    // The handlers are already connected, so selecting the item here also sets m_focused. Items
    // are matched by pointer, and a model that is not in the tree leaves nothing selected.
    if (wanted)
        for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).value<void*>() == wanted) {
                // Opens the whole chain of ancestors, since an item under a collapsed parent would
                // stay hidden.
                for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent())
                    up->setExpanded(true);
                (*it)->setExpanded(true);
                m_tree->setCurrentItem(*it);
                m_tree->scrollToItem(*it);
                break;
            }
    // With nothing selected the handler has not run, and m_focused would still name a model the
    // tree does not show.
    if (m_tree->selectedItems().isEmpty())
        m_focused = nullptr;
    if (!title.isEmpty())
        setWindowTitle(title);
}

CDlgChoosePhModel::~CDlgChoosePhModel() = default;

// Adds the model and then its subtree, parents before children; a null parentItem makes a
// top-level item. Null children are skipped.
void CDlgChoosePhModel::fill(QTreeWidgetItem* parentItem, Model* model)
{
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_tree);
    item->setText(0, model->name());
    item->setIcon(0, QIcon(QStringLiteral(":/Resources/folder.png")));
    // Stored as void* made from a Model*, so readers must cast back to exactly Model*.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(model)));
    for (const ModelPtr& child : model->children())
        if (child)
            fill(item, child.get());
}

void CDlgChoosePhModel::saveFocused() const
{
    // With no model selected the id stored earlier stays as it is.
    if (!m_space || !m_focused)
        return;
    auto settings = win::openRegistrySettings(m_space->getRegEntry());
    settings->setValue(QLatin1String(kFocusedKey), QVariant::fromValue(m_focused->id()));
    settings->sync();
}

void CDlgChoosePhModel::accept()
{
    saveFocused();
    QDialog::accept();
}

// Escape and the window's close button end here too, so they also store the selection.
// focusedModel() still returns the selected model afterwards, so callers must look at the dialog's
// result.
void CDlgChoosePhModel::reject()
{
    saveFocused();
    QDialog::reject();
}

} // namespace PHM_GENERATION
} // namespace phm

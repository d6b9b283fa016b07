/*
 * Puts the folder tree behind the shared list form and hands back the folder of the current row.
 * The constructor only builds model, proxy and form; the row is placed later, when the filled
 * model reaches initializeFinished through the queued connection made in bind. The destructor
 * stores the last choice, which a later dialog opened without a folder reads back.
 */
#include "widgets/dialogs/folderdialog.h"

#include "widgets/dialogs/folderlistmodel.h"
#include "widgets/dialogs/listdialogframe_p.h"

#include <QTreeView>

using widgets::detail::ListDialogFrame;

namespace {
constexpr const char* kFolderKey = "Settings/FolderDialog/CurrentFolderGID";
}

FolderDialog::FolderDialog(const GID_Folder& current, const GID_Folder& exclude,
                           const QFlags<FolderDialog::Option>& options, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)), m_currentGid(current), m_excludeGid(exclude),
      m_options(options)
{
    setWindowTitle(QObject::tr("Folders"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/Resources/folder.png"), QSize(), QIcon::Normal, QIcon::Off);
    setWindowIcon(icon);
    m_model = new FolderListModel(QStringLiteral("root"), m_options.testFlag(ShowRoot), m_excludeGid, this);
    m_proxy = new SortFilterProxyModel(this);
    const bool showRoot = m_options.testFlag(ShowRoot);
    // The root row has no folder record, so the record test alone would keep OK disabled on it;
    // with ShowRoot each node passes.
    m_form->bind(
        m_model, m_proxy,
        [showRoot](const NodeModelDescribe* node) { return node && (showRoot || node->describe().isDescribeFolder()); },
        [this] { initializeFinished(); });
    connect(m_form->view(), &QTreeView::expanded, this, [this] { m_form->view()->resizeColumnToContents(0); });
    updateUI();
}

FolderDialog::~FolderDialog()
{
    // Read in the destructor body, while m_form and its view still exist.
    const DescribeFolder chosen = currentDescribe();
    widgets::detail::writeLastChoice(kFolderKey, chosen.isNull() ? GID_Folder().toUINT() : chosen.gid().toUINT());
}

DescribeFolder FolderDialog::currentDescribe() const
{
    const NodeModelDescribe* node = m_form->currentNode();
    if (!node || !node->describe().isDescribeFolder())
        return DescribeFolder();
    return DescribeFolder(node->describe());
}

void FolderDialog::updateUI() { m_form->updateUI(); }

void FolderDialog::initializeFinished()
{
    if (m_currentGid.isEmpty())
        m_currentGid = GID_Folder(widgets::detail::readLastChoice(kFolderKey));
    // The top-level rows must be loaded before the search and before index(0, 0) can name one.
    m_model->fetchNode();
    QModelIndex found;
    if (!m_currentGid.isEmpty())
        found = m_model->indexOfGid(m_currentGid);
    if (!found.isValid())
        found = m_model->index(0, 0);
    m_form->setCurrent(found, true);
    m_form->view()->resizeColumnToContents(0);
    updateUI();
}

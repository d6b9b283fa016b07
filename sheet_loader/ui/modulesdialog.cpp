/*
 * Gathers the modules of the project's complexes once, keeps a mark beside each and lets the user
 * choose among them. ModulesModel holds modules and marks in two lists that share one row number;
 * above it the dialog stacks a name filter and then a sorter that feeds the table. Marks change
 * through setMarked, whose dataChanged signal brings the common check box and the OK button up to
 * date. The common box works on the rows the filter lists, while checkedModules reads the model
 * itself, so marks of filtered-out modules still count.
 */
#include "sheet_loader/ui/modulesdialog.h"

#include "core/lists/describecomplexlist.h"
#include "sheet_loader/ui/resources.h"
#include "core/lists/describemodulelist.h"
#include "core/model/describecomplex.h"
#include "widgets/imagestorage.h"
#include "widgets/sortfilterproxymodel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace sheetloader {

namespace {
QList<DescribeModule> projectModules()
{
    QList<DescribeModule> modules;
    DescribeComplexList complexes;
    // The count is read again before each step: the list may change under the dialog's reading.
    for (int i = 0; i < complexes.count(); ++i) {
        const DescribeComplex complex = complexes[i];
        // A null complex adds nothing, and the walk goes on with the next one.
        if (complex.isNull())
            continue;
        DescribeModuleList list(complex);
        modules.append(list.toList());
    }
    return modules;
}
} // namespace

ModulesModel::ModulesModel(QObject* parent) : ModulesModel(projectModules(), parent) {}

// The marks start with the same length as the modules and neither list is resized later, so one
// row number is valid for both.
ModulesModel::ModulesModel(const QList<DescribeModule>& modules, QObject* parent)
    : QAbstractTableModel(parent), m_modules(modules), m_marks(modules.size(), true)
{
}

int ModulesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_modules.size()); }

int ModulesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

// The complex is looked up anew on each call, by the id taken from the module's gid; one that is
// not found gives an empty name. The row must be in range, which data() checks first.
QString ModulesModel::complexName(int row) const
{
    const DescribeComplex complex = DescribeComplex::find(GID_Complex(m_modules.at(row).gid()));
    return complex.isNull() ? QString() : complex.name();
}

QVariant ModulesModel::data(const QModelIndex& index, int role) const
{
    // Indexes of the proxies above are refused: their rows are numbered by filter and sorting, not
    // by place in m_modules.
    if (!index.isValid() || index.model() != this || index.row() >= m_modules.size())
        return {};
    const int row = index.row();
    switch (index.column()) {
    case 0:
        if (role == Qt::CheckStateRole)
            return m_marks.at(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case 1:
        // UserRole repeats the shown text because the dialog's sorter compares by that role;
        // without it this column would have nothing to sort by.
        if (role == Qt::DisplayRole || role == Qt::UserRole)
            return complexName(row);
        if (role == Qt::DecorationRole)
            return ImageStorage::instance().get(QStringLiteral("complex"));
        return {};
    case 2:
        if (role == Qt::DisplayRole || role == Qt::UserRole)
            return m_modules.at(row).name();
        if (role == Qt::DecorationRole)
            return ImageStorage::instance().get(QStringLiteral("module"));
        return {};
    default:
        return {};
    }
}

QVariant ModulesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // The filter proxy asks with the source row, so a filter that leaves rows 4 and 7 shows the
    // labels 5 and 8.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case 0:
        return QStringLiteral("*");
    case 1:
        return QCoreApplication::translate("ModulesModel", "PLC");
    case 2:
        return QCoreApplication::translate("ModulesModel", "DB");
    default:
        return {};
    }
}

Qt::ItemFlags ModulesModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_modules.size())
        return Qt::NoItemFlags;
    if (index.column() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool ModulesModel::setMarked(int row, bool marked)
{
    // An unchanged mark sends no signal, so setting a whole list again costs no view updates and
    // starts no round of modelCheckChanged.
    if (row < 0 || row >= m_marks.size() || m_marks.at(row) == marked)
        return false;
    m_marks[row] = marked;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed);
    return true;
}

bool ModulesModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.model() != this)
        return false;
    // Only Checked sets the mark; PartiallyChecked counts as unmarked here, unlike in
    // checkAllVisible.
    return setMarked(index.row(), value.toInt() == Qt::Checked);
}

Qt::CheckState ModulesModel::checkState() const
{
    const int marked = int(std::count(m_marks.begin(), m_marks.end(), true));
    // Zero is tested first so that an empty list gives Unchecked; the comparison below would find
    // 0 == 0 and report Checked. With three modules, 2 marks give PartiallyChecked and 3 give
    // Checked.
    if (marked == 0)
        return Qt::Unchecked;
    return marked == m_marks.size() ? Qt::Checked : Qt::PartiallyChecked;
}

// ---------------------------------------------------------------------------------------------

ModulesDialog::ModulesDialog(QWidget* parent) : ModulesDialog(projectModules(), parent) {}

ModulesDialog::ModulesDialog(const QList<DescribeModule>& modules, QWidget* parent)
    : QDialog(parent), m_model(new ModulesModel(modules, this))
{
    initResources();
    // The widgets must exist before the models and connections below, which use the table, the
    // filter field and the check box.
    setupUi();
    m_filterModel = new QSortFilterProxyModel(this);
    m_filterModel->setSourceModel(m_model);
    m_filterModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Column 2 is the module name, so text typed in the filter never matches a complex name.
    m_filterModel->setFilterKeyColumn(2);
    m_sortModel = new SortFilterProxyModel(this);
    m_sortModel->setSourceModel(m_filterModel);
    m_sortModel->setSortRole(Qt::UserRole);
    // QTableView::setModel hands the model to both headers, so the vertical header can get its own
    // model only after this call.
    m_tableView->setModel(m_sortModel);
    // The row numbers are the modules' places in the whole list, whatever the sorting.
    m_tableView->verticalHeader()->setModel(m_filterModel);
    m_tableView->sortByColumn(2, Qt::AscendingOrder);
    m_tableView->resizeColumnsToContents();
    // Kept so that the filter's tint can be added to it and later taken off again.
    m_styleSheet = m_tableView->styleSheet();

    connect(m_model, &QAbstractItemModel::dataChanged, this, &ModulesDialog::modelCheckChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ModulesDialog::modelCheckChanged);
    connect(m_checkBoxCommon, &QCheckBox::stateChanged, this, &ModulesDialog::checkAllVisible);
    connect(m_editFilter, &QLineEdit::textChanged, this, &ModulesDialog::filterTextChanged);
    // The spacer follows the width of the row numbers, which keeps the common check box above the
    // mark column.
    connect(m_tableView->verticalHeader(), &QHeaderView::geometriesChanged, this,
            [this] { m_widgetSpace->setMinimumWidth(m_tableView->verticalHeader()->width()); });
    // The box goes from unchecked to checked here with its signal already connected;
    // checkAllVisible then finds every mark set and changes nothing. An empty list leaves the box
    // unchecked and OK disabled.
    updateCheckCommon();
}

void ModulesDialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ModulesDialog"));
    resize(614, 452);
    setSizeGripEnabled(true);
    setWindowTitle(QCoreApplication::translate("ModulesDialog", "ModulesDialog"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 1, 1);
    m_widgetSpace = new QWidget(this);
    m_widgetSpace->setObjectName(QStringLiteral("widgetSpace"));
    m_widgetSpace->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_widgetSpace->setMinimumSize(16, 0);
    m_checkBoxCommon = new QCheckBox(this);
    m_checkBoxCommon->setObjectName(QStringLiteral("checkBoxCommon"));
    m_editFilter = new QLineEdit(this);
    m_editFilter->setObjectName(QStringLiteral("editFilter"));
    m_editFilter->setClearButtonEnabled(true);
    m_editFilter->setPlaceholderText(QCoreApplication::translate("ModulesDialog", "<filter>"));
    row->addWidget(m_widgetSpace);
    row->addWidget(m_checkBoxCommon);
    row->addWidget(m_editFilter);
    grid->addLayout(row, 0, 0, 1, 2);
    m_tableView = new QTableView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setSortingEnabled(true);
    m_tableView->setWordWrap(false);
    for (QHeaderView* header : {m_tableView->horizontalHeader(), m_tableView->verticalHeader()}) {
        header->setDefaultSectionSize(20);
        header->setMinimumSectionSize(20);
    }
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->setHighlightSections(false);
    grid->addWidget(m_tableView, 1, 0, 1, 2);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_buttonBox, 2, 0);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Goes through the model's rows, so the result is in list order whatever the sorting, and can be
// read after the dialog has closed.
QList<DescribeModule> ModulesDialog::checkedModules() const
{
    QList<DescribeModule> checked;
    for (int row = 0; row < m_model->modules().size(); ++row)
        if (m_model->isMarked(row))
            checked << m_model->modules().at(row);
    return checked;
}

void ModulesDialog::updateCheckCommon()
{
    const Qt::CheckState state = m_model->checkState();
    m_checkBoxCommon->setCheckState(state);
    // The state covers the whole list: OK stays enabled when the filter shows no marked module but
    // a hidden one is marked.
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(state != Qt::Unchecked);
}

void ModulesDialog::modelCheckChanged()
{
    // Without the block, the new state would call checkAllVisible: unmarking one module of five
    // makes the box partially checked, which counts as a wish to mark, and the module would be
    // marked again at once.
    const bool blocked = m_checkBoxCommon->blockSignals(true);
    m_checkBoxCommon->setCheckState(m_model->checkState());
    updateCheckCommon();
    m_checkBoxCommon->blockSignals(blocked);
}

void ModulesDialog::checkAllVisible(int state)
{
    const bool marked = state != Qt::Unchecked;
    // Rows are mapped back to the model because setMarked takes its row numbers. With five marked
    // modules and two listed, clearing the box unmarks those two and leaves it partially checked.
    for (int row = 0; row < m_filterModel->rowCount(); ++row)
        m_model->setMarked(m_filterModel->mapToSource(m_filterModel->index(row, 0)).row(), marked);
}

void ModulesDialog::filterTextChanged(const QString& text)
{
    // The text is matched literally, not as a pattern, anywhere in the name: "db1" keeps both
    // "DB1" and "DB12".
    m_filterModel->setFilterFixedString(text);
    m_filterModel->invalidate();
    if (text.isEmpty()) {
        m_tableView->setStyleSheet(m_styleSheet);
        m_editFilter->setStyleSheet(QString());
    } else {
        m_tableView->setStyleSheet(m_styleSheet + QStringLiteral("QTableView {background-color:rgb(255, 255, 220);}"));
        m_editFilter->setStyleSheet(QStringLiteral("QLineEdit {background-color:rgb(255, 255, 220);}"));
    }
    updateCheckCommon();
}

} // namespace sheetloader

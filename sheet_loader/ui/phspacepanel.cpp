#include "sheet_loader/ui/phspacepanel.h"

#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"
#include "sheet_loader/ui/phspacemodel.h"
#include "widgets/sortfilterproxymodel.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace sheetloader {

namespace {
QString trPanel(const char* text) { return QCoreApplication::translate("PhSpacePanel", text); }
} // namespace

PhSpacePanel::PhSpacePanel(phm::Space* space, QWidget* parent)
    : QDockWidget(parent), m_space(space), m_model(new PhSpaceModel(space, this)),
      m_filterModel(new QSortFilterProxyModel(this)), m_sortModel(new SortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("PhSpacePanel"));
    setWindowTitle(trPanel("Загрузки"));
    resize(332, 584);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("widget"));
    auto* column = new QVBoxLayout(content);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_toolBar = new QToolBar(content);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    column->addWidget(m_toolBar);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 1, 1);
    auto* space16 = new QWidget(content);
    space16->setObjectName(QStringLiteral("widgetSpace"));
    space16->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    space16->setMinimumSize(16, 0);
    m_checkBoxCommon = new QCheckBox(content);
    m_checkBoxCommon->setObjectName(QStringLiteral("checkBoxCommon"));
    m_editFilter = new QLineEdit(content);
    m_editFilter->setObjectName(QStringLiteral("editFilter"));
    m_editFilter->setClearButtonEnabled(true);
    m_editFilter->setPlaceholderText(QStringLiteral("<filter>"));
    row->addWidget(space16);
    row->addWidget(m_checkBoxCommon);
    row->addWidget(m_editFilter);
    column->addLayout(row);
    m_view = new QTableView(content);
    m_view->setObjectName(QStringLiteral("viewModels"));
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->setShowGrid(false);
    m_view->setSortingEnabled(true);
    m_view->setWordWrap(false);
    for (QHeaderView* header : {m_view->horizontalHeader(), m_view->verticalHeader()}) {
        header->setDefaultSectionSize(20);
        header->setMinimumSectionSize(20);
    }
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->verticalHeader()->setHighlightSections(false);
    column->addWidget(m_view);
    setWidget(content);

    m_filterModel->setSourceModel(m_model);
    m_filterModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_filterModel->setFilterKeyColumn(1);
    m_sortModel->setSourceModel(m_filterModel);
    m_sortModel->setSortRole(Qt::UserRole);
    m_view->setModel(m_sortModel);
    m_styleSheet = m_view->styleSheet();

    makeAction("actionCreate", "folder_add", QStringLiteral("Создать"), QStringLiteral("Создать новый набор загрузок"));
    makeAction("actionDelete", "trash", QStringLiteral("Удалить"), QStringLiteral("Удалить таблицу описания"))
        ->setShortcut(QKeySequence(QStringLiteral("Del")));
    makeAction("actionUpOrder", "arrow-up", QStringLiteral("Вверх"), QStringLiteral("Переместить на строку вверх"));
    makeAction("actionDownOrder", "arrow-down", QStringLiteral("Вниз"), QStringLiteral("Переместить на строку вниз"));
    makeAction("actionCreateFromXLS", "excel_document", QStringLiteral("Создать из файлов..."),
               QStringLiteral("Создать таблицы описания из файлов"));
    for (QAction* a : m_actions)
        m_toolBar->addAction(a);
    connect(action(QStringLiteral("actionCreate")), &QAction::triggered, this, &PhSpacePanel::actionCreate);
    connect(action(QStringLiteral("actionDelete")), &QAction::triggered, this, &PhSpacePanel::actionDelete);
    connect(action(QStringLiteral("actionUpOrder")), &QAction::triggered, this, &PhSpacePanel::actionUpOrder);
    connect(action(QStringLiteral("actionDownOrder")), &QAction::triggered, this, &PhSpacePanel::actionDownOrder);
    connect(action(QStringLiteral("actionCreateFromXLS")), &QAction::triggered, this,
            &PhSpacePanel::createFromXlsRequested);

    connect(m_editFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filterModel->setFilterFixedString(text);
        m_view->setStyleSheet(text.isEmpty() ? m_styleSheet
                                             : m_styleSheet + QStringLiteral("QTableView {background-color:rgb(255, 255, 220);}"));
        updateCheckCommon();
    });
    connect(m_checkBoxCommon, &QCheckBox::stateChanged, this, &PhSpacePanel::checkAllVisible);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &PhSpacePanel::updateCheckCommon);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &PhSpacePanel::updateCheckCommon);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &PhSpacePanel::updateCheckCommon);
    // A row chosen in the table makes its set current (refused by the window while a task runs).
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (m_busy || !current.isValid())
                    return;
                const QModelIndex source = m_filterModel->mapToSource(m_sortModel->mapToSource(current));
                auto* set = static_cast<phm::Model*>(source.internalPointer());
                if (set && set != m_space->currentModel())
                    m_space->setCurrentModel(phm::ModelPtr(set));
            });
    connect(m_space, &phm::Space::levelAccessChanged, this, &PhSpacePanel::updateUI);
    connect(m_space, &phm::Space::currentModelChanged, this, &PhSpacePanel::updateUI);
    updateCheckCommon();
    updateUI();
}

QAction* PhSpacePanel::makeAction(const char* name, const char* icon, const QString& text, const QString& toolTip)
{
    auto* a = new QAction(QIcon(QStringLiteral(":/Resources/%1.png").arg(QLatin1String(icon))), trPanel(text.toUtf8()), this);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(toolTip);
    m_actions << a;
    return a;
}

QAction* PhSpacePanel::action(const QString& name) const
{
    for (QAction* a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void PhSpacePanel::setBusy(bool busy)
{
    m_busy = busy;
    m_view->setEnabled(!busy);
    updateUI();
}

phm::Model* PhSpacePanel::selectedModel() const { return m_space->currentModel(); }

void PhSpacePanel::updateUI()
{
    const bool editor = m_space->isLevelAdvancedEditor() && !m_busy;
    const bool hasSet = selectedModel() != nullptr;
    action(QStringLiteral("actionCreate"))->setEnabled(editor);
    action(QStringLiteral("actionCreateFromXLS"))->setEnabled(editor);
    action(QStringLiteral("actionDelete"))->setEnabled(editor && hasSet);
    action(QStringLiteral("actionUpOrder"))->setEnabled(editor && hasSet);
    action(QStringLiteral("actionDownOrder"))->setEnabled(editor && hasSet);
}

QList<phm::Model*> PhSpacePanel::checkedModels() const
{
    QList<phm::Model*> sets;
    for (int row = 0; row < m_sortModel->rowCount(); ++row) {
        const QModelIndex source = m_filterModel->mapToSource(m_sortModel->mapToSource(m_sortModel->index(row, 0)));
        auto* set = static_cast<phm::Model*>(source.internalPointer());
        if (set && set->property("checked").toBool())
            sets << set;
    }
    return sets;
}

bool PhSpacePanel::hasCheckedModels() const { return !checkedModels().isEmpty(); }

void PhSpacePanel::checkAllVisible(int state)
{
    const int mark = state == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
    for (int row = 0; row < m_filterModel->rowCount(); ++row)
        m_model->setData(m_filterModel->mapToSource(m_filterModel->index(row, 0)), mark, Qt::CheckStateRole);
}

void PhSpacePanel::updateCheckCommon()
{
    int marked = 0;
    const int rows = m_filterModel->rowCount();
    for (int row = 0; row < rows; ++row)
        marked += m_filterModel->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked ? 1 : 0;
    const bool blocked = m_checkBoxCommon->blockSignals(true);
    m_checkBoxCommon->setCheckState(marked == 0 ? Qt::Unchecked : marked == rows ? Qt::Checked : Qt::PartiallyChecked);
    m_checkBoxCommon->blockSignals(blocked);
}

void PhSpacePanel::actionCreate()
{
    m_space->createModel(phm::ModelPtr(), QString(), true, trPanel("Создать"));
}

void PhSpacePanel::actionDelete()
{
    if (phm::Model* set = selectedModel())
        m_space->deleteModel(phm::ModelPtr(set), false);
}

void PhSpacePanel::actionUpOrder()
{
    if (phm::Model* set = selectedModel())
        m_space->upOrderModel(phm::ModelPtr(set));
}

void PhSpacePanel::actionDownOrder()
{
    if (phm::Model* set = selectedModel())
        m_space->downOrderModel(phm::ModelPtr(set));
}

} // namespace sheetloader

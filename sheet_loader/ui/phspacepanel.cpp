/*
 * Shows the download sets of a space in a table with marks, a name filter, a tool bar and a
 * context menu, and decides which actions are open to the user. Rows pass from PhSpaceModel
 * through the filter to the sorter and the view, so an index from the view must be mapped back
 * twice before its set can be reached. Changes of marks, rows or filter text end in marksChanged,
 * which refreshes the common check box, emits checkedChanged and calls updateUI. While setBusy
 * holds the panel, the table and the set actions are disabled.
 */
#include "sheet_loader/ui/phspacepanel.h"

#include "core/plugin/applicationconfig.h"
#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"
#include "platform/ui/messagebox.h"
#include "sheet_loader/ui/levelhint.h"
#include "sheet_loader/ui/phspacemodel.h"
#include "sheet_loader/ui/resources.h"
#include "widgets/sortfilterproxymodel.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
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
// One translation context serves all texts of the panel; a text without a translation comes back
// as written here.
QString trPanel(const char* text) { return QCoreApplication::translate("PhSpacePanel", text); }

// The actions that change, pack or publish a set: none of them while a task runs.
const char* const kSetActions[] = {"actionCreate",          "actionDelete",           "actionCopy",
                                   "actionPaste",           "actionCut",              "actionUpOrder",
                                   "actionDownOrder",       "actionSaveToFile",       "actionSaveToRepository",
                                   "actionLoadFromFile",    "actionLoadFromRepository", "actionProperty",
                                   "actionSaveToXml",       "actionPublishToWeb",     "actionPublishToServer",
                                   "actionCreateFromXLS"};
// The application's use of its servers; a host without application settings uses none.
struct ServerUse {
    bool repository = false;
    bool web = false;
    bool update = false;
};
// Read afresh on each call, so updateUI follows the application's present settings.
ServerUse serverUse()
{
    ServerUse use;
    if (hasApplicationConfig()) {
        const ApplicationConfig& config = applicationConfig();
        use.repository = config.useRepositoryServer();
        use.web = config.useHttpGate();
        use.update = config.useUpdateServer();
    }
    return use;
}
} // namespace

PhSpacePanel::PhSpacePanel(phm::Space* space, QWidget* parent)
    : phm::SetSpacePanel(space, parent), m_model(new PhSpaceModel(space, this)),
      m_filterModel(new QSortFilterProxyModel(this)), m_sortModel(new SortFilterProxyModel(this))
{
    initResources();
    setObjectName(QStringLiteral("PhSpacePanel"));
    setWindowTitle(trPanel("Загрузки"));
    resize(332, 584);

    // The first argument is the name by which action() finds the action later. The same names
    // stand in kSetActions, contextActions and updateUI, so a renamed action has to be renamed
    // there too.
    addAction("actionCreate", "folder_add", trPanel("Создать"), trPanel("Создать новый набор загрузок"),
              trPanel("Создать новый набор графиков"))
        ->setWhatsThis(QString());
    addAction("actionDelete", "trash", trPanel("Удалить"), trPanel("Удалить таблицу описания"),
              trPanel("Удалить  таблицу описания данных контроллера"))
        ->setShortcut(QKeySequence(QStringLiteral("Del")));
    addAction("actionCopy", "edit-copy", trPanel("Копировать"), trPanel("Копировать буфер обмена"),
              trPanel("Копировать таблицу описания в буфер обмена"));
    addAction("actionPaste", "edit-paste", trPanel("Вставить"), trPanel("Вставить из буфера обмена"),
              trPanel("Вставить таблицу описания из буфера обмена"));
    addAction("actionCut", "edit-cut", trPanel("Вырезать"), trPanel("Вырезать в буфер обмена"),
              trPanel("Вырезать таблицу описания в буфер обмена"));
    addAction("actionUpOrder", "arrow-up", trPanel("Вверх"), trPanel("Переместить на строку вверх"),
              trPanel("Переместить таблицу описания на строку вверх"));
    addAction("actionDownOrder", "arrow-down", trPanel("Вниз"), trPanel("Переместить на строку вниз"),
              trPanel("Переместить таблицу описания на строку вниз"));
    addAction("actionSaveToFile", "disk", trPanel("Сохранить в файле..."), trPanel("Сохранить в файле"),
              trPanel("Сохранить таблицу описания в файле"));
    addAction("actionSaveToRepository", "disk-globe", trPanel("Сохранить в репозитории..."),
              trPanel("Сохранить в репозитории"), trPanel("Сохранить таблицу описания в репозитории"));
    addAction("actionLoadFromFile", "folder-open", trPanel("Загрузить из файла..."), trPanel("Загрузить из файла"),
              trPanel("Загрузить таблицу описания из файла"));
    addAction("actionLoadFromRepository", "folder-open-globe", trPanel("Загрузить из репозитория..."),
              trPanel("Загрузить из репозитория"), trPanel("Загрузить таблицу описания из репозитория"));
    addAction("actionProperty", "property", trPanel("Свойства"), trPanel("Показать свойства"),
              trPanel("Показать свойства таблицы описания"));
    addAction("actionSaveToXml", "page_xml", trPanel("Сохранить в XML..."), trPanel("Сохранить объект в XML"),
              trPanel("Сохраеить объект в XML"));
    // The publish actions have no icon name, hence the null.
    addAction("actionPublishToWeb", nullptr, trPanel("Опубликовать на WEB сервере..."),
              trPanel("Опубликовать на WEB сервере"), QString());
    addAction("actionPublishToServer", nullptr, trPanel("Отправить на сервер обновлений..."),
              trPanel("Отправить на сервер обновлений..."), QString());
    addAction("actionCreateFromXLS", "excel_document", trPanel("Создать из файлов..."),
              trPanel("Создать таблицы описания из файлов"), trPanel("Создать таблицы описания из файлов Excel (XLS)"));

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
    // This spacer is as wide as the row labels, which puts the common check box over the mark
    // column; the geometriesChanged handler below keeps it so.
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
    m_view->setFrameShape(QFrame::Box);
    m_view->setAlternatingRowColors(false);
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
    m_view->verticalHeader()->setStretchLastSection(false);
    column->addWidget(m_view);
    setWidget(content);

    // The buttons reuse the actions made above, so disabling an action in updateUI also disables
    // its button.
    m_toolBar->addAction(action(QStringLiteral("actionCreateFromXLS")));
    m_toolBar->addSeparator();
    for (const char* name : {"actionCreate", "actionLoadFromFile", "actionLoadFromRepository"})
        m_toolBar->addAction(action(QLatin1String(name)));
    m_toolBar->addSeparator();
    for (const char* name : {"actionCopy", "actionPaste", "actionCut", "actionDelete"})
        m_toolBar->addAction(action(QLatin1String(name)));

    m_filterModel->setSourceModel(m_model);
    m_filterModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Column 1 is the set's name; the mark column plays no part in filtering.
    m_filterModel->setFilterKeyColumn(1);
    m_sortModel->setSourceModel(m_filterModel);
    // The mark column answers this role with its check state, so a click on its header sorts the
    // sets by mark.
    m_sortModel->setSortRole(Qt::UserRole);
    // This call gives both headers the sorter as their model, so the vertical header's own model
    // is set further down, after it.
    m_view->setModel(m_sortModel);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->sortByColumn(1, Qt::AscendingOrder);
    m_view->resizeColumnsToContents();
    // The view's look without a filter, to which the tint is added while a filter is active.
    m_styleSheet = m_view->styleSheet();
    // The row labels are the listed sets' places in the space (in the space's order), whatever
    // order the view sorts them in.
    m_view->verticalHeader()->setModel(m_filterModel);
    // Must come before stateChanged is connected. The space may arrive with some sets marked; the
    // box then turns partially checked, and checkAllVisible would take that as a wish to mark
    // every set.
    m_checkBoxCommon->setCheckState(m_model->commonCheckState());

    // Visibility is settled once, here; whether a visible action is enabled is decided anew in
    // each updateUI.
    const ServerUse use = serverUse();
    for (const char* name : {"actionSaveToRepository", "actionLoadFromRepository"})
        action(QLatin1String(name))->setVisible(use.repository);
    action(QStringLiteral("actionPublishToWeb"))->setVisible(use.web);
    action(QStringLiteral("actionPublishToServer"))->setVisible(use.update);

    // Every set is a root set: create, load and paste work at the top level. "Создать из
    // файлов..." is the main window's.
    connectActions({QStringLiteral("actionCreate"), QStringLiteral("actionLoadFromFile"),
                    QStringLiteral("actionLoadFromRepository"), QStringLiteral("actionPaste"),
                    QStringLiteral("actionCreateFromXLS")});
    // The plain actions lead to the slots for root sets: "actionCreate" runs actionCreateRoot, and
    // load and paste follow the same pattern.
    connect(action(QStringLiteral("actionCreate")), &QAction::triggered, this, &PhSpacePanel::actionCreateRoot);
    connect(action(QStringLiteral("actionLoadFromFile")), &QAction::triggered, this, &PhSpacePanel::actionLoadRootFromFile);
    connect(action(QStringLiteral("actionLoadFromRepository")), &QAction::triggered, this,
            &PhSpacePanel::actionLoadRootFromRepository);
    connect(action(QStringLiteral("actionPaste")), &QAction::triggered, this, &PhSpacePanel::actionPasteRoot);
    for (const char* name : {"actionUpOrder", "actionDownOrder"})
        connect(action(QLatin1String(name)), &QAction::triggered, this, &PhSpacePanel::updateUI);

    connect(m_model, &phm::SpaceModel::selectItem, this, &PhSpacePanel::selectItem);
    connect(m_model, &phm::SpaceModel::unselectItem, this, &PhSpacePanel::unselectItem);
    // Added and removed sets matter as much as changed marks: one unmarked set added to three
    // marked ones turns the common state from checked to partially checked.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &PhSpacePanel::marksChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &PhSpacePanel::marksChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &PhSpacePanel::marksChanged);
    connect(m_view, &QWidget::customContextMenuRequested, this, &PhSpacePanel::showContextMenu);
    setView(m_view);
    connect(m_checkBoxCommon, &QCheckBox::stateChanged, this, &PhSpacePanel::checkAllVisible);
    connect(m_editFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filterModel->setFilterFixedString(text);
        m_filterModel->invalidate();
        // checkedModules covers only listed sets, so a new filter text can change its result
        // although no mark has changed.
        emit checkedChanged();
        if (text.isEmpty()) {
            // Each change starts from the saved sheet, so the tint does not pile up while the user
            // types.
            m_view->setStyleSheet(m_styleSheet);
            m_editFilter->setStyleSheet(QString());
        } else {
            m_view->setStyleSheet(m_styleSheet + QStringLiteral("QTableView {background-color:rgb(255, 255, 220);}"));
            m_editFilter->setStyleSheet(QStringLiteral("QLineEdit {background-color:rgb(255, 255, 220);}"));
        }
        marksChanged();
    });
    connect(m_view->verticalHeader(), &QHeaderView::geometriesChanged, this,
            [this, space16] { space16->setMinimumWidth(m_view->verticalHeader()->width()); });
    // Comes last because updateUI uses the actions, the filter model, the tool bar and the check
    // box.
    updateUI();
}

PhSpacePanel::~PhSpacePanel() = default;

bool PhSpacePanel::levelAllows() const { return space()->isLevelAdvancedEditor(); }

// The sorter stands next to the view, so its mapping is undone first and the filter's second. View
// row 0 may be filter row 2 and, behind that, row 5 of the space.
QModelIndex PhSpacePanel::toSpaceIndex(const QModelIndex& viewIndex) const
{
    if (!viewIndex.isValid())
        return QModelIndex();
    return m_filterModel->mapToSource(m_sortModel->mapToSource(viewIndex));
}

// The opposite way, from the filter to the sorter; a set that the filter hides gives an invalid
// index.
QModelIndex PhSpacePanel::fromSpaceIndex(const QModelIndex& spaceIndex) const
{
    return m_sortModel->mapFromSource(m_filterModel->mapFromSource(spaceIndex));
}

QString PhSpacePanel::newModelName() const { return trPanel("New table"); }

QString PhSpacePanel::createCaption() const { return trPanel("Create table"); }

QList<QAction*> PhSpacePanel::contextActions() const
{
    QList<QAction*> out;
    // A name of zero length becomes a null entry between two groups. The list thus has nine
    // entries, of which the third and the eighth are null.
    for (const char* name : {"actionSaveToFile", "actionSaveToRepository", "", "actionCopy", "actionPaste", "actionCut",
                             "actionDelete", "", "actionProperty"})
        out.append(*name ? action(QLatin1String(name)) : nullptr);
    return out;
}

void PhSpacePanel::showContextMenu(const QPoint& pos)
{
    // The table reports the position relative to its viewport, so the viewport, not the panel,
    // converts it to screen coordinates.
    phm::execActionMenu(this, contextActions(), m_view->viewport()->mapToGlobal(pos));
}

void PhSpacePanel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    // Stored before updateUI, which reads it to decide about the actions and the tool bar.
    m_busy = busy;
    m_view->setEnabled(!busy);
    updateUI();
}

// The order of the steps matters. The base class sets the general state first, then the user's
// level and the servers adjust it, and a running task comes last so that nothing after it can
// enable a set action again. When the task ends, setBusy calls this once more and the first steps
// restore what is allowed.
void PhSpacePanel::updateUI()
{
    phm::SetSpacePanel::updateUI();
    const bool editor = levelAllows();
    // The create and load actions that the level keeps grey say which level they need.
    const QString refusal = setsLevelRefusal(*space());
    for (const char* name : {"actionCreateRoot", "actionCreate", "actionCreateFromXLS", "actionLoadRootFromFile",
                             "actionLoadFromFile", "actionLoadRootFromRepository", "actionLoadFromRepository",
                             "actionPasteRoot", "actionPaste"})
        explainLevel(action(QLatin1String(name)), refusal);
    const ServerUse use = serverUse();
    if (QAction* a = action(QStringLiteral("actionCreateFromXLS")))
        a->setEnabled(editor);
    // Repository and web server work only where the application uses them.
    for (const char* name : {"actionSaveToRepository", "actionLoadFromRepository"})
        if (QAction* a = action(QLatin1String(name)); a && !use.repository)
            a->setEnabled(false);
    if (QAction* a = action(QStringLiteral("actionPublishToWeb")); a && !use.web)
        a->setEnabled(false);
    if (m_busy)
        for (const char* name : kSetActions)
            if (QAction* a = action(QLatin1String(name)))
                a->setEnabled(false);
    if (m_toolBar)
        m_toolBar->setEnabled(!m_busy);
    if (m_checkBoxCommon) {
        // With no set listed, the box would have nothing to act on.
        m_checkBoxCommon->setEnabled(m_filterModel->rowCount() > 0);
        // The tip names what a click will do, so a partially checked box still offers to mark.
        m_checkBoxCommon->setToolTip(m_checkBoxCommon->checkState() == Qt::Checked ? trPanel("Uncheck all files")
                                                                                  : trPanel("Mark all files"));
    }
}

void PhSpacePanel::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base class is not told of the move while a task runs; the user gets a message instead.
    if (m_busy) {
        win::messageBoxOver(this, trPanel("Wait until the operation is completed."), trPanel("Warning"),
                            MB_OK | MB_ICONINFORMATION);
        return;
    }
    phm::SetSpacePanel::currentChanged(current, previous);
}

phm::Model* PhSpacePanel::modelAtSortRow(int row) const
{
    // The set's pointer is kept in indexes of the space model only; a proxy's internal pointer is
    // its own data and must not be cast. A row out of range gives an invalid index and so null.
    const QModelIndex source = toSpaceIndex(m_sortModel->index(row, 0));
    return source.isValid() ? static_cast<phm::Model*>(source.internalPointer()) : nullptr;
}

// The sets come in the order the view shows, as the rows are those of the sorter.
QList<phm::Model*> PhSpacePanel::visibleModels() const
{
    QList<phm::Model*> sets;
    for (int row = 0; row < m_sortModel->rowCount(); ++row)
        if (phm::Model* set = modelAtSortRow(row))
            sets << set;
    return sets;
}

// A marked set hidden by the filter is left out, while the common check box counts it: with four
// sets marked and one of them listed, the result holds one.
QList<phm::Model*> PhSpacePanel::checkedModels() const
{
    QList<phm::Model*> sets;
    for (phm::Model* set : visibleModels())
        if (PhSpaceModel::isChecked(set))
            sets << set;
    return sets;
}

// Walks the filter's rows, since the sorting has no bearing on the answer, and stops at the first
// marked set.
bool PhSpacePanel::hasCheckedModels() const
{
    for (int row = 0; row < m_filterModel->rowCount(); ++row) {
        const QModelIndex source = m_filterModel->mapToSource(m_filterModel->index(row, 0));
        if (source.isValid() && PhSpaceModel::isChecked(static_cast<phm::Model*>(source.internalPointer())))
            return true;
    }
    return false;
}

void PhSpacePanel::checkAllVisible(int state)
{
    // Only the listed sets: those the filter hides keep their marks.
    const bool mark = state != Qt::Unchecked;
    // The sets are gathered before any is marked, because each mark sends dataChanged through the
    // proxies whose rows are being walked here.
    QList<phm::Model*> listed;
    for (int row = 0; row < m_filterModel->rowCount(); ++row) {
        const QModelIndex source = m_filterModel->mapToSource(m_filterModel->index(row, 0));
        if (source.isValid())
            listed << static_cast<phm::Model*>(source.internalPointer());
    }
    // Each mark that really changes runs marksChanged once; sets already in the wanted state are
    // passed over in setChecked.
    for (phm::Model* set : listed)
        m_model->setChecked(set, mark);
}

void PhSpacePanel::marksChanged()
{
    // With the signal open, a box turning partially checked would call checkAllVisible and mark
    // all listed sets again. The earlier blocking state is put back, not simply cleared, so an
    // outer block stays in force.
    const bool blocked = m_checkBoxCommon->blockSignals(true);
    m_checkBoxCommon->setCheckState(m_model->commonCheckState());
    m_checkBoxCommon->blockSignals(blocked);
    emit checkedChanged();
    // Runs after the box has its new state, from which updateUI picks the tool tip.
    updateUI();
}

} // namespace sheetloader

/*
 * Builds the dock of report sets and puts a sorting proxy between the space's model and the tree
 * view. The view's indexes therefore belong to the proxy and must pass through toSpaceIndex or
 * fromSpaceIndex before they fit the other side. The constructor first registers the actions by
 * name; the tool bar, the context menu, the visibility rules and the level tips then find them by
 * the same names.
 */
#include "report_wizard/phspacepanel.h"

#include "core/plugin/applicationconfig.h"
#include "core/types/corelog.h"
#include "modelspace/phmodelfindwidget.h"
#include "modelspace/phspace.h"
#include "modelspace/phspacemodel.h"
#include "platform/ui/clipboard.h"
#include "report_wizard/resources.h"
#include "widgets/naturalorder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace report {

namespace {
// Texts are looked up under the plain context "PhSpacePanel". The class's own tr() would use the
// qualified "report::PhSpacePanel" and miss translations filed under the plain name.
QString trPanel(const char* text) { return QCoreApplication::translate("PhSpacePanel", text); }

} // namespace

PhSpaceFilterModel::PhSpaceFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

bool PhSpaceFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // An invalid index is not less in either direction, so such a pair counts as equal and the
    // ordering stays consistent.
    if (!left.isValid() || !right.isValid())
        return false;
    // Natural order puts "Report 2" before "Report 10"; a plain text comparison would reverse
    // them, because '1' sorts before '2'.
    return alphaNumCompareString(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString()) < 0;
}

PhSpacePanel::PhSpacePanel(phm::Space* phSpace, QWidget* parent) : phm::SetSpacePanel(phSpace, parent)
{
    initResources();
    setObjectName(QStringLiteral("PhSpacePanel"));
    resize(429, 512);
    setWindowTitle(trPanel("Наборы отчетов"));

    // The first argument is the key that action() takes further down. Whoever renames an action
    // must change it in the tool bar, context menu, visibility and level lists too.
    addAction("actionCreate", "folder_add", trPanel("Создать"), trPanel("Создать новый отчёт"), trPanel("Создать новый набор графиков"));
    addAction("actionDelete", "trash", trPanel("Удалить"), trPanel("Удалить отчёт"), trPanel("Удалить отчёт"));
    addAction("actionCopy", "edit-copy", trPanel("Копировать"), trPanel("Копировать в буфер обмена"), trPanel("Копировать отчёт в буфер обмена"));
    addAction("actionPaste", "edit-paste", trPanel("Вставить"), trPanel("Вставить из буфера обмена"), trPanel("Вставить модель из буфера обмена"));
    addAction("actionCut", "edit-cut", trPanel("Вырезать"), trPanel("Вырезать в буфер обмена"), trPanel("Вырезать отчёт в буфер обмена"));
    addAction("actionUpOrder", "arrow-up", trPanel("Вверх"), trPanel("Переместить на строку вверх"), trPanel("Переместить модель на строку вверх"));
    addAction("actionDownOrder", "arrow-down", trPanel("Вниз"), trPanel("Переместить на строку вниз"), trPanel("Переместить модель на строку вниз"));
    addAction("actionSaveToFile", "disk", trPanel("Сохранить в файле..."), trPanel("Сохранить в файле"), trPanel("Сохранить модель в файле"));
    addAction("actionSaveToRepository", "disk-globe", trPanel("Сохранить в репозитории..."), trPanel("Сохранить в репозитории"),
               trPanel("Сохранить модель в репозитории"));
    addAction("actionLoadFromFile", "folder-open", trPanel("Загрузить из файла..."), trPanel("Загрузить из файла"), trPanel("Загрузить модель из файла"));
    addAction("actionLoadFromRepository", "folder-open-globe", trPanel("Загрузить из репозитория..."), trPanel("Загрузить из репозитория"),
               trPanel("Загрузить модель из репозитория"));
    addAction("actionProperty", "property", trPanel("Свойства"), trPanel("Показать свойства"), trPanel("Показать свойства модели"));
    addAction("actionSaveToXml", "page_xml", trPanel("Сохранить в XML..."), trPanel("Сохранить объект в XML"), {});
    addAction("actionPublishToWeb", nullptr, trPanel("Опубликовать на WEB сервере..."), trPanel("Опубликовать на WEB сервере"), {});
    addAction("actionPublishToServer", nullptr, trPanel("Отправить на сервер обновлений..."), trPanel("Отправить на сервер обновлений..."), {});
    // The Root actions share captions with their counterparts above: the tool bar shows these, the
    // context menu shows the others. Copy, cut and delete have a single action used in both
    // places.
    addAction("actionCreateRoot", "folder_add", trPanel("Создать"), trPanel("Создать новый отчёт"), trPanel("Создать новый отчёт в корне"));
    addAction("actionLoadRootFromFile", "folder-open", trPanel("Загрузить из файла..."), trPanel("Загрузить из файла"),
               trPanel("Загрузить отчёт из файла в корне"));
    addAction("actionLoadRootFromRepository", "folder-open-globe", trPanel("Загрузить из репозитория..."), trPanel("Загрузитьиз репозитория"),
               trPanel("Загрузить отчёт из репозитория в корень"));
    addAction("actionPasteRoot", "edit-paste", trPanel("Вставить"), trPanel("Вставить из буфера обмена"), trPanel("Вставить отчёт из буфера обмена в корень"));
    addAction("actionFind", "find", trPanel("Поиск"), trPanel("Поиск отчёта"), trPanel("Поиск отчёта по имени"));

    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    auto* grid = new QGridLayout(widget);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_toolBar = new QToolBar(widget);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    grid->addWidget(m_toolBar, 0, 0);
    m_view = new QTreeView(widget);
    m_view->setObjectName(QStringLiteral("treeView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setAlternatingRowColors(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSortingEnabled(true);
    m_view->setAnimated(true);
    m_view->setAllColumnsShowFocus(true);
    // With the header hidden there is no column to click, so the user cannot change the ascending
    // order set below.
    m_view->setHeaderHidden(true);
    grid->addWidget(m_view, 1, 0);
    setWidget(widget);

    m_toolBar->addAction(action("actionCreateRoot"));
    m_toolBar->addSeparator();
    m_toolBar->addAction(action("actionLoadRootFromFile"));
    m_toolBar->addAction(action("actionLoadRootFromRepository"));
    m_toolBar->addSeparator();
    for (const char* name : {"actionCopy", "actionPasteRoot", "actionCut", "actionDelete"})
        m_toolBar->addAction(action(QLatin1String(name)));
    // The expanding frame takes the free width of the tool bar and pushes the find button to its
    // far end.
    auto* spring = new QFrame(m_toolBar);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spring);
    m_toolBar->addAction(action("actionFind"));

    m_findWidget = new PhModelFindWidget(space(), this);
    action("actionFind")->setMenu(m_findWidget);
    // The tool bar creates the button when the action is added, so this lookup has to follow the
    // addAction call for actionFind.
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action("actionFind")))) {
        // InstantPopup opens the find menu as soon as the button is pressed, and the button's own
        // action is not triggered. The style sheet below removes the menu arrow.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{width: 0px;}"));
    }

    m_model = new phm::SpaceModel(space(), this);
    m_filterModel = new PhSpaceFilterModel(this);
    m_filterModel->setSourceModel(m_model);
    m_view->setModel(m_filterModel);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Sorting goes to the model the view holds at that moment, so this comes after setModel; the
    // proxy is what gets sorted, and the space's own order is untouched.
    m_view->sortByColumn(0, Qt::AscendingOrder);

    // An empty address hides the actions that depend on it. Visibility belongs to the action, so
    // one call covers both the tool bar and the context menu. This class reads the addresses only
    // here, so a later change of address does not alter the visibility by itself.
    const bool repository = !space()->getAddressRepositoryServer().isEmpty();
    const bool web = !space()->getAddressHttpGate().isEmpty();
    for (const char* name : {"actionLoadFromRepository", "actionSaveToRepository", "actionLoadRootFromRepository"})
        action(QLatin1String(name))->setVisible(repository);
    action("actionPublishToWeb")->setVisible(web);
    action("actionPublishToServer")->setVisible(applicationConfig().useUpdateServer());

    connectActions({QStringLiteral("actionFind")});
    connect(m_model, &phm::SpaceModel::selectItem, this, &PhSpacePanel::selectItem);
    connect(m_model, &phm::SpaceModel::unselectItem, this, &PhSpacePanel::unselectItem);
    connect(m_view, &QWidget::customContextMenuRequested, this, &PhSpacePanel::contextMenu);
    setView(m_view);
    // A virtual call in a constructor reaches the override of the class being built, so the level
    // tips below are set too; an override in a class derived from this one would not run yet.
    updateUI();
}

PhSpacePanel::~PhSpacePanel() = default;

QList<QAction*> PhSpacePanel::contextActions() const
{
    QList<QAction*> out;
    // An empty name becomes a null entry, so this list gives 17 entries, 4 of them separators.
    // Hidden actions are returned as well, so the positions do not depend on the configuration.
    for (const char* name : {"actionCreate", "actionLoadFromFile", "actionLoadFromRepository", "", "actionCopy", "actionPaste",
                             "actionCut", "actionDelete", "", "actionSaveToFile", "actionSaveToRepository",
                             "actionPublishToServer", "", "actionSaveToXml", "actionPublishToWeb", "", "actionProperty"})
        out.append(*name ? action(QLatin1String(name)) : nullptr);
    return out;
}

bool PhSpacePanel::levelAllows() const { return space()->isLevelAdvancedUser(); }

void PhSpacePanel::updateUI()
{
    // The shared rules go first because they decide which actions are enabled; the code below only
    // explains that result in the tips. The two lists must therefore agree with the levels those
    // rules use.
    phm::SetSpacePanel::updateUI();
    // The levels the shared panel's rules ask for.
    const LevelAccess& held = space()->levelAccess();
    const LevelAccess advanced(ERTLevelAccess(1)), administrator(ERTLevelAccess(4));
    for (const char* name : {"actionCreateRoot", "actionLoadRootFromFile", "actionCreate", "actionLoadFromFile",
                             "actionLoadRootFromRepository", "actionLoadFromRepository", "actionPasteRoot", "actionPaste",
                             "actionDelete", "actionCut", "actionCopy", "actionSaveToFile", "actionProperty"})
        held.tellNeeded(action(QLatin1String(name)), advanced);
    for (const char* name : {"actionSaveToRepository", "actionSaveToXml", "actionPublishToWeb"})
        held.tellNeeded(action(QLatin1String(name)), administrator);
}

// View rows and space rows differ as soon as sorting moves something: with "Report 10" in source
// row 0 and "Report 2" in row 1, view row 0 maps to source row 1. An invalid index maps to an
// invalid one, so "nothing selected" is kept.
QModelIndex PhSpacePanel::toSpaceIndex(const QModelIndex& viewIndex) const { return m_filterModel->mapToSource(viewIndex); }

QModelIndex PhSpacePanel::fromSpaceIndex(const QModelIndex& spaceIndex) const
{
    return m_filterModel->mapFromSource(spaceIndex);
}

// The source text is English, unlike the panel's other captions, so without a loaded translation a
// new report gets the English name.
QString PhSpacePanel::newModelName() const { return trPanel("New report"); }

// This text is looked up under the context "phm::Space", so its translation must be filed there
// and not under the panel's context.
QString PhSpacePanel::createCaption() const { return QCoreApplication::translate("phm::Space", "Create object"); }

void PhSpacePanel::actionProperty()
{
    phm::SetSpacePanel::actionProperty();
    // The name can change in the shared slot, so the sort is redone after it returns. invalidate()
    // makes the proxy sort again without relying on a change signal from the source model.
    m_filterModel->invalidate();
}

void PhSpacePanel::contextMenu(const QPoint& point)
{
    // A scroll area reports the point of a custom context menu in viewport coordinates, so it is
    // mapped through the viewport; mapping through the view itself could shift the menu by the
    // frame or header.
    phm::execActionMenu(this, contextActions(), m_view->viewport()->mapToGlobal(point));
}

} // namespace report

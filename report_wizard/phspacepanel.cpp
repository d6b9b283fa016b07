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
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace report {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("PhSpacePanel", text); }

// Whether the clipboard holds a report set of this kind of space.
bool clipboardHasModel(phm::Space* space)
{
    const QMimeData* data = QApplication::clipboard() ? QApplication::clipboard()->mimeData() : nullptr;
    return data && data->hasFormat(space->mimeType());
}
} // namespace

PhSpaceFilterModel::PhSpaceFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

bool PhSpaceFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    if (!left.isValid() || !right.isValid())
        return false;
    return alphaNumCompareString(left.data(Qt::DisplayRole).toString(), right.data(Qt::DisplayRole).toString()) < 0;
}

PhSpacePanel::PhSpacePanel(phm::Space* space, QWidget* parent) : QDockWidget(parent), m_space(space)
{
    ULVO_ASSERT(m_space, "PhSpacePanel::PhSpacePanel");
    initResources();
    setObjectName(QStringLiteral("PhSpacePanel"));
    resize(429, 512);
    setWindowTitle(tr("Наборы отчетов"));

    makeAction("actionCreate", "folder_add", tr("Создать"), tr("Создать новый отчёт"), tr("Создать новый набор графиков"));
    makeAction("actionDelete", "trash", tr("Удалить"), tr("Удалить отчёт"), tr("Удалить отчёт"));
    makeAction("actionCopy", "edit-copy", tr("Копировать"), tr("Копировать в буфер обмена"), tr("Копировать отчёт в буфер обмена"));
    makeAction("actionPaste", "edit-paste", tr("Вставить"), tr("Вставить из буфера обмена"), tr("Вставить модель из буфера обмена"));
    makeAction("actionCut", "edit-cut", tr("Вырезать"), tr("Вырезать в буфер обмена"), tr("Вырезать отчёт в буфер обмена"));
    makeAction("actionUpOrder", "arrow-up", tr("Вверх"), tr("Переместить на строку вверх"), tr("Переместить модель на строку вверх"));
    makeAction("actionDownOrder", "arrow-down", tr("Вниз"), tr("Переместить на строку вниз"), tr("Переместить модель на строку вниз"));
    makeAction("actionSaveToFile", "disk", tr("Сохранить в файле..."), tr("Сохранить в файле"), tr("Сохранить модель в файле"));
    makeAction("actionSaveToRepository", "disk-globe", tr("Сохранить в репозитории..."), tr("Сохранить в репозитории"),
               tr("Сохранить модель в репозитории"));
    makeAction("actionLoadFromFile", "folder-open", tr("Загрузить из файла..."), tr("Загрузить из файла"), tr("Загрузить модель из файла"));
    makeAction("actionLoadFromRepository", "folder-open-globe", tr("Загрузить из репозитория..."), tr("Загрузить из репозитория"),
               tr("Загрузить модель из репозитория"));
    makeAction("actionProperty", "property", tr("Свойства"), tr("Показать свойства"), tr("Показать свойства модели"));
    makeAction("actionSaveToXml", "page_xml", tr("Сохранить в XML..."), tr("Сохранить объект в XML"), {});
    makeAction("actionPublishToWeb", nullptr, tr("Опубликовать на WEB сервере..."), tr("Опубликовать на WEB сервере"), {});
    makeAction("actionPublishToServer", nullptr, tr("Отправить на сервер обновлений..."), tr("Отправить на сервер обновлений..."), {});
    makeAction("actionCreateRoot", "folder_add", tr("Создать"), tr("Создать новый отчёт"), tr("Создать новый отчёт в корне"));
    makeAction("actionLoadRootFromFile", "folder-open", tr("Загрузить из файла..."), tr("Загрузить из файла"),
               tr("Загрузить отчёт из файла в корне"));
    makeAction("actionLoadRootFromRepository", "folder-open-globe", tr("Загрузить из репозитория..."), tr("Загрузитьиз репозитория"),
               tr("Загрузить отчёт из репозитория в корень"));
    makeAction("actionPasteRoot", "edit-paste", tr("Вставить"), tr("Вставить из буфера обмена"), tr("Вставить отчёт из буфера обмена в корень"));
    makeAction("actionFind", "find", tr("Поиск"), tr("Поиск отчёта"), tr("Поиск отчёта по имени"));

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
    auto* spring = new QFrame(m_toolBar);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spring);
    m_toolBar->addAction(action("actionFind"));

    m_findWidget = new PhModelFindWidget(m_space, this);
    action("actionFind")->setMenu(m_findWidget);
    if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action("actionFind")))) {
        button->setPopupMode(QToolButton::InstantPopup);
        button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{width: 0px;}"));
    }

    m_model = new phm::SpaceModel(m_space, this);
    m_filterModel = new PhSpaceFilterModel(this);
    m_filterModel->setSourceModel(m_model);
    m_view->setModel(m_filterModel);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->sortByColumn(0, Qt::AscendingOrder);

    const bool repository = !m_space->getAddressRepositoryServer().isEmpty();
    const bool web = !m_space->getAddressHttpGate().isEmpty();
    for (const char* name : {"actionLoadFromRepository", "actionSaveToRepository", "actionLoadRootFromRepository"})
        action(QLatin1String(name))->setVisible(repository);
    action("actionPublishToWeb")->setVisible(web);
    action("actionPublishToServer")->setVisible(applicationConfig().useUpdateServer());

    for (QAction* a : m_actions) {
        const QByteArray slot = "1" + a->objectName().toLatin1() + "()";
        if (a->objectName() != QLatin1String("actionFind"))
            connect(a, SIGNAL(triggered()), this, slot.constData());
    }
    connect(m_model, &phm::SpaceModel::selectItem, this, &PhSpacePanel::selectItem);
    connect(m_model, &phm::SpaceModel::unselectItem, this, &PhSpacePanel::unselectItem);
    connect(m_view, &QWidget::customContextMenuRequested, this, &PhSpacePanel::contextMenu);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &PhSpacePanel::currentChanged);
    if (QApplication::clipboard())
        connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &PhSpacePanel::updateUI);
    connect(m_space, &phm::Space::levelAccessChanged, this, &PhSpacePanel::updateUI);
    updateUI();
}

PhSpacePanel::~PhSpacePanel() = default;

QAction* PhSpacePanel::makeAction(const char* name, const char* icon, const QString& text, const QString& toolTip,
                                  const QString& statusTip)
{
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    if (icon)
        a->setIcon(QIcon(QStringLiteral(":/Resources/%1.png").arg(QLatin1String(icon))));
    a->setText(text);
    a->setToolTip(toolTip);
    a->setStatusTip(statusTip);
    m_actions.append(a);
    return a;
}

QAction* PhSpacePanel::action(const QString& name) const
{
    for (QAction* a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QList<QAction*> PhSpacePanel::contextActions() const
{
    QList<QAction*> out;
    for (const char* name : {"actionCreate", "actionLoadFromFile", "actionLoadFromRepository", "", "actionCopy", "actionPaste",
                             "actionCut", "actionDelete", "", "actionSaveToFile", "actionSaveToRepository",
                             "actionPublishToServer", "", "actionSaveToXml", "actionPublishToWeb", "", "actionProperty"})
        out.append(*name ? action(QLatin1String(name)) : nullptr);
    return out;
}

phm::Model* PhSpacePanel::selectedModel() const
{
    const QModelIndex source = m_filterModel->mapToSource(m_view->currentIndex());
    return source.isValid() ? static_cast<phm::Model*>(source.internalPointer()) : nullptr;
}

void PhSpacePanel::updateUI()
{
    const bool user = m_space->isLevelAdvancedUser();
    const bool admin = m_space->isLevelAdministrator();
    const bool current = selectedModel() != nullptr;
    const bool repository = !m_space->getAddressRepositoryServer().isEmpty();
    const bool web = !m_space->getAddressHttpGate().isEmpty();
    const bool paste = clipboardHasModel(m_space);
    for (const char* name : {"actionCreateRoot", "actionLoadRootFromFile", "actionCreate", "actionLoadFromFile"})
        action(QLatin1String(name))->setEnabled(user);
    for (const char* name : {"actionLoadRootFromRepository", "actionLoadFromRepository"})
        action(QLatin1String(name))->setEnabled(user && repository);
    for (const char* name : {"actionPasteRoot", "actionPaste"})
        action(QLatin1String(name))->setEnabled(user && paste);
    for (const char* name : {"actionDelete", "actionCut", "actionCopy", "actionSaveToFile", "actionProperty"})
        action(QLatin1String(name))->setEnabled(current && user);
    action("actionSaveToRepository")->setEnabled(current && admin && repository);
    action("actionSaveToXml")->setEnabled(current && admin);
    action("actionPublishToWeb")->setEnabled(current && admin && web);
}

// Under the current report where there is one; at the top level without one.
void PhSpacePanel::actionCreateRoot()
{
    m_space->createModel(nullptr, tr("New report"), true, QCoreApplication::translate("phm::Space", "Create object"));
}
void PhSpacePanel::actionCreate()
{
    m_space->createModel(phm::ModelPtr(selectedModel()), tr("New report"), true,
                         QCoreApplication::translate("phm::Space", "Create object"));
}
void PhSpacePanel::actionDelete()
{
    if (phm::Model* model = selectedModel())
        m_space->deleteModel(phm::ModelPtr(model), false);
}
void PhSpacePanel::actionCopy()
{
    if (phm::Model* model = selectedModel())
        m_space->copyModelToClipboard(phm::ModelPtr(model));
    updateUI();
}
void PhSpacePanel::actionPaste() { m_space->pasteModelFromClipboard(phm::ModelPtr(selectedModel())); }
void PhSpacePanel::actionPasteRoot() { m_space->pasteModelFromClipboard(nullptr); }
void PhSpacePanel::actionCut()
{
    if (phm::Model* model = selectedModel())
        m_space->cutModelToClipboard(phm::ModelPtr(model));
    updateUI();
}
void PhSpacePanel::actionUpOrder()
{
    if (phm::Model* model = selectedModel())
        m_space->upOrderModel(phm::ModelPtr(model));
    updateUI();
}
void PhSpacePanel::actionDownOrder()
{
    if (phm::Model* model = selectedModel())
        m_space->downOrderModel(phm::ModelPtr(model));
    updateUI();
}
void PhSpacePanel::actionSaveToFile()
{
    if (phm::Model* model = selectedModel())
        m_space->saveModelToFile(phm::ModelPtr(model));
}
void PhSpacePanel::actionSaveToRepository()
{
    if (phm::Model* model = selectedModel())
        m_space->saveModelToRepository(phm::ModelPtr(model), QString());
}
void PhSpacePanel::actionLoadFromFile() { m_space->loadModelFromFile(phm::ModelPtr(selectedModel())); }
void PhSpacePanel::actionLoadRootFromFile() { m_space->loadModelFromFile(nullptr); }
void PhSpacePanel::actionLoadFromRepository() { m_space->loadModelFromRepository(phm::ModelPtr(selectedModel())); }
void PhSpacePanel::actionLoadRootFromRepository() { m_space->loadModelFromRepository(nullptr); }
void PhSpacePanel::actionProperty()
{
    if (phm::Model* model = selectedModel()) {
        phm::Space::propertyModel(phm::ModelPtr(model));
        // A renamed report moves to its sorted place.
        m_filterModel->invalidate();
    }
}
void PhSpacePanel::actionSaveToXml()
{
    if (phm::Model* model = selectedModel())
        m_space->saveModelToXML(phm::ModelPtr(model));
}
void PhSpacePanel::actionPublishToWeb()
{
    if (phm::Model* model = selectedModel())
        m_space->saveModelToHttpGate(m_space->getAddressHttpGate(), phm::ModelPtr(model), QString());
}
void PhSpacePanel::actionPublishToServer()
{
    if (phm::Model* model = selectedModel())
        m_space->saveModelToUpdateServer(phm::ModelPtr(model));
}

void PhSpacePanel::currentChanged(const QModelIndex& current, const QModelIndex&)
{
    const QModelIndex source = m_filterModel->mapToSource(current);
    auto* model = source.isValid() ? static_cast<phm::Model*>(source.internalPointer()) : nullptr;
    if (model && model != m_space->currentModel()) {
        qWarning().noquote() << "PhSpacePanel::currentChanged: setCurrentModel " + model->absolutePath(QStringLiteral("\\"));
        m_space->setCurrentModel(phm::ModelPtr(model), true);
    }
    updateUI();
}

void PhSpacePanel::selectItem(const QModelIndex& item)
{
    auto* model = item.isValid() ? static_cast<phm::Model*>(item.internalPointer()) : nullptr;
    qDebug().noquote() << "PhSpacePanel::selectItem " + (model ? model->name() : QString());
    m_view->selectionModel()->setCurrentIndex(m_filterModel->mapFromSource(item),
                                              QItemSelectionModel::Select | QItemSelectionModel::Current);
}

void PhSpacePanel::unselectItem(const QModelIndex&) { m_view->selectionModel()->clearSelection(); }

void PhSpacePanel::contextMenu(const QPoint& point)
{
    QMenu menu(this);
    for (QAction* a : contextActions()) {
        if (a)
            menu.addAction(a);
        else
            menu.addSeparator();
    }
    menu.exec(m_view->viewport()->mapToGlobal(point));
}

} // namespace report

/*
 * Turns a viewer's menu and toolbar actions into operations on a model space, and keeps the view's
 * current row and the space's current model in step. Actions are found by object name, which also
 * names the slot they trigger. Most slots take the set from selectedModel, which maps the view's
 * index back to the space's item model, and pass it to the space. A derived panel makes its
 * actions with addAction, then calls connectActions, and calls setView once its view has a model.
 */
#include "modelspace/phsetpanel.h"

#include "core/types/corelog.h"
#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>

namespace phm {
inline namespace PHM_GENERATION {

// Only connects here and does not compute the actions' state: updateUI calls levelAllows, which is
// pure virtual in this class and must not run before the derived object is built. The space is not
// owned by the panel.
SetSpacePanel::SetSpacePanel(Space* space, QWidget* parent) : QDockWidget(parent), m_space(space)
{
    ULVO_ASSERT(m_space, "SetSpacePanel::SetSpacePanel");
    if (QApplication::clipboard())
        connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &SetSpacePanel::updateUI);
    connect(m_space, &Space::levelAccessChanged, this, &SetSpacePanel::updateUI);
}

SetSpacePanel::~SetSpacePanel() = default;

QAction* SetSpacePanel::addAction(const char* name, const char* icon, const QString& text, const QString& toolTip,
                                  const QString& statusTip)
{
    // The panel is the parent, so Qt deletes the action with it; m_actions only lists the
    // pointers.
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

QAction* SetSpacePanel::action(const QString& name) const
{
    for (QAction* a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void SetSpacePanel::connectActions(const QStringList& except)
{
    for (QAction* a : m_actions) {
        if (except.contains(a->objectName()))
            continue;
        // The leading "1" is the code that Qt's SLOT() macro puts before a signature: "actionCut"
        // becomes "1actionCut()". The lookup skips that character. metaObject() is virtual, so
        // slots declared in a derived panel are found too, and a name without a slot is left
        // unconnected. A second run would connect each action again and trigger its slot twice.
        const QByteArray slot = "1" + a->objectName().toLatin1() + "()";
        if (metaObject()->indexOfSlot(slot.constData() + 1) >= 0)
            connect(a, SIGNAL(triggered()), this, slot.constData());
    }
}

void SetSpacePanel::setView(QAbstractItemView* view)
{
    m_view = view;
    // The view needs its model before this point: setModel gives a view a new selection model, and
    // this connection would stay with the old one.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &SetSpacePanel::currentChanged);
}

Model* SetSpacePanel::selectedModel() const
{
    if (!m_view)
        return nullptr;
    // The mapping must come first, because internalPointer holds a Model only in an index of the
    // space's own item model, not in a proxy's.
    const QModelIndex source = toSpaceIndex(m_view->currentIndex());
    return source.isValid() ? static_cast<Model*>(source.internalPointer()) : nullptr;
}

bool SetSpacePanel::clipboardHasModel() const
{
    const QMimeData* data = QApplication::clipboard() ? QApplication::clipboard()->mimeData() : nullptr;
    return data && data->hasFormat(m_space->mimeType());
}

void SetSpacePanel::updateUI()
{
    const bool user = levelAllows();
    const bool admin = m_space->isLevelAdministrator();
    const bool current = selectedModel() != nullptr;
    const bool repository = !m_space->getAddressRepositoryServer().isEmpty();
    const bool web = !m_space->getAddressHttpGate().isEmpty();
    const bool paste = clipboardHasModel();
    // A name the viewer made no action for is passed over, so a panel may offer just some of them.
    auto enable = [this](const char* name, bool on) {
        if (QAction* a = action(QLatin1String(name)))
            a->setEnabled(on);
    };
    for (const char* name : {"actionCreateRoot", "actionLoadRootFromFile", "actionCreate", "actionLoadFromFile"})
        enable(name, user);
    for (const char* name : {"actionLoadRootFromRepository", "actionLoadFromRepository"})
        enable(name, user && repository);
    for (const char* name : {"actionPasteRoot", "actionPaste"})
        enable(name, user && paste);
    // These need a current set as well as the level: with the level granted but no row current,
    // actionCreate is enabled and actionCut is not.
    for (const char* name : {"actionDelete", "actionCut", "actionCopy", "actionSaveToFile", "actionProperty"})
        enable(name, current && user);
    enable("actionSaveToRepository", current && admin && repository);
    enable("actionSaveToXml", current && admin);
    enable("actionPublishToWeb", current && admin && web);
}

void SetSpacePanel::actionCreateRoot() { m_space->createModel(nullptr, newModelName(), true, createCaption()); }
// With no current set this passes a null parent, as actionCreateRoot does.
void SetSpacePanel::actionCreate() { m_space->createModel(ModelPtr(selectedModel()), newModelName(), true, createCaption()); }
void SetSpacePanel::actionDelete()
{
    if (Model* model = selectedModel())
        m_space->deleteModel(ModelPtr(model), false);
}
void SetSpacePanel::actionCopy()
{
    if (Model* model = selectedModel())
        m_space->copyModelToClipboard(ModelPtr(model));
    updateUI();
}
void SetSpacePanel::actionPaste() { m_space->pasteModelFromClipboard(ModelPtr(selectedModel())); }
void SetSpacePanel::actionPasteRoot() { m_space->pasteModelFromClipboard(nullptr); }
void SetSpacePanel::actionCut()
{
    if (Model* model = selectedModel())
        m_space->cutModelToClipboard(ModelPtr(model));
    updateUI();
}
void SetSpacePanel::actionUpOrder()
{
    if (Model* model = selectedModel())
        m_space->upOrderModel(ModelPtr(model));
    updateUI();
}
void SetSpacePanel::actionDownOrder()
{
    if (Model* model = selectedModel())
        m_space->downOrderModel(ModelPtr(model));
    updateUI();
}
void SetSpacePanel::actionSaveToFile()
{
    if (Model* model = selectedModel())
        m_space->saveModelToFile(ModelPtr(model));
}
void SetSpacePanel::actionSaveToRepository()
{
    if (Model* model = selectedModel())
        m_space->saveModelToRepository(ModelPtr(model), QString());
}
void SetSpacePanel::actionLoadFromFile() { m_space->loadModelFromFile(ModelPtr(selectedModel())); }
void SetSpacePanel::actionLoadRootFromFile() { m_space->loadModelFromFile(nullptr); }
void SetSpacePanel::actionLoadFromRepository() { m_space->loadModelFromRepository(ModelPtr(selectedModel())); }
void SetSpacePanel::actionLoadRootFromRepository() { m_space->loadModelFromRepository(nullptr); }
void SetSpacePanel::actionProperty()
{
    if (Model* model = selectedModel())
        Space::propertyModel(ModelPtr(model));
}
void SetSpacePanel::actionSaveToXml()
{
    if (Model* model = selectedModel())
        m_space->saveModelToXML(ModelPtr(model));
}
void SetSpacePanel::actionPublishToWeb()
{
    // The gate's address is read when the action runs, so a change made since the last updateUI is
    // used.
    if (Model* model = selectedModel())
        m_space->saveModelToHttpGate(m_space->getAddressHttpGate(), ModelPtr(model), QString());
}
void SetSpacePanel::actionPublishToServer()
{
    if (Model* model = selectedModel())
        m_space->saveModelToUpdateServer(ModelPtr(model));
}

void SetSpacePanel::currentChanged(const QModelIndex& current, const QModelIndex&)
{
    const QModelIndex source = toSpaceIndex(current);
    auto* model = source.isValid() ? static_cast<Model*>(source.internalPointer()) : nullptr;
    // Nothing is sent when the space already has this model as current. selectItem also ends up
    // here through the selection model, and the test keeps that change from going back to the
    // space.
    if (model && model != m_space->currentModel()) {
        qWarning().noquote() << "PhSpacePanel::currentChanged: setCurrentModel " + model->absolutePath(QStringLiteral("\\"));
        m_space->setCurrentModel(ModelPtr(model), true);
    }
    // Runs for an invalid index too, so that the actions needing a current set are switched off
    // when there is none.
    updateUI();
}

void SetSpacePanel::selectItem(const QModelIndex& item)
{
    auto* model = item.isValid() ? static_cast<Model*>(item.internalPointer()) : nullptr;
    qDebug().noquote() << "PhSpacePanel::selectItem " + (model ? model->name() : QString());
    // The given index belongs to the space's model. If a proxy hides the set, the mapped index is
    // invalid and the view keeps its present selection.
    const QModelIndex shown = fromSpaceIndex(item);
    if (!m_view || !shown.isValid())
        return;
    m_view->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::Select | QItemSelectionModel::Current);
}

void SetSpacePanel::unselectItem(const QModelIndex&)
{
    if (m_view)
        m_view->selectionModel()->clearSelection();
}

void execActionMenu(QWidget* parent, const QList<QAction*>& actions, const QPoint& globalPos)
{
    // The menu lives only for this call. Adding an action to it does not transfer ownership, so
    // the actions outlast it.
    QMenu menu(parent);
    for (QAction* a : actions) {
        if (a)
            menu.addAction(a);
        else
            menu.addSeparator();
    }
    menu.exec(globalPos);
}

} // namespace PHM_GENERATION
} // namespace phm

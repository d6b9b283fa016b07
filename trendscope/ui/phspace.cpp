/*
 * Joins the generic model space to the oscilloscope's sets and provides the tree panel through
 * which a user works on them. The space half builds file filters and moves a set's content between
 * legacy storage, current storage and XML, each time by way of a Model restored for that one call.
 * In the panel half, actions come from a table and are looked up by name; their slots hand the
 * current set, or a null pointer for the root, to the space. updateUI recomputes what is enabled
 * and visible, and runs after a change of access level, clipboard, current item, space or
 * configuration.
 */
#include "trendscope/ui/phspace.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/projectconfig.h"
#include "modelspace/phmodel.h"
#include "modelspace/phmodelfindwidget.h"
#include "modelspace/phsetpanel.h"
#include "platform/storage/storage.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/actiontable.h"
#include "trendscope/ui/oscillographxml.h"
#include "trendscope/ui/uiresources.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QGridLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace trendscope {

// ---- the space -----------------------------------------------------------------------------

PhSpace::PhSpace(const phm::SpaceCreateContext& context, QObject* device, const QString& executable) : phm::Space(context, device)
{
    // An empty executable skips the file association, so the space can be created without
    // registering anything.
    if (!executable.isEmpty())
        registerAssociateFileSuffics(executable, 0);
}

// With masksOnly the result is the bare mask, otherwise a titled filter as Qt's file dialogs
// expect. For a suffix "abc" that is "*.abc" or "Graphics (*.abc)", the title being translated.
QString PhSpace::fileFilter(bool masksOnly) const
{
    if (masksOnly)
        return QStringLiteral("*.%1").arg(strStorageSuffics());
    return tr("Graphics") + QStringLiteral(" (*.%1)").arg(strStorageSuffics());
}

QString PhSpace::openFileFilter(bool masksOnly)
{
    QString filter = fileFilter(masksOnly);
    // Only an administrator is offered the legacy suffix as well. The separator follows the form:
    // a comma between bare masks, as in "*.abc,*.Oscillograph", and ";;" between titled filters,
    // which is how Qt splits entries in a file dialog.
    if (isLevelAdministrator()) {
        if (masksOnly)
            filter += QStringLiteral(",*.Oscillograph");
        else
            filter += QStringLiteral(";;") + tr("Graphics") + QStringLiteral(" v1 (*.Oscillograph)");
    }
    return filter;
}

void PhSpace::convertModelContent(const phm::ModelPtr& set, CStoragePersist* legacyStorage)
{
    // The order matters: GetStorage is called only once legacyStorage is known to be non-null, and
    // its result is dereferenced below. On any null the set is left untouched.
    if (!set || !legacyStorage || !legacyStorage->GetStorage())
        return;
    // The set is only read and written again: it is not bound, so its graphs open no value
    // source and ask for no history.
    ModelPtr model(Model::restoreFromLegacyStorage(*legacyStorage->GetStorage()));
    // If nothing could be restored, nothing is saved, and the set keeps the content it had before
    // the call.
    if (model)
        Model::saveToStorage(set.get(), model.get());
}

void PhSpace::writeModelXml(const phm::ModelPtr& set, QXmlStreamWriter* xml)
{
    if (!set || !xml)
        return;
    // The restored model needs no null check, because the writer accepts null and then writes an
    // element without graphs. Its answer is ignored since it is true in every case.
    ModelPtr model(Model::restoreFromStorage(set.get()));
    OscillographXmlWriter(xml, model.get()).write();
}

// ---- the tree of sets ----------------------------------------------------------------------

void enableForLevel(QAction* action, bool enabled, bool levelRefuses, const LevelAccess& needed, const LevelAccess& held)
{
    // The enabled state and the refusal text are separate inputs. An action may be grey for
    // another reason, such as no current set, and must then not blame the access level.
    action->setEnabled(enabled);
    LevelAccess::showRefusal(action, levelRefuses ? LevelAccess::neededText(needed, held) : QString(), LevelAccess::RefusalTip::Append);
}

// Builds the panel in a fixed order: model and widgets first, then the actions, then the toolbar
// that looks them up, and last the connections and the first updateUI.
PhSpaceContent::PhSpaceContent(QWidget* parent) : QWidget(parent)
{
    initUiResources();
    m_model = new PhSpaceModel(this);
    setObjectName(QStringLiteral("PhSpaceContent"));
    resize(248, 551);
    setWindowTitle(tr("PhSpaceContent"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    grid->addWidget(m_toolBar, 0, 0);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("treeView"));
    m_tree->setFrameShape(QFrame::NoFrame);
    // Editing starts by the edit key or from actionRename. A double click is left free for
    // itemDoubleClicked, which is also why expanding on double click is turned off below.
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_tree->setAlternatingRowColors(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setSortingEnabled(true);
    m_tree->setAnimated(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->header()->setVisible(true);
    grid->addWidget(m_tree, 1, 0);
    // The actions must be in m_actions before the toolbar is filled, because action() searches
    // that list.
    for (const ActionRow& row : kSpaceActionRows) {
        QAction* a = makeAction(this, row);
        translateAction(a, row, staticMetaObject.className());
        m_actions.append(a);
    }
    m_toolBar->addAction(action("actionCreateRoot"));
    m_toolBar->addSeparator();
    m_toolBar->addAction(action("actionLoadRootFromFile"));
    m_toolBar->addAction(action("actionLoadRootFromRepository"));
    m_toolBar->addSeparator();
    m_toolBar->addAction(action("actionCopy"));
    m_toolBar->addAction(action("actionPasteRoot"));
    m_toolBar->addAction(action("actionCut"));
    m_toolBar->addAction(action("actionDelete"));
    // This empty expanding widget takes up the spare width and so pushes actionFind to the far end
    // of the toolbar.
    auto* stretch = new QWidget(m_toolBar);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(stretch);
    m_toolBar->addAction(action("actionFind"));

    // The model has to be set before the selectionModel connection below: setModel gives the view
    // a new selection model, and a connection to an earlier one would not see later changes.
    m_tree->setModel(m_model);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    connect(m_model, &phm::SpaceModel::selectItem, this, &PhSpaceContent::selectItem);
    connect(m_model, &phm::SpaceModel::unselectItem, this, &PhSpaceContent::unselectItem);
    connect(m_tree, &QTreeView::doubleClicked, this, &PhSpaceContent::itemDoubleClicked);
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &PhSpaceContent::showContextMenu);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &PhSpaceContent::currentChanged);
    struct Handler {
        ActionName name;
        void (PhSpaceContent::*slot)();
    };
    // Pairs action names with slots. A new action needs a row here as well as in kSpaceActionRows
    // to do anything when triggered. actionFind has no entry, since setSpace gives it a menu
    // instead.
    static const Handler handlers[] = {
        {"actionCreate", &PhSpaceContent::actionCreate},
        {"actionDelete", &PhSpaceContent::actionDelete},
        {"actionCopy", &PhSpaceContent::actionCopy},
        {"actionPaste", &PhSpaceContent::actionPaste},
        {"actionCut", &PhSpaceContent::actionCut},
        {"actionSaveToFile", &PhSpaceContent::actionSaveToFile},
        {"actionSaveToRepository", &PhSpaceContent::actionSaveToRepository},
        {"actionLoadFromFile", &PhSpaceContent::actionLoadFromFile},
        {"actionLoadFromRepository", &PhSpaceContent::actionLoadFromRepository},
        {"actionProperty", &PhSpaceContent::actionProperty},
        {"actionSaveToXml", &PhSpaceContent::actionSaveToXml},
        {"actionPublishToWeb", &PhSpaceContent::actionPublishToWeb},
        {"actionPublishToServer", &PhSpaceContent::actionPublishToServer},
        {"actionCreateRoot", &PhSpaceContent::actionCreateRoot},
        {"actionLoadRootFromFile", &PhSpaceContent::actionLoadRootFromFile},
        {"actionLoadRootFromRepository", &PhSpaceContent::actionLoadRootFromRepository},
        {"actionPasteRoot", &PhSpaceContent::actionPasteRoot},
        {"actionRename", &PhSpaceContent::actionRename},
    };
    for (const auto& [name, handler] : handlers)
        connect(action(name), &QAction::triggered, this, handler);
    // The clipboard is watched because the paste actions depend on what format it holds, and that
    // may change while another application is in use.
    if (QGuiApplication::clipboard())
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &PhSpaceContent::updateUI);
    updateUI();
}

PhSpaceContent::~PhSpaceContent() = default;

// A separator name gives null rather than a search, and contextActions relies on this to mark the
// breaks between its groups.
QAction* PhSpaceContent::action(ActionName name) const { return name.isSeparator() ? nullptr : findAction(m_actions, name.c_str()); }

QAction* PhSpaceContent::find(const char* name) const { return findAction(m_actions, name); }

QList<QAction*> PhSpaceContent::contextActions() const
{
    QList<QAction*> list;
    // The order here is the order of the menu. The empty names become null entries in the list, so
    // code walking the result must expect them.
    for (const ActionName name : std::initializer_list<ActionName>{"actionCreate", "", "actionCopy", "actionCut", "actionPaste", "actionRename", "", "actionDelete", "",
                             "actionLoadFromFile", "actionLoadFromRepository", "actionSaveToFile", "actionSaveToRepository",
                             "actionPublishToServer", "", "actionSaveToXml", "actionPublishToWeb", "", "actionProperty"})
        list.append(action(name));
    return list;
}

phm::Space* PhSpaceContent::space() const { return m_model->space(); }

phm::Model* PhSpaceContent::modelAt(const QModelIndex& index) const
{
    // The model check must come before the cast: internalPointer means a phm::Model only for
    // indexes made by m_model. An invalid or foreign index gives null, and callers use that as "no
    // set".
    return index.isValid() && index.model() == m_model ? static_cast<phm::Model*>(index.internalPointer()) : nullptr;
}

phm::Model* PhSpaceContent::currentModel() const { return modelAt(m_tree->currentIndex()); }

void PhSpaceContent::setSpace(phm::Space* space)
{
    // Setting the same space again is logged but still carried out in full. The disconnect below
    // keeps that harmless: without it levelAccessChanged would be connected twice and updateUI
    // would run twice per change.
    if (space == m_model->space())
        qWarning("phmSpace is not change (file: %s line: %d func: PhSpaceContent::setSpace)", __FILE__, __LINE__);
    // This has to come before m_model takes the new space, as the old one is reachable only
    // through m_model. Afterwards the old space no longer triggers updateUI.
    if (m_model->space())
        m_model->space()->disconnect(this);
    m_model->setSpace(space);
    // The find menu is built for one space, so it goes with the old one. Deleting null is fine on
    // the first call, and the action gets a new menu or none just below.
    delete m_find;
    m_find = nullptr;
    QAction* find = action("actionFind");
    if (space) {
        m_find = new ::PhModelFindWidget(space, this);
        find->setMenu(m_find);
        // A click opens the find menu at once, since the action has no slot of its own. The style
        // sheet hides the arrow that Qt would draw on a button with a menu.
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(find))) {
            button->setPopupMode(QToolButton::InstantPopup);
            button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{width: 0px;}"));
        }
        connect(space, &phm::Space::levelAccessChanged, this, &PhSpaceContent::updateUI);
    } else {
        find->setMenu(nullptr);
    }
    updateUI();
}

void PhSpaceContent::setApplicationConfig(const ApplicationConfig* config)
{
    // The pointer is kept and read again at each updateUI, so the object must stay valid while it
    // is set. Null is allowed and leaves both server features on.
    m_config = config;
    updateUI();
}

// Recomputes the states from scratch, so it can be called at any time and in any order with the
// other setters. Without a space the flags below are all false, which greys the level-bound
// actions and hides the server ones.
void PhSpaceContent::updateUI()
{
    phm::Space* s = m_model->space();
    const bool advanced = s && s->isLevelAdvancedUser();
    const bool admin = s && s->isLevelAdministrator();
    // Both the clipboard and its mime data can be null, hence the two checks before hasFormat is
    // asked.
    const QMimeData* mime = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    const bool canPaste = s && mime && mime->hasFormat(s->mimeType());
    // A missing configuration counts as permission, a missing space does not. With a space and no
    // m_config this is true; with no space it is false whatever the configuration says.
    const bool useRepository = s && (!m_config || m_config->useRepositoryServer());
    const bool useUpdate = s && (!m_config || m_config->useUpdateServer());
    const bool cur = currentModel() != nullptr;
    // A grey action that the level of access holds back says which level it needs.
    const LevelAccess held = s ? s->levelAccess() : LevelAccess();
    // These two levels serve only the wording of the refusal. Whether the user's level suffices is
    // decided by the space's own isLevel answers above, so the two must be kept in step.
    const LevelAccess advancedLevel(ERTLevelAccess(1)), adminLevel(ERTLevelAccess(4));
    // The refusal depends on the level alone, not on the enabled flag. For an advanced user with
    // no current set, actionDelete gets enabled = false and levelRefuses = false, so it is grey
    // without a level hint; below that level it is grey with one. With no space there is no hint
    // either.
    auto needsAdvanced = [&](ActionName name, bool enabled) { enableForLevel(action(name), enabled, s && !advanced, advancedLevel, held); };
    auto needsAdmin = [&](ActionName name, bool enabled) { enableForLevel(action(name), enabled, s && !admin, adminLevel, held); };
    needsAdvanced("actionCreateRoot", advanced);
    needsAdvanced("actionPasteRoot", advanced);
    needsAdvanced("actionCreate", advanced);
    needsAdvanced("actionDelete", cur && advanced);
    needsAdvanced("actionCut", cur && advanced);
    needsAdvanced("actionCopy", cur && advanced);
    needsAdvanced("actionPaste", advanced && canPaste);
    needsAdvanced("actionPasteRoot", advanced && canPaste);
    needsAdvanced("actionLoadRootFromFile", advanced);
    needsAdvanced("actionLoadRootFromRepository", advanced && useRepository);
    // Where the configuration turns the repository off, its actions disappear instead of staying
    // grey, as no change of level could bring them back.
    action("actionLoadRootFromRepository")->setVisible(useRepository);
    needsAdvanced("actionLoadFromFile", advanced);
    needsAdvanced("actionLoadFromRepository", advanced && useRepository);
    action("actionLoadFromRepository")->setVisible(useRepository);
    needsAdvanced("actionSaveToFile", cur && advanced);
    needsAdmin("actionSaveToRepository", cur && admin && useRepository);
    action("actionSaveToRepository")->setVisible(useRepository);
    needsAdmin("actionSaveToXml", cur && admin);
    needsAdmin("actionPublishToWeb", cur && admin);
    action("actionPublishToWeb")->setVisible(useRepository);
    // Only the visibility is set here; the enabled state is not tied to a level or to a current
    // set, so the slot itself checks for a set.
    action("actionPublishToServer")->setVisible(useUpdate);
    needsAdvanced("actionProperty", cur && advanced);
}

void PhSpaceContent::actionCreate()
{
    // There is no check for a current set, in line with updateUI, which enables creating, loading
    // and pasting on the access level without asking for one.
    if (phm::Space* s = space())
        s->createModel(current(), tr("New set"), true, tr("Create set"));
}

void PhSpaceContent::actionCreateRoot()
{
    // The null ModelPtr asks for a set at the root, with no parent. The panel is shown only if a
    // set was really created, so a failed or cancelled attempt does not bring up a hidden panel.
    if (phm::Space* s = space())
        if (s->createModel(phm::ModelPtr(), tr("New set"), true, tr("Create set")))
            show();
}

void PhSpaceContent::actionLoadFromFile()
{
    if (phm::Space* s = space())
        s->loadModelFromFile(current());
}

void PhSpaceContent::actionLoadRootFromFile()
{
    if (phm::Space* s = space())
        if (s->loadModelFromFile(phm::ModelPtr()))
            show();
}

void PhSpaceContent::actionLoadFromRepository()
{
    if (phm::Space* s = space())
        s->loadModelFromRepository(current());
}

void PhSpaceContent::actionLoadRootFromRepository()
{
    if (phm::Space* s = space())
        if (s->loadModelFromRepository(phm::ModelPtr()))
            show();
}

void PhSpaceContent::actionPaste()
{
    if (phm::Space* s = space())
        s->pasteModelFromClipboard(current());
}

void PhSpaceContent::actionPasteRoot()
{
    if (phm::Space* s = space())
        s->pasteModelFromClipboard(phm::ModelPtr());
}

void PhSpaceContent::actionCopy()
{
    // Slots that work on an existing set test for it again instead of trusting the grey state,
    // since an action may be triggered while none is current.
    if (phm::Space* s = space(); s && currentModel())
        s->copyModelToClipboard(current());
}

void PhSpaceContent::actionCut()
{
    if (phm::Space* s = space(); s && currentModel())
        s->cutModelToClipboard(current());
}

void PhSpaceContent::actionDelete()
{
    if (phm::Space* s = space(); s && currentModel())
        s->deleteModel(current(), false);
}

void PhSpaceContent::actionRename()
{
    // Calling edit() directly opens the in-place editor regardless of the tree's edit triggers.
    // The index is checked first because Qt would answer an invalid one with a warning.
    if (m_tree->currentIndex().isValid())
        m_tree->edit(m_tree->currentIndex());
}

void PhSpaceContent::actionProperty()
{
    // propertyModel is static, so unlike its neighbours this slot needs a current set but no space
    // pointer.
    if (currentModel())
        phm::Space::propertyModel(current());
}

void PhSpaceContent::actionSaveToFile()
{
    if (phm::Space* s = space(); s && currentModel())
        s->saveModelToFile(current());
}

void PhSpaceContent::actionSaveToRepository()
{
    if (phm::Space* s = space(); s && currentModel())
        s->saveModelToRepository(current(), QString());
}

void PhSpaceContent::actionSaveToXml()
{
    if (phm::Space* s = space(); s && currentModel())
        s->saveModelToXML(current());
}

void PhSpaceContent::actionPublishToServer()
{
    // A set to send is needed; the update server's own rights check decides and its refusal is
    // shown by the space.
    if (phm::Space* s = space(); s && currentModel())
        s->saveModelToUpdateServer(current());
}

void PhSpaceContent::actionPublishToWeb()
{
    // The gate's address is read from the space's configuration at each call rather than kept in
    // the panel.
    if (phm::Space* s = space(); s && currentModel())
        s->saveModelToHttpGate(s->config().addressHttpGate(), current(), QString());
}

void PhSpaceContent::showContextMenu(const QPoint& pos)
{
    // The position arrives in viewport coordinates, as with any Qt scroll area. Mapping it through
    // the tree itself would shift the menu by the height of the header. The actions apply to the
    // current set; the position only places the menu.
    phm::execActionMenu(this, contextActions(), m_tree->viewport()->mapToGlobal(pos));
}

void PhSpaceContent::selectItem(const QModelIndex& item)
{
    // Moving the current index, not just the selection, makes the selection model emit
    // currentChanged, so a set chosen by the model reaches listeners and updateUI just like one
    // chosen by a click.
    m_tree->selectionModel()->setCurrentIndex(item, QItemSelectionModel::Select | QItemSelectionModel::Current);
}

// Clears only the highlight. The current index stays where it is, so currentModel keeps its answer
// and currentChanged is not raised.
void PhSpaceContent::unselectItem(const QModelIndex&) { m_tree->selectionModel()->clearSelection(); }

void PhSpaceContent::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Either pointer may be null, for instance the previous one at the first selection. The tree
    // already reports the new index when this slot runs, so updateUI sees the new set.
    emit currentModelChanged(modelAt(current), modelAt(previous));
    updateUI();
}

void PhSpaceContent::itemDoubleClicked(const QModelIndex& index)
{
    // An index that leads to no set is dropped here, so receivers of modelDoubleClicked get a
    // non-null pointer.
    if (phm::Model* m = modelAt(index))
        emit modelDoubleClicked(m);
}

} // namespace trendscope

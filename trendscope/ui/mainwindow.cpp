/*
 * Builds the main window of the trend viewer and connects it to a device's space of graph sets.
 * The form creates the actions, menus, tabbed area and two dock panels; the window then restores
 * its settings and connects the signals, and opens the current set once the event loop runs. A set
 * is shown in a sub-window holding one frame, and the window's menu actions are passed on to
 * whichever frame is active, whose state is mirrored back into them. Access level travels from the
 * devices widget to the space, and the space's own signal refreshes title, actions and status bar.
 * Without a device there is no space, so code that needs it checks for null first.
 */
#include "trendscope/ui/mainwindow.h"

#include "core/plugin/managerparameterinterface.h"
#include "modelspace/phmodel.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/replacefile.h"
#include "platform/winreg/regsettings.h"
#include "trendscope/model/group.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/graphicsframe.h"
#include "trendscope/ui/graphicsview.h"
#include "trendscope/ui/phspace.h"
#include "trendscope/ui/uiresources.h"
#include "trendscope/ui/valuescontent.h"
#include "widgets/devices/devicespanel.h"
#include "widgets/fullscreentoggle.h"
#include "widgets/small/aboutbox.h"
#include "widgets/small/customstatusbar.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>
#include <QShortcut>
#include <QSvgGenerator>
#include <QTabBar>
#include <QTimer>

#include <cstring>
#include <vector>

namespace trendscope {

namespace {

// The window's own actions, then one of each of the frame's, the same but for the picture of
// Delete: the waste bin here where the frame's tool bar shows a cross.
const std::vector<ActionRow>& windowRows()
{
    // Built on the first call and kept for the life of the program, so build() and translate()
    // walk the same rows in the same order.
    static const std::vector<ActionRow> rows = [] {
        std::vector<ActionRow> all(std::begin(kWindowActionRows), std::end(kWindowActionRows));
        constexpr GraphicsFrameForm::Name kDelete = "actionDelete";
        for (ActionRow row : kFrameActionRows) {
            // The loop variable is a copy of the row, so the new icon stays in this list and the
            // frame's own table keeps its picture.
            if (std::strcmp(row.name, kDelete.c_str()) == 0)
                row.icon = ":/Resources/trash.png";
            all.push_back(row);
        }
        return all;
    }();
    return rows;
}

// Written and read blocks both use this number. Were it left to the default, a block stored under
// one Qt release could be read differently under another.
constexpr int kStreamVersion = 17; // QDataStream::Qt_5_6

// The context is fixed as "MainWindow", the same name handed to translateAction() below, so titles
// and action texts are looked up together. Text without a translation comes back unchanged.
QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

void fillMenu(QMenu* menu, const MainWindowForm& form, std::initializer_list<MainWindowForm::Name> names)
{
    // Keeps the order of the names. A separator entry draws a line, and a name for which the form
    // has no action is skipped instead of adding a null action.
    for (const MainWindowForm::Name n : names) {
        if (n.isSeparator())
            menu->addSeparator();
        else if (QAction* a = form.action(n))
            menu->addAction(a);
    }
}

} // namespace

// ---- the form ------------------------------------------------------------------------------

void MainWindowForm::build(MainWindow* window)
{
    // Comes before the actions are made, because their icons are given as resource paths such as
    // ":/Resources/trash.png".
    initUiResources();
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(1010, 725);
    window->setStyleSheet(QStringLiteral("/* QStatusBar { } */\nQMainWindow::separator { background: rgb(212,212,212); }\n"
                                         "QMainWindow::separator::hover { background: rgb(153,212,212); }"));
    // The actions must exist before the fillMenu() calls and the mode group below, which look them
    // up by name.
    for (const ActionRow& row : windowRows())
        actions.append(makeAction(window, row));
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    centralWidget->setProperty("documentMode", false);
    centralWidget->setProperty("tabsClosable", true);
    centralWidget->setProperty("tabsMovable", true);
    gridLayout = new QGridLayout(centralWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    mdiArea = new QMdiArea(centralWidget);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    // Switching to tabs is what makes the area create its tab bar; the MainWindow constructor
    // looks for that bar after build() to adjust it.
    mdiArea->setViewMode(QMdiArea::TabbedView);
    mdiArea->setTabsClosable(true);
    mdiArea->setTabsMovable(true);
    gridLayout->addWidget(mdiArea, 0, 0);
    window->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menuBar->setGeometry(QRect(0, 0, 1010, 21));
    menuFile = new QMenu(menuBar);
    menuFile->setObjectName(QStringLiteral("menuFile"));
    menuHelp = new QMenu(menuBar);
    menuHelp->setObjectName(QStringLiteral("menuHelp"));
    menuEdit = new QMenu(menuBar);
    menuEdit->setObjectName(QStringLiteral("menuEdit"));
    menuView = new QMenu(menuBar);
    menuView->setObjectName(QStringLiteral("menuView"));
    menuTools = new QMenu(menuBar);
    menuTools->setObjectName(QStringLiteral("menuTools"));
    window->setMenuBar(menuBar);
    statusBar = new CustomStatusBar(window);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    window->setStatusBar(statusBar);

    panelPhSpace = new QDockWidget(window);
    // saveState() and restoreState() recognise a dock by its object name. Renaming either panel
    // would lose its stored place.
    panelPhSpace->setObjectName(QStringLiteral("panelPhSpace"));
    panelPhSpace->setFloating(true);
    panelPhSpaceContent = new PhSpaceContent;
    panelPhSpaceContent->setObjectName(QStringLiteral("panelPhSpaceContent"));
    panelPhSpace->setWidget(panelPhSpaceContent);
    window->addDockWidget(Qt::LeftDockWidgetArea, panelPhSpace);
    panelValues = new QDockWidget(window);
    panelValues->setObjectName(QStringLiteral("panelValues"));
    panelValues->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                             QDockWidget::DockWidgetVerticalTitleBar);
    // Made without a parent; setWidget() hands it to the dock, which then owns it. The other
    // panel's content is handled in the same way.
    panelValuesContent = new ValuesContent;
    panelValuesContent->setObjectName(QStringLiteral("panelValuesContent"));
    panelValues->setWidget(panelValuesContent);
    window->addDockWidget(Qt::BottomDockWidgetArea, panelValues);

    menuBar->addAction(menuFile->menuAction());
    menuBar->addAction(menuEdit->menuAction());
    menuBar->addAction(menuView->menuAction());
    menuBar->addAction(menuTools->menuAction());
    menuBar->addAction(menuHelp->menuAction());
    fillMenu(menuFile, *this, {"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository", "",
                               "actionPrintPageSetup", "actionPrintPreview", "actionPrint", "actionExportToFile", "", "actionClose"});
    fillMenu(menuEdit, *this, {"actionUndo", "actionRedo", "", "actionAppendGraphicPanel", "actionRemoveGraphicPanel", "",
                               "actionAppendParameters", "actionCopy", "actionCut", "actionPaste", "actionDelete", "",
                               "actionChangeCurrentTime", "actionZoomIn", "actionZoomOut", "", "actionAppendBookmark",
                               "actionEditBookmark", "actionRemoveBookmark", "actionRemoveAllBookmark", "",
                               "actionGotoNearLeftBookmark", "actionGotoNearRightBookmark", "actionGotoBookmark", "",
                               "actionNormalizeColors"});
    fillMenu(menuView, *this, {"actionToggleFullscreen", "", "actionRefresh", "", "actionToggleModeSelect", "actionToggleModeAutofollowing",
                               "", "actionShowMarkers", "", "actionToggleColorScheme", "actionLoadStyleSheet", ""});
    fillMenu(menuTools, *this, {"actionParamFinder", "actionLogHistory"});
    fillMenu(menuHelp, *this, {"actionAbout", "actionAboutQt"});
    // Needs every menu and both docks in place, since it sets their titles through the stored
    // pointers.
    translate(window);
    // Exclusive, so checking one mode unchecks the other. MainWindow listens to the group's signal
    // and not to the two actions.
    modeGroup = new QActionGroup(window);
    modeGroup->setExclusive(true);
    modeGroup->addAction(action("actionToggleModeSelect"));
    modeGroup->addAction(action("actionToggleModeAutofollowing"));
}

void MainWindowForm::translate(MainWindow* window)
{
    // Sets only the title the window starts with; where there is a space, the MainWindow
    // constructor replaces it with the space's caption.
    window->setWindowTitle(tr("Осциллограф"));
    for (const ActionRow& row : windowRows())
        translateAction(find(row.name), row, "MainWindow");
    menuFile->setTitle(tr("Файл"));
    menuHelp->setTitle(tr("Помощь"));
    menuEdit->setTitle(tr("Правка"));
    menuView->setTitle(tr("Вид"));
    menuTools->setTitle(tr("Инструменты"));
    panelPhSpace->setWindowTitle(tr("Set graphics"));
    panelValues->setWindowTitle(tr("Values"));
}

// ---- a set's sub-window --------------------------------------------------------------------

MdiSubWindow::MdiSubWindow(phm::Model* set, QWidget* parent) : QMdiSubWindow(parent)
{
    // Closing destroys the sub-window together with its frame, so pointers to either must not be
    // kept past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The title is the set's full name with its levels joined by backslashes, which tells apart
    // sets of the same name under different parents.
    setWindowTitle(set->fullName(QStringLiteral("\\")));
    setWindowIcon(QIcon());
    auto* frame = new GraphicsFrame(set, this);
    // The main window carries the keys of the frame and of the sub-window's own menu (close):
    // they act on the active one, where several sub-windows would share them.
    frame->leaveKeysToWindow();
    setWidget(frame);
    // Ctrl+W, for example, would otherwise be claimed both here and by the window's
    // actionCloseSubWindow, and Qt activates neither when a shortcut is ambiguous.
    for (QAction* a : actions())
        a->setShortcuts({});
}

MdiSubWindow::~MdiSubWindow() = default;

// Null when there is no widget or it is not a GraphicsFrame; callers check before use.
GraphicsFrame* MdiSubWindow::frame() const { return qobject_cast<GraphicsFrame*>(widget()); }

void MdiSubWindow::closeEvent(QCloseEvent* event)
{
    // Sent first, while the frame and its model are still whole: mdiWindowClosed() compares that
    // model with the one in the values panel.
    emit closed(this);
    // The frame saves its set when it closes.
    if (GraphicsFrame* f = frame())
        f->close();
    QMdiSubWindow::closeEvent(event);
}

// ---- the window ----------------------------------------------------------------------------

MainWindow::MainWindow(ScopeDevice* device, QWidget* parent) : QMainWindow(parent), m_device(device)
{
    // Created before the form because the space needs the starting access level, which is read
    // from this widget on the next lines.
    m_devices = new DevicesWidget(device ? device->deviceGid() : GID_Device(), this);
    if (PhSpace* s = space())
        s->setLevelAccess(m_devices->levelAccess());
    m_form.build(this);
    // Tabs keep the width of their text instead of stretching over the whole bar. This works only
    // after build(), which creates the bar.
    for (QTabBar* bar : m_form.mdiArea->findChildren<QTabBar*>())
        bar->setExpanding(false);
    // Follows build(), since the docks must exist to be placed, and precedes the opening of a set,
    // since applyScheme() needs the stored scheme.
    restoreSettings();
    m_form.panelPhSpaceContent->setSpace(space());
    // The space now holds a pointer to this window; the destructor takes it back.
    if (PhSpace* s = space())
        s->setMainWindow(this);

    // The dock's own action shows and hides the panel and keeps its check mark in step, so no slot
    // is needed here. Both toggles land after the separator that ends the View menu.
    QAction* spaceToggle = m_form.panelPhSpace->toggleViewAction();
    spaceToggle->setText(m_form.panelPhSpace->windowTitle());
    spaceToggle->setShortcut(QKeySequence(Qt::Key_F4));
    spaceToggle->setVisible(true);
    m_form.menuView->addAction(spaceToggle);
    QAction* valuesToggle = m_form.panelValues->toggleViewAction();
    valuesToggle->setText(m_form.panelValues->windowTitle());
    valuesToggle->setVisible(true);
    m_form.menuView->addAction(valuesToggle);

    const MainWindowForm& f = m_form;
    connect(f.action("actionClose"), &QAction::triggered, this, &QWidget::close);
    connect(f.action("actionAbout"), &QAction::triggered, this, [this] { aboutSystem(this, tr("Осциллограф"), QString(), QString()); });
    connect(f.action("actionAboutQt"), &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(f.action("actionToggleFullscreen"), &QAction::triggered, this, &MainWindow::actionToggleFullsceen);
    connect(f.action("actionPrintPageSetup"), &QAction::triggered, this, &MainWindow::actionPrintPageSetup);
    connect(f.action("actionPrintPreview"), &QAction::triggered, this, &MainWindow::actionPrintPreview);
    connect(f.action("actionPrint"), &QAction::triggered, this, &MainWindow::actionPrint);
    connect(f.action("actionExportToFile"), &QAction::triggered, this, &MainWindow::actionExportToFile);
    connect(f.action("actionLoadStyleSheet"), &QAction::triggered, this, &MainWindow::actionLoadStyleSheet);
    connect(f.action("actionParamFinder"), &QAction::triggered, this, &MainWindow::actionParamFinder);
    connect(f.action("actionToggleColorScheme"), &QAction::triggered, this, &MainWindow::actionToggleColorScheme);

    for (const FrameCommand& c : frameCommands()) {
        // Copied into a local so that the lambda holds the member pointer itself and not a
        // reference to the loop's row.
        auto slot = c.slot;
        connect(f.action(c.name), &QAction::triggered, this, [this, slot] { forward(slot); });
    }
    // This and the markers action carry their checked state, which forward() cannot pass because
    // it takes slots without arguments.
    connect(f.action("actionFastenTime"), &QAction::triggered, this, [this](bool on) {
        if (GraphicsFrame* frame = activeFrame())
            frame->actionFastenTime(on);
    });
    connect(f.action("actionShowMarkers"), &QAction::triggered, this, [this](bool on) {
        if (GraphicsFrame* frame = activeFrame())
            frame->actionShowMarkers(on);
    });
    // The View menu's mode actions act on the active frame, as its tool bar's do.
    connect(f.modeGroup, &QActionGroup::triggered, this, [this](QAction* a) {
        // Reached only when the user triggers an action: setChecked() from code does not emit
        // triggered, so mirroring a frame's mode into the menu does not come back here.
        GraphicsFrame* frame = activeFrame();
        if (!frame)
            return;
        // The frame expects one of its own actions, so the window's action is swapped for the
        // frame's action of the same name. Anything other than autofollowing counts as select.
        frame->actionChangeMode(a == m_form.action("actionToggleModeAutofollowing") ? frame->form().action("actionToggleModeAutofollowing")
                                                                                    : frame->form().action("actionToggleModeSelect"));
    });
    connect(f.action("actionCreateRootModel"), &QAction::triggered, f.panelPhSpaceContent, &PhSpaceContent::actionCreateRoot);
    connect(f.action("actionLoadRootModelFromFile"), &QAction::triggered, f.panelPhSpaceContent, &PhSpaceContent::actionLoadRootFromFile);
    connect(f.action("actionLoadRootModelFromRepository"), &QAction::triggered, f.panelPhSpaceContent,
            &PhSpaceContent::actionLoadRootFromRepository);
    if (PhSpace* s = space()) {
        connect(s, &phm::Space::modelCreated, this, &MainWindow::modelCreated);
        connect(s, &phm::Space::modelToBeDeleted, this, &MainWindow::modelDeleted);
        // The level was set above, before this connection, so the constructor sets the title and
        // calls updateActions() and showLevelStatus() itself for the starting state.
        connect(s, &phm::Space::levelAccessChanged, this, [this] {
            if (PhSpace* sp = space())
                setWindowTitle(sp->getCaption());
            updateActions();
            showLevelStatus();
        });
        setWindowTitle(s->getCaption());
    }
    connect(f.panelPhSpaceContent, &PhSpaceContent::currentModelChanged, this, &MainWindow::currentModelChanged);
    connect(f.panelPhSpaceContent, &PhSpaceContent::modelDoubleClicked, this, &MainWindow::modelDoubleClicked);
    connect(f.mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::mdiWindowActivated);
    // Only hands the level on. The window's own refresh hangs on the space's levelAccessChanged,
    // so a level changed by another route is shown too.
    connect(m_devices, &DevicesWidget::levelAccessChanged, this, [this](const LevelAccess& level) {
        if (PhSpace* s = space())
            s->setLevelAccess(level);
    });
    connect(m_devices, &DevicesWidget::deviceChanged, this, &MainWindow::updateDeviceActions);
    m_devices->followDeviceActivation(this);
    // The frames leave their keys to the window (several frames in one window would share them).
    auto* statistics = new QShortcut(QKeySequence(QString::fromLatin1(GraphicsFrame::kStatisticsKey)), this);
    statistics->setObjectName(QStringLiteral("shortcutPaintStatistics"));
    statistics->setContext(Qt::WindowShortcut);
    connect(statistics, &QShortcut::activated, this, [this] { forward(&GraphicsFrame::togglePaintStatistics); });
    auto* closeSet = new QAction(this);
    closeSet->setObjectName(QStringLiteral("actionCloseSubWindow"));
    // The standard key stands for all the platform's bindings of Close, not for a single
    // combination.
    closeSet->setShortcuts(QKeySequence::Close);
    // The action is in no menu. Its shortcut works only because the window itself holds it.
    addAction(closeSet);
    connect(closeSet, &QAction::triggered, f.mdiArea, &QMdiArea::closeActiveSubWindow);
    // The callback renames the menu action; the direct call after it sets the first text.
    m_fullScreen = std::make_unique<FullScreenToggle>(this, [this] { updateFullScreenAction(); });
    updateFullScreenAction();
    updateActions();
    showLevelStatus();
    // Runs once control is back in the event loop, when the constructor has finished. With this as
    // the context object, the call is dropped if the window is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        PhSpace* s = space();
        phm::Model* current = s ? s->currentModel() : nullptr;
        if (current) {
            current->setCurrent(true);
            modelDoubleClicked(current);
        }
    });
}

MainWindow::~MainWindow()
{
    // The devices widget reports the station's devices going while it ends: it goes first, while
    // this window is whole, and without telling it.
    m_devices->disconnect(this);
    delete m_devices;
    m_devices = nullptr;
    // Undoes the setMainWindow() of the constructor, so the space is not left with a pointer to a
    // destroyed window.
    if (PhSpace* s = space())
        s->setMainWindow(nullptr);
}

// Null without a device. Callers test the result each time and do not store it.
PhSpace* MainWindow::space() const { return m_device ? m_device->space() : nullptr; }

QString MainWindow::regEntry() const { return m_device ? m_device->deviceRegEntry() : QString(); }

QAction* MainWindow::findWindowAction(const char* objectName) const { return m_form.find(objectName); }

QList<MdiSubWindow*> MainWindow::subWindows() const
{
    QList<MdiSubWindow*> list;
    // Creation order does not depend on which tab was used last. Sub-windows of another type are
    // left out.
    for (QMdiSubWindow* w : m_form.mdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* sub = qobject_cast<MdiSubWindow*>(w))
            list.append(sub);
    return list;
}

GraphicsFrame* MainWindow::activeFrame() const
{
    // Null when no sub-window is active or its widget is not a frame; commands from the menu then
    // do nothing.
    QMdiSubWindow* w = m_form.mdiArea->activeSubWindow();
    return w ? qobject_cast<GraphicsFrame*>(w->widget()) : nullptr;
}

void MainWindow::forward(void (GraphicsFrame::*slot)())
{
    if (GraphicsFrame* frame = activeFrame())
        (frame->*slot)();
}

void MainWindow::graphicsFrameUIChanged()
{
    // The actions show the state of the active frame alone, so a change in a background frame is
    // ignored. A direct call has no sender and is ignored as well.
    if (sender() && sender() == activeFrame())
        updateActions();
}

void MainWindow::updateActions()
{
    // Settles the three root commands from the access level, then everything that depends on a
    // frame. It can be called at any time, with or without a space or an active frame.
    PhSpace* s = space();
    const bool advanced = s && s->isLevelAdvancedUser();
    const LevelAccess held = s ? s->levelAccess() : LevelAccess();
    // The third argument is true only where a space exists and its level is too low. With no space
    // the commands are off, but not for want of level.
    for (const MainWindowForm::Name n :
         std::initializer_list<MainWindowForm::Name>{"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository"})
        enableForLevel(m_form.action(n), advanced, s && !advanced, LevelAccess(ERTLevelAccess(1)), held);
    // The active frame may be null here, which is how the window's actions learn that the last set
    // has gone.
    GraphicsFrame::mirrorActions(activeFrame(), this);
}

void MainWindow::showLevelStatus()
{
    PhSpace* s = space();
    if (s && !s->isLevelAdvancedUser()) {
        // The text is remembered so that it can be recognised later as this method's own message.
        m_levelStatus = QStringLiteral("Создание и загрузка наборов графиков недоступны. %1")
                            .arg(LevelAccess::neededText(LevelAccess(ERTLevelAccess(1)), s->levelAccess()));
        m_form.statusBar->showMessage(m_levelStatus);
        return;
    }
    // Clears the bar only if it still shows the level message; a message put there since by
    // something else stays.
    if (!m_levelStatus.isEmpty() && m_form.statusBar->currentMessage() == m_levelStatus)
        m_form.statusBar->clearMessage();
    m_levelStatus.clear();
}

void MainWindow::updateDeviceActions()
{
    QAction* picker = m_form.action("actionParamFinder");
    // Everything ahead of the picker belongs to the previous device. With A, B, picker, history in
    // the menu, A and B go, the loop stops at the picker, and the new device's actions take their
    // place. The loop runs over a copy of the list, so removing entries does not upset it.
    for (QAction* a : m_form.menuTools->actions()) {
        if (a == picker)
            break;
        m_form.menuTools->removeAction(a);
    }
    m_form.menuTools->insertActions(picker, m_devices->actions());
}

void MainWindow::modelCreated(phm::Model* model)
{
    if (!model)
        return;
    // A new set becomes current and is opened at once by the same path as a double click.
    model->setCurrent(true);
    modelDoubleClicked(model);
}

void MainWindow::modelDeleted(phm::Model* model)
{
    if (!model)
        return;
    // Every sub-window of the set or of a set below it: none keeps a set that is going.
    for (MdiSubWindow* sub : subWindows()) {
        GraphicsFrame* frame = sub->frame();
        if (!frame || !frame->set())
            continue;
        bool below = false;
        // Climbs from the shown set to its root. If B in A\B\C is going, a frame on C meets B on
        // its way up and closes, while a frame on A never meets it and stays.
        for (phm::Model* m = frame->set(); m; m = m->parent().get())
            if (m == model)
                below = true;
        if (below) {
            // Cut before closing, so changes the frame reports while it shuts down no longer
            // refresh the window's actions.
            disconnect(frame, &GraphicsFrame::uiChanged, this, &MainWindow::graphicsFrameUIChanged);
            // subWindows() returned a list of its own, so closing a window does not disturb the
            // loop.
            sub->close();
        }
    }
}

void MainWindow::currentModelChanged(phm::Model* current, phm::Model*)
{
    qInfo("MainWindow::currentModelChanged");
    if (!current)
        return;
    // Selecting a set in the panel only brings forward a sub-window that is already open; opening
    // a new one is left to modelDoubleClicked().
    for (MdiSubWindow* sub : subWindows())
        if (sub->frame() && sub->frame()->set() == current) {
            m_form.mdiArea->setActiveSubWindow(sub);
            return;
        }
}

void MainWindow::modelDoubleClicked(phm::Model* model)
{
    qInfo("MainWindow::modelDoubleClicked");
    if (!model) {
        qCritical("model = nullptr (file: %s line: %d func: %s)", __FILE__, __LINE__, Q_FUNC_INFO);
        return;
    }
    PhSpace* s = space();
    // Also reached from modelCreated() and from the constructor's timer, where the space may
    // already have this set as current; then nothing is set again.
    if (s && s->currentModel() != model) {
        qWarning().noquote() << "PhSpaceContent::currentChanged: setCurrentModel " + model->absolutePath(QStringLiteral("\\"));
        s->setCurrentModel(phm::ModelPtr(model), true);
    }
    // A set has at most one sub-window: an open one is activated and the method ends, so the
    // connections below are made once for each.
    for (MdiSubWindow* sub : subWindows())
        if (sub->frame() && sub->frame()->set() == model) {
            m_form.mdiArea->setActiveSubWindow(sub);
            return;
        }
    auto* sub = new MdiSubWindow(model);
    // Applied before the sub-window is shown, so the set does not appear first in another palette.
    applyScheme(sub->frame());
    // The sub-window was made without a parent; the area takes ownership of it here.
    m_form.mdiArea->addSubWindow(sub);
    if (m_form.mdiArea->viewMode() == QMdiArea::TabbedView)
        sub->showMaximized();
    else
        sub->show();
    connect(sub, &MdiSubWindow::closed, this, &MainWindow::mdiWindowClosed);
    connect(sub->frame(), &GraphicsFrame::uiChanged, this, &MainWindow::graphicsFrameUIChanged);
}

void MainWindow::mdiWindowActivated(QMdiSubWindow* window)
{
    qInfo() << "MainWindow::mdiWindowActivated" << window;
    GraphicsFrame* frame = window ? qobject_cast<GraphicsFrame*>(window->widget()) : nullptr;
    // The window is null when no sub-window is active. The values panel then keeps its model, and
    // mdiWindowClosed() is what empties it when that model's frame closes.
    if (frame && frame->set()) {
        frame->set()->setCurrent(true);
        m_form.panelValuesContent->setModel(frame->model());
    }
    updateActions();
}

void MainWindow::mdiWindowClosed(QMdiSubWindow* window)
{
    GraphicsFrame* frame = window ? qobject_cast<GraphicsFrame*>(window->widget()) : nullptr;
    // Closing a background set must not empty the panel while it shows another one, hence the
    // comparison of models.
    if (frame && frame->model() == m_form.panelValuesContent->model())
        m_form.panelValuesContent->setModel(nullptr);
}

void MainWindow::actionToggleFullsceen() { m_fullScreen->trigger(); }

void MainWindow::updateFullScreenAction()
{
    QAction* a = m_form.action("actionToggleFullscreen");
    // The text names what the next trigger will do, not the present state.
    if (isFullScreen())
        a->setText(tr("Return to window mode"));
    else
        a->setText(tr("Return to fullsceen mode"));
}

void MainWindow::actionLoadStyleSheet()
{
    // Looked for beside the program's executable, not in the working directory.
    const QString path = QCoreApplication::applicationDirPath() + QDir::separator() + QStringLiteral("style.qss");
    QFile file(path);
    if (!file.exists()) {
        win::messageBoxOver(this, tr("Unable to set stylesheet, file is not found."), tr("Warning"), MB_OK | MB_ICONWARNING);
        return;
    }
    // Replaces the whole style sheet set in build(), including its separator colours. If the file
    // cannot be opened, the present style stays.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(QString::fromUtf8(file.readAll()));
}

void MainWindow::actionParamFinder()
{
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    if (!picker) {
        win::messageBoxOver(this, tr("Can't create manager parameter"), tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    QList<DescribeParameter> chosen = picker->selectParameters(3, nullptr, this);
    // The choice joins the active frame's current group (one undo step), as a drop would.
    GraphicsFrame* frame = activeFrame();
    // The active frame is asked for only after the picker has returned, so the choice goes to the
    // frame that is active then. An empty choice, or no current group, ends here without an undo
    // step.
    if (chosen.isEmpty() || !frame || !frame->model() || !frame->model()->currentGroup())
        return;
    QList<DescribeParameter*> list;
    // The pointers lead into the chosen list, so that list must stay alive and unchanged until
    // appendParameters() returns.
    for (DescribeParameter& p : chosen)
        list.append(&p);
    frame->model()->appendParameters(frame->model()->currentGroup(), list);
}

void MainWindow::applyScheme(GraphicsFrame* frame) const
{
    // Called for each new sub-window and for all open ones after a switch; a set that already has
    // the palette is not touched.
    if (frame && frame->model() && frame->model()->paletteNumber() != (m_scheme == 2 ? 2 : m_scheme))
        frame->model()->setPaletteNumber(m_scheme);
}

void MainWindow::actionToggleColorScheme()
{
    // Light (2) and dark (1) in turn for every open set; kept in "CustomView".
    m_scheme = m_scheme == 2 ? 1 : 2;
    // Sets opened later take the new scheme in modelDoubleClicked(). The choice is written to the
    // registry only by saveSettings().
    for (MdiSubWindow* sub : subWindows())
        applyScheme(sub->frame());
    emit customizeViewChanged();
}

// ---- settings ------------------------------------------------------------------------------

void MainWindow::restoreSettings()
{
    PhSpace* s = space();
    if (!s)
        return;
    const auto settings = win::openRegistrySettings(s->getRegEntry());
    settings->beginGroup(QStringLiteral("Settings"));
    // The 0 must match the one given to saveState(): with a different version, restoreState()
    // changes nothing.
    restoreState(settings->value(QStringLiteral("MainWindowState")).toByteArray(), 0);
    restoreGeometry(settings->value(QStringLiteral("MainWindowGeometry")).toByteArray());
    settings->beginGroup(QStringLiteral("Panels"));
    m_form.panelPhSpace->restoreGeometry(settings->value(QStringLiteral("PanelPhSpace/Geometry")).toByteArray());
    m_form.panelValues->restoreGeometry(settings->value(QStringLiteral("PanelValues/Geometry")).toByteArray());
    settings->endGroup();
    // The "Settings" group is still open, so the full key is Settings/Settings/CustomView.
    // saveSettings() writes under the same nesting, and the two must be changed together.
    QByteArray view = settings->value(QStringLiteral("Settings/CustomView")).toByteArray();
    QDataStream in(&view, QIODevice::ReadOnly);
    in.setVersion(kStreamVersion);
    // If the value is missing, the array is empty, the read fails and version stays 0, so the
    // defaults of scheme 2 and a false flag hold.
    qint32 version = 0;
    in >> version;
    quint32 scheme = 2;
    bool flag = false;
    if (version == 1) {
        in >> scheme >> flag;
        // A block cut short after its version may have filled in only part of the values, so both
        // go back to their defaults.
        if (in.status() != QDataStream::Ok)
            scheme = 2, flag = false;
    }
    // A stored 0 becomes 2, the light scheme; other numbers are kept. The next toggle turns
    // anything but 2 into 2, so an unexpected number lasts until then.
    m_scheme = scheme == 0 ? 2 : int(scheme);
    m_schemeFlag = flag;
    // The format words are kept as they start (13 and 270): the stored block is not applied.
    const QByteArray format = settings->value(QStringLiteral("Settings/CustomFormat")).toByteArray();
    if (format.size() > 72) {
        m_format[0] = 13;
        m_format[1] = 270;
    } else {
        // Clears the bit worth 16. Neither starting word has it (13 is 8+4+1, 270 is 256+8+4+2),
        // so they come through unchanged.
        m_format[0] &= ~16;
        m_format[1] &= ~16;
    }
    settings->endGroup();
}

void MainWindow::saveSettings() const
{
    PhSpace* s = space();
    if (!s)
        return;
    // Keys, groups and stream version mirror restoreSettings(); a change to one side needs the
    // same change on the other.
    const auto settings = win::openRegistrySettings(s->getRegEntry());
    settings->beginGroup(QStringLiteral("Settings"));
    settings->setValue(QStringLiteral("MainWindowState"), saveState(0));
    settings->setValue(QStringLiteral("MainWindowGeometry"), saveGeometry());
    settings->beginGroup(QStringLiteral("Panels"));
    settings->setValue(QStringLiteral("PanelPhSpace/Geometry"), m_form.panelPhSpace->saveGeometry());
    settings->setValue(QStringLiteral("PanelValues/Geometry"), m_form.panelValues->saveGeometry());
    settings->endGroup();
    QByteArray view;
    {
        QDataStream out(&view, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        // The leading 1 is the layout version that restoreSettings() tests. The scheme and flag
        // must follow in this order, as they are read back in it.
        out << qint32(1) << quint32(m_scheme) << m_schemeFlag;
    }
    settings->setValue(QStringLiteral("Settings/CustomView"), view);
    QByteArray words;
    {
        QDataStream w(&words, QIODevice::WriteOnly);
        w.setVersion(kStreamVersion);
        w << m_format[0] << m_format[1];
    }
    QByteArray format;
    {
        QDataStream out(&format, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        // The words are written as a byte array inside a byte array, so the stored block starts
        // with a four-byte length ahead of them.
        out << words;
    }
    settings->setValue(QStringLiteral("Settings/CustomFormat"), format);
    settings->endGroup();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The base class accepts the event first; the acceptance is withdrawn below if a set stays
    // open.
    QMainWindow::closeEvent(event);
    m_form.mdiArea->closeAllSubWindows();
    // A sub-window still current means that one refused to close. The window then stays, and
    // nothing is saved or deleted.
    if (m_form.mdiArea->currentSubWindow()) {
        event->ignore();
        return;
    }
    m_form.panelValuesContent->setModel(nullptr);
    // Saved while the docks and the window still have their final layout, before the deletion is
    // requested.
    saveSettings();
    // Deferred until control returns to the event loop, because the window is still handling its
    // own close event here. This also means the window must live on the heap.
    deleteLater();
}

} // namespace trendscope

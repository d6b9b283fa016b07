/*
 * Shows one report set at a time and runs the reports made from it. A change of the space's
 * current set arrives in currentModelChanged(), which saves and drops the old report model and its
 * view, then builds new ones from the new set's profile. Requests from other devices take the same
 * path: they create a set, rely on it becoming current, and then fill in m_model. Running reports
 * stay in m_tasks until their finished signal, and that list drives the title, the question on
 * closing and the waiting in stopAndWait(). Closing detaches the report and stores the layout
 * while the space still exists.
 */
#include "report_wizard/mainwindow.h"

#include "core/model/describeparameter.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "report_wizard/deviceui.h"
#include "report_wizard/phspace.h"
#include "report_wizard/phspacepanel.h"
#include "report_wizard/reportbuilder.h"
#include "report_wizard/reporttask.h"
#include "report_wizard/reportview.h"
#include "report_wizard/resources.h"
#include "sheet_loader/ui/paramfinderholder.h"
#include "widgets/devices/devicespanel.h"
#include "widgets/fullscreentoggle.h"
#include "widgets/small/aboutbox.h"
#include "widgets/small/customstatusbar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QThread>

namespace report {

namespace {
// The context is fixed as plain "MainWindow", so translations must be filed under that name; tr()
// of a class inside a namespace would look under the qualified one. A count passed as n replaces
// %n in the text.
QString trWindow(const char* text, const char* disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("MainWindow", text, disambiguation, n);
}

// The shared status bar, as the window's own class.
class StatusBar : public CustomStatusBar {
public:
    using CustomStatusBar::CustomStatusBar;
};

// A jump's range counts only when it was set: not both ends zero, the end not all ones, the
// ends apart.
bool rangeIsSet(const CTimeUlvoRange& range)
{
    // Examples: begin 0 with end 0 is unset, begin 5 with end 5 is unset, begin 0 with end 5 is
    // set, since a zero beginning alone does not disqualify a range.
    if (range.m_Begin.m_Ticks == 0 && range.m_End.m_Ticks == 0)
        return false;
    if (range.m_End.m_Ticks == -1)
        return false;
    return range.m_End.m_Ticks != range.m_Begin.m_Ticks;
}
} // namespace

MainWindow::MainWindow(DeviceUI* device, QWidget* parent) : QMainWindow(parent), m_deviceUI(device)
{
    // phSpace() goes through this pointer, and the space must already be made, because the next
    // lines and the panel use it.
    ULVO_ASSERT(m_deviceUI, "MainWindow::MainWindow");
    initResources();
    const DescribeDevice own(m_deviceUI->describeRecord());
    // A device without a record gives a default identifier instead of one read from a null
    // description.
    m_devicesWidget = new DevicesWidget(own.isNull() ? GID_Device() : own.gid(), this);
    PhSpace* space = phSpace();
    space->registerAssociateFileSuffics(QStringLiteral("ReportComposer.dll"), 0);
    // Set for the class as a whole, before this window can load its first report model in
    // attach().
    Model::setSettingsEntry(space->getRegEntry());

    setObjectName(QStringLiteral("MainWindow"));
    resize(648, 414);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/pic14.png")));
    setWindowTitle(trWindow("Мастер отчетов"));
    setStyleSheet(QStringLiteral("QMainWindow::separator { background: rgb(212,212,212); width: 4px; height: 4px; }\n"
                                 "QMainWindow::separator:hover { background: rgb(153,212,212); }\n"
                                 "/* QStatusBar { } */"));

    // The first argument is the key by which action() finds the item later. Callers use the result
    // without a null test, so a renamed key must change in each place that asks for it.
    makeAction("actionClose", trWindow("Закрыть"), {}, "cross");
    makeAction("actionAbout", trWindow("О системе \"Мастер отчетов\"..."), {}, "pic14");
    makeAction("actionAboutQt", trWindow("O Qt... "), {}, "qt");
    makeAction("actionCreateRootModel", trWindow("Создать корневой отчет"), trWindow("Создать корневой набор отчетов"), "folder_add");
    makeAction("actionLoadRootModelFromFile", trWindow("Загрузить отчет из файла..."), trWindow("Загрузить набор отчетов из файла"),
               "folder-open");
    makeAction("actionLoadRootModelFromRepository", trWindow("Загрузить отчет из репозитория..."),
               trWindow("Загрузить набор отчетов из репозитория"), "folder-open-globe");
    makeAction("actionParamFinder", trWindow("Менеджер параметров"), trWindow("Менеджер параметров"), "wizard");
    QAction* fullscreen = makeAction("actionToggleFullscreen", trWindow("Полноэкранный режим"), trWindow("Полноэкранный режим"),
                                     "view-fullscreen");
    fullscreen->setShortcut(QKeySequence(Qt::Key_F11));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* contents = new QWidget;
    // attach() finds this widget by this name to make it the parent of the report view.
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 648, 373);
    scroll->setWidget(contents);
    grid->addWidget(scroll, 0, 0);
    setCentralWidget(central);

    m_menuFile = menuBar()->addMenu(trWindow("Файл"));
    m_menuFile->setObjectName(QStringLiteral("menuFile"));
    // Made apart from the menu bar and added only after the tools menu, which keeps Help the last
    // menu.
    m_menuHelp = new QMenu(trWindow("Помощь"), this);
    m_menuHelp->setObjectName(QStringLiteral("menuHelp"));
    m_menuView = menuBar()->addMenu(trWindow("Вид"));
    m_menuView->setObjectName(QStringLiteral("menuView"));
    m_menuTools = menuBar()->addMenu(trWindow("Инструменты"));
    m_menuTools->setObjectName(QStringLiteral("menuTools"));
    menuBar()->addMenu(m_menuHelp);
    m_menuFile->addAction(action("actionCreateRootModel"));
    m_menuFile->addSeparator();
    m_menuFile->addAction(action("actionLoadRootModelFromFile"));
    m_menuFile->addAction(action("actionLoadRootModelFromRepository"));
    m_menuFile->addSeparator();
    m_menuFile->addAction(action("actionClose"));
    m_menuView->addAction(fullscreen);
    m_menuView->addSeparator();
    m_menuView->addSeparator();
    m_menuTools->addAction(action("actionParamFinder"));
    m_menuHelp->addAction(action("actionAbout"));
    m_menuHelp->addAction(action("actionAboutQt"));
    auto* status = new StatusBar(this);
    status->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(status);
    // Why the create and load actions are grey, while the level keeps them so: a permanent field
    // of the bar, not a message, which the status tips of the menus would wipe out.
    m_levelNeeded = new QLabel(status);
    m_levelNeeded->setObjectName(QStringLiteral("labelLevelAccess"));
    m_levelNeeded->setTextFormat(Qt::PlainText);
    status->insertPermanentWidget(0, m_levelNeeded);
    m_levelNeeded->hide();

    // This grid lies inside the scrolled contents and holds the current report's view; attach()
    // fills it and detach() empties it.
    m_layout = new QGridLayout(contents);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_panel = new PhSpacePanel(space, this);
    addDockWidget(Qt::LeftDockWidgetArea, m_panel);
    // Comes after the panel has been docked, because restoreState() can place only dock widgets
    // that the window already has, and because readSettings() uses m_panel itself.
    readSettings();
    // Belongs to the dock widget and is not entered in m_actions, so action() does not find it.
    QAction* toggle = m_panel->toggleViewAction();
    toggle->setText(QStringLiteral("Наборы отчетов"));
    toggle->setIcon(QIcon(QStringLiteral(":/Resources/bricks.png")));
    toggle->setShortcut(QKeySequence(Qt::Key_F4));
    toggle->setVisible(true);
    m_menuView->addAction(toggle);

    connect(action("actionClose"), &QAction::triggered, this, &MainWindow::actionClose);
    connect(action("actionAbout"), &QAction::triggered, this,
            [this] { aboutSystem(this, QStringLiteral("Мастер отчётов"), QString(), QString()); });
    connect(action("actionAboutQt"), &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(fullscreen, &QAction::triggered, this, &MainWindow::actionToggleFullsceen);
    connect(action("actionParamFinder"), &QAction::triggered, this, &MainWindow::actionParamFinder);
    connect(action("actionCreateRootModel"), &QAction::triggered, m_panel, &PhSpacePanel::actionCreateRoot);
    connect(action("actionLoadRootModelFromFile"), &QAction::triggered, m_panel, &PhSpacePanel::actionLoadRootFromFile);
    connect(action("actionLoadRootModelFromRepository"), &QAction::triggered, m_panel,
            &PhSpacePanel::actionLoadRootFromRepository);
    connect(space, &phm::Space::captionChanged, this, &MainWindow::spaceCaptionChanged);
    // An access level travels from the devices widget to the space and comes back through this
    // signal, which then refreshes the title and the enabled state of the actions.
    connect(space, &phm::Space::levelAccessChanged, this, [this] {
        spaceCaptionChanged();
        updateUI();
    });
    connect(space, &phm::Space::currentModelChanged, this, &MainWindow::currentModelChanged);
    connect(m_devicesWidget, &DevicesWidget::levelAccessChanged, space, &phm::Space::setLevelAccess);
    connect(m_devicesWidget, &DevicesWidget::deviceChanged, this, &MainWindow::changeDevices);
    m_devicesWidget->followDeviceActivation(this);
    // The connection above carries only later changes, so the present level is passed on once by
    // hand.
    space->setLevelAccess(m_devicesWidget->levelAccess());
    spaceCaptionChanged();
    m_fullScreen = std::make_unique<FullScreenToggle>(this, [this] { updateFullScreenAction(); });
    // The first call gives the action the text and icon of the window's present state, replacing
    // those it was created with.
    updateFullScreenAction();
    updateUI();
}

MainWindow::~MainWindow()
{
    qInfo().noquote() << "ReportComposer: MainWindow::~MainWindow()";
    // Nothing may reach this window while its children go: the device panel's end and the
    // space's signals would otherwise call back into a window that is half destroyed.
    if (PhSpace* space = m_deviceUI->phSpaceIfAny())
        disconnect(space, nullptr, this, nullptr);
    // Deleted here by hand rather than with the other children, so that its end happens while this
    // object is still a whole MainWindow.
    if (m_devicesWidget) {
        m_devicesWidget->disconnect();
        delete m_devicesWidget;
        m_devicesWidget = nullptr;
    }
    m_actions.clear();
    m_tasks.clear();
    // A model is left here only if the window dies without a completed closeEvent(), which would
    // have detached it. It is released without being saved to a profile.
    if (m_model) {
        Model* model = m_model;
        m_model = nullptr;
        if (model->phModel())
            model->resetPhModel();
        model->Release();
    }
}

MainWindow* MainWindow::instance()
{
    // Returns the first such window among the application's top-level widgets; null when there is
    // none, so callers have to test.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(w)) {
            qDebug().noquote() << "ReportComposer::MainWindow::instance()";
            return window;
        }
    return nullptr;
}

PhSpace* MainWindow::phSpace() const { return m_deviceUI->phSpace(); }

QList<ReportTask*> MainWindow::tasks() const
{
    QList<ReportTask*> out;
    // A task may be deleted while its entry remains; the QPointer is then null and is left out of
    // the result.
    for (const QPointer<ReportTask>& t : m_tasks)
        if (t)
            out.append(t.data());
    return out;
}

QAction* MainWindow::makeAction(const char* name, const QString& text, const QString& toolTip, const char* icon)
{
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    a->setText(text);
    // Without a tool tip of its own, Qt shows one derived from the action's text.
    if (!toolTip.isEmpty())
        a->setToolTip(toolTip);
    a->setIcon(QIcon(QStringLiteral(":/Resources/%1.png").arg(QLatin1String(icon))));
    // Entered for lookup only; the window, as parent, owns the action.
    m_actions.append(a);
    return a;
}

QAction* MainWindow::action(const QString& name) const
{
    for (QAction* a : m_actions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QMenu* MainWindow::menu(const QString& name) const
{
    for (QMenu* m : {m_menuFile, m_menuView, m_menuTools, m_menuHelp})
        if (m->objectName() == name)
            return m;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

void MainWindow::spaceCaptionChanged()
{
    QString title = phSpace()->getCaption();
    // With two reports running, the set's caption is followed by " - [ Creating 2 reports ]" in
    // the installed language. The count is that of m_tasks, so createReport() and taskFinished()
    // call this after changing the list.
    if (!m_tasks.isEmpty())
        title += QStringLiteral(" - [ %1 ]").arg(trWindow("Creating %n reports", "", m_tasks.size()));
    setWindowTitle(title);
}

void MainWindow::updateUI()
{
    const bool user = phSpace()->isLevelAdvancedUser();
    const LevelAccess& held = phSpace()->levelAccess();
    const LevelAccess needed(ERTLevelAccess(1)); // advanced user
    // These three actions depend on the access level alone; running reports do not disable them.
    // The same needed level feeds both their hints and the label in the status bar, so the two
    // agree.
    for (const char* name : {"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository"}) {
        action(QLatin1String(name))->setEnabled(user);
        held.tellNeeded(action(QLatin1String(name)), needed);
    }
    m_levelNeeded->setText(user ? QString() : held.neededText(needed));
    m_levelNeeded->setVisible(!user);
}

void MainWindow::changeDevices()
{
    QAction* finder = action("actionParamFinder");
    // Everything ahead of the parameter finder came from the devices widget and is replaced; the
    // finder marks the end of that stretch and must stay in the menu. actions() returns a list of
    // its own, so removing items while walking it is fine, and removeAction() does not delete
    // them.
    for (QAction* a : m_menuTools->actions()) {
        if (a == finder)
            break;
        m_menuTools->removeAction(a);
    }
    m_menuTools->insertActions(finder, m_devicesWidget->actions());
}

void MainWindow::actionClose() { close(); }

void MainWindow::actionParamFinder()
{
    ParamFinderHolder holder;
    holder.exec(15);
}

void MainWindow::actionToggleFullsceen() { m_fullScreen->trigger(); }

void MainWindow::updateFullScreenAction()
{
    QAction* a = action("actionToggleFullscreen");
    if (isFullScreen()) {
        // The source text is the lookup key of the translation, so a change here needs the same
        // change there.
        a->setText(trWindow("Return to window mode"));
        a->setIcon(QIcon(QStringLiteral(":/Resources/view-restore.png")));
    } else {
        a->setText(trWindow("Return to fullsceen mode"));
        a->setIcon(QIcon(QStringLiteral(":/Resources/view-fullscreen.png")));
    }
}

// ---------------------------------------------------------------------------------------------
// The current report

void MainWindow::currentModelChanged(phm::Model* currentModel, phm::Model* prevModel)
{
    // The old set goes first: there is one m_model and one view, and detach() must save them to
    // the old profile before attach() replaces them.
    if (prevModel)
        detach(prevModel);
    if (currentModel)
        attach(currentModel);
    updateUI();
}

void MainWindow::attach(phm::Model* ph)
{
    // A switch always detaches first; a second announcement of the same set changes nothing.
    if (m_model) {
        // Returning here keeps the view and any edits not yet saved; loading again would replace
        // them with the stored profile.
        if (m_model->phModel() == ph)
            return;
        detach(m_model->phModel());
    }
    m_model = Model::loadFromProfile(ph);
    // This reference is the window's own, given back by the Release() in detach() or in the
    // destructor.
    m_model->AddRef();
    m_model->setPhModel(ph);
    auto* contents = findChild<QWidget*>(QStringLiteral("scrollAreaWidgetContents"));
    m_reportView = new ReportView(m_model, contents);
    m_layout->addWidget(m_reportView);
}

void MainWindow::detach(phm::Model* ph)
{
    // Only the set that is being shown can be detached. A call for another set, or with no report
    // open, leaves everything as it is.
    if (!m_model || m_model->phModel() != ph)
        return;
    // The view was built on the model's pointer, so it is deleted before the model is released.
    if (m_reportView) {
        m_layout->removeWidget(m_reportView);
        delete m_reportView;
        m_reportView = nullptr;
    }
    m_model->clearStacks();
    m_model->resetPhModel();
    // The model has already let go of its set, so the set is passed in by the caller;
    // m_model->phModel() would no longer give it.
    Model::saveToProfile(ph, m_model);
    Model* model = m_model;
    // Cleared before the release, so that code run by the release finds no current report instead
    // of one that is going away.
    m_model = nullptr;
    model->Release();
}

void MainWindow::saveModelProfile()
{
    // Saves without detaching: the view and the link to the set stay. With no report open it does
    // nothing.
    if (m_model && m_model->phModel())
        Model::saveToProfile(m_model->phModel(), m_model);
}

// ---------------------------------------------------------------------------------------------
// Reports

void MainWindow::createReport(ReportBuilder* parser)
{
    ULVO_ASSERT(parser, "MainWindow::createReport");
    auto* task = new ReportTask(parser, this);
    connect(task, &ReportTask::finished, this, &MainWindow::taskFinished);
    // Listed before it starts, so that even a task that finished within start() would be found and
    // removed by taskFinished().
    m_tasks.append(QPointer<ReportTask>(task));
    task->start();
    updateUI();
    spaceCaptionChanged();
}

void MainWindow::taskFinished()
{
    // sender() is known only while a signal is being delivered, so this slot cannot be called
    // directly.
    auto* task = qobject_cast<ReportTask*>(sender());
    ULVO_ASSERT(task, "MainWindow::taskFinished");
    // Removal comes before the title is refreshed, so the count shown is already the lower one. An
    // emptied list is also what ends the loop in stopAndWait().
    m_tasks.removeAll(QPointer<ReportTask>(task));
    // Deleted from the event loop: finished() may come from inside the task's own question.
    task->deleteLater();
    updateUI();
    spaceCaptionChanged();
}

void MainWindow::stopAndWait(int limitMs)
{
    // All tasks are asked to stop before the waiting begins, so they wind down side by side and
    // share one limit.
    for (const QPointer<ReportTask>& t : m_tasks)
        if (t)
            t->stop();
    QElapsedTimer waited;
    waited.start();
    // Events must run here, because the tasks leave the list through the taskFinished() slot; a
    // plain sleep would never see it shrink. Input is let through too, so other slots of the
    // window may run before this returns. A negative limit waits until the list is empty, however
    // long that takes.
    while (!m_tasks.isEmpty() && (limitMs < 0 || waited.elapsed() < limitMs))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!m_tasks.isEmpty())
        ulvoCritical("MainWindow::stopAndWait") << m_tasks.size() << "reports did not end in" << limitMs
                                                << "ms; they end on their own";
}

// ---------------------------------------------------------------------------------------------
// Requests from other devices

void MainWindow::newReportSet(const CString& name, const QList<DescribeParameter>& parameters)
{
    showMaximized();
    raise();
    activateWindow();
    // The name arrives as Windows-1251 bytes with an explicit length and is converted before any
    // test on it.
    QString text = TextCodecWindows1251::instance()->toUnicode(name.GetString(), name.GetLength());
    // An empty name, "." and ".." are replaced by a dated one: at 15:30:00 on 1 March 2024 it
    // would be Report_20240301_153000, with the first word translated.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        text = trWindow("Report") + QDateTime::currentDateTime().toString(QStringLiteral("_yyyyMMdd_hhmmss"));
    phSpace()->createModel(nullptr, text, false, phm::Space::tr("Create object"));
    // Creating the set must make it current before createModel() returns, since attach(), reached
    // through the space's signal, is what fills m_model.
    ULVO_ASSERT(m_model, "MainWindow::newReportSet");
    QList<GID_Par> gids;
    for (const DescribeParameter& p : parameters)
        gids.append(p.gid());
    m_model->setParameters(gids);
}

void MainWindow::jump(ContextJump* request)
{
    newReportSet(request->text, request->parameters);
    // An unset range leaves the one that the new report was loaded with; the kind, output and
    // period are not touched here at all.
    if (rangeIsSet(request->range))
        m_model->setRange(request->range);
}

void MainWindow::create(report::CContext* request)
{
    newReportSet(request->name, request->parameters);
    // Kinds the wizard does not know would give a report without a builder: the defaults stand.
    CContext::Type type = request->type;
    // The substitutes are fixed kinds, not the values the new model came with: any unknown report
    // kind becomes equipment work and any unknown output becomes a workbook.
    if (type != CContext::TypeEquipmentWork && type != CContext::TypeValues) {
        ulvoWarning("MainWindow::create") << "report kind" << int(type) << "is unknown: the equipment work report is taken";
        type = CContext::TypeEquipmentWork;
    }
    CContext::SaveAs saveAs = request->saveAs;
    if (saveAs != CContext::SaveAsWorkbook && saveAs != CContext::SaveAsText) {
        ulvoWarning("MainWindow::create") << "output kind" << int(saveAs) << "is unknown: a workbook is taken";
        saveAs = CContext::SaveAsWorkbook;
    }
    m_model->setType(type);
    m_model->setSaveAs(saveAs);
    // Unlike in jump(), the range is set without asking rangeIsSet(), and the period goes with it.
    m_model->setRange(request->range);
    m_model->setPeriod(request->period);
}

// ---------------------------------------------------------------------------------------------
// Closing and settings

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_tasks.isEmpty() && !m_closed) {
        const int answer = win::messageBoxOver(this, trWindow("Do you want to abort the report?"), trWindow("ReportComposer"),
                                               MB_YESNO | MB_ICONQUESTION);
        // Any answer but Yes keeps the window open and the reports running.
        if (answer != IDYES) {
            event->ignore();
            return;
        }
        // The user has agreed to abort, so the wait has no limit, and the steps below run with no
        // report left in the list.
        stopAndWait(-1);
    }
    QMainWindow::closeEvent(event);
    // A further close event on a window that has already ended must not save or schedule the
    // deletion again.
    if (m_closed)
        return;
    m_closed = true;
    // Writes the report to its set's profile while the space still exists; m_model is null when no
    // set is open.
    if (m_model)
        detach(m_model->phModel());
    writeSettings();
    // Deleting from the event loop lets this handler finish first. The destruction then tells the
    // device to release itself, unless the host is closing it and has cut that connection.
    deleteLater();
}

void MainWindow::closeForHost()
{
    if (!m_tasks.isEmpty())
        stopAndWait(kHostCloseWaitMs);
    // If the user has already closed the window, its state is saved and nothing is left to do but
    // delete it, which the device does.
    if (!m_closed) {
        // The tasks that did not end in time go with the window: each stops its builder and
        // leaves its deletion to its job.
        m_tasks.clear();
        // With the list empty, closeEvent() asks no question and goes straight to saving.
        close();
    }
}

void MainWindow::readSettings()
{
    auto settings = win::openRegistrySettings(phSpace()->getRegEntry());
    settings->beginGroup(QStringLiteral("Settings"));
    // A value that was never stored reads as an empty array, which the restore calls refuse,
    // leaving the default layout. The version 0 must equal the one given to saveState(), or the
    // stored state is rejected.
    restoreState(settings->value(QStringLiteral("MainWindowState")).toByteArray(), 0);
    restoreGeometry(settings->value(QStringLiteral("MainWindowGeometry")).toByteArray());
    // Groups nest, so the panel's value lies under Settings/Panels/PanelPhSpace/Geometry;
    // writeSettings() must follow the same groups and keys.
    settings->beginGroup(QStringLiteral("Panels"));
    m_panel->restoreGeometry(settings->value(QStringLiteral("PanelPhSpace/Geometry")).toByteArray());
}

void MainWindow::writeSettings()
{
    // The registry entry comes from the space, which is one more reason why the device ends the
    // window before it drops the space.
    auto settings = win::openRegistrySettings(phSpace()->getRegEntry());
    settings->beginGroup(QStringLiteral("Settings"));
    settings->setValue(QStringLiteral("MainWindowState"), saveState(0));
    settings->setValue(QStringLiteral("MainWindowGeometry"), saveGeometry());
    settings->beginGroup(QStringLiteral("Panels"));
    settings->setValue(QStringLiteral("PanelPhSpace/Geometry"), m_panel->saveGeometry());
}

} // namespace report

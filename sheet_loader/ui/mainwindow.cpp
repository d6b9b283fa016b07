/*
 * Builds the loader's main window and runs checks and downloads over the marked workbook sets. The
 * space announces its current set, and the window answers by binding one DownloadModel and one
 * FormView to it, then saves the model's settings into the set when it lets go. Changes of state
 * end in updateUI, which derives buttons and actions from m_busy, m_model, the marks and the level
 * of access. Events keep running during a batch, so m_closed, m_batchStop and the set pointers are
 * tested again after waiting.
 */
#include "sheet_loader/ui/mainwindow.h"

#include "sheet_loader/ui/levelhint.h"

#include "core/types/corelog.h"
#include "sheet_loader/ui/resources.h"
#include "modelspace/phmodel.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "sheet_loader/model/downloadmodel.h"
#include "sheet_loader/model/spellswitch.h"
#include "sheet_loader/ui/console.h"
#include "sheet_loader/ui/deviceui.h"
#include "sheet_loader/ui/formview.h"
#include "sheet_loader/ui/messageview.h"
#include "sheet_loader/ui/paramfinderholder.h"
#include "sheet_loader/ui/modulesdialog.h"
#include "sheet_loader/ui/phspace.h"
#include "sheet_loader/ui/phspacemodel.h"
#include "sheet_loader/ui/phspacepanel.h"
#include "widgets/devices/devicespanel.h"
#include "widgets/fullscreentoggle.h"
#include "widgets/small/aboutbox.h"
#include "widgets/small/customstatusbar.h"
#include "core/model/describedevice.h"
#include "core/plugin/projectconfig.h"
#include "core/plugin/serverdataulvo.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

namespace sheetloader {

namespace {
QString tr(const char* text, int n = -1) { return QCoreApplication::translate("MainWindow", text, nullptr, n); }
QString appName() { return QApplication::applicationName(); }

// The shared status bar, as the window's own class.
class StatusBar : public CustomStatusBar {
public:
    using CustomStatusBar::CustomStatusBar;
};

// Goes by the last suffix in any letter case and does not look at the disk: "Plan.XLSX" passes,
// "plan.xlsx.bak" does not. A URL that is no local file gives an empty path here, and so fails
// too.
bool isWorkbookFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("xls") || suffix == QLatin1String("xlsx");
}
} // namespace

// The order of the parts matters. Actions are made before the menus and connections that look them
// up by name, the level of access is set before the panel is built, and the settings are read once
// the panel is docked and the actions exist.
MainWindow::MainWindow(DeviceUI* device, QWidget* parent)
    : QMainWindow(parent), m_deviceUI(device), m_spell(std::make_unique<SpellCheckSwitch>())
{
    initResources();
    ULVO_ASSERT(m_deviceUI, "MainWindow::MainWindow");
    // Packed sets open with the loader's library.
    m_deviceUI->phSpace()->registerAssociateFileSuffics(QStringLiteral("qSheetLoader.dll"), 0);
    setObjectName(QStringLiteral("MainWindow"));
    resize(820, 544);
    setWindowTitle(tr("SheetLoader wizard"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/sheetloader.ico")));
    setAcceptDrops(true);
    setStyleSheet(QStringLiteral("QMainWindow::separator { background: rgb(212,212,212); }\n"
                                 "QMainWindow::separator:hover { background: rgb(153,212,212); }\n"
                                 "QWidget#centralWidget { background: rgb(180, 180, 180); }"));

    auto* central = new QWidget(this);
    // The style sheet's QWidget#centralWidget rule finds this widget by its object name, so a new
    // name here needs the same change there or the grey background is lost.
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* centralLayout = new QGridLayout(central);
    centralLayout->setObjectName(QStringLiteral("gridLayout_4"));
    centralLayout->setContentsMargins(0, 0, 0, 0);
    auto* view = m_view = new QWidget(central);
    view->setObjectName(QStringLiteral("view"));
    view->setAutoFillBackground(true);
    centralLayout->addWidget(view, 1, 0);
    auto* grid = new QGridLayout(view);
    grid->setObjectName(QStringLiteral("gridLayout"));

    // The strip stays hidden until updateUI shows it for the time m_busy is set. runBatch finds
    // the label, the time meter and the progress bar in it by object name, so these names are part
    // of the contract between the two.
    auto* batch = m_widgetBatch = new QWidget(view);
    batch->setObjectName(QStringLiteral("widgetBatch"));
    auto* batchLayout = new QGridLayout(batch);
    batchLayout->setContentsMargins(0, batchLayout->contentsMargins().top(), 0, 0);
    auto* batchLabel = new QLabel(tr("Batch operation..."), batch);
    batchLabel->setObjectName(QStringLiteral("labelBatchOperation"));
    auto* batchMeter = new QLabel(tr("batch time meter"), batch);
    batchMeter->setObjectName(QStringLiteral("labelBatchTimeMeter"));
    batchMeter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* batchProgress = new QProgressBar(batch);
    batchProgress->setObjectName(QStringLiteral("batchProgressBar"));
    batchProgress->setFormat(QStringLiteral("%p% (%v / %m)"));
    batchProgress->setAlignment(Qt::AlignCenter);
    batchLayout->addWidget(batchLabel, 0, 0, 1, 2);
    batchLayout->addWidget(batchMeter, 0, 2);
    batchLayout->addWidget(batchProgress, 1, 0, 1, 3);
    batch->hide();
    grid->addWidget(batch, 0, 0, 1, 2);

    auto* content = new QWidget(view);
    content->setObjectName(QStringLiteral("widgetContent"));
    content->setMinimumSize(0, 20);
    m_contentLayout = new QGridLayout(content);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(content, 1, 0, 1, 2);

    m_tabWidget = new QTabWidget(view);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_tabWidget->setTabPosition(QTabWidget::South);
    m_tabWidget->setDocumentMode(true);
    auto* tabOutput = new QWidget;
    tabOutput->setObjectName(QStringLiteral("tabOutput"));
    auto* outputLayout = new QGridLayout(tabOutput);
    outputLayout->setContentsMargins(0, 3, 0, 0);
    outputLayout->setVerticalSpacing(3);
    m_console = new Console(tabOutput);
    m_console->setObjectName(QStringLiteral("widgetConsole"));
    outputLayout->addWidget(m_console, 0, 0);
    m_tabWidget->addTab(tabOutput, tr("Output"));
    auto* tabList = new QWidget;
    tabList->setObjectName(QStringLiteral("tabListErrors"));
    auto* listLayout = new QGridLayout(tabList);
    listLayout->setContentsMargins(0, 3, 0, 0);
    listLayout->addItem(new QSpacerItem(491, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    m_buttonCountErrors = new QPushButton(QIcon(QStringLiteral(":/Resources/exclamation.png")), QString(), tabList);
    m_buttonCountErrors->setObjectName(QStringLiteral("buttonCountErrors"));
    m_buttonCountErrors->setCheckable(true);
    // Both filter buttons are checked before their toggled signals are connected, so the message
    // view hears only of later clicks and not of this starting state.
    m_buttonCountErrors->setChecked(true);
    m_buttonCountWarnings = new QPushButton(QIcon(QStringLiteral(":/Resources/warning.png")), QString(), tabList);
    m_buttonCountWarnings->setObjectName(QStringLiteral("buttonCountWarnings"));
    m_buttonCountWarnings->setCheckable(true);
    m_buttonCountWarnings->setChecked(true);
    auto* menuButton = new QToolButton(tabList);
    menuButton->setObjectName(QStringLiteral("buttonMenuListErrors"));
    menuButton->setText(QStringLiteral("..."));
    menuButton->setIcon(QIcon(QStringLiteral(":/Resources/arrow-down-thin.png")));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setAutoRaise(true);
    listLayout->addWidget(m_buttonCountErrors, 0, 1);
    listLayout->addWidget(m_buttonCountWarnings, 0, 2);
    listLayout->addWidget(menuButton, 0, 3);
    m_messageView = new MessageView(tabList);
    m_messageView->setObjectName(QStringLiteral("viewMessages"));
    listLayout->addWidget(m_messageView, 1, 0, 1, 4);
    auto* listMenu = new QMenu(menuButton);
    listMenu->addAction(m_messageView->saveErrorsAction());
    menuButton->setMenu(listMenu);
    connect(m_buttonCountErrors, &QPushButton::toggled, m_messageView, &MessageView::setShowErrors);
    connect(m_buttonCountWarnings, &QPushButton::toggled, m_messageView, &MessageView::setShowWarnings);
    m_tabWidget->addTab(tabList, tr("List errors"));
    grid->addWidget(m_tabWidget, 2, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("horizontalLayout_4"));
    m_buttonAppend = new QPushButton(QStringLiteral("Добавить из файла"), view);
    m_buttonAppend->setObjectName(QStringLiteral("buttonAppend"));
    m_buttonCheck = new QPushButton(QIcon(QStringLiteral(":/Resources/check.png")), QStringLiteral("Проверить"), view);
    m_buttonCheck->setObjectName(QStringLiteral("buttonCheck"));
    m_buttonDownload =
        new QPushButton(QIcon(QStringLiteral(":/Resources/download.png")), QStringLiteral("Проверить и Загрузить"), view);
    m_buttonDownload->setObjectName(QStringLiteral("buttonDownload"));
    m_buttonAbort = new QPushButton(QIcon(QStringLiteral(":/Resources/cross.png")), QStringLiteral("Прервать"), view);
    m_buttonAbort->setObjectName(QStringLiteral("buttonAbort"));
    buttons->addWidget(m_buttonAppend);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(m_buttonCheck);
    buttons->addWidget(m_buttonDownload);
    buttons->addWidget(m_buttonAbort);
    grid->addLayout(buttons, 3, 0, 1, 2);
    setCentralWidget(central);

    // The object names given here are keys: the menus, the connections below and updateUI reach
    // the actions through action() with the same text.
    makeAction("actionCreateFromXLS", QStringLiteral("Создать из файлов XLS..."), {}, "excel_document");
    QAction* createRoot = makeAction("actionCreateRootModel", QStringLiteral("Создать таблицу описания"),
                                     QStringLiteral("Создать таблицу описания"), "folder_add");
    createRoot->setIconText(createRoot->text());
    createRoot->setStatusTip(QStringLiteral("Создать таблицу описания данных контроллера"));
    makeAction("actionLoadRootModelFromFile", QStringLiteral("Загрузить таблицу описания из файла..."),
               QStringLiteral("Загрузить таблицу описания из файла"), "folder-open")
        ->setStatusTip(QStringLiteral("Загрузить таблицу описания данных контроллера из файла"));
    makeAction("actionLoadRootModelFromRepository", QStringLiteral("Загрузить таблицу описания из репозитория..."),
               QStringLiteral("Загрузить таблицу  описания из репозитория"), "folder-open-globe")
        ->setStatusTip(QStringLiteral("Загрузить таблицу  описания данных контроллера из репозитария"));
    makeAction("actionSaveToFile", QStringLiteral("Выгрузить таблицы в файлы"), {}, nullptr);
    makeAction("actionClose", QStringLiteral("Закрыть"), {}, "cross");
    makeAction("actionToggleFullscreen", QStringLiteral("Полноэкранный режим"), QStringLiteral("Полноэкранный режим"),
               "view-fullscreen");
    makeAction("actionAbout", QStringLiteral("О системе \"Загрузчик таблиц контроллеров\"..."), {}, nullptr)
        ->setIcon(windowIcon());
    makeAction("actionAboutQt", QStringLiteral("O Qt... "), {}, "qt");
    makeAction("actionParamFinder", QStringLiteral("Менеджер параметров"), QStringLiteral("Менеджер параметров"), "wizard");
    QAction* spell = makeAction("actionCheckSpell", QStringLiteral("Проверка орфографии"), QStringLiteral("Проверка орфограции"),
                                nullptr);
    spell->setStatusTip(QStringLiteral("Выполнить проверку орфографии таблицы описания данных контроллеров"));
    spell->setCheckable(true);
    action(QStringLiteral("actionToggleFullscreen"))->setShortcut(QKeySequence(Qt::Key_F11));

    m_menuFile = menuBar()->addMenu(QStringLiteral("Файл"));
    m_menuFile->setObjectName(QStringLiteral("menuFile"));
    m_menuView = menuBar()->addMenu(QStringLiteral("Вид"));
    m_menuView->setObjectName(QStringLiteral("menuView"));
    m_menuTools = menuBar()->addMenu(QStringLiteral("Инструменты"));
    m_menuTools->setObjectName(QStringLiteral("menuTools"));
    m_menuHelp = menuBar()->addMenu(QStringLiteral("Справка"));
    m_menuHelp->setObjectName(QStringLiteral("menuHelp"));
    for (const char* name : {"actionCreateFromXLS", "actionCreateRootModel", "actionLoadRootModelFromFile",
                             "actionLoadRootModelFromRepository"})
        m_menuFile->addAction(action(QLatin1String(name)));
    m_menuFile->addSeparator();
    m_menuFile->addAction(action(QStringLiteral("actionSaveToFile")));
    m_menuFile->addSeparator();
    m_menuFile->addAction(action(QStringLiteral("actionClose")));
    m_menuView->addAction(action(QStringLiteral("actionToggleFullscreen")));
    m_menuView->addSeparator();
    // This action also marks a place: changeDevices puts the device actions in front of it and
    // replaces whatever stands before it. Entries that must stay in the menu belong after it.
    m_menuTools->addAction(action(QStringLiteral("actionParamFinder")));
    m_menuTools->addSeparator();
    m_menuTools->addAction(spell);
    m_menuHelp->addAction(action(QStringLiteral("actionAbout")));
    m_menuHelp->addAction(action(QStringLiteral("actionAboutQt")));
    auto* status = new StatusBar(this);
    status->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(status);

    connect(action(QStringLiteral("actionClose")), &QAction::triggered, this, &QWidget::close);
    connect(action(QStringLiteral("actionToggleFullscreen")), &QAction::triggered, this,
            &MainWindow::actionToggleFullsceen);
    connect(action(QStringLiteral("actionAbout")), &QAction::triggered, this,
            [this] { aboutSystem(this, QStringLiteral("SheetLoader"), QString(), QString()); });
    connect(action(QStringLiteral("actionAboutQt")), &QAction::triggered, qApp, &QApplication::aboutQt);

    connect(action(QStringLiteral("actionCreateFromXLS")), &QAction::triggered, this, &MainWindow::actionCreateFromXLS);
    connect(action(QStringLiteral("actionSaveToFile")), &QAction::triggered, this, &MainWindow::actionSaveToFile);
    connect(spell, &QAction::triggered, this, &MainWindow::actionCheckSpell);
    connect(action(QStringLiteral("actionParamFinder")), &QAction::triggered, this, &MainWindow::actionParamFinder);
    connect(m_buttonCheck, &QPushButton::clicked, this, &MainWindow::actionCheck);
    connect(m_buttonDownload, &QPushButton::clicked, this, &MainWindow::actionDownload);
    connect(m_buttonAbort, &QPushButton::clicked, this, [this] {
        if (!m_formView)
            return;
        // The form and its model are read afresh after the click and not kept from before it, so a
        // set that was detached meanwhile leaves m_batchStop as it was.
        m_formView->clickButtonAbort();
        // An abort the user confirmed during a batch ends the batch after its current set, also
        // when that set's task had finished just before (the batch had then gone on to the next).
        if (m_formView && m_formView->model() && m_formView->model()->isAbortRequested())
            m_batchStop = true;
    });
    connect(m_buttonAppend, &QPushButton::clicked, this, [this] {
        // The window's button hands the merge on to the current set's form; the state is tested
        // here again as the form may have gone or a task begun since updateUI last ran.
        if (m_formView && !isOperating() && m_buttonAppend->isEnabled())
            m_formView->clickButtonMergeFromFile();
    });

    PhSpace* space = phSpace();
    // The host's devices and the level of access of its user, which enables the set actions.
    const DescribeDevice own(m_deviceUI->describeRecord());
    m_devicesWidget = new DevicesWidget(own.isNull() ? GID_Device() : own.gid(), this);
    connect(m_devicesWidget, &DevicesWidget::levelAccessChanged, space, &phm::Space::setLevelAccess);
    // The signal tells only of later changes, so the present level is copied once by hand. This
    // happens before the space's levelAccessChanged is connected below, and so updateUI is not
    // called on a window that is still without its panel.
    space->setLevelAccess(m_devicesWidget->levelAccess());
    m_panel = new PhSpacePanel(space, this);
    addDockWidget(Qt::LeftDockWidgetArea, m_panel);
    QAction* toggle = m_panel->toggleViewAction();
    toggle->setText(QStringLiteral("Наборы загрузок"));
    toggle->setIcon(QIcon(QStringLiteral(":/Resources/bricks.png")));
    toggle->setShortcut(QKeySequence(Qt::Key_F4));
    m_menuView->addAction(toggle);
    connect(m_panel->action(QStringLiteral("actionCreateFromXLS")), &QAction::triggered, this,
            &MainWindow::actionCreateFromXLS);
    connect(action(QStringLiteral("actionCreateRootModel")), &QAction::triggered, m_panel, &PhSpacePanel::actionCreateRoot);
    connect(action(QStringLiteral("actionLoadRootModelFromFile")), &QAction::triggered, m_panel,
            &PhSpacePanel::actionLoadRootFromFile);
    // The File menu's repository entry does what its name says (the panel's root load).
    connect(action(QStringLiteral("actionLoadRootModelFromRepository")), &QAction::triggered, m_panel,
            &PhSpacePanel::actionLoadRootFromRepository);
    connect(m_panel, &PhSpacePanel::checkedChanged, this, &MainWindow::updateUI);
    // From here on the space drives the window: choosing, creating or deleting a set arrives
    // through these signals, and the window's model and form follow them.
    connect(space, &phm::Space::currentModelChanged, this, &MainWindow::currentModelChanged);
    connect(space, &phm::Space::modelToBeDeleted, this, &MainWindow::modelToBeDeleted);
    connect(space, &phm::Space::captionChanged, this, &MainWindow::spaceCaptionChanged);
    connect(space, &phm::Space::levelAccessChanged, this, [this] {
        spaceCaptionChanged();
        updateUI();
        showLevelRefusal();
    });
    // The host's other devices in the Tools menu; the host shows and hides this one.
    connect(m_devicesWidget, &DevicesWidget::deviceChanged, this, &MainWindow::changeDevices);
    m_devicesWidget->followDeviceActivation(this);
    // Called once by hand, because the devices known by now were there before the signal was
    // connected.
    changeDevices();

    // Must follow addDockWidget: restoreState can only place dock widgets that exist already. It
    // also needs the spelling action, which readSettings sets through actionCheckSpell.
    readSettings();
    spaceCaptionChanged();
    m_fullScreen = std::make_unique<FullScreenToggle>(this, [this] { updateFullScreenAction(); });
    updateFullScreenAction();
    updateErrorCount(0);
    updateWarningCount(0);
    // A set that became current before the signal was connected has not been announced to this
    // window, so it is attached directly.
    if (phm::Model* current = space->currentModel())
        attachModel(current);
    if (!m_deviceUI->recoveryNote().isEmpty())
        m_console->write(m_deviceUI->recoveryNote(), m_deviceUI->recoveryFailed() ? Qt::darkRed : Qt::darkBlue);
    updateUI();
    showLevelRefusal();
}

void MainWindow::showLevelRefusal()
{
    // Opened or changed to a level that keeps the set actions grey, the status bar says why; a
    // level that allows them takes that message away again.
    const QString refusal = setsLevelRefusal(*phSpace());
    if (!refusal.isEmpty())
        statusBar()->showMessage(refusal);
    else if (!m_levelMessage.isEmpty() && statusBar()->currentMessage() == m_levelMessage)
        statusBar()->clearMessage();
    // The text is kept so that the next call can tell its own message from one that somebody else
    // has put in the status bar since; a foreign message is not cleared.
    m_levelMessage = refusal;
}

MainWindow::~MainWindow()
{
    // The devices widget is a child of the window and goes only after this destructor's body. Its
    // signals are cut first, so that none reaches changeDevices or another slot while the window
    // is being taken apart.
    if (m_devicesWidget)
        disconnect(m_devicesWidget, nullptr, this, nullptr);
    // The form view goes before the model it points to.
    delete m_formView;
    // Letting go of the last reference runs the deleter set in attachModel, which defers the
    // deletion and, for a busy model, waits for processFinished.
    m_model.reset();
}

// Searches the application's top-level widgets on each call, so there is no stored pointer that
// could go stale. The result is null when no such window exists, and the first one found when
// there are several.
MainWindow* MainWindow::instance()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(w))
            return window;
    return nullptr;
}

PhSpace* MainWindow::phSpace() const { return m_deviceUI->phSpace(); }

// The window owns the action, and m_actions is the list action() searches. A tool tip given here
// serves as the status tip too; with an empty one Qt derives the tool tip from the text. A null
// icon means the action has none.
QAction* MainWindow::makeAction(const char* name, const QString& text, const QString& toolTip, const char* icon)
{
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    a->setText(text);
    if (!toolTip.isEmpty()) {
        a->setToolTip(toolTip);
        a->setStatusTip(toolTip);
    }
    if (icon)
        a->setIcon(QIcon(QStringLiteral(":/Resources/%1.png").arg(QLatin1String(icon))));
    m_actions << a;
    return a;
}

// A linear search that returns the first match, so names must be unique, and null for an unknown
// name. Callers such as updateUI use the result without a test and rely on makeAction having run
// for the name.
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
        if (m && m->objectName() == name)
            return m;
    return nullptr;
}

// Two conditions are needed: m_busy spans a whole batch, also the gaps between two sets when no
// task runs, while the model's own flag covers a task that was started from the form outside a
// batch.
bool MainWindow::isOperating() const { return m_busy || (m_model && m_model->isBusy()); }

// The common gate for making sets from the menu, the file dialog and a drop. A running task blocks
// it as well as the level, since a new set becomes current and currentModelChanged refuses to
// switch away from a busy model.
bool MainWindow::canCreateSets() const
{
    return !m_closed && !isOperating() && phSpace()->isLevelAdvancedEditor();
}

// Recomputes the whole state from the members instead of adjusting it, so it may be called at any
// time and repeatedly. Whoever changes m_busy, m_model, the marks or the level calls it
// afterwards.
void MainWindow::updateUI()
{
    if (m_closed)
        return;
    const bool busy = isOperating();
    const bool hasMarks = m_panel ? m_panel->hasCheckedModels() : !markedSets().isEmpty();
    const bool creating = canCreateSets();
    const QString refusal = setsLevelRefusal(*phSpace());
    for (const char* name : {"actionCreateFromXLS", "actionCreateRootModel", "actionLoadRootModelFromFile",
                             "actionLoadRootModelFromRepository", "actionCheckSpell"}) {
        action(QLatin1String(name))->setEnabled(creating);
        explainLevel(action(QLatin1String(name)), refusal);
    }
    action(QStringLiteral("actionCheckSpell"))->setChecked(m_spell->isChecked());
    // Visibility follows m_busy, enabling follows isOperating. During a batch the check and
    // download buttons vanish and the strip appears; during a single task started from the form
    // they stay in place but grey, and the strip stays hidden. The abort button is enabled in both
    // cases.
    m_widgetBatch->setVisible(m_busy);
    m_view->setVisible(m_model != nullptr);
    m_buttonCheck->setEnabled(!busy && hasMarks);
    m_buttonCheck->setVisible(!m_busy);
    // canDownload stands last so that the server and the project type are asked only when nothing
    // is running and at least one set is marked.
    m_buttonDownload->setEnabled(!busy && hasMarks && canDownload());
    m_buttonDownload->setVisible(!m_busy);
    // A merge goes into the current set's workbook: it needs the set's form besides the marks.
    m_buttonAppend->setEnabled(!busy && hasMarks && m_formView);
    m_buttonAbort->setEnabled(busy);
}

bool MainWindow::canDownload() const
{
    // A download writes the configuration: the data server's service point and synchronisation
    // relay must answer, and a client project holds no configuration of its own.
    const ServerDataUlvo& server = m_deviceUI->server();
    // Without a created server object there are no services to ask, so the answer is given before
    // the project type and the service states are read.
    if (!server.isCreated())
        return false;
    // A project whose type cannot be read is not known to be a client: the download's own
    // checks of the project type still apply to each row.
    if (DownloadModel::projectTypeOf(*phSpace()) == ProjectConfig::TypeProjectClient)
        return false;
    // Both services must report a state other than 0; one of them at 0 is enough to keep the
    // download button grey.
    return server.serviceState("ServicePoint").state != 0 && server.serviceState("SyncRelay").state != 0;
}

// Swaps the device entries at the head of the Tools menu. With the entries A, B, finder, spelling
// and a new list holding C, the loop removes A and B, stops at the finder, and C goes in before
// it. The loop runs over the list returned by actions(), a copy, so removing entries does not
// disturb it.
void MainWindow::changeDevices()
{
    QAction* finder = action(QStringLiteral("actionParamFinder"));
    for (QAction* a : m_menuTools->actions()) {
        if (a == finder)
            break;
        m_menuTools->removeAction(a);
    }
    m_menuTools->insertActions(finder, m_devicesWidget->actions());
}

void MainWindow::spaceCaptionChanged() { setWindowTitle(phSpace()->getCaption()); }

// ---------------------------------------------------------------------------------------------
// The current set

void MainWindow::currentModelChanged(phm::Model* currentModel, phm::Model* prevModel)
{
    // While a task runs, the attached set keeps its model and form and the new current set is not
    // taken up, because the task still works on that model.
    if (m_model && m_model->isBusy()) {
        win::messageBoxOver(this, tr("Wait until the operation is completed."), tr("Warning"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (prevModel)
        detachModel(prevModel);
    // Covers an attached set that is not the one named as previous. attachModel demands an empty
    // m_model, so whatever is still bound must go first; when prevModel was the attached set,
    // m_model is null here already.
    if (m_model)
        detachModel(m_model->phModel().get());
    if (currentModel)
        attachModel(currentModel);
    updateUI();
}

void MainWindow::attachModel(phm::Model* set)
{
    // Callers detach first. Where the assertion does not stop the program, the set already
    // attached is kept and the new one ignored.
    ULVO_ASSERT(m_model.isNull(), "MainWindow::attachModel");
    if (!m_model.isNull())
        return;
    // The last reference deletes the model, but never under its task: a model still busy goes
    // once its task has sent processFinished.
    m_model = QSharedPointer<DownloadModel>(DownloadModel::loadFromProfile(set), [](DownloadModel* model) {
        if (model->isBusy())
            QObject::connect(model, &DownloadModel::processFinished, model, &QObject::deleteLater);
        else
            model->deleteLater();
    });
    ULVO_ASSERT(!m_model.isNull(), "MainWindow::attachModel");
    m_model->setPhModel(phm::ModelPtr(set));
    m_spell->attachModel(m_model.data());
    // Queued connections deliver these calls from the event loop and not from inside the model's
    // signal. Code that waits for a task in a loop of its own must therefore process events before
    // the panel and the buttons show the new state.
    connect(m_model.data(), &DownloadModel::processStarted, this, &MainWindow::modelStarted, Qt::QueuedConnection);
    connect(m_model.data(), &DownloadModel::processFinished, this, &MainWindow::modelFinished, Qt::QueuedConnection);
    ULVO_ASSERT(m_formView == nullptr, "MainWindow::attachModel");
    // The form is built last, when the model already has its set and the spelling switch, and is
    // placed in the content widget that the layout belongs to.
    m_formView = new FormView(m_model.data(), m_contentLayout->parentWidget());
    m_contentLayout->addWidget(m_formView);
    updateUI();
}

// The reverse of attachModel, and a no-op when nothing or another set is attached, so callers may
// pass a set without checking. The form goes first because it points to the model.
void MainWindow::detachModel(phm::Model* set)
{
    if (!m_model || m_model->phModel().get() != set)
        return;
    if (m_formView) {
        m_contentLayout->removeWidget(m_formView);
        delete m_formView;
        m_formView = nullptr;
    }
    m_spell->attachModel(nullptr);
    // Late signals of the model's task no longer reach a window that has let go of it.
    disconnect(m_model.data(), nullptr, this, nullptr);
    m_model->resetPhModel();
    // The set is passed separately since the model has just let go of it. What is saved here is
    // what loadFromProfile reads when the set becomes current again, so the save has to come
    // before the reset.
    DownloadModel::saveToProfile(set, m_model.data());
    m_model.reset();
    updateUI();
}

// Writes the attached model's settings into its set without detaching it; does nothing when no set
// is attached.
void MainWindow::saveModelProfile()
{
    if (m_model && m_model->phModel())
        DownloadModel::saveToProfile(m_model->phModel().get(), m_model.data());
}

void MainWindow::modelToBeDeleted(phm::Model* set)
{
    // The workbook of a deleted set leaves the tables folder with it.
    std::unique_ptr<DownloadModel> model(DownloadModel::loadFromProfile(set));
    // A temporary model is loaded from the set's profile, so the path is found for a set that is
    // not the current one as well. It is released from the set again at the end, before it is
    // destroyed.
    model->setPhModel(phm::ModelPtr(set));
    const QString path = model->filePath();
    // An empty file name means that no workbook was ever assigned, and a file already gone is
    // passed over in silence. A failed removal is only reported: this slot has no means of
    // stopping the set's deletion.
    if (!model->fileName().isEmpty() && QFileInfo::exists(path) && !QFile::remove(path))
        win::messageBoxOver(this, tr("Can't remove file <b>%1</b>").arg(path), appName(), MB_OK | MB_ICONERROR);
    model->resetPhModel();
}

void MainWindow::modelStarted()
{
    m_panel->setBusy(true);
    // Outside a batch each task starts counting from zero. Inside a batch runBatch has zeroed the
    // sums once, and clearing them here would lose the errors of the sets already done.
    if (!m_busy) {
        m_errorCount = 0;
        m_warningCount = 0;
        updateErrorCount(0);
        updateWarningCount(0);
    }
    updateUI();
}

void MainWindow::modelFinished()
{
    m_panel->setBusy(false);
    updateUI();
}

// ---------------------------------------------------------------------------------------------
// Output

void MainWindow::clearOutput()
{
    // Clears the console, the list and both parts of each count, the sum in the member and the
    // running number in the button's property, so the two buttons disappear as well.
    m_console->clear();
    m_messageView->clear();
    m_errorCount = 0;
    m_warningCount = 0;
    updateErrorCount(0);
    updateWarningCount(0);
}

int MainWindow::errorTotal() const { return m_errorCount + m_buttonCountErrors->property("current").toInt(); }

int MainWindow::warningTotal() const { return m_warningCount + m_buttonCountWarnings->property("current").toInt(); }

// The parameter is the running number of the present task, not an increment; it replaces the last
// one, kept in the button's property, and is added to the sum of finished sets. With a sum of 3
// and a running number of 2 the button reads 5. A total of 0 hides it.
void MainWindow::updateErrorCount(int current)
{
    m_buttonCountErrors->setProperty("current", current);
    const int total = m_errorCount + current;
    m_buttonCountErrors->setVisible(total > 0);
    m_buttonCountErrors->setText(QCoreApplication::translate("MainWindow", "%n error(s)", nullptr, total));
}

void MainWindow::updateWarningCount(int current)
{
    m_buttonCountWarnings->setProperty("current", current);
    const int total = m_warningCount + current;
    m_buttonCountWarnings->setVisible(total > 0);
    m_buttonCountWarnings->setText(QCoreApplication::translate("MainWindow", "%n warning(s)", nullptr, total));
}

void MainWindow::messageErrorReceived(int count, int code, const QString& msg, const QString& fileName, int row,
                                      int col)
{
    updateErrorCount(count);
    // A row below 1 means the message belongs to no row: row 12 gives "Row 12. text", row 0 only
    // the text. The message is inserted last, so a percent sign with a digit inside it is not
    // taken for a placeholder. The list gets the row unchanged.
    m_console->write(row < 1 ? msg : tr("Row %1. %2").arg(row).arg(msg), Qt::darkRed);
    m_messageView->addMessage(Qt::darkRed, code, msg, fileName, row, col);
}

void MainWindow::messageWarningReceived(int count, int code, const QString& msg, const QString& fileName, int row,
                                        int col)
{
    // The same path as for an error, with the warning button's count and dark yellow in place of
    // dark red.
    updateWarningCount(count);
    m_console->write(row < 1 ? msg : tr("Row %1. %2").arg(row).arg(msg), Qt::darkYellow);
    m_messageView->addMessage(Qt::darkYellow, code, msg, fileName, row, col);
}

// ---------------------------------------------------------------------------------------------
// Sets from workbook files

void MainWindow::actionCreateFromXLS()
{
    // The panel's own action leads here too, so the gate is tested at the entry and not left to
    // the grey state of the menu action.
    if (!canCreateSets())
        return;
    QSettings own;
    // The folder last used in this dialog comes first; only when there is none yet does the
    // space's registry entry supply the start folder.
    QString folder = own.value(QStringLiteral("PathProjectXLS")).toString();
    if (folder.isEmpty())
        folder = win::openRegistrySettings(phSpace()->getRegEntry())->value(QStringLiteral("PathProjectXLS")).toString();
    const QStringList files =
        win::openFileNames(this, tr("Create from XLS"), folder, tr("Excel tables (*.xls *.xlsx)"));
    if (files.isEmpty())
        return;
    // Remembered before the sets are made, so the folder is kept even if each file is then
    // refused. A cancelled dialog returns above and changes nothing.
    own.setValue(QStringLiteral("PathProjectXLS"), QFileInfo(files.front()).absolutePath());
    createSetsFromFiles(files, false);
}

// Handles each file on its own: one that is refused or fails is reported or passed over, and the
// loop goes on. Returns the number of sets made, which may be less than the number of files and is
// 0 for an empty list.
int MainWindow::createSetsFromFiles(const QStringList& files, bool fromDrop)
{
    PhSpace* space = phSpace();
    const QString tables = space->pathXlsFiles();
    auto refuse = [&](const QString& text) {
        // During a drop the text goes to the console, since a modal box would hold up the drag's
        // source until it was answered; from the dialog a message box is shown.
        if (fromDrop)
            m_console->write(text, Qt::darkRed);
        else
            win::messageBoxOver(this, text, appName(), MB_OK | MB_ICONERROR);
    };
    int made = 0;
    for (const QString& file : files) {
        const QFileInfo info(file);
        const QString fileName = info.fileName();
        // Cuts only the last suffix: "plan.v2.xlsx" makes the set "plan.v2". A file called ".xls"
        // leaves an empty name, "..xls" leaves "." and "...xls" leaves "..", and the test below
        // refuses these three.
        const QString baseName = info.completeBaseName();
        // A set's name is a folder of the space: a name that is no name or climbs out is refused.
        if (baseName.trimmed().isEmpty() || baseName == QLatin1String(".") || baseName == QLatin1String("..")
            || !DownloadModel::isPlainFileName(fileName)) {
            refuse(tr("File <b>%1</b> cannot name a set").arg(fileName.toHtmlEscaped()));
            continue;
        }
        // Tested before copying, so a known name leaves no new file in the tables folder. It also
        // settles "a.xls" and "a.xlsx" chosen together: once the first has made the set "a", the
        // second is only noted in the console.
        if (space->findModelByPath(baseName, nullptr, QLatin1Char('\\'))) {
            m_console->write(tr("File %1 has already been added").arg(fileName), Qt::darkYellow);
            continue;
        }
        // A workbook that lies in the tables folder already is used where it is. absolutePath
        // returns forward slashes, hence the conversion before the comparison.
        if (QDir::toNativeSeparators(info.absolutePath()) != tables) {
            const QString target = tables + QDir::separator() + fileName;
            // Another set's workbook may lie there under this name: it is never replaced.
            if (QFileInfo::exists(target)) {
                refuse(tr("File <b>%1</b> already exists in the tables folder").arg(target.toHtmlEscaped()));
                continue;
            }
            // QFile::copy does not overwrite either, so a file that appears after the test above
            // makes the copy fail instead of being replaced.
            if (!QFile::copy(file, target)) {
                refuse(tr("Can't copy file <b>%1</b>").arg(target.toHtmlEscaped()));
                continue;
            }
        }
        if (!space->createModel(phm::ModelPtr(), baseName, false, phm::Space::tr("Create object")))
            continue;
        // Relies on createModel having made the new set current, so that currentModelChanged has
        // attached it and m_model is the new set's model. That works only while no task is
        // running, which the callers ensure through canCreateSets.
        ULVO_ASSERT(m_model, "MainWindow::createSetsFromFiles");
        if (m_model)
            m_model->setFileName(fileName);
        ++made;
    }
    updateUI();
    return made;
}

void MainWindow::acceptWorkbookDrag(QDragMoveEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first file decides whether the drag is welcome; dropEvent then filters the whole
    // list. The empty test must come first, as front() needs an element.
    if (urls.isEmpty() || !canCreateSets() || !isWorkbookFile(urls.front().toLocalFile())) {
        event->ignore();
        return;
    }
    // The link action tells the source that its file is neither moved nor taken over. accept()
    // keeps this choice, whereas acceptProposedAction() would put the source's proposal back.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) { acceptWorkbookDrag(event); }

void MainWindow::dragMoveEvent(QDragMoveEvent* event) { acceptWorkbookDrag(event); }

void MainWindow::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Tested again because a task may have started or the level changed since the drag entered the
    // window.
    if (urls.isEmpty() || !canCreateSets())
        return;
    QStringList files;
    // Mixed drops are allowed: from "a.xlsx" and "notes.txt" only the first goes on, and the other
    // is left out without a message.
    for (const QUrl& url : urls)
        if (isWorkbookFile(url.toLocalFile()))
            files << url.toLocalFile();
    createSetsFromFiles(files, true);
    event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------
// Batch check and download over the marked sets

bool MainWindow::isMarked(const phm::Model* set)
{
    // The mark is a dynamic property of the set itself. One that was never set reads as false, and
    // so does a null set.
    return set && set->property("checked").toBool();
}

void MainWindow::setMarked(phm::Model* set, bool marked)
{
    // Only stores the mark: updateUI is not called from here, so a caller that wants the buttons
    // to follow refreshes them itself.
    if (set)
        set->setProperty("checked", marked);
}

QList<phm::Model*> MainWindow::markedSets() const
{
    // In the panel's order, as the user sees them.
    if (m_panel)
        return m_panel->checkedModels();
    QList<phm::Model*> sets;
    for (const phm::ModelPtr& set : phSpace()->children())
        if (isMarked(set.get()))
            sets << set.get();
    return sets;
}

void MainWindow::actionParamFinder()
{
    // The parameter wizard is only shown from here: what the user picks there is not taken.
    ParamFinderHolder holder;
    holder.exec(15);
}

void MainWindow::actionCheckSpell(bool checked)
{
    m_spell->setChecked(checked);
    // The action shows what the switch reports afterwards and not what was asked for, so the two
    // agree even if the switch does not take the value. readSettings comes through here too.
    action(QStringLiteral("actionCheckSpell"))->setChecked(m_spell->isChecked());
}

void MainWindow::actionSaveToFile()
{
    // The modules chosen are only named in the debug log: nothing else is done with them yet.
    ModulesDialog dialog(nullptr);
    if (win::execDialog(&dialog) != QDialog::Accepted)
        return;
    for (const DescribeModule& module : dialog.checkedModules())
        qDebug().noquote() << module.name();
}

void MainWindow::actionCheck() { runBatch(false); }

void MainWindow::actionDownload() { runBatch(true); }

// Runs the marked sets one after another in the calling thread, using the attached form as if its
// buttons were clicked. Each set is made current, its task started and waited for in a local event
// loop, and its counts added to the sums. The window stays responsive, so the abort button, a
// deletion or a close can step in between.
void MainWindow::runBatch(bool download)
{
    if (m_busy || isOperating())
        return;
    const QList<phm::Model*> sets = markedSets();
    if (sets.isEmpty())
        return;
    const QString text = download ? tr("Do you want to start download?") : tr("Do you want to start check?");
    const QString title = download ? tr("Comfirm download") : tr("Comfirm checking");
    if (win::messageBoxOver(this, text, title, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    auto* progress = findChild<QProgressBar*>(QStringLiteral("batchProgressBar"));
    auto* label = findChild<QLabel*>(QStringLiteral("labelBatchOperation"));
    auto* meter = findChild<QLabel*>(QStringLiteral("labelBatchTimeMeter"));
    // The bar counts sets, not rows: with 4 marked sets and 1 done its format shows "25% (1 / 4)".
    progress->setRange(0, int(sets.size()));
    progress->setValue(0);
    m_errorCount = 0;
    m_warningCount = 0;
    updateErrorCount(0);
    updateWarningCount(0);
    // Set before the first task starts, because modelStarted looks at it to decide whether to zero
    // the sums. m_batchStop is cleared along with it; a value left from an earlier abort would end
    // this batch at its first set.
    m_busy = true;
    m_batchStop = false;
    m_console->clear();
    m_tabWidget->setCurrentIndex(0);
    m_messageView->clear();
    meter->show();
    meter->clear();
    updateUI();
    QElapsedTimer start;
    start.start();
    // The sets by identity: a set deleted meanwhile is passed over.
    QList<QPointer<phm::Model>> queue;
    for (phm::Model* set : sets)
        queue << QPointer<phm::Model>(set);
    bool aborted = false;
    for (const QPointer<phm::Model>& set : queue) {
        if (m_batchStop || m_closed)
            break;
        if (!set)
            continue;
        bool bound = false;
        // A set may be asked for several times: each try makes it current and processes events for
        // up to about 2 seconds until the window has attached it. Deletion of the set ends the
        // wait early, and a stop request ends the tries.
        for (int attempt = 0; attempt < kBatchTries && !bound && !m_batchStop; ++attempt) {
            phSpace()->setCurrentModel(phm::ModelPtr(set.data()), false);
            QElapsedTimer waited;
            waited.start();
            while (!(m_model && m_model->phModel().get() == set.data()) && waited.elapsed() <= 2000 && set)
                QCoreApplication::processEvents();
            // The test of the set itself is needed: for a deleted set data() is null, and a model
            // without a set would compare equal to it.
            bound = set && m_model && m_model->phModel().get() == set.data();
            if (!bound)
                ulvoCritical(download ? "MainWindow::actionDownload" : "MainWindow::actionCheck")
                    << "Lost signal to set current model";
        }
        // A set that could not be bound is stepped over and counted on the bar, so one failure
        // does not end the batch; with a stop request the next turn of the loop leaves it.
        if (!bound || m_batchStop) {
            progress->setValue(progress->value() + 1);
            continue;
        }
        label->setText((download ? tr("Download file %1...") : tr("Check file %1..."))
                           .arg(set->absolutePath(QStringLiteral("\\"))));
        QTimer timer;
        timer.setInterval(500);
        // Shows the time since the batch began, not since this set began. The first tick, near 500
        // ms, falls in the branch that adds "sec."; from 1000 ms on the other one is used. The
        // timer lives for one turn of the loop, shorter than the locals its handler refers to.
        connect(&timer, &QTimer::timeout, this, [&] {
            const qint64 ms = start.elapsed();
            meter->setText(ms < 1000 ? tr("Passed: %1 sec.").arg(FormView::formatElapsed(ms, false))
                                     : tr("Passed: %1").arg(FormView::formatElapsed(ms, false)));
        });
        timer.start();
        FormView* form = m_formView;
        ULVO_ASSERT(form, "MainWindow::runBatch");
        if (form && form->readyForOperation()) {
            // A reference of its own keeps the model alive if the window detaches the set during
            // the wait, so its counts and its abort flag can still be read afterwards.
            QSharedPointer<DownloadModel> model = m_model;
            form->setBatchMode(true);
            QEventLoop loop;
            // Connected before the click so that the end of a short task is not missed, and queued
            // so that the quit arrives once the loop is running; a direct quit before exec() would
            // have no effect.
            connect(model.data(), &DownloadModel::processFinished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            if (download)
                form->clickButtonDownoad();
            else
                form->clickButtonCheck();
            // The task may not have started (refused): then there is nothing to wait for.
            if (model->isBusy())
                loop.exec();
            disconnect(model.data(), &DownloadModel::processFinished, &loop, &QEventLoop::quit);
            // The form may have been deleted during the wait. Comparing the pointers tells whether
            // it is still the window's, and only then is it touched.
            if (m_formView == form)
                form->setBatchMode(false);
            // Moves the finished set's counts into the sums: sets with 3 and 2 errors leave 3 and
            // then 5. The choice of tab at the end rests on these sums.
            m_errorCount += model->errorCount();
            m_warningCount += model->warningCount();
            aborted = model->isAbortRequested();
        }
        progress->setValue(progress->value() + 1);
        m_console->write(QString(), Qt::black);
        // Lets queued signals and a waiting click on the abort button take effect before the stop
        // flag is read.
        QCoreApplication::processEvents();
        if (aborted || m_batchStop) {
            m_console->write(download ? tr("Download canceled") : tr("Check canceled"), Qt::darkRed);
            break;
        }
        // The closing lines are written only when the last set of the queue has come this far
        // without an abort; the time is that of the whole batch.
        if (set == queue.back()) {
            m_console->write(download ? tr("Download completed") : tr("Check completed"), Qt::darkBlue);
            m_console->write(tr("Total time: %1").arg(FormView::formatElapsed(start.elapsed(), true)), Qt::darkBlue);
        }
    }
    // With something to report the list of messages comes to the front; otherwise the output tab
    // chosen at the start stays.
    if (m_errorCount || m_warningCount) {
        m_tabWidget->setCurrentIndex(1);
        m_messageView->resizeColumnsToContents();
    }
    // Cleared before updateUI, which would otherwise keep the strip visible and the two buttons
    // hidden.
    m_busy = false;
    if (!m_closed)
        updateUI();
}

void MainWindow::actionToggleFullsceen() { m_fullScreen->trigger(); }

// Text and icon name the mode the next trigger leads to, not the present one. FullScreenToggle
// calls this through the callback given in the constructor, so the action follows the window's
// state.
void MainWindow::updateFullScreenAction()
{
    QAction* a = action(QStringLiteral("actionToggleFullscreen"));
    if (!a)
        return;
    if (isFullScreen()) {
        a->setText(tr("Return to window mode"));
        a->setIcon(QIcon(QStringLiteral(":/Resources/view-restore.png")));
    } else {
        a->setText(tr("Return to fullscreen mode"));
        a->setIcon(QIcon(QStringLiteral(":/Resources/view-fullscreen.png")));
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // closeForHost sets m_hostClosing to pass this gate, since the host cannot wait for a user's
    // answer; by then the task has been asked to abort.
    if (!m_closed && !m_hostClosing && isOperating()) {
        // An operation still uses the set and the space: the user waits for it or aborts it.
        win::messageBoxOver(this, tr("Wait until the operation is completed."), tr("Warning"), MB_OK | MB_ICONINFORMATION);
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // A second close event ends here, so the settings are written and the deletion requested once
    // only.
    if (m_closed)
        return;
    // Set before detaching, so the updateUI call inside detachModel returns at once. Detaching
    // also saves the model's settings into the set, and the window is not deleted inside its own
    // event handler.
    m_closed = true;
    if (m_model)
        detachModel(m_model->phModel().get());
    writeSettings();
    deleteLater();
}

void MainWindow::closeForHost()
{
    // A batch stops after its current set; the running task is asked to abort and waited for,
    // so that neither outlives the space it works in.
    m_batchStop = true;
    m_hostClosing = true;
    if (m_model && m_model->isBusy()) {
        m_model->requestAbort();
        QElapsedTimer waited;
        waited.start();
        // Events must run here, as the task's signals and its end may depend on them. A pass takes
        // about 50 ms at most, so the limit is checked often. When it is exceeded the fact is
        // logged and the window closes all the same; the deleter from attachModel then keeps the
        // model until processFinished.
        while (m_model->isBusy() && waited.elapsed() < kHostCloseWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (m_model->isBusy())
            ulvoCritical("MainWindow::closeForHost") << "the workbook task did not end in time";
    }
    // The task's last signals are delivered before the window goes.
    QCoreApplication::processEvents();
    // The events just processed may have closed the window already.
    if (!m_closed)
        close();
}

void MainWindow::readSettings()
{
    auto settings = win::openRegistrySettings(phSpace()->getRegEntry());
    settings->beginGroup(QStringLiteral("Settings"));
    // Group names, keys and the state version 0 must match writeSettings. On a first start the
    // values are empty arrays, which Qt's restore functions reject, so the size and layout from
    // the constructor remain; the spelling check defaults to on.
    restoreState(settings->value(QStringLiteral("MainWindowState")).toByteArray(), 0);
    restoreGeometry(settings->value(QStringLiteral("MainWindowGeometry")).toByteArray());
    const bool spell = settings->value(QStringLiteral("CheckSpellMode"), true).toBool();
    settings->beginGroup(QStringLiteral("Panels"));
    if (m_panel)
        m_panel->restoreGeometry(settings->value(QStringLiteral("PanelPhSpace/Geometry")).toByteArray());
    settings->endGroup();
    actionCheckSpell(spell);
}

void MainWindow::writeSettings()
{
    // Called from closeEvent while the panel and the space are still there. The spelling state is
    // taken from the switch, which is what readSettings hands back to it at the next start.
    auto settings = win::openRegistrySettings(phSpace()->getRegEntry());
    settings->beginGroup(QStringLiteral("Settings"));
    settings->setValue(QStringLiteral("MainWindowState"), saveState(0));
    settings->setValue(QStringLiteral("MainWindowGeometry"), saveGeometry());
    settings->setValue(QStringLiteral("CheckSpellMode"), m_spell->isChecked());
    settings->beginGroup(QStringLiteral("Panels"));
    if (m_panel)
        settings->setValue(QStringLiteral("PanelPhSpace/Geometry"), m_panel->saveGeometry());
    settings->endGroup();
}

} // namespace sheetloader

#include "explorer/shell/mainwindow.h"

#include "explorer/shell/configiodriver.h"
#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/hardware/hardwaresupervision.h"
#include "explorer/shell/shellutils.h"
#include "explorer/shell/treeobjectmodel.h"
#include "explorer/shell/treeproxies.h"

#include "explorer/dialogs/algorithmdialogs.h"
#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/connectiondialogs.h"
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/folderdialogs.h"
#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/stationdialogs.h"
#include "explorer/dialogs/usergroupdialog.h"
#include "explorer/tables/basedescribemodel.h"
#include "explorer/tables/describeviews.h"

#include "platform/clipboard/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/time.h"
#include "platform/winreg/regsettings.h"

#include "widgets/describe/nodedescribelist.h"
#include "widgets/devices/devicespanel.h"
#include "widgets/export/tableexportfiledialog.h"
#include "widgets/fullscreentoggle.h"
#include "widgets/small/aboutbox.h"

#include "core/lists/describedevicelist.h"
#include "core/lists/describelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describedummy.h"
#include "core/plugin/applicationconfig.h"
#include "core/plugin/coredevice.h"
#include "core/plugin/managerparameterinterface.h"
#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/stringconvert.h"
#include "runtime/environment/projectenv.h"
#include "tracing/tracer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QSettings>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

using namespace explorer;

namespace explorer {

// The window's form: every action, menu and widget as a member of its own, named as the object
// name it carries (the commands and the settings read the object names; FORM_MEMBER writes both
// from the one member name, so that a misspelt name does not compile).
#define FORM_MEMBER(member) &MainWindowUi::member, #member

// Whether the rows of a form name the same actions, in the same order, as the list of names.
template <typename Row, std::size_t N, std::size_t M>
constexpr bool sameNames(const Row (&rows)[N], const char* const (&names)[M])
{
    if (N != M)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (std::string_view(rows[i].name) != std::string_view(names[i]))
            return false;
    return true;
}
struct MainWindowUi {
    // The commands of the menus and the context menu.
    QAction* actionClose = nullptr;
    QAction* actionAbout = nullptr;
    QAction* actionAboutQt = nullptr;
    QAction* actionParamFinder = nullptr;
    QAction* actionToggleFullscreen = nullptr;
    QAction* actionPrintPageSetup = nullptr;
    QAction* actionPrintPreview = nullptr;
    QAction* actionPrint = nullptr;
    QAction* actionExportToFile = nullptr;
    QAction* actionCreateComplex = nullptr;
    QAction* actionCreateModule = nullptr;
    QAction* actionCreateInput = nullptr;
    QAction* actionCreateStation = nullptr;
    QAction* actionCreateParameter = nullptr;
    QAction* actionCreateArchive = nullptr;
    QAction* actionEnableWork = nullptr;
    QAction* actionDisableWork = nullptr;
    QAction* actionCopy = nullptr;
    QAction* actionSaveToFile = nullptr;
    QAction* actionPaste = nullptr;
    QAction* actionLoadFromFile = nullptr;
    QAction* actionDelete = nullptr;
    QAction* actionProperty = nullptr;
    QAction* actionCreateConnection = nullptr;
    QAction* actionCreateAlgorithm = nullptr;
    QAction* actionAttachParametersToArchive = nullptr;
    QAction* actionOnlineMode = nullptr;
    QAction* actionCreateFolder = nullptr;
    QAction* actionRestart = nullptr;
    QAction* actionCustomizeHardwareTyvela = nullptr;
    QAction* actionCreateNewIoDriver = nullptr;
    QAction* actionCreateNewUserTool = nullptr;
    QAction* actionCreateNewUserService = nullptr;
    QAction* actionCreateNewSystemService = nullptr;
    QAction* actionCreateNewDevice = nullptr;
    QAction* actionConnectToRemoteDesktop = nullptr;
    QAction* actionShowTracer = nullptr;
    // The tool-bar twins of the creation commands.
    QAction* actionToolbarCreateDevice = nullptr;
    QAction* actionToolbarCreateComplex = nullptr;
    QAction* actionToolbarCreateModule = nullptr;
    QAction* actionToolbarCreateInput = nullptr;
    QAction* actionToolbarCreateStation = nullptr;
    QAction* actionToolbarCreateParameter = nullptr;
    QAction* actionToolbarCreateArchive = nullptr;
    QAction* actionToolbarCreateConnection = nullptr;
    QAction* actionToolbarCreateIoDriver = nullptr;
    QAction* actionToolbarCreateDeviceUserTool = nullptr;
    QAction* actionToolbarCreateDeviceUserService = nullptr;
    QAction* actionToolbarCreateDeviceSystemService = nullptr;
    QAction* actionToolbarCreateAlgorithm = nullptr;
    QAction* actionToolbarAttachParametersToArchive = nullptr;
    QAction* actionToolbarCreateFolder = nullptr;
    // The menu bar's menus and the creation sub-menus.
    QMenu* menuFile = nullptr;
    QMenu* menuCreate = nullptr;
    QMenu* menuEdit = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuHelp = nullptr;
    QMenu* menuCreateDevice_2 = nullptr;
    QMenu* menuCreateIoDriver_2 = nullptr;
    QMenu* menuCreateUserTool_2 = nullptr;
    QMenu* menuCreateUserService_2 = nullptr;
    QMenu* menuCreateSystemService_2 = nullptr;
    QMdiArea* mdiArea = nullptr;
    QDockWidget* panelExplorer = nullptr;
    QToolBar* toolbarTree = nullptr;
    QProgressBar* progressRestarting = nullptr;
    QTreeView* viewExplorer = nullptr;
    StatusBar* statusBar = nullptr;

    // The members by object name, for the window's callers that name them (tests, hosts).
    QHash<QByteArray, QAction*> actionsByName;
    QHash<QByteArray, QMenu*> menusByName;

    QAction* add(QMainWindow* window, QAction* MainWindowUi::*member, const char* name, const QString& text,
                 const QString& toolTip, const QString& statusTip, const char* icon, const char* shortcut = nullptr)
    {
        auto* action = new QAction(window);
        action->setObjectName(QString::fromLatin1(name));
        action->setText(text);
        if (!toolTip.isNull())
            action->setToolTip(toolTip);
        if (!statusTip.isNull())
            action->setStatusTip(statusTip);
        if (icon)
            action->setIcon(QIcon(QStringLiteral(":/Resources/") + QLatin1String(icon)));
        if (shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        this->*member = action;
        actionsByName.insert(name, action);
        return action;
    }
    QMenu* addMenu(QWidget* parent, QMenu* MainWindowUi::*member, const char* name, const QString& title)
    {
        auto* menu = new QMenu(title, parent);
        menu->setObjectName(QString::fromLatin1(name));
        this->*member = menu;
        menusByName.insert(name, menu);
        return menu;
    }

    void setupUi(QMainWindow* w);
};

void MainWindowUi::setupUi(QMainWindow* w)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text); };
    const QString same; // "=" in the table: filled below
    if (w->objectName().isEmpty())
        w->setObjectName(QStringLiteral("MainWindow"));
    w->resize(1005, 595);
    w->setContextMenuPolicy(Qt::PreventContextMenu);
    w->setWindowIcon(QIcon(QStringLiteral(":/Resources/wrench1.ico")));
    w->setDockNestingEnabled(false);
    w->setStyleSheet(QStringLiteral(
        "QMainWindow::separator\n{ \n\tbackground: rgb(212,212,212);\n}\n\nQMainWindow::separator::hover\n{\n\tbackground: rgb(153,212,212);\n}\n"));

    struct Row {
        QAction* MainWindowUi::*member;
        const char* name;
        const char* text;
        const char* tip;    // nullptr: none; "=": the text
        const char* status; // likewise
        const char* icon;
        const char* shortcut;
    };
    static constexpr Row rows[] = {
        {FORM_MEMBER(actionClose), "Закрыть", "Закрыть окно", "Закрыть окно", "cross.png", nullptr},
        {FORM_MEMBER(actionAbout), "О инструменте \"Конфигуратор\"...", nullptr, "О инструменте \"Проводник\"", "wrench1.ico", nullptr},
        {FORM_MEMBER(actionAboutQt), "O Qt... ", "O библиотеке Qt", "O библиотеке Qt", "qt.png", nullptr},
        {FORM_MEMBER(actionParamFinder), "Менеджер параметров", "=", "=", "wizard.png", nullptr},
        {FORM_MEMBER(actionToggleFullscreen), "Полноэкранный режим", "=", "=", "view-fullscreen.png", "F11"},
        {FORM_MEMBER(actionPrintPageSetup), "Параметры страницы...", "=", "=", nullptr, nullptr},
        {FORM_MEMBER(actionPrintPreview), "Предварительный просмотр", "=", "=", nullptr, nullptr},
        {FORM_MEMBER(actionPrint), "Распечатать...", "=", "=", "printer.png", nullptr},
        {FORM_MEMBER(actionExportToFile), "Экспорт в файл...", "=", "Экспорт изображения в файл...", "document-export.png", nullptr},
        {FORM_MEMBER(actionCreateComplex), "Create сomplex", "Create complex", "Create complex", "complex_add.png", nullptr},
        {FORM_MEMBER(actionCreateModule), "Create module", "=", "=", "module_add.png", nullptr},
        {FORM_MEMBER(actionCreateInput), "Create input", "Create analog or logic input", "Create analog or logic input", "input_add.png", nullptr},
        {FORM_MEMBER(actionCreateStation), "Create station", "Append to system а new client station or registrator",
         "Append to system а new client station or registrator", "computer_add.png", nullptr},
        {FORM_MEMBER(actionCreateParameter), "Create parameter", "Create new parameter", "Create new parameter", "connect_creating.png", nullptr},
        {FORM_MEMBER(actionCreateArchive), "Create archive", "=", "=", "database_add.png", nullptr},
        {FORM_MEMBER(actionEnableWork), "Разрешить работу", "=", "=", "ball_green.png", nullptr},
        {FORM_MEMBER(actionDisableWork), "Запретить работу", "=", "=", "ball_red.png", nullptr},
        {FORM_MEMBER(actionCopy), "Копировать", "Копировать объект в буфер обмена", "Копировать объект в буфер обмена", "edit-copy.png", "Ctrl+C"},
        {FORM_MEMBER(actionSaveToFile), "Сохранить в файл...", "Сохранить объект в файл", "Копировать объект в файл", "edit-copy-disk.png", nullptr},
        {FORM_MEMBER(actionPaste), "Вставить", "Вставить объект из буфера обмена", "Вставить объект из буфера обмена", "edit-paste.png", "Ctrl+V"},
        {FORM_MEMBER(actionLoadFromFile), "Загрузить из файла...", "Загрузить объект из файла", "Вставить объект из файла", "edit-paste-disk.png", nullptr},
        {FORM_MEMBER(actionDelete), "Удалить", "Удалить объект", "Удалить объект", "trash.png", "Del"},
        {FORM_MEMBER(actionProperty), "Свойства", "Показать свойства объекта", "Показать свойства объекта", "property.png", "Alt+Return"},
        {FORM_MEMBER(actionCreateConnection), "Create connect", nullptr, "Create connect", "plug-plus.png", nullptr},
        {FORM_MEMBER(actionCreateAlgorithm), "Create algorithm", "=", "=", "brick_add.png", nullptr},
        {FORM_MEMBER(actionAttachParametersToArchive), "Attach parameters to archive", nullptr, "=", "to_database.png", nullptr},
        {FORM_MEMBER(actionOnlineMode), "Online mode", nullptr, "=", "glass.png", nullptr},
        {FORM_MEMBER(actionCreateFolder), "Create folder", "Create folder of parameters", "Create folder of parameters", "folder_add.png", nullptr},
        {FORM_MEMBER(actionRestart), "Перезапустить", "=", "=", "restart.png", nullptr},
        {FORM_MEMBER(actionCustomizeHardwareTyvela), "Customize hardware tyvela", nullptr, nullptr, "chip.png", nullptr},
        {FORM_MEMBER(actionCreateNewIoDriver), "New I/O driver", nullptr, nullptr, "cog_add.png", nullptr},
        {FORM_MEMBER(actionCreateNewUserTool), "New user tool", nullptr, nullptr, "cog_add.png", nullptr},
        {FORM_MEMBER(actionCreateNewUserService), "New user service", nullptr, nullptr, "cog_add.png", nullptr},
        {FORM_MEMBER(actionCreateNewSystemService), "New system service", nullptr, nullptr, "cog_add.png", nullptr},
        {FORM_MEMBER(actionCreateNewDevice), "New device", nullptr, nullptr, "cog_add.png", nullptr},
        {FORM_MEMBER(actionConnectToRemoteDesktop), "Connect to remote desktop", "=", nullptr, "rdp-icon.png", nullptr},
        {FORM_MEMBER(actionShowTracer), "Трассировщик", "Показать трассировщик", "Показать/Спрятать трассировщик", "trace_balloon_empty.png", nullptr},
        // The tool-bar twins.
        {FORM_MEMBER(actionToolbarCreateDevice), "Create device", "Create device", "Create device", "cog_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateComplex), "Create сomplex", "Create complex", "Create complex", "complex_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateModule), "Create module", "=", "=", "module_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateInput), "Create input", "Create analog or logic input", "Create analog or logic input", "add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateStation), "Create station", "Append to system а new client station or registrator",
         "Append to system а new client station or registrator", "computer_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateParameter), "Create parameter", "Create new parameter", "Create new parameter", "connect_creating.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateArchive), "Create archive", "=", "=", "database_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateConnection), "Create connection", "Create connection", "Create connect", "plug-plus.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateIoDriver), "Create I/O driver", "Create I/O driver", "Create I/O server", "cog_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateDeviceUserTool), "Create user tool", "Create user tool", "Create user tool", "cog_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateDeviceUserService), "Create user service", "Create user service", "Create user service", "cog_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateDeviceSystemService), "Create system service", "Create system service", "Create system service", "cog_add.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateAlgorithm), "Create algorithm", "=", "=", "brick_add.png", nullptr},
        {FORM_MEMBER(actionToolbarAttachParametersToArchive), "Attach parameter to archive", "Attach parameters to archive",
         "Attach parameters to archive", "to_database.png", nullptr},
        {FORM_MEMBER(actionToolbarCreateFolder), "Create folder", "Create folder of parameters", "Create folder of parameters", "folder_add.png", nullptr},
    };
    static_assert(sameNames(rows, kMainWindowActionNames), "the form's actions are those of kMainWindowActionNames, in order");
    for (const Row& r : rows) {
        const QString text = tr(r.text);
        auto pick = [&](const char* v) {
            if (!v)
                return QString();
            return qstrcmp(v, "=") == 0 ? text : tr(v);
        };
        add(w, r.member, r.name, text, pick(r.tip), pick(r.status), r.icon, r.shortcut);
    }
    actionOnlineMode->setCheckable(true);
    actionShowTracer->setCheckable(false);

    auto* central = new QWidget(w);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* grid2 = new QGridLayout(central);
    grid2->setObjectName(QStringLiteral("gridLayout_2"));
    grid2->setSpacing(6);
    grid2->setContentsMargins(0, 0, 0, 0);
    mdiArea = new QMdiArea(central);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setActivationOrder(QMdiArea::StackingOrder);
    mdiArea->setViewMode(QMdiArea::TabbedView);
    mdiArea->setDocumentMode(true);
    mdiArea->setTabsClosable(true);
    mdiArea->setTabsMovable(true);
    mdiArea->setTabShape(QTabWidget::Rounded);
    grid2->addWidget(mdiArea, 0, 0);
    w->setCentralWidget(central);

    auto* bar = new QMenuBar(w);
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setGeometry(0, 0, 1005, 21);
    bar->setContextMenuPolicy(Qt::NoContextMenu);
    QMenu* file = addMenu(bar, FORM_MEMBER(menuFile), tr("File"));
    QMenu* create = addMenu(bar, FORM_MEMBER(menuCreate), QStringLiteral("Создать"));
    QMenu* edit = addMenu(bar, FORM_MEMBER(menuEdit), tr("Edit"));
    QMenu* view = addMenu(bar, FORM_MEMBER(menuView), tr("View"));
    QMenu* tools = addMenu(bar, FORM_MEMBER(menuTools), tr("Tools"));
    QMenu* help = addMenu(bar, FORM_MEMBER(menuHelp), tr("Help"));
    QMenu* createDevice = addMenu(create, FORM_MEMBER(menuCreateDevice_2), tr("Create device"));
    QMenu* createIoDriver = addMenu(create, FORM_MEMBER(menuCreateIoDriver_2), tr("Create I/O driver"));
    QMenu* createUserTool = addMenu(create, FORM_MEMBER(menuCreateUserTool_2), tr("Create user tool"));
    QMenu* createUserService = addMenu(create, FORM_MEMBER(menuCreateUserService_2), tr("Create user service"));
    QMenu* createSystemService = addMenu(create, FORM_MEMBER(menuCreateSystemService_2), tr("Create system service"));
    for (QMenu* menu : {file, create, edit, view, tools, help})
        bar->addMenu(menu);
    w->setMenuBar(bar);

    file->addAction(actionExportToFile);
    file->addSeparator();
    file->addAction(actionClose);
    for (QAction* action : {actionCreateConnection, actionCreateStation, actionCreateAlgorithm, actionCreateComplex,
                            actionCreateModule, actionCreateInput, actionCreateFolder, actionCreateParameter,
                            actionCreateArchive, actionAttachParametersToArchive})
        create->addAction(action);
    for (QMenu* sub : {createDevice, createIoDriver, createUserTool, createUserService, createSystemService})
        create->addMenu(sub);
    const std::pair<QMenu*, QAction*> subActions[] = {{createDevice, actionCreateNewDevice},
                                                      {createIoDriver, actionCreateNewIoDriver},
                                                      {createUserTool, actionCreateNewUserTool},
                                                      {createUserService, actionCreateNewUserService},
                                                      {createSystemService, actionCreateNewSystemService}};
    for (const auto& [sub, action] : subActions) {
        sub->addAction(action);
        sub->addSeparator();
    }
    edit->addSeparator();
    for (QAction* action : {actionEnableWork, actionDisableWork, actionRestart})
        edit->addAction(action);
    edit->addSeparator();
    for (QAction* action : {actionCopy, actionPaste, actionDelete})
        edit->addAction(action);
    edit->addSeparator();
    edit->addAction(actionSaveToFile);
    edit->addAction(actionLoadFromFile);
    edit->addSeparator();
    edit->addAction(actionProperty);
    view->addAction(actionToggleFullscreen);
    view->addSeparator();
    view->addAction(actionOnlineMode);
    view->addSeparator();
    tools->addAction(actionParamFinder);
    tools->addAction(actionShowTracer);
    tools->addSeparator();
    tools->addAction(actionCustomizeHardwareTyvela);
    help->addAction(actionAbout);
    help->addAction(actionAboutQt);

    statusBar = new StatusBar(w);
    statusBar->setObjectName(QStringLiteral("statusBar"));
    w->setStatusBar(statusBar);

    panelExplorer = new QDockWidget(w);
    panelExplorer->setObjectName(QStringLiteral("panelExplorer"));
    panelExplorer->setWindowTitle(tr("Objects"));
    panelExplorer->setWindowIcon(QIcon(QStringLiteral(":/Resources/bricks.png")));
    panelExplorer->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    auto* contents = new QWidget();
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto* grid = new QGridLayout(contents);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setVerticalSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    toolbarTree = new QToolBar(contents);
    toolbarTree->setObjectName(QStringLiteral("toolbarTree"));
    toolbarTree->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbarTree->setIconSize(QSize(20, 20));
    toolbarTree->setFloatable(false);
    progressRestarting = new QProgressBar(contents);
    progressRestarting->setObjectName(QStringLiteral("progressRestarting"));
    progressRestarting->setMaximumHeight(5);
    progressRestarting->setRange(0, 0);
    progressRestarting->setValue(-1);
    progressRestarting->setAlignment(Qt::AlignCenter);
    progressRestarting->setTextVisible(false);
    progressRestarting->setInvertedAppearance(false);
    viewExplorer = new QTreeView(contents);
    viewExplorer->setObjectName(QStringLiteral("viewExplorer"));
    viewExplorer->setContextMenuPolicy(Qt::CustomContextMenu);
    viewExplorer->setFrameShape(QFrame::StyledPanel);
    viewExplorer->setAlternatingRowColors(false);
    viewExplorer->setRootIsDecorated(true);
    viewExplorer->setSortingEnabled(true);
    viewExplorer->setAnimated(true);
    viewExplorer->setExpandsOnDoubleClick(false);
    viewExplorer->header()->setVisible(true);
    grid->addWidget(toolbarTree, 0, 0);
    grid->addWidget(progressRestarting, 1, 0);
    grid->addWidget(viewExplorer, 2, 0);
    panelExplorer->setWidget(contents);
    w->addDockWidget(Qt::LeftDockWidgetArea, panelExplorer);

    for (QAction* action : {actionToolbarCreateStation, actionToolbarCreateDevice, actionToolbarCreateIoDriver,
                            actionToolbarCreateDeviceUserTool, actionToolbarCreateDeviceUserService,
                            actionToolbarCreateDeviceSystemService, actionToolbarCreateAlgorithm, actionCreateInput,
                            actionToolbarCreateComplex, actionToolbarCreateModule, actionToolbarCreateFolder,
                            actionCreateParameter, actionToolbarCreateArchive,
                            actionToolbarAttachParametersToArchive, actionToolbarCreateConnection})
        toolbarTree->addAction(action);
    toolbarTree->addSeparator();
    for (QAction* action : {actionEnableWork, actionDisableWork, actionRestart})
        toolbarTree->addAction(action);
    toolbarTree->addSeparator();
    for (QAction* action : {actionCopy, actionPaste, actionSaveToFile, actionLoadFromFile})
        toolbarTree->addAction(action);
    toolbarTree->addSeparator();
    toolbarTree->addAction(actionDelete);
}

} // namespace explorer

namespace {

bool isConfigurationServer() { return GID_Station(1).isSelf(); }

// Yes/No through the message-box service (answered by script in tests).
bool askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    return win::messageBoxOver(parent, text, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void showWarning(QWidget* parent, const QString& title, const QString& text)
{
    win::messageBoxOver(parent, text, title, MB_OK | MB_ICONWARNING);
}

void showCritical(QWidget* parent, const QString& title, const QString& text)
{
    win::messageBoxOver(parent, text, title, MB_OK | MB_ICONERROR);
}

QString templateFolder(DescribeDevice::Type type)
{
    QString folder = ApplicationConfig::pathAssets() + QStringLiteral("/templates/plugins/");
    switch (type) {
    case DescribeDevice::Type::SystemService:
        return folder + QStringLiteral("SystemServices/");
    case DescribeDevice::Type::UserTool:
        return folder + QStringLiteral("UserTools/");
    case DescribeDevice::Type::UserService:
        return folder + QStringLiteral("UserServices/");
    case DescribeDevice::Type::IoDriver:
        return folder + QStringLiteral("IoDrivers/");
    default:
        return folder;
    }
}

// The table node of a double click: the node itself for the kinds that have their own table.
bool ownsTable(NodeModelDescribe* node)
{
    const Describe& d = node->describe();
    if (d.isNull())
        return true;
    return d.isDescribeComplex() || d.isDescribeModule() || d.isDescribeFolder() || d.isDescribeArchive() ||
           (d.isDescribeDevice() && DescribeDevice(d).isIoDriver()) ||
           (d.isDescribeConnection() && DescribeConnection(d).isListener());
}

} // namespace

OverrideCursorGuard::OverrideCursorGuard(Qt::CursorShape shape) : m_cursor(shape)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setOverrideCursor(m_cursor);
        m_set = true;
    }
}

OverrideCursorGuard::~OverrideCursorGuard()
{
    if (m_set)
        QApplication::restoreOverrideCursor();
}

MainWindow::MainWindow(CoreDevice* device, QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), ui(new MainWindowUi), m_device(device)
{
    explorer::initResources();
    const DescribeDevice own = device ? DescribeDevice(device->describeRecord()) : DescribeDevice();
    m_devices = new DevicesWidget(own.isValid() ? own.gid() : GID_Device(), this);
    m_model = new TreeObjectModel(this);
    m_proxy = new SortFilterProxyTreeObjectModel(this);
    m_fullScreen = std::make_unique<FullScreenToggle>(this, [this] { updateFullScreenAction(); });
    setAttribute(Qt::WA_AlwaysShowToolTips);
    ui->setupUi(this);
    ui->progressRestarting->hide();
    for (QTabBar* bar : ui->mdiArea->findChildren<QTabBar*>()) {
        bar->setExpanding(false);
        bar->setElideMode(Qt::ElideMiddle);
    }
    QAction* toggle = ui->panelExplorer->toggleViewAction();
    toggle->setText(tr("Objects"));
    toggle->setIcon(QIcon(QStringLiteral(":/Resources/bricks.png")));
    toggle->setVisible(true);
    ui->menuView->addAction(toggle);

    m_proxy->setDynamicSortFilter(false);
    m_proxy->setSourceModel(m_model);
    ui->viewExplorer->setModel(m_proxy);
    ui->viewExplorer->setItemDelegate(new TreeDescribeModelDelegate(this));
    ui->viewExplorer->sortByColumn(0, Qt::AscendingOrder);
    ui->viewExplorer->setAttribute(Qt::WA_AlwaysShowToolTips);
    ui->viewExplorer->setContextMenuPolicy(Qt::CustomContextMenu);

    connect(ui->viewExplorer->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::viewExplorerCurrentChange);
    connect(ui->viewExplorer, &QTreeView::doubleClicked, this, &MainWindow::viewExplorerItemDoubleClicked);
    connect(ui->viewExplorer, &QTreeView::customContextMenuRequested, this, &MainWindow::showContextMenu);
    connect(ui->viewExplorer, &QTreeView::expanded, this, &MainWindow::viewExplorerItemExpanded);
    connect(ui->mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::updateCaptionWindow);
    connect(ui->mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::updateUI);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        connect(app->clipboard(), &QClipboard::dataChanged, this, &MainWindow::updateUI);
    connect(ui->actionAbout, &QAction::triggered, this,
            [this] { aboutSystem(this, QStringLiteral("Конфигуратор"), QString(), QString()); });
    connect(ui->actionAboutQt, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(m_devices, &DevicesWidget::levelAccessChanged, this, &MainWindow::updateCaptionWindow);
    connect(m_devices, &DevicesWidget::deviceChanged, this, &MainWindow::changeUIDevices);
    connect(m_devices, &DevicesWidget::deviceActivated, this, &MainWindow::showActivated);
    connect(m_devices, &DevicesWidget::deviceDeactivated, this, &QWidget::hide);
    connect(ui->menuCreate, &QMenu::aboutToShow, this, &MainWindow::showMenuCreate);
    connect(ui->menuCreateDevice_2, &QMenu::aboutToShow, this, &MainWindow::showMenuCreateDevice);
    connect(ui->menuCreateIoDriver_2, &QMenu::aboutToShow, this, &MainWindow::showMenuCreateIoDriver);
    connect(ui->menuCreateUserTool_2, &QMenu::aboutToShow, this, &MainWindow::showMenuCreateUserTool);
    connect(ui->menuCreateUserService_2, &QMenu::aboutToShow, this, &MainWindow::showMenuCreateUserService);
    connect(ui->menuCreateSystemService_2, &QMenu::aboutToShow, this, &MainWindow::showMenuCreateSystemService);
    // Each command with its tool-bar twin, when it has one.
    const std::tuple<QAction*, QAction*, void (MainWindow::*)()> commands[] = {
        {ui->actionClose, nullptr, &MainWindow::actionClose},
        {ui->actionParamFinder, nullptr, &MainWindow::actionParamFinder},
        {ui->actionShowTracer, nullptr, &MainWindow::actionShowTracer},
        {ui->actionCustomizeHardwareTyvela, nullptr, &MainWindow::actionCustomizeHardwareTyvela},
        {ui->actionPrintPageSetup, nullptr, &MainWindow::actionPrintPageSetup},
        {ui->actionPrintPreview, nullptr, &MainWindow::actionPrintPreview},
        {ui->actionPrint, nullptr, &MainWindow::actionPrint},
        {ui->actionExportToFile, nullptr, &MainWindow::actionExportToFile},
        {ui->actionToggleFullscreen, nullptr, &MainWindow::actionToggleFullsceen},
        {ui->actionCreateNewDevice, ui->actionToolbarCreateDevice, &MainWindow::actionCreateNewDevice},
        {ui->actionCreateNewIoDriver, ui->actionToolbarCreateIoDriver, &MainWindow::actionCreateNewIoDriver},
        {ui->actionCreateNewUserTool, ui->actionToolbarCreateDeviceUserTool, &MainWindow::actionCreateNewUserTool},
        {ui->actionCreateNewUserService, ui->actionToolbarCreateDeviceUserService, &MainWindow::actionCreateNewUserService},
        {ui->actionCreateNewSystemService, ui->actionToolbarCreateDeviceSystemService,
         &MainWindow::actionCreateNewSystemService},
        {ui->actionCreateComplex, ui->actionToolbarCreateComplex, &MainWindow::actionCreateComplex},
        {ui->actionCreateModule, ui->actionToolbarCreateModule, &MainWindow::actionCreateModule},
        {ui->actionCreateInput, ui->actionToolbarCreateInput, &MainWindow::actionCreateInput},
        {ui->actionCreateParameter, ui->actionToolbarCreateParameter, &MainWindow::actionCreateParameter},
        {ui->actionCreateArchive, ui->actionToolbarCreateArchive, &MainWindow::actionCreateArchive},
        {ui->actionCreateStation, ui->actionToolbarCreateStation, &MainWindow::actionCreateStation},
        {ui->actionCreateConnection, ui->actionToolbarCreateConnection, &MainWindow::actionCreateConnection},
        {ui->actionCreateAlgorithm, ui->actionToolbarCreateAlgorithm, &MainWindow::actionCreateAlgorithm},
        {ui->actionCreateFolder, ui->actionToolbarCreateFolder, &MainWindow::actionCreateFolder},
        {ui->actionAttachParametersToArchive, ui->actionToolbarAttachParametersToArchive,
         &MainWindow::actionAttachParametersToArchive},
        {ui->actionConnectToRemoteDesktop, nullptr, &MainWindow::actionConnectToRemoteDesktop},
        {ui->actionCopy, nullptr, &MainWindow::actionCopy},
        {ui->actionPaste, nullptr, &MainWindow::actionPaste},
        {ui->actionLoadFromFile, nullptr, &MainWindow::actionLoadFromFile},
        {ui->actionSaveToFile, nullptr, &MainWindow::actionSaveToFile},
        {ui->actionEnableWork, nullptr, &MainWindow::actionEnableWork},
        {ui->actionDisableWork, nullptr, &MainWindow::actionDisableWork},
        {ui->actionRestart, nullptr, &MainWindow::actionRestart},
        {ui->actionDelete, nullptr, &MainWindow::actionDelete},
        {ui->actionProperty, nullptr, &MainWindow::actionProperty},
    };
    for (const auto& [action, twin, slot] : commands) {
        connect(action, &QAction::triggered, this, slot);
        if (twin)
            connect(twin, &QAction::triggered, this, slot);
    }
    connect(m_model, &AbstractDescribeModel::initializeFinished, this, [this] { m_proxy->setDynamicSortFilter(true); });
    connect(m_model, &AbstractDescribeModel::nodeDescribeChanged, this, [this](NodeModelDescribe* node) {
        NodeModelDescribe* current = currentNode();
        if (current && node && current->describe() == node->describe())
            updateUI();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateUI);

    const std::pair<QAction*, QMenu*> carried[] = {
        {ui->actionToolbarCreateDevice, ui->menuCreateDevice_2},
        {ui->actionToolbarCreateIoDriver, ui->menuCreateIoDriver_2},
        {ui->actionToolbarCreateDeviceUserTool, ui->menuCreateUserTool_2},
        {ui->actionToolbarCreateDeviceUserService, ui->menuCreateUserService_2},
        {ui->actionToolbarCreateDeviceSystemService, ui->menuCreateSystemService_2},
    };
    for (const auto& [action, sub] : carried) {
        action->setMenu(sub);
        if (auto* button = qobject_cast<QToolButton*>(ui->toolbarTree->widgetForAction(action)))
            button->setPopupMode(QToolButton::MenuButtonPopup);
    }

    readSettings();
    updateFullScreenAction();
    updateUI();
}

MainWindow::~MainWindow()
{
    // The base destructor closes the tables after the form is gone: nothing may reach the slots.
    ui->mdiArea->disconnect(this);
    m_devices->disconnect(this);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->clipboard()->disconnect(this);
    ui->viewExplorer->setModel(nullptr);
    delete m_proxy;
    m_proxy = nullptr;
    delete m_model;
    m_model = nullptr;
}

MainWindow* MainWindow::instance()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget))
            return window;
    return nullptr;
}

QTreeView* MainWindow::treeView() const { return ui->viewExplorer; }
QMdiArea* MainWindow::mdiArea() const { return ui->mdiArea; }
QAction* MainWindow::action(MainWindowActionName name) const { return findAction(name.c_str()); }
QAction* MainWindow::findAction(const char* name) const { return ui->actionsByName.value(name); }
QMenu* MainWindow::menu(const char* name) const { return ui->menusByName.value(name); }

QString MainWindow::regEntry() const { return m_device ? m_device->regEntry() : QString(); }

void MainWindow::readSettings()
{
    const QString entry = regEntry();
    if (entry.isEmpty())
        return;
    std::unique_ptr<QSettings> settings = win::openRegistrySettings(entry);
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("Settings"));
    restoreState(settings->value(QStringLiteral("MainWindowState")).toByteArray(), 0);
    restoreGeometry(settings->value(QStringLiteral("MainWindowGeometry")).toByteArray());
    settings->beginGroup(QStringLiteral("Panels"));
    ui->panelExplorer->restoreGeometry(settings->value(QStringLiteral("PanelExplorer/Geometry")).toByteArray());
    settings->endGroup();
    settings->endGroup();
}

void MainWindow::writeSettings()
{
    const QString entry = regEntry();
    if (entry.isEmpty())
        return;
    std::unique_ptr<QSettings> settings = win::openRegistrySettings(entry);
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("Settings"));
    settings->setValue(QStringLiteral("MainWindowState"), saveState(0));
    settings->setValue(QStringLiteral("MainWindowGeometry"), saveGeometry());
    settings->beginGroup(QStringLiteral("Panels"));
    settings->setValue(QStringLiteral("PanelExplorer/Geometry"), ui->panelExplorer->saveGeometry());
    settings->endGroup();
    settings->endGroup();
    settings->sync();
}

QString MainWindow::remoteDesktopClient() const
{
    QString client;
    const QString entry = regEntry();
    if (!entry.isEmpty()) {
        if (std::unique_ptr<QSettings> settings = win::openRegistrySettings(entry))
            client = settings->value(QStringLiteral("Settings/RemoteDesktopClient")).toString();
    }
    return client.isEmpty() ? QStringLiteral("xfreerdp") : client;
}

void MainWindow::selectDescribe(const Describe& describe)
{
    if (describe.isNull())
        return;
    QCoreApplication::processEvents();
    const QModelIndex current = ui->viewExplorer->currentIndex();
    ui->viewExplorer->expand(current);
    const QModelIndex source = m_proxy->mapToSource(current);
    // Read the lists below the current item so that a record just created has its row.
    m_model->fetchNode(source);
    const QModelIndex found = m_model->findIndex(describe, source);
    ui->viewExplorer->setCurrentIndex(m_proxy->mapFromSource(found));
}

NodeModelDescribe* MainWindow::currentNode() const
{
    const QModelIndex index = ui->viewExplorer->currentIndex();
    if (!index.isValid())
        return nullptr;
    return index.data(Qt::UserRole).value<NodeModelDescribe*>();
}

// ---- command state

void MainWindow::updateUI()
{
    NodeModelDescribe* node = currentNode();
    const Describe record = node ? node->describe() : Describe();
    // Name rules apply to group nodes only: a record named like a category is no category.
    const bool group = node && record.isNull();
    const QString name = group ? node->name() : QString();
    const QString parent = node && node->parent() && node->parent()->describe().isNull() ? node->parent()->name() : QString();
    const bool server = isConfigurationServer();
    const DescribeDevice device = record.isDescribeDevice() ? DescribeDevice(record) : DescribeDevice();
    const bool ioDriver = device.isValid() && device.isIoDriver();
    const bool hardwareGroup = group && parent == kGroupHardware;

    auto setDeviceCreation = [&](QAction* action, QMenu* sub, QAction* twin, bool on) {
        action->setEnabled(on);
        sub->menuAction()->setVisible(on);
        twin->setVisible(on);
    };
    setDeviceCreation(ui->actionCreateNewDevice, ui->menuCreateDevice_2, ui->actionToolbarCreateDevice, name == kGroupDevices);
    setDeviceCreation(ui->actionCreateNewIoDriver, ui->menuCreateIoDriver_2, ui->actionToolbarCreateIoDriver,
                      name == kGroupIoDrivers || name == kGroupHardware || hardwareGroup);
    setDeviceCreation(ui->actionCreateNewUserTool, ui->menuCreateUserTool_2, ui->actionToolbarCreateDeviceUserTool, name == kGroupTools);
    setDeviceCreation(ui->actionCreateNewUserService, ui->menuCreateUserService_2, ui->actionToolbarCreateDeviceUserService,
                      name == kGroupServices);
    setDeviceCreation(ui->actionCreateNewSystemService, ui->menuCreateSystemService_2, ui->actionToolbarCreateDeviceSystemService,
                      name == kGroupSystemServices);

    const std::tuple<QAction*, QAction*, bool> creation[] = {
        {ui->actionCreateComplex, ui->actionToolbarCreateComplex, ioDriver},
        {ui->actionCreateModule, ui->actionToolbarCreateModule, record.isDescribeComplex()},
        {ui->actionCreateInput, ui->actionToolbarCreateInput, record.isDescribeModule()},
        {ui->actionCreateFolder, ui->actionToolbarCreateFolder, name == kGroupParameters || record.isDescribeFolder()},
        {ui->actionCreateParameter, ui->actionToolbarCreateParameter, name == kGroupParameters || record.isDescribeFolder()},
        {ui->actionCreateArchive, ui->actionToolbarCreateArchive, name == kGroupArchives},
        {ui->actionCreateStation, ui->actionToolbarCreateStation, name == kGroupStations && server},
        {ui->actionCreateConnection, ui->actionToolbarCreateConnection, name == kGroupConnections},
        {ui->actionCreateAlgorithm, ui->actionToolbarCreateAlgorithm, name == kGroupAlgorithms},
        {ui->actionAttachParametersToArchive, ui->actionToolbarAttachParametersToArchive, record.isDescribeArchive()},
    };
    for (const auto& [action, twin, shown] : creation) {
        action->setVisible(shown);
        action->setEnabled(shown);
        twin->setVisible(action->isEnabled());
    }
    ui->actionCreateStation->setEnabled(ui->actionCreateStation->isVisible() && server);
    ui->actionToolbarCreateStation->setEnabled(ui->actionCreateStation->isEnabled());

    const bool station = record.isDescribeStation();
    ui->actionConnectToRemoteDesktop->setVisible(station);
    ui->actionConnectToRemoteDesktop->setEnabled(station && !DescribeStation(record).gid().isSelf());

    bool anyCreate = false;
    for (QAction* a : {ui->actionCreateAlgorithm, ui->actionCreateArchive, ui->actionCreateFolder, ui->actionCreateParameter,
                       ui->actionAttachParametersToArchive, ui->actionCreateConnection, ui->actionCreateStation,
                       ui->actionCreateNewDevice, ui->actionCreateNewIoDriver, ui->actionCreateNewUserTool,
                       ui->actionCreateNewUserService, ui->actionCreateNewSystemService})
        anyCreate = anyCreate || a->isEnabled();
    ui->menuCreate->menuAction()->setVisible(anyCreate);

    if (ioDriver || record.isDescribeComplex() || record.isDescribeModule()) {
        QString complexText = tr("Create '%1'").arg(tr("Complex"));
        QString moduleText = tr("Create '%1'").arg(tr("Module"));
        QString inputText = tr("Create '%1'").arg(tr("Input"));
        const QString path = ioDriver ? ConfigIoDriver::manifestPathOfDevice(device)
                             : record.isDescribeComplex() ? ConfigIoDriver::manifestPathOfComplex(DescribeComplex(record))
                                                          : ConfigIoDriver::manifestPathOfModule(DescribeModule(record));
        if (!path.isEmpty()) {
            ConfigIoDriver config;
            if (config.open(path)) {
                complexText = tr("Create '%1'").arg(config.complexAlias());
                moduleText = tr("Create '%1'").arg(config.moduleAlias());
                inputText = tr("Create '%1'").arg(config.inputAlias());
            }
        }
        const std::tuple<QAction*, QAction*, QString> texts[] = {
            {ui->actionCreateComplex, ui->actionToolbarCreateComplex, complexText},
            {ui->actionCreateModule, ui->actionToolbarCreateModule, moduleText},
            {ui->actionCreateInput, ui->actionToolbarCreateInput, inputText},
        };
        for (const auto& [action, twin, text] : texts) {
            action->setText(text);
            twin->setText(text);
            twin->setToolTip(text);
        }
    }

    const bool copyable = record.isDescribeComplex() || record.isDescribeModule() || record.isDescribeInput() ||
                          record.isDescribeParameter() || record.isDescribeArchive() || station ||
                          record.isDescribeDevice() || record.isDescribeAlgorithm();
    ui->actionCopy->setEnabled(copyable);
    ui->actionSaveToFile->setEnabled(copyable);

    bool paste = false;
    if (node) {
        paste = (Clipboard::isDescribeComplexAvailable() && ioDriver) ||
                (Clipboard::isDescribeModuleAvailable() && record.isDescribeComplex()) ||
                (Clipboard::isDescribeInputAvailable() && record.isDescribeModule()) ||
                (Clipboard::isDescribeParameterAvailable() && record.isDescribeFolder()) ||
                (Clipboard::isDescribeArchiveAvailable() && name == kGroupArchives) ||
                (Clipboard::isDescribeStationAvailable() && name == kGroupStations && server) ||
                (Clipboard::isDescribeAlgorithmAvailable() && name == kGroupAlgorithms);
        if (Clipboard::isDescribeDeviceAvailable()) {
            const QList<DescribeDeviceDummy> devices = Clipboard::putListDeviceFromClipboard();
            if (devices.isEmpty()) {
                paste = false;
            } else {
                const DescribeDevice first(devices.first());
                // The four device groups take the devices of their kind; "Устройства" takes any
                // of the four kinds, as the paste command inserts there.
                switch (first.type()) {
                case DescribeDevice::Type::IoDriver:
                    paste = name == kGroupIoDrivers || name == kGroupHardware || hardwareGroup || name == kGroupDevices;
                    break;
                case DescribeDevice::Type::UserTool:
                    paste = name == kGroupTools || name == kGroupDevices;
                    break;
                case DescribeDevice::Type::UserService:
                    paste = name == kGroupServices || name == kGroupDevices;
                    break;
                case DescribeDevice::Type::SystemService:
                    paste = name == kGroupSystemServices || name == kGroupDevices;
                    break;
                default:
                    paste = false;
                }
            }
        }
    }
    ui->actionPaste->setEnabled(paste);

    ui->actionLoadFromFile
        ->setEnabled(ioDriver || name == kGroupArchives || name == kGroupAlgorithms || name == kGroupDevices ||
                     name == kGroupHardware || (name == kGroupStations && server) || hardwareGroup ||
                     record.isDescribeComplex() || record.isDescribeModule() || record.isDescribeFolder());

    const bool w = !record.isNull() &&
                   (record.isDescribeComplex() || record.isDescribeModule() || record.isDescribeInput() ||
                    record.isDescribeParameter() || record.isDescribeArchive() || record.isDescribeConnection() ||
                    record.isDescribeDevice() || record.isDescribeAlgorithm() || (station && server));
    ui->actionEnableWork->setEnabled(w && !record.isEnableWork());
    ui->actionDisableWork->setEnabled(w && record.isEnableWork());
    if (!ui->actionRestart->isCheckable())
        ui->actionRestart->setEnabled(w && record.isWorking());

    const bool removable =
        !record.isNull() && !record.isEnableWork() &&
        (record.isDescribeComplex() || record.isDescribeModule() || record.isDescribeInput() || record.isDescribeDevice() ||
         record.isDescribeConnection() || (station && server) ||
         ((record.isDescribeFolder() || record.isDescribeParameter() || record.isDescribeAlgorithm() ||
           record.isDescribeArchive()) &&
          !node->hasChildren()));
    ui->actionDelete->setEnabled(removable);
    ui->actionProperty->setEnabled(!record.isNull());

    QMdiSubWindow* active = ui->mdiArea->activeSubWindow();
    auto* view = active ? qobject_cast<AbstractDescribeView*>(active->widget()) : nullptr;
    ui->actionOnlineMode->setEnabled(view && view->isOnlineModeAvailable());
    ui->actionExportToFile->setEnabled(view && view->isExportAvailable());
}

void MainWindow::showContextMenu(QPoint pos)
{
    updateUI();
    QMenu menu;
    for (QMenu* sub : {ui->menuCreateDevice_2, ui->menuCreateIoDriver_2, ui->menuCreateUserTool_2, ui->menuCreateUserService_2,
                       ui->menuCreateSystemService_2})
        if (sub->menuAction()->isVisible())
            menu.addMenu(sub);
    for (QAction* action : {ui->actionCreateComplex, ui->actionCreateModule, ui->actionCreateInput, ui->actionCreateFolder,
                            ui->actionCreateParameter, ui->actionCreateArchive, ui->actionAttachParametersToArchive,
                            ui->actionCreateStation, ui->actionCreateConnection, ui->actionCreateAlgorithm})
        if (action->isEnabled())
            menu.addAction(action);
    if (ui->actionConnectToRemoteDesktop->isVisible())
        menu.addAction(ui->actionConnectToRemoteDesktop);
    menu.addSeparator();
    menu.addAction(ui->actionEnableWork);
    menu.addAction(ui->actionDisableWork);
    menu.addAction(ui->actionRestart);
    menu.addSeparator();
    menu.addAction(ui->actionCopy);
    menu.addAction(ui->actionPaste);
    menu.addAction(ui->actionDelete);
    menu.addSeparator();
    menu.addAction(ui->actionLoadFromFile);
    menu.addAction(ui->actionSaveToFile);
    menu.addSeparator();
    menu.addAction(ui->actionProperty);
    menu.exec(ui->viewExplorer->viewport()->mapToGlobal(pos));
}

void MainWindow::changeUIDevices()
{
    QMenu* tools = ui->menuTools;
    QAction* finder = ui->actionParamFinder;
    const QList<QAction*> actions = tools->actions();
    for (QAction* a : actions) {
        if (a == finder)
            break;
        tools->removeAction(a);
    }
    const QList<QAction*> deviceActions = m_devices->actions();
    if (!deviceActions.isEmpty())
        tools->insertActions(finder, deviceActions);
}

void MainWindow::updateCaptionWindow()
{
    const TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    const QString solutionName = codec->toUnicode(solution::GetName(), -1);
    const QString projectName = codec->toUnicode(project::GetName(), -1);
    const DescribeDevice own = m_device ? DescribeDevice(m_device->describeRecord()) : DescribeDevice();
    QString title = QStringLiteral("%1. %2. %3").arg(solutionName, projectName, own.isValid() ? own.name() : QString());
    if (QMdiSubWindow* active = ui->mdiArea->activeSubWindow())
        title += QStringLiteral(" - ") + active->windowTitle();
    title += QStringLiteral(" [%1]").arg(m_devices->levelAccess().toString());
    setWindowTitle(title);
}

void MainWindow::actionToggleFullsceen()
{
    m_fullScreen->trigger();
}

void MainWindow::updateFullScreenAction()
{
    QAction* a = ui->actionToggleFullscreen;
    if (isFullScreen()) {
        a->setText(tr("Return to window mode"));
        a->setIcon(QIcon(QStringLiteral(":/Resources/view-window.png")));
    } else {
        a->setText(tr("Return to fullscreen mode"));
        a->setIcon(QIcon(QStringLiteral(":/Resources/view-fullscreen.png")));
    }
}

void MainWindow::showActivated()
{
    const DescribeDevice own = m_device ? DescribeDevice(m_device->describeRecord()) : DescribeDevice();
    if (own.isValid() && own.isUserService())
        return;
    if (isHidden())
        show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    ui->mdiArea->closeAllSubWindows();
    if (ui->mdiArea->currentSubWindow()) {
        event->ignore();
        return;
    }
    writeSettings();
    event->accept();
    deleteLater();
}

void MainWindow::actionClose() { close(); }

// ---- tables in the MDI area

void MainWindow::viewExplorerCurrentChange(QModelIndex current, QModelIndex)
{
    updateUI();
    if (!current.isValid())
        return;
    NodeModelDescribe* node = current.data(Qt::UserRole).value<NodeModelDescribe*>();
    if (!node)
        return;
    NodeModelDescribe* tableNode = node->describe().isNull() ? node : node->parent();
    if (!tableNode)
        return;
    for (QMdiSubWindow* sub : ui->mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (sub->property("ulvoTableNode").value<quintptr>() != quintptr(tableNode->handle()))
            continue;
        ui->mdiArea->setActiveSubWindow(sub);
        if (!node->describe().isNull())
            if (auto* view = qobject_cast<AbstractDescribeView*>(sub->widget()))
                view->setCurrentItem(node->describe());
        return;
    }
}

void MainWindow::viewExplorerItemDoubleClicked(QModelIndex index)
{
    if (!index.isValid())
        return;
    NodeModelDescribe* node = index.data(Qt::UserRole).value<NodeModelDescribe*>();
    if (!node) {
        ulvoCritical("MainWindow::viewExplorerItemDoubleClicked") << "MainWindow::viewExplorerItemDoubleClicked(), clickedNode = null";
        return;
    }
    NodeModelDescribe* tableNode = ownsTable(node) ? node : node->parent();
    if (!tableNode)
        return;
    // Open tables are found by their node, not by their title: two sibling folders of one name
    // have two tables.
    const quintptr key = quintptr(tableNode->handle());
    for (QMdiSubWindow* sub : ui->mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (sub->property("ulvoTableNode").value<quintptr>() != key)
            continue;
        ui->mdiArea->setActiveSubWindow(sub);
        if (node->parent() == tableNode)
            if (auto* view = qobject_cast<AbstractDescribeView*>(sub->widget()))
                view->setCurrentItem(node->describe());
        return;
    }
    AbstractDescribeView* view = createDescribeView(tableNode);
    if (!view)
        return;
    auto* sub = new QMdiSubWindow();
    sub->setWidget(view);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(tableNode->fullName(QLatin1Char('\\')));
    sub->setWindowIcon(tableNode->describe().isNull() ? tableNode->image()
                                                      : NodeModelDescribe::imageDescribe(tableNode->describe(), false));
    sub->setProperty("ulvoTableNode", QVariant::fromValue(key));
    ui->mdiArea->addSubWindow(sub);
    if (ui->mdiArea->viewMode() == QMdiArea::TabbedView)
        sub->showMaximized();
    else
        sub->show();
    if (node->parent() == tableNode)
        QMetaObject::invokeMethod(view, "setCurrentItem", Qt::QueuedConnection, Q_ARG(Describe, node->describe()));
}

void MainWindow::viewExplorerItemExpanded(QModelIndex) {}

AbstractDescribeView* MainWindow::createDescribeView(NodeModelDescribe* node)
{
    if (!node)
        return nullptr;
    const Describe& d = node->describe();
    if (d.isNull()) {
        const QString name = node->name();
        const QString parent = node->parent() ? node->parent()->name() : QString();
        if (name == kGroupDevices)
            return new DeviceDescribeView(DescribeDevice::Type::UnknownType, this);
        if (name == kGroupIoDrivers)
            return new DeviceDescribeView(DescribeDevice::Type::IoDriver, this);
        if (name == kGroupTools)
            return new DeviceDescribeView(DescribeDevice::Type::UserTool, this);
        if (name == kGroupServices)
            return new DeviceDescribeView(DescribeDevice::Type::UserService, this);
        if (name == kGroupSystemServices)
            return new DeviceDescribeView(DescribeDevice::Type::SystemService, this);
        if (parent == kGroupHardware && node->parent()->describe().isNull()) {
            const QList<NodeDescribeList*> lists = node->describeList();
            if (lists.isEmpty() || !lists.first()->filter())
                return nullptr;
            return new DeviceDescribeView(lists.first()->filter(), this);
        }
        if (name == kGroupStations)
            return new StationDescribeView(this);
        if (name == kGroupConnections)
            return new ConnectionDescribeView(GID_List::gidListConnection(), this);
        if (name == kGroupParameters)
            return new ParameterDescribeView(GID_Folder(), nullptr, this);
        if (name == kGroupUnknownFolderParameters)
            return new ParameterDescribeWithUnknowFolderView(this);
        if (name == kGroupArchives)
            return new ArchiveDescribeView(this);
        if (name == kGroupUserGroups)
            return new UserGroupDescribeView(this);
        if (name == kGroupAlgorithms)
            return new AlgorithmDescribeView(this);
        return nullptr;
    }
    if (d.isDescribeFolder())
        return new ParameterDescribeView(DescribeFolder(d).gid(), nullptr, this);
    if (d.isDescribeDevice() && DescribeDevice(d).isIoDriver())
        return new ComplexDescribeView(DescribeDevice(d), this);
    if (d.isDescribeComplex())
        return new ModuleDescribeView(DescribeComplex(d), this);
    if (d.isDescribeModule())
        return new InputDescribeView(DescribeModule(d), this);
    if (d.isDescribeArchive())
        return new ArchiveParameterDescribeView(DescribeArchive(d).gid(), this);
    if (d.isDescribeConnection())
        return new ConnectionDescribeView(DescribeConnection(d).gidListClients(), this);
    return nullptr;
}

// ---- creation

void MainWindow::selectCreated(int result, const Describe& created)
{
    if (result == QDialog::Accepted)
        selectDescribe(created);
}

void MainWindow::actionCreateComplex()
{
    NodeModelDescribe* node = currentNode();
    if (!node)
        return;
    CreateComplexDialog dialog(DescribeDevice(node->describe()), this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateModule()
{
    NodeModelDescribe* node = currentNode();
    if (!node)
        return;
    CreateModuleDialog dialog(DescribeComplex(node->describe()), this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateInput()
{
    NodeModelDescribe* node = currentNode();
    if (!node)
        return;
    CreateInputDialog dialog(DescribeModule(node->describe()), this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateFolder()
{
    NodeModelDescribe* node = currentNode();
    if (!node)
        return;
    const DescribeFolder parent = node->describe().isDescribeFolder() ? DescribeFolder(node->describe()) : DescribeFolder();
    CreateFolderDialog dialog(parent, this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateParameter()
{
    NodeModelDescribe* node = currentNode();
    if (!node)
        return;
    const GID_Folder folder = node->describe().isDescribeFolder() ? DescribeFolder(node->describe()).gid() : GID_Folder();
    CreateParameterDialog dialog(QString(), folder, 15, this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateArchive()
{
    CreateArchiveDialog dialog(this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateStation()
{
    CreateStationDialog dialog(this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateConnection()
{
    CreateConnectDialog dialog(this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateAlgorithm()
{
    CreateAlgorithmDialog dialog(this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::actionCreateNewIoDriver()
{
    NodeModelDescribe* node = currentNode();
    if (!node)
        return;
    const QString group =
        node->parent() && node->parent()->describe().isNull() && node->parent()->name() == kGroupHardware ? node->name()
                                                                                                           : QString();
    CreateIoDriverDialog dialog(group, this);
    selectCreated(win::execDialog(&dialog), dialog.describe());
}

void MainWindow::createDevice(DescribeDevice::Type type)
{
    CreateDeviceDialog dialog(type, this);
    const int result = win::execDialog(&dialog);
    if (result != QDialog::Accepted)
        return;
    if (type == DescribeDevice::Type::UnknownType) {
        QString category;
        switch (dialog.describe().type()) {
        case DescribeDevice::Type::IoDriver:
            category = kGroupIoDrivers;
            break;
        case DescribeDevice::Type::SystemService:
            category = kGroupSystemServices;
            break;
        case DescribeDevice::Type::UserTool:
            category = kGroupTools;
            break;
        case DescribeDevice::Type::UserService:
            category = kGroupServices;
            break;
        default:
            break;
        }
        const QModelIndex current = ui->viewExplorer->currentIndex();
        NodeModelDescribe* node = currentNode();
        if (!category.isEmpty() && node) {
            if (NodeModelDescribe* child = node->findChildrenByName(category)) {
                ui->viewExplorer->expand(current);
                ui->viewExplorer->expand(m_proxy->mapFromSource(m_model->indexFromNode(child)));
            }
        }
    }
    selectDescribe(dialog.describe());
}

void MainWindow::actionCreateNewDevice() { createDevice(DescribeDevice::Type::UnknownType); }
void MainWindow::actionCreateNewUserTool() { createDevice(DescribeDevice::Type::UserTool); }
void MainWindow::actionCreateNewUserService() { createDevice(DescribeDevice::Type::UserService); }
void MainWindow::actionCreateNewSystemService() { createDevice(DescribeDevice::Type::SystemService); }

void MainWindow::showMenuCreate()
{
    updateUI();
    QMenu* create = ui->menuCreate;
    create->clear();
    for (QAction* action : {ui->actionCreateAlgorithm, ui->actionCreateArchive, ui->actionCreateFolder,
                            ui->actionCreateParameter, ui->actionAttachParametersToArchive, ui->actionCreateConnection,
                            ui->actionCreateStation})
        if (action->isEnabled())
            create->addAction(action);
    const std::pair<QMenu*, QAction*> subs[] = {{ui->menuCreateDevice_2, ui->actionCreateNewDevice},
                                                {ui->menuCreateIoDriver_2, ui->actionCreateNewIoDriver},
                                                {ui->menuCreateUserTool_2, ui->actionCreateNewUserTool},
                                                {ui->menuCreateUserService_2, ui->actionCreateNewUserService},
                                                {ui->menuCreateSystemService_2, ui->actionCreateNewSystemService}};
    for (const auto& [sub, action] : subs)
        if (action->isEnabled())
            create->addMenu(sub);
}

void MainWindow::showMenuCreateDevice()
{
    updateUI();
    QMenu* menu = ui->menuCreateDevice_2;
    menu->clear();
    menu->addAction(ui->actionCreateNewDevice);
    menu->addSeparator();
    if (!ui->actionCreateNewDevice->isEnabled())
        return;
    const std::pair<QMenu*, QAction*> subs[] = {{ui->menuCreateIoDriver_2, ui->actionCreateNewIoDriver},
                                                {ui->menuCreateUserTool_2, ui->actionCreateNewUserTool},
                                                {ui->menuCreateUserService_2, ui->actionCreateNewUserService},
                                                {ui->menuCreateSystemService_2, ui->actionCreateNewSystemService}};
    for (const auto& [sub, action] : subs) {
        action->setEnabled(true);
        menu->addMenu(sub);
        sub->menuAction()->setVisible(true);
    }
}

void MainWindow::showMenuCreateIoDriver()
{
    QMenu* menu = ui->menuCreateIoDriver_2;
    menu->clear();
    menu->addAction(ui->actionCreateNewIoDriver);
    menu->addSeparator();
}

void MainWindow::showMenuCreateUserTool()
{
    QMenu* menu = ui->menuCreateUserTool_2;
    menu->clear();
    menu->addAction(ui->actionCreateNewUserTool);
    menu->addSeparator();
    if (ui->actionCreateNewUserTool->isEnabled())
        initMenuCreateDevice(menu, DescribeDevice::Type::UserTool);
}

void MainWindow::showMenuCreateUserService()
{
    QMenu* menu = ui->menuCreateUserService_2;
    menu->clear();
    menu->addAction(ui->actionCreateNewUserService);
    menu->addSeparator();
    if (ui->actionCreateNewUserService->isEnabled())
        initMenuCreateDevice(menu, DescribeDevice::Type::UserService);
}

void MainWindow::showMenuCreateSystemService()
{
    QMenu* menu = ui->menuCreateSystemService_2;
    menu->clear();
    menu->addAction(ui->actionCreateNewSystemService);
    menu->addSeparator();
    if (ui->actionCreateNewSystemService->isEnabled())
        initMenuCreateDevice(menu, DescribeDevice::Type::SystemService);
}

void MainWindow::initMenuCreateDevice(QMenu* menu, DescribeDevice::Type typeDevice)
{
    if (!menu)
        return;
    const QString folder = templateFolder(typeDevice);
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.DescribeDevice")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString path = folder + file;
        const QList<DescribeDeviceDummy> devices = Clipboard::restoreListDeviceFromFile(path);
        if (devices.isEmpty()) {
            ulvoCritical("MainWindow::initMenuCreateDevice") << "File" << file << "is not contains DescribeDevice";
            continue;
        }
        const DescribeDevice first(devices.first());
        if (first.type() != typeDevice) {
            ulvoCritical("MainWindow::initMenuCreateDevice")
                << "File" << file << "is not contains describe" << DescribeDevice::typeString(typeDevice);
            continue;
        }
        QAction* entry = menu->addAction(QIcon(first.icon()), first.name());
        entry->setData(path);
        connect(entry, &QAction::triggered, this, &MainWindow::createDeviceFromTemplate);
    }
}

void MainWindow::createDeviceFromTemplate()
{
    auto* entry = qobject_cast<QAction*>(sender());
    if (!entry)
        return;
    const QString path = entry->data().toString();
    const QList<DescribeDeviceDummy> devices = Clipboard::restoreListDeviceFromFile(path);
    if (devices.isEmpty())
        return;
    DescribeDeviceList list;
    const DescribeDevice created = list.append(devices.first());
    if (created.isValid())
        selectDescribe(created);
    else
        ulvoCritical("MainWindow::createDeviceFromTemplate") << "Can not create device from template" << path;
}

// ---- object commands

void MainWindow::actionCopy()
{
    NodeModelDescribe* node = currentNode();
    if (!node || node->describe().isNull())
        return;
    OverrideCursorGuard busy(Qt::WaitCursor);
    QCoreApplication::processEvents();
    Clipboard::copyToClipboard(node->describe());
}

void MainWindow::actionSaveToFile()
{
    NodeModelDescribe* node = currentNode();
    if (!node || node->describe().isNull())
        return;
    OverrideCursorGuard busy(Qt::WaitCursor);
    QCoreApplication::processEvents();
    Clipboard::storeToFile(node->describe());
}

bool MainWindow::insertFromSource(bool fromFile)
{
    NodeModelDescribe* node = currentNode();
    if (!node)
        return false;
    const Describe record = node->describe();
    const bool group = record.isNull();
    const QString name = group ? node->name() : QString();
    const bool hardwareGroup =
        group && node->parent() && node->parent()->describe().isNull() && node->parent()->name() == kGroupHardware;
    OverrideCursorGuard busy(Qt::WaitCursor);
    QCoreApplication::processEvents();
    if (name == kGroupArchives)
        return fromFile ? Clipboard::putFromFileInsertToListArchive() : Clipboard::putFromClipboardInsertToListArchive();
    if (name == kGroupAlgorithms)
        return fromFile ? Clipboard::putFromFileInsertToListAlgorithm() : Clipboard::putFromClipboardInsertToListAlgorithm();
    if (name == kGroupStations)
        return fromFile ? Clipboard::putFromFileInsertToListStation() : Clipboard::putFromClipboardInsertToListStation();
    if (name == kGroupDevices || name == kGroupTools || name == kGroupServices || name == kGroupSystemServices)
        return fromFile ? Clipboard::putFromFileInsertToListDevice() : Clipboard::putFromClipboardInsertToListDevice();
    if (name == kGroupIoDrivers || name == kGroupHardware || hardwareGroup)
        return fromFile ? Clipboard::putFromFileInsertToListIoDriver() : Clipboard::putFromClipboardInsertToListIoDriver();
    if (record.isDescribeDevice() && DescribeDevice(record).isIoDriver()) {
        const GID_Device gid = DescribeDevice(record).gid();
        return fromFile ? Clipboard::putFromFileInsertToListComplex(gid) : Clipboard::putFromClipboardInsertToListComplex(gid);
    }
    if (record.isDescribeComplex())
        return fromFile ? Clipboard::putFromFileInsertToListModule(DescribeComplex(record))
                        : Clipboard::putFromClipboardInsertToListModule(DescribeComplex(record));
    if (record.isDescribeModule())
        return fromFile ? Clipboard::putFromFileInsertToListInput(DescribeModule(record))
                        : Clipboard::putFromClipboardInsertToListInput(DescribeModule(record));
    if (record.isDescribeFolder()) {
        const GID_Folder gid = DescribeFolder(record).gid();
        return fromFile ? Clipboard::putFromFileInsertToListParameter(gid)
                        : Clipboard::putFromClipboardInsertToListParameter(gid);
    }
    return false;
}

void MainWindow::actionPaste()
{
    NodeModelDescribe* node = currentNode();
    if (!node)
        return;
    if (!askYesNo(this, tr("Confirm paste"),
                  tr("Paste the contents to <b>%1</b> from clipboard?").arg(node->name().toHtmlEscaped())))
        return;
    if (!insertFromSource(false))
        showWarning(this, tr("Warning"), tr("During the execution of the operation error occurred"));
}

void MainWindow::actionLoadFromFile()
{
    if (!currentNode())
        return;
    ui->viewExplorer->expand(ui->viewExplorer->currentIndex());
    if (!insertFromSource(true))
        showWarning(this, tr("Warning"), tr("During the execution of the operation error occurred"));
}

void MainWindow::actionDelete()
{
    NodeModelDescribe* node = currentNode();
    if (!node || node->describe().isNull())
        return;
    if (!askYesNo(this, tr("Delete"), tr("Do you want to remove") + QStringLiteral(" <b>%1</b> ?").arg(node->name().toHtmlEscaped())))
        return;
    const Describe record = node->describe();
    QString reason;
    if (!BaseDescribeModel::removeRecord(record, nullptr, &reason))
        BaseDescribeModel::showNotRemoved(node->name(), reason);
}

namespace {

// Commits a work flag; a refusal of the data server (rights included) is shown.
bool commitEnableWork(QWidget* parent, Describe record, bool on)
{
    record.setEnableWork(on);
    QString reason;
    if (record.update(&reason))
        return true;
    win::messageBoxOver(parent, reason.isEmpty() ? QCoreApplication::translate("MainWindow", "The change was refused.") : reason,
                        QCoreApplication::translate("MainWindow", "Error"), MB_OK | MB_ICONERROR);
    return false;
}

} // namespace

void MainWindow::actionEnableWork()
{
    if (NodeModelDescribe* node = currentNode(); node && !node->describe().isNull())
        commitEnableWork(this, node->describe(), true);
}

void MainWindow::actionDisableWork()
{
    if (NodeModelDescribe* node = currentNode(); node && !node->describe().isNull())
        commitEnableWork(this, node->describe(), false);
}

void MainWindow::actionRestart()
{
    NodeModelDescribe* node = currentNode();
    if (!node || node->describe().isNull() || !node->describe().isWorking())
        return;
    const Describe record = node->describe();
    const Describe::TypeDescribe kind = record.typeDescribe();
    const std::uint32_t id = record.idRecord();
    const GID_List owner = record.gidListOwner();
    if (!commitEnableWork(this, record, false))
        return;
    QAction* restart = ui->actionRestart;
    restart->setCheckable(true);
    restart->setChecked(true);
    restart->setEnabled(false);
    ui->progressRestarting->show();
    setEnabled(false);
    QPointer<MainWindow> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 wait = qint64(win::scaled(5000));
    while (elapsed.elapsed() < wait) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!self)
            return;
    }
    // The record may have gone while we waited: look it up again in its list.
    DescribeList list;
    Describe again;
    if (list.create(owner, static_cast<AbstractFilterDescibeList*>(nullptr))) {
        for (int i = 0, n = list.count(); i < n; ++i) {
            const Describe d = list.at(i);
            if (d.idRecord() == id && d.typeDescribe() == kind) {
                again = d;
                break;
            }
        }
    }
    restart->setChecked(false);
    restart->setCheckable(false);
    restart->setEnabled(true);
    ui->progressRestarting->hide();
    setEnabled(true);
    if (again.isValid())
        commitEnableWork(this, again, true);
    else
        showWarning(this, tr("Warning"), tr("The record was removed while it restarted."));
    updateUI();
}

void MainWindow::actionAttachParametersToArchive()
{
    NodeModelDescribe* node = currentNode();
    if (!node || !node->describe().isDescribeArchive())
        return;
    const DescribeArchive archive(node->describe());
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    if (!picker) {
        showCritical(this, tr("Error"), tr("Can't create manager parameter"));
        return;
    }
    const QList<DescribeParameter> chosen = picker->selectParameters(
        15, new DescribeParameterList::FilterByOwner(GID_Station::gidThisStation()), this);
    if (chosen.isEmpty())
        return;
    OverrideCursorGuard busy(Qt::WaitCursor);
    QCoreApplication::processEvents();
    const GID_Archive gid = archive.gid();
    for (DescribeParameter parameter : chosen) {
        if (!parameter.isValid() || parameter.gidArchive() == gid)
            continue;
        parameter.setGidArchive(gid);
        QString reason;
        if (!parameter.update(&reason))
            showCritical(this, tr("Error"), reason.isEmpty() ? tr("The change was refused.") : reason);
    }
}

void MainWindow::actionConnectToRemoteDesktop()
{
    NodeModelDescribe* node = currentNode();
    if (!node || !node->describe().isDescribeStation())
        return;
    startRemoteDesktop(DescribeStation(node->describe()).ipAddress(), this);
}

bool MainWindow::startRemoteDesktop(const QString& address, QWidget* parent)
{
    MainWindow* window = instance();
    const QString client = window ? window->remoteDesktopClient() : QStringLiteral("xfreerdp");
    // One argument vector entry: an address with blanks or quotes stays one argument.
    if (QProcess::startDetached(client, {QStringLiteral("/v:") + address}))
        return true;
    showCritical(parent, tr("Error"), tr("Не удалось запустить клиент удалённого рабочего стола «%1».").arg(client));
    return false;
}

void MainWindow::actionParamFinder()
{
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    if (!picker) {
        showCritical(this, tr("Error"), tr("Can't create manager parameter"));
        return;
    }
    picker->selectParameters(15, nullptr, this);
}

void MainWindow::actionShowTracer() { ulvo::Tracer::setVisibleWindow(true); }

void MainWindow::actionCustomizeHardwareTyvela() { showHardwareSupervision(this); }

void MainWindow::actionExportToFile()
{
    QMdiSubWindow* active = ui->mdiArea->activeSubWindow();
    auto* view = active ? qobject_cast<AbstractDescribeView*>(active->widget()) : nullptr;
    if (!view)
        return;
    TableExportFileDialog dialog(getSafeNameFile(active->windowTitle(), QLatin1Char('_')), view->tableView());
    win::execDialog(&dialog);
}

void MainWindow::printPreview(QPrinter* printer)
{
    QPainter painter(printer);
    centralWidget()->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void MainWindow::actionPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (win::execDialog(&dialog) == QDialog::Accepted)
        printPreview(&printer);
}

void MainWindow::actionPrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog dialog(&printer, this, Qt::Window);
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, &MainWindow::printPreview);
    win::execDialog(&dialog);
}

void MainWindow::actionPrintPageSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    QPageSetupDialog dialog(&printer, this);
    win::execDialog(&dialog);
}

// ---- property dialogs

QList<QPointer<QDialog>>& MainWindow::openPropertyDialogs()
{
    static QList<QPointer<QDialog>> dialogs;
    return dialogs;
}

QDialog* MainWindow::constructPropertyDialog(const Describe& describe, QWidget* parent)
{
    if (describe.isNull()) {
        ulvoCritical("MainWindow::constructPropertyDialog") << "describe in null";
        return nullptr;
    }
    if (describe.isDescribeFolder())
        return new PropertyFolderDialog(DescribeFolder(describe), parent);
    if (describe.isDescribeComplex())
        return new PropertyComplexDialog(DescribeComplex(describe), parent);
    if (describe.isDescribeModule())
        return new PropertyModuleDialog(DescribeModule(describe), parent);
    if (describe.isDescribeInput())
        return new PropertyInputDialog(DescribeInput(describe), parent);
    if (describe.isDescribeArchive())
        return new PropertyArchiveDialog(DescribeArchive(describe), parent);
    if (describe.isDescribeAlgorithm())
        return new PropertyAlgorithmDialog(DescribeAlgorithm(describe), parent);
    if (describe.isDescribeUserGroup())
        return new PropertyUserGroupDialog(DescribeUserGroup(describe), parent);
    if (describe.isDescribeStation())
        return new PropertyStationDialog(DescribeStation(describe), parent);
    if (describe.isDescribeConnection())
        return new PropertyConnectionDialog(DescribeConnection(describe), parent);
    if (describe.isDescribeDevice()) {
        if (DescribeDevice(describe).isIoDriver())
            return new PropertyIoDriverDialog(DescribeDevice(describe), parent);
        return new PropertyDeviceDialog(DescribeDevice(describe), parent);
    }
    if (describe.isDescribeParameter()) {
        const DescribeParameter parameter(describe);
        if (DescribeParameter::find(parameter.gid()).isValid())
            return new PropertyParameterDialog(parameter, parent);
        showCritical(parent, tr("Error"), tr("Parameter is not found"));
        return nullptr;
    }
    showCritical(parent, tr("Error"), tr("Type of describe is not supported"));
    return nullptr;
}

void MainWindow::showPropertyDialog(const Describe& describe, QWidget* parent)
{
    // Asked by a device of a process without a widget application (its plug-in loaded headless):
    // there is nowhere to show a dialog, and making one would end the process.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning().noquote() << "MainWindow::showPropertyDialog: no widget application; no dialog is shown";
        return;
    }
    QDialog* dialog = constructPropertyDialog(describe, parent);
    if (!dialog)
        return;
    openPropertyDialogs().append(QPointer<QDialog>(dialog));
    dialog->setModal(false);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    connect(dialog, &QDialog::finished, dialog, [dialog](int) {
        openPropertyDialogs().removeAll(QPointer<QDialog>(dialog));
        dialog->deleteLater();
    });
}

void MainWindow::closeAllPropertyDialogs()
{
    const QList<QPointer<QDialog>> dialogs = openPropertyDialogs();
    openPropertyDialogs().clear();
    for (const QPointer<QDialog>& dialog : dialogs)
        delete dialog.data();
}

void MainWindow::actionProperty()
{
    NodeModelDescribe* node = currentNode();
    if (node && !node->describe().isNull())
        showPropertyDialog(node->describe(), this);
}

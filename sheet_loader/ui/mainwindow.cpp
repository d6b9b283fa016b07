#include "sheet_loader/ui/mainwindow.h"

#include "core/types/corelog.h"
#include "platform/winreg/regsettings.h"
#include "sheet_loader/ui/console.h"
#include "sheet_loader/ui/deviceui.h"
#include "sheet_loader/ui/phspace.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTabWidget>

namespace sheetloader {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }
} // namespace

MainWindow::MainWindow(DeviceUI* device, QWidget* parent) : QMainWindow(parent), m_deviceUI(device)
{
    ULVO_ASSERT(m_deviceUI, "MainWindow::MainWindow");
    setObjectName(QStringLiteral("MainWindow"));
    resize(820, 544);
    setWindowTitle(tr("SheetLoader wizard"));
    setAcceptDrops(true);
    setStyleSheet(QStringLiteral("QMainWindow::separator { background: rgb(212,212,212); }\n"
                                 "QMainWindow::separator:hover { background: rgb(153,212,212); }\n"
                                 "QWidget#centralWidget { background: rgb(180, 180, 180); }"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* centralLayout = new QGridLayout(central);
    centralLayout->setObjectName(QStringLiteral("gridLayout_4"));
    centralLayout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QWidget(central);
    view->setObjectName(QStringLiteral("view"));
    view->setAutoFillBackground(true);
    centralLayout->addWidget(view, 1, 0);
    auto* grid = new QGridLayout(view);
    grid->setObjectName(QStringLiteral("gridLayout"));

    auto* batch = new QWidget(view);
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

    makeAction("actionClose", QStringLiteral("Закрыть"), {}, "cross");
    makeAction("actionToggleFullscreen", QStringLiteral("Полноэкранный режим"), QStringLiteral("Полноэкранный режим"),
               "view-fullscreen");
    makeAction("actionAboutQt", QStringLiteral("O Qt... "), {}, "qt");
    action(QStringLiteral("actionToggleFullscreen"))->setShortcut(QKeySequence(Qt::Key_F11));

    m_menuFile = menuBar()->addMenu(QStringLiteral("Файл"));
    m_menuFile->setObjectName(QStringLiteral("menuFile"));
    m_menuView = menuBar()->addMenu(QStringLiteral("Вид"));
    m_menuView->setObjectName(QStringLiteral("menuView"));
    m_menuTools = menuBar()->addMenu(QStringLiteral("Инструменты"));
    m_menuTools->setObjectName(QStringLiteral("menuTools"));
    m_menuHelp = menuBar()->addMenu(QStringLiteral("Справка"));
    m_menuHelp->setObjectName(QStringLiteral("menuHelp"));
    m_menuFile->addAction(action(QStringLiteral("actionClose")));
    m_menuView->addAction(action(QStringLiteral("actionToggleFullscreen")));
    m_menuView->addSeparator();
    m_menuHelp->addAction(action(QStringLiteral("actionAboutQt")));
    statusBar();

    connect(action(QStringLiteral("actionClose")), &QAction::triggered, this, &QWidget::close);
    connect(action(QStringLiteral("actionToggleFullscreen")), &QAction::triggered, this,
            &MainWindow::actionToggleFullsceen);
    connect(action(QStringLiteral("actionAboutQt")), &QAction::triggered, qApp, &QApplication::aboutQt);

    readSettings();
    updateFullScreenAction();
    updateUI();
}

MainWindow::~MainWindow() = default;

MainWindow* MainWindow::instance()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(w))
            return window;
    return nullptr;
}

PhSpace* MainWindow::phSpace() const { return m_deviceUI->phSpace(); }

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

void MainWindow::updateUI()
{
    // No set is bound to the window yet: nothing to check, download or append.
    m_buttonCheck->setEnabled(false);
    m_buttonDownload->setEnabled(false);
    m_buttonAppend->setEnabled(false);
    m_buttonAbort->setEnabled(m_busy);
}

void MainWindow::actionToggleFullsceen()
{
    if (isFullScreen()) {
        if (m_wasMaximized)
            showMaximized();
        else
            showNormal();
    } else {
        m_wasMaximized = isMaximized();
        showFullScreen();
    }
}

void MainWindow::updateFullScreenAction()
{
    QAction* a = action(QStringLiteral("actionToggleFullscreen"));
    if (!a)
        return;
    if (isFullScreen()) {
        a->setText(QStringLiteral("Выйти из полноэкранного режима"));
        a->setIcon(QIcon(QStringLiteral(":/Resources/view-restore.png")));
    } else {
        a->setText(QStringLiteral("Полноэкранный режим"));
        a->setIcon(QIcon(QStringLiteral(":/Resources/view-fullscreen.png")));
    }
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange)
        updateFullScreenAction();
    return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_busy) {
        // An operation still uses the space: the user waits for it or aborts it first.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (m_closed)
        return;
    m_closed = true;
    saveModelProfile();
    writeSettings();
    deleteLater();
}

void MainWindow::closeForHost()
{
    m_busy = false;
    if (!m_closed)
        close();
}

void MainWindow::readSettings()
{
    auto settings = win::openRegistrySettings(phSpace()->getRegEntry());
    settings->beginGroup(QStringLiteral("Settings"));
    restoreState(settings->value(QStringLiteral("MainWindowState")).toByteArray(), 0);
    restoreGeometry(settings->value(QStringLiteral("MainWindowGeometry")).toByteArray());
}

void MainWindow::writeSettings()
{
    auto settings = win::openRegistrySettings(phSpace()->getRegEntry());
    settings->beginGroup(QStringLiteral("Settings"));
    settings->setValue(QStringLiteral("MainWindowState"), saveState(0));
    settings->setValue(QStringLiteral("MainWindowGeometry"), saveGeometry());
}

} // namespace sheetloader

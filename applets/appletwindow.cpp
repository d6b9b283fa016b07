/*
 * Builds and runs one applet window: menus, actions and a web view whose page is either an applet
 * talking to the desktop over a web channel, or a plain web page without one. The constructor sets
 * the order: desktop objects, form, saved layout, signal wiring, then profile and page, and last
 * the load. Each address change of an applet comes back through urlChanged, which refreshes the
 * scripts held by the page's profile. The full applet string names the window's trace page and its
 * settings group, while the part before the first '#' picks the profile and the applet to load.
 * Closing saves the layout and schedules deletion, and the destructor takes the web side apart in
 * a fixed order.
 */
#include "applets/appletwindow.h"

#include "applets/appletweb.h"
#include "applets/jsapplet.h"
#include "applets/jssystem.h"
#include "applets/localhttpgate.h"
#include "core/types/gid.h"
#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "runtime/environment/projectenv.h"
#include "widgets/devices/devicespanel.h"
#include "widgets/fullscreentoggle.h"
#include "widgets/small/customstatusbar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>
#include <QShortcut>
#include <QToolBar>
#include <QTextDocumentFragment>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstring>

namespace {

// The three colour bytes are equal, so the value reads the same in RGB and in BGR order.
const ulvo::TraceColor kGrey = static_cast<ulvo::TraceColor>(0x00C0C0C0); // RGB(192, 192, 192)

// Runs straight after the text of qwebchannel.js, which defines QWebChannel. The callback fires
// only once the channel has answered, so window.Applet and window.System do not exist before that.
// Applet.on("started", f) is short for Applet.started.connect(f), so its first argument has to
// name a signal. The names under c.objects must match those given to registerObject.
const char* const kBootstrap =
    "var webChannel = new QWebChannel(qt.webChannelTransport,function(c){window.Applet=c.objects.Applet;"
    "Applet.on=function(e,f){Applet[e].connect(f)};window.System=c.objects.System;});";

const char* const kStyleSheet =
    "QStatusBar {\n\tborder: none;\n\tbackground: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 "
    "rgb(193,193,193), stop: 1 rgb(163,163,163));\n}\n"
    "QStatusBar::item {\n\tcolor: #000;\n\tpadding: 10px;\n\tbackground: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, "
    "stop: 0 rgb(212,212,212), stop: 1 rgb(163,163,163));\n}\n"
    "QMainWindow::separator {\n\tbackground: rgb(212,212,212);\n}\n"
    "QMainWindow::separator::hover {\n\tbackground: rgb(153,212,212);\n}";

QString fromCp1251(const char* text)
{
    // A null pointer and the literal text "NULL" both count as no name and give an empty string,
    // so neither shows up in a title.
    if (!text || std::strcmp(text, "NULL") == 0)
        return QString();
    return TextCodecWindows1251::instance()->toUnicode(text, -1);
}

// Looks the text up in the "MainWindow" translation context; without a translation the source text
// itself comes back, so the Russian literals double as the default wording.
QString form(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// The parent owns the action. A null tip repeats the text as tooltip, and a null icon leaves the
// action without one. The object name is set but the action joins no menu here: its shortcut works
// only after it is added to a widget.
QAction* makeAction(QObject* parent, const char* name, const char* text, const char* tip, const char* icon)
{
    auto* action = new QAction(parent);
    action->setObjectName(QString::fromLatin1(name));
    action->setText(form(text));
    action->setToolTip(form(tip ? tip : text));
    if (icon)
        action->setIcon(QIcon(QString::fromLatin1(icon)));
    return action;
}

// Changes the caller's printer in place and returns the same pointer; ownership does not move.
QPrinter* a4Landscape(QPrinter* printer)
{
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Landscape);
    return printer;
}

} // namespace

// Stays outside any namespace because Q_INIT_RESOURCE declares a function that must resolve at
// global scope. The static initialiser registers both resource sets once, however many windows are
// opened.
void initAppletResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(applets);
        Q_INIT_RESOURCE(applets_tr);
        return true;
    }();
    (void)done;
}

// The host must not be null: it is used from the first lines on and again whenever settings are
// read or saved. The window has to be created with new, since it deletes itself on close.
AppletWindow::AppletWindow(const QString& applet, const QString& argument, AppletHost* host, QWidget* parent)
    : QMainWindow(parent), m_host(host), m_appletString(applet), m_argument(argument)
{
    // Has to come before setupForm(), which takes its icons from the ":/Resources" paths.
    initAppletResources();
    m_system = new JsSystem(this);
    if (m_host->hasDevicePanel())
        m_devices = new DevicesWidget(m_host->hostDevice(), this);
    m_applet = new JsApplet(this);
    setAttribute(Qt::WA_DeleteOnClose);
    m_applet->setWindow(this);
    // "trends#2" gives the name "trends", and a string without '#' is kept whole. Windows
    // differing only after the '#' therefore share a profile but keep separate settings.
    m_appletName = m_appletString.split(QLatin1Char('#')).first();

    // page() here is the window's trace page, not the web page m_page. One is made only if the
    // host has a trace page to put it under and the window has none yet.
    if (ulvo::ITracePage* parentPage = m_host->tracePage(); parentPage && !page())
        createPage(parentPage, m_appletString, 500, nullptr);

    // The form comes first: the saved state is applied to toolbars that must already exist, and
    // the connections below need the actions it creates.
    setupForm();
    restoreSettings();

    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, this, &AppletWindow::load);
    connect(m_actionPrintPageSetup, &QAction::triggered, this, &AppletWindow::actionPrintPageSetup);
    connect(m_actionPrintPreview, &QAction::triggered, this, &AppletWindow::actionPrintPreview);
    connect(m_actionPrint, &QAction::triggered, this, &AppletWindow::actionPrint);
    connect(m_actionClose, &QAction::triggered, this, &AppletWindow::actionClose);
    connect(m_actionToggleFullscreen, &QAction::triggered, this, &AppletWindow::actionToggleFullsceen);
    connect(m_actionRefresh, &QAction::triggered, this, &AppletWindow::load);
    connect(m_actionAbout, &QAction::triggered, this, &AppletWindow::actionAbout);
    if (m_devices) {
        connect(m_devices, &DevicesWidget::deviceChanged, this, &AppletWindow::rebuildTools);
        connect(m_devices, &DevicesWidget::deviceActivated, this, &AppletWindow::raiseWindow);
        connect(m_devices, &DevicesWidget::deviceDeactivated, this, &QWidget::hide);
    }
    // The callback keeps the menu item in step with the window's mode; the direct call after it
    // sets the initial text and icon.
    m_fullScreen = std::make_unique<FullScreenToggle>(this, [this] { updateFullScreenAction(); });
    updateFullScreenAction();

    const QString solution = fromCp1251(solution::GetName());
    const QString project = fromCp1251(project::GetName());
    setWindowTitle(QStringLiteral("%1. %2. %3").arg(solution, project, QString()));

    // The view's page: the applet's own profile (its storage, cache and the local server's
    // cookie) and the rules of what it may show.
    const bool plain = isPlainView();
    QWebEngineProfile* profile = m_host->profiles()->profile(m_appletName);
    // The view is the page's parent, but the profile belongs to the host's AppletProfiles, which
    // deletes it; the page must be gone by then.
    m_page = new AppletPage(profile, m_host->gate(), m_appletName,
                            plain ? AppletPage::Kind::WebView : AppletPage::Kind::Applet, m_view);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);

    if (plain) {
        // A page of anywhere gets no channel: the desktop objects stay with the applets.
        setWindowTitle(QStringLiteral("%1. %2. %3").arg(solution, project, m_appletString));
        // For a plain view the argument is the address itself. Returning here also leaves the
        // urlChanged link unmade, so no bootstrap or applet script is installed from this window.
        m_view->load(QUrl(m_argument));
        return;
    }
    // The channel and both objects are in place before the load at the end, so the first document
    // can already find them.
    m_channel = new QWebChannel(this);
    m_page->setWebChannel(m_channel);
    m_channel->registerObject(QStringLiteral("Applet"), m_applet);
    m_channel->registerObject(QStringLiteral("System"), m_system);

    // Connected before the load below, so that the first address change reaches prepareScripts()
    // too.
    connect(m_view, &QWebEngineView::urlChanged, this, &AppletWindow::urlChanged);
    connect(m_view, &QWebEngineView::loadStarted, this, [this] { trace(QStringLiteral("load Started"), kGrey); });
    connect(m_view, &QWebEngineView::loadFinished, this, [this] { trace(QStringLiteral("load Finished"), kGrey); });
    connect(m_view, &QWebEngineView::loadProgress, this,
            [this](int percent) { trace(QStringLiteral("loading %1").arg(percent), kGrey); });
    // started() is emitted only when load() reports success; load() below repeats this pair for a
    // refresh.
    if (m_applet->load(m_appletName))
        emit m_applet->started();
}

AppletWindow::~AppletWindow()
{
    // The page goes before its profile's owner may; the channel stops delivering first, and
    // the view's last signals (a page going announces an empty address) reach nothing here.
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    // The devices panel, a child, goes only in ~QWidget, and announces each device it releases
    // then: those announcements must not reach this window's slots once it is no longer one.
    if (m_devices)
        disconnect(m_devices, nullptr, this, nullptr);
    if (m_page)
        m_page->setWebChannel(nullptr);
    // Both objects are children of the window, yet they are deleted here, while it is still a
    // whole AppletWindow. Deleting a child takes it off its parent's list, so ~QObject does not
    // delete it again; the same holds for the page and its view.
    delete m_applet;
    m_applet = nullptr;
    delete m_system;
    m_system = nullptr;
    delete m_page;
    m_page = nullptr;
}

// An equal argument is ignored, so argChanged() means a real change. The new value is stored
// before the signal, and listeners that ask the window for it see the new one. The view is not
// navigated from here.
void AppletWindow::setArgument(const QString& argument)
{
    if (argument == m_argument)
        return;
    m_argument = argument;
    if (m_applet)
        emit m_applet->argChanged();
}

bool AppletWindow::isPlainView() const { return m_appletName == QLatin1String(AppletProfiles::kPlainView); }

// Creates widgets and actions only; the constructor connects them and later gives the view its
// page.
void AppletWindow::setupForm()
{
    // A name given earlier is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    // Only the starting size: restoreSettings() runs afterwards and replaces it when a geometry
    // was saved.
    resize(1057, 888);
    setWindowIcon(QIcon(QStringLiteral(":/Resources/plug.png")));
    setStyleSheet(QString::fromLatin1(kStyleSheet));
    setWindowTitle(form("Applet"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* grid = new QGridLayout(central);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(central);
    m_view->setObjectName(QStringLiteral("webView"));
    grid->addWidget(m_view, 0, 0);
    setCentralWidget(central);

    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setGeometry(0, 0, 1057, 21);
    m_menuFile = bar->addMenu(form("Файл"));
    m_menuFile->setObjectName(QStringLiteral("menuFile"));
    m_menuView = bar->addMenu(form("Вид"));
    m_menuView->setObjectName(QStringLiteral("menuView"));
    m_menuTools = bar->addMenu(form("Инструменты"));
    m_menuTools->setObjectName(QStringLiteral("menuTools"));
    m_menuHelp = bar->addMenu(form("Помощь"));
    m_menuHelp->setObjectName(QStringLiteral("menuHelp"));
    setMenuBar(bar);

    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbarMain"));
    toolbar->setIconSize(QSize(20, 20));
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolbar);
    // Hidden before restoreState() runs, so a saved state has the last word on whether it is
    // visible.
    toolbar->hide();

    auto* status = new CustomStatusBar(this);
    status->setObjectName(QStringLiteral("statusBar"));
    // The applet window's clock and date in digits: no month's name in another language.
    status->setClockFormats(QStringLiteral("hh:mm:ss"), QStringLiteral("dd.MM.yyyy"));
    setStatusBar(status);

    m_actionPrintPageSetup = makeAction(this, "actionPrintPageSetup", "Параметры страницы...", nullptr, nullptr);
    m_actionPrintPreview = makeAction(this, "actionPrintPreview", "Предварительный просмотр", nullptr, nullptr);
    m_actionPrint = makeAction(this, "actionPrint", "Распечатать...", nullptr, ":/Resources/printer.png");
    m_actionClose = makeAction(this, "actionClose", "Закрыть", nullptr, ":/Resources/cross.png");
    m_actionClose->setToolTip(QString());
    m_actionToggleFullscreen = makeAction(this, "actionToggleFullscreen", "Полноэкранный режим", nullptr,
                                          ":/Resources/view-fullscreen.png");
    m_actionToggleFullscreen->setShortcut(QKeySequence(Qt::Key_F11));
    m_actionRefresh = makeAction(this, "actionRefresh", "Обновить", "Обновить апплет", nullptr);
    m_actionRefresh->setShortcut(QKeySequence(Qt::Key_Backspace));
    m_actionAbout = makeAction(this, "actionAbout", "Об апплете...", nullptr, nullptr);
    m_actionAbout->setIconText(form("Об апплете..."));
    m_actionAbout->setIcon(windowIcon());
    m_actionParamFinder = makeAction(this, "actionParamFinder", "Менеджер параметров", nullptr, nullptr);

    // Adding the actions to menus of this window is also what makes F11 and Backspace work as
    // shortcuts.
    m_menuFile->addAction(m_actionPrintPageSetup);
    m_menuFile->addAction(m_actionPrintPreview);
    m_menuFile->addAction(m_actionPrint);
    m_menuFile->addSeparator();
    m_menuFile->addAction(m_actionClose);
    m_menuView->addAction(m_actionToggleFullscreen);
    m_menuView->addAction(m_actionRefresh);
    m_menuHelp->addAction(m_actionAbout);
}

QString AppletWindow::settingsGroup() const { return m_appletString; }

// An empty settings entry means that nothing is remembered, here and in saveSettings(). On a first
// run both values are invalid, and the sizes from setupForm() stay.
void AppletWindow::restoreSettings()
{
    const QString entry = m_host->settingsEntry();
    if (entry.isEmpty())
        return;
    std::unique_ptr<QSettings> settings = win::openRegistrySettings(entry);
    settings->beginGroup(settingsGroup());
    const QVariant state = settings->value(QStringLiteral("MainWindowState"));
    const QVariant geometry = settings->value(QStringLiteral("MainWindowGeometry"));
    // The 0 is the layout version and must equal the one passed to saveState(); with a different
    // number restoreState() refuses the data. Toolbars are matched by object name, so renaming one
    // loses its saved place.
    if (state.isValid())
        restoreState(state.toByteArray(), 0);
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
}

void AppletWindow::saveSettings()
{
    const QString entry = m_host->settingsEntry();
    if (entry.isEmpty())
        return;
    std::unique_ptr<QSettings> settings = win::openRegistrySettings(entry);
    settings->beginGroup(settingsGroup());
    settings->setValue(QStringLiteral("MainWindowState"), saveState(0));
    settings->setValue(QStringLiteral("MainWindowGeometry"), saveGeometry());
    settings->endGroup();
    settings->sync();
}

// Only starts the navigation; in an applet window the new address arrives later through
// urlChanged().
void AppletWindow::loadUrl(const QString& address) { m_view->load(QUrl(address)); }

void AppletWindow::urlChanged(const QUrl& url)
{
    trace(QStringLiteral("url changed: "), url.toString(), kGrey);
    prepareScripts(url);
}

// Called at every address change, which is cheap to repeat: an identical bootstrap is left alone,
// and so are scripts already held by name. If the library file cannot be opened, the error is
// logged and the applet's own scripts are still requested.
void AppletWindow::prepareScripts(const QUrl& url)
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("Couldn't open qwebchannel.js file: %1").arg(file.errorString());
    } else {
        AppletProfiles::installBootstrap(m_page->profile(),
                                         QString::fromUtf8(file.readAll()) + QString::fromLatin1(kBootstrap));
    }
    m_applet->inject(url.toString());
}

void AppletWindow::changeDevices() {}

void AppletWindow::updateUI() {}

// Replaces only the entries ahead of the parameter finder. With the menu [a, b, finder, x], finder
// is 2, so a and b go, the new device actions are inserted before the finder in their own order,
// and x stays. When the finder is not in the menu, finder is -1: everything is removed and the new
// actions are appended.
void AppletWindow::rebuildTools()
{
    // A copy of the list, so removing actions from the menu does not shift the indexes of the
    // loop. Removal does not delete an action.
    const QList<QAction*> present = m_menuTools->actions();
    const int finder = present.indexOf(m_actionParamFinder);
    for (int i = 0; i < (finder < 0 ? present.size() : finder); ++i)
        m_menuTools->removeAction(present.at(i));
    if (!m_devices)
        return;
    for (QAction* action : m_devices->actions()) {
        if (finder < 0)
            m_menuTools->addAction(action);
        else
            m_menuTools->insertAction(m_actionParamFinder, action);
    }
}

void AppletWindow::raiseWindow()
{
    if (isHidden())
        show();
    // Clears only the minimized bit, so a window that was maximized before comes back maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void AppletWindow::actionClose() { close(); }

void AppletWindow::actionAboutQt() { QMessageBox::aboutQt(this); }

void AppletWindow::actionToggleFullsceen() { m_fullScreen->trigger(); }

// Offers the opposite of the current mode, so it has to run after each switch.
void AppletWindow::updateFullScreenAction()
{
    if (isFullScreen()) {
        m_actionToggleFullscreen->setText(tr("Return to window mode"));
        m_actionToggleFullscreen->setIcon(QIcon(QStringLiteral(":/Resources/view-restore.png")));
    } else {
        m_actionToggleFullscreen->setText(tr("Return to fullsceen mode"));
        m_actionToggleFullscreen->setIcon(QIcon(QStringLiteral(":/Resources/view-fullscreen.png")));
    }
}

// Serves F5 and the refresh action. A plain view ignores both, because it has no applet to load
// again.
void AppletWindow::load()
{
    if (isPlainView())
        return;
    if (m_applet->load(m_appletName))
        emit m_applet->started();
}

// Fits the central area into the printable page at one scale for both directions. With a page of
// 3000x2000 device pixels and an area of 1000x800, the ratios are 3 and 2.5; the smaller wins, and
// the 2500x2000 picture leaves 250 pixels free on each side.
void AppletWindow::paintTo(QPrinter* printer)
{
    QWidget* area = centralWidget();
    const QRectF page = printer->pageRect(QPrinter::DevicePixel);
    const QRectF paper = printer->paperRect(QPrinter::DevicePixel);
    const double xscale = page.width() / double(area->width());
    const double yscale = page.height() / double(area->height());
    const double scale = qMin(xscale, yscale);
    QPainter painter(printer);
    // The calls apply to the drawing in reverse: the area is first shifted so its centre is the
    // origin, then scaled, then moved to the middle of the page. Scaling before the shift would
    // move it off centre.
    painter.translate(paper.x() + page.width() / 2, paper.y() + page.height() / 2);
    painter.scale(scale, scale);
    // Centred on the area that is painted: the window's own size (menus and status bar included)
    // moved the page up by half their height, and its top went off the paper.
    painter.translate(-area->width() / 2, -area->height() / 2);
    area->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void AppletWindow::printPreview(QPrinter* printer) { paintTo(printer); }

void AppletWindow::actionPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    a4Landscape(&printer);
    // The dialog edits this printer, so the user's choices are already in it when paintTo() runs;
    // cancelling prints nothing.
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    paintTo(&printer);
}

void AppletWindow::actionPrintPreview()
{
    // Declared before the preview, which keeps a pointer to it, so it is destroyed after the
    // dialog.
    QPrinter printer(QPrinter::HighResolution);
    a4Landscape(&printer);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowFlags(Qt::Window);
    // The preview draws nothing itself: it asks for the pages through this signal, and again
    // whenever the user changes the page setup.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &AppletWindow::printPreview);
    preview.exec();
}

void AppletWindow::actionPrintPageSetup()
{
    QPrinter printer(QPrinter::HighResolution);
    QPageSetupDialog dialog(&printer, this);
    dialog.exec();
}

// The title goes in as markup, while the solution name is escaped. All three values pass through
// one arg() call, so a "%2" inside the title is not taken for a placeholder.
QString AppletWindow::aboutHtml() const
{
    const QString title = m_appletName.startsWith(QLatin1String("WebView"), Qt::CaseInsensitive)
                              ? QStringLiteral("WebView")
                              : m_applet->aboutText();
    // No version resource here: the build text stays empty.
    const QString version;
    return QStringLiteral("%1<hr><b>%2. Applets</b><br>Copyright © Ulvo<br>build %3<br>")
        .arg(title, fromCp1251(solution::GetName()).toHtmlEscaped(), version);
}

void AppletWindow::actionAbout()
{
    // Through the suite's message-box service: shown over the window, answered by a test's sink.
    // The service shows plain text only (no outside text becomes markup there): the box gets the
    // lines the about text reads as, not its tags.
    const QString text = QTextDocumentFragment::fromHtml(aboutHtml()).toPlainText().trimmed();
    win::messageBoxOver(this, text, QStringLiteral("Об апплете"), MB_OK | MB_ICONINFORMATION);
}

// The layout is saved while the window and its toolbars still exist; deleteLater() puts the
// deletion off until control is back in the event loop, after this handler has finished.
void AppletWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    saveSettings();
    deleteLater();
}

/*
 * Builds the Qt main window that mirrors the device frame's state and sends what the user does
 * back to the frame's window as posted messages. State comes in through the apply functions and
 * restoreLayout; clicks, closing, showing and minimising go out through post(), and the geometry
 * goes out through the onLayout callback. Two pieces of state tie these paths together:
 * m_shownPanes holds the panes last applied, and m_following is set while the window changes
 * itself on the frame's behalf, so that the resulting Qt events are not reported back as the
 * user's actions.
 */
#include "sheet_loader_mfc/frame/mainwindow.h"

#include "platform/mfc/qcodepage.h"
#include "platform/winmsg/winmsg.h"
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/frame/formwidget.h"
#include "sheet_loader_mfc/frame/mainframe.h"
#include "widgets/imagestorage.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

namespace sheetloader {

namespace {

// The frame's strings are bytes in code page 1251, so text from the view goes through here before
// Qt shows it.
QString qt(const CString& text) { return cp1251::toQString(text.view()); }

// The menu as text, to see whether it changed.
QStringList describe(const deviceaids::MenuBar& menu, const std::map<unsigned, CString>& tips,
                     const std::map<unsigned, CString>& icons)
{
    QStringList lines;
    for (const auto& popup : menu.popups) {
        lines << QStringLiteral("P%1 %2").arg(popup.enabled).arg(qt(popup.text));
        for (const auto& item : popup.items)
            lines << (item.separator ? QStringLiteral("-")
                                     : QStringLiteral("I%1 %2 %3").arg(item.id).arg(item.enabled).arg(qt(item.text)));
    for (const auto& [id, tip] : tips)
        lines << QStringLiteral("T%1 %2").arg(id).arg(qt(tip));
    for (const auto& [id, library] : icons)
        lines << QStringLiteral("L%1 %2").arg(id).arg(qt(library));
    }
    return lines;
}

// The wParam values of WM_SIZE as Win32 defines them; the frame tells a minimised window by the 1.
constexpr WPARAM kSizeMinimized = 1;
constexpr WPARAM kSizeRestored = 0;

} // namespace

MainWindow::MainWindow(HWND frame, QWidget* parent) : QMainWindow(parent), m_frame(frame), m_form(new FormWidget(this))
{
    setObjectName(QStringLiteral("sheetLoaderMainFrame"));
    setCentralWidget(m_form);
    QToolBar* tools = addToolBar(QString());
    // Qt's saveState() and restoreState() identify tool bars and docking windows by object name,
    // so changing one of these names makes an already stored layout lose that bar's or pane's
    // position.
    tools->setObjectName(QStringLiteral("toolBar19023"));
    tools->setMovable(false);
    const struct {
        unsigned id;
        const char* text;
    } buttons[] = {{kCommandExport, "Сохранить в файле"}, {kCommandLoad, "Прочитать из файла"}};
    for (const auto& button : buttons) {
        QAction* action = tools->addAction(QString::fromUtf8(button.text));
        // applyCommands finds the action by this name and reads the command's number from behind
        // the prefix "command".
        action->setObjectName(QStringLiteral("command%1").arg(button.id));
        action->setToolTip(QString::fromUtf8(button.text));
        const unsigned id = button.id;
        connect(action, &QAction::triggered, this, [this, id] { post(WM_COMMAND, id); });
    }
    // The docking window's switch (tool bar 128's 1403).
    m_setsAction = tools->addAction(QStringLiteral("Наборы графиков"));
    m_setsAction->setObjectName(QStringLiteral("command%1").arg(kCommandSets));
    m_setsAction->setCheckable(true);
    // Stays disabled until applyPanes reports that the switch may be used.
    m_setsAction->setEnabled(false);
    connect(m_setsAction, &QAction::triggered, this, [this] {
        // The check mark follows the frame's state, not the click.
        m_setsAction->setChecked(m_shownPanes.setsVisible);
        post(WM_COMMAND, kCommandSets);
    });
    // Accelerator 128: Alt+A goes to the frame as the key, which it translates into 32877.
    auto* altA = new QAction(this);
    altA->setObjectName(QStringLiteral("acceleratorAltA"));
    altA->setShortcut(QKeySequence(QStringLiteral("Alt+A")));
    altA->setShortcutContext(Qt::WindowShortcut);
    addAction(altA);
    // In the lParam of a key message bit 29 says that Alt is held and the low word is the repeat
    // count, so the value is 0x20000001: one press of A with Alt down.
    connect(altA, &QAction::triggered, this, [this] { post(WM_SYSKEYDOWN, 'A', (LPARAM(1) << 29) | 1); });

    // The tab strip's band, on a row of its own below the first.
    addToolBarBreak();
    m_stripBand = addToolBar(QString());
    m_stripBand->setObjectName(QStringLiteral("tabStripBand"));
    m_stripBand->setMovable(false);
    m_stripBand->setVisible(false);

    m_sets = new QDockWidget(QStringLiteral("Наборы графиков"), this);
    m_sets->setObjectName(QStringLiteral("setsWindow"));
    m_sets->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                        QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, m_sets);
    resizeDocks({m_sets}, {150}, Qt::Horizontal);
    // isHidden() is true only for a pane hidden explicitly, whereas the signal's visible also
    // turns false when the whole window is hidden or minimised. Testing m_shownPanes.setsVisible
    // keeps the toggle command from being sent when the frame already counts the pane as hidden,
    // which would show it again.
    connect(m_sets, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Its close box: the frame's switch follows, as from the tool bar. A pane hidden with its
        // window or to follow the frame asks nothing.
        if (!visible && !m_following && m_sets->isHidden() && m_shownPanes.setsVisible)
            post(WM_COMMAND, kCommandSets);
        layoutChanged();
    });
    connect(m_sets, &QDockWidget::topLevelChanged, this, [this] { layoutChanged(); });

    m_layoutTimer = new QTimer(this);
    // Single-shot and restarted by each change, so a drag gives one report: changes at 0, 50 and
    // 100 ms call onLayout once, at about 300 ms.
    m_layoutTimer->setSingleShot(true);
    m_layoutTimer->setInterval(200);
    connect(m_layoutTimer, &QTimer::timeout, this, [this] {
        if (onLayout)
            onLayout(currentLayout());
    });

    statusBar()->setSizeGripEnabled(false);
    resize(640, 420);
}

MainWindow::~MainWindow()
{
    // The pane hides as the window's children go: no switch may be asked for then.
    if (m_sets)
        m_sets->disconnect(this);
    // Child widgets are destroyed by the base class, after this class's own members are gone, so
    // nothing may call back into them from here on.
    onLayout = {};
}

void MainWindow::layoutChanged()
{
    // The pane's signals are connected before the constructor makes the timer, so a call may come
    // while there is none.
    if (m_layoutTimer)
        m_layoutTimer->start();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    layoutChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutChanged();
}

FrameLayout MainWindow::currentLayout() const
{
    FrameLayout layout;
    // Without any screen both sizes stay 0.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        layout.screenWidth = static_cast<std::uint32_t>(screen->geometry().width());
        layout.screenHeight = static_cast<std::uint32_t>(screen->geometry().height());
    }
    layout.placement = saveGeometry();
    layout.setsPlacement = saveState();
    // Taken from the frame's last state and not from the widget, which may be hidden merely
    // because its window is.
    layout.setsVisible = m_shownPanes.setsVisible;
    return layout;
}

void MainWindow::restoreLayout(const FrameLayout& layout)
{
    // Restoring can show, hide or minimise the window and its pane; the flag keeps these from
    // being posted as the user's actions. An empty record leaves the matching part as it is.
    m_following = true;
    if (!layout.placement.isEmpty())
        restoreGeometry(layout.placement);
    if (!layout.setsPlacement.isEmpty())
        restoreState(layout.setsPlacement);
    // The docking window's shown state is the frame's (applyPanes).
    m_sets->setVisible(m_shownPanes.setsVisible);
    // restoreState() also restores the visibility of tool bars, so the band is set again from the
    // frame's state.
    m_stripBand->setVisible(m_shownPanes.strip && m_shownPanes.stripShown);
    m_following = false;
    layoutChanged();
}

void MainWindow::applyCommands(const std::map<unsigned, bool>& enabled)
{
    // Kept for rebuildMenu, whose new actions need the states that arrived before them.
    m_enabled = enabled;
    // The search is recursive and so reaches the tool bar's buttons and the items of the pop-up
    // menus alike.
    for (QAction* action : findChildren<QAction*>()) {
        bool ok = false;
        const QString name = action->objectName();
        if (!name.startsWith(QLatin1String("command")))
            continue;
        // The prefix is 7 characters long: "command1403" gives 1403. A command missing from the
        // map keeps its present state.
        const unsigned id = name.midRef(7).toUInt(&ok);
        if (auto it = enabled.find(id); ok && it != enabled.end())
            action->setEnabled(it->second);
    }
}

// Compares the new panes with m_shownPanes, which is therefore overwritten only at the end. A null
// strip hides the band whatever stripShown says.
void MainWindow::applyPanes(const Panes& panes)
{
    m_following = true;
    if (panes.strip && panes.strip != m_shownPanes.strip) {
        m_stripBand->clear();
        m_stripBand->addWidget(panes.strip);
        panes.strip->show();
    }
    m_stripBand->setVisible(panes.strip && panes.stripShown);
    if (panes.tree != m_sets->widget()) {
        // Detaching the old tree takes it out of this window's ownership, so it is not destroyed
        // along with the docking window.
        if (QWidget* old = m_sets->widget())
            old->setParent(nullptr);
        m_sets->setWidget(panes.tree);
    }
    // Equal values mean a mismatch: hidden (true) while it should be visible (true) calls
    // setVisible(true); shown (false) while it should be visible (true) does nothing.
    if (m_sets->isHidden() == panes.setsVisible)
        m_sets->setVisible(panes.setsVisible);
    m_setsAction->setEnabled(panes.setsEnabled);
    m_setsAction->setChecked(panes.setsVisible);
    m_shownPanes = panes;
    m_following = false;
}

QLabel* MainWindow::statusPane(int index) const
{
    // An index that is negative or past the last pane gives null.
    return index >= 0 && static_cast<std::size_t>(index) < m_panes.size() ? m_panes[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

void MainWindow::post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    // Posting only queues the message and returns, so the window never waits for the frame's
    // thread. Without a frame handle the action is dropped.
    if (m_frame)
        PostMessageA(m_frame, message, wParam, lParam);
}

void MainWindow::rebuildMenu(const deviceaids::MenuBar& menu, const std::map<unsigned, CString>& tips,
                             const std::map<unsigned, CString>& icons)
{
    // An unchanged menu is left alone, so a refresh does not close a pop-up the user has open or
    // discard its actions.
    const QStringList shown = describe(menu, tips, icons);
    if (shown == m_menuShown)
        return;
    m_menuShown = shown;
    menuBar()->clear();
    // The menu bar keeps the pop-ups it made: they go with their actions.
    for (QMenu* old : m_menus)
        delete old;
    m_menus.clear();
    for (const auto& popup : menu.popups) {
        QMenu* sub = menuBar()->addMenu(qt(popup.text));
        m_menus.push_back(sub);
        // The menu closed: the status bar shows its panes again.
        connect(sub, &QMenu::aboutToHide, this, [this] { post(WM_MENUSELECT, WPARAM(0xFFFF) << 16); });
        sub->menuAction()->setEnabled(popup.enabled);
        for (const auto& item : popup.items) {
            if (item.separator) {
                sub->addSeparator();
                continue;
            }
            QAction* action = sub->addAction(qt(item.text));
            action->setObjectName(QStringLiteral("command%1").arg(item.id));
            auto state = m_enabled.find(item.id);
            // Both sources must agree: an item enabled in the menu but false in m_enabled is
            // disabled, while one missing from m_enabled follows the menu alone.
            action->setEnabled(item.enabled && (state == m_enabled.end() || state->second));
            const unsigned id = item.id;
            connect(action, &QAction::triggered, this, [this, id] { post(WM_COMMAND, id); });
            // Highlighted: its prompt in the status bar.
            connect(action, &QAction::hovered, this, [this, id] { post(WM_MENUSELECT, id); });
            if (auto icon = icons.find(id); icon != icons.end())
                action->setIcon(QIcon(ImageStorage::instance().get(QStringLiteral("lib:") + qt(icon->second))));
            if (auto tip = tips.find(id); tip != tips.end()) {
                action->setToolTip(qt(tip->second));
                // QMenu does not show its actions' tool tips unless this is switched on.
                sub->setToolTipsVisible(true);
            }
        }
    }
}

void MainWindow::apply(const DeviceFramePart::View& view, const QStringList& status)
{
    rebuildMenu(view.menu, view.tips, view.icons);
    setWindowTitle(qt(view.title));
    // Labels are made on demand: with three texts the first call makes statusPane0, which takes
    // the spare width, and two permanent panes at the right; later calls only change the text.
    while (m_panes.size() < static_cast<std::size_t>(status.size())) {
        auto* pane = new QLabel(this);
        pane->setObjectName(QStringLiteral("statusPane%1").arg(m_panes.size()));
        if (m_panes.empty())
            statusBar()->addWidget(pane, 1);
        else
            statusBar()->addPermanentWidget(pane);
        m_panes.push_back(pane);
    }
    for (int i = 0; i < status.size(); ++i)
        m_panes[static_cast<std::size_t>(i)]->setText(status[i]);

    // Each call below is made only when the state differs, so a visible maximised window is not
    // returned to normal size by a refresh. The flag keeps showEvent, hideEvent and changeEvent
    // from posting these changes back.
    m_following = true;
    if (!view.visible)
        hide();
    else if (view.minimised && !isMinimized())
        showMinimized();
    else if (!view.minimised && (isMinimized() || !isVisible()))
        showNormal();
    m_following = false;
}

void MainWindow::applyForm(const FormState& state)
{
    m_form->apply(state);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The owner decides; the window goes when the device closes the frame.
    event->ignore();
    post(WM_CLOSE, 0);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_following)
        post(WM_SHOWWINDOW, 1);
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (!m_following)
        post(WM_SHOWWINDOW, 0);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Anything but minimised is reported as 0, a maximised window too.
    if (event->type() == QEvent::WindowStateChange && !m_following)
        post(WM_SIZE, isMinimized() ? kSizeMinimized : kSizeRestored);
}

} // namespace sheetloader

/*
 * Shows the pages, messages and tables of its store in a main window with a tray icon, and posts
 * what the user asks for to the frame's mailbox. attach() comes first: it fills the store, places
 * the window and builds the tree; after that apply() puts each batch into the store before the
 * views are told which pages to read again. Menus, buttons and tray clicks meet in runCommand(),
 * which handles dialogs, hiding and the message list here and posts the rest. The switches are not
 * settled locally: the controls are set from the state that comes back. Since a command may run a
 * dialog loop, dispose() puts off deletion until the last running command has returned.
 */
#include "tracing/viewerframe.h"

#include "tracing/aboutdlg.h"
#include "tracing/framemessages.h"
#include "tracing/pagepresentframe.h"
#include "tracing/pagespaceview.h"
#include "tracing/reportview.h"
#include "tracing/statusbar.h"
#include "tracing/viewerplacement.h"

#include "platform/ui/icons.h"
#include "platform/ui/messagebox.h"
#include "platform/winmsg/winmsg.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <QWindowStateChangeEvent>

namespace traceulvo {
namespace {

SaveFileAsker& askerSlot()
{
    // Empty until setSaveFileAsker() fills it; while it is empty runCommand() opens the file
    // dialog.
    static SaveFileAsker asker;
    return asker;
}

std::optional<QString> askWithDialog(QWidget* owner)
{
    QFileDialog dialog(owner, QString::fromUtf8("Сохранить в файле..."), QString(), QStringLiteral("Log file (*.log)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added when the typed name has no suffix: "trace" becomes "trace.log".
    dialog.setDefaultSuffix(QStringLiteral("log"));
    // Leaves the dialog's own question before overwriting an existing file switched on.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

bool isCheckable(UINT id)
{
    // kSwitchTracing is missing on purpose of its display: its state changes the text, not a check
    // mark.
    return id == cmd::kSwitchLogFile || id == cmd::kSwitchTimeStamp || id == cmd::kSwitchHideAsMinimize ||
           id == cmd::kSwitchAutoScroll;
}

} // namespace

// Answers the previous asker, so a caller can put it back afterwards.
SaveFileAsker setSaveFileAsker(SaveFileAsker asker) { return std::exchange(askerSlot(), std::move(asker)); }

ViewerFrame::ViewerFrame(HWND frame, HIMAGELIST pageImages, const QString& keyPath, QWidget* parent)
    : QMainWindow(parent), m_frame(frame), m_images(pageImages), m_keyPath(keyPath),
      m_tray([this] { trayLeftClick(); }, [this] { trayRightClick(); })
{
    setObjectName(QStringLiteral("traceViewer"));
    m_ownIcon = QIcon(QStringLiteral(":/traceulvo/viewer.png"));
    m_icon = m_ownIcon;
    setWindowIcon(m_icon);
    buildMenus();
    buildToolBar();

    m_status = new StatusBar;
    // Looks the page up at each call, so the status bar holds no pointer into the store. m_present
    // is still null at this point, hence the test; without a page the answer is {0, 0}.
    m_status->setCountSource([this]() -> std::pair<int, int> {
        const StoredPage* page = m_store.page(m_present ? m_present->page() : 0);
        return page ? std::pair{static_cast<int>(page->messages.size()), page->info.capacity} : std::pair{0, 0};
    });
    setStatusBar(m_status);

    m_split = new QSplitter(Qt::Horizontal);
    m_split->setObjectName(QStringLiteral("clientSplitter"));
    m_split->setChildrenCollapsible(false);
    m_tree = new PageSpaceView(m_store, m_images);
    m_present = new PagePresentFrame(m_store, m_keyPath, [this](UINT id) { runCommand(id); });
    m_split->addWidget(m_tree);
    m_split->addWidget(m_present);
    // Gives the extra width to the page pane when the window grows; the tree keeps its own.
    m_split->setStretchFactor(1, 1);
    setCentralWidget(m_split);
    connect(m_tree, &PageSpaceView::pageActivated, this, [this](PageId id) { pageActivated(id); });
    connect(m_present->report(), &ReportView::selectionPresenceChanged, this, [this](bool any) {
        m_commands.setCopyEnabled(any);
        refreshActions();
    });
    resize(800, 500);
}

ViewerFrame::~ViewerFrame()
{
    // Runs while the window is still whole, before any of its parts are deleted.
    savePlacement(*this, m_keyPath);
    // The views read the store and call back into the window: they go before the window's own
    // parts do (the table list writes its column widths as it goes).
    m_tree->disconnect(this);
    m_present->report()->disconnect(this);
    // Deletes the tree and the page pane with it, as the splitter is their parent. Left to the
    // base class, they would go only after m_store, which they hold by reference, had been
    // destroyed.
    delete m_split;
    m_split = nullptr;
    m_tree = nullptr;
    m_present = nullptr;
    delete m_status;
    m_status = nullptr;
}

// False when the frame is gone or the queue refuses the message. A caller that passes a pointer
// must check this, or the object leaks.
bool ViewerFrame::post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_frame && PostMessageA(m_frame, message, wParam, lParam) != FALSE;
}

bool ViewerFrame::postCommand(UINT id) const { return post(WM_COMMAND, id, 0); }

// ---- menus and buttons

QAction* ViewerFrame::makeAction(UINT id, const QString& text)
{
    // One action serves every place that shows a command: kClearAll is made for the menu and
    // reused by the tool bar, so a single refresh updates both. The text passed on a later call is
    // ignored.
    if (QAction* existing = m_actions.value(id))
        return existing;
    auto* action = new QAction(text, this);
    action->setObjectName(QStringLiteral("command%1").arg(id));
    const QString prompt = commandPrompt(id);
    if (!prompt.isEmpty()) {
        action->setStatusTip(prompt);
        action->setToolTip(prompt);
    }
    const QString icon = commandIcon(id);
    if (!icon.isEmpty())
        action->setIcon(QIcon(icon));
    action->setCheckable(isCheckable(id));
    // Connected to triggered, which setChecked() does not emit. So refreshActions() can set check
    // marks without running the command again.
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    m_actions.insert(id, action);
    return action;
}

void ViewerFrame::buildMenus()
{
    for (const MenuPopup& popup : mainMenu()) {
        QMenu* menu = menuBar()->addMenu(popup.title);
        for (const MenuEntry& entry : popup.entries) {
            if (entry.id)
                menu->addAction(makeAction(entry.id, entry.text));
            else
                menu->addSeparator();
        }
    }
    // The message list's shortcuts work anywhere in the window.
    QAction* copy = makeAction(cmd::kCopy, QString::fromUtf8("Копировать в буфер"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    // Neither this action nor the next is in the menu bar or tool bar. Adding them to the window
    // itself is what makes their shortcuts work.
    addAction(copy);
    QAction* selectAll = makeAction(cmd::kSelectAll, QString::fromUtf8("Выбрать все"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WindowShortcut);
    addAction(selectAll);
}

void ViewerFrame::buildToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("toolBar"));
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (UINT id : toolBarButtons()) {
        if (id)
            m_toolBar->addAction(makeAction(id, commandPrompt(id)));
        else
            m_toolBar->addSeparator();
    }
}

void ViewerFrame::refreshActions()
{
    // An id without a state gets the default one: enabled, visible and with an empty text, which
    // leaves the action's own text alone.
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
        const CommandState s = m_commands.state(it.key());
        QAction* action = it.value();
        if (!s.text.isEmpty())
            action->setText(s.text);
        // Qt has already flipped the check mark by the time a click is handled; this brings it
        // back in line with the settings received.
        if (action->isCheckable())
            action->setChecked(s.checked);
        action->setEnabled(s.enabled);
        action->setVisible(s.visible);
    }
}

// ---- commands

bool ViewerFrame::confirm(const QString& text) const
{
    // Anything but Yes counts as no, including closing the box.
    return win::messageBox(nullptr, text, QString::fromUtf8("Подтвердите очистку"), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

// May delete the object before it returns, so the caller must not touch it afterwards. While a
// command is running, its stack frame still uses the window; then it is only hidden, and Leave
// deletes it later.
void ViewerFrame::dispose()
{
    if (m_modal == 0) {
        delete this;
        return;
    }
    m_disposed = true;
    m_frame = nullptr; // nothing is posted any more
    hide();
}

void ViewerFrame::runCommand(UINT id)
{
    // A dialog runs a loop of its own, in which the trace thread may end the viewer.
    ++m_modal;
    // Its destructor runs on every return below. Commands can nest: a tray click during a dialog
    // raises m_modal from 1 to 2, the inner exit brings it back to 1, and only the outer one
    // reaches 0 and may delete. deleteLater() is used because the signal that led here is still on
    // the stack.
    struct Leave {
        ViewerFrame& frame;
        ~Leave()
        {
            if (--frame.m_modal == 0 && frame.m_disposed)
                frame.deleteLater();
        }
    } leave{*this};
    switch (id) {
    case cmd::kStoreToFile: {
        const SaveFileAsker& asker = askerSlot();
        const std::optional<QString> path = asker ? asker(this) : askWithDialog(this);
        if (!path || path->isEmpty())
            return;
        // The pointer travels in WPARAM and belongs to the receiver once it is posted. If posting
        // fails, for instance because dispose() ran during the dialog, it is deleted here.
        auto* text = new QString(*path);
        if (!post(WM_TRACE_STORE_TO_FILE, reinterpret_cast<WPARAM>(text)))
            delete text;
        return;
    }
    case cmd::kClose:
        // Hides at once and does not wait for the trace thread's state to come back.
        hide();
        post(WM_CLOSE);
        return;
    case cmd::kClearAll:
        if (confirm(QString::fromUtf8("Все сообщения будут удалены.\nВыполнить очистку ?")))
            postCommand(cmd::kClearAll);
        return;
    case cmd::kClearPage:
        // Without a page there is nothing to clear, so the question is not even asked.
        if (m_present->page() && confirm(QString::fromUtf8("Выполнить очистку ?")))
            postCommand(cmd::kClearPage);
        return;
    case cmd::kSelectAll:
        m_present->report()->selectAllRows();
        return;
    case cmd::kCopy:
        m_present->report()->copySelection();
        return;
    case cmd::kAbout: {
        // A hidden window is not used as parent; the dialog then opens on its own.
        AboutDialog about(isVisible() ? this : nullptr);
        about.exec();
        return;
    }
    default:
        // The switches, "Показать" and the tool-bar pairs act on the trace thread; their
        // controls follow when the new settings come back.
        postCommand(id);
        return;
    }
}

// ---- updates

void ViewerFrame::attach(const ViewerUpdate& all)
{
    m_store.apply(all);
    // Comes before the split, which is computed from the restored width. A width of 802 gives 200
    // and 602: the subtraction keeps the remainder of the division.
    restorePlacement(*this, m_keyPath);
    m_tree->initialUpdate(m_store.state().activePage);
    const int width = this->width();
    m_split->setSizes({width / 4, width - width / 4});
    m_attached = true;
    // Passing true applies icon and window even where they equal the members' initial values.
    applyState(true);
    updateMessageCount();
}

void ViewerFrame::apply(const ViewerUpdate& update)
{
    // The store must be updated first, because the views read from it and the ids below only say
    // what to read again.
    const StoreChanges changes = m_store.apply(update);
    if (update.whole) {
        // The first pages of a viewer attached while its window was hidden: shown as at the start.
        m_tree->initialUpdate(m_store.state().activePage);
        updateMessageCount();
    } else {
        for (PageId id : changes.added)
            m_tree->insertPage(id);
    }
    for (PageId id : changes.changed)
        m_tree->updatePage(id);
    for (PageId id : changes.removed)
        m_tree->removePage(id);
    for (PageId id : changes.lostChildren)
        m_tree->childrenChanged(id);
    // Runs after the tree has dropped its rows, so selectedPage() answers the selection that is
    // left. `shown` is read only afterwards, as this call may change the page.
    if (changes.removedAll.contains(m_present->page()))
        pageActivated(m_tree->selectedPage());
    const PageId shown = m_present->page();
    if (shown && changes.messages.contains(shown)) {
        m_present->messagesChanged();
        m_status->messagesPending();
    }
    if (shown && changes.tables.contains(shown))
        m_present->tableChanged();
    // The capacity is part of the page's info, so the count display can change without a new
    // message.
    if (shown && changes.changed.contains(shown))
        updateMessageCount();
    // The state goes last, so the window appears or comes forward with its pages already up to
    // date.
    if (changes.stateChanged)
        applyState(false);
}

// Reached by a selection in the tree and by apply() when the shown page was removed. The pane
// switches first, because the count and the copy command below are taken from it.
void ViewerFrame::pageActivated(PageId id)
{
    m_present->setPage(id);
    post(WM_TRACE_ACTIVATE_PAGE, static_cast<WPARAM>(id));
    updateMessageCount();
    m_commands.setCopyEnabled(m_present->report()->hasSelection());
    refreshActions();
}

void ViewerFrame::updateMessageCount()
{
    const StoredPage* page = m_store.page(m_present->page());
    m_status->setMessageCount(page != nullptr, page ? static_cast<int>(page->messages.size()) : 0,
                              page ? page->info.capacity : 0);
}

void ViewerFrame::applyState(bool first)
{
    if (!m_store.hasState())
        return;
    const ViewerState& s = m_store.state();
    m_commands.apply(s);
    refreshActions();
    m_present->setShowTimeStamp(s.showTimeStamp);
    m_present->setAutoScroll(s.autoScroll);
    setWindowTitle(s.title);
    if (s.icon != m_iconHandle || first) {
        const QIcon given = s.icon ? win::iconOf(s.icon) : QIcon();
        // A handle the trace thread already replaced answers nothing: the next state names the
        // new one.
        if (!s.icon || !given.isNull()) {
            m_iconHandle = s.icon;
            m_icon = s.icon ? given : m_ownIcon;
            setWindowIcon(m_icon);
            // updateTray() compares only the tip and would miss a new icon, so a tray icon already
            // shown is renewed here with its old tip.
            if (m_tray.shown())
                m_tray.show(m_icon, m_tray.tip());
        }
    }
    m_status->setCounts(s.pageCount, s.tableCount);
    // Follows the icon step, so that a tray icon shown for the first time gets the current m_icon.
    updateTray();
    applyWindow(s, first);
}

void ViewerFrame::updateTray()
{
    const ViewerState& s = m_store.state();
    if (!s.trayShown) {
        if (m_tray.shown())
            m_tray.hide();
        return;
    }
    if (!m_tray.shown() || m_tray.tip() != s.trayTip.left(127))
        m_tray.show(m_icon, s.trayTip);
}

void ViewerFrame::applyWindow(const ViewerState& s, bool first)
{
    // The first state only records the count: a raiseCount of 3 on attaching is no request, but a
    // later 4 is, even if the window stays Shown.
    const bool raiseAsked = !first && s.raiseCount != m_raiseCount;
    // A batch that changes only a setting stops here. Otherwise it could bring back a window that
    // the user has minimised since.
    if (!first && s.window == m_window && !raiseAsked)
        return;
    m_window = s.window;
    m_raiseCount = s.raiseCount;
    switch (s.window) {
    case WindowShow::Hidden:
        hide();
        break;
    case WindowShow::Minimized:
        // Set before show(), so the window does not first appear at full size.
        setWindowState(windowState() | Qt::WindowMinimized);
        show();
        break;
    case WindowShow::Shown:
        // Clears only the minimised bit, so a maximised window comes back maximised.
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        if (raiseAsked) {
            raise();
            activateWindow();
        }
        break;
    }
}

// ---- window and tray

void ViewerFrame::closeEvent(QCloseEvent* event)
{
    // Closing only hides: the viewer lives as long as tracing does.
    event->ignore();
    hide();
    post(WM_CLOSE);
}

void ViewerFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        // Only a change of the minimised bit is reported; going from normal to maximised posts
        // nothing.
        const bool was = old & Qt::WindowMinimized;
        if (isMinimized() && !was)
            post(WM_SIZE, SIZE_MINIMIZED);
        else if (!isMinimized() && was)
            post(WM_SIZE, SIZE_RESTORED);
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // Starts the clock that covered() reads to tell how long ago the window lost activation.
        m_sinceActive.restart();
    }
}

bool ViewerFrame::covered() const
{
    if (isActiveWindow())
        return false;
    // Clicking the tray can itself take activation away, so a window that lost it no more than
    // kCoveredAfterMs ago still counts as uncovered, and the click hides it. With no recorded loss
    // of activation, an inactive window counts as covered.
    return !m_sinceActive.isValid() || m_sinceActive.elapsed() > kCoveredAfterMs;
}

void ViewerFrame::trayLeftClick()
{
    // The namespace is needed: inside the class the plain name means this method.
    switch (traceulvo::trayLeftClick(isMinimized(), isVisible(), covered())) {
    case TrayClick::Restore:
    case TrayClick::Show:
        // Both cases post the same command; the window moves when the new state arrives.
        runCommand(cmd::kShow);
        break;
    case TrayClick::Hide:
        runCommand(cmd::kClose);
        break;
    }
}

void ViewerFrame::trayRightClick()
{
    if (m_trayMenu)
        return; // one menu at a time
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    for (const MenuEntry& entry : traceulvo::trayMenu()) {
        if (!entry.id) {
            m_trayMenu->addSeparator();
            continue;
        }
        const CommandState s = m_commands.state(entry.id);
        // Only the tracing switch takes its changing text; the others keep the tray menu's
        // wording.
        QAction* action = m_trayMenu->addAction(entry.id == cmd::kSwitchTracing ? s.text : entry.text);
        action->setObjectName(QStringLiteral("tray%1").arg(entry.id));
        const QString icon = commandIcon(entry.id);
        if (!icon.isEmpty())
            action->setIcon(QIcon(icon));
        if (isCheckable(entry.id)) {
            action->setCheckable(true);
            action->setChecked(s.checked);
        }
        const UINT id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    }
    connect(m_trayMenu, &QMenu::aboutToHide, this, [this] {
        if (m_trayMenu) {
            // deleteLater() and not delete: the menu hides before the chosen action fires, and the
            // action must live until runCommand() has been called.
            m_trayMenu->deleteLater();
            m_trayMenu = nullptr;
        }
    });
    // popup() returns at once, unlike exec(), so the menu has to outlive this method and is held
    // in m_trayMenu.
    m_trayMenu->popup(QCursor::pos());
}

} // namespace traceulvo

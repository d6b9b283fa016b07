#pragma once
// The trace viewer's window (GUI thread): the menu bar and tool bar, the page tree on the left,
// the active page's table and messages on the right, the status bar and the tray icon. It shows
// what the trace thread sends (viewerfeed.h) and asks for everything else by posting to the
// frame's mailbox on the trace thread: the commands of its menus, buttons and tray, WM_CLOSE
// (the close box only hides), WM_SIZE when the user minimises or restores it, the page the user
// selected, and the file to store all output in. The window's place and size are restored from
// the registry when it starts and saved when it goes.
#include "tracing/viewercommands.h"
#include "tracing/viewerfeed.h"
#include "tracing/viewerstore.h"
#include "tracing/viewertray.h"

#include "platform/win/wintypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QSplitter;
class QToolBar;

namespace traceulvo {

class PagePresentFrame;
class PageSpaceView;
class StatusBar;

// Asks the user for the file to store all output in (null answer: cancelled). Tests put their
// own in place of the dialog; empty restores the dialog. Answers the previous one.
using SaveFileAsker = std::function<std::optional<QString>(QWidget* owner)>;
SaveFileAsker setSaveFileAsker(SaveFileAsker asker);

class ViewerFrame final : public QMainWindow {
    Q_OBJECT
public:
    // How long after the window lost the focus a tray click still counts it as uncovered (the
    // click itself may take the focus away).
    static constexpr int kCoveredAfterMs = 500;

    // `frame` is the mailbox on the trace thread; the page pictures come from `pageImages`; the
    // window's place and the table's column widths are kept under `keyPath`.
    ViewerFrame(HWND frame, HIMAGELIST pageImages, const QString& keyPath, QWidget* parent = nullptr);
    // Saves the window's place and size.
    ~ViewerFrame() override;

    // The trace thread's frame is gone: the window goes now, or, while one of its dialogs or
    // questions is open, hides and goes once that is answered.
    void dispose();

    // Everything as it is when the viewer starts.
    void attach(const ViewerUpdate& all);
    // One batch of changes.
    void apply(const ViewerUpdate& changes);
    // Runs a command of a menu, button, tray menu or shortcut.
    void runCommand(UINT id);

    // Tray clicks (also for tests, where the desktop has no notification area).
    void trayLeftClick();
    void trayRightClick();
    // Whether another window covers this one, as far as the desktop lets us know: it is not the
    // active window and was not shortly before.
    bool covered() const;

    // Looking inside (tests).
    const ViewerStore& store() const { return m_store; }
    const CommandStates& commands() const { return m_commands; }
    PageSpaceView* tree() const { return m_tree; }
    PagePresentFrame* present() const { return m_present; }
    StatusBar* status() const { return m_status; }
    QToolBar* toolBar() const { return m_toolBar; }
    const ViewerTray& tray() const { return m_tray; }
    QAction* action(UINT id) const { return m_actions.value(id); }
    QMenu* trayMenu() const { return m_trayMenu; }
    const QString& keyPath() const { return m_keyPath; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QAction* makeAction(UINT id, const QString& text);
    void buildMenus();
    void buildToolBar();
    void refreshActions();
    void applyState(bool first);
    void applyWindow(const ViewerState& state, bool first);
    void updateTray();
    void pageActivated(PageId id);
    void updateMessageCount();
    bool post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    bool postCommand(UINT id) const;
    bool confirm(const QString& text) const;

    HWND m_frame;
    int m_modal = 0;         // dialogs and questions open now
    bool m_disposed = false; // to go once they are answered
    HIMAGELIST m_images;
    QString m_keyPath;
    ViewerStore m_store;
    CommandStates m_commands;
    QHash<UINT, QAction*> m_actions;
    QToolBar* m_toolBar = nullptr;
    QSplitter* m_split = nullptr;
    PageSpaceView* m_tree = nullptr;
    PagePresentFrame* m_present = nullptr;
    StatusBar* m_status = nullptr;
    ViewerTray m_tray;
    QMenu* m_trayMenu = nullptr;
    QIcon m_ownIcon;
    QIcon m_icon;
    HICON m_iconHandle = nullptr; // the handle m_icon was taken from
    // The window state as the trace thread last asked for it.
    WindowShow m_window = WindowShow::Hidden;
    quint64 m_raiseCount = 0;
    QElapsedTimer m_sinceActive;
    bool m_attached = false;
};

} // namespace traceulvo

#pragma once
// The condition map's window in the GUI thread: the main frame as the operator sees it. Its menu
// bar, the map's tool bar, the tab strip of the map sets (shown with more than one), the map-set
// pane "Наборы карт" (a dock widget) and the status bar with the server time and the history-load
// progress come from the frame's snapshots (framesnapshot.h); their commands are posted back to the
// frame as WM_COMMAND. The canvas of the present-space frame fills the centre: each part (the map
// view, the value pane) is a ConditionMapWidget placed where the canvas laid the part out, showing
// the pictures the part paints on the device thread; the view's event popup is shown by its widget
// and the parts' context menus by this window. The centre's size goes back to the canvas as
// WM_SIZE, so the canvas lays out for the size the operator gave the window; closing the window
// asks the frame to close (WM_CLOSE: the owner decides).
//
// MapWindowShow() gives the hooks of the view half's parts (canvasparts.h) that feed these
// windows from the device thread: one window per main frame (the calling thread's map host),
// shown when its first part is placed or its first snapshot comes. ShowFrameSnapshot and
// ShowFrameContextMenu hand over what the frame sends; CloseMapWindow ends the window of a frame
// (any thread). Without a QApplication nothing is shown and the hooks do nothing.
#include "condition_map/framesnapshot.h"
#include "condition_map/view/canvasparts.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;

namespace cmap {

class ConditionMapWidget;
class ProgressPane;

class ConditionMapWindow : public QMainWindow {
public:
    explicit ConditionMapWindow(HWND frame);
    ~ConditionMapWindow() override;

    HWND Frame() const { return m_frame; }
    // The widget of a part, null while the part has none.
    ConditionMapWidget* Part(CanvasPartKind kind) const;
    // Whether a part's window is shown here.
    bool Shows(HWND window) const { return window && (m_parts[0].window == window || m_parts[1].window == window); }

    // GUI thread: what the hooks of the device thread hand over.
    void place(CanvasPartKind kind, HWND canvas, HWND window, const QRect& rect);
    void present(CanvasPartKind kind, HWND window, const QImage& image);
    void gone(CanvasPartKind kind, HWND window);
    void apply(const FrameSnapshot& snapshot);
    // A part's context menu at a client point of its window; the chosen command goes to the frame.
    void showContextMenu(HWND source, POINT client, const MenuTree& menu);

    // Looking inside (tests).
    QWidget* canvasArea() const { return m_area; }
    QAction* action(UINT id) const { return m_actions.value(id); }
    QAction* toolAction(UINT id) const { return m_tools.value(id); }
    QToolBar* toolBar() const { return m_toolBar; }
    QToolBar* stripBar() const { return m_stripBar; }
    QDockWidget* mapSetPane() const { return m_dock; }
    QMenu* contextMenu() const;
    QString paneText(int id) const;
    const FrameSnapshot& snapshot() const { return m_snapshot; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Shown {
        HWND window = nullptr;
        QPointer<ConditionMapWidget> widget;
    };
    Shown& shown(CanvasPartKind kind) { return m_parts[kind == CanvasPartKind::MapView ? 0 : 1]; }
    const Shown& shown(CanvasPartKind kind) const { return m_parts[kind == CanvasPartKind::MapView ? 0 : 1]; }
    void tellSize();
    void buildMenus(const MenuTree& menus);
    void fillMenu(QMenu* menu, const MenuTree& items, QHash<UINT, QAction*>* actions);
    void applyStatus(const FrameSnapshot& snapshot);
    void command(UINT id) const;

    HWND m_frame;
    HWND m_canvas = nullptr;
    Shown m_parts[2];
    QWidget* m_area = nullptr;
    FrameSnapshot m_snapshot;
    QString m_menuShape;
    QString m_levelNote;
    // The status bar's message (the level note) as the window should show it: a message shown
    // before the window is would be covered by the status bar's own widgets once it shows.
    void showLevelNote();
    QHash<UINT, QAction*> m_actions;
    QHash<UINT, QAction*> m_tools;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_stripBar = nullptr;
    QPointer<QWidget> m_strip;
    QDockWidget* m_dock = nullptr;
    QPointer<QMenu> m_context;
    QLabel* m_idle = nullptr;
    QHash<int, QWidget*> m_panes;
    ProgressPane* m_progress = nullptr;
    bool m_applying = false;
};

// The hooks for RegisterViewParts (device thread).
PartShow MapWindowShow();
// GUI thread: the window of a frame, null when it has none.
ConditionMapWindow* MapWindowOf(HWND frame);
// Any thread: the frame's window goes (queued to the GUI thread).
void CloseMapWindow(HWND frame);
// Any thread: what the frame's window shows now, and a context menu of a part (queued).
void ShowFrameSnapshot(HWND frame, const FrameSnapshot& snapshot);
void ShowFrameContextMenu(HWND frame, HWND source, POINT client, const MenuTree& menu);

} // namespace cmap

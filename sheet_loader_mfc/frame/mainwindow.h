#pragma once
// The loader's main window as the engineer sees it: a Qt window of the GUI thread that shows the
// main frame of the device thread (its menu 128 with the Tools sub-menu, caption, shown state,
// status texts) and the form page (FormWidget: paths, log, progress), fed by queued calls from
// the device thread (apply). What the engineer does goes back without waiting: menu and tool-bar
// commands as WM_COMMAND to the frame's window, a highlighted item as WM_MENUSELECT (its prompt),
// a closed menu as WM_MENUSELECT with 0xFFFF; how the window is shown as WM_SHOWWINDOW and
// WM_SIZE (1: minimised), as a window would hear them; the close box as WM_CLOSE (the owner
// decides); the form's edits and "..." buttons through the callbacks, which the frame turns into
// calls on the device thread. The docking window "Наборы графиков" shows the tree of the active
// root model and the tab strip of the root models its own band on a second row, both widgets the
// space's views made; the pane's close box and the tool-bar switch post 1403; Alt+A is posted as
// the key message the frame translates (WM_SYSKEYDOWN 'A' with the Alt bit). The window's
// placement and the docking window's are reported back (onLayout) whenever they change, and a
// stored layout is put back once (restoreLayout).
//
// GUI thread only.
#include "sheet_loader_mfc/frame/devicepart.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <map>

class QDockWidget;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace sheetloader {

class FormWidget;
struct FormState;
struct FrameLayout;

class MainWindow : public QMainWindow {
public:
    // "Сохранить в файле" and "Прочитать из файла" on the tool bar (19023).
    static constexpr unsigned kCommandExport = 32781;
    static constexpr unsigned kCommandLoad = 32782;

    static constexpr unsigned kCommandSets = 1403;

    // The frame's panes as the device thread last changed them.
    struct Panes {
        QPointer<QWidget> strip; // the tab strip of the root models
        bool stripShown = false; // its band: only with two or more root models
        QPointer<QWidget> tree;  // the docking window's tree
        bool setsEnabled = false;
        bool setsVisible = true;
    };

    MainWindow(HWND frame, QWidget* parent = nullptr);
    ~MainWindow() override;

    void apply(const DeviceFramePart::View& view, const QStringList& status);
    void applyForm(const FormState& state);
    void applyPanes(const Panes& panes);
    // Which commands may be chosen (a command not named keeps its state).
    void applyCommands(const std::map<unsigned, bool>& enabled);
    // A stored layout: the window's placement and the docking window's (empty ones are left).
    void restoreLayout(const FrameLayout& layout);
    // The layout now, as it is reported.
    FrameLayout currentLayout() const;
    // Called with the layout after it changed (shortly after, one call for a burst of changes).
    std::function<void(const FrameLayout&)> onLayout;

    QDockWidget* setsWindow() const { return m_sets; }
    QToolBar* stripBand() const { return m_stripBand; }

    FormWidget* form() const { return m_form; }
    QLabel* statusPane(int index) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void post(UINT message, WPARAM wParam, LPARAM lParam = 0) const;
    void layoutChanged();
    void rebuildMenu(const deviceaids::MenuBar& menu, const std::map<unsigned, CString>& tips,
                     const std::map<unsigned, CString>& icons);

    HWND m_frame;
    FormWidget* m_form;
    std::vector<QLabel*> m_panes;
    std::vector<QMenu*> m_menus;
    QStringList m_menuShown; // the menu last built, to rebuild only on a change
    bool m_following = false; // a change made to follow the device thread is not reported back
    QDockWidget* m_sets = nullptr;
    QToolBar* m_stripBand = nullptr;
    QAction* m_setsAction = nullptr;
    QTimer* m_layoutTimer = nullptr;
    Panes m_shownPanes;
    std::map<unsigned, bool> m_enabled; // the frame's last command states
};

} // namespace sheetloader

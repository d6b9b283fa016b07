#pragma once
// WizardView: the parameter wizard's window on the GUI thread. It shows copies of the frame's
// state (WizardSnapshot, made on the device thread) and posts what the user does back to the
// frame's mailbox: commands as WM_COMMAND, the tab, a tree item chosen or expanded, the rows
// chosen. It never touches a record: every text is a copy.
//
//   left   a tab widget with the two trees ("Параметры", "Регистраторы")
//   right  the parameter list (one column in the list view, six in the table), with the text
//          over an empty list ("Жду...", the build, "В списке нет элементов..." in red)
//   bar    the frame's menus; the status bar's panes
//
// publish() and close() may be called on any thread; the rest on the GUI thread only.
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CHtmlStatic;
class QCheckBox;
class QAction;
class QDrag;
class QMenu;
class QLabel;
class QMimeData;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QCompleter;
class QSplitter;

struct WizardSnapshot {
    struct Node {
        QString text;
        int image = 0;
        bool selected = false;
        bool expanded = false;
        std::vector<Node> children;
    };
    struct MenuEntry {
        unsigned id = 0;
        QString text;
        bool enabled = true;
        bool checked = false;
        bool separator = false;
        // A sub-menu's items (its id is 0).
        std::vector<MenuEntry> children;
    };
    struct Menu {
        QString title;
        std::vector<MenuEntry> items;
    };

    QString title;
    std::vector<Menu> menus;
    Node trees[2];
    int tab = 0;
    int view = 3; // 1 table, 3 list
    QStringList headers;
    // The rows, unless `rowsKept`: then the view keeps the ones it shows (nothing changed).
    std::vector<QStringList> rows;
    bool rowsKept = false;
    int rowCount = 0;
    std::vector<int> selectedRows;
    QString emptyText;
    bool emptyRed = false;
    QStringList panes;
    std::vector<int> paneWidths; // characters
    // The words of the project's names, for the find text's completion (sorted).
    QStringList completions;
    // "HKEY_CURRENT_USER\...\Custom": where the window keeps its layout.
    QString settingsPath;
    QString findText;
    QString findCaption;
    bool searchEnabled = false;
    bool fullNamesBox = false;
};

class WizardView : public QMainWindow {
public:
    // Messages to the frame. Paths are the child indexes from the tree's root (empty: the root),
    // in a heap vector the frame frees.
    static constexpr UINT MessageTab = WM_USER + 601;        // wParam the tab
    static constexpr UINT MessageTreeSelect = WM_USER + 602; // wParam the tab, lParam the path
    static constexpr UINT MessageTreeExpand = WM_USER + 603; // wParam tab | 0x100 expanded, lParam the path
    static constexpr UINT MessageRows = WM_USER + 604;       // lParam the rows
    static constexpr UINT MessageFindText = WM_USER + 605;   // lParam the edit's text (heap QString)
    static constexpr UINT MessageFindSearch = WM_USER + 606;
    static constexpr UINT MessageFullNames = WM_USER + 607;  // wParam 1 ticked
    static constexpr UINT MessageBeginDrag = WM_USER + 608;
    // A right click on the list: wParam the column (-1 none), lParam the row (-1 none).
    static constexpr UINT MessageContextMenu = WM_USER + 609;

    explicit WizardView(HWND frame);
    ~WizardView() override;

    // Shows the snapshot in the frame's view (made on first use); queued to the GUI thread.
    static void publish(HWND frame, const WizardSnapshot& snapshot);
    // Shows new texts of the status bar's panes in the frame's view, when it is open; queued to
    // the GUI thread.
    static void publishPanes(HWND frame, const QStringList& panes);
    // Closes the frame's view; queued to the GUI thread.
    static void close(HWND frame);
    // The frame's view, or null (GUI thread).
    static WizardView* of(HWND frame);
    // Views still open (GUI thread).
    static int openCount();
    // Drags the data from the frame's list, link only (GUI thread; the frame's thread waits).
    // Tests put a runner of their own in place of QDrag::exec, which waits for a real mouse.
    using DragRunner = std::function<Qt::DropAction(QDrag*)>;
    static void drag(HWND frame, QMimeData* data);
    static DragRunner setDragRunner(DragRunner runner);

    // Shows `menu` at the last right click of the frame's view and answers the chosen command, 0
    // for none (GUI thread; the frame's thread waits). Tests put a runner of their own in place
    // of QMenu::exec, which waits for a real mouse: it answers the action to trigger, or null.
    using MenuRunner = std::function<QAction*(QMenu*)>;
    static unsigned popupMenu(HWND frame, const WizardSnapshot::Menu& menu);
    static MenuRunner setMenuRunner(MenuRunner runner);

    void apply(const WizardSnapshot& snapshot);
    void applyPanes(const QStringList& panes);
    QTabWidget* tabs() const { return m_tabs; }
    QTreeWidget* tree(int tab) const { return m_trees[tab == 1 ? 1 : 0]; }
    QTreeWidget* list() const { return m_list; }
    QLabel* emptyLabel() const { return m_empty; }
    QLineEdit* findEdit() const { return m_findEdit; }
    QPushButton* searchButton() const { return m_search; }
    QCheckBox* fullNamesBox() const { return m_fullNames; }
    CHtmlStatic* caption() const { return m_caption; }
    QCompleter* completer() const { return m_completer; }
    QSplitter* splitter() const { return m_splitter; }
    // The window's geometry and the panes' sizes as "Layout" under the settings key; the one
    // value the frame's layout needs, read back when the window first shows.
    void saveLayout() const;
    bool restoreLayout();
    const WizardSnapshot& shown() const { return m_shown; }

protected:
    // The window's close (its title bar's button) is the frame's: the frame's device asks its owner
    // to end it, and the frame's end closes the view. Only a view without a frame closes at once.
    void closeEvent(QCloseEvent* event) override;

private:
    void fillTree(QTreeWidget* tree, const WizardSnapshot::Node& root);
    void fillMenus(const WizardSnapshot& snapshot);
    static std::vector<int>* pathOf(QTreeWidgetItem* item);
    static void fillMenu(QMenu* popup, const std::vector<WizardSnapshot::MenuEntry>& items);

    HWND m_frame;
    QTabWidget* m_tabs = nullptr;
    QTreeWidget* m_trees[2] = {nullptr, nullptr};
    QTreeWidget* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QLineEdit* m_findEdit = nullptr;
    QPushButton* m_search = nullptr;
    QCheckBox* m_fullNames = nullptr;
    CHtmlStatic* m_caption = nullptr;
    QCompleter* m_completer = nullptr;
    QSplitter* m_splitter = nullptr;
    QString m_settingsPath;
    bool m_layoutRestored = false;
    bool m_menusFilled = false;
    QPoint m_contextAt;
    std::vector<QLabel*> m_panes;
    WizardSnapshot m_shown;
    bool m_applying = false;
    // The find texts posted lately: a snapshot that shows one of them is only the frame catching
    // up with the typing and must not overwrite what was typed since.
    QStringList m_posted;
};
